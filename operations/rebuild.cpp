#include "operations/rebuild.h"

#include <stdexcept>

#include "core/work_files.h"
#include "platform/error.h"
#include "platform/file_helpers.h"

namespace qrv::ops {
namespace {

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

    // The old archive keeps a second name until the folder is synced, so that a
    // failure of that last step can still put it back.
    std::string previous = core::NewWorkFileName(archivePath_, core::WorkKind::Previous);
    try {
        platform::LinkFile(archivePath_, previous);
    } catch (const platform::Error&) {
        previous.clear();  // no links here: go on without the way back
    }
    try {
        platform::ReplaceFile(out_.Path(), archivePath_);
    } catch (...) {
        if (!previous.empty()) {
            platform::DeleteFile(previous);
        }
        throw;
    }
    committed_ = true;
    try {
        platform::SyncDirectory(platform::ExtractFileDir(platform::ExpandFileName(archivePath_)));
    } catch (...) {
        if (!previous.empty()) {
            try {
                platform::ReplaceFile(previous, archivePath_);  // the old archive, back in place
            } catch (const platform::Error&) {
                // The new archive stays; the failure below is still reported.
            }
        }
        throw;
    }
    if (!previous.empty()) {
        platform::DeleteFile(previous);
    }
    out_.Close();  // the new archive is open to everyone now
}

}  // namespace qrv::ops
