#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

    std::size_t Rows() const { return listing_.RowCount(); }
    // The input's entries when it is well-formed.
    const std::optional<std::vector<Bytes>>& Entries() const { return entries_; }

    // Runs `command` on `selection` with the failure `faultChoice` picks, then checks:
    //  - no work file is left, and the folder holds the input files only;
    //  - a refusal, or a failure before `writtenLine` was logged, left the archive as
    //    it was;
    //  - a change is made only to an archive that was listed, and the archive then
    //    still lists, with `rowsAfter` rows: even a damaged archive must not be made
    //    worse;
    //  - on a well-formed archive, a change leaves a well-formed archive holding
    //    exactly `expected`, which is nothing when the selection allows no change;
    //  - on a well-formed archive, a change that is allowed and meets no failure is done.
    void Run(const std::vector<std::size_t>& selection,
             const std::optional<std::vector<Bytes>>& expected, std::size_t rowsAfter,
             std::uint8_t faultChoice, const std::string& writtenLine, const Command& command);

  private:
    [[noreturn]] void Fail(const std::string& what) const;
    void Expect(bool holds, const std::string& what) const {
        if (!holds) {
            Fail(what);
        }
    }
    void ExpectChangedTo(const std::vector<Bytes>& expected) const;
    bool Logged(const std::string& message) const;

    Bytes archive_;
    bool additionalGiven_;
    bool listed_ = false;  // by the analysis before the command
    std::optional<std::vector<Bytes>> entries_;
    core::EditorState state_;
    core::Listing listing_;
    core::Log log_;
    test::ScriptedDialogs dialogs_;
    ops::Session session_{state_, listing_, log_, dialogs_};
};

}  // namespace qrv::fuzz
