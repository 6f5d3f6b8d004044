#include "operations/entry_folder.h"

#include <algorithm>
#include <cerrno>

#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/file_info.h"
#include "platform/translate.h"

namespace qrv::ops {

std::optional<std::uint32_t> EntryNumberOf(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > 10) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(0, dot);
    const std::string_view type = name.substr(dot + 1);
    if ((digits.size() > 1 && digits[0] == '0') || type.empty() ||
        type.find_first_of(".~") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    if (number > 0x7fffffffu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

namespace {

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

// A link at a counted name that another user made: it may lead to a file only the user
// running this may read, which would then end up in an archive others can read.
Refusal LinkOfAnotherUser(const std::string& path) {
    return ErrorRefusal(Fill(Tr("错误：文件夹中的{1}是其他用户创建的符号链接，不能使用"), path));
}

}  // namespace

EntryFolderResult ReadEntryFolder(const std::string& given) {
    std::string shown = given;
    while (shown.size() > 1 && shown.back() == '/') {
        shown.pop_back();
    }
    // Resolved once by the kernel: the names are listed, looked at and later opened in
    // this one folder, wherever a link on the way to it leads meanwhile. Messages name
    // the files by the folder as given.
    const std::string folder = platform::ResolvedPath(shown);
    std::optional<platform::FileInfo> folderInfo;
    try {
        folderInfo = platform::LookAtFile(folder);
    } catch (const platform::Error& error) {
        throw platform::CannotReadFolder(platform::ExpandFileName(shown), error.SystemError());
    }
    if (!folderInfo) {
        throw platform::CannotOpen(platform::ExpandFileName(shown), ENOENT);
    }
    if (!folderInfo->IsDirectory()) {
        throw platform::CannotReadFolder(platform::ExpandFileName(shown), ENOTDIR);
    }
    EntryFolderResult result;
    std::optional<Refusal> foreignLink;
    std::optional<bool> unixOwners;  // of the folder's file system, asked when needed
    // A folder or a name that cannot be looked at fails the command, naming it as given:
    // nothing is taken as empty or ignored because a call failed.
    std::vector<std::string> names;
    try {
        names = platform::ListDirectory(folder);
    } catch (const platform::Error& error) {
        throw platform::CannotReadFolder(platform::ExpandFileName(shown), error.SystemError());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::optional<std::uint32_t> number = EntryNumberOf(name);
        const std::string path = InFolder(folder, name);
        const auto look = [&](auto lookAt) {
            try {
                return lookAt(path);
            } catch (const platform::Error& error) {
                throw platform::CannotLookAt(platform::ExpandFileName(InFolder(shown, name)),
                                             error.SystemError());
            }
        };
        std::optional<platform::FileInfo> info;
        if (number) {
            info = look(platform::LookAtName);
            if (!info) {
                continue;  // gone since the names were read
            }
        }
        if (info && info->IsLink()) {
            // A link is followed only when this user made it; where the file system
            // keeps no owners of its own, every name has the mount's.
            if (info->owner != platform::CurrentUser()) {
                if (!unixOwners) {
                    unixOwners = platform::HasUnixOwners(folder);
                }
                if (*unixOwners) {
                    if (!foreignLink) {
                        foreignLink = LinkOfAnotherUser(InFolder(shown, name));
                    }
                    continue;
                }
            }
            info = look(platform::LookAtFile);
        }
        if (!info || !info->IsRegular()) {
            result.folder.ignored.push_back(name);
            continue;
        }
        result.folder.files.push_back(
            {*number, InFolder(shown, name), path, info->length, info->device, info->inode});
    }
    if (foreignLink) {
        result.refusal = foreignLink;
        return result;
    }
    auto& files = result.folder.files;
    std::stable_sort(files.begin(), files.end(),
                     [](const EntryFile& a, const EntryFile& b) { return a.number < b.number; });
    // Every number with more than one file, one line each, naming all of its files.
    std::string clashes;
    for (std::size_t first = 0, end = 0; first < files.size(); first = end) {
        end = first + 1;
        while (end < files.size() && files[end].number == files[first].number) {
            ++end;
        }
        if (end - first == 1) {
            continue;
        }
        clashes += clashes.empty() ? Tr("错误：") : "\n";
        clashes += end - first == 2
                       ? Fill(Tr("文件夹中有两个第{1}个文件："), files[first].number)
                       : Fill(Tr("文件夹中有{1}个第{2}个文件："), end - first, files[first].number);
        for (std::size_t i = first; i < end; ++i) {
            clashes += (i > first ? Tr("、") : "") + files[i].path;
        }
    }
    if (!clashes.empty()) {
        result.refusal = ErrorRefusal(clashes);
    }
    return result;
}

Refusal MissingEntryFile(std::uint32_t missing) {
    return ErrorRefusal(Fill(Tr("错误：文件夹中缺少第{1}个文件"), missing));
}

}  // namespace qrv::ops
