#pragma once

#include "platform/dialogs.h"

namespace qrv::ops {

// How a routine asks the user whether to go ahead: the window shows the box, qrv takes
// running the command as the answer, tests script it.
class Questions {
  public:
    virtual ~Questions() = default;
    // True when the user goes ahead. `question` is a box with OK and Cancel
    // (platform::ConfirmBox or platform::QuestionBox).
    virtual bool Confirm(const platform::MessageBox& question) = 0;
};

}  // namespace qrv::ops
