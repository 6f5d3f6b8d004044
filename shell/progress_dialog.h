#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <chrono>

#include "operations/progress.h"

namespace qrv::shell {

// Shows a long command's progress in a modal dialog with a cancel button. The dialog
// appears only once the command has run for `delay`, so short commands show nothing;
// from then on it keeps the window responsive and blocks every other command.
class ProgressDialogView : public qrv::ops::ProgressView {
  public:
    ProgressDialogView(QWidget* parent, std::chrono::milliseconds delay);
    ~ProgressDialogView() override;
    ProgressDialogView(const ProgressDialogView&) = delete;
    ProgressDialogView& operator=(const ProgressDialogView&) = delete;

    void Start(const std::string& what, std::int64_t total) override;
    bool Show(std::int64_t done) override;

  private:
    void Open();

    QWidget* parent_;
    std::chrono::milliseconds delay_;
    QElapsedTimer sinceStart_;
    QElapsedTimer sinceEvents_;
    QPointer<QProgressDialog> dialog_;
    QString what_;
    std::int64_t total_ = 0;
};

}  // namespace qrv::shell
