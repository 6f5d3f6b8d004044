/*
 * Turns one selected row and an additional file into a Rewrite holding a single change, which
 * RewriteArchive then checks, confirms and carries out.
 */
#include "operations/replace_entry.h"

#include <utility>

#include "operations/analysis_at_stake.h"
#include "operations/command_lifecycle.h"
#include "operations/rewrite.h"
#include "platform/file_helpers.h"
#include "platform/translate.h"

namespace qrv::ops {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

OperationResult ReplaceEntry(Session& session, const CommandInput& input) {
    const std::size_t row = input.selection.at(0);
    Rewrite rewrite;
    rewrite.rows = {row};
    rewrite.confirmation = {Question::Topic::ReplaceEntry};
    // Capturing by reference is sound because RewriteArchive calls this before it returns, while
    // `row` and `input` are still alive.
    rewrite.openChanges = [&] {
        FileStream additional =
            FileStream::Open(input.additionalPath, Access::Read, Share::Exclusive);
        // Read before the move below, which hands the stream to the change.
        const std::int64_t size = additional.Length();
        std::vector<RowChange> changes;
        changes.push_back({row, NewEntry{std::move(additional), "", size, std::nullopt}});
        return changes;
    };
    return RewriteArchive(session, input, std::move(rewrite));
}

}  // namespace

OperationResult ReplaceCommand(Session& session, const CommandInput& input, BackupWhen backup) {
    return RunCommand(session, input, kChangeCommand, [&] {
        if (backup == BackupWhen::FirstOfAll) {
            if (auto refusal = BackUpFirst(session, platform::ResolvedPath(input.archivePath),
                                           input.archivePath)) {
                return Refuse(*refusal);
            }
        }
        // ReplaceEntry reads just element 0: without this check an empty selection would throw
        // from at(0), and of rows {2, 5} row 5 would be silently ignored.
        if (input.selection.size() != 1) {
            return Refuse(ErrorRefusal(Tr("只能对单个文件进行文件替换操作！")));
        }
        return ReplaceEntry(session, input);
    });
}

}  // namespace qrv::ops
