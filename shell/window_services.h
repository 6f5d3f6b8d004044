#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/dialogs.h"
#include "preview/entry_preview.h"

namespace qrv::shell {

// What the window asks of its surroundings. The program passes the real dialogs and
// file choosers; the window tests pass scripted ones.
struct WindowServices {
    platform::Dialogs& dialogs;
    // The file-open dialog with a filter such as "TavrenQRV文件 (*.qrv)"; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& filter)> chooseFile;
    // The folder chooser of the directory box, opened at `start`; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& start)> chooseFolder;
    // The settings file.
    std::string settingsPath;
    // Where an entry's preview sounds: the system's device, or nothing in tests.
    preview::AudioOutputChoice previewOutput = preview::AudioOutputChoice::System;
};

}  // namespace qrv::shell
