// The menus' keys: each shows beside its item, runs what the item runs, and does
// nothing while the item is disabled; Delete acts in the listing only, never in a box
// where it deletes a character.
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTreeView>
#include <QtTest>

#include <map>

#include "shell/manual_page.h"
#include "tests/shell/opener_recorder.h"
#include "tests/shell/window_harness.h"
#include "tests/support/archive_builder.h"

using qrv::test::Bytes;
using qrv::test::Harness;
using qrv::test::Q;

namespace {

const std::vector<Bytes> kEntries{{'R', 1, 1}, {'I', 2}, {0xFE, 3, 3, 3}};

// Presses `key` as the user does, with the window active and `focus` focused.
void Press(QWidget* focus, QKeySequence key) {
    focus->setFocus();
    const QKeyCombination combination = key[0];
    QTest::keyClick(focus, combination.key(), combination.keyboardModifiers());
}

std::size_t FilesIn(const std::string& folder) {
    return static_cast<std::size_t>(
        QDir(Q(folder)).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
}

}  // namespace

class TestWindowKeys : public QObject {
    Q_OBJECT

  private slots:
    void theKeysShowBesideTheirItems();
    void eachKeyRunsItsItem();
    void deleteActsInTheListingOnly();
    void aDisabledItemsKeyDoesNothing();
};

void TestWindowKeys::theKeysShowBesideTheirItems() {
    Harness h("[Config]\n", true);
    h.Open();
    const std::map<QString, QKeySequence> keys{
        {"N2", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"N7", QKeySequence(Qt::Key_F5)},
        {"N9", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"N14", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {"N10", QKeySequence(Qt::Key_Delete)},
        {"N21", QKeySequence(Qt::Key_F1)},
    };
    for (QAction* menu : h.form->menuBar()->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            const auto key = keys.find(item->objectName());
            if (key == keys.end()) {
                QVERIFY2(item->shortcuts().isEmpty(), qPrintable(item->objectName()));
            } else {
                QVERIFY2(item->shortcuts().contains(key->second), qPrintable(key->first));
            }
        }
    }
}

void TestWindowKeys::eachKeyRunsItsItem() {
    Harness h("[Config]\n", true);
    h.Open();
    QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
    const std::string archive = h.dir.File("a.qrv");
    qrv::test::WriteFile(archive, qrv::test::BuildArchive(kEntries));
    const std::string out = h.dir.File("out");
    h.Find<qrv::shell::DirectoryEdit>("SaveDIR")->setText(Q(out));
    QTreeView* listing = h.Result();

    // Ctrl+O: the open command's dialog; the archive is not analysed yet.
    h.files.push_back(Q(archive));
    Press(listing, QKeySequence::Open);
    QCOMPARE(h.filters, QStringList{"TavrenQRV文件 (*.qrv)"});
    QCOMPARE(h.Edit("QRVFile")->text(), Q(archive));
    QCOMPARE(listing->model()->rowCount(), 0);

    // F5: the menu's analysis, which keeps the last analysis's (quiet) verbosity.
    Press(h.Edit("AddFile"), QKeySequence(Qt::Key_F5));
    QCOMPARE(listing->model()->rowCount(), 3);
    QVERIFY(!h.form->State().verboseAnalysis);

    // Ctrl+E extracts the selected row, Ctrl+Shift+E all of them.
    h.Select({1});
    Press(listing, QKeySequence(Qt::CTRL | Qt::Key_E));
    QCOMPARE(FilesIn(out), 1u);
    QCOMPARE(qrv::test::ReadFile(out + "/1.MP3"), kEntries[1]);
    Press(listing, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    QCOMPARE(FilesIn(out), 3u);

    // F1: the manual, as 检查更新 opens it.
    const qrv::test::OpenerRecorder opener;
    Press(listing, QKeySequence(Qt::Key_F1));
    const QString manual =
        QString::fromLatin1(QUrl::fromLocalFile(qrv::shell::ManualPath()).toEncoded());
    QTRY_COMPARE_WITH_TIMEOUT(opener.Recorded(), manual, 20000);
}

void TestWindowKeys::deleteActsInTheListingOnly() {
    Harness h("[Config]\n", true);
    h.Open();
    QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
    const std::string archive = h.OpenAnalysed(qrv::test::BuildArchive(kEntries));
    h.Select({0});
    h.dialogs.Forget();

    // In a box, Delete deletes the character after the cursor and nothing else; in the
    // read-only archive box, the log or on a button it deletes nothing at all.
    QLineEdit* additional = h.Edit("AddFile");
    additional->setText("abc");
    additional->setCursorPosition(0);
    Press(additional, QKeySequence::Delete);
    QCOMPARE(additional->text(), QString("bc"));
    QLineEdit* folder = h.Find<qrv::shell::DirectoryEdit>("SaveDIR")->Edit();
    Press(folder, QKeySequence::Delete);
    Press(h.Edit("QRVFile"), QKeySequence::Delete);
    Press(h.Find<QWidget>("Memo"), QKeySequence::Delete);
    Press(h.Button("TakeupA"), QKeySequence::Delete);
    QVERIFY(h.dialogs.Shown().empty());
    QCOMPARE(qrv::test::ReadFile(archive), qrv::test::BuildArchive(kEntries));

    // In the listing it deletes the selected rows, after the same confirmation.
    h.dialogs.Answer(qrv::platform::BoxAnswer::Cancel);
    Press(h.Result(), QKeySequence::Delete);
    QCOMPARE(h.dialogs.Shown().size(), 1u);
    QCOMPARE(h.dialogs.Shown()[0].caption, std::string("警告"));
    QCOMPARE(qrv::test::ReadFile(archive), qrv::test::BuildArchive(kEntries));
    Press(h.Result(), QKeySequence::Delete);
    QCOMPARE(h.dialogs.Shown().size(), 2u);
    QCOMPARE(qrv::test::ReadFile(archive), qrv::test::BuildArchive({kEntries[1], kEntries[2]}));
    QCOMPARE(h.Result()->model()->rowCount(), 2);
}

// The designed items are never disabled; the keys go through the items all the same, so
// that an item's state is its key's.
void TestWindowKeys::aDisabledItemsKeyDoesNothing() {
    Harness h("[Config]\n", true);
    h.Open();
    QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
    h.OpenAnalysed(qrv::test::BuildArchive(kEntries));
    h.Menu("N13");
    h.Action("N2")->setEnabled(false);
    h.Action("N7")->setEnabled(false);
    h.files.push_back(Q(h.dir.File("other.qrv")));
    Press(h.Result(), QKeySequence::Open);
    Press(h.Result(), QKeySequence(Qt::Key_F5));
    QCOMPARE(h.filters.size(), 1);  // the harness's own open only
    QCOMPARE(h.MemoLines(), QStringList{""});
    h.Action("N2")->setEnabled(true);
    Press(h.Result(), QKeySequence::Open);
    QCOMPARE(h.filters.size(), 2);
}

QTEST_MAIN(TestWindowKeys)
#include "tst_window_keys.moc"
