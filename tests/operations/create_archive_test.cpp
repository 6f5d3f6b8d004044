#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "core/work_files.h"
#include "operations/create_archive.h"
#include "platform/error.h"
#include "platform/fault_injection.h"
#include "platform/file_helpers.h"
#include "tests/operations/operation_fixture.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

// New archives are written at "new.qrv", beside the files they are made of.
class CreateArchiveTest : public OperationTest {
  protected:
    CreateArchiveTest() { archive_ = dir_.File("new.qrv"); }

    std::vector<std::string> Inputs(const std::vector<Bytes>& entries) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            paths.push_back(dir_.File("input" + std::to_string(i)));
            WriteFile(paths.back(), entries[i]);
        }
        return paths;
    }
};

// Whichever system call fails, with EIO or ENOSPC, of create or of pack, new or over an
// old archive: a reported failure leaves the old archive (or nothing), a reported
// success the complete new one, and no work file is left.
TEST_F(CreateArchiveTest, EveryFailingCallLeavesTheOldArchiveOrTheNewOne) {
    using platform::Call;
    const std::vector<Bytes> entries{Bytes{'R', 'I', 'F', 'F'}, Bytes{}, Bytes(5000, 0xFF)};
    const std::vector<std::string> inputs = Inputs(entries);
    const std::string folder = dir_.File("sounds");
    platform::CreateDirectory(folder);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        WriteFile(folder + "/" + std::to_string(i) + ".WAV", entries[i]);
    }
    const Bytes old = WorkedExample();
    const Bytes created = BuildArchive(entries);
    long injected = 0;
    for (const bool pack : {false, true}) {
        for (const bool replace : {false, true}) {
            for (const Call kind : {Call::Open, Call::Create, Call::Read, Call::Write, Call::Sync,
                                    Call::Rename, Call::Link, Call::Truncate, Call::Allocate,
                                    Call::Unlink, Call::Mkdir, Call::Look}) {
                for (const int error : {EIO, ENOSPC}) {
                    for (long n = 1;; ++n) {
                        SCOPED_TRACE(std::string(pack ? "pack" : "create") +
                                     (replace ? " over an archive" : " new") + ", " +
                                     platform::CallName(kind) + " call #" + std::to_string(n) +
                                     ", errno " + std::to_string(error));
                        if (replace) {
                            WriteFile(archive_, old);
                        } else {
                            platform::DeleteFile(archive_);
                        }
                        platform::faults::FailNth(kind, n, error);
                        bool failed = false;
                        try {
                            const ops::ExistingArchive existing =
                                replace ? ops::ExistingArchive::Replace
                                        : ops::ExistingArchive::Keep;
                            const ops::OperationResult result =
                                pack ? Pack(archive_, folder, existing)
                                     : Create(archive_, inputs, existing);
                            EXPECT_EQ(result.outcome, ops::Outcome::Done);
                            EXPECT_FALSE(result.refusal);
                        } catch (const platform::Error&) {
                            failed = true;
                        }
                        const long calls = platform::faults::Count(kind);
                        platform::faults::Reset();

                        const bool exists = platform::FileExists(archive_);
                        if (failed) {
                            EXPECT_TRUE(replace ? ReadFile(archive_) == old : !exists);
                        } else {
                            EXPECT_TRUE(exists && ReadFile(archive_) == created);
                        }
                        std::vector<std::string> names{"input0", "input1", "input2"};
                        if (exists) {
                            names.push_back("new.qrv");
                        }
                        names.push_back("sounds");
                        if (kind == Call::Unlink && !failed) {
                            // A second name of the new or the old archive, which is not
                            // in use and which the next command clears.
                            for (const core::WorkFile& work : core::FindWorkFiles(archive_)) {
                                EXPECT_NE(work.kind, core::WorkKind::Rollback);
                                platform::DeleteFile(work.path);
                            }
                        }
                        EXPECT_EQ(Folder(), names);
                        if (calls < n) {
                            break;  // the planned failure was never reached: that run was clean
                        }
                        ++injected;
                    }
                }
            }
        }
    }
    std::cout << "failure points covered, create and pack: " << injected << std::endl;
}

// Without replacing, nothing is ever written over what is at the path, whatever it
// is; a link to nowhere is only found when the new archive is given its name.
TEST_F(CreateArchiveTest, WhatIsAtThePathIsKeptWithoutReplace) {
    const std::vector<std::string> inputs = Inputs({{'a'}});
    const std::string dangling = dir_.File("nowhere");
    ASSERT_EQ(::symlink(dangling.c_str(), archive_.c_str()), 0);

    EXPECT_EQ(Create(archive_, inputs).refusal, ops::ArchiveInTheWay(archive_));
    EXPECT_EQ(Folder(), (std::vector<std::string>{"input0", "new.qrv"}));
    EXPECT_FALSE(platform::FileExists(dangling));

    platform::DeleteFile(archive_);
    platform::CreateDirectory(archive_);
    EXPECT_EQ(Create(archive_, inputs).refusal, ops::ArchiveInTheWay(archive_));
    EXPECT_EQ(Folder(), (std::vector<std::string>{"input0", "new.qrv"}));
}

}  // namespace
}  // namespace qrv::test
