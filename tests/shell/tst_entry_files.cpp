// Entries handed to other programs from the window: 用默认程序打开 and rows dragged out of
// the listing, written into the window's own private folder, which goes with the window.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

#include "tests/shell/opener_recorder.h"
#include "tests/shell/window_harness.h"
#include "tests/support/archive_builder.h"

using qrv::test::Bytes;
using qrv::test::Harness;
using qrv::test::Q;

namespace {

// A WAV, an MP3 and an entry of no known kind.
const std::vector<Bytes> kEntries{{'R', 'I', 'F', 'F', 1}, {'I', 'D', '3', 2}, {7, 7, 7}};

Bytes FileBytes(const QString& path) {
    return qrv::test::ReadFile(path.toStdString());
}

// The private folder in a folder of the test's own, and a default program that copies
// the file it is given to "opened" there; both for as long as this lives.
class Surroundings {
  public:
    Surroundings() {
        qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
        const QString opener = qrv::test::WriteScript(
            dir_, "opener.sh", "#!/bin/sh\ncp \"$1\" \"$(dirname \"$0\")/opened\"\n");
        qputenv("QRV_OPENER", opener.toLocal8Bit());
    }
    ~Surroundings() {
        qunsetenv("QRV_OPENER");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    Surroundings(const Surroundings&) = delete;
    Surroundings& operator=(const Surroundings&) = delete;

    QString Root() const { return dir_.filePath("qrv-editor"); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString Opened() const { return dir_.filePath("opened"); }
    // The window folders in the private folder.
    QStringList WindowFolders() const {
        return QDir(Root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

  private:
    QTemporaryDir dir_;
};

}  // namespace

class TestEntryFiles : public QObject {
    Q_OBJECT

  private slots:
    void openWithTheDefaultProgram();
    void aFailedOpenIsOneLogLine();
    void draggedRowsAreTheirEntriesFiles();
    void aPressDragsOnlyFromTheSelection();
    void theFilesGoWithTheWindowAndADeadWindowsAtTheNextStart();
};

void TestEntryFiles::openWithTheDefaultProgram() {
    const Surroundings around;
    Harness h;
    h.Open();
    QAction* open = h.Action("N28");
    QVERIFY(!open->isEnabled());
    h.OpenAnalysed(qrv::test::BuildArchive(kEntries));
    QVERIFY(!open->isEnabled());  // nothing selected
    h.Select({0, 1});
    QVERIFY(!open->isEnabled());  // two rows
    h.Select({1});
    QVERIFY(open->isEnabled());

    h.Menu("N28");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(around.Opened()), 20000);
    QCOMPARE(FileBytes(around.Opened()), kEntries[1]);
    const QString line = h.MemoLines().last();
    const QString said = "已用默认程序打开：";
    QVERIFY2(line.startsWith(said), qPrintable(line));
    const QFileInfo file(line.mid(said.size()));
    QCOMPARE(file.fileName(), QString("1.MP3"));
    QCOMPARE(file.dir().dirName(), around.WindowFolders().value(0));
    QCOMPARE(FileBytes(file.filePath()), kEntries[1]);
    QVERIFY(h.dialogs.Shown().empty());
}

void TestEntryFiles::aFailedOpenIsOneLogLine() {
    const Surroundings around;
    qputenv("QRV_OPENER", "/nonexistent/opener");
    Harness h;
    h.Open();
    h.OpenAnalysed(qrv::test::BuildArchive(kEntries));
    h.Select({2});
    const qsizetype lines = h.MemoLines().size();
    h.Menu("N28");
    QCOMPARE(h.MemoLines().size(), lines + 1);
    const QString line = h.MemoLines().last();
    QVERIFY2(line.startsWith("无法用默认程序打开：") && line.contains("2.未知") &&
                 line.endsWith("（No such file or directory）"),
             qPrintable(line));
    QVERIFY(h.dialogs.Shown().empty());
}

void TestEntryFiles::draggedRowsAreTheirEntriesFiles() {
    const Surroundings around;
    Harness h;
    h.Open();
    h.OpenAnalysed(qrv::test::BuildArchive(kEntries));
    h.Select({0, 2});
    QAbstractItemModel* model = h.Result()->model();
    QCOMPARE(model->mimeTypes(), QStringList{"text/uri-list"});
    QCOMPARE(model->supportedDragActions(), Qt::CopyAction);

    // What the view hands the model as a drag starts: each selected row's every column.
    const std::unique_ptr<QMimeData> mime(
        model->mimeData(h.Result()->selectionModel()->selectedIndexes()));
    QVERIFY(mime != nullptr);
    QVERIFY(mime->hasFormat("text/uri-list"));
    const QList<QUrl> urls = mime->urls();
    QCOMPARE(urls.size(), 2);
    const QString folder = around.Root() + "/" + around.WindowFolders().value(0) + "/";
    QCOMPARE(urls[0], QUrl::fromLocalFile(folder + "0.WAV"));
    QCOMPARE(urls[1], QUrl::fromLocalFile(folder + "2.未知"));
    QCOMPARE(FileBytes(urls[0].toLocalFile()), kEntries[0]);
    QCOMPARE(FileBytes(urls[1].toLocalFile()), kEntries[2]);
    QCOMPARE(h.Result()->selectionModel()->selectedRows().size(), 2);

    // No row, no drag; a private folder that cannot be used is one log line, no drag.
    QVERIFY(model->mimeData({}) == nullptr);
    h.form.reset();
    QDir(around.Root()).removeRecursively();
    QVERIFY(QDir().mkpath(around.Path("elsewhere")));
    QVERIFY(QFile::link(around.Path("elsewhere"), around.Root()));
    h.Open();
    h.OpenAnalysed(qrv::test::BuildArchive(kEntries));
    h.Select({0});
    QVERIFY(h.Result()->model()->mimeData(h.Result()->selectionModel()->selectedIndexes()) ==
            nullptr);
    QCOMPARE(h.MemoLines().last(), "临时文件夹不可用（Cannot use folder \"" + around.Root() +
                                       "\". It is a symbolic link）");
    QVERIFY(h.dialogs.Shown().empty());
    QVERIFY(QDir(around.Path("elsewhere")).isEmpty());
}

// A press on a selected row may start a drag of the selection; a press anywhere else
// selects at once, and a move after it selects on, as in a listing without dragging.
void TestEntryFiles::aPressDragsOnlyFromTheSelection() {
    const Surroundings around;
    Harness h;
    h.Open();
    h.OpenAnalysed(qrv::test::BuildArchive(kEntries));
    QTreeView* view = h.Result();
    auto centre = [view](int row) {
        return view->visualRect(view->model()->index(row, 0)).center();
    };
    h.Select({0, 1});

    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre(1));
    QVERIFY(view->dragEnabled());
    QCOMPARE(view->selectionModel()->selectedRows().size(), 2);  // kept for the drag
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre(1));
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);  // a click: that row alone

    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre(2));
    QVERIFY(!view->dragEnabled());
    QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList{view->model()->index(2, 0)});
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre(2));

    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2));
    QVERIFY(!view->dragEnabled());  // Ctrl toggles the row at once
    QVERIFY(view->selectionModel()->selectedRows().isEmpty());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2));
}

void TestEntryFiles::theFilesGoWithTheWindowAndADeadWindowsAtTheNextStart() {
    const Surroundings around;
    QVERIFY(QDir().mkpath(around.Root() + "/window-dead"));
    QVERIFY(QDir().mkpath(around.Root() + "/window-held"));
    qrv::test::WriteFile((around.Root() + "/window-dead/1.MP3").toStdString(), "left");
    qrv::test::WriteFile((around.Root() + "/window-held/1.MP3").toStdString(), "in use");
    const int held =
        ::open((around.Root() + "/window-held").toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(::flock(held, LOCK_EX) == 0);  // a running window of another instance

    Harness h;
    h.Open();
    QCOMPARE(around.WindowFolders(), QStringList{"window-held"});
    h.OpenAnalysed(qrv::test::BuildArchive(kEntries));
    h.Select({0});
    h.Menu("N28");
    QCOMPARE(around.WindowFolders().size(), 2);

    h.form->close();
    QCOMPARE(around.WindowFolders(), QStringList{"window-held"});
    QCOMPARE(FileBytes(around.Root() + "/window-held/1.MP3"),
             (Bytes{'i', 'n', ' ', 'u', 's', 'e'}));
    ::close(held);
}

QTEST_MAIN(TestEntryFiles)
#include "tst_entry_files.moc"
