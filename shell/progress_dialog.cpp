/*
 * Counts the time from construction and opens the dialog at the first Show after the delay. Each
 * Start begins a new count, reusing the dialog if it is open. Show returns false once the user has
 * cancelled.
 */
#include "shell/progress_dialog.h"
#include "platform/translate.h"

#include <QCoreApplication>

namespace qrv::shell {
namespace {

constexpr int kSteps = 1000;           // the bar counts in thousandths
constexpr qint64 kEventsEveryMs = 30;  // how often the window is kept responsive

}  // namespace

ProgressDialogView::ProgressDialogView(QWidget* parent, std::chrono::milliseconds delay)
    : parent_(parent), delay_(delay) {
    sinceStart_.start();
}

ProgressDialogView::~ProgressDialogView() {
    delete dialog_;
}

void ProgressDialogView::Start(const std::string& what, std::int64_t total) {
    what_ = QString::fromStdString(what);
    total_ = total;
    if (dialog_) {
        dialog_->setLabelText(what_);
        dialog_->setValue(0);
    }
}

bool ProgressDialogView::Show(std::int64_t done) {
    if (!dialog_) {
        if (sinceStart_.elapsed() < delay_.count()) {
            return true;
        }
        Open();
    } else if (sinceEvents_.elapsed() < kEventsEveryMs) {
        return !dialog_->wasCanceled();
    }
    // A total of 0 leaves the bar at 0 instead of dividing by it; 250 of 2000 gives 125.
    const int value = total_ > 0 ? static_cast<int>(done * kSteps / total_) : 0;
    dialog_->setValue(value);
    QCoreApplication::processEvents();
    sinceEvents_.start();
    return !dialog_->wasCanceled();
}

void ProgressDialogView::Open() {
    dialog_ = new QProgressDialog(what_, Tr("取消"), 0, kSteps, parent_);
    dialog_->setWindowTitle(QStringLiteral("QRV Editor"));
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setMinimumDuration(0);
    // With these on, reaching 1000 would reset and hide the dialog, though another Start may
    // follow.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->show();
}

}  // namespace qrv::shell
