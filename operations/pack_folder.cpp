/*
 * Turns a folder's numbered files into a new archive, unless the folder is refused or a number is
 * missing.
 */
#include "operations/pack_folder.h"

#include <vector>

#include "operations/entry_folder.h"

namespace qrv::ops {

PackResult PackFolder(const std::string& archivePath, const std::string& folder, bool replace,
                      core::Log& log) {
    EntryFolderResult read = ReadEntryFolder(folder);
    if (read.refusal) {
        return {read.refusal};
    }
    std::vector<SourceFile> files;
    for (const EntryFile& file : read.folder.files) {
        // Each number must equal the count gathered so far: files 0, 1 and 3 stop at 3, with 2
        // named as missing.
        if (file.number != files.size()) {
            return {MissingEntryFile(static_cast<std::uint32_t>(files.size()))};
        }
        files.push_back({file.resolved, {{file.device, file.inode}}});
    }
    return {std::nullopt, CreateArchive(archivePath, files, replace, log)};
}

}  // namespace qrv::ops
