// Importing a folder of entry files: which names count, one rewrite for many entries,
// and the refusals that leave the archive as it was.
#include "operations/import_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "core/work_files.h"
#include "operations/archive_checks.h"
#include "operations/extract.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

namespace fs = std::filesystem;

TEST(EntryNumberTest, OnlyTheNamesExtractionWritesCount) {
    const struct {
        const char* name;
        std::optional<std::uint32_t> number;
    } cases[] = {
        {"2.WAV", 2},
        {"0.NA", 0},
        {"7.未知", 7},
        {"15.mp3", 15},
        {"2147483647.WAV", 2147483647u},
        {"2147483648.WAV", std::nullopt},
        {"99999999999.WAV", std::nullopt},
        {"02.WAV", std::nullopt},
        {"+2.WAV", std::nullopt},
        {"-2.WAV", std::nullopt},
        {" 2.WAV", std::nullopt},
        {"2.WAV~", std::nullopt},
        {"2.WAV.~qrv-extract-0a1b2c3d", std::nullopt},
        {"2.wav.bak", std::nullopt},
        {"2.", std::nullopt},
        {"2", std::nullopt},
        {".WAV", std::nullopt},
        {"x2.WAV", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ops::EntryNumberOf(c.name), c.number) << c.name;
    }
}

class ImportTest : public OperationTest {
  protected:
    std::string Dir() const { return dir_.File("edited"); }
    std::string Put(const std::string& name, const Bytes& bytes) {
        const std::string path = Dir() + "/" + name;
        WriteFile(path, bytes);
        return path;
    }
    void SetUp() override {
        OperationTest::SetUp();
        fs::create_directory(Dir());
    }
    ops::OperationResult Import() { return ops::ImportCommand(session_, Input({}), Dir()); }
};

// Replaced and appended in one rewrite, with one confirmation and one backup; a link
// counts as the file it names; other names and folders are left out.
TEST_F(ImportTest, ReplacesAndAppendsInOneChange) {
    Open(BuildArchive(SampleEntries()));
    state_.backupEnabled = true;
    std::vector<Bytes> expected = SampleEntries();  // entries 0 to 4
    expected[1] = Bytes(7, 'n');
    expected[3] = Bytes{};
    expected.push_back(Bytes(2, 'm'));
    expected.push_back(Bytes{'R', 'I', 'F', 'F', 1});
    Put("1.WAV", expected[1]);
    Put("3.MP3", expected[3]);
    Put("5.NA", expected[5]);
    const std::string elsewhere = dir_.File("take.wav");
    WriteFile(elsewhere, expected[6]);
    fs::create_symlink(elsewhere, Dir() + "/6.WAV");
    Put("02.WAV", Bytes(1, 'x'));
    fs::create_directory(Dir() + "/0.WAV");

    const ops::OperationResult result = Import();

    EXPECT_EQ(result.outcome, ops::Outcome::Done);
    EXPECT_EQ(ArchiveBytes(), BuildArchive(expected));
    EXPECT_EQ(ReadFile(archive_ + ".backup"), BuildArchive(SampleEntries()));
    const ops::Question asked{ops::Question::Topic::ImportFolder, 2, 2};
    ASSERT_EQ(dialogs_.Asked(), std::vector{asked});
    EXPECT_EQ(ops::QuestionText(dialogs_.Asked()[0]),
              "即将用文件夹中的文件替换2个文件并追加2个文件，这个操作无法撤销"
              "，确认继续？（强烈建议开启文件备份）");
    // The change's first line, right after the confirmation, names the folder; what it
    // leaves out follows, then the backup and the rewrite.
    std::vector<std::string> lines;
    for (const std::string& line : log_.Lines()) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    const std::vector<std::string> expectedLines{"开始从文件夹导入：" + Dir(),
                                                 "忽略：0.WAV",
                                                 "忽略：02.WAV",
                                                 "正在备份QRV文件，请稍候...",
                                                 "QRV文件已备份：" + archive_ + ".backup",
                                                 "正在创建临时文件...",
                                                 "开始重新定义文件...",
                                                 "替换第1个文件",
                                                 "替换第3个文件",
                                                 "追加第5个文件",
                                                 "追加第6个文件"};
    ASSERT_GE(lines.size(), expectedLines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expectedLines.size()),
              expectedLines);
    EXPECT_TRUE(HasLine("导入完毕!"));
    EXPECT_EQ(listing_.RowCount(), expected.size());
    EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
}

// A user who says no to the confirmation gets no line in the log, not even what the
// folder's names would have left out.
TEST_F(ImportTest, ACancelledImportLogsNothing) {
    const Bytes before = BuildArchive(SampleEntries());
    Open(before);
    Put("1.WAV", Bytes(7, 'n'));
    Put("notes.txt", Bytes(1, 'x'));
    log_.Clear();
    dialogs_.Answer(platform::BoxAnswer::Cancel);
    EXPECT_EQ(Import().outcome, ops::Outcome::Cancelled);
    EXPECT_TRUE(log_.Messages().empty());
    EXPECT_EQ(ArchiveBytes(), before);
}

// Lengths first, then the bytes, block by block: a file counts as unchanged only when it
// holds exactly its entry's bytes. An entry whose stored size word is wrong is not: the
// import writes it anew, which mends the word.
TEST_F(ImportTest, OnlyAFileHoldingItsEntrysBytesIsUnchanged) {
    Bytes big(600 * 1024);  // over several blocks of the comparison
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<unsigned char>(i * 7 + i / 251);
    }
    Bytes bigLastByte = big;
    bigLastByte.back() ^= 1;
    const std::vector<Bytes> entries{Bytes{'R', 'I', 'F', 'F'}, Bytes{}, big, Bytes{'I', 'D', '3'}};
    const struct {
        const char* name;
        const char* file;
        Bytes bytes;
        bool unchanged;
    } cases[] = {
        {"the entry's bytes", "0.WAV", entries[0], true},
        {"empty, as its entry", "1.NA", Bytes{}, true},
        {"the entry's bytes over several blocks", "2.NA", big, true},
        {"the last of several blocks differs", "2.NA", bigLastByte, false},
        {"as long, the first byte differs", "3.MP3", Bytes{'X', 'D', '3'}, false},
        {"longer", "0.WAV", Bytes{'R', 'I', 'F', 'F', '!'}, false},
        {"empty, the entry is not", "3.MP3", Bytes{}, false},
        {"not empty, the entry is", "1.NA", Bytes{'R'}, false},
    };
    Open(BuildArchive(entries));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Dir());
        fs::create_directory(Dir());
        const std::string path = Put(c.file, c.bytes);
        const ops::ImportPlanResult planned = ops::PlanImport(session_, archive_, Dir());
        ASSERT_FALSE(planned.refusal);
        const auto& [hit, miss] = c.unchanged
                                      ? std::tie(planned.plan.unchanged, planned.plan.replaced)
                                      : std::tie(planned.plan.replaced, planned.plan.unchanged);
        ASSERT_EQ(hit.size(), 1u);
        EXPECT_EQ(hit[0].path, path);
        EXPECT_TRUE(miss.empty());
    }

    Bytes wrongWord = BuildArchive(entries);
    PutWord(wrongWord, static_cast<std::size_t>(listing_.DataOffset(3)) - 4, 2);  // listed: 3
    Open(wrongWord);
    fs::remove_all(Dir());
    fs::create_directory(Dir());
    Put("0.WAV", entries[0]);
    Put("3.MP3", entries[3]);
    const ops::ImportPlanResult planned = ops::PlanImport(session_, archive_, Dir());
    ASSERT_EQ(planned.plan.replaced.size(), 1u);
    EXPECT_EQ(planned.plan.replaced[0].number, 3u);
    EXPECT_EQ(Import().outcome, ops::Outcome::Done);
    EXPECT_EQ(ArchiveBytes(), BuildArchive(entries));
}

// A folder extracted from the archive, two files edited and one added: only those are
// asked about, logged and written. A file that still holds its entry's bytes is not
// read again by the rewrite: overwritten after the confirmation, it does not get in.
TEST_F(ImportTest, UnchangedEntriesAreNotRewritten) {
    Open(BuildArchive(SampleEntries()));
    ops::CommandInput extraction = Input({});
    extraction.extractionDir = Dir();
    ASSERT_EQ(ops::ExtractAllCommand(session_, extraction).outcome, ops::Outcome::Done);
    const auto fileOf = [&](std::size_t number) {
        for (const auto& item : fs::directory_iterator(Dir())) {
            const std::string name = item.path().filename().string();
            if (ops::EntryNumberOf(name) == number) {
                return item.path().string();
            }
        }
        ADD_FAILURE() << "no file for entry " << number;
        return std::string();
    };
    std::vector<Bytes> expected = SampleEntries();
    expected[2] = Bytes(300, 0xFE);  // as long as before
    expected[4] = Bytes{'x'};
    expected.push_back(Bytes{'R', 'R'});
    WriteFile(fileOf(2), expected[2]);
    WriteFile(fileOf(4), expected[4]);
    Put("5.WAV", expected[5]);
    const std::string unchanged = fileOf(0);
    platform::faults::SetHook([&](platform::Call kind) {
        if (kind == platform::Call::Create) {
            platform::faults::Reset();
            WriteFile(unchanged, Bytes{'X', 'X', 'X', 'X'});
        }
    });
    log_.Clear();

    EXPECT_EQ(Import().outcome, ops::Outcome::Done);
    platform::faults::Reset();

    EXPECT_EQ(ArchiveBytes(), BuildArchive(expected));
    const ops::Question asked{ops::Question::Topic::ImportFolder, 2, 1};
    EXPECT_EQ(dialogs_.Asked(), std::vector{asked});
    std::vector<std::string> written;
    for (const std::string& line : log_.Messages()) {
        if (line.starts_with("替换") || line.starts_with("追加")) {
            written.push_back(line);
        }
    }
    EXPECT_EQ(written,
              (std::vector<std::string>{"替换第2个文件", "替换第4个文件", "追加第5个文件"}));
}

// Every counted file holds its entry's bytes and none is appended: the import says so
// and does nothing: no question, no backup, no work file, the analysis still current.
// The names left out are listed as problems, so that qrv shows them without -v.
TEST_F(ImportTest, AnImportThatChangesNothingWritesNothing) {
    const Bytes before = BuildArchive(SampleEntries());
    Open(before);
    state_.backupEnabled = true;
    Put("0.WAV", SampleEntries()[0]);
    Put("2.MP3", SampleEntries()[2]);
    Put("4.NA", SampleEntries()[4]);
    Put("3.MP3.bak", Bytes{'x'});
    std::vector<std::string> problems;
    log_.Attach([&](const std::string& message, core::LogKind kind) {
        if (kind == core::LogKind::Problem) {
            problems.push_back(message);
        }
    });

    const ops::OperationResult result = Import();

    EXPECT_EQ(result.outcome, ops::Outcome::NothingToDo);
    EXPECT_EQ(result.refusal,
              ops::Notice("文件夹中的文件与QRV文件中的数据完全相同，没有需要导入的改动！"));
    EXPECT_TRUE(dialogs_.Asked().empty());
    EXPECT_TRUE(dialogs_.Shown().empty());
    EXPECT_EQ(log_.Messages(), std::vector<std::string>{"忽略：3.MP3.bak"});
    EXPECT_EQ(problems, log_.Messages());
    EXPECT_EQ(ArchiveBytes(), before);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"edited", "sound.qrv"}));
    EXPECT_TRUE(state_.analysed);
}

TEST_F(ImportTest, RefusalsWriteNothing) {
    Bytes inconsistent = BuildArchive(SampleEntries());
    PutWord(inconsistent, 16, 299);  // entry 2's stored size word (listed: 300)
    const struct {
        const char* name;
        std::function<void()> prepare;
        ops::Refusal refusal;
    } cases[] = {
        {"two files for one number",
         [&] {
             Put("1.WAV", Bytes(1, 'a'));
             Put("1.MP3", Bytes(1, 'b'));
         },
         ops::ErrorRefusal("错误：文件夹中有两个第1个文件：" + Dir() + "/1.MP3、" + Dir() +
                           "/1.WAV")},
        {"every number with more than one file",
         [&] {
             for (const char* name : {"1.MP3", "1.WAV", "3.NA", "3.WAV", "3.未知", "4.NA"}) {
                 Put(name, Bytes(1, 'a'));
             }
         },
         ops::ErrorRefusal("错误：文件夹中有两个第1个文件：" + Dir() + "/1.MP3、" + Dir() +
                           "/1.WAV\n文件夹中有3个第3个文件：" + Dir() + "/3.NA、" + Dir() +
                           "/3.WAV、" + Dir() + "/3.未知")},
        {"a gap past the end", [&] { Put("6.WAV", Bytes(1, 'a')); }, ops::MissingEntryFile(5)},
        {"the archive itself, through a link",
         [&] { fs::create_symlink(archive_, Dir() + "/2.WAV"); },
         ops::ErrorRefusal("错误：文件夹中的" + Dir() + "/2.WAV就是当前QRV文件，不能导入")},
        {"an entry left unchanged is inconsistent",
         [&] {
             WriteFile(archive_, inconsistent);
             Analyse();
             Put("0.WAV", Bytes(1, 'a'));
         },
         ops::InconsistentEntry(2)},
        {"nothing to import", [&] { Put("readme.txt", Bytes(1, 'a')); },
         ops::ErrorRefusal("文件夹中没有可导入的文件！")},
        {"not analysed",
         [&] {
             state_.analysed = false;
             Put("0.WAV", Bytes(1, 'a'));
         },
         ops::ErrorRefusal(ops::NotAnalysed().text)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Dir());
        fs::create_directory(Dir());
        Open(BuildArchive(SampleEntries()));
        c.prepare();
        const Bytes before = ArchiveBytes();
        dialogs_.Forget();
        ExpectRefused(Import(), c.refusal);
        EXPECT_EQ(ArchiveBytes(), before);
        EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
    }
}

// Another user who can write the folder plants a link to a file only its reader may
// read: neither import nor pack follows it, and nothing is written. A link at a name
// that does not count is not read at all, and the user's own link is followed.
TEST_F(ImportTest, ALinkAnotherUserPlantedIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "planting a link owned by another user needs root (lchown)";
    }
    const std::string secret = dir_.File("id_secret");
    WriteFile(secret, std::string("private key"));
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const auto plant = [&](const std::string& name) {
        const std::string link = Dir() + "/" + name;
        fs::create_symlink(secret, link);
        EXPECT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
        return link;
    };
    const std::string packed = dir_.File("packed.qrv");
    const Bytes before = BuildArchive(SampleEntries());
    Open(before);
    Put("0.WAV", Bytes(2, 'a'));
    fs::create_symlink(Put("mine.wav", Bytes(3, 'm')), Dir() + "/1.WAV");
    const std::string planted = plant("2.WAV");
    const ops::Refusal refused =
        ops::ErrorRefusal("错误：文件夹中的" + planted + "是其他用户创建的符号链接，不能使用");

    ExpectRefused(Import(), refused);
    EXPECT_EQ(ArchiveBytes(), before);
    EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
    EXPECT_EQ(Pack(packed, Dir()).refusal, refused);
    EXPECT_FALSE(platform::AnythingAt(packed));

    fs::remove(planted);
    plant("notes.txt");
    EXPECT_EQ(Import().outcome, ops::Outcome::Done);
    std::vector<Bytes> expected = SampleEntries();
    expected[0] = Bytes(2, 'a');
    expected[1] = Bytes(3, 'm');
    EXPECT_EQ(ArchiveBytes(), BuildArchive(expected));
}

// A file that grows after it was counted: what would be copied is not the whole file.
TEST_F(ImportTest, AFileThatChangesWhileReadFailsTheImport) {
    Open(BuildArchive(SampleEntries()));
    const std::string file = Put("0.WAV", Bytes(10, 'a'));
    platform::faults::SetHook([&](platform::Call kind) {
        if (kind == platform::Call::Create) {
            WriteFile(file, Bytes(11, 'a'));
        }
    });
    EXPECT_THROW(Import(), platform::Error);
    platform::faults::Reset();
    EXPECT_EQ(ArchiveBytes(), BuildArchive(SampleEntries()));
    EXPECT_TRUE(state_.analysed);
    EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
}

// Between the count and the copy, a counted file is swapped for a link to a file of the
// same length, or grows: the file opened is not the one counted, and neither import nor
// pack takes its bytes.
TEST_F(ImportTest, AFileSwappedOrGrownAfterItWasCountedIsNotTaken) {
    const std::string secret = dir_.File("id_secret");
    WriteFile(secret, Bytes(4, 's'));
    const std::string packed = dir_.File("packed.qrv");
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
    } changes[] = {
        {"swapped for a link",
         [&](const std::string& file) {
             fs::remove(file);
             fs::create_symlink(secret, file);
         }},
        {"grown", [&](const std::string& file) { WriteFile(file, Bytes(5, 'g')); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const Bytes before = BuildArchive(SampleEntries());
        Open(before);
        Put("0.WAV", Bytes(2, 'a'));
        const std::string file = Put("1.WAV", Bytes(4, 'b'));
        const auto changeAtCreate = [&] {
            platform::faults::SetHook([&](platform::Call kind) {
                if (kind == platform::Call::Create) {
                    platform::faults::Reset();
                    c.change(file);
                }
            });
        };

        changeAtCreate();
        EXPECT_THROW(Import(), platform::Error);
        platform::faults::Reset();
        EXPECT_EQ(ArchiveBytes(), before);
        EXPECT_TRUE(core::FindWorkFiles(archive_).empty());

        fs::remove(file);
        Put("1.WAV", Bytes(4, 'b'));
        changeAtCreate();
        EXPECT_THROW(Pack(packed, Dir()), platform::Error);
        platform::faults::Reset();
        EXPECT_FALSE(platform::AnythingAt(packed));
        fs::remove_all(Dir());
        fs::create_directory(Dir());
    }
}

TEST_F(ImportTest, PackRefusesAGapAndPacksInNumberOrder) {
    Put("0.WAV", Bytes{'R', 1});
    Put("2.NA", Bytes(3, 'c'));
    const std::string packed = dir_.File("packed.qrv");
    EXPECT_EQ(Pack(packed, Dir()).refusal, ops::MissingEntryFile(1));
    EXPECT_FALSE(platform::FileExists(packed));
    Put("1.MP3", Bytes{});
    const ops::OperationResult result = Pack(packed, Dir());
    EXPECT_FALSE(result.refusal);
    EXPECT_EQ(result.outcome, ops::Outcome::Done);
    EXPECT_EQ(ReadFile(packed), BuildArchive({Bytes{'R', 1}, Bytes{}, Bytes(3, 'c')}));
}

}  // namespace
}  // namespace qrv::test
