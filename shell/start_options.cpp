/*
 * Turns the command line into a StartOptions and, unless it asks for messages, silences the media
 * libraries.
 */
#include "shell/start_options.h"

#include <QCoreApplication>

#include "preview/media_messages.h"

namespace qrv::shell {

StartOptions ReadStartOptions(const QStringList& arguments) {
    StartOptions options;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!optionsEnded && argument == QLatin1String("--")) {
            // Only the first "--" is consumed; a second one is taken as the archive.
            optionsEnded = true;
        } else if (!optionsEnded &&
                   (argument == QLatin1String("-v") || argument == QLatin1String("--verbose"))) {
            options.verbose = true;
        } else if (options.archive.isEmpty()) {
            // Later names are ignored. An unknown option such as "-x" lands here too, as a file
            // name.
            options.archive = argument;
        }
    }
    return options;
}

StartOptions ApplyStartOptions() {
    StartOptions options = ReadStartOptions(QCoreApplication::arguments());
    if (!options.verbose) {
        preview::QuietMediaLibraries();
    }
    return options;
}

}  // namespace qrv::shell
