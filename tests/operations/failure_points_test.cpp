// Every system call an operation makes is made to fail in turn, with EIO and then
// with ENOSPC: the failure is reported, the archive stays whole, a backup is whole
// or absent, and no work file is left beside the archive.
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "core/work_files.h"
#include "operations/append_entry.h"
#include "operations/backup.h"
#include "operations/delete_entries.h"
#include "operations/extract.h"
#include "operations/import_folder.h"
#include "operations/replace_entry.h"
#include "platform/error.h"
#include "tests/operations/operation_fixture.h"

namespace qrv::test {
namespace {

class FailurePointsTest : public OperationTest {
  protected:
    static void Report(const char* operation, long injected) {
        std::cout << "failure points covered, " << operation << ": " << injected << std::endl;
        EXPECT_GT(injected, 10);
    }
};

TEST_F(FailurePointsTest, Delete) {
    std::vector<Bytes> kept = SampleEntries();
    kept.erase(kept.begin() + 1, kept.begin() + 3);
    Report("delete", ExpectWholeUnderEveryFailure(BuildArchive(SampleEntries()), BuildArchive(kept),
                                                  {"sound.qrv"}, [&] {
                                                      ops::DeleteCommand(session_, Input({1, 2}));
                                                  }));
}

TEST_F(FailurePointsTest, BackupThroughADeletion) {
    const Bytes before = BuildArchive(SampleEntries());
    std::vector<Bytes> kept = SampleEntries();
    kept.erase(kept.begin());
    const std::string backup = archive_ + ".backup";
    Report("backup", ExpectWholeUnderEveryFailure(
                         before, BuildArchive(kept), {"sound.qrv"},
                         [&] {
                             state_.backupEnabled = true;
                             ops::DeleteCommand(session_, Input({0}));
                         },
                         [&](bool failed) {
                             if (platform::FileExists(backup)) {
                                 EXPECT_EQ(ReadFile(backup), before);
                                 platform::DeleteFile(backup);
                             } else {
                                 EXPECT_TRUE(failed);
                                 EXPECT_EQ(HasLine("正在备份QRV文件，请稍候..."),
                                           HasLine("QRV文件备份失败！本次操作已取消。"));
                             }
                         }));
}

TEST_F(FailurePointsTest, Replace) {
    std::vector<Bytes> replaced = SampleEntries();
    replaced[2] = Bytes(40, 'n');
    const std::string extra = Additional(replaced[2]);
    Report("replace",
           ExpectWholeUnderEveryFailure(
               BuildArchive(SampleEntries()), BuildArchive(replaced), {"extra.wav", "sound.qrv"},
               [&] { ops::ReplaceCommand(session_, Input({2}, extra), ops::BackupWhen::Never); }));
}

TEST_F(FailurePointsTest, Append) {
    std::vector<Bytes> appended = SampleEntries();
    appended.push_back(Bytes(70, 'q'));
    const std::string extra = Additional(appended.back());
    Report(
        "append",
        ExpectWholeUnderEveryFailure(
            BuildArchive(SampleEntries()), BuildArchive(appended), {"extra.wav", "sound.qrv"}, [&] {
                // The user's key is read before the archive is touched; a key that
                // cannot be read refuses the append, which is then a failure too.
                const ops::OperationResult result =
                    ops::AppendCommand(session_, Input({}, extra), ops::BackupWhen::Never);
                if (result.outcome == ops::Outcome::Refused) {
                    throw platform::Error(result.refusal ? result.refusal->text : "refused");
                }
            }));
}

TEST_F(FailurePointsTest, Import) {
    std::vector<Bytes> imported = SampleEntries();
    imported[0] = Bytes(9, 'i');
    imported[4] = Bytes(3, 'j');
    imported.push_back(Bytes(5, 'k'));
    const std::string folder = dir_.File("edited");
    platform::CreateDirectory(folder);
    WriteFile(folder + "/0.WAV", imported[0]);
    WriteFile(folder + "/4.NA", imported[4]);
    WriteFile(folder + "/5.NA", imported[5]);
    Report("import",
           ExpectWholeUnderEveryFailure(BuildArchive(SampleEntries()), BuildArchive(imported),
                                        {"edited", "sound.qrv"},
                                        [&] { ops::ImportCommand(session_, Input({}), folder); }));
}

// Changes that keep every entry where it is are made in the archive itself, under a
// rollback record: a failure before the commit puts the old bytes back, one after it
// leaves the change done with a warning, and a committed record left behind (its
// removal or the cut failed) is dealt with by the closing or the next analysis.
TEST_F(FailurePointsTest, ChangesInPlace) {
    const InPlaceSamples samples = WriteInPlaceSamples();
    const std::vector<std::string> names{"edited", "extra.wav", "sound.qrv"};
    Report("replace in place",
           ExpectWholeUnderEveryFailure(samples.before, samples.replaced, names, [&] {
               ops::ReplaceCommand(session_, Input({2}, samples.extra), ops::BackupWhen::Never);
           }));
    Report("import in place",
           ExpectWholeUnderEveryFailure(samples.before, samples.imported, names, [&] {
               ops::ImportCommand(session_, Input({}), samples.folder);
           }));
    Report("delete in place",
           ExpectWholeUnderEveryFailure(samples.before, samples.deleted, names, [&] {
               ops::DeleteCommand(session_, Input({3, 4}));
           }));
}

// Restore: the archive is the old one with the backup still there, or the backup's
// content with the backup gone.
TEST_F(FailurePointsTest, Restore) {
    const Bytes archive = WorkedExample();
    const Bytes backup = BuildArchive(SampleEntries());
    Report("restore", ForEveryFailure(
                          AllCalls(),
                          [&] {
                              Open(archive);
                              WriteFile(archive_ + ".backup", backup);
                          },
                          [&] { ops::RestoreArchive(session_, Input({})); },
                          [&](bool failed) {
                              const Bytes result = ArchiveBytes();
                              if (failed) {
                                  EXPECT_EQ(result, archive);
                                  EXPECT_EQ(ReadFile(archive_ + ".backup"), backup);
                              } else {
                                  EXPECT_EQ(result, backup);
                                  EXPECT_FALSE(platform::FileExists(archive_ + ".backup"));
                              }
                              ExpectNextAnalysisKeeps(result);
                              EXPECT_TRUE(core::FindWorkFiles(archive_).empty());
                          }));
}

// Extraction never touches the archive; a failure is reported and ends the command
// before "提取完毕!". Into a new folder, and over earlier files beside a work file that
// a killed extraction left: after each failure every entry's name holds its entry
// whole, its earlier file as it was, or nothing where there was nothing; the folder
// holds no other file but the killed run's work file, and that only when the failure
// hit its removal or came before it; and the next extraction writes every entry and
// clears the folder of work files.
TEST_F(FailurePointsTest, Extract) {
    std::vector<Bytes> entries = SampleEntries();
    entries.push_back(Bytes(70000, 'L'));  // copied file to file, not from memory
    const Bytes archive = BuildArchive(entries);
    const std::string out = dir_.File("out");
    auto earlierOf = [](std::size_t row) {
        const std::string text = "earlier " + std::to_string(row);
        return Bytes(text.begin(), text.end());
    };
    for (const bool overEarlier : {false, true}) {
        SCOPED_TRACE(overEarlier ? "over earlier files" : "into a new folder");
        std::vector<std::string> names;
        std::vector<bool> hadEarlier;
        std::string leftover;
        // The names in the output folder that are no entry's.
        auto others = [&] {
            std::vector<std::string> found;
            for (const auto& item : std::filesystem::directory_iterator(out)) {
                const std::string name = item.path().filename().string();
                if (std::find(names.begin(), names.end(), name) == names.end()) {
                    found.push_back(name);
                }
            }
            return found;
        };
        Report(overEarlier ? "extract over earlier files" : "extract",
               ForEveryFailure(
                   AllCalls(),
                   [&] {
                       Open(archive);
                       log_.Clear();
                       std::filesystem::remove_all(out);
                       names.clear();
                       hadEarlier.clear();
                       for (std::size_t row = 0; row < entries.size(); ++row) {
                           names.push_back(ops::EntryFileName(row, listing_.Label(row)));
                           hadEarlier.push_back(overEarlier && row % 2 == 0);
                       }
                       if (overEarlier) {
                           platform::CreateDirectory(out);
                           for (std::size_t row = 0; row < entries.size(); ++row) {
                               if (hadEarlier[row]) {
                                   WriteFile(out + "/" + names[row], earlierOf(row));
                               }
                           }
                           leftover = names[2] + ".~qrv-extract-0badf00d";
                           WriteFile(out + "/" + leftover, std::string("a killed run's"));
                       }
                   },
                   [&] { ops::ExtractAllCommand(session_, Input({})); },
                   [&](bool failed) {
                       EXPECT_EQ(ArchiveBytes(), archive);
                       EXPECT_EQ(HasLine("提取完毕!"), !failed);
                       if (!platform::DirectoryExists(out)) {
                           EXPECT_TRUE(failed);
                           EXPECT_EQ(injectedKind_, platform::Call::Mkdir);
                       } else {
                           std::size_t written = 0;
                           for (std::size_t row = 0; row < entries.size(); ++row) {
                               const std::string path = out + "/" + names[row];
                               if (!platform::AnythingAt(path)) {
                                   EXPECT_TRUE(failed && !hadEarlier[row]) << names[row];
                                   continue;
                               }
                               const Bytes bytes = ReadFile(path);
                               EXPECT_TRUE(bytes == entries[row] ||
                                           (hadEarlier[row] && bytes == earlierOf(row)))
                                   << names[row] << " holds " << bytes.size() << " bytes";
                               written += bytes == entries[row] ? 1 : 0;
                           }
                           const std::vector<std::string> left = others();
                           if (!left.empty()) {
                               EXPECT_EQ(left, std::vector<std::string>{leftover});
                               // Its open or removal failed, and the command went on; or
                               // the command failed before any entry was written.
                               EXPECT_TRUE(injectedKind_ == platform::Call::Open ||
                                           injectedKind_ == platform::Call::Unlink ||
                                           (failed && written == 0))
                                   << written << " written";
                           }
                       }
                       // The next extraction, with nothing failing.
                       log_.Clear();
                       EXPECT_NO_THROW(ops::ExtractAllCommand(session_, Input({})));
                       for (std::size_t row = 0; row < entries.size(); ++row) {
                           EXPECT_TRUE(ReadFile(out + "/" + names[row]) == entries[row])
                               << names[row];
                       }
                       EXPECT_TRUE(others().empty());
                   }));
    }
}

}  // namespace
}  // namespace qrv::test
