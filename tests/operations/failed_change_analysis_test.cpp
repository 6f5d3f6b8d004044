// A change that fails leaves the analysis matching the disk: with the archive as it
// was, the analysis and its rows stand (row clicks and further changes keep working);
// with the archive changed, it is analysed anew.
#include <functional>

#include "operations/backup.h"
#include "operations/delete_entries.h"
#include "operations/replace_entry.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

using platform::Call;

class FailedChangeAnalysisTest : public OperationTest {
  protected:
    struct Change {
        const char* name;
        std::function<void()> run;
        Bytes after;  // the archive when the change goes through
    };
    std::vector<Change> Changes() {
        std::vector<Bytes> deleted = SampleEntries();
        deleted.erase(deleted.begin() + 1);
        std::vector<Bytes> replaced = SampleEntries();
        replaced[0] = Bytes(9, 'r');
        const std::string extra = Additional(replaced[0]);
        return {
            {"delete", [this] { ops::DeleteCommand(session_, Input({1})); }, BuildArchive(deleted)},
            {"replace",
             [this, extra] {
                 ops::ReplaceCommand(session_, Input({0}, extra), ops::BackupWhen::Never);
             },
             BuildArchive(replaced)},
            {"restore",
             [this] {
                 WriteFile(archive_ + ".backup", WorkedExample());
                 ops::RestoreArchive(session_, Input({}));
             },
             WorkedExample()},
        };
    }
};

TEST_F(FailedChangeAnalysisTest, AFailedRenameLeavesTheAnalysisStanding) {
    for (const Change& change : Changes()) {
        SCOPED_TRACE(change.name);
        Open(BuildArchive(SampleEntries()));
        platform::faults::FailNth(Call::Rename, 1, EIO, true);
        EXPECT_THROW(change.run(), platform::Error);
        platform::faults::Reset();
        EXPECT_EQ(ArchiveBytes(), BuildArchive(SampleEntries()));
        EXPECT_TRUE(state_.analysed);
        EXPECT_EQ(listing_.RowCount(), SampleEntries().size());
        // The standing analysis is good for the next change.
        EXPECT_EQ(ops::DeleteCommand(session_, Input({0})).outcome, ops::Outcome::Done);
        platform::DeleteFile(archive_ + ".backup");
    }
}

// The new file took the archive's name, then syncing the folder failed with no second
// name to put the old one back under (no hard links): the failure is reported and the
// archive has changed, so the analysis is of the new archive.
TEST_F(FailedChangeAnalysisTest, AnArchiveChangedByAFailedCommandIsAnalysedAnew) {
    for (const Change& change : Changes()) {
        SCOPED_TRACE(change.name);
        Open(BuildArchive(SampleEntries()));
        platform::faults::FailNth(Call::Link, 1, EPERM, true);
        platform::faults::SetHook([](Call kind) {
            if (kind == Call::Rename) {
                platform::faults::FailNth(Call::Sync, 1, EIO);
            }
        });
        EXPECT_THROW(change.run(), platform::Error);
        platform::faults::Reset();
        ASSERT_EQ(ArchiveBytes(), change.after);
        EXPECT_TRUE(state_.analysed);
        core::Listing expected;
        core::EditorState state;
        core::Log log;
        core::AnalyseArchive(archive_, qrv::core::OptionsOf(state), state, expected, log);
        EXPECT_EQ(listing_.RowCount(), expected.RowCount());
        EXPECT_EQ(state_.analysedLength, static_cast<std::int64_t>(change.after.size()));
        platform::DeleteFile(archive_ + ".backup");
    }
}

}  // namespace
}  // namespace qrv::test
