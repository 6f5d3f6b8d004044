// The window in English, for a user whose environment asks for it (this test runs with
// LANG=en_US.UTF-8, a locale that need not be generated): English menus, boxes, log
// lines and Qt's own buttons; every caption fits its control at the designed size; the
// grabs of the window, the About window and a confirmation go to QRV_ARTIFACTS.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QtTest>

#include "platform/file_stream.h"
#include "platform/translate.h"
#include "shell/about_dialog.h"
#include "shell/message_box_dialogs.h"
#include "shell/preview_panel.h"
#include "tests/shell/window_harness.h"
#include "tests/support/archive_builder.h"

using qrv::platform::BoxAnswer;
using qrv::test::Bytes;
using qrv::test::Harness;

namespace {

bool HasChinese(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return (c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) ||
               (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF);
    });
}

// The width a control needs to show its caption whole, from the caption's advance and
// the style's own margins; 0 for a control with no caption.
int NeededWidth(const QWidget& widget) {
    const QFontMetrics metrics(widget.font());
    const QStyle* style = widget.style();
    if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
        if (button->text().isEmpty()) {
            return 0;
        }
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        return metrics.horizontalAdvance(button->text()) + icon +
               2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(&widget)) {
        return metrics.horizontalAdvance(box->text()) +
               style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        int widest = 0;
        for (const QString& line : label->text().split('\n')) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        return widest + 2 * (label->margin() + label->frameWidth()) + std::max(label->indent(), 0);
    }
    return 0;
}

// Each caption of `window` that is cut, as "name: needs N, has M".
QStringList CutCaptions(const QWidget& window) {
    QStringList cut;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        const int needed = NeededWidth(*widget);
        if (needed > widget->width()) {
            cut << QString("%1 \"%2\": needs %3, has %4")
                       .arg(widget->objectName(), widget->property("text").toString())
                       .arg(needed)
                       .arg(widget->width());
        }
    }
    return cut;
}

QString Artifacts() {
    return qEnvironmentVariable("QRV_ARTIFACTS", QDir::tempPath());
}

}  // namespace

class TestEnglishWindow : public QObject {
    Q_OBJECT

  private slots:
    void menusAreEnglish();
    void captionsFitTheirControls();
    void confirmationAndRefusalsAreEnglish();
    void errorReportAndLogAreEnglish();
};

void TestEnglishWindow::menusAreEnglish() {
    QVERIFY(qrv::platform::EnglishChosen());
    Harness h("[Config]\n", true);
    h.Open();
    const struct {
        const char* name;
        const char* text;
    } expected[] = {
        {"N2", "Open archive"},   {"QRV1", "Restore archive"}, {"N7", "Analyse archive"},
        {"N23", "Check archive"}, {"N24", "Preview"},          {"N13", "Clear log"},
        {"N19", "About"},
    };
    for (const auto& e : expected) {
        QCOMPARE(h.Action(e.name)->text(), QString(e.text));
    }
    QStringList titles;
    for (const QAction* menu : h.form->menuBar()->actions()) {
        titles << menu->text();
    }
    QCOMPARE(titles, (QStringList{"File", "Edit", "Help"}));
    for (const QAction* action : h.form->findChildren<QAction*>()) {
        QVERIFY2(!HasChinese(action->text()), qPrintable(action->text()));
    }
    for (const QWidget* widget : h.form->findChildren<QWidget*>()) {
        const QString text = widget->property("text").toString();
        QVERIFY2(!HasChinese(text), qPrintable(widget->objectName() + ": " + text));
    }
    const QAbstractItemModel* model = h.Result()->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Number"));
    QCOMPARE(h.MemoLines().last(), QString("Ready..."));
}

// The designed window keeps its size and places in English: every caption fits, as do
// the listing's column titles; the About window's too.
void TestEnglishWindow::captionsFitTheirControls() {
    Harness h("[Config]\n", true);
    h.Open();
    h.OpenAnalysed(qrv::test::BuildArchive({{'R', 'I', 'F', 'F', 1}, {0xFF, 0xFB, 2}, {3}}));
    h.Select({1});
    QCOMPARE(CutCaptions(*h.form), QStringList());
    // The measure sees a cut: the picture button's longer wording would not fit.
    QPushButton* extract = h.Button("TakeupA");
    const QString fitting = extract->text();
    extract->setText("Extract all");
    QCOMPARE(CutCaptions(*h.form).size(), 1);
    extract->setText(fitting);
    const QHeaderView* header = h.Result()->header();
    const QFontMetrics metrics(header->font());
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int column = 0; column < header->count(); ++column) {
        const QString title = h.Result()->model()->headerData(column, Qt::Horizontal).toString();
        QVERIFY2(metrics.horizontalAdvance(title) + 2 * margin <= header->sectionSize(column),
                 qPrintable(title));
    }
    QVERIFY(h.form->grab().save(Artifacts() + "/main_window_en.png"));

    QDialog* about = h.form->AboutWindow();
    QVERIFY(about != nullptr);
    about->show();
    QCOMPARE(about->windowTitle(), QString("About"));
    QCOMPARE(CutCaptions(*about), QStringList());
    QVERIFY(about->grab().save(Artifacts() + "/about_window_en.png"));

    // The preview panel, laid out by its own layout at its fixed size, playing and not.
    qrv::shell::PreviewPanel panel;
    panel.ShowEntry(12);
    panel.show();
    QCOMPARE(panel.windowTitle(), QString("Preview: entry 12"));
    for (const bool playing : {false, true}) {
        panel.SetPlaying(playing, true);
        QCOMPARE(CutCaptions(panel), QStringList());
    }
}

// The real message box adapter: the delete confirmation with its English caption, text
// and Qt's own English buttons, Cancel the default; a refusal in English too.
void TestEnglishWindow::confirmationAndRefusalsAreEnglish() {
    Harness h("[Config]\n", true);
    qrv::shell::MessageBoxDialogs boxes;
    h.shownBy = &boxes;
    h.Open();
    boxes.SetParent(h.form.get());
    const Bytes bytes = qrv::test::BuildArchive({{1}, {2}, {3}});
    const std::string archive = h.OpenAnalysed(bytes);
    h.Select({1});
    const qrv::test::ShownBox box = qrv::test::CancelTheBoxOf([&] { h.Click("DeleteF"); },
                                                              Artifacts() + "/confirmation_en.png");
    QVERIFY(box.shown);
    QCOMPARE(box.caption, QString("Warning"));
    QCOMPARE(box.text, QString("This is dangerous and cannot be undone; it may garble the "
                               "game's music. Continue? (Turning on the backup is strongly "
                               "advised.)"));
    QCOMPARE(box.ok, QString("OK"));
    QCOMPARE(box.cancel, QString("Cancel"));
    QVERIFY(box.cancelIsDefault);
    QCOMPARE(qrv::test::ReadFile(archive), bytes);
}

void TestEnglishWindow::errorReportAndLogAreEnglish() {
    Harness h("[Config]\n", true);
    h.Open();
    const Bytes bytes = qrv::test::BuildArchive({{1}, {2}, {3}, {4}, {5}});
    const std::string archive = h.OpenAnalysed(bytes);
    QVERIFY(h.MemoLines().contains("Archive analysed!"));

    h.Select({1, 2, 4});
    h.dialogs.Forget();
    h.Click("DeleteF");
    QCOMPARE(h.dialogs.Shown(),
             std::vector{qrv::platform::ErrorBox(
                 "This works only on one entry or one run of adjacent entries!")});
    QCOMPARE(h.dialogs.Shown()[0].caption, std::string("Error"));

    // An archive held by another program: the error report, then the log's own lines.
    auto holder = qrv::platform::FileStream::Open(archive, qrv::platform::Access::ReadWrite,
                                                  qrv::platform::Share::Exclusive);
    h.dialogs.Forget();
    h.Click("ButtonAnalyze");
    QCOMPARE(h.dialogs.Shown().size(), std::size_t{1});
    QVERIFY(!HasChinese(QString::fromStdString(h.dialogs.Shown()[0].text)));
    holder.Close();
    h.Menu("N17");  // append with no additional file
    QCOMPARE(h.MemoLines().last(), QString("Error: the sound file does not exist!"));
    for (const QString& line : h.MemoLines()) {
        QVERIFY2(!HasChinese(line), qPrintable(line));
    }
    QCOMPARE(qrv::test::ReadFile(archive), bytes);
}

QTEST_MAIN(TestEnglishWindow)
#include "tst_english_window.moc"
