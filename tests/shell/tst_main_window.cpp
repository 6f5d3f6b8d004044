// The main window, driven as a user drives it: clicks, menu items and typed text,
// offscreen, with scripted message boxes and file choosers.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <deque>
#include <memory>

#include "core/work_files.h"
#include "operations/archive_checks.h"
#include "platform/dialogs.h"
#include "platform/fault_injection.h"
#include "platform/file_stream.h"
#include "preview/entry_preview.h"
#include "shell/about_dialog.h"
#include "shell/error_report.h"
#include "shell/main_window.h"
#include "shell/manual_page.h"
#include "shell/message_box_dialogs.h"
#include "tests/shell/opener_recorder.h"
#include "tests/shell/window_harness.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/sound_files.h"

using qrv::platform::BoxAnswer;
using qrv::shell::ManualPath;
using qrv::shell::TForm1;
using qrv::test::Bytes;
using qrv::test::Harness;
using qrv::test::Q;
using qrv::test::SoundFile;

namespace {

// How long a playback may take to start or fail: slow under the sanitizers on a busy machine.
constexpr int kPlayerStartMs = 20000;

// The banner frames its version line with this row of asterisks above and below, and the log is
// compared as whole lines, so the length here must match the window's own text exactly.
const char* const kStars = "**************************************************************";

// The order gives the bool vectors in these tests their meaning. {true, false, true, true, false,
// true} reads as analyse on, extract selected off, extract everything on, delete on, replace off,
// append on. Reordering the names means reordering those vectors too.
constexpr std::initializer_list<const char*> kPictureButtons = {
    "ButtonAnalyze", "TakeupF", "TakeupA", "DeleteF", "ReplaceF", "AddF"};

}  // namespace

// Qt Test runs the private slots in the order they are declared. No window is carried from one to
// the next: a test builds its own Harness, and the message box test needs none.
class TestMainWindow : public QObject {
    Q_OBJECT

  private slots:
    void designedControlsAndBanner();
    void firstStartWritesTheSettings();
    // Qt Test finds this by its _data suffix, calls it first, and then runs
    // settingsAreReadAsStored once for each row it added.
    void settingsAreReadAsStored_data();
    void settingsAreReadAsStored();
    void optionsAreSavedWhenChanged();
    void aSettingsFileThatCannotBeWrittenSkipsTheRestOfTheStart();
    void enablingFollowsTheRules();
    void analyseButtonAndMenuDiffer();
    void aWholeSessionThroughTheWindow();
    void refusalsAndTheErrorReport();
    void directoryBoxBrowsesAndTakesDrops();
    void aboutWindowAndWebPage();
    void messageBoxesAreRealQMessageBoxes();
    void enterPressesTheDefaultButtonAndExitCloses();
    void badInputIsReportedAndChangesNothing();
    void openWithDropsAndTheCheckCommand();
    void aMillionRowsListAtOnce();
    void previewPlaysAndStopsFromTheListing();
    void aSoundThatWillNotPlayIsALogLineNotABox();
    void everyChangeStopsThePreviewFirst();
};

void TestMainWindow::designedControlsAndBanner() {
    Harness h;
    TForm1& form = h.Open();
    QCOMPARE(form.windowTitle(), QString("QRV Editor"));
    // The central widget is measured, not the window, so the menu bar's height does not enter into
    // it. Equal minimum and maximum sizes on the next line mean the user cannot resize the window.
    QCOMPARE(form.centralWidget()->size(), QSize(505, 465));
    QCOMPARE(form.minimumSize(), form.maximumSize());

    // Places are x, y, width and height within the parent widget. The text is compared for buttons
    // alone; for the edit boxes, the listing and the log the empty string is a filler.
    const struct {
        const char* name;
        QRect place;
        const char* text;
    } controls[] = {
        {"QRVFile", {64, 5, 361, 20}, ""},
        {"OpenButton", {430, 6, 65, 20}, "打开"},
        {"AddFile", {64, 33, 361, 20}, ""},
        {"AddButton", {430, 34, 65, 20}, "打开"},
        {"ButtonAnalyze", {8, 62, 489, 25}, "分析QRV文件"},
        {"Result", {8, 97, 305, 272}, ""},
        {"FType", {328, 96, 97, 17}, "分析文件类型"},
        {"BackCheck", {432, 96, 73, 17}, "备份文件"},
        {"TakeupF", {328, 120, 81, 33}, "提取指定"},
        {"TakeupA", {416, 120, 81, 33}, "提取全部"},
        {"DeleteF", {328, 160, 169, 33}, "删除文件"},
        {"ReplaceF", {328, 200, 169, 33}, "替换文件"},
        {"AddF", {328, 240, 169, 33}, "追加文件"},
        {"SaveDIR", {392, 288, 105, 20}, ""},
        {"FileSize", {392, 314, 105, 20}, ""},
        {"FileTypeN", {392, 339, 105, 20}, ""},
        {"Memo", {8, 376, 489, 81}, ""},
    };
    for (const auto& c : controls) {
        auto* widget = form.findChild<QWidget*>(c.name);
        QVERIFY2(widget != nullptr, c.name);
        QCOMPARE(widget->geometry(), c.place);
        // QAbstractButton covers the push buttons and the two check boxes alike, so both have
        // their captions checked here.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QCOMPARE(button->text(), QString(c.text));
        }
    }
    QVERIFY(h.Button("TakeupF")->isDefault());
    QVERIFY(h.Edit("QRVFile")->isReadOnly());
    QCOMPARE(h.Result()->model()->headerData(0, Qt::Horizontal).toString(),
             QString("脚本文件编号"));
    QCOMPARE(h.Result()->columnWidth(1), 130);

    // A menu is flattened into one string: its title, then its items joined with "|", a separator
    // standing as "-". The help menu becomes "帮助|关于|-|检查更新", so a moved, added or renamed item
    // shows up as one differing string.
    QStringList menus;
    for (QAction* menu : form.menuBar()->actions()) {
        QStringList items{menu->text()};
        for (QAction* item : menu->menu()->actions()) {
            items << (item->isSeparator() ? "-" : item->text());
            // The preview's items wait for a selected row, and for something playing;
            // importing waits for an analysed archive, the recent list for an archive opened,
            // opening with the default program for one row selected.
            const bool waits = item->objectName() == "N24" || item->objectName() == "N25" ||
                               item->objectName() == "N26" || item->objectName() == "N27" ||
                               item->objectName() == "N28";
            // Separators pass through this check as well and have to report themselves enabled,
            // since none of the waiting names is theirs.
            QCOMPARE(item->isEnabled(), !waits);
        }
        menus << items.join("|");
    }
    QCOMPARE(menus,
             (QStringList{"文件|打开QRV文件|最近打开|打开附加文件|-|恢复QRV文件|-|退出",
                          "编辑|分析QRV文件|检查QRV文件|-|提取指定文件|提取全部文件|试听|停止试听|"
                          "用默认程序打开|删除指定文件|-|"
                          "用附加文件替换指定文件|将附加文件添加至文件末尾|从文件夹导入...|-|"
                          "清空记录",
                          "帮助|关于|-|检查更新"}));

    // The whole log is compared, so a start that writes even one more line fails here.
    QCOMPARE(h.MemoLines(), (QStringList{kStars, "                  QRV Editor 当前版本号：1.0",
                                         kStars, "程序初始化完成..."}));
    // With no archive chosen the six command buttons are off, while the two buttons that choose
    // files are on; otherwise there would be no way to begin.
    QCOMPARE(h.Enabled(kPictureButtons), std::vector<bool>(6, false));
    QVERIFY(h.Button("OpenButton")->isEnabled() && h.Button("AddButton")->isEnabled());

    // A picture of the window goes to the folder named by QRV_ARTIFACTS, or to the temporary
    // folder when that is unset. A folder that does not exist makes save() return false, which
    // fails the test.
    const QString artifacts = qEnvironmentVariable("QRV_ARTIFACTS", QDir::tempPath());
    QVERIFY(form.grab().save(artifacts + "/main_window_start.png"));
}

// With no stored settings both options start on and are written out. This differs from a settings
// file that lacks the keys, where backups start off; see the "missing keys" row below.
void TestMainWindow::firstStartWritesTheSettings() {
    Harness h;
    h.Open();
    QVERIFY(h.Check("FType")->isChecked());
    QVERIFY(h.Check("BackCheck")->isChecked());
    QVERIFY(h.form->State().backupEnabled && h.form->State().analyseTypes);
    QCOMPARE(h.SettingsText(), std::string("[Config]\nFileTypeA=1\nBackupQRV=1\nSaveDirectory=\n"));
}

// A row holds the file as stored, the two options and folder the window must show, and the file as
// it must read after the start. The last column matters because starting may itself rewrite a
// value.
void TestMainWindow::settingsAreReadAsStored_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("types");
    QTest::addColumn<bool>("backups");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("afterStart");

    // The two options are not written back alike. An off type option becomes 0 while an off backup
    // option keeps its 2; in the next row an on backup option becomes 1 while an on type option
    // keeps its 01.
    QTest::newRow("2 means off; only the type option is written back")
        << "[Config]\nFileTypeA=2\nBackupQRV=2\n"
        << false << false << ""
        << "[Config]\nFileTypeA=0\nBackupQRV=2\n";
    QTest::newRow("01 and +1 are on; the backup option is written back as 1")
        << "[Config]\nFileTypeA=01\nBackupQRV=+1\n"
        << true << true << ""
        << "[Config]\nFileTypeA=01\nBackupQRV=1\n";
    QTest::newRow("$1 and 0x1 are on") << "[Config]\nFileTypeA=$1\nBackupQRV=0x1\n"
                                       << true << true << ""
                                       << "[Config]\nFileTypeA=$1\nBackupQRV=1\n";
    // The file stays as it was: the defaults take effect in the window without being added to the
    // file.
    QTest::newRow("missing keys: types on, backups off") << "[Config]\n"
                                                         << true << false << ""
                                                         << "[Config]\n";
    // The section and keys are spelt in another case and hold values that do not parse. The
    // outcome equals the row above, and the user's own spelling survives the start.
    QTest::newRow("not a number counts as missing") << "[config]\nfiletypea=yes\nBACKUPQRV=\n"
                                                    << true << false << ""
                                                    << "[config]\nfiletypea=yes\nBACKUPQRV=\n";
    QTest::newRow("the folder is shown and written back unchanged")
        << "[Config]\nSaveDirectory=/tmp/保存\n"
        << true << false << "/tmp/保存"
        << "[Config]\nSaveDirectory=/tmp/保存\n";
}

// The names given to QFETCH must match the columns added above. Each option is checked twice, in
// its box and in the window's state, so a box that shows one thing while the commands use another
// is caught.
void TestMainWindow::settingsAreReadAsStored() {
    QFETCH(QString, stored);
    QFETCH(bool, types);
    QFETCH(bool, backups);
    QFETCH(QString, folder);
    QFETCH(QString, afterStart);
    Harness h(stored.toStdString(), true);
    h.Open();
    QCOMPARE(h.Check("FType")->isChecked(), types);
    QCOMPARE(h.form->State().analyseTypes, types);
    QCOMPARE(h.Check("BackCheck")->isChecked(), backups);
    QCOMPARE(h.form->State().backupEnabled, backups);
    QCOMPARE(h.Find<qrv::shell::DirectoryEdit>("SaveDIR")->text(), folder);
    QCOMPARE(Q(h.SettingsText()), afterStart);
}

void TestMainWindow::optionsAreSavedWhenChanged() {
    Harness h("[Config]\nFileTypeA=1\nBackupQRV=0\nSaveDirectory=/a\n", true);
    h.Open();
    // The two clicks go in opposite directions, types from 1 to 0 and backups from 0 to 1, so both
    // ways of changing a box are seen to reach the file.
    QTest::mouseClick(h.Check("FType"), Qt::LeftButton);
    QTest::mouseClick(h.Check("BackCheck"), Qt::LeftButton);
    QVERIFY(!h.form->State().analyseTypes && h.form->State().backupEnabled);
    QLineEdit* folder = h.Find<qrv::shell::DirectoryEdit>("SaveDIR")->Edit();
    folder->clear();  // an emptied box is not written: the next start shows /a again
    QCOMPARE(Q(h.SettingsText()),
             QString("[Config]\nFileTypeA=0\nBackupQRV=1\nSaveDirectory=/a\n"));
    // The path is typed key by key into the emptied box, so what is compared is the file as it
    // stands after the last key.
    QTest::keyClicks(folder, "/b");
    QCOMPARE(Q(h.SettingsText()),
             QString("[Config]\nFileTypeA=0\nBackupQRV=1\nSaveDirectory=/b\n"));
}

// The form is built directly here because the test needs to name the settings file itself; the
// harness lends only its temporary folder. The path lies in a folder that does not exist, so
// writing it fails.
void TestMainWindow::aSettingsFileThatCannotBeWrittenSkipsTheRestOfTheStart() {
    Harness h;
    const std::string unwritable = h.dir.File("missing-folder/QRV_Editor.ini");
    // The dialogs and services are declared before the form, so they are destroyed after it and
    // the form can still reach them while it closes.
    qrv::test::ScriptedDialogs dialogs;
    qrv::shell::WindowServices services{dialogs, [](QWidget*, const QString&) { return QString(); },
                                        [](QWidget*, const QString&) { return QString(); },
                                        unwritable};
    TForm1 form(services);
    // Exactly one box: the start gives up at the first failed write and does not report one
    // failure per setting.
    QCOMPARE(dialogs.Shown(),
             std::vector{qrv::shell::ErrorReportBox("Unable to write to " + unwritable)});
    // The message was given without a full stop; the report adds it.
    QCOMPARE(dialogs.Shown().at(0).text, "Unable to write to " + unwritable + ".");
    QVERIFY(form.findChild<QPlainTextEdit*>("Memo")->toPlainText().isEmpty());  // no banner
    // The defaults hold in memory although they could not be stored.
    QVERIFY(form.State().analyseTypes && form.State().backupEnabled);
    // The window works: clicking an option reports the same failure, and keeps its state.
    form.show();
    QTest::mouseClick(form.findChild<QCheckBox*>("FType"), Qt::LeftButton);
    // Shown() keeps adding up because nothing has called Forget(), so 2 means one box from the
    // start and one from the click.
    QCOMPARE(dialogs.Shown().size(), 2u);
    QVERIFY(!form.State().analyseTypes);
}

// Follows the six buttons through open, analyse, select, clear and reopen. The steps build on one
// another: the text left in the additional file box and the selection made in one step decide what
// the next one enables.
void TestMainWindow::enablingFollowsTheRules() {
    Harness h("[Config]\n", true);
    h.Open();
    const std::string archive = h.dir.File("a.qrv");
    // The three entries are 2, 3 and 1 bytes long, and the first byte decides the type shown: 'R'
    // gives WAV and 'I' gives MP3. The sizes differ so that the size box tells which row it
    // describes.
    qrv::test::WriteFile(archive, qrv::test::BuildArchive({{'R', 1}, {'I', 2, 3}, {0xFF}}));

    h.Click("OpenButton");  // cancelled: nothing changes
    // The chooser was really asked, with this one filter, although it returned nothing.
    QCOMPARE(h.filters, QStringList{"TavrenQRV文件 (*.qrv)"});
    QVERIFY(h.Edit("QRVFile")->text().isEmpty());
    QCOMPARE(h.Enabled(kPictureButtons), std::vector<bool>(6, false));

    h.OpenArchive(archive);
    QCOMPARE(h.Edit("QRVFile")->text(), Q(archive));
    // Opening an archive turns on the analyse button and nothing else, because the other five
    // commands work on an analysed listing.
    QCOMPARE(h.Enabled(kPictureButtons),
             (std::vector<bool>{true, false, false, false, false, false}));
    QCOMPARE(h.Result()->model()->rowCount(), 0);  // not analysed yet

    // An additional file typed before any analysis enables nothing.
    QTest::keyClicks(h.Edit("AddFile"), "x.wav");
    QVERIFY(!h.Button("AddF")->isEnabled() && !h.Button("ReplaceF")->isEnabled());

    h.Click("ButtonAnalyze");
    // "x.wav" is still in the additional file box, so append is on. Replace and extract selected
    // stay off because they need a row, and none is selected yet.
    QCOMPARE(h.Enabled(kPictureButtons), (std::vector<bool>{true, false, true, true, false, true}));
    h.Select({1});
    // Selecting a row supplies what the last two buttons were waiting for.
    QCOMPARE(h.Enabled(kPictureButtons), (std::vector<bool>(6, true)));
    QCOMPARE(h.Edit("FileSize")->text(), QString("3"));
    QCOMPARE(h.Edit("FileTypeN")->text(), QString("MP3"));
    h.Select({2, 0});  // several rows: the first in list order is shown
    QCOMPARE(h.Edit("FileSize")->text(), QString("2"));
    QCOMPARE(h.Edit("FileTypeN")->text(), QString("WAV"));

    h.Edit("AddFile")->clear();
    // A row is still selected, yet replace goes off along with append: it needs both a row and an
    // additional file.
    QVERIFY(!h.Button("AddF")->isEnabled() && !h.Button("ReplaceF")->isEnabled());
    h.Result()->clearSelection();  // nothing disables TakeupF again
    QVERIFY(h.Button("TakeupF")->isEnabled());

    // Another archive: five buttons off, the shown size and type stay until a new selection.
    h.OpenArchive(archive);
    // Choosing the same path again counts as another archive: the earlier analysis is dropped and
    // has to be repeated.
    QCOMPARE(h.Enabled(kPictureButtons),
             (std::vector<bool>{true, false, false, false, false, false}));
    // This 2 is the size of row 0 from the selection before the reopening, shown while the listing
    // is already empty.
    QCOMPARE(h.Edit("FileSize")->text(), QString("2"));
    QCOMPARE(h.Result()->model()->rowCount(), 0);

    // With an additional file an analysis enables append and disables replace.
    QTest::keyClicks(h.Edit("AddFile"), "x.wav");
    h.Click("ButtonAnalyze");
    QCOMPARE(h.Enabled(kPictureButtons), (std::vector<bool>{true, false, true, true, false, true}));
}

// The button and the menu item N7 run the same analysis, but only the button writes its progress
// to the log.
void TestMainWindow::analyseButtonAndMenuDiffer() {
    Harness h("[Config]\n", true);
    h.Open();
    h.Menu("N7");  // before any archive: only the missing-file line
    QCOMPARE(h.MemoLines().last(), QString("错误：文件不存在！！！"));

    const std::string archive = h.dir.File("a.qrv");
    qrv::test::WriteFile(archive, qrv::test::WorkedExample());
    h.OpenArchive(archive);
    // Clearing first lets the next check tell a quiet analysis from one that logs.
    h.Menu("N13");  // clear the log
    h.Menu("N7");   // quiet: nothing logged
    QCOMPARE(h.Find<QPlainTextEdit>("Memo")->toPlainText(), QString());
    QCOMPARE(h.Result()->model()->rowCount(), 2);
    h.Click("ButtonAnalyze");
    // The button starts with an empty line, which sets its report apart from what stands above it.
    // The first element is that line and not a leftover, as the log was empty just before.
    QCOMPARE(h.MemoLines(),
             (QStringList{"", "开始分析QRV文件：" + Q(archive), "获取QRV内部文件大小定义(1)：25",
                          "获取QRV内部文件当前数量：2", "获取QRV内部文件大小定义(2)：17",
                          "正在获取每个文件信息...", "QRV文件分析完成!"}));
    // Column 0 of the listing is the entry number, column 1 the size in bytes and column 2 the
    // type.
    QCOMPARE(h.Cell(1, 1), QString("15"));
    QCOMPARE(h.Cell(1, 2), QString("MP3"));
}

// One archive goes through extracting, deleting, replacing, appending and restoring. Each step
// starts from the file the step before it left, so the steps cannot be reordered without working
// out the expected archives again.
void TestMainWindow::aWholeSessionThroughTheWindow() {
    Harness h("[Config]\nFileTypeA=1\nBackupQRV=0\n", true);
    h.Open();
    // The contents all differ, so the archive's bytes show which entries survived and in what
    // order. Types follow the first byte: 'R' is WAV, 'I' is MP3, and 0x00 is of no known kind.
    const std::vector<Bytes> entries{{'R', 1, 1}, {'I', 2}, {0xFE, 3, 3, 3}, {'R', 4}, {0x00}};
    const std::string archive = h.dir.File("music.qrv");
    qrv::test::WriteFile(archive, qrv::test::BuildArchive(entries));
    const std::string out = h.dir.File("out");
    // The folder is named but not created here; the first extraction has to make it.
    h.Find<qrv::shell::DirectoryEdit>("SaveDIR")->setText(Q(out));

    h.OpenArchive(archive);
    h.Click("ButtonAnalyze");
    QCOMPARE(h.Result()->model()->rowCount(), 5);

    // Extract rows 1 and 3, then everything.
    h.Select({1, 3});
    h.Click("TakeupF");
    // Three names also show that extracting left no backup or temporary file next to the archive.
    QCOMPARE(h.dir.Names().size(), 3u);  // the archive, the settings, the output folder
    // An extracted file is named after its entry's number, with the type as its extension.
    QCOMPARE(qrv::test::ReadFile(out + "/1.MP3"), entries[1]);
    QCOMPARE(qrv::test::ReadFile(out + "/3.WAV"), entries[3]);
    h.Menu("N14");
    // Entry 4 was not among the rows extracted before, so this file can only come from the command
    // for everything.
    QCOMPARE(qrv::test::ReadFile(out + "/4.未知"), entries[4]);

    // Delete the run 1..2 after confirming; backups are on now.
    QTest::mouseClick(h.Check("BackCheck"), Qt::LeftButton);
    h.Menu("N13");
    h.Select({1, 2});
    // Forgetting the earlier boxes lets the count below cover the delete alone. No answer is
    // scripted, and the delete goes through, so an unscripted box is answered with consent.
    h.dialogs.Forget();
    h.Click("DeleteF");
    QCOMPARE(h.dialogs.Shown().size(), 1u);
    QCOMPARE(h.dialogs.Shown()[0].caption, std::string("警告"));
    // Removing rows 1 and 2 leaves entries 0, 3 and 4, which become rows 0, 1 and 2.
    QCOMPARE(qrv::test::ReadFile(archive),
             qrv::test::BuildArchive({entries[0], entries[3], entries[4]}));
    // The backup holds all five entries, so it was taken before the rewrite began.
    QCOMPARE(qrv::test::ReadFile(archive + ".backup"), qrv::test::BuildArchive(entries));
    QCOMPARE(h.Result()->model()->rowCount(), 3);  // renumbered
    QCOMPARE(h.Cell(1, 0), QString("1"));
    // The backup lines come before the rewriting lines. The listing is refreshed after the delete,
    // yet no analysis lines appear, because that analysis runs quietly.
    QCOMPARE(h.MemoLines(),
             (QStringList{"正在备份QRV文件，请稍候...", "QRV文件已备份：" + Q(archive) + ".backup",
                          "", "正在创建临时文件...", "开始重新定义文件...",
                          "开始将数据写入新的QRV文件...", "新的QRV文件数据写入完毕!"}));
    QVERIFY(!h.form->State().verboseAnalysis);

    // Replace by the menu (no backup made), then by the button.
    const std::string wav = h.dir.File("new.wav");
    qrv::test::WriteFile(wav, Bytes{'R', 'I', 'F', 'F', 9});
    QTest::keyClicks(h.Edit("AddFile"), Q(wav));
    // With the old backup out of the way, the file's existence shows whether the next command
    // makes one.
    QFile::remove(Q(archive + ".backup"));
    h.Select({0});
    h.Menu("N16");
    // The backup box is ticked, but replacing by the menu does not heed it; replacing by the
    // button does, as the next step shows.
    QVERIFY(!QFile::exists(Q(archive + ".backup")));
    QCOMPARE(qrv::test::ReadFile(archive),
             qrv::test::BuildArchive({Bytes{'R', 'I', 'F', 'F', 9}, entries[3], entries[4]}));
    h.Select({2});
    h.Click("ReplaceF");
    // This backup holds the archive as it was between the two replacements, with entries[4] still
    // last. The restore at the end comes back to exactly that state.
    QVERIFY(QFile::exists(Q(archive + ".backup")));
    const Bytes beforeAppend = qrv::test::BuildArchive(
        {Bytes{'R', 'I', 'F', 'F', 9}, entries[3], Bytes{'R', 'I', 'F', 'F', 9}});
    QCOMPARE(qrv::test::ReadFile(archive), beforeAppend);

    // Append by the button and by the menu: no confirmation.
    h.dialogs.Forget();
    h.Click("AddF");
    h.Menu("N17");
    QVERIFY(h.dialogs.Shown().empty());
    // Three entries plus one from the button and one from the menu.
    QCOMPARE(h.Result()->model()->rowCount(), 5);

    // Restore the backup made before the replace.
    h.Menu("QRV1");
    // Restoring asks first, and the test consents by leaving the answer unscripted.
    QCOMPARE(h.dialogs.Shown().back(),
             qrv::platform::QuestionBox("即将使用备份文件进行恢复，确认继续？"));
    // The archive returns to its state before ReplaceF and not to the one before the appends, so
    // neither append put a newer backup in its place.
    QCOMPARE(qrv::test::ReadFile(archive),
             qrv::test::BuildArchive({Bytes{'R', 'I', 'F', 'F', 9}, entries[3], entries[4]}));
    QCOMPARE(h.MemoLines().last(), QString("QRV文件恢复完毕! 备份文件已经被删除!"));
    QCOMPARE(h.Result()->model()->rowCount(), 3);
    // After the whole session no working file is left beside the archive.
    QVERIFY(qrv::core::FindWorkFiles(archive).empty());

    h.Select({1});
    const QString artifacts = qEnvironmentVariable("QRV_ARTIFACTS", QDir::tempPath());
    QVERIFY(h.form->grab().save(artifacts + "/main_window.png"));
}

void TestMainWindow::refusalsAndTheErrorReport() {
    Harness h("[Config]\n", true);
    h.Open();
    const std::string archive = h.dir.File("a.qrv");
    // Five entries of one byte, all different, so a change to the archive cannot go unnoticed in
    // the byte comparisons below.
    const Bytes bytes = qrv::test::BuildArchive({{1}, {2}, {3}, {4}, {5}});
    qrv::test::WriteFile(archive, bytes);
    h.OpenArchive(archive);
    h.Click("ButtonAnalyze");

    // Row 3 is missing from the selection, so it is not one run. Rows 1 and 2 alone would be
    // accepted.
    h.Select({1, 2, 4});
    h.dialogs.Forget();
    h.Click("DeleteF");
    // The error box is the sole box shown: the refusal comes before the confirmation, so the user
    // is not asked about something that will not happen.
    QCOMPARE(h.dialogs.Shown(),
             std::vector{qrv::platform::ErrorBox("只能对单个文件或连续的一段文件进行此操作！")});
    QCOMPARE(qrv::test::ReadFile(archive), bytes);

    // Cancelling the confirmation changes nothing.
    h.Select({1});
    // The answer has to be scripted before the click, since the box is answered while the click is
    // still being handled.
    h.dialogs.Answer(BoxAnswer::Cancel);
    h.Click("DeleteF");
    QCOMPARE(qrv::test::ReadFile(archive), bytes);

    // An archive held by another program: the analysis ends in the error report.
    auto holder = qrv::platform::FileStream::Open(archive, qrv::platform::Access::ReadWrite,
                                                  qrv::platform::Share::Exclusive);
    h.dialogs.Forget();
    h.Click("ButtonAnalyze");
    QCOMPARE(h.dialogs.Shown(),
             std::vector{qrv::shell::ErrorReportBox("Cannot open file \"" + archive +
                                                    "\". The file is already in use")});
    // The report closes the message with a full stop that the text passed in did not have.
    QCOMPARE(h.dialogs.Shown()[0].text.back(), '.');
    // A failed analysis leaves an empty listing and an archive that counts as not analysed, not
    // the rows from the earlier success.
    QCOMPARE(h.Result()->model()->rowCount(), 0);
    QVERIFY(!h.form->State().analysed);

    // The menu's delete with nothing selected and nothing analysed touches no file.
    h.dialogs.Forget();
    h.Menu("N10");
    QCOMPARE(h.dialogs.Shown(), std::vector{qrv::platform::NoticeBox("请先选择要删除的文件！")});
    holder.Close();
    h.Menu("N17");  // append with no additional file
    QCOMPARE(h.MemoLines().last(), QString("错误：附加文件不存在!"));
    QCOMPARE(qrv::test::ReadFile(archive), bytes);
}

void TestMainWindow::directoryBoxBrowsesAndTakesDrops() {
    Harness h("[Config]\n", true);
    h.Open();
    auto* box = h.Find<qrv::shell::DirectoryEdit>("SaveDIR");
    // This is the folder the scripted chooser hands back; the harness notes in browseStarts where
    // each browse began.
    h.folder = Q(h.dir.Path());
    QTest::mouseClick(box->BrowseButton(), Qt::LeftButton);
    QCOMPARE(h.browseStarts.last(), QString("/"));  // nothing chosen yet
    QCOMPARE(box->text(), Q(h.dir.Path()));
    box->Edit()->clear();
    QTest::mouseClick(box->BrowseButton(), Qt::LeftButton);
    QCOMPARE(h.browseStarts.last(), Q(h.dir.Path()));  // empty box: the last chosen folder

    const std::string file = h.dir.File("a.wav");
    qrv::test::WriteFile(file, Bytes{1});
    // A dropped file stands for the folder it lies in, with a trailing slash; a dropped folder
    // stands for itself, without one. An address that is not a local file gives an empty string.
    QCOMPARE(qrv::shell::DroppedFolder(QUrl::fromLocalFile(Q(file))), Q(h.dir.Path()) + "/");
    QCOMPARE(qrv::shell::DroppedFolder(QUrl::fromLocalFile(Q(h.dir.Path()))), Q(h.dir.Path()));
    QCOMPARE(qrv::shell::DroppedFolder(QUrl("https://example.org/x")), QString());

    // The events keep a pointer to this data and do not copy it, so it has to outlive both of
    // them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Q(file))});
    // The events are sent straight to the box. A real drag delivers a drop only after the enter
    // event was accepted, hence the check between the two.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    QCOMPARE(box->text(), Q(h.dir.Path()) + "/");
    // A dropped folder is stored in the settings just as a typed one is.
    QVERIFY(h.SettingsText().find("SaveDirectory=" + h.dir.Path() + "/") != std::string::npos);
}

void TestMainWindow::aboutWindowAndWebPage() {
    Harness h("[Config]\n", true);
    TForm1& form = h.Open();
    // The About window exists from the start and is hidden; the menu item merely shows it.
    QVERIFY(form.AboutWindow() != nullptr);
    QVERIFY(!form.AboutWindow()->isVisible());
    h.Menu("N19");
    QVERIFY(form.AboutWindow()->isVisible());
    // It is not modal, so the main window can be used while it is open.
    QVERIFY(!form.AboutWindow()->isModal());
    QVERIFY(h.Button("OpenButton")->isEnabled());

    // "检查更新" opens the manual, the same page as the About window's link.
    const qrv::test::OpenerRecorder opener;
    h.Menu("N21");
    const QString manual = QString::fromLatin1(QUrl::fromLocalFile(ManualPath()).toEncoded());
    // The opener's record may appear only after the menu command has returned, so the comparison
    // is retried for up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(opener.Recorded(), manual, 20000);
}

// The adapter itself: each kind of box becomes a QMessageBox with its text, caption,
// icon, buttons and default button, and the answer comes back.
void TestMainWindow::messageBoxesAreRealQMessageBoxes() {
    qrv::shell::MessageBoxDialogs dialogs;
    // The confirmation and the question both offer OK and Cancel but differ in their default:
    // Cancel for the confirmation, OK for the question. In those two rows the button pressed is
    // not the default, so the answer must come from the click.
    const struct {
        qrv::platform::MessageBox box;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        QMessageBox::StandardButton press;
        BoxAnswer answer;
    } cases[] = {
        {qrv::platform::NoticeBox("请先设置保存路径！"), QMessageBox::Warning, QMessageBox::Ok,
         QMessageBox::Ok, QMessageBox::Ok, BoxAnswer::Ok},
        {qrv::platform::ConfirmBox("确认继续？"), QMessageBox::Warning,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, QMessageBox::Ok,
         BoxAnswer::Ok},
        {qrv::platform::QuestionBox("恢复？"), QMessageBox::Question,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel,
         BoxAnswer::Cancel},
        {qrv::shell::ErrorReportBox("Stream read error"), QMessageBox::Critical, QMessageBox::Ok,
         QMessageBox::Ok, QMessageBox::Ok, BoxAnswer::Ok},
    };
    for (const auto& c : cases) {
        // Set after the checks inside the callback have passed. A failed check there returns from
        // the callback alone, so the test function relies on this flag to learn whether the
        // callback ran to its end.
        bool checked = false;
        // The timer has to be queued before Show(), which does not return until the box is
        // answered. It fires in the box's own event loop, when the box is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            QCOMPARE(box->text(), Q(c.box.text));
            QCOMPARE(box->windowTitle(), Q(c.box.caption));
            QCOMPARE(box->icon(), c.icon);
            QCOMPARE(box->standardButtons(), c.buttons);
            QCOMPARE(box->standardButton(box->defaultButton()), c.defaultButton);
            checked = true;
            // This click ends the modal loop and lets Show() return below with the answer.
            box->button(c.press)->click();
        });
        QCOMPARE(dialogs.Show(c.box), c.answer);
        QVERIFY(checked);
    }
}

void TestMainWindow::enterPressesTheDefaultButtonAndExitCloses() {
    Harness h("[Config]\n", true);
    h.Open();
    const std::string archive = h.dir.File("a.qrv");
    qrv::test::WriteFile(archive, qrv::test::WorkedExample());
    h.OpenArchive(archive);
    h.Click("ButtonAnalyze");
    h.Select({0});
    h.dialogs.Forget();
    // The key goes to the listing, not to a button, and still presses the window's default button.
    // Without a save path TakeupF does nothing but show this notice, which identifies the button
    // that was pressed.
    QTest::keyClick(h.Result(), Qt::Key_Return);  // TakeupF: no save path set yet
    QCOMPARE(h.dialogs.Shown(), std::vector{qrv::platform::NoticeBox("请先设置保存路径！")});

    h.Menu("N5");
    // Closing hides the window but leaves the form object alive, so its state can still be read;
    // the analysis is gone from it.
    QVERIFY(!h.form->isVisible());
    QVERIFY(!h.form->State().analysed);
}

// Damaged archives, folders and files that cannot be read or written: a clear message,
// nothing changed, and the window goes on working.
void TestMainWindow::badInputIsReportedAndChangesNothing() {
    Harness h("[Config]\n", true);
    h.Open();
    Bytes damaged = qrv::test::WorkedExample();
    // The worked example is 33 bytes long and holds 2 entries, so a count of 1000 cannot fit.
    qrv::test::PutWord(damaged, 25, 1000);  // an entry count the file cannot hold
    const std::string bad = h.dir.File("bad.qrv");
    qrv::test::WriteFile(bad, damaged);
    h.OpenArchive(bad);
    h.Click("ButtonAnalyze");
    QCOMPARE(h.MemoLines().last(),
             QString("错误：QRV文件已损坏（文件数量1000超出文件所能容纳的范围），无法分析！"));
    QCOMPARE(h.Result()->model()->rowCount(), 0);
    // Delete needs a successful analysis, and this one failed.
    QVERIFY(!h.Button("DeleteF")->isEnabled());

    h.OpenArchive(h.dir.Path());  // a folder chosen as the archive
    h.Click("ButtonAnalyze");
    // A folder is treated like a missing file and gives the same line.
    QCOMPARE(h.MemoLines().last(), QString("错误：文件不存在！！！"));

    const std::string good = h.dir.File("good.qrv");
    const Bytes bytes = qrv::test::BuildArchive({{1}, {2}});
    qrv::test::WriteFile(good, bytes);
    h.OpenArchive(good);
    h.Click("ButtonAnalyze");
    h.Select({0});
    // An error of 0 means nothing is injected, because the command fails by itself; otherwise the
    // named system call is made to fail with that error. The message is the end of the expected
    // report.
    const struct {
        const char* name;
        qrv::platform::Call call;
        int error;
        std::function<void()> command;
        std::string message;
    } cases[] = {
        {"a folder as additional file", qrv::platform::Call::Open, 0,
         [&] {
             h.Edit("AddFile")->setText(Q(h.dir.Path()));
             h.Menu("N16");
         },
         "Cannot open file \"" + h.dir.Path() + "\". Is a directory."},
        {"an archive that cannot be read", qrv::platform::Call::Open, EACCES,
         [&] { h.Click("ButtonAnalyze"); },
         "Cannot open file \"" + good + "\". Permission denied."},
        {"an archive in a read-only folder", qrv::platform::Call::Create, EROFS,
         [&] { h.Click("DeleteF"); }, "Read-only file system."},
    };
    for (const auto& c : cases) {
        qInfo("%s", c.name);
        // Analysed and selected afresh for each case, because a failed analysis, as in the second
        // case, leaves an empty listing with nothing to select.
        h.Click("ButtonAnalyze");
        h.Select({0});
        h.dialogs.Forget();
        if (c.error != 0) {
            // Armed after the analysis and the selection, so that the first matching call is one
            // made by the command under test.
            qrv::platform::faults::FailNth(c.call, 1, c.error);
        }
        c.command();
        // Reset before the archive is read back below, so that a fault left unused cannot strike
        // the test's own reading.
        qrv::platform::faults::Reset();
        QVERIFY(!h.dialogs.Shown().empty());
        // The last box is the report. The delete also shows its confirmation before it.
        const auto& report = h.dialogs.Shown().back();
        QCOMPARE(report.caption, std::string("QRV Editor"));
        // Only the end is compared, since a report may put more in front of the message. The size
        // check comes first because the subtraction is unsigned and would wrap around for a
        // shorter report.
        QVERIFY2(report.text.size() >= c.message.size() &&
                     report.text.compare(report.text.size() - c.message.size(), c.message.size(),
                                         c.message) == 0,
                 report.text.c_str());
        QCOMPARE(qrv::test::ReadFile(good), bytes);
        // A command that failed midway must also have removed its working files.
        QVERIFY(qrv::core::FindWorkFiles(good).empty());
    }
    h.Click("ButtonAnalyze");  // still working
    QCOMPARE(h.Result()->model()->rowCount(), 2);
}

// Covers the ways to an archive other than the choosers, and the check command, which reports on
// the file and does not change it here.
void TestMainWindow::openWithDropsAndTheCheckCommand() {
    Harness h("[Config]\n", true);
    h.Open();
    const std::string archive = h.dir.File("a.qrv");
    qrv::test::WriteFile(archive, qrv::test::WorkedExample());

    // Opened as from the command line: the open command, then the analyse button.
    h.form->OpenAndAnalyse(Q(archive));
    QCOMPARE(h.Edit("QRVFile")->text(), Q(archive));
    QCOMPARE(h.Result()->model()->rowCount(), 2);
    QCOMPARE(h.MemoLines().last(), QString("QRV文件分析完成!"));

    h.Menu("N23");
    // The two entries are 3 and 15 bytes long; the length reported is that of the whole file.
    QCOMPARE(h.MemoLines().last(), QString("QRV文件检查通过：2个文件，文件长度33字节"));
    Bytes damaged = qrv::test::WorkedExample();
    // Offset 4 holds the first entry's own size word. Setting it to 9 makes it disagree with the 3
    // in the list, which is the one problem the check must count.
    qrv::test::PutWord(damaged, 4, 9);
    qrv::test::WriteFile(archive, damaged);
    // The archive is not opened or analysed again, so the new value is found only because the
    // check reads the file from disk.
    h.Menu("N23");
    QCOMPARE(h.MemoLines().mid(h.MemoLines().size() - 2),
             (QStringList{"第0个文件的大小字为9，列表大小为3", "QRV文件检查未通过：共1处问题"}));

    // Drops: an archive opens and analyses, a sound becomes the additional file, others
    // are not taken.
    const std::string other = h.dir.File("b.qrv");
    qrv::test::WriteFile(other, qrv::test::BuildArchive({{1}, {2}, {3}}));
    // The extension is in capitals, and the drop must be taken all the same.
    const std::string sound = h.dir.File("s.MP3");
    qrv::test::WriteFile(sound, Bytes{'I', 'D', '3'});
    const std::string text = h.dir.File("notes.txt");
    qrv::test::WriteFile(text, std::string("x"));
    // Sends the enter event and, as a real drag would, the drop only if the enter was accepted.
    // The result tells whether the window takes the file. sendEvent() returns after the event is
    // handled, so the local mime data lives long enough.
    auto drop = [&](const std::string& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(Q(path))});
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(h.form.get(), &enter);
        if (enter.isAccepted()) {
            QDropEvent event(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(h.form.get(), &event);
        }
        return enter.isAccepted();
    };
    QVERIFY(drop(other));
    QCOMPARE(h.Edit("QRVFile")->text(), Q(other));
    // Three rows show that the dropped archive was analysed as well as opened.
    QCOMPARE(h.Result()->model()->rowCount(), 3);
    QVERIFY(drop(sound));
    QCOMPARE(h.Edit("AddFile")->text(), Q(sound));
    QVERIFY(!drop(text));
    // The refused text file left the open archive alone.
    QCOMPARE(h.Edit("QRVFile")->text(), Q(other));
}

void TestMainWindow::aMillionRowsListAtOnce() {
    // Type analysis is off, which is why the type box reads N/A at the end.
    Harness h("[Config]\nFileTypeA=0\n", true);
    h.Open();
    // A million entries of zero bytes: the archive is large in rows while its contents stay empty.
    std::vector<Bytes> entries(1'000'000);
    const std::string archive = h.dir.File("big.qrv");
    qrv::test::WriteFile(archive, qrv::test::BuildArchive(entries));
    h.OpenArchive(archive);
    h.Click("ButtonAnalyze");
    QTreeView* view = h.Result();
    QCOMPARE(view->model()->rowCount(), 1'000'000);
    view->scrollToBottom();
    // Numbers start at 0, so the last of 1,000,000 rows is 999999.
    QCOMPARE(h.Cell(999'999, 0), QString("999999"));
    h.Select({999'999});
    QCOMPARE(h.Edit("FileTypeN")->text(), QString("N/A"));
}

namespace {

// Entry 0 is a WAV, entry 1 an MP3 and entry 2 is 300 bytes that are no sound. The tests below
// pick rows by these positions. Both tones last 1.5 seconds, which the log shows rounded as 0:02.
std::vector<Bytes> Sounds() {
    return {SoundFile("tone-1500ms.wav"), SoundFile("tone-1500ms.mp3"), Bytes(300, 0x01)};
}

}  // namespace

// Played silently: the player runs as with a sound device, without one.
void TestMainWindow::previewPlaysAndStopsFromTheListing() {
    Harness h("[Config]\n", true);
    // Set before Open(), which is where the form is created.
    h.previewOutput = qrv::preview::AudioOutputChoice::Silent;
    h.Open();
    const std::string archive = h.dir.File("a.qrv");
    qrv::test::WriteFile(archive, qrv::test::BuildArchive(Sounds()));
    h.OpenArchive(archive);
    h.Click("ButtonAnalyze");
    QAction* play = h.Action("N24");
    QAction* stop = h.Action("N25");
    QVERIFY(!play->isEnabled() && !stop->isEnabled());
    h.Select({0});
    // A selected row is enough for playing; stopping needs something that plays.
    QVERIFY(play->isEnabled() && !stop->isEnabled());

    h.DoubleClick(0);
    // Playback starts some time after the double click, so the log line is waited for before the
    // state is checked.
    QTRY_COMPARE_WITH_TIMEOUT(h.MemoLines().last(), QString("开始试听第0个文件（时长 0:02）"),
                              kPlayerStartMs);
    QVERIFY(h.form->Preview().Playing());
    QVERIFY(stop->isEnabled());
    // The count is taken so that a stop can be shown to log nothing.
    const qsizetype lines = h.MemoLines().size();

    QTest::keyClick(h.Result(), Qt::Key_Space);  // stops, silently
    QVERIFY(!h.form->Preview().Active() && !stop->isEnabled());
    QCOMPARE(h.MemoLines().size(), lines);
    QCOMPARE(h.Result()->selectionModel()->selectedRows().size(), 1);  // Space selects nothing
    QTest::keyClick(h.Result(), Qt::Key_Space);                        // plays again
    // Waits for the number of lines and not for the text: the last line already reads the same
    // from the first playback, so comparing the text would succeed before the second one had
    // started.
    QTRY_COMPARE_WITH_TIMEOUT(h.MemoLines().size(), lines + 1, kPlayerStartMs);
    QCOMPARE(h.MemoLines().last(), QString("开始试听第0个文件（时长 0:02）"));

    h.Select({1});  // another row stops the first
    // The selection alone stops the playback; the new row does not start by itself.
    QVERIFY(!h.form->Preview().Active());
    h.Menu("N24");
    QTRY_COMPARE_WITH_TIMEOUT(h.MemoLines().last(), QString("开始试听第1个文件（时长 0:02）"),
                              kPlayerStartMs);
    h.Menu("N25");
    QVERIFY(!h.form->Preview().Active() && !stop->isEnabled());
    QVERIFY(h.dialogs.Shown().empty());
}

void TestMainWindow::aSoundThatWillNotPlayIsALogLineNotABox() {
    Harness h("[Config]\n", true);  // no sound device where the tests run
    h.Open();
    const std::string archive = h.dir.File("a.qrv");
    qrv::test::WriteFile(archive, qrv::test::BuildArchive(Sounds()));
    h.OpenArchive(archive);
    h.Click("ButtonAnalyze");
    h.Select({1});
    h.DoubleClick(1);
    // Entry 1 is a proper MP3, so the reason given is the missing device and not the file.
    QTRY_COMPARE_WITH_TIMEOUT(h.MemoLines().last(),
                              QString("第1个文件无法试听：没有可用的音频输出设备"), kPlayerStartMs);
    h.Select({2});
    QTest::keyClick(h.Result(), Qt::Key_Space);
    // There is still no device, but this entry is reported as not being a sound, so its content is
    // judged before a device is asked for.
    QTRY_COMPARE_WITH_TIMEOUT(h.MemoLines().last(), QString("第2个文件无法试听：不是声音文件"),
                              kPlayerStartMs);
    QVERIFY(!h.form->Preview().Active());
    QVERIFY(h.dialogs.Shown().empty());
}

// Each command that rewrites, analyses, opens or closes stops the entry playing before
// it touches the archive: the file is still unchanged when the playback ends.
void TestMainWindow::everyChangeStopsThePreviewFirst() {
    // Serves both as the archive written for each case and as the yardstick for its bytes at the
    // moment the playback stops.
    const Bytes before = qrv::test::BuildArchive(Sounds());
    // The last field tells whether the archive must differ after the command, so the table also
    // checks that analysing, opening and closing leave the file alone.
    const struct {
        const char* name;
        std::function<void(Harness&, const std::string& archive)> command;
        bool rewrites;
    } cases[] = {
        {"delete", [](Harness& h, const std::string&) { h.Click("DeleteF"); }, true},
        {"replace", [](Harness& h, const std::string&) { h.Click("ReplaceF"); }, true},
        {"append", [](Harness& h, const std::string&) { h.Menu("N17"); }, true},
        {"restore",
         [](Harness& h, const std::string& archive) {
             // The backup holds a different archive from the one playing, so that restoring it
             // really changes the bytes. Writing it does not touch the archive itself.
             qrv::test::WriteFile(archive + ".backup", qrv::test::WorkedExample());
             h.Menu("QRV1");
         },
         true},
        {"analyse", [](Harness& h, const std::string&) { h.Click("ButtonAnalyze"); }, false},
        {"analyse by the menu", [](Harness& h, const std::string&) { h.Menu("N7"); }, false},
        {"open another archive",
         [](Harness& h, const std::string& archive) { h.OpenArchive(archive); }, false},
        {"close", [](Harness& h, const std::string&) { h.form->close(); }, false},
    };
    for (const auto& c : cases) {
        qInfo("%s", c.name);
        // A fresh window and folder for each case, because half of the commands rewrite the
        // archive and one closes the window.
        Harness h("[Config]\nBackupQRV=0\n", true);
        h.previewOutput = qrv::preview::AudioOutputChoice::Silent;
        h.Open();
        const std::string archive = h.dir.File("a.qrv");
        qrv::test::WriteFile(archive, before);
        const std::string extra = h.dir.File("extra.wav");
        qrv::test::WriteFile(extra, SoundFile("tone-1500ms.wav"));
        h.OpenArchive(archive);
        // Replace and append need an additional file; the other commands ignore it.
        h.Edit("AddFile")->setText(Q(extra));
        h.Click("ButtonAnalyze");
        h.Select({1});
        h.Menu("N24");
        // The command must meet a playback that is really running, otherwise there would be no
        // stop to observe.
        QTRY_VERIFY_WITH_TIMEOUT(h.form->Preview().Playing(), kPlayerStartMs);

        // Left empty until the preview ends, which tells "never stopped" apart from any content
        // the file might have.
        std::optional<Bytes> atStop;
        // The callback runs directly inside the signal, so the file is read at the very moment the
        // preview ends, before the command goes on. It is connected after the playback began, so
        // the start does not reach it.
        QObject::connect(&h.form->Preview(), &qrv::preview::EntryPreview::ActiveChanged,
                         [&](bool active) {
                             if (!active) {
                                 atStop = qrv::test::ReadFile(archive);
                             }
                         });
        c.command(h, archive);
        QVERIFY(!h.form->Preview().Active());
        QVERIFY(atStop.has_value());
        // A command that rewrote first and stopped afterwards would have left other bytes here.
        QVERIFY(*atStop == before);
        QCOMPARE(qrv::test::ReadFile(archive) != before, c.rewrites);
    }
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
