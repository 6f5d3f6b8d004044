// qrv import and qrv pack: the round trip through a folder of entry files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

namespace fs = std::filesystem;

// Only paths are set up here: no archive or folder exists until a test makes it. Both paths are
// built from dir_, and members are initialised in declaration order, so dir_ has to stay first.
class ImportPackTest : public ::testing::Test {
  protected:
    TempDir dir_;
    std::string archive_ = dir_.File("a.qrv");
    std::string folder_ = dir_.File("out");
};

// For archives laid out as qrv creates them, extract then pack gives the archive back
// byte for byte: generated archives of every kind of entry, with types and without.
TEST_F(ImportPackTest, ExtractThenPackGivesTheArchiveBack) {
    // The seed is fixed and the standard defines this generator's output, so a failing case comes
    // back the same on the next run. Adding, removing or reordering a draw changes the entries
    // that follow it.
    std::mt19937 random(20261215);
    // Kind 0 gives an empty entry. Kinds 1 to 4 put first[kind - 1] before 0 to 39 random bytes,
    // so such an entry has 1 to 40 bytes: kind 3 with 5 random bytes gives 0xFF and those 5.
    auto entry = [&] {
        const int kind = static_cast<int>(random() % 5);
        Bytes bytes(random() % 40);
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(random());
        }
        if (kind == 0) {
            return Bytes{};
        }
        const unsigned char first[] = {'R', 'I', 0xFF, 'x'};
        bytes.insert(bytes.begin(), first[kind - 1]);
        return bytes;
    };
    // Edge cases come first: no entries at all, a lone empty entry, a single byte, two empty
    // entries. The archive without entries also needs extract to make the folder with nothing to
    // put in it, as pack fails on a missing folder.
    std::vector<std::vector<Bytes>> archives = {{}, {Bytes{}}, {Bytes{'R'}}, {Bytes{}, Bytes{}}};
    for (int i = 0; i < 12; ++i) {
        std::vector<Bytes> entries(1 + random() % 14);
        std::generate(entries.begin(), entries.end(), entry);
        archives.push_back(entries);
    }
    for (const std::vector<Bytes>& entries : archives) {
        for (const bool types : {true, false}) {
            SCOPED_TRACE(std::to_string(entries.size()) + " entries, types " +
                         (types ? "on" : "off"));
            // Files of the previous pass must go: a leftover 0.WAV beside a new 0.NA would be two
            // files for one number, and a leftover number past the last entry would not belong to
            // the archive being packed.
            fs::remove_all(folder_);
            const Bytes archive = BuildArchive(entries);
            WriteFile(archive_, archive);
            std::vector<std::string> extract{"extract", archive_, folder_};
            if (!types) {
                extract.push_back("--no-types");
            }
            ASSERT_EQ(RunQrv(extract).exitCode, 0);
            const std::string packed = dir_.File("b.qrv");
            // b.qrv is there from the second pass on, and pack replaces an existing archive only
            // with --force.
            ASSERT_EQ(RunQrv({"pack", packed, folder_, "--force"}).exitCode, 0);
            EXPECT_TRUE(ReadFile(packed) == archive);
        }
    }
}

TEST_F(ImportPackTest, ImportPrintsItsPlanAndChangesTheArchiveInOneGo) {
    WriteFile(archive_, BuildArchive({Bytes(3, 'a'), Bytes(4, 'b')}));
    fs::create_directory(folder_);
    // The archive has entries 0 and 1, so this file replaces one, while 2.NA has the next free
    // number and is appended. 1.WAV~ must be ignored, not taken as a second file for number 1.
    // Types come from the bytes: two 'c' are of unknown type even in a .WAV file.
    WriteFile(folder_ + "/1.WAV", Bytes(2, 'c'));
    WriteFile(folder_ + "/2.NA", Bytes(1, 'd'));
    WriteFile(folder_ + "/1.WAV~", Bytes(1, 'e'));

    const ProcessResult dry = RunQrv({"import", archive_, folder_, "--dry-run", "-v"});
    EXPECT_EQ(dry.exitCode, 0);
    // The plan goes to stdout and the ignored names to stderr. Entry 0 has no file in the folder:
    // it is kept, yet not counted as unchanged, since that count is of files equal to their
    // entries. That makes 1 replaced, 0 unchanged, 1 appended and 1 ignored.
    EXPECT_EQ(dry.out,
              "替换第1个文件：" + folder_ + "/1.WAV（4字节，未知 → 2字节，未知）\n追加第2个文件：" +
                  folder_ +
                  "/2.NA（1字节，未知）\n替换1个文件，0个文件没有改动，追加1个文件，忽略1项\n");
    EXPECT_EQ(dry.err, "忽略：1.WAV~\n");
    EXPECT_TRUE(ReadFile(archive_) == BuildArchive({Bytes(3, 'a'), Bytes(4, 'b')}));

    const ProcessResult done = RunQrv({"import", archive_, folder_, "--backup"});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.err, "忽略：1.WAV~\n已替换1个文件，追加1个文件，QRV文件现有3个文件；已备份到" +
                            archive_ + ".backup\n");
    EXPECT_TRUE(ReadFile(archive_) == BuildArchive({Bytes(3, 'a'), Bytes(2, 'c'), Bytes(1, 'd')}));
    EXPECT_TRUE(ReadFile(archive_ + ".backup") == BuildArchive({Bytes(3, 'a'), Bytes(4, 'b')}));
}

// The folder an extraction wrote, some files edited, one added, and names that do not
// count beside them: the dry run lists only the entries that change, with sizes and
// types, then the counts; the names left out are listed on stderr without -v, by the
// dry run and by the import, which writes only what changed.
TEST_F(ImportPackTest, TheDryRunListsOnlyWhatChanges) {
    const std::vector<Bytes> entries{Bytes{'R', 'I', 'F', 'F'}, Bytes{'I', 'D', '3', 1},
                                     Bytes(5, 'x'), Bytes{}, Bytes{0xFF, 0xFB}};
    WriteFile(archive_, BuildArchive(entries));
    ASSERT_EQ(RunQrv({"extract", archive_, folder_}).exitCode, 0);
    std::vector<Bytes> expected = entries;
    expected[1] = Bytes{'R', 'I', 'F', 'F', 'W', 'A'};  // an MP3 entry now holds a WAV file
    expected[3] = Bytes{0xFF, 0xF3, 0};
    expected.push_back(Bytes(7, 'q'));
    // 1.MP3 has to go before 1.WAV is written: with both there, number 1 would have two files and
    // the import would be refused.
    fs::remove(folder_ + "/1.MP3");
    WriteFile(folder_ + "/1.WAV", expected[1]);
    // The file extract made for entry 3 is found by its number, and the dot keeps a number such as
    // 30 from matching. Its name stays as it was, yet the plan must report MP3, read from the new
    // bytes.
    for (const auto& item : fs::directory_iterator(folder_)) {
        if (item.path().filename().string().starts_with("3.")) {
            WriteFile(item.path().string(), expected[3]);
        }
    }
    WriteFile(folder_ + "/5.NA", expected[5]);
    // The leading zero keeps this name from counting as number 2. If it counted, it would clash
    // with the file of entry 2.
    WriteFile(folder_ + "/02.WAV", Bytes{'R'});
    fs::create_directory(folder_ + "/old");
    const std::string ignored = "忽略：02.WAV\n忽略：old\n";
    const auto fileOf = [&](int number) {
        for (const auto& item : fs::directory_iterator(folder_)) {
            if (item.path().filename().string().starts_with(std::to_string(number) + ".")) {
                return item.path().string();
            }
        }
        return std::string();
    };

    const ProcessResult dry = RunQrv({"import", archive_, folder_, "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0);
    // Entries 1 and 3 differ from their files, 0, 2 and 4 equal theirs, and 5 is one past the last
    // entry: 2 replaced, 3 unchanged, 1 appended. The two ignored are 02.WAV and the folder old.
    EXPECT_EQ(dry.out, "替换第1个文件：" + fileOf(1) + "（4字节，MP3 → 6字节，WAV）\n" +
                           "替换第3个文件：" + fileOf(3) + "（0字节，未知 → 3字节，MP3）\n" +
                           "追加第5个文件：" + fileOf(5) + "（7字节，未知）\n" +
                           "替换2个文件，3个文件没有改动，追加1个文件，忽略2项\n");
    EXPECT_EQ(dry.err, ignored);
    EXPECT_TRUE(ReadFile(archive_) == BuildArchive(entries));

    const ProcessResult done = RunQrv({"import", archive_, folder_});
    EXPECT_EQ(done.exitCode, 0);
    EXPECT_EQ(done.err, ignored + "已替换2个文件，追加1个文件，QRV文件现有6个文件\n");
    EXPECT_TRUE(ReadFile(archive_) == BuildArchive(expected));
}

// Importing the folder again changes nothing: it says so, exit 0, and writes nothing, not
// even the backup asked for; the dry run ends the same way. A folder where no file counts
// is refused by both.
TEST_F(ImportPackTest, AnImportThatChangesNothingSaysSoAndSucceeds) {
    const Bytes archive = BuildArchive({Bytes{'R', 'I'}, Bytes(3, 'b')});
    WriteFile(archive_, archive);
    ASSERT_EQ(RunQrv({"extract", archive_, folder_}).exitCode, 0);
    WriteFile(folder_ + "/notes.txt", std::string("x"));
    const std::string said =
        "忽略：notes.txt\n文件夹中的文件与QRV文件中的数据完全相同，没有需要导入的改动！\n";

    const ProcessResult dry = RunQrv({"import", archive_, folder_, "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_EQ(dry.out, "替换0个文件，2个文件没有改动，追加0个文件，忽略1项\n");
    EXPECT_EQ(dry.err, said);
    const ProcessResult done = RunQrv({"import", archive_, folder_, "--backup"});
    EXPECT_EQ(done.exitCode, 0);
    EXPECT_EQ(done.err, said);
    EXPECT_TRUE(ReadFile(archive_) == archive);
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"a.qrv", "out"}));

    fs::remove_all(folder_);
    fs::create_directory(folder_);
    WriteFile(folder_ + "/notes.txt", std::string("x"));
    for (const bool dryRun : {true, false}) {
        std::vector<std::string> args{"import", archive_, folder_};
        if (dryRun) {
            args.push_back("--dry-run");
        }
        const ProcessResult refused = RunQrv(args);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.out, "");
        // Unlike a folder of equal files, this is a failure, and the ignored notes.txt isn't
        // listed: the message stands alone on stderr.
        EXPECT_EQ(refused.err, "文件夹中没有可导入的文件！\n");
    }
}

// home/L leads to away/sub, so "home/L/../dir" is away/dir: the plan lists the files by
// the path as given, and the import takes them from where the kernel finds them.
TEST_F(ImportPackTest, AFolderThroughALinkAndDotDotIsReadWhereTheKernelFindsIt) {
    WriteFile(archive_, BuildArchive({Bytes(3, 'a')}));
    fs::create_directories(dir_.File("home/dir"));
    fs::create_directories(dir_.File("away/dir"));
    fs::create_directories(dir_.File("away/sub"));
    fs::create_directory_symlink("../away/sub", dir_.File("home/L"));
    // Both folders hold a 0.WAV, of different lengths, so taking the wrong one shows up as 4 bytes
    // in the plan instead of 2. Cutting "L/.." out of the path as text would lead to home/dir,
    // whereas the kernel follows L to away/sub first and then goes up to away.
    WriteFile(dir_.File("home/dir/0.WAV"), Bytes(4, 'h'));
    WriteFile(dir_.File("away/dir/0.WAV"), Bytes(2, 'w'));
    const std::string given = dir_.File("home/L/../dir");

    const ProcessResult dry = RunQrv({"import", archive_, given, "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out, "替换第0个文件：" + given +
                           "/0.WAV（3字节，未知 → "
                           "2字节，未知）\n替换1个文件，0个文件没有改动，追加0个文件，忽略0项\n");

    const ProcessResult done = RunQrv({"import", archive_, given});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_TRUE(ReadFile(archive_) == BuildArchive({Bytes(2, 'w')}));

    const std::string packed = dir_.File("home/L/../packed.qrv");
    const ProcessResult pack = RunQrv({"pack", packed, given});
    EXPECT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_TRUE(ReadFile(dir_.File("away/packed.qrv")) == BuildArchive({Bytes(2, 'w')}));
    EXPECT_FALSE(fs::exists(dir_.File("home/packed.qrv")));
}

// A link in a folder others can write, planted by another user, to a file only the
// user running qrv may read: refused, naming it, and nothing is written.
TEST_F(ImportPackTest, ALinkAnotherUserPlantedIsRefusedNamingIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "planting a link owned by another user needs root (lchown)";
    }
    const std::string secret = dir_.File("id_secret");
    WriteFile(secret, std::string("private key"));
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const Bytes before = BuildArchive({Bytes(3, 'a')});
    WriteFile(archive_, before);
    fs::create_directory(folder_);
    // An ordinary file for number 0 makes the link the next number, so neither a gap nor an empty
    // folder can be the cause of the refusal.
    WriteFile(folder_ + "/0.WAV", Bytes(1, 'x'));
    const std::string planted = folder_ + "/1.WAV";
    fs::create_symlink(secret, planted);
    // lchown changes the owner of the link itself; chown would follow it and change the owner of
    // the file it leads to.
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    const std::string refused =
        "错误：文件夹中的" + planted + "是其他用户创建的符号链接，不能使用\n";

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", archive_, folder_},
          std::vector<std::string>{"import", archive_, folder_, "--dry-run"},
          std::vector<std::string>{"pack", dir_.File("new.qrv"), folder_}}) {
        SCOPED_TRACE(args[0] + (args.size() > 3 ? " " + args[3] : ""));
        const ProcessResult result = RunQrv(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, refused);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(ReadFile(archive_) == before);
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"a.qrv", "id_secret", "out"}));
}

// Every number with more than one file is named, with all of its files, a line each.
TEST_F(ImportPackTest, EveryClashIsNamed) {
    WriteFile(archive_, BuildArchive({Bytes(3, 'a'), Bytes(4, 'b'), Bytes(5, 'c')}));
    fs::create_directory(folder_);
    // Number 0 has one file and must not be named; 1 has two and 2 has three. All hold the same
    // byte, so equal content doesn't settle a clash.
    for (const char* name : {"0.WAV", "1.MP3", "1.WAV", "2.MP3", "2.NA", "2.WAV"}) {
        WriteFile(folder_ + "/" + name, Bytes{'R'});
    }
    const std::string refused = "错误：文件夹中有两个第1个文件：" + folder_ + "/1.MP3、" + folder_ +
                                "/1.WAV\n文件夹中有3个第2个文件：" + folder_ + "/2.MP3、" +
                                folder_ + "/2.NA、" + folder_ + "/2.WAV\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", archive_, folder_},
          std::vector<std::string>{"import", archive_, folder_, "--dry-run"}}) {
        const ProcessResult result = RunQrv(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, refused);
    }
    EXPECT_TRUE(ReadFile(archive_) == BuildArchive({Bytes(3, 'a'), Bytes(4, 'b'), Bytes(5, 'c')}));
}

TEST_F(ImportPackTest, RefusalsExitOneNamingTheCause) {
    WriteFile(archive_, BuildArchive({Bytes(3, 'a')}));
    fs::create_directory(folder_);
    WriteFile(folder_ + "/0.WAV", Bytes(1, 'x'));
    // With one entry in the archive and no file for number 1, this file leaves a gap at 1, both
    // for appending to the archive and for packing the folder alone.
    WriteFile(folder_ + "/2.WAV", Bytes(1, 'y'));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"import", archive_, folder_}, "错误：文件夹中缺少第1个文件\n"},
        {{"import", archive_, folder_, "--dry-run"}, "错误：文件夹中缺少第1个文件\n"},
        {{"pack", dir_.File("new.qrv"), folder_}, "错误：文件夹中缺少第1个文件\n"},
        {{"pack", archive_, dir_.File("none")},
         "错误：不能创建\"" + archive_ + "\"：Cannot open file \"" + dir_.File("none") +
             "\". No such file or directory\n"},
        {{"pack", archive_, folder_ + "/0.WAV"},
         "错误：不能创建\"" + archive_ + "\"：Cannot read folder \"" + folder_ +
             "/0.WAV\". Not a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProcessResult result = RunQrv(c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_TRUE(ReadFile(archive_) == BuildArchive({Bytes(3, 'a')}));
    EXPECT_FALSE(fs::exists(dir_.File("new.qrv")));
    // An existing archive is replaced only when asked.
    fs::remove(folder_ + "/2.WAV");
    // With 2.WAV gone the folder has no gap, so the only thing in the way is the existing archive.
    // --force then replaces it whole: the result has the folder's one file and nothing of the old
    // entry.
    EXPECT_EQ(RunQrv({"pack", archive_, folder_}).exitCode, 1);
    EXPECT_EQ(RunQrv({"pack", archive_, folder_, "--force"}).exitCode, 0);
    EXPECT_TRUE(ReadFile(archive_) == BuildArchive({Bytes(1, 'x')}));
}

}  // namespace
}  // namespace qrv::test
