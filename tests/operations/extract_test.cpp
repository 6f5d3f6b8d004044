#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "operations/extract.h"
#include "platform/error.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

using Files = std::map<std::string, Bytes>;

const platform::MessageBox kNoFolderBox{"请先设置保存路径！", "提示", platform::BoxIcon::Warning,
                                        platform::BoxButtons::Ok, platform::BoxAnswer::Ok};

// One entry of each label, an empty one among them.
std::vector<Bytes> LabelledEntries() {
    return {Bytes{'R', 'I', 'F', 'F', 1}, Bytes{'I', 'D', '3'}, Bytes{0xFD, 7}, Bytes{},
            Bytes{0xFF, 0xFB, 0x90}};
}

class ExtractTest : public OperationTest {
  protected:
    // Every file in `folder` with its bytes.
    static Files FilesIn(const std::string& folder) {
        Files files;
        for (const std::string& name : platform::ListDirectory(folder)) {
            files[name] = ReadFile(folder + "/" + name);
        }
        return files;
    }

    // The text of the platform::Error that `action` throws; "" when it throws none.
    template <typename Action>
    static std::string ErrorText(Action action) {
        try {
            action();
        } catch (const platform::Error& error) {
            return error.what();
        }
        return "";
    }

    std::vector<std::string> Started(const std::string& folder) const {
        return {"\r\n开始提取当前QRV文件包内所有文件..", "储存路径为：" + folder,
                "开始提取文件，请稍候..."};
    }

    std::string out_ = dir_.File("out");
};

TEST_F(ExtractTest, SelectedRowsAreWrittenWithTheirBytesAndNothingElseChanges) {
    const std::vector<Bytes> entries{Bytes{1}, Bytes{2}, Bytes{'R', 'I', 'F', 'F'},
                                     Bytes{3}, Bytes{4}, Bytes{0xFE, 5, 6},
                                     Bytes{7}};
    Open(BuildArchive(entries));
    const core::ArchiveWords words = state_.words;

    const ops::OperationResult result = ops::ExtractSelectedCommand(session_, Input({2, 5}));

    EXPECT_EQ(result.outcome, ops::Outcome::Done);
    EXPECT_FALSE(result.analysis.has_value());
    EXPECT_EQ(FilesIn(out_), (Files{{"2.WAV", entries[2]}, {"5.MP3", entries[5]}}));
    EXPECT_EQ(log_.Messages(), (std::vector<std::string>{"\r\n开始提取QRV文件包内指定文件... ",
                                                         "储存路径为：" + out_, "提取完毕!"}));
    EXPECT_TRUE(dialogs_.Shown().empty());
    EXPECT_EQ(ArchiveBytes(), BuildArchive(entries));
    EXPECT_EQ(state_.words, words);
    EXPECT_EQ(listing_.RowCount(), entries.size());
}

TEST_F(ExtractTest, ExtractAllNamesEachFileByNumberAndLabel) {
    const std::vector<Bytes> entries = LabelledEntries();
    const struct {
        bool types;
        std::vector<std::string> names;
    } cases[] = {
        {true, {"0.WAV", "1.MP3", "2.未知", "3.未知", "4.MP3"}},
        {false, {"0.NA", "1.NA", "2.NA", "3.NA", "4.NA"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.types ? "types" : "no types");
        std::filesystem::remove_all(out_);
        state_.analyseTypes = c.types;
        Open(BuildArchive(entries));

        EXPECT_EQ(ops::ExtractAllCommand(session_, Input({})).outcome, ops::Outcome::Done);

        Files expected;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            expected[c.names[i]] = entries[i];
        }
        EXPECT_EQ(FilesIn(out_), expected);
        std::vector<std::string> lines = Started(out_);
        lines.push_back("提取完毕!");
        EXPECT_EQ(log_.Messages(), lines);
    }
}

TEST_F(ExtractTest, ExtractingAgainReplacesWhatIsThere) {
    Open(WorkedExample());
    platform::CreateDirectory(out_);
    WriteFile(out_ + "/0.WAV", std::string("a longer file that was here before"));
    WriteFile(out_ + "/1.MP3", std::string("x"));

    ops::ExtractAllCommand(session_, Input({}));

    EXPECT_EQ(FilesIn(out_), (Files{{"0.WAV", {'R', 'I', 'F'}}, {"1.MP3", {'I', 'D'}}}));
}

TEST_F(ExtractTest, NoFolderIsRefusedWithANoticeForBothCommands) {
    Open(WorkedExample());
    ops::CommandInput input = Input({0, 1});
    input.extractionDir.clear();
    const std::vector<std::string> before = Folder();

    EXPECT_EQ(ops::ExtractSelectedCommand(session_, input).outcome, ops::Outcome::Refused);
    EXPECT_EQ(ops::ExtractAllCommand(session_, input).outcome, ops::Outcome::Refused);

    EXPECT_EQ(dialogs_.Shown(), (std::vector<platform::MessageBox>{kNoFolderBox, kNoFolderBox}));
    EXPECT_TRUE(log_.Messages().empty());
    EXPECT_EQ(Folder(), before);
}

TEST_F(ExtractTest, ExtractAllOfAnEmptyArchiveOnlyLogs) {
    Open(BuildArchive({}));

    EXPECT_EQ(ops::ExtractAllCommand(session_, Input({})).outcome, ops::Outcome::Done);

    std::vector<std::string> lines = Started(out_);
    lines.push_back("提取完毕!");
    EXPECT_EQ(log_.Messages(), lines);
    EXPECT_TRUE(platform::DirectoryExists(out_));
    EXPECT_TRUE(FilesIn(out_).empty());
}

// The folder is made one level deep; the path is used as typed, a trailing "/" too.
TEST_F(ExtractTest, AMissingFolderIsCreatedOneLevelDeep) {
    Open(WorkedExample());
    ops::CommandInput input = Input({1});
    input.extractionDir = out_ + "/";

    ops::ExtractSelectedCommand(session_, input);

    EXPECT_EQ(FilesIn(out_), (Files{{"1.MP3", {'I', 'D'}}}));
    EXPECT_EQ(log_.Messages(),
              (std::vector<std::string>{"\r\n开始提取QRV文件包内指定文件... ",
                                        "储存路径为：" + out_ + "/", "提取完毕!"}));

    log_.Clear();
    input.extractionDir = out_ + "/a/b";
    EXPECT_EQ(ErrorText([&] { ops::ExtractAllCommand(session_, input); }),
              "Cannot create file \"" + out_ + "/a/b/0.WAV\". No such file or directory");
    EXPECT_FALSE(platform::DirectoryExists(out_ + "/a"));
    EXPECT_FALSE(HasLine("提取完毕!"));
}

// Small entries are read in runs of up to 1 MiB and large ones copied file to file:
// whatever the mix, every file holds exactly its entry, for all rows and for a selection.
TEST_F(ExtractTest, EntriesOfEverySizeAreWrittenWholeAllOrSelected) {
    std::vector<Bytes> entries;
    auto add = [&](std::size_t size) {
        Bytes entry(size);
        for (std::size_t j = 0; j < size; ++j) {
            entry[j] = static_cast<unsigned char>(entries.size() * 31 + j * 7);
        }
        entries.push_back(std::move(entry));
    };
    for (std::size_t i = 0; i < 700; ++i) {
        add(i * 37 % 4100);  // a run of small entries longer than one read
    }
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (const std::size_t size : {0, 1, 65535, 65536, 3000, 70000, 4096, 200000, 2}) {
            add(size);
        }
    }
    Open(BuildArchive(entries));
    auto filesOf = [&](const std::vector<std::size_t>& rows) {
        Files files;
        for (const std::size_t row : rows) {
            files[ops::EntryFileName(row, listing_.Label(row))] = entries[row];
        }
        return files;
    };

    std::vector<std::size_t> all(entries.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    ASSERT_EQ(ops::ExtractAllCommand(session_, Input({})).outcome, ops::Outcome::Done);
    EXPECT_TRUE(FilesIn(out_) == filesOf(all));

    std::vector<std::size_t> selected;
    for (std::size_t row = 0; row < entries.size(); row += row < 650 ? 3 : 1) {
        selected.push_back(row);
    }
    ops::CommandInput input = Input(selected);
    input.extractionDir = dir_.File("selected");
    ASSERT_EQ(ops::ExtractSelectedCommand(session_, input).outcome, ops::Outcome::Done);
    EXPECT_TRUE(FilesIn(input.extractionDir) == filesOf(selected));
}

// A failure stops the command: files written before it stay, later rows are not
// extracted and the end is not logged.
TEST_F(ExtractTest, AFailureKeepsEarlierFilesAndStops) {
    const std::vector<Bytes> entries = LabelledEntries();
    Open(BuildArchive(entries));
    platform::CreateDirectory(out_);
    platform::CreateDirectory(out_ + "/1.MP3");  // in the way of row 1

    for (const bool all : {true, false}) {
        SCOPED_TRACE(all ? "all" : "selected");
        log_.Clear();
        const ops::CommandInput input = Input({0, 1, 2});
        EXPECT_THROW(all ? ops::ExtractAllCommand(session_, input)
                         : ops::ExtractSelectedCommand(session_, input),
                     platform::Error);
        EXPECT_EQ(ReadFile(out_ + "/0.WAV"), entries[0]);
        EXPECT_FALSE(platform::FileExists(out_ + "/2.未知"));
        EXPECT_FALSE(HasLine("提取完毕!"));
    }
}

// The archive is cut short after it was analysed: the copy of a row that now reaches
// past the end fails, leaving its file empty.
TEST_F(ExtractTest, AnArchiveCutShortAfterAnalysisGivesAStreamReadError) {
    Open(WorkedExample());  // row 0: data at 8, 3 bytes
    std::filesystem::resize_file(archive_, 10);

    EXPECT_EQ(ErrorText([&] { ops::ExtractAllCommand(session_, Input({})); }), "Stream read error");
    EXPECT_EQ(FilesIn(out_), (Files{{"0.WAV", {}}}));
}

// Cut short inside a run of small entries that is read as one: the entries before
// the cut are written whole, the one it cuts is left empty, and no later file is made.
TEST_F(ExtractTest, AnArchiveCutInsideARunKeepsTheEntriesBeforeTheCut) {
    std::vector<Bytes> entries;
    for (int i = 0; i < 6; ++i) {
        entries.push_back(Bytes(1000, static_cast<unsigned char>('a' + i)));
    }
    for (const std::size_t cut : {0, 3, 5}) {
        SCOPED_TRACE("cut inside row " + std::to_string(cut));
        std::filesystem::remove_all(out_);
        Open(BuildArchive(entries));
        std::filesystem::resize_file(archive_, listing_.DataOffset(cut) + 10);

        EXPECT_EQ(ErrorText([&] { ops::ExtractAllCommand(session_, Input({})); }),
                  "Stream read error");
        Files expected;
        for (std::size_t row = 0; row <= cut; ++row) {
            expected[ops::EntryFileName(row, listing_.Label(row))] =
                row < cut ? entries[row] : Bytes{};
        }
        EXPECT_EQ(FilesIn(out_), expected);
    }
}

// A table whose values run backwards gives row 0 a negative listed size: its file is
// emptied and the extraction fails.
TEST_F(ExtractTest, ANegativeSizeEmptiesTheOutputAndFails) {
    Bytes archive = BuildArchive({Bytes{'R', 'I', 'F'}, Bytes{'R', 'I', 'F'}});
    const std::size_t table = static_cast<std::size_t>(GetWord(archive, archive.size() - 4));
    PutWord(archive, table, 11);  // row 0's size word after row 1's
    PutWord(archive, table + 4, 4);
    Open(archive);
    ASSERT_LT(core::EntrySize(listing_, state_.words.tableOffset, 0), 0);
    platform::CreateDirectory(out_);
    const std::string output = out_ + "/" + ops::EntryFileName(0, listing_.Label(0));
    WriteFile(output, std::string("old"));

    EXPECT_EQ(ErrorText([&] { ops::ExtractSelectedCommand(session_, Input({0})); }),
              "Stream read error");
    EXPECT_TRUE(ReadFile(output).empty());
}

}  // namespace
}  // namespace qrv::test
