/*
 * Checks which opens of one file may coexist, within a process and between two. Five ways of
 * opening are paired as holder and newcomer; SharesWith states the expected outcome and
 * ExpectOpenRespectsHolder compares the real one with it, then releases the holder and tries
 * again. In one process the holder is an optional FileStream that a callback resets; across
 * processes it is a ChildHolder, which reports over a pipe once it has the file. Further tests
 * cover new files, other names of one file, and streams that are moved or closed.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/file_stream.h"
#include "tests/platform/platform_fixture.h"

namespace qrv::platform {
namespace {

using qrv::test::ReadFile;
using qrv::test::WriteFile;

enum class Opener { ReadDenyNone, WriteDenyNone, ReadExclusive, WriteExclusive, Create };
// Must list each enumerator, as the pair tests loop over this array and not over the enum.
constexpr Opener kOpeners[] = {Opener::ReadDenyNone, Opener::WriteDenyNone, Opener::ReadExclusive,
                               Opener::WriteExclusive, Opener::Create};

const char* Name(Opener opener) {
    switch (opener) {
        case Opener::ReadDenyNone:
            return "read/deny-none";
        case Opener::WriteDenyNone:
            return "read-write/deny-none";
        case Opener::ReadExclusive:
            return "read/exclusive";
        case Opener::WriteExclusive:
            return "read-write/exclusive";
        case Opener::Create:
            return "create";
    }
    // Reached only by a value that is no enumerator; without a default label the compiler can warn
    // when a new one is not handled.
    return "?";
}

FileStream OpenWith(Opener opener, const std::string& path) {
    switch (opener) {
        case Opener::ReadDenyNone:
            return FileStream::Open(path, Access::Read, Share::DenyNone);
        case Opener::WriteDenyNone:
            return FileStream::Open(path, Access::ReadWrite, Share::DenyNone);
        case Opener::ReadExclusive:
            return FileStream::Open(path, Access::Read, Share::Exclusive);
        case Opener::WriteExclusive:
            return FileStream::Open(path, Access::ReadWrite, Share::Exclusive);
        case Opener::Create:
            return FileStream::Create(path);
    }
    throw std::logic_error("unknown opener");
}

// Access plays no part: two read-write opens share when both deny nothing, while two reads do not
// if either is exclusive. Create counts as exclusive, so of the 25 pairs only the 2 x 2 deny-none
// ones are allowed.
bool SharesWith(Opener held, Opener next) {
    auto denyNone = [](Opener o) {
        return o == Opener::ReadDenyNone || o == Opener::WriteDenyNone;
    };
    return denyNone(held) && denyNone(next);
}

// Create has its own opening words; the path and the reason are put together alike for all
// openers.
std::string SharingText(Opener opener, const std::string& path) {
    return std::string(opener == Opener::Create ? "Cannot create file \"" : "Cannot open file \"") +
           path + "\". " + kSharingViolationReason;
}

// Opens with `next` while `held` is open; checks the refusal text, that a refused open
// changed nothing, and that the open works once the holder is gone.
void ExpectOpenRespectsHolder(Opener next, const std::string& path, bool allowed,
                              const std::function<void()>& releaseHolder) {
    // Read after the holder has opened the file, so a change made by the holder is not blamed on
    // the refused open.
    const std::string before = Text(ReadFile(path));
    if (allowed) {
        // The stream is a temporary and closes at once. The holder is not released on this path;
        // that is left to the caller.
        EXPECT_NO_THROW(OpenWith(next, path));
        return;
    }
    const Error error = ErrorFrom([&] { OpenWith(next, path); });
    EXPECT_EQ(error.what(), SharingText(next, path));
    EXPECT_EQ(error.SystemError(), kSharingViolation);
    EXPECT_EQ(Text(ReadFile(path)), before) << "a refused open changed the file";

    // Comes after the comparison above, because the retry may be a Create that is now free to
    // change the file.
    releaseHolder();
    EXPECT_NO_THROW(OpenWith(next, path));
}

class ShareModeTest : public PlatformTest {};

TEST_F(ShareModeTest, EveryPairOfOpensInOneProcessFollowsTheShareRules) {
    const std::string path = File("shared.qrv");
    for (const Opener held : kOpeners) {
        for (const Opener next : kOpeners) {
            SCOPED_TRACE(std::string(Name(held)) + " then " + Name(next));
            // Written anew for each pair, since an earlier Create may have changed the contents.
            WriteFile(path, "original");
            // An optional, so that the callback can close the stream early; in an allowed pair it
            // closes at the end of the round.
            std::optional<FileStream> holder = OpenWith(held, path);
            ExpectOpenRespectsHolder(next, path, SharesWith(held, next), [&] { holder.reset(); });
        }
    }
}

// Most files Create makes are new ones: those are held as exclusively as a file that
// was there before.
TEST_F(ShareModeTest, ANewFileFromCreateIsHeldExclusively) {
    const std::string path = File("new.qrv");
    for (const Opener next : kOpeners) {
        SCOPED_TRACE(Name(next));
        ::unlink(path.c_str());
        // The unlink before it makes Create meet no file in each round, also after a retry has
        // made one again.
        std::optional<FileStream> holder = FileStream::Create(path);
        ExpectOpenRespectsHolder(next, path, false, [&] { holder.reset(); });
    }
}

TEST_F(ShareModeTest, OtherNamesOfTheSameFileShareItsLocks) {
    WriteFile(File("a.qrv"), "data");
    ASSERT_EQ(::link(File("a.qrv").c_str(), File("b.qrv").c_str()), 0);
    // The target is relative and resolved from the link's own folder, so it names the a.qrv beside
    // it.
    ASSERT_EQ(::symlink("a.qrv", File("c.qrv").c_str()), 0);

    FileStream holder = FileStream::Open(File("a.qrv"), Access::Read, Share::Exclusive);
    for (const char* name : {"b.qrv", "c.qrv"}) {
        SCOPED_TRACE(name);
        // Deny-none would share with another deny-none, so only the exclusive holder, reached
        // under another name, can cause this refusal.
        EXPECT_EQ(ErrorFrom([&] {
                      FileStream::Open(File(name), Access::Read, Share::DenyNone);
                  }).SystemError(),
                  kSharingViolation);
    }
}

TEST_F(ShareModeTest, ClosingOrMovingOverAStreamReleasesItsLocks) {
    WriteFile(File("a.qrv"), "a");
    WriteFile(File("b.qrv"), "b");
    FileStream stream = FileStream::Open(File("a.qrv"), Access::ReadWrite, Share::Exclusive);
    FileStream moved = std::move(stream);
    EXPECT_FALSE(stream.IsOpen());
    // The refusal shows that the lock went along with the move and was not dropped with the
    // emptied stream.
    EXPECT_ANY_THROW(FileStream::Open(File("a.qrv"), Access::Read, Share::DenyNone));

    // b.qrv is opened while a.qrv is still held; the assignment then has to close the old file, as
    // the next line proves.
    moved = FileStream::Open(File("b.qrv"), Access::ReadWrite, Share::Exclusive);
    EXPECT_NO_THROW(FileStream::Open(File("a.qrv"), Access::Read, Share::Exclusive));
    moved.Close();
    EXPECT_NO_THROW(FileStream::Open(File("b.qrv"), Access::Read, Share::Exclusive));
}

// A child process that opens a file one way and holds it until released.
class ChildHolder {
  public:
    ChildHolder(Opener opener, const std::string& path) {
        // `ready` carries one status byte from the child. `release` carries no data: closing its
        // write end is the signal to let go.
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        pid_ = ::fork();
        // The child closes its copy of the release pipe's write end first; otherwise its own read
        // would never see the end of the pipe.
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // Stays 'F' if the open throws, and the handler below then reports that to the parent.
            char status = 'F';
            try {
                FileStream stream = OpenWith(opener, path);
                status = 'R';
                (void)!::write(ready[1], &status, 1);
                char ignored;
                // Blocks until the parent closes its end and read returns 0. Leaving the block
                // then closes the stream before the child exits.
                while (::read(release[0], &ignored, 1) > 0) {
                }
            } catch (...) {
                (void)!::write(ready[1], &status, 1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd_ = release[1];
        char status = 'F';
        // Blocks until the child has opened the file or failed, so the constructor returns with
        // the outcome settled. A child that dies without a word gives end of file, which counts as
        // not opened.
        opened_ = ::read(ready[0], &status, 1) == 1 && status == 'R';
        ::close(ready[0]);
    }
    ~ChildHolder() { Release(); }

    bool Opened() const { return opened_; }

    // Lets the child close the file and exit, and waits for it.
    void Release() {
        // A test may release early and the destructor calls this again, so a second call must
        // neither close nor wait.
        if (releaseFd_ < 0) {
            return;
        }
        ::close(releaseFd_);
        // Closing has to come before waitpid: the child exits only after its pipe has ended, and
        // waiting first would hang.
        releaseFd_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

  private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool opened_ = false;
};

TEST_F(ShareModeTest, OpensInAnotherProcessAreRespected) {
    struct Case {
        Opener child;
        Opener parent;
    };
    // Only the pair of deny-none openers is allowed; the other four must be refused until the
    // child has gone.
    const Case cases[] = {
        {Opener::ReadExclusive, Opener::ReadDenyNone},
        {Opener::ReadDenyNone, Opener::ReadExclusive},
        {Opener::WriteExclusive, Opener::ReadExclusive},
        {Opener::WriteDenyNone, Opener::WriteDenyNone},
        {Opener::ReadDenyNone, Opener::Create},
    };
    const std::string path = File("shared.qrv");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("child ") + Name(c.child) + ", parent " + Name(c.parent));
        WriteFile(path, "original");
        ChildHolder child(c.child, path);
        // Without a child that really holds the file, a refusal could not be expected below.
        ASSERT_TRUE(child.Opened());
        ExpectOpenRespectsHolder(c.parent, path, SharesWith(c.child, c.parent),
                                 [&] { child.Release(); });
    }
}

}  // namespace
}  // namespace qrv::platform
