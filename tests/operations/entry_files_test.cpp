// Entries handed to other programs: written into the window's own private folder under
// extraction's names, opened with the default program, or written for a drag.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "operations/entry_files.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

namespace fs = std::filesystem;

// Stands in for the default program: copies the file it is given to "opened" beside it.
constexpr const char* kCopyingOpener = "#!/bin/sh\ncp \"$1\" \"$(dirname \"$0\")/opened\"\n";

// Says "stop" at the first report.
class StoppingProgress : public ops::ProgressView {
  public:
    void Start(const std::string&, std::int64_t) override {}
    // Returning false asks the running operation to stop, which the drag command turns into a
    // Cancelled outcome.
    bool Show(std::int64_t) override { return false; }
};

class EntryFilesTest : public OperationTest {
  protected:
    void SetUp() override {
        OperationTest::SetUp();
        WriteFile(dir_.File("opener.sh"), kCopyingOpener);
        ::chmod(dir_.File("opener.sh").c_str(), 0755);
        ::setenv("QRV_OPENER", dir_.File("opener.sh").c_str(), 1);
    }
    // The environment belongs to the whole process, so a value left behind would point later tests
    // at this test's script.
    void TearDown() override {
        ::unsetenv("QRV_OPENER");
        OperationTest::TearDown();
    }

    std::string Root() const { return dir_.File("private"); }
    // Built on first use, not in SetUp, so a test can first put something in the way at Root().
    // After files_.reset() the next call builds a new object.
    ops::EntryFiles& Files() {
        if (!files_) {
            files_ = std::make_unique<ops::EntryFiles>(Root());
        }
        return *files_;
    }

    // The file the opener copied, once it has (it runs on its own); empty after 20 s.
    Bytes WaitForOpened() const {
        const std::string copy = dir_.File("opened");
        // 1000 waits of 20,000 microseconds make the 20 s limit; the loop ends as soon as the copy
        // appears.
        for (int i = 0; i < 1000 && !fs::exists(copy); ++i) {
            usleep(20'000);
        }
        return fs::exists(copy) ? ReadFile(copy) : Bytes{};
    }

    std::unique_ptr<ops::EntryFiles> files_;
};

TEST_F(EntryFilesTest, FilesHoldExactlyTheEntriesUnderExtractionsNames) {
    const std::vector<Bytes> entries = SampleEntries();
    Open(BuildArchive(entries));
    std::vector<std::string> paths;
    const ops::OperationResult result =
        ops::DragEntriesCommand(session_, Input({0, 2, 3, 4}), Files(), paths);
    EXPECT_EQ(result.outcome, ops::Outcome::Done);
    // Must stop the test on a mismatch, since paths[0] and the loop below rely on four paths.
    ASSERT_EQ(paths.size(), 4u);
    // The number is the entry's row in the archive, not its place in the selection: the second
    // path is 2.MP3 because row 1 was not selected.
    const std::vector<std::string> names = {"0.WAV", "2.MP3", "3.MP3", "4.未知"};
    const std::string folder = fs::path(paths[0]).parent_path().string();
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // "window-" is left open.
    EXPECT_EQ(folder.rfind(Root() + "/window-", 0), 0u) << folder;
    // Maps a place in paths back to its row, so paths[1] is compared with entry 2.
    const std::size_t rows[] = {0, 2, 3, 4};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(paths[i], folder + "/" + names[i]);
        EXPECT_EQ(ReadFile(paths[i]), entries[rows[i]]) << names[i];
    }
    EXPECT_TRUE(log_.Messages().empty());

    // The archive changed: the same row's file is written again with its new bytes.
    Open(BuildArchive({Bytes{'R', 'I', 'F', 'F', 9}}));
    // The new entry still begins with RIFF, so its name is again 0.WAV and the file from the first
    // drag is the one replaced. Files() is the same object, so the folder is the same too.
    ops::DragEntriesCommand(session_, Input({0}), Files(), paths);
    EXPECT_EQ(ReadFile(folder + "/0.WAV"), (Bytes{'R', 'I', 'F', 'F', 9}));

    // Removing the window's files takes the folder and everything in it.
    Files().Remove();
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(EntryFilesTest, TheOpenerGetsTheEntrysFile) {
    const std::vector<Bytes> entries = SampleEntries();
    Open(BuildArchive(entries));
    const ops::OperationResult result = ops::OpenEntryCommand(session_, Input({2}), Files());
    EXPECT_EQ(result.outcome, ops::Outcome::Done);
    // The opener runs on its own, so the command may return before the copy exists.
    EXPECT_EQ(WaitForOpened(), entries[2]);
    ASSERT_EQ(log_.Messages().size(), 1u);
    const std::string line = log_.Messages()[0];
    const std::string opened = "已用默认程序打开：";
    ASSERT_EQ(line.rfind(opened, 0), 0u) << line;
    // The rest of the log line is the path of the written file, which must still be there after
    // the command has returned.
    EXPECT_EQ(ReadFile(line.substr(opened.size())), entries[2]);
    EXPECT_TRUE(dialogs_.Shown().empty());
}

// Each way of not opening is one log line: nothing is shown, nothing thrown.
TEST_F(EntryFilesTest, WhatCannotBeOpenedIsOneLogLine) {
    const std::string chooseOne = "请先分析QRV文件并选中一个文件。";
    // A null prepare means that the selection alone causes the refusal. Otherwise prepare runs
    // after Open and before Files(), so it can spoil the state, the archive, the opener or the
    // private folder.
    const struct {
        const char* name;
        std::vector<std::size_t> selection;
        std::function<void()> prepare;
        std::string line;  // its start
    } cases[] = {
        {"no row", {}, nullptr, chooseOne},
        {"two rows", {0, 1}, nullptr, chooseOne},
        {"a row past the listing", {9}, nullptr, chooseOne},
        {"not analysed", {0}, [this] { state_.analysed = false; }, chooseOne},
        {"no such opener",
         {0},
         [this] { ::setenv("QRV_OPENER", dir_.File("no-such-opener").c_str(), 1); },
         "无法用默认程序打开：" + Root()},
        {"the archive gone",
         {0},
         [this] { fs::remove(archive_); },
         "无法写出临时文件（Cannot open file \"" + archive_ + "\". No such file or directory"},
        {"a private folder that is a link",
         {0},
         [this] {
             // A real, empty folder behind the link, so that anything written through the link
             // would be found there.
             fs::create_directory(dir_.File("elsewhere"));
             fs::create_symlink(dir_.File("elsewhere"), Root());
         },
         "临时文件夹不可用（Cannot use folder \"" + Root() + "\". It is a symbolic link）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropped first, so that the Files() call below builds a new object and meets whatever
        // prepare put at Root().
        files_.reset();
        fs::remove_all(Root());
        // Needs its own removal: remove_all on a symbolic link deletes the link and leaves its
        // target.
        fs::remove_all(dir_.File("elsewhere"));
        Open(BuildArchive(SampleEntries()));
        if (c.prepare) {
            c.prepare();
        }
        const ops::OperationResult result =
            ops::OpenEntryCommand(session_, Input(c.selection), Files());
        EXPECT_EQ(result.outcome, ops::Outcome::Refused);
        // A refusal, if there is one, must be marked as already told in the log, so that it is not
        // shown a second time.
        EXPECT_TRUE(!result.refusal || result.refusal->inLog);
        ASSERT_EQ(log_.Messages().size(), 1u);
        EXPECT_EQ(log_.Messages()[0].rfind(c.line, 0), 0u) << log_.Messages()[0];
        EXPECT_TRUE(dialogs_.Shown().empty());
        EXPECT_FALSE(fs::exists(dir_.File("opened")));
        // Exists in the symbolic link case alone; the other cases skip this check.
        if (fs::exists(dir_.File("elsewhere"))) {
            EXPECT_TRUE(fs::is_empty(dir_.File("elsewhere")));
        }
        ::setenv("QRV_OPENER", dir_.File("opener.sh").c_str(), 1);
        log_.Clear();
    }
}

TEST_F(EntryFilesTest, AStoppedDragGivesNoFiles) {
    Open(BuildArchive(SampleEntries()));
    StoppingProgress stopping;
    session_.progress = &stopping;
    // Starts with a stale path, to show that a cancelled drag empties the list and does not merely
    // add nothing.
    std::vector<std::string> paths{"left from before"};
    const ops::OperationResult result =
        ops::DragEntriesCommand(session_, Input({0, 2}), Files(), paths);
    // The session holds a plain pointer to a local object. Taking it out also lets the two drags
    // below run without being stopped, so their silence comes from the missing selection and the
    // missing analysis.
    session_.progress = nullptr;
    EXPECT_EQ(result.outcome, ops::Outcome::Cancelled);
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(log_.Messages(), (std::vector<std::string>{"拖出已取消。"}));

    // Nothing selected, or nothing analysed: no drag, and nothing to say.
    log_.Clear();
    ops::DragEntriesCommand(session_, Input({}), Files(), paths);
    state_.analysed = false;
    ops::DragEntriesCommand(session_, Input({0}), Files(), paths);
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(log_.Messages().empty());
}

}  // namespace
}  // namespace qrv::test
