#pragma once

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>

#include "shell/main_window.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scripted_dialogs.h"

namespace qrv::test {

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A confirmation as the real message box adapter showed it.
struct ShownBox {
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
    QString ok;      // the OK button's text
    QString cancel;  // the Cancel button's text
    bool cancelIsDefault = false;
};

// Runs `command`, which shows a modal QMessageBox with OK and Cancel: records it, saves
// a grab of it to `grabPath` when one is given, and answers Cancel.
inline ShownBox CancelTheBoxOf(const std::function<void()>& command, const QString& grabPath = {}) {
    ShownBox seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->button(QMessageBox::Ok) == nullptr ||
            box->button(QMessageBox::Cancel) == nullptr) {
            return;
        }
        seen = {true,
                box->windowTitle(),
                box->text(),
                box->standardButtons(),
                box->button(QMessageBox::Ok)->text(),
                box->button(QMessageBox::Cancel)->text(),
                box->defaultButton() == box->button(QMessageBox::Cancel)};
        if (!grabPath.isEmpty()) {
            box->grab().save(grabPath);
        }
        box->button(QMessageBox::Cancel)->click();
    });
    command();
    return seen;
}

// The window with everything it asks of its surroundings scripted.
class Harness {
  public:
    explicit Harness(const std::string& settingsText = "", bool withSettings = false) {
        if (withSettings) {
            WriteFile(Settings(), settingsText);
        }
    }

    shell::TForm1& Open() {
        shell::WindowServices services{
            *shownBy,
            [this](QWidget*, const QString& filter) {
                filters.push_back(filter);
                if (files.empty()) {
                    return QString();
                }
                const QString next = files.front();
                files.pop_front();
                return next;
            },
            [this](QWidget*, const QString& start) {
                browseStarts.push_back(start);
                return folder;
            },
            Settings(),
            previewOutput,
        };
        form = std::make_unique<shell::TForm1>(services);
        // Checks the listing model's answers against Qt's rules on every change.
        modelTester = std::make_unique<QAbstractItemModelTester>(
            Result()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        form->CreateAboutWindow();
        form->show();
        return *form;
    }

    std::string Settings() const { return dir.File("QRV_Editor.ini"); }
    std::string SettingsText() const {
        const Bytes bytes = ReadFile(Settings());
        return std::string(bytes.begin(), bytes.end());
    }

    template <typename Widget>
    Widget* Find(const char* name) const {
        auto* widget = form->findChild<Widget*>(name);
        if (widget == nullptr) {
            qFatal("no control named %s", name);
        }
        return widget;
    }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
    QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
    QTreeView* Result() const { return Find<QTreeView>("Result"); }
    QCheckBox* Check(const char* name) const { return Find<QCheckBox>(name); }
    QAction* Action(const char* name) const { return Find<QAction>(name); }

    void Click(const char* name) const { QTest::mouseClick(Button(name), Qt::LeftButton); }
    void Menu(const char* name) const {
        auto* action = form->findChild<QAction*>(name);
        QVERIFY2(action != nullptr, name);
        QVERIFY(action->isEnabled());
        action->trigger();
    }
    // Opens an archive through the open button's dialog.
    void OpenArchive(const std::string& path) {
        files.push_back(Q(path));
        Click("OpenButton");
    }
    // Writes `bytes` to "a.qrv", opens it through the open button and analyses it;
    // returns its path.
    std::string OpenAnalysed(const Bytes& bytes) {
        const std::string archive = dir.File("a.qrv");
        WriteFile(archive, bytes);
        OpenArchive(archive);
        Click("ButtonAnalyze");
        return archive;
    }
    // Selects rows as a user does: a click on the first, Ctrl-clicks on the others.
    void Select(const std::vector<int>& rows) const {
        QTreeView* view = Result();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QModelIndex index = view->model()->index(rows[i], 0);
            view->scrollTo(index);
            QTest::mouseClick(view->viewport(), Qt::LeftButton,
                              i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                              view->visualRect(index).center());
        }
    }
    void DoubleClick(int row) const {
        QTreeView* view = Result();
        const QModelIndex index = view->model()->index(row, 0);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                           view->visualRect(index).center());
    }
    QStringList MemoLines() const {
        return Find<QPlainTextEdit>("Memo")->toPlainText().split('\n');
    }
    std::vector<bool> Enabled(std::initializer_list<const char*> names) const {
        std::vector<bool> states;
        for (const char* name : names) {
            states.push_back(Button(name)->isEnabled());
        }
        return states;
    }
    QString Cell(int row, int column) const {
        return Result()->model()->index(row, column).data().toString();
    }

    TempDir dir;
    ScriptedDialogs dialogs;
    // The boxes the window shows: the scripted ones, unless a test puts in the real adapter.
    platform::Dialogs* shownBy = &dialogs;
    std::deque<QString> files;
    QStringList filters;
    QString folder;
    QStringList browseStarts;
    preview::AudioOutputChoice previewOutput = preview::AudioOutputChoice::System;
    std::unique_ptr<shell::TForm1> form;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
};

}  // namespace qrv::test
