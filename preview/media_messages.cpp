#include "preview/media_messages.h"

#include <QtGlobal>

extern "C" {
#include <libavutil/log.h>
}

namespace qrv::preview {
namespace {

QtMessageHandler keptMessages = nullptr;  // the handler before ours: Qt's own by default

void DropNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        keptMessages(type, context, message);
    }
}

}  // namespace

void QuietMediaLibraries() {
    // Process-wide: the FFmpeg backend loads the same libavutil as this program.
    av_log_set_level(AV_LOG_FATAL);
    if (keptMessages == nullptr) {
        keptMessages = qInstallMessageHandler(DropNotes);
    }
}

}  // namespace qrv::preview
