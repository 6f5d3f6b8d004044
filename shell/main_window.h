#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

#include "core/editor_state.h"
#include "core/listing.h"
#include "core/log.h"
#include "operations/entry_files.h"
#include "operations/session.h"
#include "platform/ini_file.h"
#include "preview/entry_preview.h"
#include "shell/directory_edit.h"
#include "shell/listing_model.h"
#include "shell/recent_archives.h"
#include "shell/routine_boxes.h"
#include "shell/window_services.h"

namespace qrv::shell {

class TOKRightDlg;
class PreviewPanel;
class EntrySound;

// The main window: the archive and additional-file boxes, the listing, the command
// buttons, the options, the log and the menus. Every handler gathers what its command
// needs from the controls, runs one routine, and applies what the routine reports.
class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    // Creates the window and runs FormCreate; a failure there is reported and the
    // window opens all the same.
    explicit TForm1(WindowServices services, QWidget* parent = nullptr);
    ~TForm1() override;

    const qrv::core::EditorState& State() const { return state_; }
    TOKRightDlg* AboutWindow() const { return about_; }
    // Creates the hidden About window (the start-up sequence does this after FormCreate).
    void CreateAboutWindow();
    // How long a command runs before its progress is shown (tests show it at once).
    void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }

    // Opens the archive as the open command does with a chosen file, then analyses it
    // as the analyse button does: for a file named on the command line or dropped.
    void OpenAndAnalyse(const QString& path);

    // Commands of the window, by their designed names, and what each runs.
    void OpenButtonClick();  // 打开 and menu N2: choose an archive (not analysed yet)
    void AddButtonClick();   // 附加文件 and menu N3: choose the additional file
    void BitBtn1Click();     // 分析QRV文件 button: the analysis, step by step in the log
    void N7Click();          // menu 分析QRV文件: the analysis, as verbose as the last one
    void TakeupFClick();     // button and menu N9: ExtractSelectedCommand
    void TakeupAClick();     // button and menu N14: ExtractAllCommand
    void DeleteFClick();     // button and menu N10: DeleteCommand, backup after confirming
    void ReplaceFClick();    // button: ReplaceCommand, backup first of all
    void AddFClick();        // button: AppendCommand, backup first of all
    void QRV1Click();        // menu 恢复QRV文件: RestoreArchive
    void N5Click();          // menu 退出: closes the window
    void N13Click();         // menu 清空记录: clears the log
    void N16Click();         // menu: ReplaceCommand, no backup
    void N17Click();         // menu: AppendCommand, no backup
    void N19Click();         // menu 关于: shows the About window
    void N21Click();         // menu 检查更新: opens the manual
    void N23Click();         // menu 检查QRV文件: the checks of qrv verify, into the log
    void N24Click();         // menu 试听: plays the selected entry
    void N25Click();         // menu 停止试听: stops the preview
    void N28Click();         // menu 用默认程序打开: OpenEntryCommand
    void N26Click();         // menu 从文件夹导入: ImportCommand, backup after confirming
    // Menu 最近打开 (N27): opens the archive as the open command does with a chosen file;
    // one that is gone is taken off the list, with a box that says so.
    void OpenRecentArchive(const QString& path);

    const qrv::preview::EntryPreview& Preview() const { return *preview_; }
    // The preview's own window, hidden until an entry is first previewed.
    PreviewPanel* PreviewWindow() const { return panel_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Space in the listing plays the selected entry, or stops the one playing.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Control changes.
    void QRVFileChange();
    void AddFileChange();
    void ResultSelectItem();
    void FTypeClick();
    void BackCheckClick();
    void SaveDIRChange();

    // Runs as the window is created: the settings, then the start banner.
    void FormCreate();
    void BuildControls();
    void BuildMenus();
    void LoadSettings();
    void OpenArchive();
    void OpenArchiveFile(const QString& path);
    // Shows the stored recent archives in the 最近打开 submenu, greyed when there is none.
    void UpdateRecentMenu();
    void ChooseAddFile();
    void Analyse();
    // Runs one command: a platform failure ends it with the error report.
    void Run(const std::function<void()>& command);
    // Runs a command that may take long: after progressDelay_ it shows its progress in
    // a modal dialog whose cancel button stops it.
    void RunLong(const std::function<void()>& command);
    // Runs a command that rewrites or analyses the archive: the preview stops first,
    // then as RunLong.
    void RunChange(const std::function<void()>& command);
    void PlayRow(std::size_t row);
    // The files of rows dragged out of the listing, written as the drag starts
    // (DragEntriesCommand, with the progress dialog of a long command); none when the
    // drag is not to go ahead.
    QList<QUrl> DragFiles(const std::vector<std::size_t>& rows);
    // A press in the listing drags only from a row already selected, without modifier
    // keys: anywhere else the press and a move after it select, as without dragging.
    void AllowDragFrom(const QMouseEvent& press);
    // The preview panel (main_window_preview.cpp): made hidden with the window, shown
    // with the entry a preview starts, following the selection while it is open, and
    // hidden when the archive changes.
    void BuildPreviewPanel();
    void ShowPreviewPanel(std::size_t row);
    void ShowPanelEntry(std::size_t row);
    void FollowSelectionInPanel();
    void HidePreviewPanel();
    // The menu items whose state follows the editor's state, not an event (see
    // button_rules.cpp); run after every command and whenever the preview changes.
    void UpdateMenuItems();
    void Apply(const qrv::ops::OperationResult& result);
    void ApplyAnalysis(const qrv::core::AnalysisResult& result);
    // What can change which buttons are enabled (shell/button_rules.cpp).
    enum class ButtonEvent {
        ArchivePathChanged,
        ArchiveOpened,
        ArchiveListed,
        RowSelected,
        AdditionalFileChanged
    };
    void UpdateButtons(ButtonEvent event);
    qrv::ops::CommandInput Input() const;
    std::optional<std::size_t> SelectedRow() const;
    void AppendToMemo(const std::string& message);

    WindowServices services_;
    qrv::core::EditorState state_;
    qrv::core::Listing listing_;
    qrv::core::Log log_;
    BoxQuestions questions_{services_.dialogs};
    qrv::ops::Session session_{state_, listing_, log_, questions_};
    qrv::platform::IniFile settings_;
    RecentArchives recent_{settings_};
    qrv::ops::EntryFiles entryFiles_;  // the entries opened or dragged out

    QLineEdit* QRVFile = nullptr;
    QPushButton* OpenButton = nullptr;
    QLineEdit* AddFile = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* ButtonAnalyze = nullptr;
    QTreeView* Result = nullptr;
    ListingModel* model_ = nullptr;
    QCheckBox* FType = nullptr;
    QCheckBox* BackCheck = nullptr;
    QPushButton* TakeupF = nullptr;
    QPushButton* TakeupA = nullptr;
    QPushButton* DeleteF = nullptr;
    QPushButton* ReplaceF = nullptr;
    QPushButton* AddF = nullptr;
    DirectoryEdit* SaveDIR = nullptr;
    QLineEdit* FileSize = nullptr;
    QLineEdit* FileTypeN = nullptr;
    QPlainTextEdit* Memo = nullptr;
    TOKRightDlg* about_ = nullptr;
    qrv::preview::EntryPreview* preview_ = nullptr;
    PreviewPanel* panel_ = nullptr;
    EntrySound* sound_ = nullptr;
    bool panelLoaded_ = false;
    std::int64_t startAt_ = 0;  // where the panel's 播放 starts the entry, in ms
    QAction* N24 = nullptr;
    QAction* N25 = nullptr;
    QAction* N26 = nullptr;
    QAction* N28 = nullptr;
    QMenu* N27 = nullptr;
    bool memoHasLines_ = false;
    std::chrono::milliseconds progressDelay_{500};
};

}  // namespace qrv::shell
