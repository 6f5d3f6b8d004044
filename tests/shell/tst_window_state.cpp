// What the window's state does however it is reached: check boxes changed by mouse,
// keyboard, program or an accessibility tool; the listing's keys; the analysis after a
// failed change; the settings folder on a first start.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeView>
#include <QtTest>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/fault_injection.h"
#include "platform/file_helpers.h"
#include "shell/settings_location.h"
#include "tests/shell/window_harness.h"
#include "tests/support/archive_builder.h"

using qrv::test::Bytes;
using qrv::test::Harness;
using qrv::test::Q;

namespace {

// Drives the window by clicks, keys, menus and direct calls, and compares its state with the
// settings file, the log, the boxes shown and the archive's bytes. Each test sets up its own
// harness and temporary folder, and several start from these four entries, whose sizes and fill
// bytes all differ, so a lost or swapped entry shows up. Expected archives are built anew from
// entry lists rather than stored. Injected faults and environment variables belong to the whole
// process, so a test that sets them clears them again before going on.
std::vector<Bytes> Entries() {
    return {Bytes(5, 'a'), Bytes(17, 'b'), Bytes(3, 'c'), Bytes(40, 'd')};
}

}  // namespace

class TestWindowState : public QObject {
    Q_OBJECT

  private slots:
    void checkBoxesTakeEffectHoweverTheyChange_data();
    void checkBoxesTakeEffectHoweverTheyChange();
    void ctrlSpaceTogglesTheRowAndSpacePlays();
    void aFailedRestoreLeavesTheListingWorking();
    void theAppendButtonBacksUpBeforeLookingForTheFile();
    void aFailedChangeThatAnalysesAnewEnablesAsTheAnalyseButtonDoes();
    void aDamagedArchiveIsRefusedNamingTheCheckCommand();
    void importFromAFolderThroughTheEditMenu();
    void aFreshConfigFolderIsMadeWhole();
};

void TestWindowState::checkBoxesTakeEffectHoweverTheyChange_data() {
    QTest::addColumn<int>("way");
    // The number is an index into the `change` array of the test below, so rows and array must
    // keep the same order.
    QTest::newRow("mouse") << 0;
    QTest::newRow("keyboard") << 1;
    QTest::newRow("accessibility toggle action") << 2;
    QTest::newRow("program") << 3;
}

void TestWindowState::checkBoxesTakeEffectHoweverTheyChange() {
    QFETCH(int, way);
    const std::function<void(QCheckBox*)> change[] = {
        [](QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton); },
        [](QCheckBox* box) {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Space);
        },
        [](QCheckBox* box) {
            // Either interface may be null, so both are checked before use. The toggle then
            // reaches the box without any mouse or key event.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
            QVERIFY(accessible != nullptr && accessible->actionInterface() != nullptr);
            accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        },
        [](QCheckBox* box) { box->setChecked(!box->isChecked()); },
    };
    // The boxes start opposite, one on and one off, so a single round covers switching off and
    // switching on.
    Harness h("[Config]\nFileTypeA=1\nBackupQRV=0\n", true);
    h.Open();
    h.form->activateWindow();
    change[way](h.Check("FType"));
    change[way](h.Check("BackCheck"));
    QVERIFY(!h.Check("FType")->isChecked() && h.Check("BackCheck")->isChecked());
    QVERIFY(!h.form->State().analyseTypes && h.form->State().backupEnabled);
    // The whole file is compared while the window is still open: the change is stored at once, and
    // no other key is added.
    QCOMPARE(Q(h.SettingsText()), QString("[Config]\nFileTypeA=0\nBackupQRV=1\n"));
    change[way](h.Check("FType"));
    QVERIFY(h.form->State().analyseTypes);
    QCOMPARE(Q(h.SettingsText()), QString("[Config]\nFileTypeA=1\nBackupQRV=1\n"));
}

void TestWindowState::ctrlSpaceTogglesTheRowAndSpacePlays() {
    Harness h("[Config]\n", true);
    h.previewOutput = qrv::preview::AudioOutputChoice::Silent;
    h.Open();
    h.OpenAnalysed(qrv::test::BuildArchive(Entries()));
    h.Select({0});
    QTreeView* view = h.Result();
    // Counts anew at each call, so the same lambda serves before and after each key.
    auto selected = [view] { return view->selectionModel()->selectedRows().size(); };
    QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier);  // the current row, off
    // Deselecting leaves row 0 the current row, which is why the same key can select it again.
    QCOMPARE(selected(), 0);
    QVERIFY(!h.form->Preview().Active());
    QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier);  // and on again
    QCOMPARE(selected(), 1);
    QVERIFY(!h.form->Preview().Active());
    const qsizetype lines = h.MemoLines().size();
    QTest::keyClick(view, Qt::Key_Space);  // Space alone is the preview's
    // The entry is five filler bytes, not real audio, so the preview may become active or only
    // write to the log. Either shows that the key reached it, and the count taken beforehand tells
    // a new line from the old ones.
    QTRY_VERIFY_WITH_TIMEOUT(h.form->Preview().Active() || h.MemoLines().size() > lines, 20000);
    QCOMPARE(selected(), 1);
    h.Click("ButtonAnalyze");  // stops the preview
}

// The backup cannot take the archive's place: the archive is as it was, so row clicks
// still show each entry and the next change goes ahead.
void TestWindowState::aFailedRestoreLeavesTheListingWorking() {
    Harness h("[Config]\n", true);
    h.Open();
    const std::vector<Bytes> entries = Entries();
    const std::string archive = h.OpenAnalysed(qrv::test::BuildArchive(entries));
    // The backup is a readable archive with other contents, so the injected failure is what stops
    // the restore.
    qrv::test::WriteFile(archive + ".backup", qrv::test::WorkedExample());
    h.dialogs.Answer(qrv::platform::BoxAnswer::Ok);
    // Armed just before the command, so that the first rename counted is the restore's own.
    qrv::platform::faults::FailNth(qrv::platform::Call::Rename, 1, EIO, true);
    h.Menu("QRV1");
    // Faults outlast the command; without this reset the deletion further down could fail as well.
    qrv::platform::faults::Reset();
    QVERIFY(h.form->State().analysed);
    h.Select({1});
    // Row 1 must show 17, the size from the original archive, not one from the backup.
    QCOMPARE(h.Edit("FileSize")->text(), QString::number(entries[1].size()));
    h.dialogs.Answer(qrv::platform::BoxAnswer::Ok);
    h.Click("DeleteF");
    // With the 17-byte entry gone, the file is as long as an archive built from the entries of 5,
    // 3 and 40 bytes.
    QCOMPARE(qrv::test::ReadFile(archive).size(),
             qrv::test::BuildArchive({entries[0], entries[2], entries[3]}).size());
}

// Another program puts a different archive in place as a deletion is about to put its
// new archive in place, and that then fails: the archive is analysed anew, and the buttons and
// menus are then exactly as the analyse button leaves them (with an additional file given: append
// on, replace off, though a row was selected).
void TestWindowState::aFailedChangeThatAnalysesAnewEnablesAsTheAnalyseButtonDoes() {
    // Backup is off, so the deletion has no backup step ahead of the rename that is made to fail.
    Harness h("[Config]\nBackupQRV=0\n", true);
    h.Open();
    const std::string archive = h.OpenAnalysed(qrv::test::BuildArchive(Entries()));
    const std::string extra = h.dir.File("extra.wav");
    qrv::test::WriteFile(extra, Bytes(9, 'x'));
    h.Edit("AddFile")->setText(Q(extra));
    h.Select({1});
    // Replace has to be on here, or finding it off after the failure would prove nothing.
    QVERIFY(h.Button("ReplaceF")->isEnabled());
    // Collects six buttons and then every action in the window as one list of flags. Two such
    // lists are compared position by position, so a single menu item left in another state fails
    // the test.
    const auto enabling = [&] {
        std::vector<bool> states =
            h.Enabled({"ButtonAnalyze", "TakeupF", "TakeupA", "DeleteF", "ReplaceF", "AddF"});
        for (const QAction* action : h.form->findChildren<QAction*>()) {
            states.push_back(action->isEnabled());
        }
        return states;
    };
    namespace faults = qrv::platform::faults;
    // The hook swaps in the other archive at the moment the command is about to rename. It uses
    // std::filesystem::rename instead of the platform's call, so the swap does not set off the
    // hook again or use up the injected failure.
    faults::SetHook([&](qrv::platform::Call kind) {
        if (kind == qrv::platform::Call::Rename) {
            const std::string other = h.dir.File("other.qrv");
            qrv::test::WriteFile(other, qrv::test::BuildArchive({Bytes(6, 'o'), Bytes(2, 'p')}));
            std::filesystem::rename(other, archive);
        }
    });
    faults::FailNth(qrv::platform::Call::Rename, 1, EIO);
    h.dialogs.Answer(qrv::platform::BoxAnswer::Ok);
    h.Click("DeleteF");
    faults::Reset();
    QVERIFY(h.form->State().analysed);
    // Two rows are the swapped-in archive's entries of 6 and 2 bytes; the old archive had four,
    // and the deletion would have left three.
    QCOMPARE(h.Result()->model()->rowCount(), 2);
    const std::vector<bool> afterFailure = enabling();
    QVERIFY(!h.Button("ReplaceF")->isEnabled());
    QVERIFY(h.Button("AddF")->isEnabled());
    // An ordinary analysis of the same file gives the reference: its flags must equal those noted
    // after the failure.
    h.Click("ButtonAnalyze");
    QVERIFY(enabling() == afterFailure);
}

void TestWindowState::theAppendButtonBacksUpBeforeLookingForTheFile() {
    Harness h("[Config]\nBackupQRV=1\n", true);
    h.Open();
    const Bytes bytes = qrv::test::BuildArchive(Entries());
    const std::string archive = h.OpenAnalysed(bytes);
    // This file is never created, so the append has to fail after the button is pressed.
    h.Edit("AddFile")->setText(Q(h.dir.File("gone.wav")));
    h.Click("AddF");
    QCOMPARE(h.MemoLines().last(), QString("错误：附加文件不存在!"));
    // A backup equal to the original shows that it was made although the command then stopped at
    // the missing file.
    QVERIFY(qrv::test::ReadFile(archive + ".backup") == bytes);
    QVERIFY(qrv::test::ReadFile(archive) == bytes);
}

void TestWindowState::aDamagedArchiveIsRefusedNamingTheCheckCommand() {
    Harness h("[Config]\n", true);
    h.Open();
    Bytes damaged = qrv::test::BuildArchive({Bytes(5, 'a'), Bytes(2, 'b')});
    qrv::test::PutWord(damaged, 13, 1);  // entry 1's size word; its listed size is 2
    // The analysis still lists the damaged archive, so a row can be selected; the damage is
    // reported only when a change is tried.
    const std::string archive = h.OpenAnalysed(damaged);
    // Entry 0 is intact, yet the refusal names entry 1: the check covers more than the selected
    // row.
    h.Select({0});
    h.Click("DeleteF");
    // The error is the only box, so no confirmation was asked before the refusal.
    QCOMPARE(h.dialogs.Shown(),
             std::vector{qrv::platform::ErrorBox(
                 "QRV文件已损坏：第1个文件的大小与文件偏移表不符，无法进行此操作！（可用 编辑 › "
                 "检查QRV文件 检查）")});
    QVERIFY(qrv::test::ReadFile(archive) == damaged);
}

void TestWindowState::importFromAFolderThroughTheEditMenu() {
    Harness h("[Config]\nBackupQRV=1\n", true);
    h.Open();
    QVERIFY(!h.Action("N26")->isEnabled());  // nothing analysed yet
    const std::string archive = h.OpenAnalysed(qrv::test::BuildArchive(Entries()));
    QVERIFY(h.Action("N26")->isEnabled());
    const std::string folder = h.dir.File("edited");
    qrv::platform::CreateDirectory(folder);
    // The number in a file's name is the entry it stands for. The archive has entries 0 to 3, so
    // 1.WAV replaces entry 1 and 4.NA, one past the last, is appended.
    qrv::test::WriteFile(folder + "/1.WAV", Bytes(2, 'x'));
    qrv::test::WriteFile(folder + "/4.NA", Bytes(1, 'y'));
    // The harness hands this folder to the command in place of a user's choice.
    h.folder = Q(folder);
    h.Menu("N26");
    QCOMPARE(h.dialogs.Shown(),
             std::vector{qrv::platform::ConfirmBox(
                 "即将用文件夹中的文件替换1个文件并追加1个文件，这个操作无法撤销，确认继续？（"
                 "强烈建议开启文件备份）")});
    std::vector<Bytes> expected = Entries();
    expected[1] = Bytes(2, 'x');
    expected.push_back(Bytes(1, 'y'));
    QVERIFY(qrv::test::ReadFile(archive) == qrv::test::BuildArchive(expected));
    // The backup holds the archive as it was before the import, without either change.
    QVERIFY(qrv::test::ReadFile(archive + ".backup") == qrv::test::BuildArchive(Entries()));
    QVERIFY(h.MemoLines().contains("导入完毕!"));
    QCOMPARE(h.Result()->model()->rowCount(), 5);

    // The same folder again changes nothing: a notice says so, and nothing is asked.
    h.dialogs.Forget();
    // Entry 4 now exists, so 4.NA is compared with it instead of being appended again; both files
    // match and nothing is left to do.
    h.Menu("N26");
    QCOMPARE(h.dialogs.Shown(),
             std::vector{qrv::platform::NoticeBox(
                 "文件夹中的文件与QRV文件中的数据完全相同，没有需要导入的改动！")});
    QVERIFY(qrv::test::ReadFile(archive) == qrv::test::BuildArchive(expected));

    // A refusal is an error box, and changes nothing.
    qrv::test::WriteFile(folder + "/7.NA", Bytes(1, 'z'));
    h.dialogs.Forget();
    h.Menu("N26");
    // The archive now has entries 0 to 4, so an appended file would have to be number 5. With 7.NA
    // present, both 5 and 6 are missing, and the first gap is the one named.
    QCOMPARE(h.dialogs.Shown(),
             std::vector{qrv::platform::ErrorBox("错误：文件夹中缺少第5个文件")});
    QVERIFY(qrv::test::ReadFile(archive) == qrv::test::BuildArchive(expected));
}

void TestWindowState::aFreshConfigFolderIsMadeWhole() {
    qrv::test::TempDir dir;
    // Neither "new" nor "config" exists yet, so more than one level has to be created.
    const std::string config = dir.File("new/config");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Asking for the path also makes the folders: they are checked below before any window exists.
    // The variable is needed only during this call.
    const std::string path = qrv::shell::SettingsFilePath();
    ::unsetenv("XDG_CONFIG_HOME");
    QCOMPARE(Q(path), Q(config + "/qrv-editor/QRV_Editor.ini"));
    for (const std::string& folder : {dir.File("new"), config, config + "/qrv-editor"}) {
        struct stat info {};
        QCOMPARE(::stat(folder.c_str(), &info), 0);
        // The mask drops the file type bits. Each level made must be open to its owner alone, not
        // just the innermost one.
        QCOMPARE(info.st_mode & 0777, 0700u);
    }
    // The window's first start writes the settings there.
    Harness h;
    qrv::test::ScriptedDialogs dialogs;
    // The window is built by hand here so that it gets the path found above. Both callbacks return
    // an empty string, as a cancelled dialog does.
    qrv::shell::WindowServices services{dialogs, [](QWidget*, const QString&) { return QString(); },
                                        [](QWidget*, const QString&) { return QString(); }, path};
    qrv::shell::TForm1 form(services);
    QVERIFY(dialogs.Shown().empty());
    // Constructing the window is enough to write the settings; it is neither shown nor closed
    // first.
    QVERIFY(qrv::platform::FileExists(path));
}

QTEST_MAIN(TestWindowState)
#include "tst_window_state.moc"
