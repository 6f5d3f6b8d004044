/*
 * Turns results and path problems into messages on stderr and an exit code. Finish prints a
 * refusal with the text from RefusalText, which adds the option or command that helps, and derives
 * the exit code from the outcome alone. PrintWhatIsAt prints the first thing WhatIsAt finds wrong
 * with a path.
 */
#include "cli/outcome.h"

#include <cstdio>

#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/translate.h"

namespace qrv::cli {

void PrintNoSuchEntry(std::string_view row, std::size_t count) {
    // A string_view need not end in a null, so its length is passed as the precision, which must
    // be an int.
    std::fprintf(stderr, Tr("错误：没有第%.*s个文件（共%zu个文件）\n"),
                 static_cast<int>(row.size()), row.data(), count);
}

namespace {

std::string WhatIsAt(const std::string& path) {
    if (path.empty()) {
        return Tr("没有给出QRV文件的路径");
    }
    std::string shown = "\"";
    shown += platform::ExpandFileName(path);
    shown += '"';
    try {
        const auto name = platform::LookAtName(path);
        if (!name) {
            return Fill(Tr("{1}不存在"), shown);
        }
        const auto file = platform::LookAtFile(path);
        // The name was found above but no file is reached through it, hence a dangling link.
        // Without the earlier look it could not be told from a missing name.
        if (!file) {
            return Fill(Tr("{1}是符号链接，它指向的文件不存在"), shown);
        }
        if (file->IsDirectory()) {
            return Fill(Tr("{1}是文件夹，不是QRV文件"), shown);
        }
        if (!file->IsRegular()) {
            return Fill(Tr("{1}不是普通文件"), shown);
        }
        return Fill(Tr("{1}不是可读的QRV文件"), shown);
    } catch (const platform::Error& error) {
        return Fill(Tr("不能查看{1}：{2}"), shown, platform::TextWithReason(error));
    }
}

}  // namespace

void PrintWhatIsAt(const std::string& path) {
    std::fprintf(stderr, "%s\n", WhatIsAt(path).c_str());
}

std::string RefusalText(const ops::Refusal& refusal) {
    switch (refusal.remedy) {
        // Leaves the switch for the plain text at the end.
        case ops::Refusal::Remedy::None:
            break;
        case ops::Refusal::Remedy::CheckArchive:
            return refusal.text + Tr("（可用 qrv verify 检查）");
        case ops::Refusal::Remedy::ReplaceArchive:
            return refusal.text + Tr("，加 --force 才会替换它");
        case ops::Refusal::Remedy::KeepOrReplaceFiles:
            return refusal.text +
                   Tr("：加 --overwrite 替换这些文件，或加 --skip-existing 保留它们、提取其余文件");
    }
    return refusal.text;
}

int Finish(const ops::OperationResult& result) {
    // A refusal marked inLog is not printed here, but the exit code below is unaffected.
    if (result.refusal && !result.refusal->inLog) {
        std::fprintf(stderr, "%s\n", RefusalText(*result.refusal).c_str());
    }
    // Having nothing to do counts as success, so such a command exits with 0.
    const bool success =
        result.outcome == ops::Outcome::Done || result.outcome == ops::Outcome::NothingToDo;
    return success ? 0 : 1;
}

}  // namespace qrv::cli
