#include "cli/outcome.h"

#include <cstdio>

namespace qrv::cli {

void PrintNoSuchEntry(std::string_view row, std::size_t count) {
    std::fprintf(stderr, "错误：没有第%.*s个文件（共%zu个文件）\n", static_cast<int>(row.size()),
                 row.data(), count);
}

std::string RefusalText(const ops::Refusal& refusal) {
    switch (refusal.remedy) {
        case ops::Refusal::Remedy::None:
            break;
        case ops::Refusal::Remedy::CheckArchive:
            return refusal.text + "（可用 qrv verify 检查）";
        case ops::Refusal::Remedy::ReplaceArchive:
            return refusal.text + "，加 --force 才会替换它";
    }
    return refusal.text;
}

int Finish(const ops::OperationResult& result) {
    if (result.refusal && !result.refusal->inLog) {
        std::fprintf(stderr, "%s\n", RefusalText(*result.refusal).c_str());
    }
    const bool success =
        result.outcome == ops::Outcome::Done || result.outcome == ops::Outcome::NothingToDo;
    return success ? 0 : 1;
}

}  // namespace qrv::cli
