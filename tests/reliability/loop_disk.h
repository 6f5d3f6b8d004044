#pragma once

// Disk images on loop devices, for the tests that need a real file system of their own
// (as root): ext4 mounted by the kernel, exFAT mounted through FUSE.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace qrv::test {

// Runs a system tool, looked for in sbin first (which a root shell that is not a login
// shell may leave out of PATH); the reason it failed, or nothing. `out` gets the first
// line it printed.
inline std::optional<std::string> RunTool(std::vector<std::string> argv,
                                          std::string* out = nullptr) {
    for (const std::string folder : {"/usr/sbin/", "/sbin/"}) {
        if (::access((folder + argv[0]).c_str(), X_OK) == 0) {
            argv[0] = folder + argv[0];
            break;
        }
    }
    ProcessResult result;
    try {
        result = RunProcess(argv);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    if (result.exitCode != 0) {
        return argv[0] + " exited with " + std::to_string(result.exitCode) + ": " + result.err;
    }
    if (out != nullptr) {
        *out = result.out.substr(0, result.out.find('\n'));
    }
    return std::nullopt;
}

// A sparse image file of `size` bytes, formatted by `format` (a tool and its options; the
// image's path is added last), or left blank when `format` is empty.
inline std::optional<std::string> MakeImage(const std::string& path, off_t size,
                                            std::vector<std::string> format) {
    WriteFile(path, Bytes{});
    if (::truncate(path.c_str(), size) != 0) {
        return "cannot size " + path + ": " + std::strerror(errno);
    }
    if (format.empty()) {
        return std::nullopt;
    }
    format.push_back(path);
    return RunTool(std::move(format));
}

enum class DiskFormat { Ext4, ExfatFuse };

// An image attached to a loop device and perhaps mounted; whatever is still attached
// or mounted is undone on destruction, so a failing test leaves nothing behind.
class LoopDisk {
  public:
    LoopDisk() = default;
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;
    ~LoopDisk() {
        if (Unmount() != 0) {
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
        }
        Detach();
    }

    // Attaches `image` to `device`, or to the first free loop device; the reason when
    // it cannot. A test running beside this one may take the free device between
    // losetup's finding it and attaching to it: that is tried again.
    std::optional<std::string> Attach(const std::string& image, const std::string& device = "") {
        if (!device.empty()) {
            const std::optional<std::string> failure = RunTool({"losetup", device, image});
            if (!failure) {
                device_ = device;
            }
            return failure;
        }
        std::optional<std::string> failure;
        for (int attempt = 0; attempt < 5; ++attempt) {
            failure = RunTool({"losetup", "--find", "--show", image}, &device_);
            if (!failure) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        device_.clear();
        return failure;
    }

    // Mounts the attached device at `folder`: ext4 by mount(2), exFAT with
    // mount.exfat-fuse, which returns once the drive is mounted and serves it from a
    // process of its own until it is unmounted.
    std::optional<std::string> Mount(const std::string& folder,
                                     DiskFormat format = DiskFormat::Ext4) {
        if (format == DiskFormat::Ext4) {
            if (::mount(device_.c_str(), folder.c_str(), "ext4", 0, nullptr) != 0) {
                return "cannot mount " + device_ + " at " + folder + ": " + std::strerror(errno);
            }
        } else {
            if (auto failure = RunTool({"mount.exfat-fuse", device_, folder})) {
                return failure;
            }
            struct stat inside {};
            struct stat parent {};
            if (::stat(folder.c_str(), &inside) != 0 ||
                ::stat((folder + "/..").c_str(), &parent) != 0 || inside.st_dev == parent.st_dev) {
                return "mount.exfat-fuse succeeded, yet nothing is mounted at " + folder;
            }
        }
        mountPoint_ = folder;
        return std::nullopt;
    }

    // 0, or the errno: EBUSY while a file on the disk is still open. Unmounting a FUSE
    // drive waits until its process has written everything to the device.
    int Unmount() {
        if (mountPoint_.empty()) {
            return 0;
        }
        if (::umount2(mountPoint_.c_str(), 0) != 0) {
            return errno;
        }
        mountPoint_.clear();
        return 0;
    }
    // Detaches the device; while a FUSE process that has just unmounted it still holds
    // it, the kernel detaches it when that process lets go.
    void Detach() {
        if (!device_.empty()) {
            RunTool({"losetup", "--detach", device_});
            device_.clear();
        }
    }
    const std::string& Device() const { return device_; }

  private:
    std::string device_;
    std::string mountPoint_;
};

}  // namespace qrv::test
