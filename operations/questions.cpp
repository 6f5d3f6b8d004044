/*
 * Gives the confirmation text for a question's topic; only the folder import fills in numbers,
 * those of replaced and appended files.
 */
#include "operations/questions.h"
#include "platform/translate.h"

namespace qrv::ops {

std::string QuestionText(const Question& question) {
    switch (question.topic) {
        case Question::Topic::DeleteEntries:
            return Tr(
                "这个操作很危险且无法撤销，可能会导致游戏音乐紊乱，确认继续？（强烈建议开启文件"
                "备份）");
        case Question::Topic::ReplaceEntry:
            return Tr("这个操作无法撤销，确认继续？（强烈建议开启文件备份）");
        case Question::Topic::ImportFolder:
            return Fill(
                Tr("即将用文件夹中的文件替换{1}个文件并追加{2}个文件，这个操作无法撤销，确认继续？"
                   "（强烈建议开启文件备份）"),
                question.replaced, question.appended);
        case Question::Topic::RestoreBackup:
            return Tr("即将使用备份文件进行恢复，确认继续？");
    }
    // Reached only when the topic is none of the values above; the text is then empty.
    return {};
}

}  // namespace qrv::ops
