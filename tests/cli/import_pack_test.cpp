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

class ImportPackTest : public ::testing::Test {
  protected:
    TempDir dir_;
    std::string archive_ = dir_.File("a.qrv");
    std::string folder_ = dir_.File("out");
};

// For archives laid out as qrv creates them, extract then pack gives the archive back
// byte for byte: generated archives of every kind of entry, with types and without.
TEST_F(ImportPackTest, ExtractThenPackGivesTheArchiveBack) {
    std::mt19937 random(20261215);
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
            fs::remove_all(folder_);
            const Bytes archive = BuildArchive(entries);
            WriteFile(archive_, archive);
            std::vector<std::string> extract{"extract", archive_, folder_};
            if (!types) {
                extract.push_back("--no-types");
            }
            ASSERT_EQ(RunQrv(extract).exitCode, 0);
            const std::string packed = dir_.File("b.qrv");
            ASSERT_EQ(RunQrv({"pack", packed, folder_, "--force"}).exitCode, 0);
            EXPECT_TRUE(ReadFile(packed) == archive);
        }
    }
}

TEST_F(ImportPackTest, ImportPrintsItsPlanAndChangesTheArchiveInOneGo) {
    WriteFile(archive_, BuildArchive({Bytes(3, 'a'), Bytes(4, 'b')}));
    fs::create_directory(folder_);
    WriteFile(folder_ + "/1.WAV", Bytes(2, 'c'));
    WriteFile(folder_ + "/2.NA", Bytes(1, 'd'));
    WriteFile(folder_ + "/1.WAV~", Bytes(1, 'e'));

    const ProcessResult dry = RunQrv({"import", archive_, folder_, "--dry-run", "-v"});
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_EQ(dry.out,
              "替换第1个文件：" + folder_ + "/1.WAV\n追加第2个文件：" + folder_ + "/2.NA\n");
    EXPECT_EQ(dry.err, "忽略：1.WAV~\n");
    EXPECT_TRUE(ReadFile(archive_) == BuildArchive({Bytes(3, 'a'), Bytes(4, 'b')}));

    const ProcessResult done = RunQrv({"import", archive_, folder_, "--backup"});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_TRUE(ReadFile(archive_) == BuildArchive({Bytes(3, 'a'), Bytes(2, 'c'), Bytes(1, 'd')}));
    EXPECT_TRUE(ReadFile(archive_ + ".backup") == BuildArchive({Bytes(3, 'a'), Bytes(4, 'b')}));
}

// home/L leads to away/sub, so "home/L/../dir" is away/dir: the plan lists the files by
// the path as given, and the import takes them from where the kernel finds them.
TEST_F(ImportPackTest, AFolderThroughALinkAndDotDotIsReadWhereTheKernelFindsIt) {
    WriteFile(archive_, BuildArchive({Bytes(3, 'a')}));
    fs::create_directories(dir_.File("home/dir"));
    fs::create_directories(dir_.File("away/dir"));
    fs::create_directories(dir_.File("away/sub"));
    fs::create_directory_symlink("../away/sub", dir_.File("home/L"));
    WriteFile(dir_.File("home/dir/0.WAV"), Bytes(4, 'h'));
    WriteFile(dir_.File("away/dir/0.WAV"), Bytes(2, 'w'));
    const std::string given = dir_.File("home/L/../dir");

    const ProcessResult dry = RunQrv({"import", archive_, given, "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out, "替换第0个文件：" + given + "/0.WAV\n");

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
    WriteFile(folder_ + "/0.WAV", Bytes(1, 'x'));
    const std::string planted = folder_ + "/1.WAV";
    fs::create_symlink(secret, planted);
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

TEST_F(ImportPackTest, RefusalsExitOneNamingTheCause) {
    WriteFile(archive_, BuildArchive({Bytes(3, 'a')}));
    fs::create_directory(folder_);
    WriteFile(folder_ + "/0.WAV", Bytes(1, 'x'));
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
    EXPECT_EQ(RunQrv({"pack", archive_, folder_}).exitCode, 1);
    EXPECT_EQ(RunQrv({"pack", archive_, folder_, "--force"}).exitCode, 0);
    EXPECT_TRUE(ReadFile(archive_) == BuildArchive({Bytes(1, 'x')}));
}

}  // namespace
}  // namespace qrv::test
