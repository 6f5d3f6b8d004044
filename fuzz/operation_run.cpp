/*
 * Puts one command through a trial on an archive written to disk, optionally with one chosen
 * platform call made to fail, and reports each broken rule through Fail. The constructor writes
 * the input and takes a baseline from a first analysis; an import folder, if needed, has to be
 * written before Run. Run executes the command, compares the file on disk with the original bytes
 * or the expected entries, and then analyses it again from fresh state. A value in entries_ means
 * the input was well-formed, which turns on the stricter checks.
 */
#include "fuzz/operation_run.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "core/archive_analysis.h"
#include "core/archive_verify.h"
#include "core/work_files.h"
#include "platform/error.h"
#include "platform/fault_injection.h"

namespace qrv::fuzz {

OperationRun::OperationRun(const Bytes& archive, const std::optional<Bytes>& additional)
    : archive_(archive), additionalGiven_(additional.has_value()) {
    WriteInputFiles(archive, additional);
    entries_ = WellFormedEntries(archive);
    // Clears fault injection first, so that the baseline analysis does not meet a failure armed
    // earlier.
    platform::faults::Reset();
    state_.verboseAnalysis = true;
    try {
        listed_ = core::AnalyseArchive(ArchivePath(), qrv::core::OptionsOf(state_), state_,
                                       listing_, log_)
                      .outcome == core::AnalysisOutcome::Listed;
    } catch (const platform::Error& error) {
        Fail(std::string("the analysis threw: ") + error.what());
    }
    rowsListed_ = listing_.RowCount();
    // Three entries must give three rows. For a malformed archive either result is accepted and
    // merely remembered in listed_ and rowsListed_.
    Expect(!entries_ || rowsListed_ == entries_->size(),
           "a well-formed archive was not listed whole");
    // Fail prints this log as that of the command, so the messages of the first analysis must go.
    log_.Clear();
}

// Setting importFolderGiven_ makes ExpectOnlyInputFiles accept the folder as input instead of
// reporting it as left behind.
void OperationRun::WriteImportFolder(const std::map<std::string, Bytes>& files) {
    std::filesystem::create_directory(ImportFolderPath());
    for (const auto& [name, bytes] : files) {
        test::WriteFile(ImportFolderPath() + "/" + name, bytes);
    }
    importFolderGiven_ = true;
}

// An empty expected means that the selection allows no change; rowsAfter counts only if the
// command reports Done.
void OperationRun::Run(const std::vector<std::size_t>& selection,
                       const std::optional<std::vector<Bytes>>& expected, std::size_t rowsAfter,
                       std::uint8_t faultChoice, const Command& command) {
    const ops::CommandInput input{.archivePath = ArchivePath(),
                                  .additionalPath = additionalGiven_ ? AdditionalPath() : "",
                                  .extractionDir = ArchivePath() + ".out",
                                  .selection = selection};
    fault_ = ChooseFault(faultChoice);
    platform::faults::Reset();
    if (fault_) {
        // The parity of n picks the error: the third call fails with EIO, the fourth with ENOSPC.
        platform::faults::FailNth(fault_->kind, fault_->n, fault_->n % 2 ? EIO : ENOSPC);
    }
    // Stays empty if the command throws; a platform::Error is then judged below like a refusal,
    // with the archive required to be untouched.
    std::optional<ops::OperationResult> result;
    try {
        result = command(session_, input);
    } catch (const platform::Error& error) {
        log_.Append(std::string("(thrown) ") + error.what());
    } catch (const std::exception& error) {
        // Caught rather than left to terminate(), so that the command's own clean-up runs.
        Fail(std::string("the command threw a fault of the program: ") + error.what());
    }
    // Read before Reset. With n at 3 and only two such calls made, the fault never struck, so it
    // excuses nothing below.
    const bool faultMet = fault_ && platform::faults::Count(fault_->kind) >= fault_->n;
    // Disarmed here so that the checks' own file access cannot hit the injected failure.
    platform::faults::Reset();

    const Bytes after = test::ReadFile(ArchivePath());
    Expect(!result || result->outcome != ops::Outcome::Cancelled,
           "cancelled though every box was answered OK");
    const bool done = result && result->outcome == ops::Outcome::Done;
    if (done) {
        Expect(listed_, "an archive that was not listed was changed");
        if (entries_) {
            Expect(expected.has_value(),
                   "a well-formed archive changed on a selection that allows no change");
            ExpectChangedTo(*expected);
        }
        // Once the change is made, a failing closing analysis is only a warning.
        Expect(result->analysis || faultMet, "a change was done without its closing analysis");
        if (result->analysis) {
            Expect(result->analysis->outcome == core::AnalysisOutcome::Listed,
                   "a change left an archive that no longer lists");
            Expect(listing_.RowCount() == rowsAfter, "a change left the wrong number of rows");
        }
    } else {
        Expect(after == archive_, result ? "the archive changed though the command was refused"
                                         : "the archive changed though the command failed");
        // Not changing is acceptable for a malformed archive, a selection that allows no change,
        // or a fault that struck.
        Expect(!entries_ || !expected || faultMet,
               "a change of a well-formed archive was not done");
    }

    // A work file stays only where removing it was what failed; the next run removes it.
    if (!(faultMet && fault_->kind == platform::Call::Unlink)) {
        ExpectOnlyInputFiles("after the command");
    }
    // If five rows become three, the next analysis must show three after Done, but still five
    // after a refusal or failure.
    ExpectNextAnalysisKeeps(after, done || listed_, done ? rowsAfter : rowsListed_);
}

void OperationRun::ExpectOnlyInputFiles(const std::string& when) const {
    Expect(core::FindWorkFiles(ArchivePath()).empty(), "a work file was left " + when);
    std::vector<std::string> inputNames{"sound.qrv"};
    if (additionalGiven_) {
        inputNames.insert(inputNames.begin(), "extra.wav");
    }
    if (importFolderGiven_) {
        inputNames.insert(inputNames.begin(), "import");
    }
    Expect(FolderNames() == inputNames, "the folder holds more than the input files " + when);
}

// Uses its own state, listing and log, so the result rests on what is on disk and not on what the
// command left in memory.
void OperationRun::ExpectNextAnalysisKeeps(const Bytes& after, bool listed,
                                           std::size_t rows) const {
    core::EditorState state;
    core::Listing listing;
    core::Log log;
    core::AnalysisOutcome outcome{};
    try {
        outcome =
            core::AnalyseArchive(ArchivePath(), qrv::core::OptionsOf(state), state, listing, log)
                .outcome;
    } catch (const platform::Error& error) {
        Fail(std::string("the next analysis threw: ") + error.what());
    }
    Expect(test::ReadFile(ArchivePath()) == after, "the next analysis changed the archive");
    // Has no exception for a failed Unlink: faults are disarmed by now, so this analysis must have
    // removed any leftover work file.
    ExpectOnlyInputFiles("after the next analysis");
    Expect((outcome == core::AnalysisOutcome::Listed) == listed,
           listed ? "the next analysis no longer lists the archive"
                  : "the next analysis lists an archive the first one refused");
    Expect(!listed || listing.RowCount() == rows,
           "the next analysis lists the wrong number of rows");
}

// Checks the result twice, by comparing the parsed entries and by asking the core's own
// VerifyArchive.
void OperationRun::ExpectChangedTo(const std::vector<Bytes>& expected) const {
    const std::optional<std::vector<Bytes>> after =
        WellFormedEntries(test::ReadFile(ArchivePath()));
    Expect(after.has_value(), "the changed archive is not well-formed");
    Expect(*after == expected, "the changed archive does not hold the expected entries");
    Expect(core::VerifyArchive(ArchivePath()).WellFormed(),
           "VerifyArchive finds fault with the changed archive");
}

// Prints the context before handing over to fuzz::Fail. During construction fault_ is still empty,
// so no injected call is named.
void OperationRun::Fail(const std::string& what) const {
    if (fault_) {
        std::fprintf(stderr, "injected: %s call #%ld fails\n", platform::CallName(fault_->kind),
                     fault_->n);
    }
    std::fprintf(stderr, "log of the command:\n");
    for (const std::string& message : log_.Messages()) {
        std::fprintf(stderr, "  %s\n", message.c_str());
    }
    for (const platform::MessageBox& box : dialogs_.Shown()) {
        std::fprintf(stderr, "  box: %s\n", box.text.c_str());
    }
    fuzz::Fail(what);
}

}  // namespace qrv::fuzz
