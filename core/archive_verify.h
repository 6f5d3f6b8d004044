#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qrv::core {

struct VerifyReport {
    std::vector<std::string> violations;  // the first ones found, up to the cap
    std::int64_t violationCount = 0;      // all found
    std::int64_t fileLength = 0;
    std::int32_t entryCount = 0;

    bool WellFormed() const { return violationCount == 0; }
};

// Checks every invariant of the archive format: the file length against the format's
// limit (past it, nothing else is checked) and against the trailer, the trailer against
// the table, the first entry at offset 4, each stored size word equal to its listed
// size, and the table right after the last entry.
// Opening or reading the file may throw platform::Error.
VerifyReport VerifyArchive(const std::string& archivePath, std::size_t maxListed = 20);

// The report as lines: one summary line for a well-formed archive; otherwise each
// violation listed, a count of those left out, and the summary.
std::vector<std::string> ReportLines(const VerifyReport& report);

}  // namespace qrv::core
