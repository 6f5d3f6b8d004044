// Every system call an operation makes is made to fail in turn, with EIO and then
// with ENOSPC: the failure is reported, the archive stays whole, a backup is whole
// or absent, and no work file is left beside the archive.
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
               [&] { ops::ReplaceCommand(session_, Input({2}, extra), false); }));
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
                    ops::AppendCommand(session_, Input({}, extra), false);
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
// before "提取完毕!"; files written before it stay whole.
TEST_F(FailurePointsTest, Extract) {
    const std::vector<Bytes> entries = SampleEntries();
    const Bytes archive = BuildArchive(entries);
    Report("extract", ForEveryFailure(
                          AllCalls(),
                          [&] {
                              Open(archive);
                              log_.Clear();
                          },
                          [&] { ops::ExtractAllCommand(session_, Input({})); },
                          [&](bool failed) {
                              EXPECT_EQ(ArchiveBytes(), archive);
                              EXPECT_EQ(HasLine("提取完毕!"), !failed);
                              if (!failed) {
                                  for (std::size_t i = 0; i < entries.size(); ++i) {
                                      EXPECT_EQ(ReadFile(dir_.File("out") + "/" +
                                                         ops::EntryFileName(i, listing_.Label(i))),
                                                entries[i]);
                                  }
                              }
                          }));
}

}  // namespace
}  // namespace qrv::test
