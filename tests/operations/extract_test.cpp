#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#include "operations/extract.h"
#include "platform/error.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

using Files = std::map<std::string, Bytes>;

const ops::Refusal kNoFolder{ops::Refusal::Kind::Notice, "请先设置保存路径！"};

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
    EXPECT_TRUE(dialogs_.Asked().empty());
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

    ExpectRefused(ops::ExtractSelectedCommand(session_, input), kNoFolder);
    ExpectRefused(ops::ExtractAllCommand(session_, input), kNoFolder);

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
// past the end fails, and the file begun for it goes again.
TEST_F(ExtractTest, AnArchiveCutShortAfterAnalysisGivesAStreamReadError) {
    Open(WorkedExample());  // row 0: data at 8, 3 bytes
    std::filesystem::resize_file(archive_, 10);

    EXPECT_EQ(ErrorText([&] { ops::ExtractAllCommand(session_, Input({})); }), "Stream read error");
    EXPECT_EQ(FilesIn(out_), Files{});
}

// Cut short inside a run of small entries that is read as one: the entries before
// the cut are written whole, the one it cuts leaves no file, and no later file is made.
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
        for (std::size_t row = 0; row < cut; ++row) {
            expected[ops::EntryFileName(row, listing_.Label(row))] = entries[row];
        }
        EXPECT_EQ(FilesIn(out_), expected);
    }
}

// A table whose values run backwards gives row 0 a negative listed size: the extraction
// fails, leaving no file where there was none and an earlier file of that name as it was.
TEST_F(ExtractTest, ANegativeSizeFailsLeavingNoNewFileAndAnEarlierOneAsItWas) {
    Bytes archive = BuildArchive({Bytes{'R', 'I', 'F'}, Bytes{'R', 'I', 'F'}});
    const std::size_t table = static_cast<std::size_t>(GetWord(archive, archive.size() - 4));
    PutWord(archive, table, 11);  // row 0's size word after row 1's
    PutWord(archive, table + 4, 4);
    Open(archive);
    ASSERT_LT(core::EntrySize(listing_, state_.words.tableOffset, 0), 0);
    const std::string name = ops::EntryFileName(0, listing_.Label(0));

    for (const std::string earlier : {"", "old"}) {
        SCOPED_TRACE(earlier.empty() ? "new file" : "earlier file");
        std::filesystem::remove_all(out_);
        platform::CreateDirectory(out_);
        if (!earlier.empty()) {
            WriteFile(out_ + "/" + name, earlier);
        }

        EXPECT_EQ(ErrorText([&] { ops::ExtractSelectedCommand(session_, Input({0})); }),
                  "Stream read error");
        Files expected;
        if (!earlier.empty()) {
            expected[name] = Bytes(earlier.begin(), earlier.end());
        }
        EXPECT_EQ(FilesIn(out_), expected);
    }
}

// --- What is already at an output name ----------------------------------------------------

// Sets the process umask for one scope.
class UmaskScope {
  public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

  private:
    mode_t old_;
};

// The mode bits of what `path` itself is (a link not followed); 0 when nothing is there.
mode_t ModeOfName(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Stops a command at its `stopAt`-th progress report.
class StopAt : public ops::ProgressView {
  public:
    explicit StopAt(long stopAt) : stopAt_(stopAt) {}
    void Start(const std::string&, std::int64_t) override {}
    bool Show(std::int64_t) override { return ++reports_ != stopAt_; }
    bool Reached() const { return reports_ >= stopAt_; }

  private:
    long stopAt_;
    long reports_ = 0;
};

class ExtractOverTest : public ExtractTest {
  protected:
    // Everything under `root` but `skipped`: each path with its type and its bytes and
    // permissions, or where it links to.
    static std::map<std::string, std::string> Tree(const std::string& root,
                                                   const std::string& skipped = "") {
        std::map<std::string, std::string> found;
        namespace fs = std::filesystem;
        for (auto it = fs::recursive_directory_iterator(root);
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string path = it->path().string();
            if (path == skipped) {
                it.disable_recursion_pending();
                continue;
            }
            std::string& what = found[path];
            const mode_t mode = ModeOfName(path);
            if (S_ISLNK(mode)) {
                what = "link to " + fs::read_symlink(it->path()).string();
            } else if (S_ISREG(mode)) {
                const Bytes bytes = ReadFile(path);
                what = "file " + std::to_string(mode & 07777) + " " +
                       std::string(bytes.begin(), bytes.end());
            } else {
                what = "type " + std::to_string(mode & S_IFMT);
            }
        }
        return found;
    }

    // Everything under the test folder but the output folder.
    std::map<std::string, std::string> Outside() const { return Tree(dir_.Path(), out_); }

    // Names in the output folder, sorted.
    std::vector<std::string> OutNames() const {
        std::vector<std::string> names = platform::ListDirectory(out_);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Entries of both kinds of write: small ones read together, and a large one copied
    // file to file.
    static std::vector<Bytes> MixedEntries() {
        Bytes large(70000);
        for (std::size_t i = 0; i < large.size(); ++i) {
            large[i] = static_cast<unsigned char>(i * 13);
        }
        large[0] = 'R';
        return {Bytes{'R', 'I', 'F', 'F', 1}, large, Bytes{'I', 'D', '3'}};
    }

    // Puts a regular file of `mode` holding "earlier <row>" at each entry's name.
    std::vector<std::string> WriteEarlierFiles(mode_t mode) {
        std::filesystem::remove_all(out_);
        platform::CreateDirectory(out_);
        std::vector<std::string> names;
        for (std::size_t row = 0; row < listing_.RowCount(); ++row) {
            names.push_back(ops::EntryFileName(row, listing_.Label(row)));
            const std::string path = out_ + "/" + names.back();
            WriteFile(path, "earlier " + std::to_string(row));
            EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        }
        return names;
    }

    // Each of `names` (row by row) holds its earlier file or its entry, whole, with
    // `mode`, and the folder holds nothing else; returns how many hold their entry.
    std::size_t ExpectEarlierOrEntry(const std::vector<std::string>& names,
                                     const std::vector<Bytes>& entries, mode_t mode) {
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(OutNames(), sorted);
        std::size_t replaced = 0;
        for (std::size_t row = 0; row < names.size(); ++row) {
            const std::string path = out_ + "/" + names[row];
            const std::string earlier = "earlier " + std::to_string(row);
            const Bytes bytes = ReadFile(path);
            EXPECT_TRUE(bytes == entries[row] || bytes == Bytes(earlier.begin(), earlier.end()))
                << names[row] << " holds " << bytes.size() << " bytes";
            EXPECT_EQ(ModeOfName(path), S_IFREG | mode) << names[row];
            replaced += bytes == entries[row] ? 1 : 0;
        }
        return replaced;
    }
};

// Whatever someone has put under an output name, nothing outside the output folder
// changes: a link there is replaced by a regular file with the entry's bytes, never
// followed; a folder or a FIFO makes the entry fail as any file that cannot be created
// does; and the archive being read, under that name, is never replaced.
TEST_F(ExtractOverTest, NothingOutsideTheFolderChangesWhateverIsAtAnOutputName) {
    Open(WorkedExample());
    const std::string outside = dir_.File("outside.txt");
    const std::string folder = dir_.File("folder");
    const std::string name = out_ + "/1.MP3";
    auto symlinkTo = [&](const std::string& target) {
        return [&, target] { ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0); };
    };
    const struct {
        const char* what;
        std::function<void()> plant;
        mode_t type;          // what stays at the name when the entry fails
        std::string failure;  // "" when the entry is written
    } cases[] = {
        {"symbolic link to a file outside", symlinkTo(outside), 0, ""},
        {"relative symbolic link out of the folder", symlinkTo("../outside.txt"), 0, ""},
        {"symbolic link to a folder outside", symlinkTo(folder), 0, ""},
        {"dangling symbolic link", symlinkTo(dir_.File("nowhere.txt")), 0, ""},
        {"hard link to a file outside",
         [&] { ASSERT_EQ(::link(outside.c_str(), name.c_str()), 0); }, 0, ""},
        {"hard link to the archive", [&] { ASSERT_EQ(::link(archive_.c_str(), name.c_str()), 0); },
         S_IFREG, "Cannot create file \"" + name + "\". The file is already in use"},
        {"folder",
         [&] {
             ASSERT_TRUE(platform::CreateDirectory(name));
             WriteFile(name + "/inside.txt", std::string("inside"));
         },
         S_IFDIR, "Cannot create file \"" + name + "\". Is a directory"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, S_IFIFO,
         "Cannot create file \"" + name + "\". Invalid argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(out_);
        std::filesystem::remove_all(folder);
        platform::CreateDirectory(out_);
        platform::CreateDirectory(folder);
        WriteFile(folder + "/kept.txt", std::string("kept"));
        WriteFile(outside, std::string("outside, not to be touched"));
        ::chmod(outside.c_str(), 0604);
        c.plant();
        const auto before = Outside();
        const Bytes inside = c.type == S_IFDIR ? ReadFile(name + "/inside.txt") : Bytes{};

        EXPECT_EQ(ErrorText([&] { ops::ExtractAllCommand(session_, Input({})); }), c.failure);

        EXPECT_EQ(Outside(), before);
        EXPECT_EQ(OutNames(), (std::vector<std::string>{"0.WAV", "1.MP3"}));
        EXPECT_EQ(ReadFile(out_ + "/0.WAV"), (Bytes{'R', 'I', 'F'}));
        if (c.failure.empty()) {
            EXPECT_EQ(ModeOfName(name) & S_IFMT, S_IFREG);
            EXPECT_EQ(ReadFile(name), (Bytes{'I', 'D'}));
        } else {
            EXPECT_EQ(ModeOfName(name) & S_IFMT, c.type);
            if (c.type == S_IFDIR) {
                EXPECT_EQ(ReadFile(name + "/inside.txt"), inside);
            }
        }
        EXPECT_EQ(ArchiveBytes(), WorkedExample());
    }
}

// Extracting into the archive's own folder, where its name is an entry's output name:
// renaming over that name would lose the archive, so that entry fails instead.
TEST_F(ExtractOverTest, TheArchiveUnderAnOutputNameIsKept) {
    platform::CreateDirectory(out_);
    archive_ = out_ + "/1.MP3";  // the name row 1 is extracted under
    Open(WorkedExample());

    EXPECT_EQ(ErrorText([&] { ops::ExtractAllCommand(session_, Input({})); }),
              "Cannot create file \"" + archive_ + "\". The file is already in use");

    EXPECT_EQ(ArchiveBytes(), WorkedExample());
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"0.WAV", "1.MP3"}));
}

// The archive itself under a name of the form extraction gives its work files, in the
// folder extracted into: it is not taken for a leftover.
TEST_F(ExtractOverTest, TheArchiveUnderAWorkFilesNameIsKept) {
    platform::CreateDirectory(out_);
    archive_ = out_ + "/1.MP3.~qrv-extract-0badf00d";
    Open(WorkedExample());

    ASSERT_EQ(ops::ExtractAllCommand(session_, Input({})).outcome, ops::Outcome::Done);

    EXPECT_EQ(ArchiveBytes(), WorkedExample());
    EXPECT_EQ(OutNames(),
              (std::vector<std::string>{"0.WAV", "1.MP3", "1.MP3.~qrv-extract-0badf00d"}));
}

// An earlier file is replaced by a new one: a program that has it open still reads the
// earlier bytes, and its name then holds the entry's.
TEST_F(ExtractOverTest, AnEarlierFileIsReplacedWholeNotRewritten) {
    const std::vector<Bytes> entries = MixedEntries();
    Open(BuildArchive(entries));
    const std::vector<std::string> names = WriteEarlierFiles(0644);
    std::vector<platform::FileStream> readers;
    for (const std::string& name : names) {
        readers.push_back(platform::FileStream::Open(out_ + "/" + name, platform::Access::Read,
                                                     platform::Share::DenyNone));
    }

    ASSERT_EQ(ops::ExtractAllCommand(session_, Input({})).outcome, ops::Outcome::Done);

    EXPECT_EQ(ExpectEarlierOrEntry(names, entries, 0644), entries.size());
    for (std::size_t row = 0; row < names.size(); ++row) {
        const std::string earlier = "earlier " + std::to_string(row);
        Bytes held(earlier.size() + 1);
        held.resize(readers[row].ReadAt(0, held.data(), held.size()));
        EXPECT_EQ(std::string(held.begin(), held.end()), earlier) << names[row];
    }
}

// Each system call of an extraction over earlier files fails in turn (with EIO, then
// with ENOSPC, as on a full disk): every name still holds its earlier file or its entry,
// whole and with the earlier file's mode, and no work file is left.
TEST_F(ExtractOverTest, AFailureAnywhereLeavesEachNameItsEarlierFileOrItsEntry) {
    const std::vector<Bytes> entries = MixedEntries();
    const Bytes archive = BuildArchive(entries);
    std::vector<std::string> names;
    const long injected = ForEveryFailure(
        AllCalls(),
        [&] {
            Open(archive);
            names = WriteEarlierFiles(0640);
        },
        [&] { ops::ExtractAllCommand(session_, Input({})); },
        [&](bool failed) {
            const std::size_t replaced = ExpectEarlierOrEntry(names, entries, 0640);
            if (!failed) {
                EXPECT_EQ(replaced, entries.size());
            }
            EXPECT_EQ(ArchiveBytes(), archive);
        });
    EXPECT_GE(injected, 20);
}

// An extracted file gets the mode of the file it replaces (its permission bits: set-user-
// and set-group-ID are not carried over to a file of sound), or 0666 less the umask where
// there was no file.
TEST_F(ExtractOverTest, AnExtractedFileTakesTheReplacedFilesModeOrTheUmasks) {
    const std::vector<Bytes> entries = MixedEntries();
    Open(BuildArchive(entries));
    enum class There { Nothing, File, Link };
    const struct {
        mode_t umask;
        There there;
        mode_t earlier;
        mode_t expected;
    } cases[] = {
        {022, There::Nothing, 0, 0644},  {077, There::Nothing, 0, 0600},
        {022, There::File, 0640, 0640},  {077, There::File, 0640, 0640},
        {077, There::File, 0666, 0666},  {022, There::File, 0400, 0400},
        {022, There::File, 06755, 0755}, {022, There::Link, 0, 0644},
        {077, There::Link, 0, 0600},
    };
    const std::string target = dir_.File("target.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE("umask 0" + std::to_string(c.umask) + ", " +
                     (c.there == There::Nothing ? "nothing there"
                      : c.there == There::Link  ? "a link there"
                                                : "a file of mode " + std::to_string(c.earlier)));
        std::vector<std::string> names;
        if (c.there == There::File) {
            names = WriteEarlierFiles(c.earlier);
        } else {
            std::filesystem::remove_all(out_);
            platform::CreateDirectory(out_);
            WriteFile(target, std::string("target"));
            for (std::size_t row = 0; row < entries.size(); ++row) {
                names.push_back(ops::EntryFileName(row, listing_.Label(row)));
                if (c.there == There::Link) {
                    ASSERT_EQ(::symlink(target.c_str(), (out_ + "/" + names.back()).c_str()), 0);
                }
            }
        }
        {
            UmaskScope mask(c.umask);
            ASSERT_EQ(ops::ExtractAllCommand(session_, Input({})).outcome, ops::Outcome::Done);
        }
        for (std::size_t row = 0; row < names.size(); ++row) {
            const std::string path = out_ + "/" + names[row];
            EXPECT_EQ(ModeOfName(path), S_IFREG | c.expected) << names[row];
            EXPECT_EQ(ReadFile(path), entries[row]) << names[row];
        }
        EXPECT_EQ(OutNames().size(), names.size());
    }
}

// Stopped at any report, over earlier files: the entries written stay, each whole; the
// one being written is dropped and its name keeps the earlier file; no work file stays.
TEST_F(ExtractOverTest, AStopLeavesEachNameItsEarlierFileOrItsEntry) {
    constexpr std::size_t kLarge = 17 * 1024 * 1024;  // copied in two steps
    std::vector<Bytes> entries{Bytes(kLarge, 'a'), Bytes{'R', 'I', 'F', 'F'}, Bytes(kLarge, 'b'),
                               Bytes{'I', 'D', '3'}};
    entries[0][0] = 'R';
    entries[2][kLarge / 2] = 'x';
    const Bytes archive = BuildArchive(entries);
    std::size_t mostKept = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("stopped at report " + std::to_string(n));
        Open(archive);
        const std::vector<std::string> names = WriteEarlierFiles(0640);
        StopAt view(n);
        session_.progress = &view;

        const ops::OperationResult result = ops::ExtractAllCommand(session_, Input({}));

        session_.progress = nullptr;
        const std::size_t replaced = ExpectEarlierOrEntry(names, entries, 0640);
        if (result.outcome == ops::Outcome::Cancelled) {
            EXPECT_LT(replaced, entries.size());
            mostKept = std::max(mostKept, replaced);
            continue;
        }
        EXPECT_EQ(replaced, entries.size());  // a stop asked at the very end is not taken
        if (!view.Reached()) {
            EXPECT_GT(n, 3);
            break;
        }
    }
    EXPECT_GT(mostKept, 0u);
}

// --- Names already taken, looked at before writing ----------------------------------------

// What shows that a file was not written again: the same inode, the same modification
// time (set far back), the same bytes.
struct Untouched {
    ino_t inode = 0;
    std::int64_t modified = 0;
    Bytes bytes;
    bool operator==(const Untouched&) const = default;
};

Untouched StateOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_mtim.tv_sec, ReadFile(path)};
}

// Gives `path` a modification time of 2001, which no write of today leaves.
void MakeOld(const std::string& path) {
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Runs a callback once, when the command's progress starts: after the names were looked
// at, before the first file is written.
class AtStart : public ops::ProgressView {
  public:
    explicit AtStart(std::function<void()> action) : action_(std::move(action)) {}
    void Start(const std::string&, std::int64_t) override {
        if (action_) {
            std::exchange(action_, nullptr)();
        }
    }
    bool Show(std::int64_t) override { return true; }

  private:
    std::function<void()> action_;
};

class ExtractOverTakenNamesTest : public ExtractOverTest {
  protected:
    // Five entries, two large enough to be compared in several reads and copied file to
    // file. Under their names: the entry itself (rows 0 and 4), the entry with its last
    // byte changed (row 1), a link to a file outside holding exactly the entry (row 2),
    // nothing (row 3); and a work file a killed run left.
    void PlantTakenNames() {
        Bytes large(70000);
        for (std::size_t i = 0; i < large.size(); ++i) {
            large[i] = static_cast<unsigned char>(i * 7);
        }
        large[0] = 'R';
        Bytes largeMp3 = large;
        largeMp3[0] = 'I';
        largeMp3[1] = 'D';
        largeMp3[2] = '3';
        entries_ = {Bytes{'R', 'I', 'F', 'F', 1}, large, Bytes{'I', 'D', '3'}, Bytes{0xFD, 7},
                    largeMp3};
        Open(BuildArchive(entries_));
        std::filesystem::remove_all(out_);
        platform::CreateDirectory(out_);
        names_.clear();
        for (std::size_t row = 0; row < entries_.size(); ++row) {
            names_.push_back(out_ + "/" + ops::EntryFileName(row, listing_.Label(row)));
        }
        WriteFile(names_[0], entries_[0]);
        Bytes edited = entries_[1];
        edited.back() ^= 1;
        WriteFile(names_[1], edited);
        WriteFile(linked_, entries_[2]);
        ASSERT_EQ(::symlink(linked_.c_str(), names_[2].c_str()), 0);
        WriteFile(names_[4], entries_[4]);
        WriteFile(names_[3] + ".~qrv-extract-0badf00d", std::string("killed"));
        for (const std::size_t row : {0, 1, 4}) {
            MakeOld(names_[row]);
        }
    }

    std::vector<Bytes> entries_;
    std::vector<std::string> names_;  // full paths, by row
    std::string linked_ = dir_.File("linked.wav");
};

// The equal files stay as they are (not written again) in every mode but the window's;
// the edited file and the link are replaced, kept, or refuse the whole command, naming
// each of them, before anything is written.
TEST_F(ExtractOverTakenNamesTest, EachModeDealsWithWhatIsInTheWayAndLeavesEqualFiles) {
    const struct {
        ops::ExistingFiles existing;
        const char* what;
        ops::Outcome outcome;
        ops::ExtractedFiles counts;  // on success
    } cases[] = {
        {ops::ExistingFiles::ReplaceAll, "replace all", ops::Outcome::Done, {5, 0, 0}},
        {ops::ExistingFiles::ReplaceDiffering, "replace", ops::Outcome::Done, {3, 2, 2}},
        {ops::ExistingFiles::KeepDiffering, "keep", ops::Outcome::Done, {1, 2, 2}},
        {ops::ExistingFiles::RefuseDiffering, "refuse", ops::Outcome::Refused, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlantTakenNames();
        log_.Clear();
        const auto folderBefore = Tree(out_);
        const auto outsideBefore = Outside();
        const Untouched edited = StateOf(names_[1]);
        const Untouched equal[] = {StateOf(names_[0]), StateOf(names_[4])};
        ops::ExtractedFiles counts{99, 99, 99};

        const ops::OperationResult result =
            ops::ExtractAllCommand(session_, Input({}), c.existing, &counts);

        ASSERT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(Outside(), outsideBefore);
        EXPECT_EQ(HasLine("提取完毕!"), c.outcome == ops::Outcome::Done);
        if (c.outcome == ops::Outcome::Refused) {
            ExpectRefused(result, {ops::Refusal::Kind::Error,
                                   "已存在且内容不同：" + names_[1] + "\n已存在且不是普通文件：" +
                                       names_[2] + "\n没有提取任何文件",
                                   ops::Refusal::Remedy::KeepOrReplaceFiles});
            EXPECT_EQ(Tree(out_), folderBefore);  // the leftover work file too
            continue;
        }
        EXPECT_EQ(counts.written, c.counts.written);
        EXPECT_EQ(counts.unchanged, c.counts.unchanged);
        EXPECT_EQ(counts.differing, c.counts.differing);
        const bool keep = c.existing == ops::ExistingFiles::KeepDiffering;
        for (std::size_t row = 0; row < entries_.size(); ++row) {
            const std::string& name = names_[row];
            if (keep && row == 1) {
                EXPECT_EQ(StateOf(name), edited);
            } else if (keep && row == 2) {
                EXPECT_TRUE(S_ISLNK(ModeOfName(name)));
            } else {
                EXPECT_TRUE(S_ISREG(ModeOfName(name))) << name;
                EXPECT_EQ(ReadFile(name), entries_[row]) << name;
            }
        }
        const bool rewritten = c.existing == ops::ExistingFiles::ReplaceAll;
        EXPECT_EQ(StateOf(names_[0]) == equal[0], !rewritten);
        EXPECT_EQ(StateOf(names_[4]) == equal[1], !rewritten);
        EXPECT_EQ(OutNames().size(), entries_.size());  // the work file is gone
    }
}

// Reading the files as long as their entries is a stage the user may stop, as the
// extraction's own: stopped there, nothing has been written.
TEST_F(ExtractOverTakenNamesTest, AStopWhileComparingWritesNothing) {
    for (const ops::ExistingFiles existing :
         {ops::ExistingFiles::ReplaceDiffering, ops::ExistingFiles::KeepDiffering}) {
        SCOPED_TRACE(static_cast<int>(existing));
        PlantTakenNames();
        log_.Clear();
        const auto before = Tree(out_);
        StopAt view(1);
        session_.progress = &view;

        const ops::OperationResult result = ops::ExtractAllCommand(session_, Input({}), existing);

        session_.progress = nullptr;
        EXPECT_EQ(result.outcome, ops::Outcome::Cancelled);
        EXPECT_TRUE(HasLine("提取已取消，已经提取的文件保留在储存路径中。"));
        EXPECT_EQ(Tree(out_), before);
    }
}

// Only the names the rows being extracted are written under count: another row's
// name, and names that only look like an output name, are never in the way.
TEST_F(ExtractOverTest, OnlyTheNamesOfTheRowsBeingWrittenCount) {
    Open(WorkedExample());  // 0.WAV, 1.MP3
    platform::CreateDirectory(out_);
    for (const std::string name : {"0.WAV", "01.MP3", "1.mp3", "1.WAV", "+1.MP3", "1.MP3~"}) {
        WriteFile(out_ + "/" + name, std::string("mine"));
    }
    const auto before = Tree(out_);

    EXPECT_EQ(ops::ExtractSelectedCommand(session_, Input({1}), ops::ExistingFiles::RefuseDiffering)
                  .outcome,
              ops::Outcome::Done);
    auto after = Tree(out_);
    EXPECT_EQ(ReadFile(out_ + "/1.MP3"), (Bytes{'I', 'D'}));
    after.erase(out_ + "/1.MP3");
    EXPECT_EQ(after, before);

    ExpectRefused(
        ops::ExtractAllCommand(session_, Input({}), ops::ExistingFiles::RefuseDiffering),
        {ops::Refusal::Kind::Error, "已存在且内容不同：" + out_ + "/0.WAV\n没有提取任何文件",
         ops::Refusal::Remedy::KeepOrReplaceFiles});
}

// A file put under a free name after the names were looked at: only a mode that
// replaces replaces it; the others fail on it, as the create finds it there, and keep it.
TEST_F(ExtractOverTest, AFileThatAppearsAfterTheCheckIsReplacedOnlyWhenAsked) {
    const struct {
        ops::ExistingFiles existing;
        const char* what;
        bool replaced;
    } cases[] = {
        {ops::ExistingFiles::ReplaceDiffering, "replace", true},
        {ops::ExistingFiles::KeepDiffering, "keep", false},
        {ops::ExistingFiles::RefuseDiffering, "refuse", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(WorkedExample());  // 0.WAV, 1.MP3
        std::filesystem::remove_all(out_);
        platform::CreateDirectory(out_);
        const std::string name = out_ + "/1.MP3";
        AtStart planter([&] { WriteFile(name, std::string("arrived meanwhile")); });
        session_.progress = &planter;

        const std::string error =
            ErrorText([&] { ops::ExtractAllCommand(session_, Input({}), c.existing); });

        session_.progress = nullptr;
        EXPECT_EQ(ReadFile(out_ + "/0.WAV"), (Bytes{'R', 'I', 'F'}));
        if (c.replaced) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(ReadFile(name), (Bytes{'I', 'D'}));
        } else {
            EXPECT_EQ(error, "Cannot create file \"" + name + "\". File exists");
            const std::string arrived = "arrived meanwhile";
            EXPECT_EQ(ReadFile(name), Bytes(arrived.begin(), arrived.end()));
        }
        EXPECT_EQ(OutNames(), (std::vector<std::string>{"0.WAV", "1.MP3"}));
    }
}

// Each system call fails in turn while the names are looked at and written: whatever
// the mode, every name holds what was there or its entry, whole, and no work file is
// left; a refusal changes nothing. A file that cannot be read to compare counts as one
// in the way.
TEST_F(ExtractOverTakenNamesTest, AFailureAnywhereLeavesEachNameWhatWasThereOrItsEntry) {
    for (const ops::ExistingFiles existing :
         {ops::ExistingFiles::ReplaceDiffering, ops::ExistingFiles::KeepDiffering,
          ops::ExistingFiles::RefuseDiffering}) {
        SCOPED_TRACE(static_cast<int>(existing));
        std::map<std::string, std::string> before;
        ops::OperationResult result;
        const long injected = ForEveryFailure(
            AllCalls(),
            [&] {
                PlantTakenNames();
                before = Tree(out_);
                result = {};
            },
            [&] { result = ops::ExtractAllCommand(session_, Input({}), existing); },
            [&](bool failed) {
                if (!failed && result.outcome == ops::Outcome::Refused) {
                    EXPECT_EQ(Tree(out_), before);
                    return;
                }
                auto after = Tree(out_);
                after.erase(names_[3] + ".~qrv-extract-0badf00d");  // a leftover may go
                for (std::size_t row = 0; row < entries_.size(); ++row) {
                    const auto was = before.find(names_[row]);
                    const auto is = after.find(names_[row]);
                    const bool entry = is != after.end() && S_ISREG(ModeOfName(names_[row])) &&
                                       ReadFile(names_[row]) == entries_[row];
                    const bool asBefore = was == before.end()
                                              ? is == after.end()
                                              : is != after.end() && is->second == was->second;
                    EXPECT_TRUE(entry || asBefore) << names_[row];
                    if (is != after.end()) {
                        after.erase(is);
                    }
                }
                EXPECT_EQ(after, (std::map<std::string, std::string>{})) << "left over";
            });
        EXPECT_GE(injected, 10);
    }
}

// --- Work files that a killed extraction left ---------------------------------------------

// A run killed while replacing a file leaves its work file, which no one holds: the next
// extraction into the folder removes every such file, whichever entries it writes. A
// running extraction holds its work file locked, and that one stays.
TEST_F(ExtractOverTest, AKilledRunsWorkFilesGoWhileARunningOnesStay) {
    Open(WorkedExample());  // 0.WAV, 1.MP3
    platform::CreateDirectory(out_);
    WriteFile(out_ + "/1.MP3", std::string("earlier"));
    for (const std::string name : {"1.MP3.~qrv-extract-0badf00d", "0.WAV.~qrv-extract-00000000",
                                   "12.NA.~qrv-extract-ffffffff", "3.未知.~qrv-extract-9a8b7c6d"}) {
        WriteFile(out_ + "/" + name, std::string("killed"));
    }
    const std::string running = out_ + "/1.MP3.~qrv-extract-a1b2c3d4";
    platform::FileStream held = platform::FileStream::CreateNew(running);  // as it is made
    held.Write("running", 7);

    ASSERT_EQ(ops::ExtractSelectedCommand(session_, Input({1})).outcome, ops::Outcome::Done);

    EXPECT_EQ(OutNames(), (std::vector<std::string>{"1.MP3", "1.MP3.~qrv-extract-a1b2c3d4"}));
    EXPECT_EQ(ReadFile(out_ + "/1.MP3"), (Bytes{'I', 'D'}));
    EXPECT_EQ(ReadFile(running), (Bytes{'r', 'u', 'n', 'n', 'i', 'n', 'g'}));

    held.Close();  // its run has died
    ASSERT_EQ(ops::ExtractSelectedCommand(session_, Input({0})).outcome, ops::Outcome::Done);
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"0.WAV", "1.MP3"}));
}

// Only a regular file whose name is exactly an entry's file name, the marker and 8
// lowercase hex digits is removed: other names stay, and under such a name a link (its
// target untouched), a folder (with what is in it) and a FIFO stay too.
TEST_F(ExtractOverTest, OnlyRegularFilesUnderAWorkFilesExactNameAreRemoved) {
    Open(WorkedExample());
    platform::CreateDirectory(out_);
    const std::string outside = dir_.File("outside.txt");
    WriteFile(outside, std::string("outside"));
    const std::vector<std::string> removed{
        "0.WAV.~qrv-extract-0badf00d", "7.未知.~qrv-extract-ffffffff", "3.NA.~qrv-extract-00000000",
        "12.MP3.~qrv-extract-a1b2c3d4"};
    const std::vector<std::string> otherNames{"0.WAV.~qrv-extract-0badf00",
                                              "0.WAV.~qrv-extract-0badf00d0",
                                              "0.WAV.~qrv-extract-0BADF00D",
                                              "0.WAV.~qrv-extract-0badf00g",
                                              "00.WAV.~qrv-extract-0badf00d",
                                              "+1.MP3.~qrv-extract-0badf00d",
                                              "0.wav.~qrv-extract-0badf00d",
                                              "0.TXT.~qrv-extract-0badf00d",
                                              "0.~qrv-extract-0badf00d",
                                              ".~qrv-extract-0badf00d",
                                              "sound.qrv.~qrv-extract-0badf00d",
                                              "0.WAV.~qrv-new-0badf00d",
                                              "0.WAV.~qrv-extract-0badf00d~",
                                              "0.WAV~.~qrv-extract-0badf00d",
                                              "0.WAV.~qrv-extract-0badf00d.~qrv-extract-0badf00d"};
    for (const std::string& name : removed) {
        WriteFile(out_ + "/" + name, std::string("killed"));
    }
    for (const std::string& name : otherNames) {
        WriteFile(out_ + "/" + name, std::string("not a work file"));
    }
    // Links of both kinds under exact names; a hard link is a regular file of its own name.
    ASSERT_EQ(::symlink(outside.c_str(), (out_ + "/0.WAV.~qrv-extract-11111111").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (out_ + "/1.MP3.~qrv-extract-22222222").c_str()), 0);
    ASSERT_EQ(::link(outside.c_str(), (out_ + "/1.MP3.~qrv-extract-55555555").c_str()), 0);
    ASSERT_TRUE(platform::CreateDirectory(out_ + "/2.WAV.~qrv-extract-33333333"));
    WriteFile(out_ + "/2.WAV.~qrv-extract-33333333/inside", std::string("inside"));
    ASSERT_EQ(::mkfifo((out_ + "/3.WAV.~qrv-extract-44444444").c_str(), 0600), 0);
    std::map<std::string, std::string> expected = Tree(out_);
    for (const std::string& name : removed) {
        expected.erase(out_ + "/" + name);
    }
    expected.erase(out_ + "/1.MP3.~qrv-extract-55555555");
    const auto outsideBefore = Outside();

    ASSERT_EQ(ops::ExtractAllCommand(session_, Input({})).outcome, ops::Outcome::Done);

    EXPECT_EQ(ReadFile(out_ + "/0.WAV"), (Bytes{'R', 'I', 'F'}));
    EXPECT_EQ(ReadFile(out_ + "/1.MP3"), (Bytes{'I', 'D'}));
    std::map<std::string, std::string> after = Tree(out_);
    after.erase(out_ + "/0.WAV");
    after.erase(out_ + "/1.MP3");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(Outside(), outsideBefore);
}

}  // namespace
}  // namespace qrv::test
