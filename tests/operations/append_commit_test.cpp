// The commit point of a change made in place (an append, a replace of an entry by as
// many bytes, a deletion of the last entries): once it reports done, nothing that fails
// afterwards, no second instance and no later analysis can undo it.
#include <algorithm>
#include <functional>
#include <optional>

#include "core/recovery.h"
#include "core/work_files.h"
#include "operations/backup.h"
#include "operations/delete_entries.h"
#include "operations/replace_entry.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

using platform::Call;

class AppendCommitTest : public OperationTest {
  protected:
    void SetUp() override {
        OperationTest::SetUp();
        std::vector<Bytes> appended = SampleEntries();
        appended.push_back(Bytes(70, 'q'));
        before_ = BuildArchive(SampleEntries());
        after_ = BuildArchive(appended);
        extra_ = Additional(appended.back());
        WriteFile(same_, Bytes(300, 'n'));
    }

    ops::OperationResult Append() {
        return ops::AppendCommand(session_, Input({}, extra_), ops::BackupWhen::Never);
    }

    // The changes made in place under a rollback record, with the archive each leaves.
    struct InPlace {
        const char* name;
        Bytes after;
        std::function<ops::OperationResult()> command;
    };
    std::vector<InPlace> InPlaceChanges() {
        std::vector<Bytes> replaced = SampleEntries();
        replaced[2] = ReadFile(same_);
        std::vector<Bytes> kept = SampleEntries();
        kept.resize(3);
        return {
            {"append", after_, [this] { return Append(); }},
            {"replace in place", BuildArchive(replaced),
             [this] {
                 return ops::ReplaceCommand(session_, Input({2}, same_), ops::BackupWhen::Never);
             }},
            {"delete the last entries in place", BuildArchive(kept),
             [this] {
                 return ops::DeleteCommand(session_, Input({3, 4}));
             }},
        };
    }

    bool HasLineStarting(const std::string& start) const {
        return std::any_of(log_.Messages().begin(), log_.Messages().end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    Bytes before_;
    Bytes after_;
    std::string extra_;
    std::string same_ = dir_.File("same.wav");  // as long as entry 2
};

TEST_F(AppendCommitTest, ARecordThatCannotBeRemovedLeavesTheAppendDoneWithAWarning) {
    Open(before_);
    platform::faults::FailNth(Call::Unlink, 1, EIO);
    const ops::OperationResult result = Append();
    platform::faults::Reset();

    EXPECT_EQ(result.outcome, ops::Outcome::Done);
    EXPECT_EQ(ArchiveBytes(), after_);
    EXPECT_TRUE(HasLine("写入完毕!"));
    EXPECT_FALSE(HasLine("临时文件已经删除"));
    const auto warning =
        std::find_if(log_.Messages().begin(), log_.Messages().end(), [](const std::string& line) {
            return line.rfind("警告：QRV文件已改动完毕，但删除临时文件时出错", 0) == 0;
        });
    EXPECT_NE(warning, log_.Messages().end());
    // The closing analysis found the record marked committed and removed it quietly.
    EXPECT_FALSE(HasLine("发现上次未完成的追加操作，QRV文件已恢复到追加前的状态！"));
    EXPECT_EQ(ArchiveBytes(), after_);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"extra.wav", "same.wav", "sound.qrv"}));
    ExpectNextAnalysisKeeps(after_);
}

// The commit mark's sync fails, and then so does what comes next: clearing the mark,
// writing a fresh uncommitted record, putting the old bytes back. Whatever the change
// reports, the next analysis agrees with it: a failure leaves the old archive, a done
// change (with a warning) the new one, and no record stays.
TEST_F(AppendCommitTest, TwoFailuresInARowAtTheCommitMarkNeverLeaveAFailedChangeStanding) {
    const struct {
        const char* name;
        bool writesKeepFailing;  // the clearing write and every later one
        bool truncateFails;      // putting the old bytes back
        bool done;
    } cases[] = {
        {"the mark cannot be cleared: a fresh record, then the old bytes", false, false, false},
        {"nor the old bytes put back: the fresh record waits", false, true, false},
        {"nothing can be written any more: the change stands", true, false, true},
    };
    for (const InPlace& change : InPlaceChanges()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(change.name) + ": " + c.name);
            Open(before_);
            log_.Clear();
            bool recordCreated = false;
            int syncs = 0;
            platform::faults::SetHook([&](Call call) {
                recordCreated = recordCreated || call == Call::Create;
                // The record's, the folder's, the archive's, then the mark's.
                if (recordCreated && call == Call::Sync && ++syncs == 4) {
                    platform::faults::FailNth(Call::Sync, 1, EIO);
                    platform::faults::FailNth(Call::Write, 1, EIO, c.writesKeepFailing);
                    if (c.truncateFails) {
                        platform::faults::FailNth(Call::Truncate, 1, EIO);
                    }
                }
            });
            std::optional<ops::OperationResult> result;
            try {
                result = change.command();
            } catch (const platform::Error&) {
            }
            platform::faults::Reset();

            EXPECT_EQ(result.has_value(), c.done);
            if (c.done) {
                EXPECT_EQ(result->outcome, ops::Outcome::Done);
                EXPECT_TRUE(HasLineStarting("警告：QRV文件已改动完毕，但保存提交标记时出错"));
            }
            ExpectNextAnalysisKeeps(c.done ? change.after : before_);
            EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
        }
    }
}

// A second instance that analyses the archive between any two calls of the change
// (here: recovery at the nth call, made from the hook) finds the record locked or
// committed, and never rolls the change back.
TEST_F(AppendCommitTest, ASecondInstanceAtAnyPointNeverUndoesIt) {
    for (const InPlace& change : InPlaceChanges()) {
        long point = 1;
        for (;; ++point) {
            SCOPED_TRACE(std::string(change.name) + ": second instance at call " +
                         std::to_string(point));
            Open(before_);
            long calls = 0;
            bool raced = false;
            platform::faults::SetHook([&](Call) {
                if (++calls != point) {
                    return;
                }
                raced = true;
                core::Log other;
                try {
                    core::RecoverInterruptedWork(archive_, other);
                } catch (const platform::Error&) {
                    // the archive is in use by the change: that instance fails, nothing more
                }
                EXPECT_TRUE(other.Messages().empty()) << other.Messages().front();
            });
            const ops::OperationResult result = change.command();
            platform::faults::Reset();
            if (!raced) {
                break;
            }
            EXPECT_EQ(result.outcome, ops::Outcome::Done);
            EXPECT_EQ(ArchiveBytes(), change.after);
            ExpectNextAnalysisKeeps(change.after);
            EXPECT_EQ(Folder(), (std::vector<std::string>{"extra.wav", "same.wav", "sound.qrv"}));
        }
        EXPECT_GT(point, 20);
    }
}

// The cut of a deletion of the last entries fails after its commit, in the closing
// analysis too: the deletion is done (with a warning), its committed record stays, and
// the next analysis finds the archive as the change left it and finishes the cut.
TEST_F(AppendCommitTest, ACutThatFailsAfterTheCommitIsFinishedByTheNextAnalysis) {
    const InPlace deletion = InPlaceChanges().back();
    Open(before_);
    platform::faults::FailNth(Call::Truncate, 1, EIO, true);
    const ops::OperationResult result = deletion.command();
    platform::faults::Reset();

    EXPECT_EQ(result.outcome, ops::Outcome::Done);
    EXPECT_TRUE(HasLine("新的QRV文件数据写入完毕!"));
    EXPECT_TRUE(HasLineStarting("警告：QRV文件已改动完毕，但截短QRV文件时出错"));
    const Bytes uncut = ArchiveBytes();
    EXPECT_EQ(uncut.size(), before_.size());
    EXPECT_TRUE(std::equal(deletion.after.begin(), deletion.after.end(), uncut.begin()));
    EXPECT_EQ(core::FindWorkFiles(archive_).size(), 1U);

    ExpectNextAnalysisKeeps(deletion.after);
    EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
}

// The record's removal is made durable before success is reported: a power loss
// after that cannot bring the record back.
TEST_F(AppendCommitTest, TheFolderIsSyncedAfterTheRecordIsRemoved) {
    Open(before_);
    std::vector<Call> calls;
    platform::faults::SetHook([&](Call kind) { calls.push_back(kind); });
    ASSERT_EQ(Append().outcome, ops::Outcome::Done);
    platform::faults::Reset();
    const auto lastUnlink = std::find(calls.rbegin(), calls.rend(), Call::Unlink);
    ASSERT_NE(lastUnlink, calls.rend());
    EXPECT_NE(std::find(calls.rbegin(), lastUnlink, Call::Sync), lastUnlink);
}

// Another program takes the archive just after a change is made: the closing analysis
// cannot open it. The change is still reported done, with a warning; "nothing has
// changed" would make a script that retries make it twice.
TEST_F(AppendCommitTest, AClosingAnalysisThatFailsIsAWarningBesideTheChange) {
    std::vector<Bytes> deleted = SampleEntries();
    deleted.erase(deleted.begin());
    std::vector<Bytes> replaced = SampleEntries();
    replaced[0] = Bytes(70, 'q');
    const Bytes backup = WorkedExample();
    const struct {
        const char* name;
        Bytes after;
        std::function<ops::OperationResult()> command;
    } cases[] = {
        {"append", after_, [&] { return Append(); }},
        {"delete", BuildArchive(deleted), [&] { return ops::DeleteCommand(session_, Input({0})); }},
        {"replace", BuildArchive(replaced),
         [&] { return ops::ReplaceCommand(session_, Input({0}, extra_), ops::BackupWhen::Never); }},
        {"restore", backup,
         [&] {
             WriteFile(archive_ + ".backup", backup);
             return ops::RestoreArchive(session_, Input({}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(before_);
        std::optional<platform::FileStream> otherProgram;
        platform::faults::SetHook([&](Call kind) {
            if (kind != Call::Open || otherProgram || ReadFile(archive_) != c.after) {
                return;
            }
            try {
                otherProgram.emplace(platform::FileStream::Open(archive_, platform::Access::Read,
                                                                platform::Share::Exclusive));
            } catch (const platform::Error&) {
                // still held by the command itself; the next open will do
            }
        });
        const ops::OperationResult result = c.command();
        platform::faults::Reset();
        ASSERT_TRUE(otherProgram.has_value());
        otherProgram.reset();

        EXPECT_EQ(result.outcome, ops::Outcome::Done);
        EXPECT_FALSE(result.analysis.has_value());
        EXPECT_TRUE(
            HasLine("警告：QRV文件已改动完毕，但重新分析QRV文件时出错（Cannot open file \"" +
                    archive_ + "\". The file is already in use）。"));
        EXPECT_EQ(ArchiveBytes(), c.after);
        ExpectNextAnalysisKeeps(c.after);
    }
}

}  // namespace
}  // namespace qrv::test
