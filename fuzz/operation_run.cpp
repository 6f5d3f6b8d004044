#include "fuzz/operation_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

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
    platform::faults::Reset();
    state_.verboseAnalysis = true;
    try {
        listed_ =
            core::AnalyseArchive(ArchivePath(), additionalGiven_, state_, listing_, log_).outcome ==
            core::AnalysisOutcome::Listed;
    } catch (const platform::Error& error) {
        Fail(std::string("the analysis threw: ") + error.what());
    }
    Expect(!entries_ || listing_.RowCount() == entries_->size(),
           "a well-formed archive was not listed whole");
    log_.Clear();
}

void OperationRun::Run(const std::vector<std::size_t>& selection,
                       const std::optional<std::vector<Bytes>>& expected, std::size_t rowsAfter,
                       std::uint8_t faultChoice, const std::string& writtenLine,
                       const Command& command) {
    const ops::CommandInput input{ArchivePath(), additionalGiven_ ? AdditionalPath() : "",
                                  ArchivePath() + ".out", selection};
    const std::optional<Fault> fault = ChooseFault(faultChoice);
    platform::faults::Reset();
    if (fault) {
        platform::faults::FailNth(fault->kind, fault->n, fault->n % 2 ? EIO : ENOSPC);
    }
    std::optional<ops::OperationResult> result;
    try {
        result = command(session_, input);
    } catch (const platform::Error& error) {
        log_.Append(std::string("(thrown) ") + error.what());
    } catch (const std::exception& error) {
        // Caught rather than left to terminate(), so that the command's own clean-up runs.
        Fail(std::string("the command threw a fault of the program: ") + error.what());
    }
    const bool faultMet = fault && platform::faults::Count(fault->kind) >= fault->n;
    platform::faults::Reset();

    Expect(core::FindWorkFiles(ArchivePath()).empty(), "a work file was left");
    std::vector<std::string> inputNames{"sound.qrv"};
    if (additionalGiven_) {
        inputNames.insert(inputNames.begin(), "extra.wav");
    }
    Expect(FolderNames() == inputNames, "the folder holds more than the input files");

    Expect(!result || result->outcome != ops::Outcome::Cancelled,
           "cancelled though every box was answered OK");
    const bool done = result && result->outcome == ops::Outcome::Done;
    if (done) {
        Expect(listed_, "an archive that was not listed was changed");
        Expect(result->analysis && result->analysis->outcome == core::AnalysisOutcome::Listed,
               "a change left an archive that no longer lists");
        Expect(listing_.RowCount() == rowsAfter, "a change left the wrong number of rows");
    }
    if (done || (!result && Logged(writtenLine))) {
        if (entries_) {
            Expect(expected.has_value(),
                   "a well-formed archive changed on a selection that allows no change");
            ExpectChangedTo(*expected);
        }
    } else {
        Expect(test::ReadFile(ArchivePath()) == archive_,
               "the archive changed though the command was refused or failed");
        Expect(!entries_ || !expected || faultMet,
               "a change of a well-formed archive was not done");
    }
}

void OperationRun::ExpectChangedTo(const std::vector<Bytes>& expected) const {
    const std::optional<std::vector<Bytes>> after =
        WellFormedEntries(test::ReadFile(ArchivePath()));
    Expect(after.has_value(), "the changed archive is not well-formed");
    Expect(*after == expected, "the changed archive does not hold the expected entries");
    Expect(core::VerifyArchive(ArchivePath()).WellFormed(),
           "VerifyArchive finds fault with the changed archive");
}

bool OperationRun::Logged(const std::string& message) const {
    const auto& messages = log_.Messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

void OperationRun::Fail(const std::string& what) const {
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
