#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace qrv::test {

// Writes the shell script `body` as the program `name` in `dir`, runnable by this user
// alone; returns its path.
inline QString WriteScript(const QTemporaryDir& dir, const QString& name, const char* body) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qFatal("cannot write %s", qPrintable(path));
    }
    file.write(body);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Points QRV_WEB_OPENER at a script that appends each address it is given to a file, for as
// long as the recorder lives, so a test sees what the browser would have been asked to open.
class OpenerRecorder {
  public:
    OpenerRecorder() {
        const QString script =
            WriteScript(dir_, QStringLiteral("opener.sh"),
                        "#!/bin/sh\nprintf '%s' \"$1\" >> \"$(dirname \"$0\")/opened.txt\"\n");
        qputenv("QRV_WEB_OPENER", script.toLocal8Bit());
    }
    ~OpenerRecorder() { qunsetenv("QRV_WEB_OPENER"); }
    OpenerRecorder(const OpenerRecorder&) = delete;
    OpenerRecorder& operator=(const OpenerRecorder&) = delete;

    // Everything the opener received so far, one address after the other.
    QString Recorded() const {
        QFile file(dir_.filePath(QStringLiteral("opened.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool AnythingOpened() const {
        return QFile::exists(dir_.filePath(QStringLiteral("opened.txt")));
    }

  private:
    QTemporaryDir dir_;
};

}  // namespace qrv::test
