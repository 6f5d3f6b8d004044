#include "operations/import_folder.h"

#include <algorithm>
#include <utility>

#include "core/listing.h"
#include "operations/archive_checks.h"
#include "operations/command_lifecycle.h"
#include "operations/progress.h"
#include "operations/rewrite.h"
#include "platform/file_helpers.h"
#include "platform/file_stream.h"
#include "platform/translate.h"

namespace qrv::ops {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

// A file and its entry are compared this many bytes at a time.
constexpr std::int64_t kCompareBlock = 256 * 1024;

constexpr const char* kComparingStage = TrNoop("正在比较文件夹中的文件与QRV文件中的数据...");

Refusal ArchiveInFolder(const std::string& path) {
    return ErrorRefusal(Fill(Tr("错误：文件夹中的{1}就是当前QRV文件，不能导入"), path));
}

std::int64_t ListedSize(const Session& session, const EntryFile& file) {
    return core::EntrySize(session.listing, session.state.words.tableOffset, file.number);
}

// The type label of bytes that start at `offset` of `stream`, from the first.
core::TypeLabel TypeAt(const FileStream& stream, std::int64_t offset) {
    unsigned char first = 0;
    stream.ReadExactAt(offset, &first, 1);
    return core::TypeDetection(first);
}

// Sorts the files of listed entries into those holding their entries' bytes and the
// rest, reading the archive through one stream, opened at the first file as long as
// its entry. The reads show as a stage of their own: a folder of large files takes a
// while, and the user may stop it.
class EntryComparison {
  public:
    EntryComparison(const Session& session, const std::string& archivePath)
        : session_(session), archivePath_(archivePath) {}

    void SortOut(std::vector<EntryFile>& files, ImportPlan& plan) {
        std::int64_t total = 0;
        for (const EntryFile& file : files) {
            if (file.size == ListedSize(session_, file)) {
                total += file.size;
            }
        }
        for (EntryFile& file : files) {
            bool same = false;
            if (file.size == ListedSize(session_, file)) {
                if (!archive_) {
                    archive_.emplace(FileStream::Open(archivePath_, Access::Read, Share::DenyNone));
                    progress_.emplace(session_, Tr(kComparingStage), total);
                    ours_.resize(kCompareBlock);
                    theirs_.resize(kCompareBlock);
                }
                std::int64_t shown = 0;
                same = HoldsEntry(file, shown);
                progress_->Advance(file.size - shown);  // with what a difference left unread
            }
            (same ? plan.unchanged : plan.replaced).push_back(std::move(file));
        }
    }

  private:
    // Whether `file`, as long as its entry, holds the entry's bytes behind a size word
    // that matches them. The progress is shown a chunk at a time; `shown` counts it.
    bool HoldsEntry(const EntryFile& file, std::int64_t& shown) {
        const std::int64_t offset = session_.listing.DataOffset(file.number);
        unsigned char word[core::kWordSize];
        archive_->ReadExactAt(offset - core::kSizeWordLength, word, sizeof word);
        if (core::DecodeWord(word) != file.size) {
            return false;  // the rewrite writes the entry with a size word that fits
        }
        if (file.size == 0) {
            return true;
        }
        const FileStream source = FileStream::Open(file.resolved, Access::Read, Share::DenyNone);
        if (source.Identity() != std::pair{file.device, file.inode} ||
            source.Length() != file.size) {
            return false;  // not the file counted, or changed since: the rewrite fails on it
        }
        for (std::int64_t compared = 0; compared < file.size;) {
            const auto block =
                static_cast<std::size_t>(std::min(kCompareBlock, file.size - compared));
            archive_->ReadExactAt(offset + compared, ours_.data(), block);
            source.ReadExactAt(compared, theirs_.data(), block);
            if (!std::equal(ours_.begin(), ours_.begin() + static_cast<std::ptrdiff_t>(block),
                            theirs_.begin())) {
                return false;
            }
            compared += static_cast<std::int64_t>(block);
            if (compared - shown >= kProgressChunk) {
                progress_->Advance(compared - shown);
                shown = compared;
            }
        }
        return true;
    }

    const Session& session_;
    const std::string& archivePath_;
    std::optional<FileStream> archive_;
    std::optional<ProgressStage> progress_;
    std::vector<unsigned char> ours_;
    std::vector<unsigned char> theirs_;
};

// The names the folder's import leaves out, one line each, as `kind`.
void LogIgnored(Session& session, const ImportPlan& plan, core::LogKind kind) {
    for (const std::string& name : plan.ignored) {
        session.log.Append(Tr("忽略：") + name, kind);
    }
}

}  // namespace

Refusal NothingToImport() {
    return ErrorRefusal(Tr("文件夹中没有可导入的文件！"));
}

Refusal NothingChanged() {
    return Notice(Tr("文件夹中的文件与QRV文件中的数据完全相同，没有需要导入的改动！"));
}

ImportPlanResult PlanImport(const Session& session, const std::string& archivePath,
                            const std::string& folder) {
    EntryFolderResult read = ReadEntryFolder(folder);
    ImportPlanResult result;
    result.plan.ignored = std::move(read.folder.ignored);
    if (read.refusal) {
        result.refusal = read.refusal;
        return result;
    }
    const std::optional<platform::FileInfo> archive = platform::InfoOfFile(archivePath);
    const std::size_t count = session.listing.RowCount();
    std::vector<EntryFile> listed;  // of entries the archive holds
    for (EntryFile& file : read.folder.files) {
        if (archive && file.device == archive->device && file.inode == archive->inode) {
            result.refusal = ArchiveInFolder(file.path);
            return result;
        }
        if (file.number < count) {
            listed.push_back(std::move(file));
            continue;
        }
        const std::size_t expected = count + result.plan.appended.size();
        if (file.number != expected) {
            result.refusal = MissingEntryFile(static_cast<std::uint32_t>(expected));
            return result;
        }
        result.plan.appended.push_back(std::move(file));
    }
    EntryComparison(session, archivePath).SortOut(listed, result.plan);
    return result;
}

std::vector<PlannedChange> DescribeChanges(const Session& session, const std::string& archivePath,
                                           const ImportPlan& plan) {
    std::optional<FileStream> archive;
    std::vector<PlannedChange> changes;
    for (const std::vector<EntryFile>* files : {&plan.replaced, &plan.appended}) {
        for (const EntryFile& file : *files) {
            PlannedChange change{file.number, file.path, std::nullopt, {file.size}};
            if (files == &plan.replaced) {
                change.before = EntryLook{ListedSize(session, file)};
                if (change.before->size > 0) {
                    if (!archive) {
                        archive.emplace(
                            FileStream::Open(archivePath, Access::Read, Share::DenyNone));
                    }
                    change.before->type = TypeAt(*archive, session.listing.DataOffset(file.number));
                }
            }
            if (file.size > 0) {
                change.after.type =
                    TypeAt(FileStream::Open(file.resolved, Access::Read, Share::DenyNone), 0);
            }
            changes.push_back(std::move(change));
        }
    }
    return changes;
}

OperationResult ImportCommand(Session& session, const CommandInput& input,
                              const std::string& folder) {
    OperationResult result = RunCommand(session, input, kChangeCommand, [&]() -> OperationResult {
        if (!session.state.analysed) {
            return Refuse(NotAnalysed());
        }
        ImportPlanResult planned = PlanImport(session, input.archivePath, folder);
        if (planned.refusal) {
            return Refuse(*planned.refusal);
        }
        ImportPlan& plan = planned.plan;
        if (!plan.Counts()) {
            LogIgnored(session, plan, core::LogKind::Step);  // why nothing counts
            return Refuse(NothingToImport());
        }
        if (plan.ChangesNothing()) {
            LogIgnored(session, plan, core::LogKind::Problem);
            return {Outcome::NothingToDo, std::nullopt, NothingChanged()};
        }
        Rewrite rewrite;
        rewrite.kind = core::ChangeKind::Import;
        rewrite.confirmation = {Question::Topic::ImportFolder, plan.replaced.size(),
                                plan.appended.size()};
        rewrite.backupAfterConfirmation = true;
        rewrite.appends = true;
        // The change opens with the folder, then what it leaves out; a user who says
        // no to the confirmation gets no line at all.
        rewrite.confirmedLines.emplace_back(Tr("开始从文件夹导入：") + folder, core::LogKind::Step);
        for (const std::string& name : plan.ignored) {
            rewrite.confirmedLines.emplace_back(Tr("忽略：") + name, core::LogKind::Problem);
        }
        for (const EntryFile& file : plan.replaced) {
            rewrite.rows.push_back(file.number);
            rewrite.writingLines.push_back(Fill(Tr("替换第{1}个文件"), file.number));
        }
        for (const EntryFile& file : plan.appended) {
            rewrite.rows.push_back(file.number);
            rewrite.writingLines.push_back(Fill(Tr("追加第{1}个文件"), file.number));
        }
        rewrite.doneLine = Tr("导入完毕!");
        rewrite.openChanges = [&] {
            std::vector<RowChange> changes;
            for (const std::vector<EntryFile>* files : {&plan.replaced, &plan.appended}) {
                for (const EntryFile& file : *files) {
                    changes.push_back(
                        {file.number,
                         NewEntry{
                             std::nullopt, file.resolved, file.size, {{file.device, file.inode}}}});
                }
            }
            return changes;
        };
        OperationResult done = RewriteArchive(session, input, std::move(rewrite));
        if (done.outcome == Outcome::Done) {
            done.counts = {plan.replaced.size(), plan.appended.size()};
        }
        return done;
    });
    if (result.outcome == Outcome::Refused && result.refusal) {
        result.refusal->kind = Refusal::Kind::Error;  // every refusal of an import is an error
    }
    return result;
}

}  // namespace qrv::ops
