/*
 * Words the line that follows a change and prints it. The printer reuses the text builder and
 * takes an empty line to mean that nothing was done, so the outcome is tested in one place.
 */
#include "cli/summary.h"
#include "platform/translate.h"

#include <cstdio>

namespace qrv::cli {

std::string ChangeSummary(const std::string& what, const ops::OperationResult& result,
                          std::optional<std::size_t> entryCount) {
    if (result.outcome != ops::Outcome::Done) {
        return {};
    }
    std::string line = what;
    // Without a count the clause is left out rather than showing a zero.
    if (entryCount) {
        line += Fill(Tr("，QRV文件现有{1}个文件"), *entryCount);
    }
    if (result.backup) {
        line +=
            Fill(result.backup->made ? Tr("；已备份到{1}") : Tr("；备份已存在，保留原备份：{1}"),
                 result.backup->path);
    }
    return line;
}

void PrintChangeSummary(const std::string& what, const ops::OperationResult& result,
                        std::optional<std::size_t> entryCount, bool quiet) {
    const std::string line = ChangeSummary(what, result, entryCount);
    if (!quiet && !line.empty()) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// Both ends are included, and nothing here swaps them if `first` is larger.
std::string EntryRange(std::size_t first, std::size_t last) {
    return first == last ? Fill(Tr("第{1}个文件"), first)
                         : Fill(Tr("第{1}至{2}个文件"), first, last);
}

}  // namespace qrv::cli
