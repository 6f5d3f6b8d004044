#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "tests/support/temp_dir.h"

namespace qrv::test {

// What a power loss can leave of one folder, after any prefix of the changes a command
// made there. The files of the folder (no subfolders) are taken as durable when
// recording starts; from then on the platform layer's recorder reports each change.
//
// A file's writes, truncations and allocations since its last fsync or fdatasync can
// be lost: all of them, none, or all after an in-order prefix, whose last write may
// also be cut at any 4 KiB boundary of the file. The folder's entry changes (creates,
// links, renames, unlinks) since its last sync can be lost all after an in-order
// prefix. A crash state combines one choice per file and one for the folder.
class CrashModel {
  public:
    // One state the folder can be found in: names and their files' bytes. Names that
    // share `file` are hard links of one file.
    struct State {
        struct Entry {
            std::string name;
            int file = 0;
        };
        std::vector<Entry> entries;
        std::map<int, Bytes> contents;
    };

    // Snapshots `folder` and starts recording. The files named in `sameInode` keep
    // their inode in every state (see Materialize); they get a second name for that,
    // outside the folder, while the model lives.
    CrashModel(const std::string& folder, const std::vector<std::string>& sameInode);
    ~CrashModel();
    CrashModel(const CrashModel&) = delete;
    CrashModel& operator=(const CrashModel&) = delete;

    void StopRecording();
    // Changes recorded: the prefixes are 0 to Steps().
    std::size_t Steps() const { return events_.size(); }

    // Calls `visit` with each distinct state a power loss after the first `steps`
    // changes can leave. Returns how many it visited.
    std::size_t ForEachState(std::size_t steps,
                             const std::function<void(const State&)>& visit) const;

    // Writes `state` into the empty folder `folder`. The files of `sameInode` keep
    // their inode (and birth time), as they would after a power loss, which matters
    // where a file is told by its identity; others are new files with the mode they
    // had, or were created with.
    void Materialize(const State& state, const std::string& folder) const;

    // The state's names with their sizes, for failure messages.
    static std::string Describe(const State& state);

  private:
    struct Event {
        enum class Kind { Write, Truncate, Allocate, FileSync, Add, Remove, Rename, FolderSync };
        Kind kind = Kind::Write;
        int file = -1;
        std::string name;
        std::string target;
        std::int64_t offset = 0;
        std::int64_t length = 0;
        Bytes bytes;
    };
    struct FileInfo {
        Bytes initial;
        unsigned mode = 0600;
        std::string keeper;  // a second name that keeps a file of before alive
    };

    static Event MakeEvent(Event::Kind kind, int file = -1, std::string name = {});
    void OnChange(const platform::Change& change);
    int FileOf(int fd) const;
    bool InFolder(const std::string& path, std::string& name) const;

    std::string folder_;
    std::uint64_t folderDevice_ = 0;
    std::uint64_t folderInode_ = 0;
    TempDir keepers_;
    std::vector<FileInfo> files_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> byInode_;
    std::map<std::string, int> live_;  // the names as the command sees them
    std::map<std::string, int> initialNames_;
    std::vector<Event> events_;
};

}  // namespace qrv::test
