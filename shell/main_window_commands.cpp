// The main window's handlers: each gathers what its command needs from the controls,
// runs one routine and applies what it reports.
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>

#include "core/archive_verify.h"
#include "operations/append_entry.h"
#include "operations/backup.h"
#include "operations/delete_entries.h"
#include "operations/extract.h"
#include "operations/import_folder.h"
#include "operations/replace_entry.h"
#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/translate.h"
#include "shell/about_dialog.h"
#include "shell/error_report.h"
#include "shell/main_window.h"
#include "shell/manual_page.h"
#include "shell/progress_dialog.h"

namespace qrv::shell {

namespace {

// Carries each click, menu item and drop to its routine through three layers: Run catches what the
// command throws and brings the view up to date, RunLong adds progress and admits one command at a
// time, and RunChange first stops the preview. The routines work on state_ and listing_ through
// session_ or by reference, so a changed listing must be followed by a model refresh before the
// view reads it. Results come back through Apply and ApplyAnalysis, which show refusals and update
// the buttons. The settings are loaded with signals blocked and later written by the option
// handlers.
constexpr const char* kSection = "Config";
constexpr const char* kFileTypeKey = "FileTypeA";
constexpr const char* kBackupKey = "BackupQRV";
constexpr const char* kSaveDirectoryKey = "SaveDirectory";

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// Sets a check box without running its click handler; true when its state changed.
bool SetChecked(QCheckBox* box, bool checked) {
    if (box->isChecked() == checked) {
        return false;
    }
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
    return true;
}

}  // namespace

void TForm1::Run(const std::function<void()>& command) {
    // An analysis left by an earlier command must not be applied to this one.
    session_.analysisAfterFailure.reset();
    // Nothing a command throws may reach Qt's event loop: a stop that no command turned
    // into its cancellation ends here quietly, anything else is shown.
    try {
        command();
    } catch (const std::exception& error) {
        // Refreshed before the box appears, so that the view behind it already matches what the
        // failed command left in the listing.
        model_->Refresh();
        services_.dialogs.Show(ErrorReportBox(error.what()));
    } catch (const qrv::ops::StoppedByUser&) {
        // This clause works because StoppedByUser is no std::exception; if it were, the first
        // clause would take it and show an error box.
        model_->Refresh();
    } catch (...) {
        model_->Refresh();
        services_.dialogs.Show(ErrorReportBox("Unknown error"));
    }
    if (session_.analysisAfterFailure) {
        ApplyAnalysis(*session_.analysisAfterFailure);  // the failed change's fresh analysis
        session_.analysisAfterFailure.reset();
    }
    model_->Refresh();
    UpdateMenuItems();
}

void TForm1::RunChange(const std::function<void()>& command) {
    // Both steps come before RunLong's busy check, so the preview ends even when the command
    // itself is turned away.
    preview_->Stop();
    HidePreviewPanel();
    RunLong(command);
}

void TForm1::RunLong(const std::function<void()>& command) {
    // The progress pointer doubles as the busy flag; closeEvent reads it too.
    if (session_.progress != nullptr) {
        return;  // one command at a time
    }
    ProgressDialogView progress(this, progressDelay_);
    session_.progress = &progress;
    // Declared after progress and so destroyed before it: the session lets go of the pointer while
    // the view still exists, even if Run throws. Boxes that Run shows appear before this, while
    // the window still counts as busy.
    const auto detach = qScopeGuard([this] { session_.progress = nullptr; });
    Run(command);
}

void TForm1::FormCreate() {
    try {
        // Set before the settings, whose failure skips the rest: CreateAboutWindow reads the
        // version later in any case.
        state_.version = qrv::core::kVersion;
        LoadSettings();
        const std::string stars(62, '*');
        log_.Append(stars);
        log_.Append("                  " + Fill(Tr("QRV Editor 当前版本号：{1}"), state_.version));
        log_.Append(stars);
        log_.Append(Tr("程序初始化完成..."));
    } catch (const std::exception& error) {
        // The rest of the start is skipped; the window opens all the same.
        services_.dialogs.Show(ErrorReportBox(error.what()));
    }
}

// The options are read once; a box's click handler runs only when loading changes
// the box, so an "off" type option is written back as 0 and an "on" backup option as 1.
void TForm1::LoadSettings() {
    // Without a settings file both options start on. The state and boxes are set before the first
    // write, so a write that fails still leaves them on for this session.
    if (!settings_.Exists()) {
        state_.backupEnabled = true;
        state_.analyseTypes = true;
        SetChecked(FType, true);
        SetChecked(BackCheck, true);
        settings_.WriteInteger(kSection, kFileTypeKey, 1);
        settings_.WriteInteger(kSection, kBackupKey, 1);
        settings_.WriteString(kSection, kSaveDirectoryKey, "");
        return;
    }
    // Just 1 means on: a stored 2 reads as off, unticks the box that BuildControls ticked, and is
    // written back as 0. A missing key counts as 1 here.
    const bool types = settings_.ReadInteger(kSection, kFileTypeKey, 1) == 1;
    state_.analyseTypes = types;
    if (SetChecked(FType, types)) {
        settings_.WriteInteger(kSection, kFileTypeKey, types ? 1 : 0);
    }
    // A missing key counts as 0, so backups are off with a file that lacks the key, though on with
    // no file at all.
    const bool backups = settings_.ReadInteger(kSection, kBackupKey, 0) == 1;
    state_.backupEnabled = backups;
    if (SetChecked(BackCheck, backups)) {
        settings_.WriteInteger(kSection, kBackupKey, backups ? 1 : 0);
    }
    const QString folder =
        QString::fromStdString(settings_.ReadString(kSection, kSaveDirectoryKey, ""));
    if (folder != SaveDIR->text()) {
        // Blocked so that SaveDIRChange does not run; the write below takes its place.
        const QSignalBlocker quiet(SaveDIR);
        SaveDIR->setText(folder);
        settings_.WriteString(kSection, kSaveDirectoryKey, folder.toStdString());
    }
}

void TForm1::FTypeClick() {
    Run([this] {
        // State first, then the file: if the write fails, the error is shown and the choice still
        // holds for this session.
        state_.analyseTypes = FType->isChecked();
        settings_.WriteInteger(kSection, kFileTypeKey, state_.analyseTypes ? 1 : 0);
    });
}

void TForm1::BackCheckClick() {
    Run([this] {
        state_.backupEnabled = BackCheck->isChecked();
        settings_.WriteInteger(kSection, kBackupKey, state_.backupEnabled ? 1 : 0);
    });
}

void TForm1::SaveDIRChange() {
    Run([this] {
        // An emptied box is not stored, so the last folder stays in the settings and returns at
        // the next start.
        if (!SaveDIR->text().isEmpty()) {
            settings_.WriteString(kSection, kSaveDirectoryKey, SaveDIR->text().toStdString());
        }
    });
}

void TForm1::QRVFileChange() {
    UpdateButtons(ButtonEvent::ArchivePathChanged);
}

void TForm1::AddFileChange() {
    UpdateButtons(ButtonEvent::AdditionalFileChanged);
}

void TForm1::ResultSelectItem() {
    preview_->Stop();
    UpdateMenuItems();
    FollowSelectionInPanel();
    const std::optional<std::size_t> row = SelectedRow();
    // Without a listed row the size and type boxes keep their last texts, and no button event is
    // raised.
    if (!state_.analysed || !row || *row >= listing_.RowCount()) {
        return;
    }
    UpdateButtons(ButtonEvent::RowSelected);
    FileSize->setText(
        QString::number(qrv::core::EntrySize(listing_, state_.words.tableOffset, *row)));
    const std::string_view label = listing_.TypeText(*row);
    // The length is passed along because a string_view need not end in a zero byte.
    FileTypeN->setText(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
}

void TForm1::OpenButtonClick() {
    Run([this] { OpenArchive(); });
}

void TForm1::OpenArchive() {
    const QString path = services_.chooseFile(this, Tr("TavrenQRV文件 (*.qrv)"));
    // An empty path means nothing was chosen; the present archive, its listing and its preview are
    // then left alone.
    if (!path.isEmpty()) {
        OpenArchiveFile(path);
    }
}

// Callers wrap this in Run, which refreshes the view after the listing is cleared here and reports
// a failed settings write.
void TForm1::OpenArchiveFile(const QString& path) {
    preview_->Stop();
    HidePreviewPanel();
    // Raised explicitly because setText signals just a changed text: reopening the same path would
    // otherwise raise no button event.
    UpdateButtons(ButtonEvent::ArchiveOpened);
    QRVFile->setText(path);
    state_.analysed = false;
    listing_.Clear();
    // Last, so that a settings file that cannot be written leaves the archive open. The
    // whole path, so that the same archive is one item whatever folder it was named from.
    recent_.Add(QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString());
    UpdateRecentMenu();
}

void TForm1::OpenRecentArchive(const QString& path) {
    Run([&] {
        const std::string name = path.toStdString();
        // Checked at the click, since a file may have gone after the menu was filled.
        if (platform::FileExists(name)) {
            OpenArchiveFile(path);
            return;
        }
        services_.dialogs.Show(platform::NoticeBox(
            Fill(Tr("QRV文件“{1}”已不存在，已从最近打开的列表中移除。"), name)));
        recent_.Remove(name);
        UpdateRecentMenu();
    });
}

void TForm1::AddButtonClick() {
    Run([this] { ChooseAddFile(); });
}

void TForm1::ChooseAddFile() {
    const QString path = services_.chooseFile(this, Tr("可附加的文件 (*.wav *.mp3)"));
    if (!path.isEmpty()) {
        AddFile->setText(path);
    }
}

// Must run inside Run or a layer above it. The routine fills state_ and listing_ directly; the
// returned result tells whether the archive was listed.
void TForm1::Analyse() {
    ApplyAnalysis(qrv::core::AnalyseArchive(Text(QRVFile), qrv::core::OptionsOf(state_), state_,
                                            listing_, log_));
}

void TForm1::BitBtn1Click() {
    RunChange([this] {
        // Cleared inside the command, so a click turned away as busy cannot empty the listing
        // under the running one, and an analysis that fails does not leave the old rows marked as
        // analysed.
        state_.analysed = false;
        listing_.Clear();
        state_.verboseAnalysis = true;
        Analyse();
    });
}

void TForm1::OpenAndAnalyse(const QString& path) {
    // Two separate commands: if storing the recent list fails, the error is shown, but the path is
    // already in the box and the analysis still follows.
    Run([&] { OpenArchiveFile(path); });
    BitBtn1Click();
}

void TForm1::N23Click() {
    // Reads the archive by its path and leaves the listing alone, so it needs no earlier analysis
    // and lets a preview play on.
    Run([this] {
        const std::string path = Text(QRVFile);
        if (!platform::FileExists(path)) {
            log_.Append(core::kArchiveMissing, core::LogKind::Problem);
            return;
        }
        for (const std::string& line : core::ReportLines(core::VerifyArchive(path))) {
            log_.Append(line);
        }
    });
}

// A dropped .qrv file is opened and analysed; a dropped .wav or .mp3 file becomes
// the additional file; anything else is not taken.
namespace {

// Looks at the first dropped item alone and returns an empty string for anything not taken. The
// suffix is what follows the last dot, in lower case: "a.b.QRV" gives "qrv". A folder named
// "x.qrv" fails the isFile test.
QString DroppedFile(const QMimeData* mime, QStringList suffixes) {
    if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty() ||
        !mime->urls().first().isLocalFile()) {
        return {};
    }
    const QString path = mime->urls().first().toLocalFile();
    const QFileInfo info(path);
    return info.isFile() && suffixes.contains(info.suffix().toLower()) ? path : QString();
}

// Entries must be lower case, as DroppedFile lowers the suffix before comparing.
const QStringList kArchiveSuffixes{"qrv"};
const QStringList kSoundSuffixes{"wav", "mp3"};

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == Result) {
        // Leaving the event unaccepted refuses the drop.
        return;  // rows dragged out of the listing are for other programs
    }
    if (!DroppedFile(event->mimeData(), kArchiveSuffixes + kSoundSuffixes).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    if (const QString archive = DroppedFile(event->mimeData(), kArchiveSuffixes);
        !archive.isEmpty()) {
        event->acceptProposedAction();
        OpenAndAnalyse(archive);
    } else if (const QString sound = DroppedFile(event->mimeData(), kSoundSuffixes);
               !sound.isEmpty()) {
        event->acceptProposedAction();
        AddFile->setText(sound);
    }
}

void TForm1::N7Click() {
    // Unlike the button, keeps the verbosity as it is and does not clear the listing beforehand.
    RunChange([this] { Analyse(); });
}

// The window's extractions write every entry over whatever has its name.
void TForm1::TakeupFClick() {
    // RunLong rather than RunChange: extraction leaves the archive as it is, so a preview need not
    // stop.
    RunLong([this] {
        Apply(qrv::ops::ExtractSelectedCommand(session_, Input(),
                                               qrv::ops::ExistingFiles::ReplaceAll));
    });
}

void TForm1::TakeupAClick() {
    RunLong([this] {
        Apply(qrv::ops::ExtractAllCommand(session_, Input(), qrv::ops::ExistingFiles::ReplaceAll));
    });
}

void TForm1::DeleteFClick() {
    RunChange([this] { Apply(qrv::ops::DeleteCommand(session_, Input())); });
}

void TForm1::ReplaceFClick() {
    RunChange([this] {
        Apply(qrv::ops::ReplaceCommand(session_, Input(), qrv::ops::BackupWhen::FirstOfAll));
    });
}

void TForm1::N16Click() {
    RunChange([this] {
        Apply(qrv::ops::ReplaceCommand(session_, Input(), qrv::ops::BackupWhen::Never));
    });
}

void TForm1::AddFClick() {
    RunChange([this] {
        Apply(qrv::ops::AppendCommand(session_, Input(), qrv::ops::BackupWhen::FirstOfAll));
    });
}

void TForm1::N17Click() {
    RunChange(
        [this] { Apply(qrv::ops::AppendCommand(session_, Input(), qrv::ops::BackupWhen::Never)); });
}

void TForm1::N26Click() {
    // Asked before RunChange, so that cancelling the choice leaves the preview playing.
    const QString folder = services_.chooseFolder(this, SaveDIR->text());
    if (folder.isEmpty()) {
        return;
    }
    RunChange([&] { Apply(qrv::ops::ImportCommand(session_, Input(), folder.toStdString())); });
}

void TForm1::QRV1Click() {
    RunChange([this] { Apply(qrv::ops::RestoreArchive(session_, Input())); });
}

void TForm1::N24Click() {
    const std::optional<std::size_t> row = SelectedRow();
    if (state_.analysed && row && *row < listing_.RowCount()) {
        PlayRow(*row);
    }
}

void TForm1::N25Click() {
    preview_->Stop();
}

void TForm1::PlayRow(std::size_t row) {
    Run([&] { preview_->Play(Text(QRVFile), listing_, state_.words.tableOffset, row); });
    // Reached even when Play failed, because Run has by then shown the error and returned
    // normally.
    ShowPreviewPanel(row);
}

void TForm1::N13Click() {
    log_.Clear();
    Memo->clear();
    // The cleared memo still holds one empty block; the next message must fill it instead of
    // starting a second.
    memoHasLines_ = false;
}

void TForm1::N5Click() {
    state_.analysed = false;
    close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (session_.progress != nullptr) {
        // Going on would end the preview, remove the entry files and reset the analysed flag in
        // the middle of that command.
        event->ignore();  // a long command is running: its dialog's cancel stops it
        return;
    }
    preview_->Stop();
    HidePreviewPanel();
    entryFiles_.Remove();  // the files other programs were given go with the window
    state_.analysed = false;
    // Null until CreateAboutWindow has run, which happens after the constructor.
    if (about_ != nullptr) {
        about_->hide();
    }
    QMainWindow::closeEvent(event);
}

void TForm1::N19Click() {
    if (about_ != nullptr) {
        about_->ShowAbout();
    }
}

void TForm1::N21Click() {
    OpenManual();
}

void TForm1::Apply(const qrv::ops::OperationResult& result) {
    // A refusal already in the log gets no box. Refusal and analysis are independent: a result may
    // carry both, one or neither.
    if (result.refusal && !result.refusal->inLog) {
        services_.dialogs.Show(RefusalBox(*result.refusal));
    }
    if (result.analysis) {
        ApplyAnalysis(*result.analysis);
    }
}

void TForm1::ApplyAnalysis(const qrv::core::AnalysisResult& result) {
    // Refreshed for every outcome, since the listing may have changed even when nothing was
    // listed; the buttons then stay as they were.
    model_->Refresh();
    if (result.outcome == qrv::core::AnalysisOutcome::Listed) {
        UpdateButtons(ButtonEvent::ArchiveListed);
    }
}

// Takes a copy of the controls' values, so a command keeps the paths and rows it started with even
// if the selection changes meanwhile.
qrv::ops::CommandInput TForm1::Input() const {
    qrv::ops::CommandInput input{.archivePath = Text(QRVFile),
                                 .additionalPath = Text(AddFile),
                                 .extractionDir = SaveDIR->text().toStdString()};
    for (const QModelIndex& index : Result->selectionModel()->selectedRows()) {
        input.selection.push_back(static_cast<std::size_t>(index.row()));
    }
    // Qt gives no promised order for selected rows: 7, 2, 5 is passed on as 2, 5, 7.
    std::sort(input.selection.begin(), input.selection.end());
    return input;
}

std::optional<std::size_t> TForm1::SelectedRow() const {
    std::optional<std::size_t> first;
    // Goes through ranges, not rows, so selecting a whole long listing stays cheap. With ranges 8
    // to 9 and 3 to 4, first becomes 8, then 3; with no selection it stays empty.
    for (const QItemSelectionRange& range : Result->selectionModel()->selection()) {
        const auto top = static_cast<std::size_t>(range.top());
        if (!first || top < *first) {
            first = top;
        }
    }
    return first;
}

void TForm1::AppendToMemo(const std::string& message) {
    // Every message line is a line of its own, an empty first one included.
    QTextCursor cursor(Memo->document());
    cursor.movePosition(QTextCursor::End);
    for (const std::string& line : core::SplitMessage(message)) {
        // A flag, not a test for empty text: after an empty first line the document still looks
        // empty, and the second line would be written into the first one's block.
        if (memoHasLines_) {
            cursor.insertBlock();
        }
        cursor.insertText(QString::fromStdString(line));
        memoHasLines_ = true;
    }
    // Moves the visible cursor to the end, so that the next call scrolls to the newest line; the
    // memo's scroll bars are turned off.
    Memo->setTextCursor(cursor);
    Memo->ensureCursorVisible();
}

}  // namespace qrv::shell
