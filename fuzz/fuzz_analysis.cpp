// Analyses and verifies any file. Input: the archive's bytes.
#include "core/archive_analysis.h"
#include "core/archive_verify.h"
#include "core/work_files.h"
#include "fuzz/fuzz_support.h"
#include "platform/error.h"
#include "tests/support/archive_builder.h"

namespace {

using namespace qrv;

// The result of one analysis; the listing and the state's words are checked against the file only
// when the outcome is Listed.
struct Analysis {
    core::AnalysisOutcome outcome;
    core::Listing listing;
    core::EditorState state;
};

// Runs the analysis on the archive file already written to disk. A platform error fails the run,
// since even a damaged archive has to be refused through the outcome and not by an exception.
Analysis Analyse(bool types) {
    Analysis analysis{};
    analysis.state.analyseTypes = types;
    analysis.state.verboseAnalysis = true;
    core::Log log;
    try {
        analysis.outcome =
            core::AnalyseArchive(fuzz::ArchivePath(), qrv::core::OptionsOf(analysis.state),
                                 analysis.state, analysis.listing, log)
                .outcome;
    } catch (const platform::Error& error) {
        fuzz::Fail(std::string("the analysis threw: ") + error.what());
    }
    return analysis;
}

// What the listing must show of any archive it lists: each row's data offset is its
// table value + 4 and lies inside the file, and its label comes from the byte there.
void CheckListing(const fuzz::Bytes& bytes, const Analysis& analysis, bool types) {
    const core::Listing& listing = analysis.listing;
    const core::ArchiveWords& words = analysis.state.words;
    fuzz::Check(listing.RowCount() == static_cast<std::size_t>(words.entryCount),
                "the listing does not have EntryCount rows");
    // The expected words are read from the raw input, not through the analysis. The trailer offset
    // is compared first, so the two reads after it use an offset known to be the file's own.
    fuzz::Check(words.trailerOffset == test::GetWord(bytes, 0) &&
                    words.entryCount == test::GetWord(bytes, words.trailerOffset) &&
                    words.tableOffset == test::GetWord(bytes, words.trailerOffset + 4),
                "the analysed words are not the file's");
    for (std::size_t row = 0; row < listing.RowCount(); ++row) {
        const std::int64_t offset = listing.DataOffset(row);
        // This comes before the label check, which reads the byte at this offset; an offset equal
        // to the file's size would already be one past the last byte.
        fuzz::Check(offset >= 4 && offset < static_cast<std::int64_t>(bytes.size()),
                    "a listed data offset lies outside the file");
        // Table words are 4 bytes each, so row 3 is read at tableOffset + 12. The value is widened
        // to 64 bits before 4 is added, so the sum is not bound to the word's width.
        fuzz::Check(offset == std::int64_t{test::GetWord(bytes, words.tableOffset + 4 * row)} + 4,
                    "a listed data offset is not its table value + 4");
        const core::TypeLabel expected =
            types ? core::TypeDetection(bytes[static_cast<std::size_t>(offset)])
                  : core::TypeLabel::NotAnalysed;
        fuzz::Check(listing.Label(row) == expected, "a row has the wrong type label");
        // The result is not used: the call makes the size calculation run on every row, including
        // those of damaged archives.
        core::EntrySize(listing, words.tableOffset, row);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Bytes bytes(data, data + size);
    // The analysis and the verification open the archive by its path, so the input has to be on
    // disk before either runs.
    fuzz::WriteInputFiles(bytes, std::nullopt);
    const std::optional<std::vector<fuzz::Bytes>> entries = fuzz::WellFormedEntries(bytes);

    const Analysis typed = Analyse(true);
    const Analysis untyped = Analyse(false);
    fuzz::Check(typed.outcome == untyped.outcome,
                "the analysis decides differently with and without types");
    fuzz::Check(typed.outcome != core::AnalysisOutcome::FileMissing, "the archive went missing");
    // This holds in one direction only: a damaged archive may still be listed, but a well-formed
    // one must be.
    fuzz::Check(!entries || typed.outcome == core::AnalysisOutcome::Listed,
                "a well-formed archive was refused");
    if (typed.outcome == core::AnalysisOutcome::Listed) {
        CheckListing(bytes, typed, true);
        CheckListing(bytes, untyped, false);
    }
    if (entries) {
        // Follows the entries from just after the 4-byte header word, each taking 4 bytes before
        // its data. With entries of 10 and 6 bytes, the first one's data starts at 8, the offset
        // moves to 18, and the second one's data starts at 22.
        std::int64_t offset = 4;
        for (std::size_t row = 0; row < entries->size(); ++row) {
            const auto entrySize = static_cast<std::int64_t>((*entries)[row].size());
            fuzz::Check(
                typed.listing.DataOffset(row) == offset + 4 &&
                    core::EntrySize(typed.listing, typed.state.words.tableOffset, row) == entrySize,
                "a row of a well-formed archive is listed at the wrong place or size");
            offset += 4 + entrySize;
        }
    }

    try {
        const core::VerifyReport report = core::VerifyArchive(fuzz::ArchivePath());
        // Unlike the listing, verification must agree with the model both ways: it passes exactly
        // the archives from which entries could be read.
        fuzz::Check(report.WellFormed() == entries.has_value(),
                    report.WellFormed() ? "VerifyArchive passes a damaged archive"
                                        : "VerifyArchive finds fault with a well-formed archive");
        // The report keeps at most 20 violations while its count goes on, so the count may exceed
        // the list but never fall below it.
        fuzz::Check(
            report.fileLength == static_cast<std::int64_t>(size) &&
                report.violations.size() <= 20 &&
                report.violationCount >= static_cast<std::int64_t>(report.violations.size()),
            "the verify report does not add up");
    } catch (const platform::Error& error) {
        fuzz::Fail(std::string("VerifyArchive threw: ") + error.what());
    }
    // Both operations only read, so no work file may lie beside the archive afterwards.
    fuzz::Check(core::FindWorkFiles(fuzz::ArchivePath()).empty(), "a work file was left");
    return 0;
}
