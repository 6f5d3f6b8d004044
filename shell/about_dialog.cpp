#include "shell/about_dialog.h"

#include <algorithm>

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "platform/translate.h"
#include "shell/jpeg_image.h"
#include "shell/manual_page.h"

namespace qrv::shell {

namespace {

constexpr int kClientWidth = 398;
constexpr int kClientHeight = 233;

// The window's face: "宋体" at 12 pixels. Where it is missing (Linux), the 12-pixel cut of
// WenQuanYi Zen Hei stands in: its lines are 12 pixels apart like the designed face, so the
// texts fit their designed boxes; without it fontconfig picks the nearest installed font.
QFont FaceFont() {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("WenQuanYi Zen Hei Sharp")});
    font.setPixelSize(12);
    return font;
}

// A transparent plain-text label at its place in the window. The designed size is kept
// unless the text needs more room in the font actually used; then the label grows to the
// right or downwards, just enough that no text is cut off.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& place,
                  const QFont& font) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(text);
    const QFontMetrics metrics(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = place.width();
    for (const QString& line : lines) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    const int height =
        std::max(place.height(),
                 static_cast<int>(lines.size() - 1) * metrics.lineSpacing() + metrics.height());
    label->setGeometry(place.x(), place.y(), width, height);
    return label;
}

// A picture shown at its natural size from the item's top-left corner, clipped to the item.
QLabel* MakePicture(QWidget* parent, const char* name, const QPixmap& pixmap, const QRect& place) {
    auto* picture = new QLabel(parent);
    picture->setObjectName(QString::fromLatin1(name));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setPixmap(pixmap);
    picture->setGeometry(place);
    return picture;
}

QPixmap AboutArtwork() {
    QFile file(QStringLiteral(":/about.jpg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QPixmap::fromImage(DecodeJpeg(file.readAll()));
}

}  // namespace

TOKRightDlg::TOKRightDlg(const QString& version, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("OKRightDlg"));
    setWindowTitle(Tr("关于"));
    setFixedSize(kClientWidth, kClientHeight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    const QFont font = FaceFont();
    setFont(font);

    // Created first, so the artwork lies beneath everything else.
    image1_ = MakePicture(this, "Image1", AboutArtwork(), QRect(-16, -16, 457, 281));
    image2_ = MakePicture(this, "Image2", QPixmap(QStringLiteral(":/about_icon.png")),
                          QRect(32, 8, 65, 57));

    QFont bold = font;
    bold.setBold(true);
    label1_ = MakeLabel(this, "Label1", QStringLiteral("QRV Editor ") + version,
                        QRect(104, 48, 70, 12), bold);

    const QString manual = ManualFileName();
    const QStringList credits = {
        Tr("作者：QRV Editor 开发组"),
        Tr("本软件可分析并对Tavren系列游戏的QRV文件进行相关操作。"),
        QString(),
        Tr("使用说明：") + manual,
        Tr("意见和问题的反馈方式见使用说明。"),
    };
    label2_ =
        MakeLabel(this, "Label2", credits.join(QLatin1Char('\n')), QRect(32, 80, 318, 60), font);

    // The link: blue, underlined, a pointing hand; a click opens the manual (eventFilter).
    QFont linkFont = font;
    linkFont.setUnderline(true);
    label3_ = MakeLabel(this, "Label3", manual, QRect(32, 160, 192, 12), linkFont);
    // (Texts take the window's button-face text colour; the link its own.)
    label3_->setForegroundRole(QPalette::WindowText);
    QPalette linkPalette = label3_->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    label3_->setPalette(linkPalette);
    label3_->setCursor(Qt::PointingHandCursor);
    label3_->installEventFilter(this);

    cancelBtn_ = new QPushButton(Tr("关闭"), this);
    cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
    cancelBtn_->setGeometry(292, 190, 75, 25);
    cancelBtn_->setDefault(true);
    connect(cancelBtn_, &QPushButton::clicked, this, &TOKRightDlg::CancelBtnClick);
    // Esc and the title bar's close box reach QDialog::reject(), which hides the window too.
}

void TOKRightDlg::ShowAbout() {
    if (!placed_) {
        CentreOnScreen();
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
}

void TOKRightDlg::CancelBtnClick() {
    hide();
}

void TOKRightDlg::Label3Click() {
    OpenManual();
}

bool TOKRightDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label3_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            label3_->rect().contains(mouse->position().toPoint())) {
            Label3Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Places the window in the middle of the screen it belongs to (the owner's screen, else the
// primary one). move() marks the position as chosen, so QDialog does not re-centre it over
// its owner on later showings and the window stays where it was last.
void TOKRightDlg::CentreOnScreen() {
    QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : nullptr;
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    create();  // the platform window, so that its frame is counted where it is known
    const QRect area = screen->availableGeometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

}  // namespace qrv::shell
