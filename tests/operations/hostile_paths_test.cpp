// Objects we did not make, under the names a change writes to: a backup that is not a
// regular file, an archive path that is a link. Nothing is written through a link or
// outside the folder of the file the user chose.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/work_files.h"
#include "operations/backup.h"
#include "operations/create_archive.h"
#include "operations/delete_entries.h"
#include "operations/extract.h"
#include "operations/import_folder.h"
#include "operations/replace_entry.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

namespace fs = std::filesystem;

class HostilePathsTest : public OperationTest {
  protected:
    // A file elsewhere that a planted link points to; it must never change.
    std::string Outside() {
        const std::string path = elsewhere_.File("victim.qrv");
        WriteFile(path, victim_);
        return path;
    }

    TempDir elsewhere_;
    const Bytes victim_ = BuildArchive({Bytes(20, 'v')});
};

// What can stand at ARCHIVE.backup without being a backup.
struct Planted {
    const char* name;
    std::function<void(const std::string& at, const std::string& outside)> plant;
};

std::vector<Planted> NotABackup() {
    return {
        {"a link to a file elsewhere",
         [](const std::string& at, const std::string& outside) {
             fs::create_symlink(outside, at);
         }},
        {"a dangling link",
         [](const std::string& at, const std::string& outside) {
             fs::create_symlink(outside + ".none", at);
         }},
        {"a folder", [](const std::string& at, const std::string&) { fs::create_directory(at); }},
        {"a FIFO", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0600); }},
    };
}

TEST_F(HostilePathsTest, OnlyARegularFileIsABackup) {
    const Bytes before = BuildArchive(SampleEntries());
    for (const Planted& planted : NotABackup()) {
        SCOPED_TRACE(planted.name);
        Open(before);
        const std::string backup = archive_ + ".backup";
        const std::string outside = Outside();
        planted.plant(backup, outside);
        const auto kind = fs::symlink_status(backup).type();

        // A change with backups on: the backup fails as a failed copy does.
        state_.backupEnabled = true;
        EXPECT_THROW(ops::DeleteCommand(session_, Input({0})), platform::Error);
        EXPECT_TRUE(HasLine("QRV文件备份失败！本次操作已取消。"));
        EXPECT_EQ(ArchiveBytes(), before);

        // Restore finds no backup.
        dialogs_.Forget();
        ExpectRefused(ops::RestoreArchive(session_, Input({})),
                      ops::ErrorRefusal("没有找到当前QRV文件的备份文件！"));
        EXPECT_EQ(ArchiveBytes(), before);

        EXPECT_EQ(fs::symlink_status(backup).type(), kind);
        EXPECT_EQ(ReadFile(outside), victim_);
        EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
        fs::remove(backup);
        fs::remove(outside);
    }
}

// Objects planted under a work file's name are not leftovers of ours: the analysis
// that clears leftovers keeps them and what they point to, and a change still works.
TEST_F(HostilePathsTest, ObjectsUnderAWorkFilesNameAreLeftAlone) {
    std::vector<Bytes> kept = SampleEntries();
    kept.erase(kept.begin());
    for (const Planted& planted : NotABackup()) {
        SCOPED_TRACE(planted.name);
        WriteFile(archive_, BuildArchive(SampleEntries()));
        const std::string leftover = core::NewWorkFileName(archive_, core::WorkKind::Rebuild);
        const std::string outside = Outside();
        planted.plant(leftover, outside);
        const auto kind = fs::symlink_status(leftover).type();

        Analyse();
        ops::DeleteCommand(session_, Input({0}));
        EXPECT_EQ(ArchiveBytes(), BuildArchive(kept));

        EXPECT_EQ(fs::symlink_status(leftover).type(), kind);
        EXPECT_EQ(ReadFile(outside), victim_);
        fs::remove(leftover);
        fs::remove(outside);
    }
}

// The archive chosen through a link: the file it names is changed, the link stays a
// link, and work files and the backup sit beside that file, not beside the link.
TEST_F(HostilePathsTest, AnArchiveChosenThroughALinkIsChangedWhereItIs) {
    std::vector<Bytes> deleted = SampleEntries();
    deleted.erase(deleted.begin());
    std::vector<Bytes> replaced = SampleEntries();
    replaced[0] = Bytes(40, 'n');
    std::vector<Bytes> appended = SampleEntries();
    appended.push_back(Bytes(40, 'n'));
    const std::string extra = Additional(Bytes(40, 'n'));
    const std::string real = elsewhere_.File("real.qrv");
    const std::string link = dir_.File("link.qrv");
    const struct {
        const char* name;
        Bytes after;
        std::function<ops::OperationResult(const ops::CommandInput&)> command;
    } cases[] = {
        {"delete", BuildArchive(deleted),
         [&](const ops::CommandInput& input) { return ops::DeleteCommand(session_, input); }},
        {"replace", BuildArchive(replaced),
         [&](const ops::CommandInput& input) {
             return ops::ReplaceCommand(session_, input, ops::BackupWhen::FirstOfAll);
         }},
        {"append", BuildArchive(appended),
         [&](const ops::CommandInput& input) {
             return ops::AppendCommand(session_, input, ops::BackupWhen::FirstOfAll);
         }},
    };
    fs::create_symlink(real, link);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = BuildArchive(SampleEntries());
        WriteFile(real, before);
        fs::remove(real + ".backup");
        ASSERT_EQ(core::AnalyseArchive(link, qrv::core::OptionsOf(state_), state_, listing_, log_)
                      .outcome,
                  core::AnalysisOutcome::Listed);
        log_.Clear();
        state_.backupEnabled = true;
        const ops::CommandInput input{
            .archivePath = link, .additionalPath = extra, .selection = {0}};
        ASSERT_EQ(c.command(input).outcome, ops::Outcome::Done);

        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(ReadFile(real), c.after);
        EXPECT_EQ(ReadFile(real + ".backup"), before);
        EXPECT_TRUE(HasLine("QRV文件已备份：" + link + ".backup"));  // the path as given
        EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"extra.wav", "link.qrv"}));
        EXPECT_EQ(elsewhere_.Names(), (std::vector<std::string>{"real.qrv", "real.qrv.backup"}));
        if (std::string(c.name) == "append") {
            EXPECT_TRUE(HasLine("往“" + link + "”中加入附加文件“" + extra + "”至文件末尾"));
        }
    }

    // Restore through the link puts the backup in the place of the file it names.
    const Bytes backup = ReadFile(real + ".backup");
    ASSERT_EQ(ops::RestoreArchive(session_, {link, "", "", {}}).outcome, ops::Outcome::Done);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), backup);
    EXPECT_EQ(elsewhere_.Names(), std::vector<std::string>{"real.qrv"});
}

// A link planted at the archive's name of a new archive is not written through.
TEST_F(HostilePathsTest, CreateNeverWritesThroughALink) {
    const std::string outside = Outside();
    const std::vector<std::string> inputs{Additional({1, 2, 3})};
    for (const std::string& target : {outside, outside + ".none"}) {
        SCOPED_TRACE(target);
        fs::remove(archive_);
        fs::create_symlink(target, archive_);
        EXPECT_EQ(Create(archive_, inputs).refusal, ops::ArchiveInTheWay(archive_));
        EXPECT_TRUE(fs::is_symlink(archive_));
        EXPECT_EQ(ReadFile(outside), victim_);
        EXPECT_EQ(elsewhere_.Names(), std::vector<std::string>{"victim.qrv"});
    }
}

// A path through a link and then "..": home/L leads to away/sub, so "home/L/.." is away,
// where the kernel's calls go. Every command takes all of its files from there and
// writes all of them there; nothing lands in home, which a lexical reading names.
TEST_F(HostilePathsTest, APathThroughALinkAndDotDotIsWhereTheKernelSays) {
    const std::string home = dir_.File("home");
    const std::string away = dir_.File("away");
    const std::string through = home + "/L/..";
    const Bytes homeEntry(5, 'h');
    const Bytes awayEntry(7, 'a');
    std::vector<Bytes> imported = SampleEntries();
    imported[0] = awayEntry;
    const struct {
        const char* name;
        std::function<void()> run;
        std::function<void()> check;
    } cases[] = {
        {"extract",
         [&] {
             ops::CommandInput input = Input({});
             input.extractionDir = through + "/out";
             EXPECT_EQ(ops::ExtractAllCommand(session_, input).outcome, ops::Outcome::Done);
             EXPECT_TRUE(HasLine("储存路径为：" + through + "/out"));
         },
         [&] {
             std::size_t files = 0;
             for (const auto& item : fs::directory_iterator(away + "/out")) {
                 const std::string name = item.path().filename().string();
                 EXPECT_EQ(ReadFile(item.path().string()),
                           SampleEntries().at(std::stoul(name.substr(0, name.find('.')))))
                     << name;
                 ++files;
             }
             EXPECT_EQ(files, SampleEntries().size());
         }},
        {"import",
         [&] {
             EXPECT_EQ(ops::ImportCommand(session_, Input({}), through + "/dir").outcome,
                       ops::Outcome::Done);
             EXPECT_TRUE(HasLine("开始从文件夹导入：" + through + "/dir"));
         },
         [&] { EXPECT_EQ(ArchiveBytes(), BuildArchive(imported)); }},
        {"pack",
         [&] {
             const ops::OperationResult result = Pack(through + "/packed.qrv", through + "/dir");
             EXPECT_FALSE(result.refusal);
             EXPECT_EQ(result.outcome, ops::Outcome::Done);
         },
         [&] { EXPECT_EQ(ReadFile(away + "/packed.qrv"), BuildArchive({awayEntry})); }},
        {"create",
         [&] {
             EXPECT_EQ(Create(through + "/new.qrv", {through + "/dir/0.WAV"}).outcome,
                       ops::Outcome::Done);
         },
         [&] { EXPECT_EQ(ReadFile(away + "/new.qrv"), BuildArchive({awayEntry})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        fs::remove_all(away);
        fs::create_directories(home + "/out");
        fs::create_directories(away + "/sub");
        fs::create_directory_symlink("../away/sub", home + "/L");
        fs::create_directory(home + "/dir");
        fs::create_directory(away + "/dir");
        WriteFile(home + "/dir/0.WAV", homeEntry);
        WriteFile(away + "/dir/0.WAV", awayEntry);
        Open(BuildArchive(SampleEntries()));
        const std::string homeReal = fs::canonical(home).string() + "/";
        std::vector<std::string> written;
        platform::faults::SetRecorder([&](const platform::Change& change) {
            for (const std::string& path : {change.path, change.target}) {
                if (!path.empty()) {
                    written.push_back(path);
                }
            }
        });

        c.run();
        platform::faults::Reset();

        c.check();
        for (const std::string& path : written) {
            EXPECT_NE(fs::weakly_canonical(path).string().rfind(homeReal, 0), 0u) << path;
        }
        EXPECT_TRUE(fs::is_empty(home + "/out"));
        EXPECT_EQ(ReadFile(home + "/dir/0.WAV"), homeEntry);
        std::vector<std::string> homeNames;
        for (const auto& item : fs::recursive_directory_iterator(home)) {
            homeNames.push_back(item.path().lexically_relative(home).string());
        }
        std::sort(homeNames.begin(), homeNames.end());
        EXPECT_EQ(homeNames, (std::vector<std::string>{"L", "dir", "dir/0.WAV", "out"}));
    }
}

// A new archive over an old one keeps the old one's permissions.
TEST_F(HostilePathsTest, CreateOverAnArchiveKeepsItsMode) {
    WriteFile(archive_, WorkedExample());
    ASSERT_EQ(::chmod(archive_.c_str(), 0640), 0);
    const mode_t umask = ::umask(0);
    EXPECT_EQ(Create(archive_, {Additional({1})}, ops::ExistingArchive::Replace).outcome,
              ops::Outcome::Done);
    ::umask(umask);
    struct stat info {};
    ASSERT_EQ(::stat(archive_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ArchiveBytes(), BuildArchive({Bytes{1}}));
}

}  // namespace
}  // namespace qrv::test
