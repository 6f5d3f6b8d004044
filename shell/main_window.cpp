// The main window's controls and menus, placed as designed.
#include "shell/main_window.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenuBar>

#include "platform/translate.h"
#include "shell/about_dialog.h"
#include "shell/entry_sound.h"

namespace qrv::shell {

namespace {

// The controls ask for "宋体" at 12 px. Where it is missing, the monospaced cut of
// the CJK font the setup installs stands in: its Latin letters are half as wide as
// its Chinese ones, as in the font the window was laid out with, so captions fit.
QFont ControlFont() {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("WenQuanYi Zen Hei Mono")});
    font.setPixelSize(12);
    return font;
}

template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                 int width, int height) {
    return Place(new QLabel(text, parent), name, left, top, width, height);
}

// A button with a small picture beside its caption, greyed when disabled.
QPushButton* AddPictureButton(QWidget* parent, const char* name, const QString& caption,
                              const QString& picture, int left, int top, int width, int height) {
    auto* button = Place(new QPushButton(caption, parent), name, left, top, width, height);
    QIcon icon;
    icon.addPixmap(QPixmap(":/buttons/" + picture + ".png"), QIcon::Normal);
    icon.addPixmap(QPixmap(":/buttons/" + picture + "_disabled.png"), QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setEnabled(false);
    return button;
}

}  // namespace

TForm1::TForm1(WindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)), settings_(services_.settingsPath) {
    setObjectName("Form1");
    setWindowTitle("QRV Editor");
    setWindowIcon(QIcon(":/qrv-editor.png"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    preview_ = new qrv::preview::EntryPreview(log_, services_.previewOutput, this);
    connect(preview_, &qrv::preview::EntryPreview::ActiveChanged, this, &TForm1::UpdateMenuItems);
    BuildControls();
    BuildPreviewPanel();
    BuildMenus();
    // A fixed window: the client area below the menu bar is 505 x 465.
    setFixedSize(505, 465 + menuBar()->sizeHint().height());
    move(423, 113);
    setAcceptDrops(true);
    log_.Attach([this](const std::string& message, qrv::core::LogKind) { AppendToMemo(message); });
    FormCreate();
}

TForm1::~TForm1() {
    // The view goes with the window's children, after the listing it shows: detach it
    // so that nothing reads the listing once it is gone.
    Result->setModel(nullptr);
    sound_->Stop();   // its thread reads nothing of the window, but ends before it
    delete preview_;  // before the log it writes to
}

void TForm1::CreateAboutWindow() {
    about_ = new TOKRightDlg(QString::fromStdString(state_.version), this);
    about_->hide();
}

void TForm1::BuildControls() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    client->setFont(ControlFont());
    setCentralWidget(client);

    AddLabel(client, "Label1", Tr("QRV文件"), 16, 8, 42, 12);
    QRVFile = Place(new QLineEdit(client), "QRVFile", 64, 5, 361, 20);
    QRVFile->setReadOnly(true);
    OpenButton = Place(new QPushButton(Tr("打开"), client), "OpenButton", 430, 6, 65, 20);
    AddLabel(client, "Label2", Tr("附加文件"), 11, 37, 48, 12);
    AddFile = Place(new QLineEdit(client), "AddFile", 64, 33, 361, 20);
    AddFile->setAcceptDrops(false);  // dropped files go to the window
    AddButton = Place(new QPushButton(Tr("打开"), client), "AddButton", 430, 34, 65, 20);
    ButtonAnalyze =
        AddPictureButton(client, "ButtonAnalyze", Tr("分析QRV文件"), "analyze", 8, 62, 489, 25);

    Result = Place(new QTreeView(client), "Result", 8, 97, 305, 272);
    model_ = new ListingModel(listing_, this);
    Result->setModel(model_);
    Result->setRootIsDecorated(false);
    Result->setUniformRowHeights(true);
    Result->setItemsExpandable(false);
    Result->setSortingEnabled(false);
    Result->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Result->setSelectionBehavior(QAbstractItemView::SelectRows);
    Result->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Result->header()->setSectionsClickable(false);
    Result->header()->setSectionsMovable(false);
    Result->header()->setStretchLastSection(false);
    Result->setColumnWidth(ListingModel::Number, 90);
    Result->setColumnWidth(ListingModel::DataOffset, 130);
    Result->setColumnWidth(ListingModel::TypeLabel, 63);
    QPalette palette = Result->palette();  // the selection stays visible without focus
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    palette.setColor(QPalette::Base, palette.color(QPalette::Light));
    Result->setPalette(palette);
    // Selected rows dragged out become files (ListingModel::mimeData); AllowDragFrom
    // decides at each press whether a move drags or selects.
    model_->SetDragFiles([this](const std::vector<std::size_t>& rows) { return DragFiles(rows); });
    Result->viewport()->installEventFilter(this);

    FType = Place(new QCheckBox(Tr("分析文件类型"), client), "FType", 328, 96, 97, 17);
    FType->setChecked(true);
    FType->setWhatsThis(Tr("关闭文件类型分析能减少运行时间"));
    BackCheck = Place(new QCheckBox(Tr("备份文件"), client), "BackCheck", 432, 96, 73, 17);
    TakeupF =
        AddPictureButton(client, "TakeupF", Tr("提取指定"), "extract_selected", 328, 120, 81, 33);
    TakeupF->setDefault(true);
    TakeupA = AddPictureButton(client, "TakeupA", Tr("提取全部"), "extract_all", 416, 120, 81, 33);
    DeleteF = AddPictureButton(client, "DeleteF", Tr("删除文件"), "delete", 328, 160, 169, 33);
    ReplaceF = AddPictureButton(client, "ReplaceF", Tr("替换文件"), "replace", 328, 200, 169, 33);
    AddF = AddPictureButton(client, "AddF", Tr("追加文件"), "append", 328, 240, 169, 33);

    AddLabel(client, "Label5", Tr("保存路径："), 328, 292, 60, 12);
    SaveDIR =
        Place(new DirectoryEdit(services_.chooseFolder, client), "SaveDIR", 392, 288, 105, 20);
    AddLabel(client, "Label3", Tr("文件大小："), 328, 318, 60, 12);
    FileSize = Place(new QLineEdit(client), "FileSize", 392, 314, 105, 20);
    FileSize->setReadOnly(true);
    AddLabel(client, "Label4", Tr("文件类型："), 328, 344, 60, 12);
    FileTypeN = Place(new QLineEdit(client), "FileTypeN", 392, 339, 105, 20);
    FileTypeN->setReadOnly(true);

    Memo = Place(new QPlainTextEdit(client), "Memo", 8, 376, 489, 81);
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The designed tab order, from tab 0 (the log) to tab 16.
    QWidget* const tabOrder[] = {Memo,    QRVFile,       OpenButton, AddButton, Result,
                                 FType,   ButtonAnalyze, TakeupF,    DeleteF,   ReplaceF,
                                 AddF,    FileSize,      AddFile,    FileTypeN, TakeupA,
                                 SaveDIR, BackCheck};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    connect(QRVFile, &QLineEdit::textChanged, this, &TForm1::QRVFileChange);
    connect(AddFile, &QLineEdit::textChanged, this, &TForm1::AddFileChange);
    connect(OpenButton, &QPushButton::clicked, this, &TForm1::OpenButtonClick);
    connect(AddButton, &QPushButton::clicked, this, &TForm1::AddButtonClick);
    connect(ButtonAnalyze, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(Result->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TForm1::ResultSelectItem);
    connect(Result, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (state_.analysed && index.isValid()) {
            PlayRow(static_cast<std::size_t>(index.row()));
        }
    });
    Result->installEventFilter(this);
    // A box's handler runs on every change of its state, by mouse, keyboard or an
    // accessibility tool alike; the settings load sets the boxes with signals blocked.
    connect(FType, &QCheckBox::toggled, this, &TForm1::FTypeClick);
    connect(BackCheck, &QCheckBox::toggled, this, &TForm1::BackCheckClick);
    connect(TakeupF, &QPushButton::clicked, this, &TForm1::TakeupFClick);
    connect(TakeupA, &QPushButton::clicked, this, &TForm1::TakeupAClick);
    connect(DeleteF, &QPushButton::clicked, this, &TForm1::DeleteFClick);
    connect(ReplaceF, &QPushButton::clicked, this, &TForm1::ReplaceFClick);
    connect(AddF, &QPushButton::clicked, this, &TForm1::AddFClick);
    connect(SaveDIR, &DirectoryEdit::textChanged, this, &TForm1::SaveDIRChange);
}

// Enter that no control takes presses the focused button, or else the default
// button TakeupF.
void TForm1::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
        focused->click();
    } else if (TakeupF->isEnabled()) {
        TakeupF->click();
    }
}

// Space in the listing starts and stops the preview; Ctrl+Space stays the list's own
// key, which toggles the current row's selection.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Result->viewport() && event->type() == QEvent::MouseButtonPress) {
        AllowDragFrom(*static_cast<QMouseEvent*>(event));
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched != Result || event->type() != QEvent::KeyPress) {
        return QMainWindow::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers().testFlag(Qt::ControlModifier)) {
        return QMainWindow::eventFilter(watched, event);
    }
    if (!key->isAutoRepeat()) {
        if (preview_->Active()) {
            N25Click();
        } else {
            N24Click();
        }
    }
    return true;
}

void TForm1::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    auto addMenu = [bar](const char* name, const QString& caption) {
        QMenu* menu = bar->addMenu(caption);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        return menu;
    };
    auto addItem = [this](QMenu* menu, const char* name, const QString& caption,
                          void (TForm1::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto addSeparator = [](QMenu* menu, const char* name) {
        menu->addSeparator()->setObjectName(name);
    };

    // Keys beside the captions, the desktop's standard ones where there is one; each
    // runs its item, so a disabled item's key does nothing either.
    QMenu* file = addMenu("N1", Tr("文件"));
    addItem(file, "N2", Tr("打开QRV文件"), &TForm1::OpenButtonClick)
        ->setShortcuts(QKeySequence::Open);
    N27 = file->addMenu(Tr("最近打开"));
    N27->setObjectName("N27");
    N27->menuAction()->setObjectName("N27");
    for (std::size_t i = 0; i < RecentArchives::kLimit; ++i) {
        QAction* item = N27->addAction(QString());
        connect(item, &QAction::triggered, this,
                [this, item] { OpenRecentArchive(item->data().toString()); });
    }
    connect(file, &QMenu::aboutToShow, this, &TForm1::UpdateRecentMenu);
    UpdateRecentMenu();
    addItem(file, "N3", Tr("打开附加文件"), &TForm1::AddButtonClick);
    addSeparator(file, "N4");
    addItem(file, "QRV1", Tr("恢复QRV文件"), &TForm1::QRV1Click);
    addSeparator(file, "N22");
    addItem(file, "N5", Tr("退出"), &TForm1::N5Click);

    QMenu* edit = addMenu("N6", Tr("编辑"));
    addItem(edit, "N7", Tr("分析QRV文件"), &TForm1::N7Click)->setShortcuts(QKeySequence::Refresh);
    addItem(edit, "N23", Tr("检查QRV文件"), &TForm1::N23Click);
    addSeparator(edit, "N8");
    addItem(edit, "N9", Tr("提取指定文件"), &TForm1::TakeupFClick)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    addItem(edit, "N14", Tr("提取全部文件"), &TForm1::TakeupAClick)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    N24 = addItem(edit, "N24", Tr("试听"), &TForm1::N24Click);
    N25 = addItem(edit, "N25", Tr("停止试听"), &TForm1::N25Click);
    N28 = addItem(edit, "N28", Tr("用默认程序打开"), &TForm1::N28Click);
    QAction* N10 = addItem(edit, "N10", Tr("删除指定文件"), &TForm1::DeleteFClick);
    // Delete works in the listing, where the rows it removes are chosen, and nowhere
    // else: never in a text box, where it deletes a character.
    N10->setShortcuts(QKeySequence::Delete);
    N10->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Result->addAction(N10);
    addSeparator(edit, "N12");
    addItem(edit, "N16", Tr("用附加文件替换指定文件"), &TForm1::N16Click);
    addItem(edit, "N17", Tr("将附加文件添加至文件末尾"), &TForm1::N17Click);
    N26 = addItem(edit, "N26", Tr("从文件夹导入..."), &TForm1::N26Click);
    UpdateMenuItems();
    addSeparator(edit, "N15");
    addItem(edit, "N13", Tr("清空记录"), &TForm1::N13Click);

    QMenu* help = addMenu("N11", Tr("帮助"));
    addItem(help, "N19", Tr("关于"), &TForm1::N19Click);
    addSeparator(help, "N20");
    addItem(help, "N21", Tr("检查更新"), &TForm1::N21Click)
        ->setShortcuts(QKeySequence::HelpContents);
}

// The submenu keeps its kLimit items and shows as many as there are archives, so that
// an item is never deleted while it runs.
void TForm1::UpdateRecentMenu() {
    const std::vector<std::string> paths = recent_.Read();
    const QList<QAction*> items = N27->actions();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const bool used = static_cast<std::size_t>(i) < paths.size();
        const QString path = used ? QString::fromStdString(paths[i]) : QString();
        items[i]->setData(path);
        // "&" would mark an accelerator and a tab would start a shortcut's text.
        items[i]->setText(QString(path).replace('&', "&&").replace('\t', ' '));
        items[i]->setVisible(used);
    }
    N27->menuAction()->setEnabled(!paths.empty());
}

}  // namespace qrv::shell
