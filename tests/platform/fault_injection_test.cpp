/*
 * Arms a fault on the Nth call of one kind with faults::FailNth, makes real file operations on a
 * scratch file, and checks which error comes out, what it carries and what state is left behind.
 * The plan and the per-kind counts live in the faults namespace rather than in a stream, so a
 * fault armed in a test reaches whichever stream or helper makes the matching call. faults::Reset
 * clears both, which is why it runs before a count has to start from zero. One table-driven test
 * covers the kinds alike; the tests after it take up persistence, retry, two-sided copies, and
 * errors that are swallowed or reported under another operation.
 */
#include "platform/fault_injection.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_helpers.h"
#include "platform/file_stream.h"
#include "tests/platform/platform_fixture.h"

namespace qrv::platform {
namespace {

using qrv::test::ReadFile;
using qrv::test::WriteFile;

class FaultInjectionTest : public PlatformTest {
  protected:
    // Each digit equals its own offset, so the text read back later shows which bytes were
    // touched.
    void SetUp() override {
        PlatformTest::SetUp();
        WriteFile(File("data.qrv"), "0123456789");
    }

    // DenyNone lets a test open the same file again while this stream is held, as the Open action
    // does.
    FileStream OpenData() {
        return FileStream::Open(File("data.qrv"), Access::ReadWrite, Share::DenyNone);
    }
};

// Each kind by its own name, in the enum's order, as the failure sweeps' traces show it.
TEST(CallNames, EachKindHasItsOwnName) {
    // The array is sized by kCallKinds: a kind added without a name here leaves a null entry, and
    // the string comparison for it then fails.
    const char* const names[kCallKinds] = {"open",     "create", "read",  "write",
                                           "sync",     "rename", "link",  "truncate",
                                           "allocate", "unlink", "mkdir", "look"};
    for (int i = 0; i < kCallKinds; ++i) {
        EXPECT_STREQ(CallName(static_cast<Call>(i)), names[i]) << "kind " << i;
    }
}

struct KindCase {
    Call kind;
    int error;
    std::string message;
};

TEST_F(FaultInjectionTest, TheNthCallOfEachKindFailsOnceWithTheChosenError) {
    std::optional<FileStream> stream = OpenData();
    // Shared by the link and mkdir actions and captured by reference, so a name is not used twice.
    // A failed call uses up a number too: the three link calls take link1 to link3, and mkdir goes
    // on with folder4.
    int serial = 0;
    // One action per kind; each makes exactly one call of its kind and can be repeated.
    auto action = [&](Call kind) -> std::function<void()> {
        switch (kind) {
            case Call::Open:
                return [&] { FileStream::Open(File("data.qrv"), Access::Read, Share::DenyNone); };
            case Call::Create:
                return [&] { FileStream::Create(File("new.qrv")); };
            case Call::Read:
                return [&] {
                    char buffer[4];
                    stream->ReadExactAt(0, buffer, 4);
                };
            case Call::Write:
                // Writes back the bytes already there, and Truncate and Allocate below use the
                // existing length of 10, so the shared file stays the same from row to row.
                return [&] { stream->WriteAt(0, "01", 2); };
            case Call::Sync:
                return [&] { stream->Sync(); };
            case Call::Rename:
                return [&] {
                    // A successful rename takes the source away, so it is made anew before each
                    // call; the unlink action does the same for its file.
                    WriteFile(File("from.qrv"), "x");
                    ReplaceFile(File("from.qrv"), File("to.qrv"));
                };
            case Call::Link:
                return [&] { LinkFile(File("data.qrv"), File("link" + std::to_string(++serial))); };
            case Call::Truncate:
                return [&] { stream->Truncate(10); };
            case Call::Allocate:
                return [&] { stream->Allocate(0, 10); };
            case Call::Unlink:
                return [&] {
                    WriteFile(File("doomed.qrv"), "x");
                    RemoveFile(File("doomed.qrv"));
                };
            case Call::Mkdir:
                return [&] {
                    if (!CreateDirectory(File("folder" + std::to_string(++serial)))) {
                        throw Error("no folder", "", -1, errno);  // it reports by its result
                    }
                };
            case Call::Look:
                return [&] { ListDirectory(File("")); };
        }
        // Reached only for a value outside the enum; calling the empty function would throw
        // std::bad_function_call.
        return {};
    };
    // Stream operations give a fixed text without the system's reason, so the error code is
    // checked separately from the message. The link row names link2 because the second call is the
    // one that fails.
    const KindCase cases[] = {
        {Call::Open, EACCES, "Cannot open file \"" + File("data.qrv") + "\". Permission denied"},
        {Call::Create, ENOSPC,
         "Cannot create file \"" + File("new.qrv") + "\". No space left on device"},
        {Call::Read, EIO, "Stream read error"},
        {Call::Write, ENOSPC, "Stream write error"},
        {Call::Sync, EIO, "Stream write error"},
        {Call::Rename, EXDEV,
         "Cannot rename file \"" + File("from.qrv") + "\" to \"" + File("to.qrv") +
             "\". Invalid cross-device link"},
        {Call::Link, EMLINK,
         "Cannot link file \"" + File("data.qrv") + "\" to \"" + File("link2") +
             "\". Too many links"},
        {Call::Truncate, EFBIG, "Stream write error"},
        {Call::Allocate, ENOSPC, "Stream write error"},
        {Call::Unlink, EROFS,
         "Cannot delete file \"" + File("doomed.qrv") + "\". Read-only file system"},
        {Call::Mkdir, ENOSPC, "no folder"},
        {Call::Look, EIO, "Cannot read folder \"" + File("") + "\". Input/output error"},
    };
    // A new kind without a row here stops the build.
    static_assert(std::size(cases) == kCallKinds);

    for (const KindCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Drops the counts and plan of the previous row, so the final count of 3 belongs to this
        // row alone.
        faults::Reset();
        const std::function<void()> call = action(c.kind);
        // The calls below run as pass, fail, pass: the first shows that counting starts at one,
        // the third that the fault is spent after a single use. The failed call is counted as
        // well.
        faults::FailNth(c.kind, 2, c.error);
        EXPECT_NO_THROW(call());
        const Error error = ErrorFrom(call);
        EXPECT_EQ(error.what(), c.message);
        EXPECT_EQ(error.SystemError(), c.error);
        EXPECT_NO_THROW(call());
        EXPECT_EQ(faults::Count(c.kind), 3);
    }
}

TEST_F(FaultInjectionTest, PersistentFailuresLastUntilReset) {
    FileStream stream = OpenData();
    // The last argument makes the fault persistent: the first write passes, and the second and
    // later ones fail until Reset.
    faults::FailNth(Call::Write, 2, ENOSPC, true);
    stream.WriteAt(0, "a", 1);
    for (int i = 0; i < 3; ++i) {
        const Error error = ErrorFrom([&] { stream.WriteAt(5, "b", 1); });
        EXPECT_EQ(error.SystemError(), ENOSPC);
        EXPECT_EQ(error.Offset(), 5);
        EXPECT_EQ(error.Path(), File("data.qrv"));
    }
    char buffer[1];
    EXPECT_NO_THROW(stream.ReadExactAt(0, buffer, 1)) << "other kinds are not affected";

    faults::Reset();
    EXPECT_EQ(faults::Count(Call::Write), 0);
    EXPECT_EQ(faults::Count(Call::Read), 0);
    stream.WriteAt(5, "b", 1);
    EXPECT_EQ(faults::Count(Call::Write), 1);
    // Offset 0 holds the write made before the fault began and offset 5 the one made after Reset.
    EXPECT_EQ(Text(ReadFile(File("data.qrv"))), "a1234b6789");
}

TEST_F(FaultInjectionTest, AnInterruptedCallIsRetried) {
    FileStream stream = OpenData();
    // The caller sees no error: the interrupted read counts as one call and its repeat as the
    // second, which delivers the bytes at offsets 2 to 4.
    faults::FailNth(Call::Read, 1, EINTR);
    char buffer[3];
    stream.ReadExactAt(2, buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "234");
    EXPECT_EQ(faults::Count(Call::Read), 2);
}

// copy_file_range counts as a read then a write; each side reports its own error.
TEST_F(FaultInjectionTest, CopyFromReportsTheSideThatFailed) {
    FileStream from = FileStream::Open(File("data.qrv"), Access::Read, Share::DenyNone);
    FileStream to = FileStream::Create(File("copy.qrv"));

    faults::FailNth(Call::Read, 1, EIO);
    const Error readError = ErrorFrom([&] { to.CopyFrom(from, 10); });
    EXPECT_STREQ(readError.what(), "Stream read error");
    EXPECT_EQ(readError.Path(), File("data.qrv"));
    EXPECT_EQ(readError.SystemError(), EIO);

    // Clears the read count of the first attempt, so the count of 1 below shows that the read side
    // was passed once before the write side failed.
    faults::Reset();
    faults::FailNth(Call::Write, 1, ENOSPC);
    const Error writeError = ErrorFrom([&] { to.CopyFrom(from, 10); });
    EXPECT_STREQ(writeError.what(), "Stream write error");
    EXPECT_EQ(writeError.Path(), File("copy.qrv"));
    EXPECT_EQ(writeError.SystemError(), ENOSPC);
    EXPECT_EQ(faults::Count(Call::Read), 1);

    // Neither failed copy moved a position, so the same call can simply be made again. The write
    // fault was for one call only, so this copy goes through without a Reset and takes all ten
    // bytes from the start.
    EXPECT_EQ(from.Position(), 0);
    EXPECT_EQ(to.Position(), 0);
    to.CopyFrom(from, 10);
    EXPECT_EQ(Text(ReadFile(File("copy.qrv"))), "0123456789");
}

TEST_F(FaultInjectionTest, AllocateIgnoresAFileSystemWithoutIt) {
    FileStream stream = OpenData();
    // EOPNOTSUPP is swallowed, unlike the ENOSPC in the table above, which Allocate reports. The
    // length stays 10 although 1 MiB was asked for.
    faults::FailNth(Call::Allocate, 1, EOPNOTSUPP);
    EXPECT_NO_THROW(stream.Allocate(0, 1 << 20));
    EXPECT_EQ(stream.Length(), 10);
}

TEST_F(FaultInjectionTest, CreateThatCannotTruncateLeavesTheFileAlone) {
    // Create empties an existing file through a separate truncate call. When that fails, the error
    // is worded as a failed create, not as a stream write error, and the old contents remain.
    faults::FailNth(Call::Truncate, 1, EIO);
    const Error error = ErrorFrom([&] { FileStream::Create(File("data.qrv")); });
    EXPECT_EQ(error.what(), "Cannot create file \"" + File("data.qrv") + "\". Input/output error");
    EXPECT_EQ(Text(ReadFile(File("data.qrv"))), "0123456789");
}

}  // namespace
}  // namespace qrv::platform
