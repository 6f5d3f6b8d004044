#include "cli/summary.h"

#include <cstdio>

namespace qrv::cli {

std::string ChangeSummary(const std::string& what, const ops::OperationResult& result,
                          std::optional<std::size_t> entryCount) {
    if (result.outcome != ops::Outcome::Done) {
        return {};
    }
    std::string line = what;
    if (entryCount) {
        line += "，QRV文件现有" + std::to_string(*entryCount) + "个文件";
    }
    if (result.backup) {
        line += result.backup->made ? "；已备份到" + result.backup->path
                                    : "；备份已存在，保留原备份：" + result.backup->path;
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

std::string EntryRange(std::size_t first, std::size_t last) {
    return first == last ? "第" + std::to_string(first) + "个文件"
                         : "第" + std::to_string(first) + "至" + std::to_string(last) + "个文件";
}

}  // namespace qrv::cli
