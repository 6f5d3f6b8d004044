#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/listing.h"
#include "operations/progress.h"
#include "platform/file_stream.h"

namespace qrv::ops {

// The rows one extraction writes, in order: a run of rows, or a selection.
class RowList {
  public:
    static RowList Run(std::size_t first, std::size_t count) { return {nullptr, first, count}; }
    static RowList Selection(const std::vector<std::size_t>& rows) {
        return {&rows, 0, rows.size()};
    }

    std::size_t Size() const { return count_; }
    std::size_t operator[](std::size_t i) const { return rows_ ? (*rows_)[i] : first_ + i; }

  private:
    RowList(const std::vector<std::size_t>* rows, std::size_t first, std::size_t count)
        : rows_(rows), first_(first), count_(count) {}

    const std::vector<std::size_t>* rows_;
    std::size_t first_;
    std::size_t count_;
};

// Writes listing rows into a folder as "<number>.<label>" files, through one open
// archive stream for the whole command. Small entries lying close together are read
// with one read and written from memory; large ones are copied file to file.
class EntryExtractor {
  public:
    EntryExtractor(const std::string& archivePath, const core::Listing& listing,
                   std::int32_t tableOffset, const std::string& folder);

    // The bytes Extract(rows) writes, for its progress.
    std::int64_t Bytes(const RowList& rows) const;
    // Rows past the listing are skipped. The first failure throws platform::Error;
    // the files written before it stay. Each file written advances `progress`; when
    // the user stops, the files written so far stay and no partial file is left.
    void Extract(const RowList& rows, ProgressStage& progress);

  private:
    struct Entry {
        std::int64_t offset;
        std::int64_t size;
    };

    Entry EntryOf(std::size_t row) const;
    // Whether `entry` can join the group of small entries [start, end) read as one.
    static bool Joins(const Entry& entry, std::int64_t start, std::int64_t end);
    platform::FileStream CreateOutput(std::size_t row) const;
    // Writes the small entries rows[first, last) from one read of [start, end).
    void WriteGroup(const RowList& rows, std::size_t first, std::size_t last, std::int64_t start,
                    std::int64_t end, ProgressStage& progress);
    // Copies one large entry straight from the archive into a new file, a chunk at a time.
    void WriteLarge(std::size_t row, const Entry& entry, ProgressStage& progress);
    // Copies one entry straight from the archive into `output`.
    void CopyEntry(platform::FileStream& output, const Entry& entry);

    platform::FileStream archive_;
    const core::Listing& listing_;
    std::int32_t tableOffset_;
    std::string folder_;  // full path, ending in "/"
    std::vector<unsigned char> buffer_;
};

}  // namespace qrv::ops
