#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/archive_analysis.h"
#include "core/record_key.h"
#include "operations/append_entry.h"
#include "operations/create_archive.h"
#include "operations/session.h"
#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/file_helpers.h"
#include "platform/file_stream.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scripted_dialogs.h"

namespace qrv::ops {

// Shows a refusal readably in test failures.
inline void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << (refusal.kind == Refusal::Kind::Notice ? "[notice] " : "[error] ") << refusal.text
         << (refusal.remedy == Refusal::Remedy::CheckArchive     ? " (+ where to check)"
             : refusal.remedy == Refusal::Remedy::ReplaceArchive ? " (+ how to replace)"
                                                                 : "")
         << (refusal.inLog ? " (in the log)" : "");
}

}  // namespace qrv::ops

namespace qrv::platform {

// Shows a call kind by its name in test failures (the failing kind of a sweep).
inline void PrintTo(Call kind, std::ostream* out) {
    *out << CallName(kind);
}

}  // namespace qrv::platform

namespace qrv::test {

// Entries of several sizes, some empty, with recognisable bytes.
inline std::vector<Bytes> SampleEntries() {
    return {Bytes{'R', 'I', 'F', 'F'}, Bytes{}, Bytes(300, 0xFF), Bytes{'I', 'D', '3'}, Bytes{}};
}

// An archive "sound.qrv" in a fresh folder, analysed the way the window's analyse
// button does it, with the session a command runs in.
class OperationTest : public ::testing::Test {
  protected:
    // The user's record key is made before any failure is planned: on a new machine the
    // first append would otherwise make it, and take the planned failure for it.
    void SetUp() override {
        platform::faults::Reset();
        core::LoadOrCreateRecordKey();
    }
    void TearDown() override { platform::faults::Reset(); }

    // Writes the archive and analyses it; the analysis' own log lines are dropped.
    void Open(const Bytes& bytes) {
        WriteFile(archive_, bytes);
        Analyse();
    }
    void Analyse() {
        state_.verboseAnalysis = true;
        ASSERT_EQ(
            core::AnalyseArchive(archive_, qrv::core::OptionsOf(state_), state_, listing_, log_)
                .outcome,
            core::AnalysisOutcome::Listed);
        log_.Clear();
    }

    std::string Additional(const Bytes& bytes) {
        const std::string path = dir_.File("extra.wav");
        WriteFile(path, bytes);
        return path;
    }

    // A change made in place whose archive writes fail from the `nth` on once its record
    // is synced, and so does putting the old bytes back: the archive is left part
    // written beside its uncommitted rollback record, as a run killed there leaves it.
    // The record is the first file the change creates, and the second sync after that
    // (the folder's) is the last before the archive is written.
    template <typename Command>
    void InterruptInPlace(Command command, long nth) {
        bool recordCreated = false;
        int syncs = 0;
        platform::faults::SetHook([&](platform::Call kind) {
            recordCreated = recordCreated || kind == platform::Call::Create;
            if (recordCreated && kind == platform::Call::Sync && ++syncs == 2) {
                platform::faults::FailNth(platform::Call::Write, nth, EIO, true);
            }
        });
        EXPECT_THROW(command(), platform::Error);
        platform::faults::Reset();
    }
    // An append cut off after its header word, before its data.
    void InterruptAppend(const std::string& additional) {
        InterruptInPlace(
            [&] { ops::AppendCommand(session_, Input({}, additional), ops::BackupWhen::Never); },
            2);
    }

    // Changes of SampleEntries() that are made in the archive itself: entry 2 replaced
    // by as many bytes (the file `extra`), entries 0 and 3 replaced so and one appended
    // (an import of the folder `folder`), the last two entries deleted; with the
    // archive before and after each.
    struct InPlaceSamples {
        Bytes before;
        Bytes replaced;
        Bytes imported;
        Bytes deleted;
        std::string extra;
        std::string folder;
    };
    InPlaceSamples WriteInPlaceSamples() {
        std::vector<Bytes> replaced = SampleEntries();
        replaced[2] = Bytes(300, 'n');
        std::vector<Bytes> imported = SampleEntries();
        imported[0] = Bytes{'W', 'A', 'V', 'E'};
        imported[3] = Bytes{'M', 'P', '3'};
        imported.push_back(Bytes(5, 'k'));
        std::vector<Bytes> kept = SampleEntries();
        kept.resize(3);
        InPlaceSamples samples{BuildArchive(SampleEntries()), BuildArchive(replaced),
                               BuildArchive(imported),        BuildArchive(kept),
                               Additional(replaced[2]),       dir_.File("edited")};
        platform::CreateDirectory(samples.folder);
        WriteFile(samples.folder + "/0.WAV", imported[0]);
        WriteFile(samples.folder + "/3.NA", imported[3]);
        WriteFile(samples.folder + "/5.NA", imported[5]);
        return samples;
    }

    // qrv create and qrv pack writing a new archive at `path`.
    ops::OperationResult Create(const std::string& path, const std::vector<std::string>& files,
                                ops::ExistingArchive existing = ops::ExistingArchive::Keep) {
        return ops::CreateCommand(session_, {.archivePath = path}, files, existing);
    }
    ops::OperationResult Pack(const std::string& path, const std::string& folder,
                              ops::ExistingArchive existing = ops::ExistingArchive::Keep) {
        return ops::PackCommand(session_, {.archivePath = path}, folder, existing);
    }

    ops::CommandInput Input(std::vector<std::size_t> selection,
                            const std::string& additional = "") const {
        return {.archivePath = archive_,
                .additionalPath = additional,
                .extractionDir = dir_.File("out"),
                .selection = std::move(selection)};
    }

    bool HasLine(const std::string& message) const {
        const auto& messages = log_.Messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    Bytes ArchiveBytes() const { return ReadFile(archive_); }

    // The command did not go ahead for `refusal`, and asked nothing on the way.
    void ExpectRefused(const ops::OperationResult& result, const ops::Refusal& refusal) const {
        EXPECT_EQ(result.outcome, ops::Outcome::Refused);
        EXPECT_EQ(result.refusal, refusal);
        EXPECT_TRUE(dialogs_.Shown().empty());
        EXPECT_TRUE(dialogs_.Asked().empty());
    }

    // Writes a sparse archive `below` bytes under the 32-bit limit, holding one entry
    // (starting with 'R'), and returns that entry's size.
    std::int32_t WriteSparseArchive(std::int32_t below) {
        const std::int32_t size = 2'147'483'647 - 20 - below;
        Bytes head;
        PutWord(head, 0, 8 + size + 4);  // TrailerOffset
        PutWord(head, 4, size);
        head.push_back('R');
        WriteFile(archive_, head);
        Bytes tail;
        PutWord(tail, 0, 4);         // the table: entry 0's size word
        PutWord(tail, 4, 1);         // EntryCount
        PutWord(tail, 8, 8 + size);  // TableOffset
        auto file = platform::FileStream::Open(archive_, platform::Access::ReadWrite,
                                               platform::Share::Exclusive);
        file.WriteAt(8 + std::int64_t{size}, tail.data(), tail.size());
        return size;
    }

    // Every kind of system call an operation makes.
    static std::vector<platform::Call> AllCalls() {
        using platform::Call;
        return {Call::Open, Call::Create,   Call::Read,     Call::Write,  Call::Sync,  Call::Rename,
                Call::Link, Call::Truncate, Call::Allocate, Call::Unlink, Call::Mkdir, Call::Look};
    }

    // Runs `command` after `prepare` again and again, making the 1st, 2nd, ... call of
    // each kind in `kinds` fail, with EIO and then with ENOSPC, until it runs clean;
    // `check(failed)` runs after each, with the failing kind in `injectedKind_`.
    // Returns the number of failures injected.
    template <typename Prepare, typename Command, typename Check>
    long ForEveryFailure(const std::vector<platform::Call>& kinds, Prepare prepare, Command command,
                         Check check) {
        long injected = 0;
        for (const platform::Call kind : kinds) {
            for (const int error : {EIO, ENOSPC}) {
                for (long n = 1;; ++n) {
                    SCOPED_TRACE(std::string(platform::CallName(kind)) + " call #" +
                                 std::to_string(n) + ", errno " + std::to_string(error));
                    prepare();
                    platform::faults::Reset();
                    platform::faults::FailNth(kind, n, error);
                    bool failed = false;
                    try {
                        command();
                    } catch (const platform::Error&) {
                        failed = true;
                    }
                    const long calls = platform::faults::Count(kind);
                    platform::faults::Reset();
                    injectedKind_ = kind;
                    check(failed);
                    if (calls < n) {
                        break;  // the planned failure was never reached: that run was clean
                    }
                    ++injected;
                }
            }
        }
        return injected;
    }

    // Runs `command` on the archive `before` under every failure (ForEveryFailure).
    // After each run the archive is `before` and a failure was reported, or it is
    // `after` and the command reported success; `check` holds; and the folder holds
    // exactly `folder`, at once unless a removal was what failed, and in any case once
    // the next analysis has run, which leaves the archive as it was.
    // Returns the number of failures injected.
    template <typename Command, typename Check>
    long ExpectWholeUnderEveryFailure(const Bytes& before, const Bytes& after,
                                      const std::vector<std::string>& folder, Command command,
                                      Check check) {
        return ForEveryFailure(
            AllCalls(), [&] { Open(before); }, command,
            [&](bool failed) {
                const Bytes result = ArchiveBytes();
                EXPECT_TRUE(result == (failed ? before : after)) << (failed ? "failed" : "done");
                check(failed);
                if (injectedKind_ != platform::Call::Unlink) {
                    EXPECT_EQ(Folder(), folder);
                }
                ExpectNextAnalysisKeeps(result);
                EXPECT_EQ(Folder(), folder);
            });
    }
    template <typename Command>
    long ExpectWholeUnderEveryFailure(const Bytes& before, const Bytes& after,
                                      const std::vector<std::string>& folder, Command command) {
        return ExpectWholeUnderEveryFailure(before, after, folder, command, [](bool) {});
    }

    // The next analysis (which recovers interrupted work) leaves the archive as `bytes`.
    void ExpectNextAnalysisKeeps(const Bytes& bytes) {
        core::EditorState state;
        core::Listing listing;
        core::Log log;
        EXPECT_NO_THROW(
            core::AnalyseArchive(archive_, qrv::core::OptionsOf(state), state, listing, log));
        EXPECT_EQ(ArchiveBytes(), bytes);
    }

    std::vector<std::string> Folder() const { return dir_.Names(); }

    platform::Call injectedKind_ = platform::Call::Open;
    TempDir dir_;
    std::string archive_ = dir_.File("sound.qrv");
    core::EditorState state_;
    core::Listing listing_;
    core::Log log_;
    ScriptedDialogs dialogs_;
    ops::Session session_{state_, listing_, log_, dialogs_};
};

}  // namespace qrv::test
