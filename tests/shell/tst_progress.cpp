// Long commands through the real window: the modal progress dialog, its cancel
// button, and what a cancelled command leaves behind.
#include <QApplication>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <chrono>

#include "core/work_files.h"
#include "platform/file_helpers.h"
#include "shell/directory_edit.h"
#include "tests/shell/window_harness.h"

using qrv::test::Bytes;
using qrv::test::Harness;
using qrv::test::Q;

namespace {

// Runs the delete and extract commands on a real window and watches from outside how the progress
// dialog behaves. A click on a command returns only after the command has ended, so a
// DialogWatcher is set up beforehand and works from a timer that fires while the command lets
// events through. The two cancelling tests drop the dialog's delay to zero and use archives of
// over 60 MiB; the last test keeps the normal delay and a small archive. Each test then checks the
// log's last line and the files left on disk.
constexpr std::int64_t kMiB = 1024 * 1024;

// Entries copied in several chunks, so that a command reports progress several times.
std::vector<Bytes> LargeEntries() {
    std::vector<Bytes> entries{Bytes(40 * kMiB, 'a'), Bytes(3000, 'b'), Bytes(20 * kMiB, 'c')};
    entries[0][0] = 'R';
    return entries;
}

// Watches for the command's progress dialog: once it shows, notes how it looks and,
// when `cancel`, presses its cancel button as a user does.
class DialogWatcher {
  public:
    explicit DialogWatcher(bool cancel) {
        // A zero-interval timer fires on each pass of the event loop, so the check runs whenever
        // the busy command processes events. The connection ends with `timer_`, so the captured
        // `this` never outlives the watcher.
        QObject::connect(&timer_, &QTimer::timeout, [this, cancel] {
            auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            // `shown` makes the watcher act once: later ticks neither overwrite what was noted nor
            // press cancel again.
            if (dialog == nullptr || !dialog->isVisible() || shown) {
                return;
            }
            shown = true;
            modal = dialog->windowModality() == Qt::ApplicationModal;
            label = dialog->labelText();
            auto* button = dialog->findChild<QPushButton*>();
            cancelText = button != nullptr ? button->text() : QString();
            const QString artifacts = qEnvironmentVariable("QRV_ARTIFACTS", QDir::tempPath());
            // The picture is taken before the click, which may close the dialog.
            dialog->grab().save(artifacts + "/progress_dialog.png");
            if (cancel && button != nullptr) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        timer_.start(0);
    }

    bool shown = false;
    bool modal = false;
    QString label;
    QString cancelText;

  private:
    QTimer timer_;
};

}  // namespace

class TestProgress : public QObject {
    Q_OBJECT

  private slots:
    void cancelledDeleteLeavesTheArchiveAsItWas();
    void cancelledExtractionKeepsWholeFiles();
    void shortCommandsShowNoDialog();
};

void TestProgress::cancelledDeleteLeavesTheArchiveAsItWas() {
    Harness h;
    const std::string archive = h.dir.File("big.qrv");
    const Bytes bytes = qrv::test::BuildArchive(LargeEntries());
    qrv::test::WriteFile(archive, bytes);
    // Without a delay, the dialog's appearance does not depend on how fast the disk is.
    h.Open().SetProgressDelay(std::chrono::milliseconds(0));
    h.OpenArchive(archive);
    h.Click("ButtonAnalyze");
    // Row 1 is the 3000-byte entry, so the 40 MiB and 20 MiB entries are the ones to keep.
    h.Select({1});

    const DialogWatcher seen(true);
    h.Click("DeleteF");
    QVERIFY(seen.shown);
    QVERIFY(seen.modal);
    QCOMPARE(seen.cancelText, QString("取消"));
    // The command may be caught during its backup or while writing the new archive, depending on
    // when the first tick lands, so either label will do.
    QVERIFY2(seen.label == "正在备份QRV文件..." || seen.label == "正在将数据写入新的QRV文件...",
             qPrintable(seen.label));

    QCOMPARE(h.MemoLines().last(), QString("操作已取消，QRV文件没有被改动。"));
    QVERIFY(qrv::test::ReadFile(archive) == bytes);
    QVERIFY(qrv::core::FindWorkFiles(archive).empty());
    QVERIFY(h.form->State().analysed);  // the listing still describes the archive
    QVERIFY(QApplication::activeModalWidget() == nullptr);  // the dialog is gone
    h.dialogs.Forget();
    // `seen` is still ticking, but its `shown` is already set, so this second run is not
    // cancelled.
    h.Click("DeleteF");  // and the next command runs
    QCOMPARE(h.MemoLines().last(), QString("新的QRV文件数据写入完毕!"));
}

void TestProgress::cancelledExtractionKeepsWholeFiles() {
    Harness h;
    const std::string archive = h.dir.File("big.qrv");
    const std::vector<Bytes> entries = LargeEntries();
    qrv::test::WriteFile(archive, qrv::test::BuildArchive(entries));
    const std::string out = h.dir.File("out");
    h.Open().SetProgressDelay(std::chrono::milliseconds(0));
    h.OpenArchive(archive);
    h.Click("ButtonAnalyze");
    h.Find<qrv::shell::DirectoryEdit>("SaveDIR")->setText(Q(out));

    const DialogWatcher seen(true);
    h.Click("TakeupA");
    QVERIFY(seen.shown);
    QCOMPARE(seen.label, QString("正在提取文件..."));
    QCOMPARE(h.MemoLines().last(), QString("提取已取消，已经提取的文件保留在储存路径中。"));
    const std::vector<std::string> names = qrv::platform::ListDirectory(out);
    // Fewer files than the three entries shows that the cancel came in time; an empty folder
    // passes too.
    QVERIFY(names.size() < entries.size());
    for (const std::string& name : names) {
        // std::stoul reads the leading digits and stops at the dot, so "1.MP3" is compared with
        // entry 1. A partly written file fails the comparison, and a name without a leading number
        // throws.
        QVERIFY(qrv::test::ReadFile(out + "/" + name) == entries.at(std::stoul(name)));
    }
}

void TestProgress::shortCommandsShowNoDialog() {
    Harness h;
    const std::string archive = h.dir.File("small.qrv");
    qrv::test::WriteFile(archive, qrv::test::WorkedExample());
    h.Open();  // the designed delay: a small archive is done long before it
    h.OpenArchive(archive);
    h.Click("ButtonAnalyze");
    h.Find<qrv::shell::DirectoryEdit>("SaveDIR")->setText(Q(h.dir.File("out")));
    // Only observes: a dialog that did appear would be noted and left to run.
    const DialogWatcher seen(false);
    h.Click("TakeupA");
    // Checked first, so that a missing dialog cannot be explained by a command that never ran.
    QCOMPARE(h.MemoLines().last(), QString("提取完毕!"));
    QVERIFY(!seen.shown);
}

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
