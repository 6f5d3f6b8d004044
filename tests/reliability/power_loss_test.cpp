// Every change, cut off by a power loss after each of its calls, in every state the
// disk can then be in: the next `qrv list` and `qrv verify` find the archive as it was
// before or after (after, once the command had reported success), a backup whole or
// absent, and no work file left.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include "core/archive_verify.h"
#include "core/work_files.h"
#include "operations/backup.h"
#include "operations/create_archive.h"
#include "operations/delete_entries.h"
#include "operations/import_folder.h"
#include "operations/replace_entry.h"
#include "tests/operations/operation_fixture.h"
#include "tests/support/crash_model.h"
#include "tests/support/process.h"

namespace qrv::test {
namespace {

// Entries a few pages long, so that writes are cut at a few page boundaries.
std::vector<Bytes> PagedEntries() {
    return {Bytes(5000, 'R'), Bytes(3000, 'I'), Bytes{}, Bytes(6000, 0xFF), Bytes(100, 'D')};
}

class PowerLossTest : public OperationTest {
  protected:
    struct Expected {
        std::optional<Bytes> before;  // nothing: no archive before (create)
        Bytes after;
        std::optional<Bytes> backup;  // what a file at ARCHIVE.backup must hold
    };

    // Runs `command` (true when it reported success) under the crash model, then checks
    // every state after every prefix of its changes. Returns the states checked.
    std::size_t CheckEveryState(const Expected& expected, const std::function<bool()>& command) {
        // The archive keeps its inode: a rollback record tells it by that.
        CrashModel model(dir_.Path(), {"sound.qrv"});
        const bool succeeded = command();
        model.StopRecording();
        EXPECT_EQ(ReadFile(archive_), expected.after) << "the command itself";
        EXPECT_TRUE(succeeded);

        std::size_t checked = 0;
        for (std::size_t steps = 0; steps <= model.Steps(); ++steps) {
            checked += model.ForEachState(steps, [&](const CrashModel::State& state) {
                SCOPED_TRACE("after " + std::to_string(steps) + " of " +
                             std::to_string(model.Steps()) +
                             " changes: " + CrashModel::Describe(state));
                CheckState(model, state, expected, steps == model.Steps());
            });
            if (HasFailure()) {
                break;  // the first failing prefix tells the story
            }
        }
        return checked;
    }

    void CheckState(const CrashModel& model, const CrashModel::State& state,
                    const Expected& expected, bool reportedDone) {
        TempDir disk;
        model.Materialize(state, disk.Path());
        const std::string archive = disk.File("sound.qrv");
        const ProcessResult list = RunProcess({QRV_BINARY, "list", archive});
        const ProcessResult verify = RunProcess({QRV_BINARY, "verify", archive});

        const bool present = std::filesystem::exists(archive);
        const std::optional<Bytes> bytes =
            present ? std::optional{ReadFile(archive)} : std::nullopt;
        if (reportedDone) {
            EXPECT_EQ(bytes, expected.after) << "a change reported done was undone";
        } else {
            EXPECT_TRUE(bytes == expected.before || bytes == expected.after)
                << "neither the old nor the new archive; qrv list said: " << list.err;
        }
        if (present) {
            EXPECT_EQ(list.exitCode, 0) << list.err;
            EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
        }
        const std::string backup = archive + ".backup";
        if (std::filesystem::exists(backup)) {
            ASSERT_TRUE(expected.backup.has_value()) << "a backup appeared";
            EXPECT_EQ(ReadFile(backup), *expected.backup) << "a torn backup";
        }
        EXPECT_TRUE(core::FindWorkFiles(archive).empty()) << "a work file remains";
    }

    // qrv replace of PagedEntries()'s `row` by `bytes`, under the crash model.
    std::size_t CheckReplace(std::size_t row, const Bytes& bytes) {
        std::vector<Bytes> replaced = PagedEntries();
        replaced[row] = bytes;
        const std::string extra = Additional(bytes);
        Open(BuildArchive(PagedEntries()));
        return CheckEveryState({BuildArchive(PagedEntries()), BuildArchive(replaced), {}}, [&] {
            return ops::ReplaceCommand(session_, Input({row}, extra), ops::BackupWhen::Never)
                       .outcome == ops::Outcome::Done;
        });
    }

    // qrv import of `files` (the entries by number) into PagedEntries(), under the crash
    // model. The entry files lie beside the archive: the folder imported is its own.
    std::size_t CheckImport(const std::map<std::size_t, Bytes>& files) {
        std::vector<Bytes> imported = PagedEntries();
        for (const auto& [row, bytes] : files) {
            imported.resize(std::max(imported.size(), row + 1));
            imported[row] = bytes;
            WriteFile(dir_.File(std::to_string(row) + ".NA"), bytes);
        }
        Open(BuildArchive(PagedEntries()));
        return CheckEveryState({BuildArchive(PagedEntries()), BuildArchive(imported), {}}, [&] {
            return ops::ImportCommand(session_, Input({}), dir_.Path()).outcome ==
                   ops::Outcome::Done;
        });
    }

    static void Report(const char* command, std::size_t states) {
        std::cout << "crash states checked, " << command << ": " << states << std::endl;
    }
};

TEST_F(PowerLossTest, Delete) {
    std::vector<Bytes> kept = PagedEntries();
    kept.erase(kept.begin() + 1, kept.begin() + 3);
    Open(BuildArchive(PagedEntries()));
    Report("delete", CheckEveryState({BuildArchive(PagedEntries()), BuildArchive(kept), {}}, [&] {
               return ops::DeleteCommand(session_, Input({1, 2})).outcome == ops::Outcome::Done;
           }));
}

TEST_F(PowerLossTest, Replace) {
    Report("replace", CheckReplace(1, Bytes(9000, 'n')));
}

TEST_F(PowerLossTest, Import) {
    Report("import", CheckImport({{1, Bytes(9000, 'n')}, {5, Bytes(4500, 'q')}}));
}

// Changes that keep every entry where it is are made in the archive itself, under a
// rollback record: an entry replaced by as many bytes, entries across the archive
// replaced so and one appended, the last two entries deleted (the new table written
// after the last kept entry, the file cut once committed).
TEST_F(PowerLossTest, ReplaceInPlace) {
    Report("replace in place", CheckReplace(0, Bytes(5000, 'n')));
}

TEST_F(PowerLossTest, ImportInPlace) {
    Report("import in place", CheckImport({{0, Bytes(5000, 'n')},
                                           {3, Bytes(6000, 'm')},
                                           {4, Bytes(100, 'o')},
                                           {5, Bytes(4500, 'q')}}));
}

TEST_F(PowerLossTest, DeleteTheLastEntriesInPlace) {
    std::vector<Bytes> kept = PagedEntries();
    kept.resize(3);
    Open(BuildArchive(PagedEntries()));
    Report("delete in place",
           CheckEveryState({BuildArchive(PagedEntries()), BuildArchive(kept), {}}, [&] {
               return ops::DeleteCommand(session_, Input({3, 4})).outcome == ops::Outcome::Done;
           }));
}

TEST_F(PowerLossTest, Append) {
    std::vector<Bytes> appended = PagedEntries();
    appended.push_back(Bytes(9000, 'q'));
    const std::string extra = Additional(appended.back());
    Open(BuildArchive(PagedEntries()));
    Report(
        "append", CheckEveryState({BuildArchive(PagedEntries()), BuildArchive(appended), {}}, [&] {
            return ops::AppendCommand(session_, Input({}, extra), ops::BackupWhen::Never).outcome ==
                   ops::Outcome::Done;
        }));
}

TEST_F(PowerLossTest, BackupBeforeADeletion) {
    std::vector<Bytes> kept = PagedEntries();
    kept.erase(kept.begin());
    const Bytes before = BuildArchive(PagedEntries());
    Open(before);
    state_.backupEnabled = true;
    Report("backup", CheckEveryState({before, BuildArchive(kept), before}, [&] {
               return ops::DeleteCommand(session_, Input({0})).outcome == ops::Outcome::Done;
           }));
}

TEST_F(PowerLossTest, Restore) {
    const Bytes backup = BuildArchive({Bytes(7000, 'b'), Bytes(2000, 'B')});
    Open(BuildArchive(PagedEntries()));
    WriteFile(archive_ + ".backup", backup);
    Report("restore", CheckEveryState({BuildArchive(PagedEntries()), backup, backup}, [&] {
               return ops::RestoreArchive(session_, Input({})).outcome == ops::Outcome::Done;
           }));
}

TEST_F(PowerLossTest, Create) {
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < PagedEntries().size(); ++i) {
        inputs.push_back(dir_.File("input" + std::to_string(i)));
        WriteFile(inputs.back(), PagedEntries()[i]);
    }
    Report("create", CheckEveryState({std::nullopt, BuildArchive(PagedEntries()), {}}, [&] {
               return Create(archive_, inputs).outcome == ops::Outcome::Done;
           }));
}

TEST_F(PowerLossTest, CreateOverAnArchive) {
    std::vector<std::string> inputs{Additional(Bytes(9000, 'n'))};
    const Bytes before = BuildArchive(PagedEntries());
    WriteFile(archive_, before);
    Report("create --force", CheckEveryState({before, BuildArchive({Bytes(9000, 'n')}), {}}, [&] {
               return Create(archive_, inputs, ops::ExistingArchive::Replace).outcome ==
                      ops::Outcome::Done;
           }));
}

// The next run's rollback of an interrupted append, itself cut off: the run after it
// still finds the archive as it was before the append.
TEST_F(PowerLossTest, RollbackOfAnInterruptedAppend) {
    const Bytes before = BuildArchive(PagedEntries());
    Open(before);
    InterruptAppend(Additional(Bytes(9000, 'q')));
    ASSERT_NE(ArchiveBytes(), before);
    Report("rollback", CheckEveryState({before, before, {}}, [&] {
               return core::AnalyseArchive(archive_, qrv::core::OptionsOf(state_), state_, listing_,
                                           log_)
                          .outcome == core::AnalysisOutcome::Listed;
           }));
}

// The same for changes made in place: a replace cut off between its data's two pages,
// and a deletion of the last entries cut off after its header word and new table.
TEST_F(PowerLossTest, RollbackOfAnInterruptedChangeInPlace) {
    const Bytes before = BuildArchive(PagedEntries());
    const struct {
        const char* name;
        long nth;  // the archive's write that fails first
        std::function<void()> command;
    } cases[] = {
        {"replace", 2,
         [&] {
             ops::ReplaceCommand(session_, Input({0}, Additional(Bytes(5000, 'n'))),
                                 ops::BackupWhen::Never);
         }},
        {"delete", 3,
         [&] {
             ops::DeleteCommand(session_, Input({3, 4}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(before);
        InterruptInPlace(c.command, c.nth);
        ASSERT_NE(ArchiveBytes(), before);
        ASSERT_EQ(core::FindWorkFiles(archive_).size(), 1U);
        Report((std::string("rollback of ") + c.name + " in place").c_str(),
               CheckEveryState({before, before, {}}, [&] {
                   return core::AnalyseArchive(archive_, qrv::core::OptionsOf(state_), state_,
                                               listing_, log_)
                              .outcome == core::AnalysisOutcome::Listed;
               }));
        platform::DeleteFile(dir_.File("extra.wav"));
    }
}

// Crash states the simulation found wrong once, kept as they were found.
TEST(PowerLossRegressions, StatesFoundOnce) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, Bytes>> files;
        std::vector<std::string> left;
    } cases[] = {
        // A create cut off before the archive got its name: the next qrv list, which
        // finds no archive, left the empty work file behind.
        {"create, after 1 of 19 changes",
         {{"input0", Bytes(5000, 'R')}, {"sound.qrv.~qrv-new-68430d34", Bytes{}}},
         {"input0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir disk;
        for (const auto& [name, bytes] : c.files) {
            WriteFile(disk.File(name), bytes);
        }
        RunProcess({QRV_BINARY, "list", disk.File("sound.qrv")});
        EXPECT_EQ(disk.Names(), c.left);
    }
}

}  // namespace
}  // namespace qrv::test
