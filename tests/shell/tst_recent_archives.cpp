// 文件 › 最近打开: the archives opened last, most recent first, kept in the settings file
// from the first archive opened on, and opened from the menu as the open command opens.
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QtTest>

#include "platform/ini_file.h"
#include "shell/recent_archives.h"
#include "tests/shell/window_harness.h"
#include "tests/support/archive_builder.h"

using qrv::test::Harness;
using qrv::test::Q;

namespace {

const std::string kFirstStart = "[Config]\nFileTypeA=1\nBackupQRV=1\nSaveDirectory=\n";

// The submenu as the user sees it when the file menu opens.
QMenu* RecentMenu(const Harness& h) {
    emit h.Find<QMenu>("N1")->aboutToShow();
    return h.Find<QMenu>("N27");
}

QStringList RecentItems(const Harness& h) {
    QStringList paths;
    for (QAction* item : RecentMenu(h)->actions()) {
        if (item->isVisible()) {
            paths << item->data().toString();
        }
    }
    return paths;
}

void ChooseRecent(const Harness& h, int index) {
    QMenu* menu = RecentMenu(h);
    QVERIFY(menu->menuAction()->isEnabled());
    menu->actions().at(index)->trigger();
}

// Starts the window again on the same settings file.
void Restart(Harness& h) {
    h.modelTester.reset();
    h.form.reset();
    h.Open();
}

std::string WriteArchive(const Harness& h, const std::string& name) {
    const std::string path = h.dir.File(name);
    qrv::test::WriteFile(path, qrv::test::WorkedExample());
    return path;
}

}  // namespace

class TestRecentArchives : public QObject {
    Q_OBJECT

  private slots:
    void nothingIsStoredUntilAnArchiveIsOpened();
    void mostRecentFirstWithoutRepeatsUpToEight();
    void aRecentArchiveOpensAsTheOpenCommandOpens();
    void aGoneArchiveIsDroppedWithABox();
    void aHandEditedListIsReadAsFarAsItMakesSense();
};

void TestRecentArchives::nothingIsStoredUntilAnArchiveIsOpened() {
    Harness h;
    h.Open();
    QVERIFY(!RecentMenu(h)->menuAction()->isEnabled());  // greyed while there is none
    h.Click("OpenButton");                               // cancelled
    h.form->close();
    QCOMPARE(h.SettingsText(), kFirstStart);
    Restart(h);
    QCOMPARE(h.SettingsText(), kFirstStart);

    const std::string archive = WriteArchive(h, "a b.qrv");
    h.OpenArchive(archive);
    QCOMPARE(h.SettingsText(), kFirstStart + "\n[Recent]\nFile1=\"" + archive + "\"\n");
    QCOMPARE(RecentItems(h), QStringList{Q(archive)});
}

void TestRecentArchives::mostRecentFirstWithoutRepeatsUpToEight() {
    Harness h("[Config]\n", true);
    h.Open();
    std::vector<std::string> archives;
    for (int i = 0; i < 10; ++i) {
        archives.push_back(WriteArchive(h, QString("a%1.qrv").arg(i).toStdString()));
        h.OpenArchive(archives.back());
    }
    h.OpenArchive(archives[3]);  // moves up, not in twice
    // Opened as from the command line, by a path relative to the working folder: kept
    // by its whole path, so that it is the same archive from any folder.
    const QString before = QDir::currentPath();
    QDir::setCurrent(Q(h.dir.Path()));
    h.form->OpenAndAnalyse("a5.qrv");
    QDir::setCurrent(before);
    const QStringList expected{Q(archives[5]), Q(archives[3]), Q(archives[9]), Q(archives[8]),
                               Q(archives[7]), Q(archives[6]), Q(archives[4]), Q(archives[2])};
    QCOMPARE(RecentItems(h), expected);
    Restart(h);
    QCOMPARE(RecentItems(h), expected);
    // The menu shows the paths themselves; "&" is no accelerator mark.
    const std::string ampersand = WriteArchive(h, "R&D.qrv");
    h.OpenArchive(ampersand);
    QCOMPARE(RecentMenu(h)->actions().at(0)->text(), Q(h.dir.File("R&&D.qrv")));
}

void TestRecentArchives::aRecentArchiveOpensAsTheOpenCommandOpens() {
    Harness h("[Config]\n", true);
    h.Open();
    const std::string other = WriteArchive(h, "other.qrv");
    h.OpenArchive(other);
    const std::string archive = h.OpenAnalysed(qrv::test::WorkedExample());
    h.Select({0});
    QVERIFY(h.Button("TakeupA")->isEnabled());
    const QStringList log = h.MemoLines();

    ChooseRecent(h, 1);
    QCOMPARE(h.Edit("QRVFile")->text(), Q(other));
    QCOMPARE(h.Result()->model()->rowCount(), 0);  // not analysed, as after 打开
    QVERIFY(!h.form->State().analysed);
    QCOMPARE(h.Enabled({"ButtonAnalyze", "TakeupF", "TakeupA", "DeleteF"}),
             (std::vector<bool>{true, false, false, false}));
    QCOMPARE(h.MemoLines(), log);
    QVERIFY(h.dialogs.Shown().empty());
    QCOMPARE(RecentItems(h), (QStringList{Q(other), Q(archive)}));
}

void TestRecentArchives::aGoneArchiveIsDroppedWithABox() {
    Harness h("[Config]\n", true);
    h.Open();
    const std::string kept = WriteArchive(h, "kept.qrv");
    const std::string gone = WriteArchive(h, "gone.qrv");
    h.OpenArchive(kept);
    h.OpenArchive(gone);
    h.OpenArchive(kept);
    QVERIFY(QFile::remove(Q(gone)));

    ChooseRecent(h, 1);
    QCOMPARE(h.dialogs.Shown(), std::vector{qrv::platform::NoticeBox(
                                    "QRV文件“" + gone + "”已不存在，已从最近打开的列表中移除。")});
    QCOMPARE(h.Edit("QRVFile")->text(), Q(kept));  // the open archive stays
    QCOMPARE(RecentItems(h), QStringList{Q(kept)});
    QCOMPARE(h.SettingsText(), "[Config]\n\n[Recent]\nFile1=\"" + kept + "\"\nFile2=\n");
}

void TestRecentArchives::aHandEditedListIsReadAsFarAsItMakesSense() {
    qrv::test::TempDir dir;
    const std::string path = dir.File("QRV_Editor.ini");
    std::string text = "[recent]\nfile1=/a.qrv\nFile2=\"/a.qrv\"\nFile3=\nFile4=\" /b.qrv \"\n";
    for (int i = 5; i <= 12; ++i) {
        text += "File" + std::to_string(i) + "=/" + std::to_string(i) + ".qrv\n";
    }
    qrv::test::WriteFile(path, text);
    qrv::platform::IniFile settings(path);
    qrv::shell::RecentArchives recent(settings);
    // Repeats and empty values left out; File9 and later are never read.
    QCOMPARE(recent.Read(), (std::vector<std::string>{"/a.qrv", " /b.qrv ", "/5.qrv", "/6.qrv",
                                                      "/7.qrv", "/8.qrv"}));
    recent.Add("/new\nline.qrv");  // one line of the file cannot hold it
    QCOMPARE(recent.Read().size(), 6u);
    recent.Add("/6.qrv");
    QCOMPARE(recent.Read(), (std::vector<std::string>{"/6.qrv", "/a.qrv", " /b.qrv ", "/5.qrv",
                                                      "/7.qrv", "/8.qrv"}));
}

QTEST_MAIN(TestRecentArchives)
#include "tst_recent_archives.moc"
