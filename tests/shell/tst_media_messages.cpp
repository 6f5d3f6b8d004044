// The window's own arguments, and the media libraries' notes on stderr: none unless -v
// asks for them. The window runs in a program of its own (window_play_probe), started
// as qrv-editor is, because the libraries speak once per process.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "shell/start_options.h"
#include "tests/support/archive_builder.h"
#include "tests/support/sound_files.h"

using qrv::test::Bytes;

namespace {

// What the media libraries print when let through: FFmpeg's "[mp3 @ 0x55…] …", Qt
// Multimedia's backend's own debug lines and its logging categories.
const QStringList kMediaMarks{" @ 0x", ">>>>", "qt.multimedia"};

bool HasMediaMessage(const QString& err) {
    return std::any_of(kMediaMarks.begin(), kMediaMarks.end(),
                       [&](const QString& mark) { return err.contains(mark); });
}

struct ProbeRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the window with its settings in `folder` (a private one, as a runtime folder must be).
ProbeRun RunWindow(const QStringList& arguments, const QString& folder) {
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", folder);
    // Qt warns as it starts when there is none: not the libraries' word, and not this test's.
    environment.insert("XDG_RUNTIME_DIR", folder);
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(QRV_WINDOW_PROBE), arguments);
    if (!window.waitForFinished(60'000)) {
        window.kill();
        window.waitForFinished();
    }
    return {window.exitStatus() == QProcess::NormalExit ? window.exitCode() : -1,
            QString::fromUtf8(window.readAllStandardOutput()),
            QString::fromUtf8(window.readAllStandardError())};
}

}  // namespace

class TestMediaMessages : public QObject {
    Q_OBJECT

  private slots:
    void startOptions_data();
    void startOptions();
    void theMediaLibrariesSpeakOnlyWithVerbose_data();
    void theMediaLibrariesSpeakOnlyWithVerbose();
};

void TestMediaMessages::startOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<QString>("archive");

    QTest::newRow("nothing") << QStringList{} << false << "";
    QTest::newRow("an archive") << QStringList{"a.qrv"} << false << "a.qrv";
    QTest::newRow("-v first") << QStringList{"-v", "a.qrv"} << true << "a.qrv";
    QTest::newRow("--verbose last") << QStringList{"a.qrv", "--verbose"} << true << "a.qrv";
    QTest::newRow("the first archive counts") << QStringList{"a.qrv", "b.qrv"} << false << "a.qrv";
    QTest::newRow("after --, -v is a file") << QStringList{"--", "-v"} << false << "-v";
    QTest::newRow("-v, then -- and a file named --verbose")
        << QStringList{"-v", "--", "--verbose"} << true << "--verbose";
}

void TestMediaMessages::startOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, verbose);
    QFETCH(QString, archive);
    const qrv::shell::StartOptions options =
        qrv::shell::ReadStartOptions(QStringList{"qrv-editor"} + arguments);
    QCOMPARE(options.verbose, verbose);
    QCOMPARE(options.archive, archive);
}

// The test's environment names no sound server, so a sound is decoded and then fails
// for want of a device: the libraries have had their say by then.
void TestMediaMessages::theMediaLibrariesSpeakOnlyWithVerbose_data() {
    QTest::addColumn<Bytes>("entry");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("WAV") << qrv::test::SoundFile("tone-1500ms.wav")
                         << "第0个文件无法试听：没有可用的音频输出设备";
    QTest::newRow("MP3") << qrv::test::SoundFile("tone-1500ms.mp3")
                         << "第0个文件无法试听：没有可用的音频输出设备";
    QTest::newRow("not a sound") << Bytes(300, 0x01) << "第0个文件无法试听：不是声音文件";
}

void TestMediaMessages::theMediaLibrariesSpeakOnlyWithVerbose() {
    QFETCH(Bytes, entry);
    QFETCH(QString, logLine);
    QTemporaryDir dir;
    const QString archive = dir.filePath("a.qrv");
    qrv::test::WriteFile(archive.toStdString(), qrv::test::BuildArchive({entry}));

    const ProbeRun quiet = RunWindow({archive}, dir.path());
    QCOMPARE(quiet.exitCode, 0);
    QCOMPARE(quiet.out, logLine + "\n");
    QCOMPARE(quiet.err, QString());

    const ProbeRun verbose = RunWindow({"-v", archive}, dir.path());
    QCOMPARE(verbose.exitCode, 0);
    QCOMPARE(verbose.out, logLine + "\n");
    QVERIFY2(HasMediaMessage(verbose.err), qPrintable(verbose.err));
}

QTEST_GUILESS_MAIN(TestMediaMessages)
#include "tst_media_messages.moc"
