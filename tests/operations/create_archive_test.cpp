#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "operations/create_archive.h"
#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/file_helpers.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

class CreateArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::faults::Reset(); }
    void TearDown() override { platform::faults::Reset(); }

    std::vector<std::string> Inputs(const std::vector<Bytes>& entries) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            paths.push_back(dir_.File("input" + std::to_string(i)));
            WriteFile(paths.back(), entries[i]);
        }
        return paths;
    }

    std::vector<std::string> Folder() const { return dir_.Names(); }

    TempDir dir_;
    std::string archive_ = dir_.File("new.qrv");
    core::Log log_;
};

// Whichever system call fails, the archive is the old one (or absent) or the complete
// new one, a failure is reported unless it is complete, and no work file is left.
TEST_F(CreateArchiveTest, EveryFailingCallLeavesAWholeArchiveAndNoWorkFile) {
    using platform::Call;
    const std::vector<Bytes> entries{Bytes{'R', 'I', 'F', 'F'}, Bytes{}, Bytes(5000, 0xFF)};
    const std::vector<std::string> inputs = Inputs(entries);
    const Bytes old = WorkedExample();
    const Bytes created = BuildArchive(entries);
    for (const bool replace : {false, true}) {
        for (const Call kind : {Call::Open, Call::Create, Call::Read, Call::Write, Call::Sync,
                                Call::Rename, Call::Link, Call::Truncate, Call::Allocate}) {
            for (long n = 1;; ++n) {
                SCOPED_TRACE((replace ? "replace, call kind " : "new, call kind ") +
                             std::to_string(static_cast<int>(kind)) + ", #" + std::to_string(n));
                if (replace) {
                    WriteFile(archive_, old);
                } else {
                    platform::DeleteFile(archive_);
                }
                platform::faults::FailNth(kind, n, EIO);
                bool failed = false;
                try {
                    EXPECT_EQ(ops::CreateArchive(archive_, inputs, replace, log_),
                              ops::CreateRefusal::None);
                } catch (const platform::Error&) {
                    failed = true;
                }
                const long calls = platform::faults::Count(kind);
                platform::faults::Reset();

                const bool exists = platform::FileExists(archive_);
                const bool complete = exists && ReadFile(archive_) == created;
                EXPECT_TRUE(complete || (replace ? ReadFile(archive_) == old : !exists));
                if (!failed) {
                    EXPECT_TRUE(complete);
                }
                if (kind == Call::Sync && n == 1) {
                    EXPECT_FALSE(complete);  // the new file is on disk before it has its name
                }
                std::vector<std::string> folder{"input0", "input1", "input2"};
                if (exists) {
                    folder.push_back("new.qrv");
                }
                EXPECT_EQ(Folder(), folder);
                if (calls < n) {
                    break;  // the planned failure was never reached: that run was clean
                }
            }
        }
    }
}

// Without replacing, nothing is ever written over what is at the path, whatever it
// is; a link to nowhere is only found when the new archive is given its name.
TEST_F(CreateArchiveTest, WhatIsAtThePathIsKeptWithoutReplace) {
    const std::vector<std::string> inputs = Inputs({{'a'}});
    const std::string dangling = dir_.File("nowhere");
    ASSERT_EQ(::symlink(dangling.c_str(), archive_.c_str()), 0);

    EXPECT_EQ(ops::CreateArchive(archive_, inputs, false, log_), ops::CreateRefusal::ArchiveExists);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"input0", "new.qrv"}));
    EXPECT_FALSE(platform::FileExists(dangling));

    platform::DeleteFile(archive_);
    platform::CreateDirectory(archive_);
    EXPECT_EQ(ops::CreateArchive(archive_, inputs, false, log_), ops::CreateRefusal::ArchiveExists);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"input0", "new.qrv"}));
}

}  // namespace
}  // namespace qrv::test
