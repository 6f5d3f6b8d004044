// An append's commit point: once it reports done, nothing that fails afterwards, no
// second instance and no later analysis can undo it.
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
    }

    ops::OperationResult Append() {
        return ops::AppendCommand(session_, Input({}, extra_), ops::BackupWhen::Never);
    }

    Bytes before_;
    Bytes after_;
    std::string extra_;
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
    EXPECT_EQ(Folder(), (std::vector<std::string>{"extra.wav", "sound.qrv"}));
    ExpectNextAnalysisKeeps(after_);
}

// The commit mark's sync fails, and then so does what comes next: clearing the mark,
// writing a fresh uncommitted record, putting the old bytes back. Whatever the append
// reports, the next analysis agrees with it: a failure leaves the old archive, a done
// append (with a warning) the new one, and no record stays.
TEST_F(AppendCommitTest, TwoFailuresInARowAtTheCommitMarkNeverLeaveAFailedAppendStanding) {
    const struct {
        const char* name;
        bool writesKeepFailing;  // the clearing write and every later one
        bool truncateFails;      // putting the old bytes back
        bool done;
    } cases[] = {
        {"the mark cannot be cleared: a fresh record, then the old bytes", false, false, false},
        {"nor the old bytes put back: the fresh record waits", false, true, false},
        {"nothing can be written any more: the append stands", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(before_);
        log_.Clear();
        bool changing = false;
        int syncs = 0;
        platform::faults::SetHook([&](Call call) {
            changing = changing || call == Call::Allocate;
            if (changing && call == Call::Sync && ++syncs == 2) {  // the archive's, then the mark's
                platform::faults::FailNth(Call::Sync, 1, EIO);
                platform::faults::FailNth(Call::Write, 1, EIO, c.writesKeepFailing);
                if (c.truncateFails) {
                    platform::faults::FailNth(Call::Truncate, 1, EIO);
                }
            }
        });
        std::optional<ops::OperationResult> result;
        try {
            result = Append();
        } catch (const platform::Error&) {
        }
        platform::faults::Reset();

        EXPECT_EQ(result.has_value(), c.done);
        if (c.done) {
            EXPECT_EQ(result->outcome, ops::Outcome::Done);
            EXPECT_TRUE(std::any_of(
                log_.Messages().begin(), log_.Messages().end(), [](const std::string& line) {
                    return line.rfind("警告：QRV文件已改动完毕，但保存提交标记时出错", 0) == 0;
                }));
        }
        ExpectNextAnalysisKeeps(c.done ? after_ : before_);
        EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
    }
}

// A second instance that analyses the archive between any two calls of the append
// (here: recovery at the nth call, made from the hook) finds the record locked or
// committed, and never rolls the append back.
TEST_F(AppendCommitTest, ASecondInstanceAtAnyPointNeverUndoesIt) {
    long point = 1;
    for (;; ++point) {
        SCOPED_TRACE("second instance at call " + std::to_string(point));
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
                // the archive is in use by the append: that instance fails, nothing more
            }
            EXPECT_EQ(std::count(other.Messages().begin(), other.Messages().end(),
                                 "发现上次未完成的追加操作，QRV文件已恢复到追加前的状态！"),
                      0);
        });
        const ops::OperationResult result = Append();
        platform::faults::Reset();
        if (!raced) {
            break;
        }
        EXPECT_EQ(result.outcome, ops::Outcome::Done);
        EXPECT_EQ(ArchiveBytes(), after_);
        ExpectNextAnalysisKeeps(after_);
        EXPECT_EQ(Folder(), (std::vector<std::string>{"extra.wav", "sound.qrv"}));
    }
    EXPECT_GT(point, 20);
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
