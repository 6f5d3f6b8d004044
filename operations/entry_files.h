#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operations/session.h"
#include "platform/private_folder.h"

namespace qrv::ops {

// The files of entries that a window hands to other programs (opened in the default
// program, dragged out of the listing), in the window's own folder inside this user's
// private folder (platform::WindowFolder). The folder is made at first use and goes,
// with every file in it, when this goes or at Remove().
class EntryFiles {
  public:
    // Clears the folders that windows which died left in the private folder `root`,
    // quietly: a private folder that cannot be used is told when it is first needed.
    explicit EntryFiles(std::string root = platform::PrivateFolderPath());
    ~EntryFiles();
    EntryFiles(const EntryFiles&) = delete;
    EntryFiles& operator=(const EntryFiles&) = delete;

    // Writes listing rows `rows` of the analysed archive into the window's folder, each
    // under the name extraction gives it ("3.WAV", "7.未知") and holding exactly its
    // entry's bytes (an earlier file of that name is replaced), as a progress stage of
    // their bytes. Returns the files' full paths, in the order of `rows`; nothing, with
    // one log line, when the private folder cannot be used. Rows past the listing are
    // left out. A failure throws platform::Error and a stop StoppedByUser; the files
    // written so far stay until the folder goes.
    std::optional<std::vector<std::string>> Write(Session& session, const CommandInput& input,
                                                  const std::vector<std::size_t>& rows);

    // Removes the window's folder with everything in it now (the window closes).
    void Remove();

  private:
    std::string root_;
    std::unique_ptr<platform::WindowFolder> folder_;
};

// 用默认程序打开: writes the one selected entry into `files` and has the desktop open
// it with the program the user chose for its kind (platform::OpenWithDesktop). The log
// names the file opened, or says in one line why nothing was: no analysed archive or
// not exactly one listed row selected, a private folder that cannot be used, a file
// that cannot be written, an opener that cannot be started. Nothing is shown in a box.
OperationResult OpenEntryCommand(Session& session, const CommandInput& input, EntryFiles& files);

// Writes the selected entries into `files` for a drag out of the listing; `paths` gets
// the files' full paths, in the order of the selection, and stays empty when the drag
// is not to go ahead: no analysed archive or no listed row selected (nothing logged),
// a stop (Cancelled, with one log line) or a failure (one log line, no box).
OperationResult DragEntriesCommand(Session& session, const CommandInput& input, EntryFiles& files,
                                   std::vector<std::string>& paths);

}  // namespace qrv::ops
