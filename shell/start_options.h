#pragma once

#include <QString>
#include <QStringList>

namespace qrv::shell {

// What the window is started with, besides Qt's own options.
struct StartOptions {
    bool verbose = false;  // -v, --verbose: Qt's and the media libraries' notes on stderr
    QString archive;       // ARCHIVE, opened and analysed at start; empty when not given
};

// Reads the program's arguments as QApplication leaves them (its own, such as -platform,
// taken out; the program's name first): -v or --verbose, and the first other argument
// as ARCHIVE. After "--" every argument is a file name, so that "-- -v" opens a file
// named "-v".
StartOptions ReadStartOptions(const QStringList& arguments);

// The window's start, once the QApplication is made: reads its arguments, and keeps the
// media libraries quiet (preview::QuietMediaLibraries) unless -v asks for their messages.
StartOptions ApplyStartOptions();

}  // namespace qrv::shell
