// The preview panel: what it shows of the data it is given, the requests its mouse and
// keys make, and in the window: a window of its own that leaves the designed one as it
// is, seeks the player, and follows the selection without playing.
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QtTest>

#include <map>

#include "shell/preview_panel.h"
#include "tests/shell/window_harness.h"
#include "tests/support/archive_builder.h"
#include "tests/support/sound_files.h"

using qrv::shell::PreviewPanel;
using qrv::test::Harness;

namespace {

// An archive of two sounds of 1.5 s, a WAV and an MP3, and bytes that are none.
qrv::test::Bytes SoundArchive() {
    // The order fixes the row numbers the tests select by: 0 is the WAV, 1 the MP3, 2 the bytes
    // that are no sound. Inserting an entry before them shifts every Select and DoubleClick below.
    return qrv::test::BuildArchive({qrv::test::SoundFile("tone-1500ms.wav"),
                                    qrv::test::SoundFile("tone-1500ms.mp3"),
                                    qrv::test::Bytes(300, 0x01)});
}

// How long the player may take to start, on a busy machine.
constexpr int kPlayerStartMs = 20000;

// A waveform whose first half is loud and second half silent.
std::pair<std::vector<float>, std::vector<float>> HalfLoud(std::size_t columns) {
    // The columns start silent and only the first columns / 2 are filled: for 400, columns 0 to
    // 199 swing between -0.9 and 0.9 and 200 to 399 stay at 0. With an odd count the middle column
    // is silent.
    std::vector<float> low(columns, 0.0f);
    std::vector<float> high(columns, 0.0f);
    for (std::size_t c = 0; c < columns / 2; ++c) {
        low[c] = -0.9f;
        high[c] = 0.9f;
    }
    // Lows come first, then highs, the order in which SetPeaks is given them.
    return {low, high};
}

// Joins the two texts a screen reader gets with "|", so one comparison checks both and a failure
// prints both.
QString Described(const QWidget* widget) {
    return widget->accessibleName() + "|" + widget->accessibleDescription();
}

// Every designed control's place, by name, and the window's size.
std::map<QString, QRect> Layout(const qrv::shell::TForm1& form) {
    std::map<QString, QRect> places;
    // The corner is left at the origin on purpose: only the size counts, so a window manager
    // moving the window does not look like a change of layout.
    places["window"] = QRect(QPoint(), form.size());
    places["menu"] = form.menuBar()->geometry();
    // The search goes through nested children too, and each geometry is relative to its own
    // parent. Widgets without an object name are skipped, as they have no key; if two shared a
    // name, the later one found would replace the earlier.
    for (const QWidget* widget : form.centralWidget()->findChildren<QWidget*>()) {
        if (!widget->objectName().isEmpty()) {
            places[widget->objectName()] = widget->geometry();
        }
    }
    return places;
}

// Prepares the caller's harness in place and returns that same object, so the result may be
// ignored. The output is chosen before the window opens, and the archive is loaded into the open
// window.
Harness& Opened(Harness& h, qrv::preview::AudioOutputChoice output) {
    h.previewOutput = output;
    h.Open();
    h.OpenAnalysed(SoundArchive());
    return h;
}

}  // namespace

// The first two tests drive a PreviewPanel alone, feeding it through its setters; the other four
// go through the harness's window, where the panel, the player and the result list work together.
// Each test builds its own objects, so none depends on another having run.
class TestPreviewPanel : public QObject {
    Q_OBJECT

  private slots:
    void showsPositionLengthAndFactsToEveryone();
    void mouseAndKeysAskToSeek();
    void theDesignedWindowStaysAsItIs();
    void thePanelSeeksAndPausesThePlayer();
    void anotherRowIsShownWithoutPlaying();
    void withoutASoundDeviceItShowsButCannotPlay();
};

void TestPreviewPanel::showsPositionLengthAndFactsToEveryone() {
    PreviewPanel panel;
    // ShowEntry has to come before the setters: it empties the panel, so a length, facts or peaks
    // set earlier would be lost.
    panel.ShowEntry(3);
    // Times are in milliseconds: 65'000 is shown as 1:05 and 12'000 as 0:12.
    panel.SetLength(65'000);
    panel.SetPosition(12'000);
    panel.SetFacts("WAV，PCM 16位，22050 Hz，单声道");
    auto [low, high] = HalfLoud(400);
    panel.SetPeaks(low, high);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    QCOMPARE(panel.TimeText(), QString("0:12 / 1:05"));
    QCOMPARE(panel.windowTitle(), QString("试听：第3个文件"));
    auto* time = panel.findChild<QLabel*>("PreviewTime");
    auto* facts = panel.findChild<QLabel*>("PreviewFacts");
    auto* waveform = panel.findChild<qrv::shell::WaveformView*>("Waveform");
    auto* play = panel.findChild<QPushButton*>("PreviewPlay");
    auto* stop = panel.findChild<QPushButton*>("PreviewStop");
    QVERIFY(time && facts && waveform && play && stop);
    QCOMPARE(time->text(), QString("0:12 / 1:05"));
    QCOMPARE(Described(time), QString("位置和时长|位置 0:12，时长 1:05"));
    QCOMPARE(Described(waveform), QString("波形|位置 0:12，时长 1:05"));
    QCOMPARE(Described(facts), QString("声音信息|WAV，PCM 16位，22050 Hz，单声道"));
    QCOMPARE(Described(&panel), QString("试听|试听：第3个文件"));
    QCOMPARE(Described(stop), QString("停止|停止试听"));
    QCOMPARE(play->accessibleName(), QString("播放"));
    // The button names what a click would do next, not the present state: while playing it reads
    // 暂停, and 播放 again once stopped.
    panel.SetPlaying(true, true);
    QCOMPARE(play->text(), QString("暂停"));
    QCOMPARE(play->accessibleName(), QString("暂停"));
    QVERIFY(stop->isEnabled());
    panel.SetPlaying(false, false);
    QCOMPARE(play->text(), QString("播放"));
    QVERIFY(!stop->isEnabled());

    // The loud half is drawn away from the middle line, the silent half is not; the
    // position line stands at 12/65 of the width.
    const QImage shot = waveform->grab().toImage();
    // The sampled row lies well away from the middle line. The columns at 1/8 and 7/8 of the width
    // are deep inside the loud and silent halves, and both are clear of the position line, which
    // stands at about 0.18.
    const int top = shot.height() / 8;
    const QColor base = waveform->palette().color(QPalette::Base);
    QVERIFY(shot.pixelColor(shot.width() / 8, top) != base);
    QVERIFY(shot.pixelColor(shot.width() * 7 / 8, top) == base);
    // Scaled to width - 1, so that the full length falls on the last pixel, and rounded by adding
    // 0.5. In an image 400 wide: 12/65 * 399 = 73.7, which gives column 74.
    const int line = static_cast<int>(12.0 / 65.0 * (shot.width() - 1) + 0.5);
    QCOMPARE(shot.pixelColor(line, shot.height() - 2), waveform->palette().color(QPalette::Text));

    panel.ShowEntry(4);  // a new entry starts empty
    QCOMPARE(panel.TimeText(), QString("0:00 / 0:00"));
    QCOMPARE(facts->text(), QString());
    QCOMPARE(waveform->Columns(), std::size_t{0});
}

void TestPreviewPanel::mouseAndKeysAskToSeek() {
    PreviewPanel panel;
    panel.ShowEntry(0);
    panel.SetLength(20'000);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* waveform = panel.findChild<qrv::shell::WaveformView*>("Waveform");
    // The spy listens to the panel, not the waveform, so the tests also cover the way from the
    // child widget to the panel's own signal.
    QSignalSpy seeks(&panel, &PreviewPanel::SeekRequested);
    // Takes the newest request out of the spy and leaves older ones in it. It needs at least one
    // recorded signal: takeLast on an empty list is an error.
    const auto last = [&] { return seeks.takeLast().at(0).value<std::int64_t>(); };
    const int w = waveform->width();

    QTest::mouseClick(waveform, Qt::LeftButton, Qt::NoModifier, QPoint((w - 1) / 2, 10));
    // The tolerance is the time one pixel covers, plus one for rounding. With a width of 400 that
    // is 51 ms; the click at pixel 199 then stands for about 9'975.
    QVERIFY(std::abs(last() - 10'000) <= 20'000 / w + 1);
    QTest::mousePress(waveform, Qt::LeftButton, Qt::NoModifier, QPoint(0, 10));
    // The press alone must already ask to seek; the release comes only after the drag.
    QCOMPARE(last(), 0);
    QTest::mouseMove(waveform, QPoint(w - 1, 10));  // dragging, with the button held
    // Built by hand to put the pointer 40 pixels beyond the right edge with the left button held.
    // A move event names no button of its own, hence NoButton, and carries the held one in the
    // buttons argument.
    QMouseEvent drag(QEvent::MouseMove, QPointF(w + 40, 10), waveform->mapToGlobal(QPointF()),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(waveform, &drag);
    QCOMPARE(last(), 20'000);  // past the end is the end
    QTest::mouseRelease(waveform, Qt::LeftButton, Qt::NoModifier, QPoint(w - 1, 10));
    // Drops whatever the moves and the release have left, so that the count of exactly one request
    // per key below holds.
    seeks.clear();

    // Left and Right step by five seconds within the entry, wherever the focus is.
    const struct {
        std::int64_t at;
        Qt::Key key;
        // The object name of the child that receives the key.
        const char* focus;
        std::int64_t to;
    } cases[] = {
        {12'000, Qt::Key_Right, "Waveform", 17'000},
        {12'000, Qt::Key_Left, "Waveform", 7'000},
        {3'000, Qt::Key_Left, "PreviewPlay", 0},
        {18'000, Qt::Key_Right, "PreviewStop", 20'000},
        {12'000, Qt::Key_Right, "PreviewPlay", 17'000},
    };
    for (const auto& c : cases) {
        // Setting the position must not itself ask to seek: the count of one below would then
        // fail. The steps are clamped to the entry, so 3'000 - 5'000 gives 0 and 18'000 + 5'000
        // gives 20'000.
        panel.SetPosition(c.at);
        auto* focus = panel.findChild<QWidget*>(c.focus);
        QTest::keyClick(focus, c.key);
        QCOMPARE(seeks.size(), 1);
        QCOMPARE(last(), c.to);
    }
}

// The panel is a window of its own: showing and closing it moves nothing designed.
void TestPreviewPanel::theDesignedWindowStaysAsItIs() {
    Harness h("[Config]\n", true);
    h.previewOutput = qrv::preview::AudioOutputChoice::Silent;
    h.Open();
    const std::map<QString, QRect> designed = Layout(*h.form);
    // Guards the comparisons below: two nearly empty maps would be equal and prove nothing.
    QVERIFY(designed.size() > 20);
    QVERIFY(h.form->PreviewWindow()->isHidden());

    h.OpenAnalysed(SoundArchive());
    h.Select({0});
    QVERIFY(h.form->PreviewWindow()->isHidden());  // selecting alone shows nothing
    h.DoubleClick(0);
    QTRY_VERIFY_WITH_TIMEOUT(h.form->Preview().Playing(), kPlayerStartMs);
    PreviewPanel* panel = h.form->PreviewWindow();
    QVERIFY(panel->isVisible() && panel->isWindow());
    QCOMPARE(panel->Row(), std::size_t{0});
    QVERIFY(Layout(*h.form) == designed);
    // The 1.5 s are rounded to whole seconds, hence 0:02.
    QCOMPARE(h.MemoLines().last(), QString("开始试听第0个文件（时长 0:02）"));

    panel->close();
    QVERIFY(panel->isHidden());
    QVERIFY(Layout(*h.form) == designed);
    QVERIFY(h.form->Preview().Playing());  // closing the panel is not stopping

    QTest::keyClick(h.Result(), Qt::Key_Space);  // stops
    QTest::keyClick(h.Result(), Qt::Key_Space);  // the next preview brings the panel back
    // Checked without waiting: the panel comes back at once, while the player may still be
    // starting.
    QVERIFY(panel->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(h.form->Preview().Playing(), kPlayerStartMs);

    h.Click("ButtonAnalyze");  // a change of the listing closes it
    QVERIFY(panel->isHidden());
    QVERIFY(Layout(*h.form) == designed);
}

void TestPreviewPanel::thePanelSeeksAndPausesThePlayer() {
    Harness h("[Config]\n", true);
    Opened(h, qrv::preview::AudioOutputChoice::Silent);
    h.Select({0});
    h.Menu("N24");
    QTRY_VERIFY_WITH_TIMEOUT(h.form->Preview().Playing(), kPlayerStartMs);
    PreviewPanel* panel = h.form->PreviewWindow();
    // Playing may be reported before the panel has its length, and the positions below are
    // computed from that length.
    QTRY_VERIFY_WITH_TIMEOUT(panel->Length() > 1000, kPlayerStartMs);
    auto* waveform = panel->findChild<qrv::shell::WaveformView*>("Waveform");
    auto* play = panel->findChild<QPushButton*>("PreviewPlay");
    auto* stop = panel->findChild<QPushButton*>("PreviewStop");
    QVERIFY(play->isEnabled() && stop->isEnabled());
    QCOMPARE(play->text(), QString("暂停"));

    QTest::mouseClick(play, Qt::LeftButton);
    // From here on the position stands still, so the seeks below can be measured without playback
    // moving it.
    QVERIFY(h.form->Preview().Paused());
    QCOMPARE(play->text(), QString("播放"));

    const int x = (waveform->width() - 1) * 2 / 3;
    QTest::mouseClick(waveform, Qt::LeftButton, Qt::NoModifier, QPoint(x, 5));
    // The same two thirds as the click: about 1'000 for a length of 1'500. The 200 ms of slack is
    // far less than the distance to either end.
    const std::int64_t wanted = panel->Length() * 2 / 3;
    QVERIFY2(std::abs(h.form->Preview().Position() - wanted) < 200,
             std::to_string(h.form->Preview().Position()).c_str());
    QVERIFY(std::abs(panel->Position() - wanted) < 200);
    // Five seconds back from about 1'000 would be negative, so the seek ends at the start.
    QTest::keyClick(waveform, Qt::Key_Left);
    QVERIFY(h.form->Preview().Position() < 100);

    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(!h.form->Preview().Paused() && h.form->Preview().Playing());
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(!h.form->Preview().Active() && !stop->isEnabled());
    // Only the position is compared, the first four characters; stopping puts it back to the
    // start.
    QCOMPARE(panel->TimeText().left(4), QString("0:00"));

    // 播放 plays the panel's entry again, from where the line was put.
    QTest::mouseClick(waveform, Qt::LeftButton, Qt::NoModifier, QPoint(x, 5));
    QTest::mouseClick(play, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(h.form->Preview().Playing(), kPlayerStartMs);
    // Polled, since the player may report playing before it has reached the wanted place.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(h.form->Preview().Position() - wanted) < 300, kPlayerStartMs);
    QVERIFY(h.dialogs.Shown().empty());
}

void TestPreviewPanel::anotherRowIsShownWithoutPlaying() {
    Harness h("[Config]\n", true);
    Opened(h, qrv::preview::AudioOutputChoice::Silent);
    h.Select({0});
    h.DoubleClick(0);
    QTRY_VERIFY_WITH_TIMEOUT(h.form->Preview().Playing(), kPlayerStartMs);
    PreviewPanel* panel = h.form->PreviewWindow();
    auto* facts = panel->findChild<QLabel*>("PreviewFacts");
    auto* waveform = panel->findChild<qrv::shell::WaveformView*>("Waveform");
    QTRY_VERIFY_WITH_TIMEOUT(facts->text().startsWith("WAV"), kPlayerStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(waveform->Columns() > 0, kPlayerStartMs);
    // Counted once the start of playing has been logged, as the baseline for the last check.
    const qsizetype lines = h.MemoLines().size();
    const QString artifacts = qEnvironmentVariable("QRV_ARTIFACTS", QDir::tempPath());
    // Leaves a picture of the filled panel for a person to look at, in the folder named by
    // QRV_ARTIFACTS or else the temporary one. An unwritable folder fails the test.
    QVERIFY(panel->grab().save(artifacts + "/preview_panel.png"));

    h.Select({1});
    // Selecting another row stops the sound and moves the panel at once, so these checks do not
    // wait; the facts and the waveform follow later.
    QVERIFY(!h.form->Preview().Active());
    QCOMPARE(panel->Row(), std::size_t{1});
    QVERIFY(panel->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(facts->text().startsWith("MP3"), kPlayerStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(waveform->Columns() > 0, kPlayerStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(panel->TimeText().endsWith("/ 0:02"), kPlayerStartMs);
    QVERIFY(Described(facts).contains("MP3"));

    h.Select({2});
    QTRY_COMPARE_WITH_TIMEOUT(facts->text(), QString("不是声音文件"), kPlayerStartMs);
    QCOMPARE(waveform->Columns(), std::size_t{0});
    // A fixed wait, because the check is that nothing happens: a polling check would pass at once
    // and miss a late start.
    QTest::qWait(100);
    QVERIFY(!h.form->Preview().Active());
    QCOMPARE(h.MemoLines().size(), lines);  // nothing played, nothing logged
}

void TestPreviewPanel::withoutASoundDeviceItShowsButCannotPlay() {
    Harness h("[Config]\n", true);  // no sound device where the tests run
    Opened(h, qrv::preview::AudioOutputChoice::System);
    h.Select({0});
    h.DoubleClick(0);
    QTRY_COMPARE_WITH_TIMEOUT(h.MemoLines().last(),
                              QString("第0个文件无法试听：没有可用的音频输出设备"), kPlayerStartMs);
    PreviewPanel* panel = h.form->PreviewWindow();
    QVERIFY(panel->isVisible());
    QVERIFY(!panel->findChild<QPushButton*>("PreviewPlay")->isEnabled());
    // The facts, length and waveform must arrive although playing has failed: they do not depend
    // on an output device.
    QTRY_VERIFY_WITH_TIMEOUT(panel->findChild<QLabel*>("PreviewFacts")->text().startsWith("WAV"),
                             kPlayerStartMs);
    QTRY_COMPARE_WITH_TIMEOUT(panel->TimeText(), QString("0:00 / 0:02"), kPlayerStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(panel->findChild<qrv::shell::WaveformView*>("Waveform")->Columns() > 0,
                             kPlayerStartMs);
    // The failure is told in the log alone, without a dialog.
    QVERIFY(h.dialogs.Shown().empty());
}

// Unlike a guiless main, this one creates a QApplication, which the widgets here need.
QTEST_MAIN(TestPreviewPanel)
#include "tst_preview_panel.moc"
