#pragma once

#include <string>

namespace qrv::platform {

// This user's private folder for the files a window hands to other programs (an entry
// opened in a player, entries dragged to a file manager): $XDG_RUNTIME_DIR/qrv-editor,
// or, without a runtime folder, $XDG_CACHE_HOME/qrv-editor/tmp (~/.cache/qrv-editor/tmp).
// Empty when the system names neither a runtime nor a home folder.
std::string PrivateFolderPath();

// Removes the window folders in the private folder `root` that no running window holds
// (their window died), with everything in them; the folders of running windows stay. A
// missing `root` holds nothing and is not made. Throws platform::Error when `root` is
// a link, not a folder or another user's (nothing is touched then), or cannot be read.
void ClearDeadWindowFolders(const std::string& root);

// One window's own folder inside the private folder, "<root>/window-XXXXXX", so that
// two windows never write over each other's files. It is held locked (flock) for as
// long as this lives, which tells a running window's folder from a dead one's.
class WindowFolder {
  public:
    // Makes `root` when missing (0700, its missing parents too) and checks that it is
    // a folder itself, not a link, and this user's, making it 0700 when others may
    // enter it; clears the dead windows' folders; then makes this window's folder and
    // locks it. Throws platform::Error, touching nothing in a refused `root`.
    explicit WindowFolder(const std::string& root);
    // Removes the folder with every file in it, then lets the lock go.
    ~WindowFolder();
    WindowFolder(const WindowFolder&) = delete;
    WindowFolder& operator=(const WindowFolder&) = delete;

    // The folder's full path, ending in "/".
    const std::string& Path() const { return path_; }

  private:
    int fd_ = -1;  // the folder, open and locked
    std::string path_;
};

}  // namespace qrv::platform
