#include "operations/create_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "core/archive_format.h"
#include "core/recovery.h"
#include "core/work_files.h"
#include "operations/archive_checks.h"
#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/file_stream.h"

namespace qrv::ops {
namespace {

using platform::Access;
using platform::FileStream;
using platform::Share;

// Each input is opened once to measure it and again to copy it, so any number of
// files can be packed without holding them all open.
std::vector<std::int64_t> MeasureFiles(const std::vector<std::string>& files) {
    std::vector<std::int64_t> sizes;
    sizes.reserve(files.size());
    for (const std::string& file : files) {
        sizes.push_back(FileStream::Open(file, Access::Read, Share::DenyNone).Length());
    }
    return sizes;
}

// Header word, a size word and the data per entry, the table, the trailer.
std::int64_t ArchiveSize(const std::vector<std::int64_t>& sizes) {
    std::int64_t total = core::kEmptyArchiveSize;
    for (const std::int64_t size : sizes) {
        // Capped so that no number of huge files can overflow the sum.
        total = std::min(total + core::kSizeWordLength + size + core::kWordSize,
                         core::kMaxArchiveLength + 1);
    }
    return total;
}

void WriteArchive(FileStream& out, const std::vector<std::string>& files,
                  const std::vector<std::int64_t>& sizes, std::int64_t total) {
    const auto count = static_cast<std::int32_t>(files.size());
    const auto trailerOffset = static_cast<std::int32_t>(total - core::kTrailerSize);
    const auto tableOffset = static_cast<std::int32_t>(trailerOffset - core::kWordSize * count);
    out.Allocate(0, total);
    out.WriteWord(trailerOffset);
    std::vector<unsigned char> table(files.size() * core::kWordSize);
    for (std::size_t i = 0; i < files.size(); ++i) {
        core::EncodeWord(static_cast<std::int32_t>(out.Position()), &table[i * core::kWordSize]);
        out.WriteWord(static_cast<std::int32_t>(sizes[i]));
        FileStream in = FileStream::Open(files[i], Access::Read, Share::DenyNone);
        out.CopyFrom(in, sizes[i]);  // a file that shrank since it was measured fails here
    }
    out.Write(table.data(), table.size());
    out.WriteWord(count);
    out.WriteWord(tableOffset);
}

}  // namespace

CreateRefusal CreateArchive(const std::string& archivePath, const std::vector<std::string>& files,
                            bool replace, core::Log& log) {
    if (!replace && platform::AnythingAt(archivePath)) {
        return CreateRefusal::ArchiveExists;
    }
    if (!core::RecoverInterruptedWork(archivePath, log).empty()) {
        return CreateRefusal::RecordKept;
    }
    const std::vector<std::int64_t> sizes = MeasureFiles(files);
    const std::int64_t total = ArchiveSize(sizes);
    if (total > core::kMaxArchiveLength) {
        return CreateRefusal::TooLarge;
    }

    FileStream work = core::CreateWorkFile(archivePath, core::WorkKind::Rebuild);
    const std::string workPath = work.Path();
    bool workNameGone = false;
    try {
        WriteArchive(work, files, sizes, total);
        work.Sync();
        if (replace) {
            // An archive that another routine holds is not replaced under it: the old
            // one is held exclusively until the new one has its name, which keeps the
            // old one's permissions.
            std::optional<FileStream> old;
            if (platform::FileExists(archivePath)) {
                old = FileStream::Open(archivePath, Access::Read, Share::Exclusive);
                work.CopyPermissionsFrom(*old);
            }
            platform::ReplaceFile(workPath, archivePath);
            workNameGone = true;
        } else {
            try {
                platform::MoveWithoutReplacing(workPath, archivePath);
            } catch (const platform::Error& error) {
                if (error.SystemError() != EEXIST) {
                    throw;
                }
                work.Close();
                platform::DeleteFile(workPath);
                return CreateRefusal::ArchiveExists;  // it appeared while this one was built
            }
            workNameGone = true;
        }
        const std::string dir = platform::ExtractFileDir(archivePath);
        platform::SyncDirectory(dir.empty() ? "." : dir);
    } catch (...) {
        work.Close();
        if (!workNameGone) {
            platform::DeleteFile(workPath);
        }
        throw;
    }
    return CreateRefusal::None;
}

}  // namespace qrv::ops
