/*
 * Deletes the selected rows by describing the change in a Rewrite and leaving the rebuild to
 * RewriteArchive. Both selection checks come before RunCommand, so a refused selection never
 * starts the command.
 */
#include "operations/delete_entries.h"

#include <utility>

#include "operations/analysis_at_stake.h"
#include "operations/command_lifecycle.h"
#include "operations/rewrite.h"
#include "platform/translate.h"

namespace qrv::ops {
namespace {

// True only for an ascending run without gaps: {3,4,5} passes, {3,5} and {5,4} do not. A single
// row passes, and so does an empty selection, which is why DeleteCommand turns that away first.
bool IsContiguous(const std::vector<std::size_t>& selection) {
    for (std::size_t i = 1; i < selection.size(); ++i) {
        if (selection[i] != selection[0] + i) {
            return false;
        }
    }
    return true;
}

OperationResult DeleteEntries(Session& session, const CommandInput& input) {
    Rewrite rewrite;
    rewrite.rows = input.selection;
    rewrite.confirmation = {Question::Topic::DeleteEntries};
    rewrite.kind = core::ChangeKind::Delete;
    rewrite.backupAfterConfirmation = true;
    rewrite.writingLines = {Tr("开始将数据写入新的QRV文件...")};
    rewrite.openChanges = [&] {
        std::vector<RowChange> changes;
        for (const std::size_t row : input.selection) {
            // No second value goes with the row, since nothing takes its place.
            changes.push_back({row, std::nullopt});
        }
        return changes;
    };
    return RewriteArchive(session, input, std::move(rewrite));
}

}  // namespace

OperationResult DeleteCommand(Session& session, const CommandInput& input) {
    if (input.selection.empty()) {
        return Refuse(Notice(Tr("请先选择要删除的文件！")));
    }
    if (!IsContiguous(input.selection)) {
        return Refuse(ErrorRefusal(Tr("只能对单个文件或连续的一段文件进行此操作！")));
    }
    return RunCommand(session, input, kChangeCommand,
                      [&] { return DeleteEntries(session, input); });
}

}  // namespace qrv::ops
