/*
 * Checks FileStream on real files: how opens fail, how reads and writes treat the position, the
 * byte order of words, copying between streams and setting the size. Content goes in through the
 * stream and is compared with what ReadFile finds on disk, or is laid out by WriteFile and read
 * through the stream. Refused calls are caught by ErrorFrom and their message, path or system code
 * compared; where a position could have moved or a file been changed, that is looked at
 * afterwards. The copy tests run the same steps for several values of CopyWay, with a planned
 * fault to push CopyFrom off the kernel's own copying.
 */
#include "platform/file_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>

#include "platform/file_helpers.h"
#include "tests/platform/platform_fixture.h"

namespace qrv::platform {
namespace {

using qrv::test::Bytes;
using qrv::test::ReadFile;
using qrv::test::WriteFile;

class FileStreamTest : public PlatformTest {};

// Bytes that do not repeat with any power-of-two period, so misplaced chunks show.
Bytes RandomBytes(std::size_t size, unsigned seed) {
    // A given seed yields the same bytes in every run, so a failure can be repeated.
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        // Keeps the low 8 bits of each 32-bit number drawn.
        byte = static_cast<unsigned char>(generator());
    }
    return bytes;
}

// Changes the working folder for the life of the object.
class WorkingFolder {
  public:
    // old_ is read before the body changes the folder, and the destructor puts it back however the
    // scope is left. The working folder belongs to the whole process, so relative paths used
    // elsewhere change meaning meanwhile.
    explicit WorkingFolder(const std::string& path) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingFolder() { std::filesystem::current_path(old_); }

  private:
    std::filesystem::path old_;
};

TEST_F(FileStreamTest, FailedOpensNameTheFullPathAndTheSystemReason) {
    std::filesystem::create_directory(File("folder"));
    WriteFile(File("existing.qrv"), "data");
    // The relative case is expanded from the working folder, which the system reports with links
    // resolved. Without canonical, a temporary folder reached through a link would give another
    // text than the one expected.
    const std::string dir = std::filesystem::canonical(dir_.Path()).string();

    struct Case {
        const char* name;
        // Kept as a function so that the open runs inside ErrorFrom, after the working folder has
        // been changed.
        std::function<void()> open;
        std::string message;
        int error;
    };
    // The message says "open" or "create" after the call made, and gives the full path with any
    // ".." kept. open(2) alone lets a folder be opened for reading, so EISDIR in the "folder read"
    // row is a rule of FileStream itself.
    const Case cases[] = {
        {"missing file",
         [&] { FileStream::Open(dir + "/missing.qrv", Access::Read, Share::DenyNone); },
         "Cannot open file \"" + dir + "/missing.qrv\". No such file or directory", ENOENT},
        {"relative path",
         [&] { FileStream::Open("folder/../missing.qrv", Access::Read, Share::DenyNone); },
         "Cannot open file \"" + dir + "/folder/../missing.qrv\". No such file or directory",
         ENOENT},
        {"folder read", [&] { FileStream::Open(dir + "/folder", Access::Read, Share::DenyNone); },
         "Cannot open file \"" + dir + "/folder\". Is a directory", EISDIR},
        {"folder write",
         [&] { FileStream::Open(dir + "/folder", Access::ReadWrite, Share::Exclusive); },
         "Cannot open file \"" + dir + "/folder\". Is a directory", EISDIR},
        {"create in missing folder", [&] { FileStream::Create(dir + "/nowhere/new.qrv"); },
         "Cannot create file \"" + dir + "/nowhere/new.qrv\". No such file or directory", ENOENT},
        {"create over folder", [&] { FileStream::Create(dir + "/folder"); },
         "Cannot create file \"" + dir + "/folder\". Is a directory", EISDIR},
        {"create new over file", [&] { FileStream::CreateNew(dir + "/existing.qrv"); },
         "Cannot create file \"" + dir + "/existing.qrv\". File exists", EEXIST},
    };

    WorkingFolder inDir(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Error error = ErrorFrom(c.open);
        EXPECT_EQ(error.what(), c.message);
        EXPECT_EQ(error.SystemError(), c.error);
    }
    // The refused CreateNew must not have emptied the file it found.
    EXPECT_EQ(Text(ReadFile(dir + "/existing.qrv")), "data");
}

TEST_F(FileStreamTest, ReadsAndWritesMoveOnlyTheirOwnPosition) {
    // A created stream can be read as well as written, which the second half of the test relies
    // on.
    FileStream stream = FileStream::Create(File("a.qrv"));
    EXPECT_EQ(stream.Path(), File("a.qrv"));
    stream.Write("hello world", 11);
    EXPECT_EQ(stream.Position(), 11);
    stream.WriteAt(0, "J", 1);  // positioned: no move
    EXPECT_EQ(stream.Position(), 11);
    EXPECT_EQ(stream.Length(), 11);

    char buffer[16] = {};
    stream.Seek(6);
    // From position 6 only 5 of the 11 bytes are left. Read returns that number and does not
    // throw, and at the end it returns 0; ReadExact is the strict form.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5u);  // stops at the end
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(stream.Position(), 11);
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
    // A null buffer is accepted when nothing is asked for.
    EXPECT_EQ(stream.Read(nullptr, 0), 0u);

    stream.ReadExactAt(0, buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "Jello");
    EXPECT_EQ(stream.Position(), 11);
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(Text(ReadFile(File("a.qrv"))), "Jello world");
}

TEST_F(FileStreamTest, ShortReadsThrowStreamReadError) {
    WriteFile(File("short.qrv"), "abc");
    FileStream stream = FileStream::Open(File("short.qrv"), Access::Read, Share::DenyNone);
    char buffer[4];

    // Only three of the four bytes exist. The error's offset, 3, is where the data ran out, and
    // the position stays at 0, so a failed exact read can be tried again from the same place.
    const Error exact = ErrorFrom([&] { stream.ReadExact(buffer, 4); });
    EXPECT_STREQ(exact.what(), "Stream read error");
    EXPECT_EQ(exact.Path(), File("short.qrv"));
    EXPECT_EQ(exact.Offset(), 3);
    EXPECT_EQ(stream.Position(), 0);

    stream.Seek(1);
    // From position 1 two bytes are left, and a word needs four.
    EXPECT_STREQ(ErrorFrom([&] { stream.ReadWord(); }).what(), "Stream read error");
    EXPECT_STREQ(ErrorFrom([&] { stream.ReadExactAt(-1, buffer, 1); }).what(), "Stream read error");
}

TEST_F(FileStreamTest, WordsAreLittleEndianOnDisk) {
    {
        // The inner block ends this stream before the file is read back and opened a second time.
        FileStream stream = FileStream::Create(File("words.qrv"));
        stream.WriteWord(0x12345678);
        // In two's complement -2 is 0xFFFFFFFE and INT32_MIN is 0x80000000, so with the lowest
        // byte first they are stored as FE FF FF FF and 00 00 00 80.
        stream.WriteWord(-2);
        stream.WriteWord(INT32_MIN);
    }
    EXPECT_EQ(ReadFile(File("words.qrv")),
              (Bytes{0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80}));

    FileStream stream = FileStream::Open(File("words.qrv"), Access::Read, Share::DenyNone);
    EXPECT_EQ(stream.ReadWord(), 0x12345678);
    EXPECT_EQ(stream.ReadWord(), -2);
    EXPECT_EQ(stream.ReadWord(), INT32_MIN);
    EXPECT_EQ(stream.Position(), 12);
}

// KernelUnsupported makes the same CopyFrom call as Kernel; the difference lies in the fault that
// the test plans beforehand.
enum class CopyWay { Kernel, KernelUnsupported, ThroughBuffer };

// CopyFrom, or CopyThroughBuffer for ThroughBuffer.
void Copy(CopyWay way, FileStream& to, FileStream& from, std::int64_t count) {
    if (way == CopyWay::ThroughBuffer) {
        to.CopyThroughBuffer(from, count);
    } else {
        to.CopyFrom(from, count);
    }
}

// Every way of copying: copy_file_range, the buffer used when it is unsupported, and
// the buffer asked for.
TEST_F(FileStreamTest, CopyFromCopiesExactlyCountBytesAcrossChunks) {
    const Bytes source = RandomBytes((2 << 20) + 123, 1);
    WriteFile(File("source.qrv"), source);
    // Copying starts at 7 and ends at 7 + 2097252 = 2097259, 16 bytes before the end of the
    // 2097275-byte source, so a copy that runs on to the end of the file is noticed.
    const std::int64_t count = (2 << 20) + 100;

    for (const CopyWay way :
         {CopyWay::Kernel, CopyWay::KernelUnsupported, CopyWay::ThroughBuffer}) {
        SCOPED_TRACE(static_cast<int>(way));
        // Clears the plan and the counts of the previous round, as the limit on Read calls below
        // is meant per round.
        faults::Reset();
        if (way == CopyWay::KernelUnsupported) {
            faults::FailNth(Call::Read, 1, EXDEV);  // the first copy_file_range
        }
        FileStream from = FileStream::Open(File("source.qrv"), Access::Read, Share::DenyNone);
        FileStream to = FileStream::Create(File("copy.qrv"));
        // The head and the seek put both positions off zero, so a copy that ignores either of them
        // gives different bytes.
        to.Write("head-", 5);
        from.Seek(7);
        Copy(way, to, from, count);
        // Both positions move on by count; the tail written next lands right behind the copy
        // because of it.
        EXPECT_EQ(from.Position(), 7 + count);
        EXPECT_EQ(to.Position(), 5 + count);
        to.Write("-tail", 5);
        to.Close();

        Bytes expected{'h', 'e', 'a', 'd', '-'};
        expected.insert(expected.end(), source.begin() + 7, source.begin() + 7 + count);
        expected.insert(expected.end(), {'-', 't', 'a', 'i', 'l'});
        EXPECT_TRUE(ReadFile(File("copy.qrv")) == expected);
        if (way != CopyWay::Kernel) {
            // 2097252 bytes take two full reads and one of 100 bytes, and the refused
            // copy_file_range counts as the fourth. The Kernel way has no limit here, since that
            // call may copy less than it was asked for.
            EXPECT_LE(faults::Count(Call::Read), 4);  // 1 MiB reads, never byte by byte
        }
    }
}

TEST_F(FileStreamTest, CopyFromRefusesAShortSourceOrNegativeCountAndWritesNothing) {
    WriteFile(File("source.qrv"), "0123456789");
    for (const CopyWay way : {CopyWay::Kernel, CopyWay::ThroughBuffer}) {
        SCOPED_TRACE(static_cast<int>(way));
        FileStream from = FileStream::Open(File("source.qrv"), Access::Read, Share::DenyNone);
        FileStream to = FileStream::Create(File("copy.qrv"));

        // 11 is one more than the source holds. The error names the source, not the stream being
        // written.
        for (const std::int64_t count : {std::int64_t{11}, std::int64_t{-1}}) {
            SCOPED_TRACE(count);
            const Error error = ErrorFrom([&] { Copy(way, to, from, count); });
            EXPECT_STREQ(error.what(), "Stream read error");
            EXPECT_EQ(error.Path(), File("source.qrv"));
        }
        from.Seek(4);
        // Six bytes are left from position 4, so 7 is too many although the file has 10: the check
        // has to count from the position. It also comes before the first write, as the length and
        // positions below show.
        EXPECT_STREQ(ErrorFrom([&] { Copy(way, to, from, 7); }).what(), "Stream read error");
        EXPECT_EQ(to.Length(), 0);
        EXPECT_EQ(from.Position(), 4);
        EXPECT_EQ(to.Position(), 0);

        // 4 + 6 = 10 is the end of the source, and copying 0 bytes from there is allowed. The
        // streams stay usable after the refusals.
        Copy(way, to, from, 6);  // exactly to the end is fine
        Copy(way, to, from, 0);
        to.Close();
        EXPECT_EQ(Text(ReadFile(File("copy.qrv"))), "456789");
    }
}

TEST_F(FileStreamTest, CreateTruncatesAnUnusedFileAndSizeCanBeSet) {
    WriteFile(File("a.qrv"), "old content");
    FileStream stream = FileStream::Create(File("a.qrv"));
    EXPECT_EQ(stream.Length(), 0);

    stream.Write("abc", 3);
    // Allocating the range from 0 to 8192 makes the file longer, not just its reserved space.
    // Truncate then cuts into the written "abc" and leaves "ab".
    stream.Allocate(0, 8192);
    EXPECT_EQ(stream.Length(), 8192);
    stream.Truncate(2);
    EXPECT_EQ(stream.Length(), 2);
    stream.Sync();
    EXPECT_EQ(Text(ReadFile(File("a.qrv"))), "ab");
}

}  // namespace
}  // namespace qrv::platform
