// Long commands show their progress and can be stopped at every point they report:
// a stopped change leaves the archive as it was and no work file behind; a stopped
// extraction keeps the files it wrote, each whole. The log gets one line either way.
#include <algorithm>
#include <functional>

#include "core/work_files.h"
#include "operations/append_entry.h"
#include "operations/backup.h"
#include "operations/delete_entries.h"
#include "operations/extract.h"
#include "operations/import_folder.h"
#include "operations/replace_entry.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

// Stops the command at its `stopAt`-th report (0: never) and records the stages.
class ScriptedProgress : public ops::ProgressView {
  public:
    struct Stage {
        std::string what;
        std::int64_t total;
        std::int64_t lastDone = 0;
    };

    void Start(const std::string& what, std::int64_t total) override {
        stages.push_back({what, total});
    }
    bool Show(std::int64_t done) override {
        EXPECT_GE(done, stages.back().lastDone);
        EXPECT_LE(done, stages.back().total);
        stages.back().lastDone = done;
        if (++reports != stopAt) {
            return true;
        }
        stopAsked = true;
        stopAskedAtEnd = done == stages.back().total;
        return false;
    }

    long stopAt = 0;
    long reports = 0;
    bool stopAsked = false;
    bool stopAskedAtEnd = false;  // a stage was complete: nothing was left to stop
    std::vector<Stage> stages;
};

constexpr std::int64_t kMiB = 1024 * 1024;

// Entries large enough to be copied in several chunks, with small ones between.
std::vector<Bytes> LargeEntries() {
    std::vector<Bytes> entries{Bytes(20 * kMiB, 'a'), Bytes{'R', 'I', 'F', 'F'},
                               Bytes(18 * kMiB, 'b'), Bytes(3000, 'c'), Bytes{}};
    entries[0][0] = 'R';
    entries[2][5 * kMiB] = 'x';
    return entries;
}

class StopTest : public OperationTest {
  protected:
    void SetUp() override {
        OperationTest::SetUp();
        session_.progress = &progress_;
    }

    long StopLines(const std::string& line) const {
        const auto& messages = log_.Messages();
        return std::count(messages.begin(), messages.end(), line);
    }

    // Runs `command` on `before`, stopped at its 1st, 2nd, ... report, and then once
    // without stopping; `check(stopped)` runs after each. A stop asked for as a stage
    // completes is not taken: the command goes on.
    void StopAtEveryReport(const Bytes& before,
                           const std::function<ops::OperationResult()>& command,
                           const std::function<void(bool)>& check) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE("stopped at report " + std::to_string(n));
            Open(before);
            progress_ = ScriptedProgress{};
            progress_.stopAt = n;
            const ops::OperationResult result = command();
            const bool stopped = result.outcome == ops::Outcome::Cancelled;
            EXPECT_EQ(stopped, progress_.stopAsked && !progress_.stopAskedAtEnd);
            check(stopped);
            if (!progress_.stopAsked) {
                // A complete run reports every stage through to its end.
                ASSERT_FALSE(progress_.stages.empty());
                for (const auto& stage : progress_.stages) {
                    EXPECT_EQ(stage.lastDone, stage.total) << stage.what;
                }
                EXPECT_GT(n, 3);  // there were several points to stop at
                return;
            }
        }
    }

    // A stopped change: the archive as it was, no work file, a backup whole or absent,
    // and the one log line; the analysis still describes the archive.
    void ExpectChangeStopped(const Bytes& before, const std::vector<std::string>& folder) {
        EXPECT_TRUE(ArchiveBytes() == before);
        EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
        const std::string backup = ops::BackupPath(archive_);
        if (platform::FileExists(backup)) {
            EXPECT_TRUE(ReadFile(backup) == before);
            platform::DeleteFile(backup);
        }
        EXPECT_EQ(Folder(), folder);
        EXPECT_EQ(StopLines(ops::kChangeStopped), 1);
        EXPECT_EQ(log_.Messages().back(), ops::kChangeStopped);
        EXPECT_FALSE(HasLine("QRV文件备份失败！本次操作已取消。"));
        EXPECT_TRUE(state_.analysed);
    }

    ScriptedProgress progress_;
};

TEST_F(StopTest, ChangesStopWithTheArchiveUntouched) {
    const Bytes before = BuildArchive(LargeEntries());
    const std::string extra = Additional(Bytes(17 * kMiB, 'n'));
    // A folder whose first file holds entry 0's bytes and whose second differs from
    // entry 2 only in its last byte: both are compared through to the end.
    const std::string folder = dir_.File("edited");
    platform::CreateDirectory(folder);
    WriteFile(folder + "/0.WAV", LargeEntries()[0]);
    Bytes edited = LargeEntries()[2];
    edited.back() = 'e';
    WriteFile(folder + "/2.NA", edited);
    struct Case {
        const char* name;
        std::function<ops::OperationResult()> run;
    };
    const Case cases[] = {
        {"delete",
         [&] {
             return ops::DeleteCommand(session_, Input({1, 2}));
         }},
        {"replace",
         [&] {
             return ops::ReplaceCommand(session_, Input({0}, extra), ops::BackupWhen::FirstOfAll);
         }},
        {"append",
         [&] {
             return ops::AppendCommand(session_, Input({}, extra), ops::BackupWhen::FirstOfAll);
         }},
        {"import", [&] { return ops::ImportCommand(session_, Input({}), folder); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state_.backupEnabled = true;
        StopAtEveryReport(before, c.run, [&](bool stopped) {
            if (stopped) {
                ExpectChangeStopped(before, {"edited", "extra.wav", "sound.qrv"});
            } else {
                EXPECT_FALSE(ArchiveBytes() == before);
                EXPECT_EQ(StopLines(ops::kChangeStopped), 0);
                platform::DeleteFile(ops::BackupPath(archive_));
            }
        });
    }
}

TEST_F(StopTest, ExtractionKeepsTheFilesItWrote) {
    const std::vector<Bytes> entries = LargeEntries();
    const std::string out = dir_.File("out");
    const std::string stoppedLine = "提取已取消，已经提取的文件保留在储存路径中。";
    std::size_t mostKept = 0;
    StopAtEveryReport(
        BuildArchive(entries),
        [&] {
            platform::CreateDirectory(out);
            for (const std::string& name : platform::ListDirectory(out)) {
                platform::DeleteFile(out + "/" + name);
            }
            return ops::ExtractAllCommand(session_, Input({}));
        },
        [&](bool stopped) {
            // Whatever is there is whole: entry N in "N.<label>".
            const std::vector<std::string> names = platform::ListDirectory(out);
            for (const std::string& name : names) {
                const std::size_t row = std::stoul(name);
                EXPECT_TRUE(ReadFile(out + "/" + name) == entries.at(row)) << name;
            }
            EXPECT_EQ(StopLines(stoppedLine), stopped ? 1 : 0);
            EXPECT_EQ(HasLine("提取完毕!"), !stopped);
            if (stopped) {
                EXPECT_LT(names.size(), entries.size());
                mostKept = std::max(mostKept, names.size());
            } else {
                EXPECT_EQ(names.size(), entries.size());
            }
        });
    EXPECT_GT(mostKept, 0u);  // some stops came after files were written
}

}  // namespace
}  // namespace qrv::test
