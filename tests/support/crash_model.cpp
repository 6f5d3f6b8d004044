/*
 * Records the changes reported for one folder and replays them to work out what the folder could
 * hold after a crash. The constructor snapshots the files and installs the recorder, and OnChange
 * turns each relevant change into an event. ForEachState folds synced events into a durable base
 * and combines the ways the remaining ones can be lost. Files are known by number, an index into
 * files_, found from device and inode, so a file keeps its number through links and renames. A
 * State carries these numbers, so it must go to Materialize on the model that produced it.
 */
#include "tests/support/crash_model.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace qrv::test {
namespace {

using platform::Change;

constexpr std::int64_t kPage = 4096;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("crash model: " + what);
}

// Works on the text of the path and resolves no symbolic links, so recorded paths must reach the
// folder by the same spelling as the constructor's argument.
std::string Normal(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

// write may take fewer bytes than asked, so this continues from where the last call stopped.
void WriteAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            Fail("cannot write a state");
        }
        done += static_cast<std::size_t>(put);
    }
}

// A write that starts past the end leaves a gap of zeros, as a hole in a real file reads. Bytes
// beyond the written range stay as they were.
void Overwrite(Bytes& content, std::int64_t offset, const unsigned char* bytes, std::size_t count) {
    const auto end = static_cast<std::size_t>(offset) + count;
    if (content.size() < end) {
        content.resize(end, 0);
    }
    std::copy(bytes, bytes + count, content.begin() + offset);
}

// The digest of a state, to visit each distinct one once.
std::string Key(const CrashModel::State& state) {
    // File names can't contain a NUL, so it separates the fields without ambiguity. Contents go in
    // as a length and a 64-bit hash, which keeps the set of visited keys small. File numbers are
    // part of the key, so equal bytes under a different file count as another state.
    std::string key;
    for (const auto& entry : state.entries) {
        key += entry.name + '\0' + std::to_string(entry.file) + '\0';
    }
    for (const auto& [file, bytes] : state.contents) {
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (const unsigned char byte : bytes) {
            hash = (hash ^ byte) * 0x100000001b3ULL;
        }
        key += std::to_string(file) + ':' + std::to_string(bytes.size()) + ':' +
               std::to_string(hash) + '\0';
    }
    return key;
}

}  // namespace

CrashModel::Event CrashModel::MakeEvent(Event::Kind kind, int file, std::string name) {
    Event event;
    event.kind = kind;
    event.file = file;
    event.name = std::move(name);
    return event;
}

// The snapshot is finished before the recorder is installed, so the events start from exactly the
// names and bytes held in initialNames_ and files_. Only regular files are taken; lstat keeps
// symbolic links from being followed.
CrashModel::CrashModel(const std::string& folder, const std::vector<std::string>& sameInode)
    : folder_(Normal(folder)) {
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0) {
        Fail("no folder " + folder_);
    }
    // A sync is matched by its descriptor, so the folder's identity is kept to tell its own sync
    // from that of another directory.
    folderDevice_ = info.st_dev;
    folderInode_ = info.st_ino;
    for (const auto& item : std::filesystem::directory_iterator(folder_)) {
        const std::string path = item.path().string();
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        const auto inode = std::pair<std::uint64_t, std::uint64_t>{info.st_dev, info.st_ino};
        const std::string name = item.path().filename().string();
        int file = 0;
        // A second name for an inode already seen is a hard link: it gets the same number, and the
        // contents are read once.
        if (const auto known = byInode_.find(inode); known != byInode_.end()) {
            file = known->second;
        } else {
            file = static_cast<int>(files_.size());
            FileInfo added;
            added.initial = ReadFile(path);
            added.mode = info.st_mode & 07777;
            // The extra link keeps the inode allocated even after the command unlinks or replaces
            // the file, so Materialize can still link to it.
            if (std::find(sameInode.begin(), sameInode.end(), name) != sameInode.end()) {
                added.keeper = keepers_.File("f" + std::to_string(file));
                if (::link(path.c_str(), added.keeper.c_str()) != 0) {
                    Fail("cannot keep " + path);
                }
            }
            files_.push_back(std::move(added));
            byInode_[inode] = file;
        }
        initialNames_[name] = file;
    }
    live_ = initialNames_;
    platform::faults::SetRecorder([this](const Change& change) { OnChange(change); });
}

// The recorder's lambda captures this, so it must be replaced before the model is gone.
CrashModel::~CrashModel() {
    StopRecording();
}

void CrashModel::StopRecording() {
    platform::faults::SetRecorder(nullptr);
}

// Fills `name` whatever the answer, so callers use it only after a true result. Just direct
// children match: a path in a subfolder has another parent.
bool CrashModel::InFolder(const std::string& path, std::string& name) const {
    const std::filesystem::path full = Normal(path);
    name = full.filename().string();
    return full.parent_path().string() == folder_;
}

// Looks the file up by inode because a write or sync comes with a descriptor, whose file may have
// been renamed since it was opened. Returns -1 for a file the model doesn't track.
int CrashModel::FileOf(int fd) const {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        Fail("fstat of a recorded descriptor");
    }
    const auto found = byInode_.find({info.st_dev, info.st_ino});
    return found == byInode_.end() ? -1 : found->second;
}

void CrashModel::OnChange(const Change& change) {
    std::string name;
    std::string target;
    switch (change.kind) {
        case Change::Kind::Open: {
            if (!InFolder(change.path, name)) {
                return;
            }
            // A name missing from live_ means that this open created the file. The mode is read
            // back from the descriptor, so it already reflects the umask.
            if (live_.count(name) == 0) {
                struct stat info {};
                if (::fstat(change.fd, &info) != 0) {
                    Fail("fstat of a new file");
                }
                const int file = static_cast<int>(files_.size());
                FileInfo added;
                added.mode = info.st_mode & 07777;
                files_.push_back(added);
                // Assigns rather than inserts, because a file system may give a deleted file's
                // inode number to a new file, and later writes must then count for the new one.
                byInode_[{info.st_dev, info.st_ino}] = file;
                live_[name] = file;
                events_.push_back(MakeEvent(Event::Kind::Add, file, name));
            } else if ((change.flags & O_TRUNC) != 0) {
                // The event's length stays at its default of 0, so the replay empties the file.
                // Opening an existing file without O_TRUNC changes nothing and adds no event.
                events_.push_back(MakeEvent(Event::Kind::Truncate, live_[name]));
            }
            return;
        }
        case Change::Kind::Sync: {
            struct stat info {};
            if (::fstat(change.fd, &info) != 0) {
                Fail("fstat of a synced descriptor");
            }
            if (S_ISDIR(info.st_mode)) {
                if (info.st_dev == folderDevice_ && info.st_ino == folderInode_) {
                    events_.push_back(MakeEvent(Event::Kind::FolderSync));
                }
                return;
            }
            if (const int file = FileOf(change.fd); file >= 0) {
                events_.push_back(MakeEvent(Event::Kind::FileSync, file));
            }
            return;
        }
        case Change::Kind::Write:
        case Change::Kind::Truncate:
        case Change::Kind::Allocate: {
            const int file = FileOf(change.fd);
            if (file < 0) {
                return;
            }
            const Event::Kind kind = change.kind == Change::Kind::Write ? Event::Kind::Write
                                     : change.kind == Change::Kind::Truncate
                                         ? Event::Kind::Truncate
                                         : Event::Kind::Allocate;
            Event event = MakeEvent(kind, file);
            event.offset = change.offset;
            event.length = change.length;
            event.bytes = change.bytes;
            events_.push_back(std::move(event));
            return;
        }
        case Change::Kind::Link:
        case Change::Kind::Rename: {
            const bool from = InFolder(change.path, name);
            // Both names outside the folder is of no interest; just one inside is refused, since
            // the model has no events for a file crossing its border.
            if (!InFolder(change.target, target) || !from) {
                if (from != InFolder(change.target, target)) {
                    Fail("a name moved into or out of the folder: " + change.path);
                }
                return;
            }
            // The target takes over the source's number, replacing whatever file had that name.
            // The replaced file stays in files_, because a state from before the folder's sync can
            // still show it.
            const int file = live_.at(name);
            live_[target] = file;
            if (change.kind == Change::Kind::Rename) {
                live_.erase(name);
                Event event = MakeEvent(Event::Kind::Rename, file, name);
                event.target = target;
                events_.push_back(std::move(event));
            } else {
                events_.push_back(MakeEvent(Event::Kind::Add, file, target));
            }
            return;
        }
        case Change::Kind::Unlink:
            if (InFolder(change.path, name)) {
                live_.erase(name);
                // The replay removes by name alone, so no file number is needed. The inode stays
                // in byInode_, and writes through a descriptor still open go on being recorded.
                events_.push_back(MakeEvent(Event::Kind::Remove, -1, name));
            }
            return;
        case Change::Kind::Mkdir:
            return;  // no subfolders in the model
    }
}

// Works in three stages: replay the events to split durable from pending, list the possible
// contents of each file, then combine those with each prefix of the pending name changes. `steps`
// must not exceed Steps(), as events_ is indexed unchecked.
std::size_t CrashModel::ForEachState(std::size_t steps,
                                     const std::function<void(const State&)>& visit) const {
    // Replays the first `steps` changes: what is durable, and what is pending since.
    std::vector<Bytes> durable(files_.size());
    for (std::size_t file = 0; file < files_.size(); ++file) {
        durable[file] = files_[file].initial;
    }
    std::vector<std::vector<const Event*>> pending(files_.size());
    std::map<std::string, int> names = initialNames_;
    std::vector<const Event*> namesPending;

    // `end` is the file offset at which a write stops, which lets the same code apply a whole
    // write or one cut short. The other kinds ignore it.
    auto apply = [](Bytes& content, const Event& event, std::int64_t end) {
        switch (event.kind) {
            case Event::Kind::Write:
                Overwrite(content, event.offset, event.bytes.data(),
                          static_cast<std::size_t>(end - event.offset));
                break;
            case Event::Kind::Truncate:
                content.resize(static_cast<std::size_t>(event.length), 0);
                break;
            case Event::Kind::Allocate:
                if (content.size() < static_cast<std::size_t>(event.offset + event.length)) {
                    content.resize(static_cast<std::size_t>(event.offset + event.length), 0);
                }
                break;
            default:
                break;
        }
    };
    auto applyName = [](std::map<std::string, int>& to, const Event& event) {
        switch (event.kind) {
            case Event::Kind::Add:
                to[event.name] = event.file;
                break;
            case Event::Kind::Remove:
                to.erase(event.name);
                break;
            case Event::Kind::Rename:
                to[event.target] = to.at(event.name);
                to.erase(event.name);
                break;
            default:
                break;
        }
    };

    for (std::size_t i = 0; i < steps; ++i) {
        const Event& event = events_[i];
        switch (event.kind) {
            // Syncing a file settles its contents but not its name: a new file that was synced can
            // still be missing until a FolderSync settles its Add.
            case Event::Kind::FileSync:
                for (const Event* op : pending[event.file]) {
                    apply(durable[event.file], *op,
                          op->offset + static_cast<std::int64_t>(op->bytes.size()));
                }
                pending[event.file].clear();
                break;
            case Event::Kind::FolderSync:
                for (const Event* op : namesPending) {
                    applyName(names, *op);
                }
                namesPending.clear();
                break;
            case Event::Kind::Add:
            case Event::Kind::Remove:
            case Event::Kind::Rename:
                namesPending.push_back(&event);
                break;
            default:
                pending[event.file].push_back(&event);
        }
    }

    // Each file's possible contents: its pending changes kept up to a point, the last
    // kept write possibly cut at a page boundary.
    std::vector<std::vector<Bytes>> choices(files_.size());
    for (std::size_t file = 0; file < files_.size(); ++file) {
        Bytes content = durable[file];
        // The durable contents are always a choice, so no list is empty; the counter below depends
        // on that.
        choices[file].push_back(content);
        auto add = [&](const Bytes& candidate) {
            if (std::find(choices[file].begin(), choices[file].end(), candidate) ==
                choices[file].end()) {
                choices[file].push_back(candidate);
            }
        };
        for (const Event* op : pending[file]) {
            if (op->kind == Event::Kind::Write) {
                const std::int64_t end = op->offset + static_cast<std::int64_t>(op->bytes.size());
                // Starts at the first page boundary after the offset. A write of 10000 bytes at
                // 1000 ends at 11000 and is cut at 4096 and 8192; one of 4096 bytes at 4096 has no
                // boundary strictly inside and yields no partial.
                for (std::int64_t cut = (op->offset / kPage + 1) * kPage; cut < end; cut += kPage) {
                    Bytes partial = content;
                    apply(partial, *op, cut);
                    add(partial);
                }
                apply(content, *op, end);
            } else {
                apply(content, *op, 0);
            }
            add(content);
        }
    }

    std::set<std::string> visited;
    // Runs from no pending name change kept to all of them, hence the <=. Each round starts again
    // from the durable names.
    for (std::size_t kept = 0; kept <= namesPending.size(); ++kept) {
        std::map<std::string, int> visible = names;
        for (std::size_t i = 0; i < kept; ++i) {
            applyName(visible, *namesPending[i]);
        }
        State state;
        std::vector<int> present;
        for (const auto& [name, file] : visible) {
            state.entries.push_back({name, file});
            // Hard links share one number and must show the same bytes, so the file gets a single
            // digit in the counter.
            if (std::find(present.begin(), present.end(), file) == present.end()) {
                present.push_back(file);
            }
        }
        // Every combination of the present files' choices, as a counter of mixed radix.
        std::vector<std::size_t> pick(present.size(), 0);
        for (;;) {
            state.contents.clear();
            for (std::size_t i = 0; i < present.size(); ++i) {
                state.contents[present[i]] = choices[present[i]][pick[i]];
            }
            if (visited.insert(Key(state)).second) {
                visit(state);
            }
            // Advances the lowest digit and carries when it wraps. With 2 and 3 choices the picks
            // run 00, 10, 01, 11, 02, 12, and the next carry passes the last digit and ends the
            // loop. With no file present, the empty folder is visited once and the loop ends.
            std::size_t digit = 0;
            while (digit < pick.size() && ++pick[digit] == choices[present[digit]].size()) {
                pick[digit++] = 0;
            }
            if (digit == pick.size()) {
                break;
            }
        }
    }
    return visited.size();
}

// A file's first name creates or links it and gets the bytes; its further names become hard links
// to that first one. For a file with a keeper, the folder must be on the same file system as
// keepers_, since hard links can't cross.
void CrashModel::Materialize(const State& state, const std::string& folder) const {
    std::map<int, std::string> placed;
    for (const auto& entry : state.entries) {
        const std::string path = folder + "/" + entry.name;
        const FileInfo& file = files_.at(static_cast<std::size_t>(entry.file));
        if (const auto first = placed.find(entry.file); first != placed.end()) {
            if (::link(first->second.c_str(), path.c_str()) != 0) {
                Fail("cannot link " + path);
            }
            continue;
        }
        int fd = -1;
        if (!file.keeper.empty()) {
            if (::link(file.keeper.c_str(), path.c_str()) != 0) {
                Fail("cannot link " + path);
            }
            // Truncates and rewrites the kept inode itself, so a folder filled by an earlier call
            // sees its copy of this file change too. Use one state before materializing the next.
            fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        } else {
            // The mode given to open is reduced by the umask, so fchmod sets it again in full.
            // O_EXCL makes a leftover file of that name an error.
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file.mode);
            if (fd >= 0) {
                ::fchmod(fd, file.mode);
            }
        }
        if (fd < 0) {
            Fail("cannot open " + path);
        }
        WriteAll(fd, state.contents.at(entry.file));
        ::close(fd);
        placed[entry.file] = path;
    }
}

std::string CrashModel::Describe(const State& state) {
    std::string text;
    for (const auto& entry : state.entries) {
        text += entry.name + " (file " + std::to_string(entry.file) + ", " +
                std::to_string(state.contents.at(entry.file).size()) + " bytes) ";
    }
    return text.empty() ? "(empty folder)" : text;
}

}  // namespace qrv::test
