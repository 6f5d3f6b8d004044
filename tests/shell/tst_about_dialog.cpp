// The About window and the JPEG decoder behind its artwork, run offscreen.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "shell/about_dialog.h"
#include "shell/jpeg_image.h"
#include "shell/manual_page.h"
#include "tests/shell/opener_recorder.h"

using qrv::shell::DecodeJpeg;
using qrv::shell::ManualFileName;
using qrv::shell::ManualPath;
using qrv::shell::TOKRightDlg;

namespace {

// Returns an empty array when `name` cannot be opened, so a missing resource looks the same as an
// empty one. Callers have to check the result, or what they decode from it, before relying on it.
QByteArray ReadResource(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// 8 x 8 single-colour JPEGs: mid grey (one component) and pure red stored as Adobe CMYK
// (inverted ink values, with the APP14 marker), as image editors write them.
const unsigned char kGreyJpeg[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03,
    0x03, 0x03, 0x03, 0x04, 0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0A, 0x07,
    0x07, 0x06, 0x08, 0x0C, 0x0A, 0x0C, 0x0C, 0x0B, 0x0A, 0x0B, 0x0B, 0x0D, 0x0E, 0x12, 0x10, 0x0D,
    0x0E, 0x11, 0x0E, 0x0B, 0x0B, 0x10, 0x16, 0x10, 0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0C, 0x0F,
    0x17, 0x18, 0x16, 0x14, 0x18, 0x12, 0x14, 0x15, 0x14, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08,
    0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC4, 0x00, 0x14,
    0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x3F, 0xFF, 0xD9,
};
const unsigned char kCmykRedJpeg[] = {
    0xFF, 0xD8, 0xFF, 0xEE, 0x00, 0x0E, 0x41, 0x64, 0x6F, 0x62, 0x65, 0x00, 0x64, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03,
    0x03, 0x03, 0x03, 0x04, 0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0A,
    0x07, 0x07, 0x06, 0x08, 0x0C, 0x0A, 0x0C, 0x0C, 0x0B, 0x0A, 0x0B, 0x0B, 0x0D, 0x0E, 0x12,
    0x10, 0x0D, 0x0E, 0x11, 0x0E, 0x0B, 0x0B, 0x10, 0x16, 0x10, 0x11, 0x13, 0x14, 0x15, 0x15,
    0x15, 0x0C, 0x0F, 0x17, 0x18, 0x16, 0x14, 0x18, 0x12, 0x14, 0x15, 0x14, 0xFF, 0xC0, 0x00,
    0x14, 0x08, 0x00, 0x08, 0x00, 0x08, 0x04, 0x43, 0x11, 0x00, 0x4D, 0x11, 0x00, 0x59, 0x11,
    0x00, 0x4B, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0xFF, 0xC4, 0x00, 0x14,
    0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x0E, 0x04, 0x43, 0x00, 0x4D, 0x00, 0x59, 0x00, 0x4B,
    0x00, 0x00, 0x3F, 0x00, 0x54, 0xC5, 0x50, 0xAA, 0x2A, 0x6F, 0xFF, 0xD9,
};

// Largest difference of any colour channel between two same-sized images.
int MaxChannelDifference(const QImage& a, const QImage& b) {
    // Both images are brought to RGB32 first, so the comparison does not depend on their pixel
    // formats and ignores any alpha channel.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    // The loop bounds come from `a` alone, and two empty images give 0, which reads as a perfect
    // match. Callers therefore need to establish that both images exist and have the same size.
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            // The running maximum covers the three channels separately. For example, (10, 20, 30)
            // against (12, 20, 25) gives 5, not the sum 7.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

}  // namespace

// QtTest runs the private slots as test cases in the order they are declared. A slot whose name
// ends in `_data` is not a case itself: it fills a table, and the slot of the same name without
// the suffix then runs once per row. The window cases construct their own dialog, so they pass no
// window state to one another.
class AboutDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // The cases in this first group exercise `DecodeJpeg` alone and need no window.
    void DecodesArtwork();
    void DecodesGreyAndCmyk_data();
    void DecodesGreyAndCmyk();
    void RejectsDamagedJpeg_data();
    void RejectsDamagedJpeg();

    void WindowFrameAndFaces();
    void ChildrenAtDesignedPlaces_data();
    void ChildrenAtDesignedPlaces();
    void TextsAndLink();
    void PicturesDrawnAtNaturalSizeFromTopLeft();
    void HidesAndReappearsWhereItWas();
    void LinkOpensTheManual();
    void ManualBesideTheProgramElseInstalled_data();
    void ManualBesideTheProgramElseInstalled();
    void BuiltManualShowsItsPicture();
    void SavesScreenshot();
};

// Decodes the embedded artwork and samples two distant pixels. The size shows that the headers
// were read; the samples show that the picture data came out in the right place and with red and
// blue not exchanged.
void AboutDialogTest::DecodesArtwork() {
    const QByteArray bytes = ReadResource(QStringLiteral(":/about.jpg"));
    QVERIFY(!bytes.isEmpty());
    const QImage image = DecodeJpeg(bytes);
    QCOMPARE(image.size(), QSize(486, 292));
    // Both accepted formats are opaque with 8 bits per channel, so `pixelColor` returns the
    // decoded values without any alpha involved.
    QVERIFY(image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_RGB32);
    // The artwork is light in the top left, where the texts sit, and bluish lower right.
    const QColor topLeft = image.pixelColor(60, 70);
    // `lightness()` is the mean of the largest and smallest channel, so a value above 220 demands
    // a pixel close to white. A range is used because the exact colour depends on the JPEG
    // decoder's rounding.
    QVERIFY2(topLeft.lightness() > 220, qPrintable(topLeft.name()));
    const QColor bottomRight = image.pixelColor(470, 150);
    QVERIFY2(bottomRight.blue() > bottomRight.red(), qPrintable(bottomRight.name()));
}

void AboutDialogTest::DecodesGreyAndCmyk_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QColor>("expected");
    // The length is passed explicitly because the data contains zero bytes; built from the pointer
    // alone, the array would end at the first of them.
    QTest::newRow("grey") << QByteArray(reinterpret_cast<const char*>(kGreyJpeg), sizeof kGreyJpeg)
                          << QColor(128, 128, 128);
    // Pure red is no cyan, full magenta, full yellow and no black. Because the ink values are
    // stored inverted, a decoder that took them as they stand would see full cyan and full black
    // and return black, so this row checks the inversion as well as the four-component path.
    QTest::newRow("adobe cmyk") << QByteArray(reinterpret_cast<const char*>(kCmykRedJpeg),
                                              sizeof kCmykRedJpeg)
                                << QColor(255, 0, 0);
}

void AboutDialogTest::DecodesGreyAndCmyk() {
    QFETCH(QByteArray, bytes);
    QFETCH(QColor, expected);
    const QImage image = DecodeJpeg(bytes);
    QCOMPARE(image.size(), QSize(8, 8));
    // Two opposite corners and one inner point are enough for a picture of a single colour. The
    // tolerance of 3 per channel leaves room for the rounding of a lossy format: grey may come out
    // as 126 or 130, but not as 124.
    for (const QPoint& at : {QPoint(0, 0), QPoint(7, 7), QPoint(3, 5)}) {
        const QColor got = image.pixelColor(at);
        QVERIFY2(std::abs(got.red() - expected.red()) <= 3 &&
                     std::abs(got.green() - expected.green()) <= 3 &&
                     std::abs(got.blue() - expected.blue()) <= 3,
                 qPrintable(got.name()));
    }
}

// Derives the damaged inputs mostly from the valid artwork, so that a row fails to decode because
// of its own damage and not because the picture is unusual. Every row carries only the bytes,
// since the expected outcome is the same for all of them.
void AboutDialogTest::RejectsDamagedJpeg_data() {
    const QByteArray good = ReadResource(QStringLiteral(":/about.jpg"));
    // The rows below cut and patch at fractions of this size, so a missing or tiny resource has to
    // stop the setup here. Otherwise the cuts would yield empty arrays and the rows would pass
    // without testing anything.
    QVERIFY(good.size() > 1000);
    // Start of the entropy-coded data: just past the start-of-scan segment.
    const qsizetype sos = good.indexOf(QByteArray("\xFF\xDA", 2));
    QVERIFY(sos > 0);

    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a jpeg") << QByteArray("GIF89a, not what it claims to be");
    QTest::newRow("start marker only") << good.left(2);
    // `sos` is the offset of the start-of-scan marker, which follows the header segments, so half
    // of it falls among those headers.
    QTest::newRow("cut inside the headers") << good.left(sos / 2);
    QTest::newRow("cut before the picture data") << good.left(sos + 20);
    QTest::newRow("cut halfway through the picture") << good.left(good.size() / 2);
    QTest::newRow("end of picture two bytes early") << good.left(good.size() - 2);
    QByteArray marker = good;
    // Two bytes are overwritten with two bytes, so the length stays the same and the original tail
    // still follows. The decoder has to notice that the picture ended too soon even though the
    // file is not short.
    marker.replace(good.size() * 2 / 3, 2, QByteArray("\xFF\xD9", 2));
    QTest::newRow("end marker in the middle") << marker;
    QByteArray badFrame = good;
    const qsizetype sof = good.indexOf(QByteArray("\xFF\xC0", 2));
    QVERIFY(sof > 0);
    // In a frame header the marker takes bytes 0 and 1 and the segment length bytes 2 and 3, which
    // puts the precision at offset 4. The rest of the file is left intact.
    badFrame[sof + 4] = 3;  // sample precision 3 bits
    QTest::newRow("impossible precision") << badFrame;
}

// The contract checked here is all or nothing: for damaged input `DecodeJpeg` returns a null
// image, never one that is only partly filled. Callers can then rely on `isNull()` alone.
void AboutDialogTest::RejectsDamagedJpeg() {
    QFETCH(QByteArray, bytes);
    QVERIFY(DecodeJpeg(bytes).isNull());
}

// Checks the properties fixed at construction, without showing the window: its identity, fixed
// size, frame buttons, background and fonts.
void AboutDialogTest::WindowFrameAndFaces() {
    TOKRightDlg dialog(QStringLiteral("1.0"));
    QCOMPARE(dialog.objectName(), QStringLiteral("OKRightDlg"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("关于"));
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.isModal());

    // Equal minimum, maximum and current sizes make the window impossible to resize. The designed
    // child positions and the pixel comparisons in the later cases depend on this size.
    QCOMPARE(dialog.size(), QSize(398, 233));
    QCOMPARE(dialog.minimumSize(), QSize(398, 233));
    QCOMPARE(dialog.maximumSize(), QSize(398, 233));

    const Qt::WindowFlags flags = dialog.windowFlags();
    // The window type has to be isolated with the mask and compared as a whole, because the types
    // share bits. `Qt::Tool` is 11, the combination of `Qt::Popup` (9) and `Qt::Dialog` (3), so
    // testing single bits would confuse them.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                       Qt::WindowContextHelpButtonHint)));

    QCOMPARE(dialog.backgroundRole(), QPalette::Button);
    QVERIFY(dialog.autoFillBackground());

    // Every text: "宋体" at 12 pixels, drawn over the artwork without a background.
    for (const char* name : {"Label1", "Label2", "Label3"}) {
        const auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(label != nullptr, name);
        // `font().family()` returns the family that was asked for, not the one the system
        // substitutes, so this holds on a machine without that font. `QFontInfo` would give the
        // family really used.
        QCOMPARE(label->font().family(), QStringLiteral("宋体"));
        QCOMPARE(label->font().pixelSize(), 12);
        QVERIFY2(!label->autoFillBackground(), name);
    }
    const auto* button = dialog.findChild<QPushButton*>(QStringLiteral("CancelBtn"));
    QVERIFY(button != nullptr);
    QCOMPARE(button->font().family(), QStringLiteral("宋体"));
    QCOMPARE(button->font().pixelSize(), 12);
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("Label1"))->font().bold());
    QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("Label2"))->font().bold());
}

void AboutDialogTest::ChildrenAtDesignedPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    // The negative corner puts the artwork's point (16, 16) at the window's origin. The label
    // still reaches 441 by 265 in window coordinates, beyond the 398 by 233 window, so no
    // uncovered strip is left at the right or bottom.
    QTest::newRow("Image1") << "Image1" << QRect(-16, -16, 457, 281);
    QTest::newRow("Image2") << "Image2" << QRect(32, 8, 65, 57);
    QTest::newRow("Label1") << "Label1" << QRect(104, 48, 70, 12);
    QTest::newRow("Label2") << "Label2" << QRect(32, 80, 318, 60);
    QTest::newRow("Label3") << "Label3" << QRect(32, 160, 192, 12);
    QTest::newRow("CancelBtn") << "CancelBtn" << QRect(292, 190, 75, 25);
}

// Each child sits at its designed place. A label is larger than designed only when its text
// needs the room in the font actually used, and then just large enough; no text is cut off.
void AboutDialogTest::ChildrenAtDesignedPlaces() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    TOKRightDlg dialog(QStringLiteral("1.0"));
    const auto* child = dialog.findChild<QWidget*>(name);
    QVERIFY(child != nullptr);
    // `geometry()` is relative to the parent, so the places in the table are window coordinates
    // only if the child sits directly in the dialog.
    QCOMPARE(child->parentWidget(), &dialog);
    const QRect got = child->geometry();
    const auto* label = qobject_cast<const QLabel*>(child);
    // The button and the labels that hold a picture must match the design exactly. Only text
    // labels go on to the checks below, which allow growth.
    if (label == nullptr || !label->pixmap().isNull()) {
        QCOMPARE(got, place);
        return;
    }
    // A label may grow to the right and downwards only; its top-left corner stays put.
    QCOMPARE(got.topLeft(), place.topLeft());
    const QFontMetrics metrics(label->font());
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int tallest =
        static_cast<int>(lines.size() - 1) * metrics.lineSpacing() + metrics.height();
    // The expected size repeats the sizing rule from the font's own metrics, so the case holds for
    // any substituted font. Label2 has five lines and a designed height of 60: a font with line
    // spacing and height of 12 needs 4 * 12 + 12 = 60 and changes nothing, while one with 14 for
    // both needs 70 and makes the label 70 high.
    QCOMPARE(got.width(), std::max(place.width(), widest));
    QCOMPARE(got.height(), std::max(place.height(), tallest));
    // Every glyph, down to the lowest descender of the last line, lies inside the label.
    const int inkBottom = static_cast<int>(lines.size() - 1) * metrics.lineSpacing() +
                          metrics.ascent() + metrics.boundingRect(label->text()).bottom();
    // `inkBottom` is the baseline of the last line plus the deepest glyph extent found in the
    // whole text, as `bottom()` is measured downwards from the baseline. Using the deepest glyph
    // of any line makes the check slightly stricter than the last line alone would need. The
    // failure message names the font really used, because the result depends on it.
    QVERIFY2(inkBottom <= got.height(), qPrintable(QStringLiteral("%1: ink to %2 of %3 (%4)")
                                                       .arg(name)
                                                       .arg(inkBottom)
                                                       .arg(got.height())
                                                       .arg(QFontInfo(label->font()).family())));
}

void AboutDialogTest::TextsAndLink() {
    TOKRightDlg dialog(QStringLiteral("1.0"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
             QStringLiteral("QRV Editor 1.0"));
    // The version is the one handed in, not a fixed text.
    TOKRightDlg other(QStringLiteral("2.5b"));
    QCOMPARE(other.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
             QStringLiteral("QRV Editor 2.5b"));

    // Splitting at the line breaks compares line by line, including the empty third line, which is
    // part of the layout and counts towards the label's height.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("Label2"))->text().split(QLatin1Char('\n')),
             QStringList({
                 QStringLiteral("作者：QRV Editor 开发组"),
                 QStringLiteral("本软件可分析并对Tavren系列游戏的QRV文件进行相关操作。"),
                 QString(),
                 QStringLiteral("使用说明：manual.html"),
                 QStringLiteral("意见和问题的反馈方式见使用说明。"),
             }));

    const auto* link = dialog.findChild<QLabel*>(QStringLiteral("Label3"));
    QCOMPARE(link->text(), QStringLiteral("manual.html"));
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(link->font().underline());
    // The colour is looked up through the label's own foreground role, so the check holds
    // whichever palette role the label draws its text with.
    QCOMPARE(link->palette().color(link->foregroundRole()), QColor(Qt::blue));
    // Drawn in blue: the darkest pixel of the link is a strong blue.
    const QImage shot = dialog.grab(link->geometry()).toImage();
    // Glyph edges are blended with the light artwork behind them, so most pixels of the text are
    // paler than the pen. Starting from white and keeping the darkest pixel finds the one closest
    // to the pen colour; pure blue has a lightness of about 127, well below the background.
    QColor darkest = Qt::white;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            if (pixel.lightness() < darkest.lightness()) {
                darkest = pixel;
            }
        }
    }
    // The limits leave some room for blending but still rule out black text, which would fail on
    // blue, and a pale, washed-out blue, which would fail on red and green.
    QVERIFY2(darkest.blue() > 200 && darkest.red() < 60 && darkest.green() < 60,
             qPrintable(darkest.name()));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->text(),
             QStringLiteral("关闭"));
}

// The artwork is shown unscaled from its top-left corner (so the window shows its part from
// (16, 16) on), and the icon is drawn over it from Image2's corner.
void AboutDialogTest::PicturesDrawnAtNaturalSizeFromTopLeft() {
    TOKRightDlg dialog(QStringLiteral("1.0"));
    // The reference picture comes from the same decoder the first cases check, so the comparisons
    // below test placement and scaling, not decoding.
    const QImage artwork = DecodeJpeg(ReadResource(QStringLiteral(":/about.jpg")));
    QVERIFY(!artwork.isNull());
    const QImage icon(QStringLiteral(":/about_icon.png"));
    // The icon is 64 by 64 but Image2 is 65 by 57, so at natural size its lowest 7 rows are cut
    // off and the rightmost column of the label shows artwork only. Scaling it to fit would change
    // both.
    QCOMPARE(icon.size(), QSize(64, 64));
    QVERIFY(icon.hasAlphaChannel());
    // The label keeps the full 486 by 292 picture although it is only 457 by 281 itself: the
    // excess is clipped, not scaled away.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().size(), QSize(486, 292));

    const QImage shot = dialog.grab().toImage();
    // A grab is measured in device pixels, so this also establishes a scale factor of 1. At a
    // factor of 2 it would be 796 by 466 and the rectangles below would pick the wrong areas.
    QCOMPARE(shot.size(), QSize(398, 233));
    // Left of the button and below the link: the sound waves, where a shift would show.
    const QRect waves(0, 190, 280, 43);
    // Window point (0, 190) corresponds to artwork point (16, 206). No difference is tolerated
    // because the pixels are only copied here, with neither scaling nor blending.
    QCOMPARE(MaxChannelDifference(shot.copy(waves), artwork.copy(waves.translated(16, 16))), 0);

    // Builds the expected corner independently: Image2's corner (32, 8) plus the artwork's offset
    // of 16 gives (48, 24), and the icon is then painted over that piece. The piece's own size
    // clips the icon just as the label does.
    QImage expected = artwork.copy(QRect(48, 24, 65, 57)).convertToFormat(QImage::Format_RGB32);
    QPainter painter(&expected);
    painter.drawImage(0, 0, icon);
    painter.end();
    // One step per channel is allowed because blending the icon's transparent edges can round
    // differently in the two drawing paths.
    QVERIFY(MaxChannelDifference(shot.copy(QRect(32, 8, 65, 57)), expected) <= 1);
}

// Walks one dialog through repeated closing and showing, since the behaviour under test is what
// the same object remembers between showings.
void AboutDialogTest::HidesAndReappearsWhereItWas() {
    TOKRightDlg dialog(QStringLiteral("1.0"));
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("CancelBtn"));

    // First showing: centred on the screen.
    dialog.ShowAbout();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centring is compared on the frame, title bar included, and within one pixel, because halving
    // an odd width or height has to round.
    QVERIFY(std::abs(dialog.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(std::abs(dialog.frameGeometry().center().y() - screen.center().y()) <= 1);

    // Each way of closing hides the window, which keeps its place for the next showing.
    struct Way {
        const char* name;
        std::function<void()> close;
        // The target differs for every way of closing, so a window that came back at an earlier
        // place, or centred again, would be noticed.
        QPoint moveTo;
    };
    const Way ways[] = {
        {"close button", [&] { QTest::mouseClick(button, Qt::LeftButton); }, QPoint(40, 30)},
        {"Esc", [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }, QPoint(300, 250)},
        {"title bar close", [&] { dialog.close(); }, QPoint(10, 333)},
    };
    for (const Way& way : ways) {
        dialog.move(way.moveTo);
        // The position is read back after the move instead of reusing `moveTo`, because the window
        // system may place the window slightly differently from what was asked.
        const QPoint place = dialog.pos();
        way.close();
        QVERIFY2(!dialog.isVisible(), way.name);
        dialog.ShowAbout();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(dialog.isVisible(), way.name);
        QCOMPARE(dialog.pos(), place);
    }
    // Showing it while already shown changes nothing.
    const QPoint place = dialog.pos();
    dialog.ShowAbout();
    QCOMPARE(dialog.pos(), place);
    QVERIFY(dialog.isVisible());
}

// A click on the link opens the manual as a file:// address through the web page opener;
// QRV_WEB_OPENER points the opener at a script that records what it was given.
void AboutDialogTest::LinkOpensTheManual() {
    // The recorder has to exist before the click, as its constructor sets the environment
    // variable, and it has to outlive the checks, as its destructor unsets the variable and
    // removes the recorded file.
    const qrv::test::OpenerRecorder opener;
    TOKRightDlg dialog(QStringLiteral("1.0"));
    dialog.ShowAbout();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* link = dialog.findChild<QLabel*>(QStringLiteral("Label3"));

    // A right click is not a click on the link.
    QTest::mouseClick(link, Qt::RightButton, {}, QPoint(10, 6));
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrongly
    // started script time to write its file.
    QTest::qWait(300);
    QVERIFY(!opener.AnythingOpened());

    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(10, 6));
    // The expected address is built from the same `ManualPath()` with its default argument, so the
    // case does not depend on where the program lies. The encoded form is plain ASCII, which makes
    // the Latin-1 conversion lossless.
    const QString expected = QString::fromLatin1(QUrl::fromLocalFile(ManualPath()).toEncoded());
    QVERIFY(expected.startsWith(QStringLiteral("file:///")));
    QVERIFY(expected.endsWith(QStringLiteral("/manual.html")));
    // The script runs as a separate process, so its output appears some time after the click; the
    // comparison is repeated until it matches or 20 seconds pass.
    QTRY_COMPARE_WITH_TIMEOUT(opener.Recorded(), expected, 20000);
    // Opened once, and the window stays open.
    QTest::qWait(300);
    // The script appends without a separator, so a second opening would leave the address twice in
    // a row and fail this comparison.
    QCOMPARE(opener.Recorded(), expected);
    QVERIFY(dialog.isVisible());
}

// `present` lists the files to create and `expected` the path to be chosen, both relative to a
// temporary root that is set up anew for each row.
void AboutDialogTest::ManualBesideTheProgramElseInstalled_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    const QString beside = QStringLiteral("prefix/bin/manual.html");
    const QString installed = QStringLiteral("prefix/share/qrv-editor/manual.html");
    QTest::newRow("build tree: beside the program") << QStringList{beside} << beside;
    QTest::newRow("installed") << QStringList{installed} << installed;
    QTest::newRow("both: the one beside wins") << QStringList{installed, beside} << beside;
    // Nothing to find: the installed place all the same, never a web address.
    QTest::newRow("neither") << QStringList{} << installed;
    // A folder of that name beside the program is no manual.
    QTest::newRow("a folder beside")
        << QStringList{beside + QStringLiteral("/x"), installed} << installed;
}

void AboutDialogTest::ManualBesideTheProgramElseInstalled() {
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    // The program's folder is created even for rows that put nothing in it, because it is the
    // folder handed to `ManualPath`.
    QVERIFY(root.mkpath(QStringLiteral("prefix/bin")));
    for (const QString& name : present) {
        // Creates the parent folders of each file. In the row with "/x" this turns `manual.html`
        // itself into a folder holding a file `x`, which is how that row gets its folder beside
        // the program.
        QVERIFY(root.mkpath(QFileInfo(root.filePath(name)).path()));
        QFile file(root.filePath(name));
        // Opening for writing is enough to create the file; it stays empty, so the choice cannot
        // rest on the content.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The paths are compared as text, so the result has to be free of detours:
    // "prefix/bin/../share/..." would name the same file but fail.
    QCOMPARE(ManualPath(root.filePath(QStringLiteral("prefix/bin"))), root.filePath(expected));
}

// The manual generated beside the program in the build tree: a page of its own in UTF-8
// whose picture, at the path the README gives, is there beside it.
void AboutDialogTest::BuiltManualShowsItsPicture() {
    const QString path = ManualPath(QStringLiteral(QRV_EDITOR_DIR));
    QCOMPARE(path, QStringLiteral(QRV_EDITOR_DIR "/manual.html"));
    QCOMPARE(QFileInfo(path).fileName(), ManualFileName());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Invalid UTF-8 would be turned into replacement characters here, so the search for Chinese
    // text below also detects a page written in another encoding.
    const QString page = QString::fromUtf8(file.readAll());
    QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    QVERIFY(page.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    QVERIFY(page.contains(QStringLiteral("<title>QRV Editor</title>")));
    QVERIFY(page.contains(QStringLiteral("<h1>QRV Editor</h1>")));
    QVERIFY(page.contains(QStringLiteral("分析QRV文件")));  // the README's Chinese, intact

    // Captures what stands between the quotes of `src`. It expects `src` to be the first
    // attribute, separated from `img` by a single space.
    static const QRegularExpression imageSource(QStringLiteral("<img src=\"([^\"]+)\""));
    QRegularExpressionMatchIterator images = imageSource.globalMatch(page);
    // Without this check a page with no picture at all would skip the loop and pass.
    QVERIFY(images.hasNext());
    while (images.hasNext()) {
        const QString source = images.next().captured(1);
        // A relative address keeps the picture tied to the manual's own folder, so it is found
        // wherever the two are placed together.
        QVERIFY2(QUrl(source).isRelative(), qPrintable(source));
        QFile picture(QFileInfo(path).dir().filePath(source));
        QVERIFY2(picture.open(QIODevice::ReadOnly), qPrintable(source));
        QFile original(QStringLiteral(QRV_SOURCE_DIR "/") + source);
        QVERIFY2(original.open(QIODevice::ReadOnly), qPrintable(source));
        // The same relative path is read once beside the manual and once in the source tree, and
        // the bytes have to agree, so a stale or truncated copy fails.
        QVERIFY(picture.readAll() == original.readAll());
    }
}

// Saves what the window looks like for a person to check (text not cut, pictures placed).
void AboutDialogTest::SavesScreenshot() {
    const QString folder = qEnvironmentVariable("QRV_ARTIFACTS");
    if (folder.isEmpty()) {
        // Ends the case and reports it as skipped, so a run without the variable is neither a
        // failure nor a silent pass.
        QSKIP("QRV_ARTIFACTS not set");
    }
    TOKRightDlg dialog(QStringLiteral("1.0"));
    dialog.ShowAbout();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString path = QDir(folder).filePath(QStringLiteral("about_window.png"));
    // Saving does not create folders: the one named by `QRV_ARTIFACTS` must already exist, or the
    // case fails here.
    QVERIFY(dialog.grab().save(path, "PNG"));
    qInfo("About window (%s) saved to %s", qPrintable(QFontInfo(dialog.font()).family()),
          qPrintable(path));
}

// Supplies `main`, which creates the application object and runs the slots. Because the class is
// declared in a source file, the generated meta-object code has to be included after it.
QTEST_MAIN(AboutDialogTest)
#include "tst_about_dialog.moc"
