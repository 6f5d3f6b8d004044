// Qt's own texts in Chinese: the standard buttons of the program's message boxes, its file
// and folder dialogs and the text boxes' context menus, with the translation the program
// installs at start; the default locale, and so the number formats, stay as they were.
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "shell/file_choosers.h"
#include "shell/message_box_dialogs.h"
#include "shell/translation.h"
#include "tests/shell/window_harness.h"
#include "tests/support/archive_builder.h"

using qrv::test::Bytes;
using qrv::test::Harness;

namespace {

bool HasChinese(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// Every action of a menu has a Chinese caption; the English ones are listed.
QStringList EnglishActions(const QMenu& menu) {
    QStringList english;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator() && !HasChinese(action->text())) {
            english << action->text();
        }
    }
    return english;
}

// Installs the translation once, for the tests that need it whichever of them runs first.
bool Chinese() {
    static const bool installed = qrv::shell::InstallQtTranslation();
    return installed;
}

}  // namespace

class TestTranslation : public QObject {
    Q_OBJECT

  private slots:
    // First, while no translation is installed yet.
    void aMissingCatalogueLeavesEnglishAndTheProgramRuns();
    void loadsChineseAndKeepsTheLocale();
    void deleteConfirmationAnswersInChinese();
    void fileAndFolderDialogsAreQtsOwnInChinese_data();
    void fileAndFolderDialogsAreQtsOwnInChinese();
    void textBoxMenusAreChinese();
};

void TestTranslation::aMissingCatalogueLeavesEnglishAndTheProgramRuns() {
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    QVERIFY(!qrv::shell::InstallQtTranslation(empty.path()));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    // The window opens and works all the same.
    Harness h("[Config]\n", true);
    h.Open();
    QVERIFY(h.form->isVisible());
    QVERIFY(h.Button("OpenButton")->isEnabled());
}

void TestTranslation::loadsChineseAndKeepsTheLocale() {
    const QLocale before;
    const QString number = before.toString(1234567.5, 'f', 1);
    QVERIFY(Chinese());
    QCOMPARE(QLocale().name(), before.name());
    QCOMPARE(QLocale().toString(1234567.5, 'f', 1), number);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

// The real message box adapter in the window: the delete confirmation's standard buttons
// read 确定 and 取消, 取消 is the default, and it changes nothing.
void TestTranslation::deleteConfirmationAnswersInChinese() {
    QVERIFY(Chinese());
    Harness h("[Config]\n", true);
    qrv::shell::MessageBoxDialogs boxes;
    h.shownBy = &boxes;
    h.Open();
    boxes.SetParent(h.form.get());
    const std::string archive = h.dir.File("a.qrv");
    const Bytes bytes = qrv::test::BuildArchive({{1}, {2}, {3}});
    qrv::test::WriteFile(archive, bytes);
    h.OpenArchive(archive);
    h.Click("ButtonAnalyze");
    h.Select({1});

    const qrv::test::ShownBox box = qrv::test::CancelTheBoxOf([&] { h.Click("DeleteF"); });
    QVERIFY(box.shown);
    QCOMPARE(box.caption, QStringLiteral("警告"));
    QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.ok, QStringLiteral("确定"));
    QCOMPARE(box.cancel, QStringLiteral("取消"));
    QVERIFY(box.cancelIsDefault);
    QCOMPARE(qrv::test::ReadFile(archive), bytes);
    QCOMPARE(h.Result()->model()->rowCount(), 3);
}

void TestTranslation::fileAndFolderDialogsAreQtsOwnInChinese_data() {
    using Chooser = std::function<QString(QWidget*)>;
    QTest::addColumn<Chooser>("choose");
    QTest::addColumn<QString>("shot");
    QTest::newRow("open a file") << Chooser([](QWidget* parent) {
        return qrv::shell::ChooseFileToOpen(parent, QStringLiteral("TavrenQRV文件 (*.qrv)"));
    }) << QStringLiteral("open_dialog.png");
    QTest::newRow("browse for a folder") << Chooser([](QWidget* parent) {
        return qrv::shell::ChooseFolder(parent, QDir::tempPath());
    }) << QStringLiteral("folder_dialog.png");
}

// The program's choosers open Qt's own dialog (never the desktop's), whose title and buttons
// are Chinese; cancelling it chooses nothing.
void TestTranslation::fileAndFolderDialogsAreQtsOwnInChinese() {
    QFETCH(std::function<QString(QWidget*)>, choose);
    QFETCH(QString, shot);
    QVERIFY(Chinese());
    QWidget owner;
    owner.show();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        const auto reject = qScopeGuard([&] { dialog->reject(); });
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY2(HasChinese(dialog->windowTitle()), qPrintable(dialog->windowTitle()));
        const auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(buttons != nullptr);
        QCOMPARE(buttons->buttons().size(), 2);
        for (const QAbstractButton* button : buttons->buttons()) {
            QVERIFY2(HasChinese(button->text()), qPrintable(button->text()));
        }
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        if (const QString folder = qEnvironmentVariable("QRV_ARTIFACTS"); !folder.isEmpty()) {
            QVERIFY(dialog->grab().save(QDir(folder).filePath(shot), "PNG"));
        }
        seen = true;
    });
    QCOMPARE(choose(&owner), QString());
    QVERIFY(seen);
}

// The right-click menus of the window's text boxes: one-line (editable and read-only) and
// the log.
void TestTranslation::textBoxMenusAreChinese() {
    QVERIFY(Chinese());
    Harness h("[Config]\n", true);
    h.Open();
    for (const char* name : {"AddFile", "QRVFile"}) {
        const std::unique_ptr<QMenu> menu(h.Edit(name)->createStandardContextMenu());
        QVERIFY(!menu->actions().isEmpty());
        QCOMPARE(EnglishActions(*menu), QStringList());
    }
    const std::unique_ptr<QMenu> menu(h.Find<QPlainTextEdit>("Memo")->createStandardContextMenu());
    QVERIFY(!menu->actions().isEmpty());
    QCOMPARE(EnglishActions(*menu), QStringList());
}

QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"
