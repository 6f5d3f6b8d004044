#pragma once

// The window as the window benchmarks drive it: offscreen, with ARCHIVE chosen by its
// file dialog, every box answered OK (and printed), and its settings in SETTINGS_FILE.
#include <QApplication>
#include <QString>
#include <cstdio>
#include <memory>

#include "shell/main_window.h"

namespace qrv::bench {

class AnswerOk : public platform::Dialogs {
  public:
    platform::BoxAnswer Show(const platform::MessageBox& box) override {
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
        return platform::BoxAnswer::Ok;
    }
};

class BenchWindow {
  public:
    BenchWindow(const char* archive, const char* settingsFile)
        : archive_(QString::fromLocal8Bit(archive)),
          services_{dialogs_, [this](QWidget*, const QString&) { return archive_; },
                    [](QWidget*, const QString&) { return QString(); }, settingsFile},
          form_(services_) {
        form_.show();
        form_.OpenButtonClick();  // the archive chosen, not analysed yet
    }

    shell::TForm1& Form() { return form_; }

  private:
    QString archive_;
    AnswerOk dialogs_;
    shell::WindowServices services_;
    shell::TForm1 form_;
};

// Offscreen, before the application is made.
inline void UseOffscreen() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace qrv::bench
