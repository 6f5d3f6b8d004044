// A replace by as many bytes, an import whose replaced entries keep their sizes and a
// deletion of the last entries are made in the archive itself, under a rollback record
// of the change's kind; with a whole rewrite asked for, a new file takes the archive's
// place. Both ways give the same archive.
#include <functional>
#include <optional>

#include "core/rollback_record.h"
#include "core/work_files.h"
#include "operations/delete_entries.h"
#include "operations/import_folder.h"
#include "operations/replace_entry.h"
#include "platform/file_info.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

using platform::Call;

class InPlaceTest : public OperationTest {
  protected:
    // The rollback record beside the archive once it reads back whole, copied aside
    // (the change holds the file itself).
    std::optional<core::RollbackRecord> RecordNow(const core::RecordKey& key) {
        for (const core::WorkFile& work : core::FindWorkFiles(archive_)) {
            if (work.kind != core::WorkKind::Rollback) {
                continue;
            }
            const std::string copy = aside_.File("record");
            WriteFile(copy, ReadFile(work.path));
            const auto file =
                platform::FileStream::Open(copy, platform::Access::Read, platform::Share::DenyNone);
            return core::ReadRollbackRecord(file, &key);
        }
        return std::nullopt;
    }

    TempDir aside_;
};

TEST_F(InPlaceTest, MadeInTheArchiveItselfUnlessAWholeRewriteIsAsked) {
    const InPlaceSamples samples = WriteInPlaceSamples();

    const struct {
        const char* name;
        core::ChangeKind kind;
        std::size_t ranges;
        ops::CommandInput input;
        Bytes after;
        std::function<ops::OperationResult(const ops::CommandInput&)> command;
    } cases[] = {
        {"replace", core::ChangeKind::Replace, 1, Input({2}, samples.extra), samples.replaced,
         [&](const ops::CommandInput& input) {
             return ops::ReplaceCommand(session_, input, ops::BackupWhen::Never);
         }},
        // Two entries' data, and the appended entry with the new table and trailer.
        {"import", core::ChangeKind::Import, 3, Input({}), samples.imported,
         [&](const ops::CommandInput& input) {
             return ops::ImportCommand(session_, input, samples.folder);
         }},
        {"delete", core::ChangeKind::Delete, 1, Input({3, 4}), samples.deleted,
         [&](const ops::CommandInput& input) { return ops::DeleteCommand(session_, input); }},
    };
    const core::RecordKey key = core::LoadOrCreateRecordKey();
    for (const auto& c : cases) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whole ? ", rewritten whole" : ", in place"));
            Open(samples.before);
            const auto inode = platform::IdentityOfName(archive_);
            std::optional<core::RollbackRecord> record;
            platform::faults::SetHook([&](Call) {
                if (!record) {
                    record = RecordNow(key);
                }
            });
            ops::CommandInput input = c.input;
            input.wholeRewrite = whole;
            const ops::OperationResult result = c.command(input);
            platform::faults::Reset();

            EXPECT_EQ(result.outcome, ops::Outcome::Done);
            EXPECT_EQ(ArchiveBytes(), c.after);
            EXPECT_EQ(platform::IdentityOfName(archive_) == inode, !whole);
            EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
            if (whole) {
                EXPECT_FALSE(record.has_value());
                continue;
            }
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(record->version, 4);
            EXPECT_EQ(record->kind, c.kind);
            EXPECT_EQ(record->ranges.size(), c.ranges);
            EXPECT_EQ(record->mark, core::RollbackRecord::Mark::Uncommitted);
            EXPECT_EQ(record->oldLength, static_cast<std::int64_t>(samples.before.size()));
            EXPECT_EQ(record->newLength, static_cast<std::int64_t>(c.after.size()));
        }
    }
}

}  // namespace
}  // namespace qrv::test
