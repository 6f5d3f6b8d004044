#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/editor_state.h"
#include "core/listing.h"
#include "core/log.h"
#include "fuzz/fuzz_support.h"
#include "operations/session.h"
#include "tests/support/scripted_dialogs.h"

namespace qrv::fuzz {

// One change of an archive the way the window makes it: the files are written, the
// archive is analysed as the analyse button does it, then a command runs with a user
// who answers OK to every box, and its result is judged.
class OperationRun {
  public:
    using Command = std::function<ops::OperationResult(ops::Session&, const ops::CommandInput&)>;

    // `additional`, when given, is written as the additional file.
    OperationRun(const Bytes& archive, const std::optional<Bytes>& additional);

    std::size_t Rows() const { return rowsListed_; }
    // Writes the folder an import reads (fuzz::ImportFolderPath()): file names and bytes.
    void WriteImportFolder(const std::map<std::string, Bytes>& files);
    // The input's entries when it is well-formed.
    const std::optional<std::vector<Bytes>>& Entries() const { return entries_; }

    // Runs `command` on `selection` with the failure `faultChoice` picks, then checks:
    //  - a command that throws (a reported failure) or refuses leaves the archive byte
    //    for byte as it was;
    //  - a command that is done changed an archive that was listed, and on a
    //    well-formed archive left a well-formed one holding exactly `expected` (which
    //    is nothing when the selection allows no change);
    //  - on a well-formed archive, a change that is allowed and meets no failure is done;
    //  - a work file is left beside the archive only when a removal was made to fail;
    //  - the next analysis, with nothing failing, leaves the archive as the command
    //    left it, lists it as before (with `rowsAfter` rows after a change: even a
    //    damaged archive must not be made worse), and leaves no work file, only the
    //    input files.
    void Run(const std::vector<std::size_t>& selection,
             const std::optional<std::vector<Bytes>>& expected, std::size_t rowsAfter,
             std::uint8_t faultChoice, const Command& command);

  private:
    [[noreturn]] void Fail(const std::string& what) const;
    void Expect(bool holds, const std::string& what) const {
        if (!holds) {
            Fail(what);
        }
    }
    void ExpectChangedTo(const std::vector<Bytes>& expected) const;
    void ExpectOnlyInputFiles(const std::string& when) const;
    // Analyses the archive as the next command would, with nothing failing, and checks
    // that it stays `after` and lists (or not) as `listed` says, with `rows` rows.
    void ExpectNextAnalysisKeeps(const Bytes& after, bool listed, std::size_t rows) const;

    Bytes archive_;
    bool additionalGiven_;
    bool importFolderGiven_ = false;
    bool listed_ = false;  // by the analysis before the command
    std::size_t rowsListed_ = 0;
    std::optional<Fault> fault_;
    std::optional<std::vector<Bytes>> entries_;
    core::EditorState state_;
    core::Listing listing_;
    core::Log log_;
    test::ScriptedDialogs dialogs_;
    ops::Session session_{state_, listing_, log_, dialogs_};
};

}  // namespace qrv::fuzz
