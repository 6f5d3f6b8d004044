#include "operations/create_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "core/archive_format.h"
#include "core/recovery.h"
#include "core/work_files.h"
#include "operations/archive_checks.h"
#include "operations/command_lifecycle.h"
#include "operations/entry_folder.h"
#include "operations/replacement_file.h"
#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/file_info.h"
#include "platform/file_stream.h"
#include "platform/translate.h"

namespace qrv::ops {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

// Nothing can stop a new archive's writing; were it stopped, what is at the path stays.
constexpr CommandKind kNewArchive{kChangeStopped, false};

// A file to pack, and the one (device, inode) it must be when it was counted already.
struct SourceFile {
    std::string path;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> identity;
};

platform::Error ChangedWhileRead(const FileStream& file) {
    return platform::Error("File \"" + file.Path() + "\" changed while it was read", file.Path());
}

// Each input is opened once to measure it and again to copy it, so any number of
// files can be packed without holding them all open. The second time it must be the
// file measured, at the length measured.
struct Measured {
    std::int64_t size;
    std::pair<std::uint64_t, std::uint64_t> identity;
};

std::vector<Measured> MeasureFiles(const std::vector<SourceFile>& files) {
    std::vector<Measured> measured;
    measured.reserve(files.size());
    for (const SourceFile& file : files) {
        const FileStream in = FileStream::Open(file.path, Access::Read, Share::DenyNone);
        if (file.identity && in.Identity() != *file.identity) {
            throw ChangedWhileRead(in);
        }
        measured.push_back({in.Length(), in.Identity()});
    }
    return measured;
}

// Header word, a size word and the data per entry, the table, the trailer.
std::int64_t ArchiveSize(const std::vector<Measured>& files) {
    std::int64_t total = core::kEmptyArchiveSize;
    for (const auto& [size, identity] : files) {
        // Capped so that no number of huge files can overflow the sum.
        total = std::min(total + core::kSizeWordLength + size + core::kWordSize,
                         core::kMaxArchiveLength + 1);
    }
    return total;
}

void WriteArchive(FileStream& out, const std::vector<SourceFile>& files,
                  const std::vector<Measured>& measured, std::int64_t total) {
    const auto count = static_cast<std::int32_t>(files.size());
    const auto trailerOffset = static_cast<std::int32_t>(total - core::kTrailerSize);
    const auto tableOffset = static_cast<std::int32_t>(trailerOffset - core::kWordSize * count);
    out.Allocate(0, total);
    out.WriteWord(trailerOffset);
    std::vector<unsigned char> table(files.size() * core::kWordSize);
    for (std::size_t i = 0; i < files.size(); ++i) {
        core::EncodeWord(static_cast<std::int32_t>(out.Position()), &table[i * core::kWordSize]);
        const auto [size, identity] = measured[i];
        out.WriteWord(static_cast<std::int32_t>(size));
        FileStream in = FileStream::Open(files[i].path, Access::Read, Share::DenyNone);
        if (in.Identity() != identity || in.Length() != size) {
            throw ChangedWhileRead(in);
        }
        out.CopyFrom(in, size);  // a file that shrank meanwhile fails here
        if (in.Length() != size) {
            throw ChangedWhileRead(in);  // grown: what was copied is not the whole file
        }
    }
    out.Write(table.data(), table.size());
    out.WriteWord(count);
    out.WriteWord(tableOffset);
}

// The archive's folder resolved by the kernel, once, and the name in it: the work file,
// the archive and the folder's sync all reach that one folder, whatever a link on the
// way turns to meanwhile. The name itself is not followed: a link there is the name's.
std::string InResolvedFolder(const std::string& path) {
    const std::string folder = platform::KernelResolvedPath(platform::FolderOf(path));
    return folder + (folder.back() == '/' ? "" : "/") + platform::ExtractFileName(path);
}

// Syncs the folder that now holds the new archive under `archivePath`, where nothing
// was before. When that fails, the name is taken back (if it is still this archive's):
// a failed create leaves nothing at the name.
void SyncNewName(const std::string& archivePath, const FileStream& archive) {
    const std::string folder = platform::ExtractFileDir(archivePath);
    try {
        platform::SyncDirectory(folder);
    } catch (...) {
        try {
            if (platform::IdentityOfName(archivePath) == archive.Identity() &&
                platform::DeleteFile(archivePath)) {
                platform::SyncDirectory(folder);
            }
        } catch (const platform::Error&) {
            // What is in place stays; the failure below is still reported.
        }
        throw;
    }
}

OperationResult CreateFrom(Session& session, const std::string& givenPath,
                           const std::vector<SourceFile>& files, ExistingArchive existing) {
    const bool replace = existing == ExistingArchive::Replace;
    const std::string archivePath = InResolvedFolder(givenPath);
    if (!replace && platform::AnythingAt(archivePath)) {
        return Refuse(ArchiveInTheWay(givenPath));
    }
    if (!core::RecoverInterruptedWork(archivePath, session.log).empty()) {
        return Refuse(RecordKeptBeside(givenPath));
    }
    const std::vector<Measured> measured = MeasureFiles(files);
    const std::int64_t total = ArchiveSize(measured);
    if (total > core::kMaxArchiveLength) {
        return Refuse(TooLarge());
    }

    FileStream work = core::CreateWorkFile(archivePath, core::WorkKind::Rebuild);
    const std::string workPath = work.Path();
    try {
        WriteArchive(work, files, measured, total);
        work.Sync();
        if (replace) {
            // An archive that another routine holds is not replaced under it: the old
            // one is held exclusively until the new one has its name, which keeps the
            // old one's permissions; it keeps a second name until the folder is synced,
            // so that a failure puts it back.
            std::optional<FileStream> old;
            if (platform::FileExists(archivePath)) {
                old = FileStream::Open(archivePath, Access::Read, Share::Exclusive);
                work.CopyPermissionsFrom(*old);
            }
            RenameOverArchive(workPath, archivePath, false);
        } else {
            try {
                platform::MoveWithoutReplacing(workPath, archivePath);
            } catch (const platform::Error& error) {
                if (error.SystemError() != EEXIST) {
                    throw;
                }
                work.Close();
                platform::DeleteFile(workPath);
                // It appeared while this one was built.
                return Refuse(ArchiveInTheWay(givenPath));
            }
            SyncNewName(archivePath, work);
        }
    } catch (...) {
        // The work file's name goes where it still names this file: before the rename,
        // or where a failed one left it.
        if (platform::IdentityOfName(workPath) == work.Identity()) {
            platform::DeleteFile(workPath);
        }
        work.Close();
        throw;
    }
    return {Outcome::Done};
}

}  // namespace

Refusal ArchiveInTheWay(const std::string& archivePath) {
    Refusal refusal =
        ErrorRefusal(Fill(Tr("错误：\"{1}\"已存在"), platform::ExpandFileName(archivePath)));
    refusal.remedy = Refusal::Remedy::ReplaceArchive;
    return refusal;
}

Refusal RecordKeptBeside(const std::string& archivePath) {
    return ErrorRefusal(
        Fill(Tr("错误：不能创建\"{1}\"：它旁边保留着一份追加回滚记录（见上），请查明后将其删除"),
             platform::ExpandFileName(archivePath)));
}

OperationResult CreateCommand(Session& session, const CommandInput& input,
                              const std::vector<std::string>& files, ExistingArchive existing) {
    return RunCommand(session, input, kNewArchive, [&] {
        std::vector<SourceFile> sources;
        sources.reserve(files.size());
        for (const std::string& file : files) {
            sources.push_back({file, std::nullopt});
        }
        return CreateFrom(session, input.archivePath, sources, existing);
    });
}

OperationResult PackCommand(Session& session, const CommandInput& input, const std::string& folder,
                            ExistingArchive existing) {
    return RunCommand(session, input, kNewArchive, [&] {
        EntryFolderResult read = ReadEntryFolder(folder);
        if (read.refusal) {
            return Refuse(*read.refusal);
        }
        std::vector<SourceFile> files;
        for (const EntryFile& file : read.folder.files) {
            if (file.number != files.size()) {
                return Refuse(MissingEntryFile(static_cast<std::uint32_t>(files.size())));
            }
            files.push_back({file.resolved, {{file.device, file.inode}}});
        }
        return CreateFrom(session, input.archivePath, files, existing);
    });
}

}  // namespace qrv::ops
