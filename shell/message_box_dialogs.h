#pragma once

#include <QWidget>

#include "platform/dialogs.h"

namespace qrv::shell {

// The program's message boxes as QMessageBox: modal to the program's windows, with
// the box's text, caption, icon, buttons and default button.
class MessageBoxDialogs : public platform::Dialogs {
  public:
    explicit MessageBoxDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    platform::BoxAnswer Show(const platform::MessageBox& box) override;

  private:
    QWidget* parent_;
};

}  // namespace qrv::shell
