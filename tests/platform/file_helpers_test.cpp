/*
 * Checks the path helpers and the file-changing helpers of the platform layer, the paths largely
 * through tables of input and expected result, the rest against real files, folders and links.
 * Tests that need the disk run in the folder of the PlatformTest base, lay out files with
 * WriteFile, call a helper and look at the disk again, so a call that reports failure but still
 * changes something is noticed. Failures that a disk does not give on demand are planned through
 * the faults functions; that plan is shared state, which the base clears before and after each
 * fixture test.
 */
#include "platform/file_helpers.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_stream.h"
#include "tests/platform/platform_fixture.h"

namespace qrv::platform {
namespace {

using qrv::test::ReadFile;
using qrv::test::WriteFile;

// Adds nothing to the base. The pure path tests use the suite name FileNames instead, because
// googletest does not allow TEST and TEST_F under one suite name.
class FileHelpersTest : public PlatformTest {};

TEST(FileNames, ExtractFileDirKeepsTheFolderPart) {
    struct Case {
        const char* path;
        const char* dir;
    };
    // The slash before the name goes with the name, except at the root: "/c.qrv" gives "/", not
    // "". A run of slashes is dropped whole, so "/a//c.qrv" gives "/a". After a trailing slash the
    // name is empty, so "/a/b/" gives "/a/b", and a path without a slash has no folder part.
    const Case cases[] = {
        {"/a/b/c.qrv", "/a/b"}, {"/c.qrv", "/"},     {"c.qrv", ""}, {"/a/b/", "/a/b"},
        {"a/c.qrv", "a"},       {"/a//c.qrv", "/a"}, {"/", "/"},    {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << "path: " << c.path;
    }
}

// ".." stays: whether "b/.." is the folder above b only the kernel can say, b may be a
// symbolic link.
TEST(FileNames, ExpandFileNameMakesAbsoluteAndKeepsDotDot) {
    const std::string cwd = std::filesystem::current_path().string();
    // Single dots and doubled slashes go, but a trailing slash stays, and "/a/." turns into "/a/".
    // Even "/.." is kept as given. Relative inputs get the working folder in front, so their
    // expected text is built at run time.
    const struct {
        const char* path;
        std::string full;
    } cases[] = {
        {"/a/./b/../c.qrv", "/a/b/../c.qrv"},
        {"x/../y.qrv", cwd + "/x/../y.qrv"},
        {"y.qrv", cwd + "/y.qrv"},
        {"./y.qrv", cwd + "/y.qrv"},
        {"/a//b/", "/a/b/"},
        {"/a/.", "/a/"},
        {"/", "/"},
        {"/..", "/.."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandFileName(c.path), c.full) << "path: " << c.path;
    }
}

// The folder of a path is absolute, so that a bare name's is the current folder and
// never ""; the name is what follows it.
TEST(FileNames, FolderOfAndExtractFileNameSplitAPath) {
    const std::string cwd = std::filesystem::current_path().string();
    // Folder and name need not join back to the input: "/a//c.qrv" loses a slash and "c.qrv" gains
    // the working folder. With a trailing slash the whole path is the folder and the name is
    // empty.
    const struct {
        const char* path;
        std::string folder;
        const char* name;
    } cases[] = {
        {"/a/b/c.qrv", "/a/b", "c.qrv"}, {"c.qrv", cwd, "c.qrv"},
        {"./c.qrv", cwd, "c.qrv"},       {"x/../c.qrv", cwd + "/x/..", "c.qrv"},
        {"/c.qrv", "/", "c.qrv"},        {"/a//c.qrv", "/a", "c.qrv"},
        {"/a/b/", "/a/b", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << "path: " << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << "path: " << c.path;
    }
}

TEST(FileNames, ProgramPathIsThisTestProgram) {
    const std::string path = ProgramPath();
    EXPECT_TRUE(FileExists(path)) << path;
    // This is the file name of the built executable, so renaming the test target means changing it
    // here too.
    EXPECT_EQ(std::filesystem::path(path).filename(), "platform_tests");
}

TEST_F(FileHelpersTest, ExistenceChecksTellFilesFromFolders) {
    WriteFile(File("file.qrv"), "x");
    std::filesystem::create_directory(File("folder"));
    // Link targets are relative to the link's own folder. Nothing creates gone.qrv, which leaves
    // the second link without a target.
    std::filesystem::create_symlink("file.qrv", File("link.qrv"));
    std::filesystem::create_symlink("gone.qrv", File("dangling.qrv"));

    struct Case {
        const char* name;
        bool file;
        bool folder;
    };
    // Both checks follow links: link.qrv counts as a file because its target is one, and
    // dangling.qrv counts as neither, just like a name that is missing.
    const Case cases[] = {{"file.qrv", true, false},
                          {"folder", false, true},
                          {"link.qrv", true, false},
                          {"dangling.qrv", false, false},
                          {"missing", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileExists(File(c.name)), c.file);
        EXPECT_EQ(DirectoryExists(File(c.name)), c.folder);
    }
}

TEST_F(FileHelpersTest, CreateAndDeleteReportFailure) {
    // One level is made per call, and failure is a plain false: for a folder that is already there
    // as well as for one whose parent is missing. False therefore does not tell a caller that the
    // folder is absent.
    EXPECT_TRUE(CreateDirectory(File("sub")));
    EXPECT_FALSE(CreateDirectory(File("sub")));
    EXPECT_FALSE(CreateDirectory(File("missing/sub")));
    EXPECT_TRUE(DirectoryExists(File("sub")));

    WriteFile(File("a.qrv"), "x");
    EXPECT_TRUE(DeleteFile(File("a.qrv")));
    EXPECT_FALSE(DeleteFile(File("a.qrv")));
    EXPECT_FALSE(FileExists(File("a.qrv")));
}

// home/L is a link to ../elsewhere/sub: "home/L/.." is elsewhere to the kernel, and home
// to a lexical reading of the path.
class LinkBeforeDotDotTest : public FileHelpersTest {
  protected:
    void SetUp() override {
        // The override replaces the base's SetUp, which clears the fault plan, so it has to be
        // called by hand.
        FileHelpersTest::SetUp();
        // With home/out in place, a lexical reading of "home/L/../out" would find a real folder,
        // so the wrong answer looks plausible and has to be told apart by its path.
        std::filesystem::create_directories(File("home/out"));
        std::filesystem::create_directories(File("elsewhere/sub"));
        std::filesystem::create_directory_symlink("../elsewhere/sub", File("home/L"));
        // Made canonical because the resolved paths it is compared with contain no links, and the
        // temporary folder may itself be reached through one.
        elsewhere_ = std::filesystem::canonical(File("elsewhere")).string();
    }
    // `name` under the test's folder with its ".." kept, as a user would type it.
    std::string Given(const std::string& name) const {
        // File() would normalise the whole name and fold "L/.." away, which is the case under
        // test. Only the fixed folder goes through it, and `name` is appended as text.
        return std::filesystem::path(File("home")).parent_path().string() + "/" + name;
    }
    // What "home/L/.." is to the kernel, links resolved; set in SetUp.
    std::string elsewhere_;
};

// The longest part that exists is resolved by the kernel, the rest appended as given.
TEST_F(LinkBeforeDotDotTest, KernelResolvedPathResolvesWhatExistsAndAppendsTheRest) {
    const std::string home = std::filesystem::canonical(File("home")).string();
    // In "home/L/../out/new/.." the part up to ".." exists and becomes elsewhere, which has no
    // "out", so "/out/new/.." follows unchanged. In the last row "missing" does not exist, so the
    // ".." behind it is not resolved either.
    const struct {
        const char* path;
        std::string resolved;
    } cases[] = {
        {"home/L/..", elsewhere_},
        {"home/L/../out", elsewhere_ + "/out"},
        {"home/L/../out/new/..", elsewhere_ + "/out/new/.."},
        {"home/L/./", elsewhere_ + "/sub"},
        {"home/out", home + "/out"},
        {"home/missing/../out", home + "/missing/../out"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KernelResolvedPath(Given(c.path)), c.resolved) << "path: " << c.path;
    }
    const std::string cwd = std::filesystem::current_path().string();
    // A relative path starts from the working folder, which belongs to the whole process, so it is
    // put back for the tests that follow.
    std::filesystem::current_path(File("home"));
    EXPECT_EQ(KernelResolvedPath("L/../new"), elsewhere_ + "/new");
    std::filesystem::current_path(cwd);
}

// A stream opens the file the kernel finds, as stat and opendir see it, and names it
// by the path as given.
TEST_F(LinkBeforeDotDotTest, AStreamOpensTheFileTheKernelFinds) {
    // The two contents differ in length: 4 bytes would mean the lexical file in home, 9 bytes the
    // one in elsewhere.
    WriteFile(File("home/f.wav"), "home");
    WriteFile(elsewhere_ + "/f.wav", "elsewhere");
    const FileStream stream =
        FileStream::Open(Given("home/L/../f.wav"), Access::Read, Share::DenyNone);
    EXPECT_EQ(stream.Length(), 9);
    EXPECT_EQ(stream.Path(), Given("home/L/../f.wav"));
}

// The path is resolved once: a link that another program turns back and forth while the
// folders are made does not split them between two places.
TEST_F(LinkBeforeDotDotTest, CreateDirectoryPathResolvesThePathOnce) {
    std::filesystem::create_directories(File("other/sub"));
    bool toOther = true;
    // Turns the link to other at the first Mkdir and back at the second. "new" and "deeper" take
    // one each, so resolving the path again for every folder would leave something in other.
    faults::SetHook([&](Call kind) {
        if (kind == Call::Mkdir) {
            std::filesystem::remove(File("home/L"));
            std::filesystem::create_directory_symlink(toOther ? "../other/sub" : "../elsewhere/sub",
                                                      File("home/L"));
            toOther = !toOther;
        }
    });
    EXPECT_TRUE(CreateDirectoryPath(Given("home/L/../new/deeper"), 0755));
    faults::Reset();
    EXPECT_TRUE(std::filesystem::is_directory(elsewhere_ + "/new/deeper"));
    EXPECT_EQ(ListDirectory(File("other")), std::vector<std::string>{"sub"});
}

// The same rules whether renameat2 works or the link-and-unlink way is taken.
TEST_F(FileHelpersTest, RenameFileNeverReplacesAFile) {
    for (const bool withoutRenameat2 : {false, true}) {
        SCOPED_TRACE(withoutRenameat2 ? "link and unlink" : "renameat2");
        std::filesystem::remove_all(File("x"));
        ASSERT_TRUE(CreateDirectory(File("x")));
        WriteFile(File("x/a.qrv"), "a");
        WriteFile(File("x/b.qrv"), "b");
        // Starts the call counts anew before each rename, so the Link count below covers a single
        // RenameFile.
        auto plan = [&] {
            faults::Reset();
            if (withoutRenameat2) {
                // EINVAL is what renameat2 gives on a file system that does not support its flags,
                // and it sends RenameFile the link-and-unlink way.
                faults::FailNth(Call::Rename, 1, EINVAL, true);
            }
        };

        plan();
        EXPECT_FALSE(RenameFile(File("x/a.qrv"), File("x/b.qrv")));
        EXPECT_EQ(Text(ReadFile(File("x/a.qrv"))), "a");
        EXPECT_EQ(Text(ReadFile(File("x/b.qrv"))), "b");

        plan();
        EXPECT_TRUE(RenameFile(File("x/a.qrv"), File("x/c.qrv")));
        EXPECT_FALSE(FileExists(File("x/a.qrv")));
        EXPECT_EQ(Text(ReadFile(File("x/c.qrv"))), "a");
        // Proves which way was taken; without it both rounds could run the same code unnoticed.
        EXPECT_EQ(faults::Count(Call::Link), withoutRenameat2 ? 1 : 0);

        plan();
        EXPECT_FALSE(RenameFile(File("x/missing.qrv"), File("x/d.qrv")));
        EXPECT_FALSE(FileExists(File("x/d.qrv")));
    }
}

TEST_F(FileHelpersTest, ReplaceFileReplacesOrSaysWhy) {
    WriteFile(File("new.qrv"), "new");
    WriteFile(File("old.qrv"), "old");
    ReplaceFile(File("new.qrv"), File("old.qrv"));
    EXPECT_FALSE(FileExists(File("new.qrv")));
    EXPECT_EQ(Text(ReadFile(File("old.qrv"))), "new");

    // The first replace used up new.qrv, so the same call now fails for want of a source. Unlike
    // RenameFile, it throws instead of returning false.
    const Error error = ErrorFrom([&] { ReplaceFile(File("new.qrv"), File("old.qrv")); });
    EXPECT_EQ(error.what(), "Cannot rename file \"" + File("new.qrv") + "\" to \"" +
                                File("old.qrv") + "\". No such file or directory");
    EXPECT_EQ(error.SystemError(), ENOENT);
}

TEST_F(FileHelpersTest, LinkFileAddsANameButNeverReplaces) {
    WriteFile(File("a.qrv"), "a");
    WriteFile(File("b.qrv"), "b");
    LinkFile(File("a.qrv"), File("c.qrv"));
    EXPECT_EQ(Text(ReadFile(File("c.qrv"))), "a");
    EXPECT_TRUE(FileExists(File("a.qrv")));

    const Error error = ErrorFrom([&] { LinkFile(File("a.qrv"), File("b.qrv")); });
    EXPECT_EQ(error.what(), "Cannot link file \"" + File("a.qrv") + "\" to \"" + File("b.qrv") +
                                "\". File exists");
    EXPECT_EQ(Text(ReadFile(File("b.qrv"))), "b");
}

TEST_F(FileHelpersTest, SyncDirectoryReportsFailures) {
    EXPECT_NO_THROW(SyncDirectory(dir_.Path()));

    EXPECT_EQ(ErrorFrom([&] { SyncDirectory(File("missing")); }).what(),
              "Cannot open file \"" + File("missing") + "\". No such file or directory");

    // A folder that cannot be opened is named in the message, while a failed sync gives a general
    // text and leaves the cause to SystemError.
    faults::FailNth(Call::Sync, 1, EIO);
    const Error error = ErrorFrom([&] { SyncDirectory(dir_.Path()); });
    EXPECT_STREQ(error.what(), "Stream write error");
    EXPECT_EQ(error.SystemError(), EIO);
}

}  // namespace
}  // namespace qrv::platform
