// qrv delete, replace, import, append and pack on a 64 MiB archive, killed with SIGKILL at random
// moments: the next qrv list (which rolls back an interrupted change made in place) and
// qrv verify find the archive exactly as it was before or after, and no work file
// remains. Replace, import and delete are killed both rewriting the archive whole and
// changing it in place (on an 8 MiB archive, fewer times: those changes write little).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>

#include "core/work_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace qrv::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKillsPerOperation = 100;
constexpr int kKillsInPlace = 30;
constexpr auto kTimeLimit = std::chrono::seconds(240);

pid_t Start(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Waits for the child; true when it was killed rather than finishing.
bool Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFSIGNALED(status);
}

class KillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        archive_ = dir_.File("big.qrv");
        file_ = dir_.File("new.wav");
        // 64 entries of 1 MiB: a 64 MiB archive.
        MakeArchive(64);
        if (HasFatalFailure()) {
            return;
        }
        Bytes added(1 << 20);
        std::mt19937 random(7);
        std::generate(added.begin(), added.end(),
                      [&] { return static_cast<unsigned char>(random()); });
        WriteFile(file_, added);
    }

    // `entries` entries of 1 MiB.
    void MakeArchive(int entries) {
        ASSERT_EQ(
            RunProcess({QRV_MAKE_ARCHIVE, archive_, std::to_string(entries), "1048576"}).exitCode,
            0);
        before_ = ReadFile(archive_);
    }

    // Runs the command once to its end for the expected result and its duration,
    // then again and again, each time killed after a random delay. The delay's range
    // follows the runs: it shrinks when the command finished first and grows when it
    // was killed, so about half the runs are killed, at moments spread over the whole
    // command, however slow or fast this machine is and however long the first run took.
    void KillRepeatedly(const std::vector<std::string>& command,
                        int killsWanted = kKillsPerOperation) {
        const std::vector<std::string> names = dir_.Names();
        const auto started = Clock::now();
        ASSERT_EQ(RunProcess(command).exitCode, 0);
        const auto duration = Clock::now() - started;
        const Bytes after = ReadFile(archive_);
        ASSERT_NE(after, before_);

        std::mt19937 random(20261215);
        std::uniform_real_distribution<double> share(0.0, 1.0);
        double range = std::chrono::duration<double, std::micro>(duration).count();
        int kills = 0;
        int runs = 0;
        const auto deadline = Clock::now() + kTimeLimit;
        bool changed = true;
        while (kills < killsWanted && Clock::now() < deadline) {
            if (changed) {
                WriteFile(archive_, before_);
            }
            const pid_t pid = Start(command);
            ASSERT_GT(pid, 0);
            usleep(static_cast<useconds_t>(share(random) * range));
            kill(pid, SIGKILL);
            const bool killed = Reap(pid);
            kills += killed ? 1 : 0;
            range = killed ? range * 1.1 : range / 1.1;
            ++runs;

            const ProcessResult list = RunQrv({"list", "--no-types", archive_});
            ASSERT_EQ(list.exitCode, 0) << list.err;
            const ProcessResult verify = RunQrv({"verify", archive_});
            ASSERT_EQ(verify.exitCode, 0) << verify.out;
            const Bytes now = ReadFile(archive_);
            changed = now != before_;
            ASSERT_TRUE(!changed || now == after) << "run " << runs;
            ASSERT_TRUE(core::FindWorkFiles(archive_).empty()) << "run " << runs;
            ASSERT_EQ(dir_.Names(), names);
        }
        std::cout << "kills survived, " << command[1]
                  << (command.back() == "--rewrite" ? " --rewrite" : "") << ": " << kills << " of "
                  << runs << " runs" << std::endl;
        EXPECT_GE(kills, killsWanted);
    }

    static ProcessResult RunQrv(std::vector<std::string> args) {
        args.insert(args.begin(), QRV_BINARY);
        return RunProcess(args);
    }

    TempDir dir_;
    std::string archive_;
    std::string file_;
    Bytes before_;
};

TEST_F(KillTest, Delete) {
    KillRepeatedly({QRV_BINARY, "delete", archive_, "1", "3"});
}

// The new entry is as long as the old one: only --rewrite copies the archive.
TEST_F(KillTest, Replace) {
    KillRepeatedly({QRV_BINARY, "replace", archive_, "2", file_, "--rewrite"});
}

// One entry replaced and one appended from a folder, in one rewrite.
TEST_F(KillTest, Import) {
    const std::string folder = dir_.File("edited");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(file_, folder + "/3.WAV");
    std::filesystem::copy_file(file_, folder + "/64.NA");
    KillRepeatedly({QRV_BINARY, "import", archive_, folder, "--rewrite"});
}

TEST_F(KillTest, ReplaceInPlace) {
    MakeArchive(8);
    KillRepeatedly({QRV_BINARY, "replace", archive_, "2", file_}, kKillsInPlace);
}

// Entries 1 and 5 replaced by as many bytes and one appended, under one record.
TEST_F(KillTest, ImportInPlace) {
    MakeArchive(8);
    const std::string folder = dir_.File("edited");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(file_, folder + "/1.WAV");
    std::filesystem::copy_file(file_, folder + "/5.NA");
    std::filesystem::copy_file(file_, folder + "/8.NA");
    KillRepeatedly({QRV_BINARY, "import", archive_, folder}, kKillsInPlace);
}

// The last three entries: a new table after the fifth, the file cut once committed.
TEST_F(KillTest, DeleteTheLastEntriesInPlace) {
    MakeArchive(8);
    KillRepeatedly({QRV_BINARY, "delete", archive_, "5", "7"}, kKillsInPlace);
}

TEST_F(KillTest, Append) {
    KillRepeatedly({QRV_BINARY, "append", archive_, file_});
}

// A new archive from a folder over the old one, as create makes it from files.
TEST_F(KillTest, PackOverAnArchive) {
    const std::string folder = dir_.File("sounds");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(file_, folder + "/0.WAV");
    std::filesystem::copy_file(file_, folder + "/1.NA");
    KillRepeatedly({QRV_BINARY, "pack", archive_, folder, "--force"});
}

}  // namespace
}  // namespace qrv::test
