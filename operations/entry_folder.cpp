#include "operations/entry_folder.h"

#include <algorithm>
#include <cerrno>

#include "platform/error.h"
#include "platform/file_helpers.h"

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

EntryFolderResult ReadEntryFolder(const std::string& given) {
    std::string folder = given;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (!platform::DirectoryExists(folder)) {
        throw platform::CannotOpen(platform::ExpandFileName(folder), ENOENT);
    }
    EntryFolderResult result;
    std::vector<std::string> names = platform::ListDirectory(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::optional<std::uint32_t> number = EntryNumberOf(name);
        const std::optional<platform::FileInfo> info =
            number ? platform::InfoOfFile(path) : std::nullopt;
        if (!info || !info->IsRegular()) {
            result.folder.ignored.push_back(name);
            continue;
        }
        result.folder.files.push_back({*number, path, info->length, info->device, info->inode});
    }
    auto& files = result.folder.files;
    std::stable_sort(files.begin(), files.end(),
                     [](const EntryFile& a, const EntryFile& b) { return a.number < b.number; });
    for (std::size_t i = 1; i < files.size(); ++i) {
        if (files[i].number == files[i - 1].number) {
            result.refusal =
                ErrorRefusal("错误：文件夹中有两个第" + std::to_string(files[i].number) +
                             "个文件：" + files[i - 1].path + "、" + files[i].path);
            break;
        }
    }
    return result;
}

Refusal MissingEntryFile(std::uint32_t missing) {
    return ErrorRefusal("错误：文件夹中缺少第" + std::to_string(missing) + "个文件");
}

}  // namespace qrv::ops
