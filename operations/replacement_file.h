#pragma once

#include <cstdint>
#include <string>

#include "operations/progress.h"
#include "platform/file_stream.h"
#include "platform/translate.h"

namespace qrv::ops {

// What the progress of writing a new archive says.
inline constexpr const char* kWritingStage = TrNoop("正在将数据写入新的QRV文件...");

// A new archive being built beside the old one, under a work file name of its own.
// Commit() makes it durable and puts it in the archive's place in one atomic rename;
// until then the archive is untouched, and a replacement dropped without Commit()
// (a failure anywhere) removes its work file.
class ReplacementFile {
  public:
    // Creates the work file with the archive's permissions and reserves `length` bytes,
    // so that a full disk fails here, before anything is written.
    ReplacementFile(const std::string& archivePath, const platform::FileStream& archive,
                    std::int64_t length);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    platform::FileStream& Stream() { return out_; }

    // Copies `count` bytes from `source`'s position to the new file's, as
    // FileStream::CopyFrom, starting the write-out of each chunk as soon as it is
    // copied: the disk writes while the copy goes on, and Commit() has less left to sync.
    // Each chunk advances `progress`, which may stop the copy.
    void CopyFrom(platform::FileStream& source, std::int64_t count, ProgressStage& progress);

    // Syncs the new file, renames it over the archive, syncs the folder and closes the
    // new file. It must have exactly the length given at construction.
    void Commit();

  private:
    std::string archivePath_;
    std::int64_t length_;
    platform::FileStream out_;
    bool committed_ = false;
};

// Renames `from` over the archive in one step and syncs the folder. The old archive
// keeps a second name until then, so that a failed sync can put it back (and, with
// `keepFrom`, give `from` its name again; without, where no archive was, the new name
// goes): a failure leaves things as they were.
void RenameOverArchive(const std::string& from, const std::string& archivePath, bool keepFrom);

}  // namespace qrv::ops
