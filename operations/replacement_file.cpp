#include "operations/replacement_file.h"

#include <stdexcept>

#include "core/work_files.h"
#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/file_info.h"

namespace qrv::ops {
namespace {

constexpr std::int64_t kPageSize = 4096;

void Discard(platform::FileStream& file) {
    const std::string path = file.Path();
    file.Close();
    platform::DeleteFile(path);
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& archivePath,
                                 const platform::FileStream& archive, std::int64_t length)
    : archivePath_(archivePath),
      length_(length),
      out_(core::CreateWorkFile(archivePath, core::WorkKind::Rebuild)) {
    try {
        out_.CopyPermissionsFrom(archive);
        out_.Allocate(0, length);
    } catch (...) {
        Discard(out_);
        throw;
    }
}

void ReplacementFile::CopyFrom(platform::FileStream& source, std::int64_t count,
                               ProgressStage& progress) {
    // Bytes that move by other than whole pages are copied through memory: copy_file_range
    // would build each new page from two pieces, and such pages sync slower.
    const bool pagesAlike = (source.Position() - out_.Position()) % kPageSize == 0;
    InChunks(count, progress, [&](std::int64_t chunk) {
        const std::int64_t at = out_.Position();
        if (pagesAlike) {
            out_.CopyFrom(source, chunk);
        } else {
            out_.CopyThroughBuffer(source, chunk);
        }
        out_.StartWriteOut(at, chunk);
    });
}

ReplacementFile::~ReplacementFile() {
    if (!committed_) {
        Discard(out_);
    }
}

void ReplacementFile::Commit() {
    if (out_.Length() != length_) {
        throw std::logic_error("rebuilt archive has " + std::to_string(out_.Length()) +
                               " bytes instead of " + std::to_string(length_));
    }
    out_.Sync();

    RenameOverArchive(out_.Path(), archivePath_, false);
    committed_ = true;
    out_.Close();  // the new archive is open to everyone now
}

void RenameOverArchive(const std::string& from, const std::string& archivePath, bool keepFrom) {
    const bool hadArchive = platform::FileExists(archivePath);
    const auto moved = platform::IdentityOfName(from);
    std::string previous = core::NewWorkFileName(archivePath, core::WorkKind::Previous);
    try {
        platform::LinkFile(archivePath, previous);
    } catch (const platform::Error&) {
        previous.clear();  // no archive, or no links here: go on without the way back
    }
    try {
        platform::ReplaceArchiveFile(from, archivePath);
    } catch (...) {
        if (!previous.empty()) {
            platform::DeleteFile(previous);
        }
        throw;
    }
    const std::string folder = platform::FolderOf(archivePath);
    try {
        platform::SyncDirectory(folder);
    } catch (...) {
        try {
            if (!previous.empty()) {
                if (keepFrom) {
                    platform::LinkFile(archivePath, from);
                }
                platform::ReplaceArchiveFile(previous,
                                             archivePath);  // the old archive, back in place
            } else if (!hadArchive && keepFrom && !platform::RenameFile(archivePath, from)) {
                throw platform::CannotCreate(from, errno);
            } else if (!hadArchive && !keepFrom && platform::IdentityOfName(archivePath) == moved) {
                platform::DeleteFile(archivePath);  // nothing was there: nothing stays
            }
            platform::SyncDirectory(folder);
        } catch (const platform::Error&) {
            // What is in place stays; the failure below is still reported.
        }
        throw;
    }
    if (!previous.empty()) {
        platform::DeleteFile(previous);
    }
}

}  // namespace qrv::ops
