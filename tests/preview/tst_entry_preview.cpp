// Listening to entries without a sound device: the player still loads real WAV and
// MP3 entries and reports their length; what will not play fails with one log line.
#include <QSignalSpy>
#include <QtTest>
#include <cstdlib>

#include "core/archive_analysis.h"
#include "platform/file_stream.h"
#include "preview/entry_preview.h"
#include "tests/support/archive_builder.h"
#include "tests/support/sound_files.h"

using qrv::preview::AudioOutputChoice;
using qrv::preview::EntryPreview;
using qrv::preview::PreviewFailure;
using qrv::test::Bytes;
using qrv::test::SoundFile;

// Lets the enum travel in a QVariant, which test data columns need. It has to stand outside any
// namespace.
Q_DECLARE_METATYPE(AudioOutputChoice)

namespace {

// Bytes that no decoder takes for a sound.
Bytes Noise(std::size_t size) {
    Bytes bytes(size);
    // A fixed seed gives the same bytes in each run, and unsigned arithmetic simply wraps around.
    std::uint32_t state = 12345;
    for (unsigned char& byte : bytes) {
        state = state * 1103515245 + 12345;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps.
        byte = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

// An analysed archive and a preview that logs into `log`.
struct Harness {
    explicit Harness(const std::vector<Bytes>& entries,
                     AudioOutputChoice output = AudioOutputChoice::System)
        : preview(log, output) {
        // The members are ready by now: they are built in the order they are declared, `dir`
        // before `archive` and `log` before the `preview` that refers to it.
        qrv::test::WriteFile(archive, qrv::test::BuildArchive(entries));
        Analyse();
    }
    void Analyse() {
        // A failed QCOMPARE marks the test as failed but returns only from this function.
        QCOMPARE(
            qrv::core::AnalyseArchive(archive, qrv::core::OptionsOf(state), state, listing, log)
                .outcome,
            qrv::core::AnalysisOutcome::Listed);
        // Drops the lines of the analysis, so tests can count those of the preview alone.
        log.Clear();
    }
    // The table offset comes from the analysis, so Analyse has to have filled `state` and
    // `listing` first.
    void Play(std::size_t row) { preview.Play(archive, listing, state.words.tableOffset, row); }
    QString LastLine() const {
        return log.Messages().empty() ? QString() : QString::fromStdString(log.Messages().back());
    }

    qrv::test::TempDir dir;
    std::string archive = dir.File("sound.qrv");
    qrv::core::EditorState state;
    qrv::core::Listing listing;
    // Must stay above `preview`, so that it is built before it and destroyed after it.
    qrv::core::Log log;
    EntryPreview preview;
};

}  // namespace

class TestEntryPreview : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test pairs each function with the one of the same name ending in _data, and runs it once
    // for each row added there.
    void soundsLoadAndReportTheirLength_data();
    void soundsLoadAndReportTheirLength();
    void whatIsNotASoundFailsWithOneLine_data();
    void whatIsNotASoundFailsWithOneLine();
    void anEntryTooLargeIsNotRead();
    void seekPauseAndResumeMoveTheSilentPlayer();
    void lengthsAsMinutesAndSeconds();
};

void TestEntryPreview::soundsLoadAndReportTheirLength_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<AudioOutputChoice>("output");
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("shortest");
    QTest::addColumn<qint64>("longest");
    // The MP3's length is estimated from its bit rate, and its last frame is padded.
    const struct {
        const char* file;
        qint64 shortest;
        qint64 longest;
    } sounds[] = {{"tone-1500ms.wav", 1500, 1500}, {"tone-1500ms.mp3", 1500, 1750}};
    // Two files with two outputs each give four rows. The accepted length depends on the file
    // alone, so it must be known even where nothing can be played.
    for (const auto& sound : sounds) {
        QTest::addRow("%s, no sound device", sound.file)
            << sound.file << AudioOutputChoice::System
            << "第1个文件无法试听：没有可用的音频输出设备" << sound.shortest << sound.longest;
        // 1500 ms is rounded to 0:02, and so is the longest length accepted for the MP3, 1750 ms.
        QTest::addRow("%s, played silently", sound.file)
            << sound.file << AudioOutputChoice::Silent << "开始试听第1个文件（时长 0:02）"
            << sound.shortest << sound.longest;
    }
}

void TestEntryPreview::soundsLoadAndReportTheirLength() {
    QFETCH(QString, file);
    QFETCH(AudioOutputChoice, output);
    QFETCH(QString, line);
    QFETCH(qint64, shortest);
    QFETCH(qint64, longest);
    // The sound is the second entry; the type label plays no part.
    Harness f({Bytes{'x'}, SoundFile(file.toUtf8().constData())}, output);
    // Attached before Play, so that the change to active is counted as well.
    QSignalSpy active(&f.preview, &EntryPreview::ActiveChanged);

    f.Play(1);
    QVERIFY(f.preview.Active());
    // Loading finishes in the event loop, which this macro keeps running for up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(f.log.Messages().size(), std::size_t{1}, 20'000);
    QCOMPARE(f.LastLine(), line);
    QVERIFY2(f.preview.Duration() >= shortest && f.preview.Duration() <= longest,
             qPrintable(QString::number(f.preview.Duration())));

    // Without a device the entry has loaded and stays active but does not play, so Active and
    // Playing differ here.
    const bool playing = output == AudioOutputChoice::Silent;
    QCOMPARE(f.preview.Playing(), playing);
    f.preview.Stop();
    QVERIFY(!f.preview.Active());
    QCOMPARE(f.log.Messages().size(), std::size_t{1});  // stopping is silent
    // One change when the entry started and one when it stopped; neither loading nor a missing
    // device may add another.
    QCOMPARE(active.size(), 2);
    QCOMPARE(active.at(1).at(0).toBool(), false);
}

void TestEntryPreview::whatIsNotASoundFailsWithOneLine_data() {
    QTest::addColumn<Bytes>("entry");
    QTest::newRow("noise") << Noise(4000);
    QTest::newRow("empty") << Bytes{};
    const Bytes wav = SoundFile("tone-1500ms.wav");
    // The first 30 bytes only, so the header begins properly but the sound is missing.
    QTest::newRow("labelled WAV, a cut RIFF header") << Bytes(wav.begin(), wav.begin() + 30);
    QTest::newRow("labelled MP3, text") << Bytes{0xFF, ' ', 'n', 'o', 't', 'e', 's'};
}

void TestEntryPreview::whatIsNotASoundFailsWithOneLine() {
    QFETCH(Bytes, entry);
    // With the silent output, a missing device cannot be the reason for the failure.
    Harness f({entry}, AudioOutputChoice::Silent);
    QSignalSpy failed(&f.preview, &EntryPreview::Failed);
    f.Play(0);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20'000);
    QCOMPARE(failed.at(0).at(0).value<PreviewFailure>(), PreviewFailure::NotSound);
    QCOMPARE(f.log.Messages(), std::vector<std::string>{"第0个文件无法试听：不是声音文件"});
    QVERIFY(!f.preview.Active());
    QTest::qWait(200);  // nothing more comes from the player that was let go
    QCOMPARE(f.log.Messages().size(), std::size_t{1});
}

void TestEntryPreview::anEntryTooLargeIsNotRead() {
    // One entry of 2 GiB, in a sparse file: listed, but refused before any read.
    qrv::test::TempDir dir;
    const std::string archive = dir.File("big.qrv");
    // Chosen to fit a signed 32-bit word even with the 12 bytes added below: 2,000,000,012 is less
    // than 2,147,483,647.
    const std::int32_t size = 2'000'000'000;
    Bytes head;
    // The first word is 2,000,000,012, which lies 4 bytes into the tail, as the tail is written at
    // 2,000,000,008.
    qrv::test::PutWord(head, 0, 8 + size + 4);
    qrv::test::PutWord(head, 4, size);
    head.push_back('R');
    qrv::test::WriteFile(archive, head);
    Bytes tail;
    qrv::test::PutWord(tail, 0, 4);
    qrv::test::PutWord(tail, 4, 1);
    qrv::test::PutWord(tail, 8, 8 + size);
    // Writing far past the end leaves a hole between head and tail. The stream is a temporary, so
    // its exclusive hold ends with this statement and the analysis can open the file.
    qrv::platform::FileStream::Open(archive, qrv::platform::Access::ReadWrite,
                                    qrv::platform::Share::Exclusive)
        .WriteAt(8 + std::int64_t{size}, tail.data(), tail.size());

    qrv::core::EditorState state;
    qrv::core::Listing listing;
    qrv::core::Log log;
    QCOMPARE(qrv::core::AnalyseArchive(archive, qrv::core::OptionsOf(state), state, listing, log)
                 .outcome,
             qrv::core::AnalysisOutcome::Listed);
    log.Clear();
    EntryPreview preview(log);
    QSignalSpy active(&preview, &EntryPreview::ActiveChanged);
    preview.Play(archive, listing, state.words.tableOffset, 0);
    // Checked without waiting: the refusal comes from within Play, before any loading starts.
    QCOMPARE(log.Messages(), std::vector<std::string>{"第0个文件无法试听：文件大于256MB"});
    QVERIFY(!preview.Active());
    // The preview never became active, so there is no change to signal, not even a short one.
    QCOMPARE(active.size(), 0);
}

// Seeking and pausing move the player and log nothing; with nothing playing they do
// nothing at all.
void TestEntryPreview::seekPauseAndResumeMoveTheSilentPlayer() {
    Harness f({SoundFile("tone-1500ms.wav")}, AudioOutputChoice::Silent);
    // Nothing has been played yet, so neither call may leave a position or a pause behind for
    // later.
    f.preview.Seek(700);
    f.preview.Pause();
    QVERIFY(!f.preview.Paused() && f.preview.Position() == 0);

    QSignalSpy positions(&f.preview, &EntryPreview::PositionChanged);
    QSignalSpy paused(&f.preview, &EntryPreview::PausedChanged);
    f.Play(0);
    // The player has to have loaded the entry before a seek can be measured.
    QTRY_VERIFY_WITH_TIMEOUT(f.preview.Playing(), 20'000);
    const std::size_t lines = f.log.Messages().size();

    f.preview.Seek(1000);
    // The player runs on while this is checked, hence the tolerance of 200 ms.
    QVERIFY2(std::abs(f.preview.Position() - 1000) < 200,
             std::to_string(f.preview.Position()).c_str());
    QVERIFY(!positions.isEmpty());
    QVERIFY(std::abs(positions.last().at(0).value<std::int64_t>() - 1000) < 200);

    f.preview.Pause();
    // A paused entry still counts as playing; only Paused tells the two apart.
    QVERIFY(f.preview.Paused() && f.preview.Playing() && f.preview.Active());
    const std::int64_t held = f.preview.Position();
    // Without a working pause the position would move on by about 300 ms, well over the 50
    // allowed.
    QTest::qWait(300);
    QVERIFY(std::abs(f.preview.Position() - held) < 50);
    f.preview.Seek(200);  // a paused entry moves too, and stays paused
    QVERIFY(std::abs(f.preview.Position() - 200) < 200);
    QVERIFY(f.preview.Paused());
    f.preview.Resume();
    QVERIFY(!f.preview.Paused() && f.preview.Playing());
    // Only Pause and Resume signal a change; the seek made during the pause adds none.
    QCOMPARE(paused.size(), 2);
    QCOMPARE(paused.at(0).at(0).toBool(), true);
    QCOMPARE(paused.at(1).at(0).toBool(), false);

    f.preview.Seek(-300);  // kept within the entry
    QVERIFY(f.preview.Position() < 200);
    // One minute is far beyond the 1.5 seconds of the entry, so the position has to stop at its
    // end.
    f.preview.Seek(60'000);
    QVERIFY(f.preview.Position() <= f.preview.Duration());

    f.preview.Pause();
    f.preview.Stop();  // a stop ends the pause with the playback
    QVERIFY(!f.preview.Paused() && f.preview.Position() == 0);
    // No seek, pause, resume or stop since the start has logged a line.
    QCOMPARE(f.log.Messages().size(), lines);
}

void TestEntryPreview::lengthsAsMinutesAndSeconds() {
    const struct {
        std::int64_t milliseconds;
        const char* text;
    } cases[] = {{1, "0:01"},      {1499, "0:01"},   {1500, "0:02"},
                 {59'499, "0:59"}, {59'500, "1:00"}, {3'725'000, "62:05"}};
    for (const auto& c : cases) {
        QCOMPARE(QString::fromStdString(qrv::preview::DurationText(c.milliseconds)),
                 QString(c.text));
    }
    // A length of 0 stands for unknown and is told in words instead of as 0:00.
    QCOMPARE(QString::fromStdString(qrv::preview::StartedLine(412, 0)),
             QString("开始试听第412个文件（时长未知）"));
}

// Runs the tests under a QCoreApplication: the player gets its event loop, and no display is
// needed.
QTEST_GUILESS_MAIN(TestEntryPreview)
#include "tst_entry_preview.moc"
