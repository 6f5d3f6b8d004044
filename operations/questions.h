#pragma once

#include <cstddef>
#include <string>

namespace qrv::ops {

// What a routine asks before it goes ahead, with the numbers it asks about. The
// front end decides how it is put: the window as a box of its own choosing, qrv by
// taking the command itself as the answer.
struct Question {
    enum class Topic {
        DeleteEntries,  // deleting the selected entries
        ReplaceEntry,   // replacing the selected entry's data
        ImportFolder,   // replacing `replaced` entries and appending `appended`
        RestoreBackup,  // putting the backup in the archive's place
    };
    Topic topic = Topic::DeleteEntries;
    std::size_t replaced = 0;
    std::size_t appended = 0;

    bool operator==(const Question&) const = default;
};

// The question in the user's words.
std::string QuestionText(const Question& question);

// How a routine asks the user whether to go ahead: the window shows a box, qrv takes
// running the command as the answer, tests script it.
class Questions {
  public:
    virtual ~Questions() = default;
    // True when the user goes ahead.
    virtual bool Confirm(const Question& question) = 0;
};

}  // namespace qrv::ops
