/*
 * Checks the private folder in which each window keeps a folder of its own: where it lies, which
 * modes it gets, which window folders are cleared and which private folders are refused. A window
 * folder counts as in use while a lock on it is held. The tests therefore make a live window with
 * a WindowFolder object or a plain flock, and a dead one with a child process that exits and loses
 * its locks. WindowFolder clears dead folders when it is made, just as ClearDeadWindowFolders does
 * on request, so the order in which a test sets up its folders matters.
 */
#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/platform/platform_fixture.h"

namespace qrv::platform {
namespace {

namespace fs = std::filesystem;
using qrv::test::ReadFile;
using qrv::test::WriteFile;

class PrivateFolderTest : public PlatformTest {
  protected:
    // Lies two levels deep on purpose: "run" is missing at first, so a test can see how a missing
    // parent is made.
    std::string Root() const { return File("run/qrv-editor"); }

    // lstat reports on a link itself, not on its target. The mask keeps the set-id and sticky
    // bits, so a comparison with 0700 also fails when one of those is set.
    static unsigned Mode(const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    // The window folders in the private folder, by name.
    std::vector<std::string> WindowFolders() const {
        std::vector<std::string> names;
        // Throws when the private folder is missing, so an empty result also proves that the
        // folder itself is still there.
        for (const auto& entry : fs::directory_iterator(Root())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A window that made its folder, wrote a file into it and died there, as a crash
    // leaves it: in a child process that ends without its destructors. Returns the
    // folder.
    std::string DeadWindowFolder() const {
        const std::string record = File("dead-folder");
        // The child's locks go when the kernel closes its descriptors at exit, while the folder
        // stays on disk because _exit runs no destructors.
        const pid_t child = ::fork();
        if (child == 0) {
            auto* folder = new WindowFolder(Root());  // never destroyed
            WriteFile(folder->Path() + "3.WAV", "entry");
            // The child's memory is not shared with the parent, so the path travels through a
            // file.
            WriteFile(record, folder->Path());
            ::_exit(0);
        }
        int status = 0;
        // Waiting here makes sure the locks are gone before the caller clears anything.
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return Text(ReadFile(record));
    }
};

TEST_F(PrivateFolderTest, PathFollowsTheEnvironment) {
    // The runtime folder wins over the cache folder, and that one over the home folder. Only the
    // last two get the extra "tmp" level, and a trailing slash is not doubled.
    const struct {
        const char* runtime;
        const char* cache;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/run/user/1000", "/c", "/h", "/run/user/1000/qrv-editor"},
        {"/run/user/1000/", nullptr, "/h", "/run/user/1000/qrv-editor"},
        {nullptr, "/c", "/h", "/c/qrv-editor/tmp"},
        {nullptr, nullptr, "/h", "/h/.cache/qrv-editor/tmp"},
        // Relative folders are not the user's: as if unset.
        {"run", "cache", "/h", "/h/.cache/qrv-editor/tmp"},
    };
    // Copied into strings because setenv and unsetenv may invalidate what getenv returned.
    const std::optional<std::string> saved[] = {
        std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                                       : std::nullopt,
        std::getenv("XDG_CACHE_HOME") ? std::optional<std::string>(std::getenv("XDG_CACHE_HOME"))
                                      : std::nullopt,
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt,
    };
    const char* const names[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
    auto set = [](const char* name, const char* value) {
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    };
    for (const auto& c : cases) {
        set(names[0], c.runtime);
        set(names[1], c.cache);
        set(names[2], c.home);
        EXPECT_EQ(PrivateFolderPath(), c.expected) << (c.runtime ? c.runtime : "(unset)");
    }
    // Later tests in this process need the old environment back; a variable that was unset is
    // unset again, not left empty.
    for (int i = 0; i < 3; ++i) {
        set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
    }
}

TEST_F(PrivateFolderTest, AWindowFolderIsMadePrivateAndGoesWithEverythingInIt) {
    std::string path;
    {
        // The trailing slash must not show up twice in the window's path, which the prefix check
        // below would notice.
        const WindowFolder folder(Root() + "/");
        path = folder.Path();
        EXPECT_EQ(Mode(Root()), 0700u);
        EXPECT_EQ(Mode(File("run")), 0700u);  // the missing parent too
        EXPECT_EQ(path.rfind(Root() + "/window-", 0), 0u) << path;
        EXPECT_EQ(path.back(), '/');
        EXPECT_EQ(Mode(path), 0700u);
        WriteFile(path + "3.WAV", "entry");
        // A subfolder and a name outside ASCII make sure that the removal goes down the tree and
        // copes with such names.
        fs::create_directory(path + "sub");
        WriteFile(path + "sub/7.未知", "more");

        // A second window has a folder of its own; neither clears the other.
        const WindowFolder second(Root());
        EXPECT_NE(second.Path(), path);
        // Both windows belong to this process, so a folder in use must be recognised even when its
        // holder is the caller itself.
        ClearDeadWindowFolders(Root());
        EXPECT_EQ(Text(ReadFile(path + "3.WAV")), "entry");
    }
    // The inner scope has ended: the second window's folder went first, then this one.
    EXPECT_FALSE(fs::exists(fs::path(path)));
    EXPECT_TRUE(WindowFolders().empty());
}

TEST_F(PrivateFolderTest, ADeadWindowsFolderIsClearedAndARunningOnesIsKept) {
    const std::string dead = DeadWindowFolder();
    // Must be checked before the next WindowFolder is made, because making one already clears dead
    // folders.
    ASSERT_TRUE(fs::exists(dead + "3.WAV"));
    const WindowFolder running(Root());
    WriteFile(running.Path() + "5.MP3", "playing");
    // A running window of another program instance: its folder locked elsewhere.
    fs::create_directory(Root() + "/window-held");
    WriteFile(Root() + "/window-held/1.WAV", "held");
    // A flock lock belongs to the open file description, so one taken here stands against another
    // open of the same folder even within one process.
    const int held = ::open((Root() + "/window-held").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // A dead window's file that is a link to a file outside: the link goes, not the file.
    WriteFile(File("outside"), "keep me");
    // Made after `running`, whose constructor would have cleared it before the explicit call
    // below.
    fs::create_directory(Root() + "/window-linked");
    fs::create_symlink(File("outside"), Root() + "/window-linked/2.WAV");
    // Lacks the "window-" prefix, so clearing has to pass it by.
    WriteFile(Root() + "/not-a-window", "other");

    ClearDeadWindowFolders(Root());

    EXPECT_FALSE(fs::exists(fs::path(dead)));
    EXPECT_FALSE(fs::exists(Root() + "/window-linked"));
    EXPECT_EQ(Text(ReadFile(File("outside"))), "keep me");
    EXPECT_EQ(Text(ReadFile(running.Path() + "5.MP3")), "playing");
    EXPECT_EQ(Text(ReadFile(Root() + "/window-held/1.WAV")), "held");
    EXPECT_TRUE(fs::exists(Root() + "/not-a-window"));

    // Once its holder is gone, the held one goes at the next start too.
    ::close(held);
    const WindowFolder next(Root());
    EXPECT_FALSE(fs::exists(Root() + "/window-held"));
}

TEST_F(PrivateFolderTest, AnUnsafePrivateFolderIsRefusedAndLeftAlone) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        // Builds the unusable private folder at the path it is given; `reason` is the end of the
        // message expected for it.
        std::function<void(const std::string&)> make;
        const char* reason;
    } cases[] = {
        {"a link to a folder",
         [this](const std::string& at) {
             // The link's target holds what looks like a dead window's folder, so following the
             // link would lose the file.
             fs::create_directories(File("elsewhere/window-x"));
             WriteFile(File("elsewhere/window-x/1.WAV"), "not ours to clear");
             fs::create_symlink(File("elsewhere"), at);
         },
         "It is a symbolic link"},
        {"a file", [](const std::string& at) { WriteFile(at, "a file"); }, "It is not a folder"},
        {"another user's folder",
         [this](const std::string& at) {
             fs::create_directories(at + "/window-x");
             WriteFile(at + "/window-x/1.WAV", "not ours to clear");
             // The contents are written first and the folders given away last. A failed ASSERT
             // leaves only this lambda, not the test.
             ASSERT_EQ(::chown((at + "/window-x").c_str(), 65534, 65534), 0);
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         },
         "It belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.reason) == "It belongs to another user" && !root) {
            continue;  // only the superuser can give a folder away
        }
        // Removing "run" takes away a link but not its target, so "elsewhere" has to be removed
        // separately.
        fs::remove_all(File("run"));
        fs::remove_all(File("elsewhere"));
        fs::create_directories(File("run"));
        c.make(Root());
        // Making a window folder and clearing dead ones must both refuse, with the same text.
        for (const auto& attempt : std::initializer_list<std::function<void()>>{
                 [&] { WindowFolder folder(Root()); }, [&] { ClearDeadWindowFolders(Root()); }}) {
            const Error error = ErrorFrom(attempt);
            EXPECT_EQ(std::string(error.what()),
                      "Cannot use folder \"" + Root() + "\". " + c.reason);
        }
        for (const std::string& left :
             {File("elsewhere/window-x/1.WAV"), Root() + "/window-x/1.WAV"}) {
            if (fs::exists(fs::path(left).parent_path())) {
                EXPECT_EQ(Text(ReadFile(left)), "not ours to clear");
            }
        }
    }
}

TEST_F(PrivateFolderTest, AnOwnFolderThatOthersMayEnterIsMadePrivate) {
    fs::create_directories(Root());
    ::chmod(Root().c_str(), 0755);
    // A folder of the user's own with too wide a mode is tightened from 0755 to 0700, not refused
    // like those in the test above.
    const WindowFolder folder(Root());
    EXPECT_EQ(Mode(Root()), 0700u);
    // A missing private folder is not made just to be cleared.
    EXPECT_NO_THROW(ClearDeadWindowFolders(File("missing")));
    EXPECT_FALSE(fs::exists(File("missing")));
}

}  // namespace
}  // namespace qrv::platform
