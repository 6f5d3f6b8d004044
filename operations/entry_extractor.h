#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/listing.h"
#include "operations/extract.h"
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
//
// A free name is created exclusively, which never follows a link. Where something is
// already at the name, the entry is written to a work file beside it,
// "<name>.~qrv-extract-<8 hex digits>", held locked while in use and renamed over the
// name once whole: a link there is replaced, never written through. A failure or a stop
// inside an entry removes the file being written, whichever it is, so that a name holds
// an earlier file as it was or a whole entry, never part of one. The new file gets the
// permission bits of the regular file it replaces, or 0666 less the umask. A folder or
// another kind of file at the name, or the archive itself, makes the entry fail.
//
// What is done with a taken name follows ExistingFiles: with any but ReplaceAll,
// FindInTheWay looks at the taken names before Extract writes anything, and with
// KeepDiffering and RefuseDiffering no name is replaced: one found free that is taken
// when its entry is written fails the entry (EEXIST).
class EntryExtractor {
  public:
    // A taken output name whose entry is not there: a file with other bytes, or something
    // that is not a regular file (a link, a folder, a FIFO, ...).
    struct InTheWay {
        std::size_t row;
        std::string name;  // in the folder
        bool regularFile;
    };

    EntryExtractor(const std::string& archivePath, const core::Listing& listing,
                   std::int32_t tableOffset, const std::string& folder, ExistingFiles existing);

    // Looks at what already has the names `rows` are written under, unless ReplaceAll
    // writes them all anyway: the folder is read once, and only the names it holds are
    // looked at, a link not followed; regular files as long as their entries are read
    // as a progress stage of `session`, which the user may stop. Returns those in the
    // way, by row. From then on, Bytes and Extract leave out the rows whose name holds a
    // regular file of exactly the entry's bytes, and with KeepDiffering the rows whose
    // name is in the way. A folder that cannot be read throws; a missing one holds
    // nothing.
    std::vector<InTheWay> FindInTheWay(const RowList& rows, const Session& session);

    // The bytes Extract(rows) writes, for its progress.
    std::int64_t Bytes(const RowList& rows) const;
    // Rows past the listing are skipped. Before the first entry, the work files that
    // extractions killed halfway left in the folder are removed; a folder that cannot be
    // listed fails the command there. The first failure throws platform::Error; the
    // files written before it stay, and so does an earlier file under the name being
    // written. Each file written advances `progress`; when the user stops, the files
    // written so far stay. Either way no partial file or work file is left.
    void Extract(const RowList& rows, ProgressStage& progress);

    // What FindInTheWay found and Extract wrote so far.
    const ExtractedFiles& Counts() const { return counts_; }

  private:
    struct Entry {
        std::int64_t offset;
        std::int64_t size;
    };
    class Output;
    enum class AtName { Entry, OtherBytes, NotAFile };

    // The folder's names, read at the first call.
    const std::vector<std::string>& FolderNames();
    // Whether the regular file `name`, as long as row's entry, holds its bytes; advances
    // `progress` by the entry's size.
    AtName Compare(std::size_t row, const std::string& name, ProgressStage& progress);
    // Whether FindInTheWay left row out.
    bool Skipped(std::size_t row) const { return !skipped_.empty() && skipped_[row]; }
    // Removes the work files in the folder that no running extraction holds: regular
    // files only, under names exactly of that form.
    void ClearLeftoverWorkFiles();
    Entry EntryOf(std::size_t row) const;
    // Whether `entry` can join the group of small entries [start, end) read as one.
    static bool Joins(const Entry& entry, std::int64_t start, std::int64_t end);
    // The file row's entry is written to: under its name when that is free, else a work
    // file beside it.
    Output CreateOutput(std::size_t row);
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
    ExistingFiles existing_;
    std::optional<std::vector<std::string>> folderNames_;
    std::vector<bool> skipped_;  // by row; empty while no row is left out
    ExtractedFiles counts_;
    std::vector<unsigned char> buffer_;
};

}  // namespace qrv::ops
