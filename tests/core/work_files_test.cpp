// Work files: one maker for all of them, a fresh name after a name taken by chance,
// and the names the search takes for theirs.
#include "core/work_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/fault_injection.h"
#include "tests/support/temp_dir.h"

namespace qrv::core {
namespace {

namespace faults = platform::faults;
using platform::Call;

// The injected faults belong to the process, not to a test object. They are cleared on both sides
// of a test, as a fault set to persist would otherwise fail creates in the next one.
class WorkFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { faults::Reset(); }
    void TearDown() override { faults::Reset(); }

    test::TempDir dir_;
    std::string archive_ = dir_.File("a.qrv");
};

// Both makers, the archive's work files and the others, go the same way when a create
// fails: a taken name is followed by another, up to 16 names; any other failure ends it.
TEST_F(WorkFilesTest, ATakenNameIsFollowedByAnotherUpToSixteen) {
    const struct {
        const char* maker;
        std::function<platform::FileStream()> create;
    } makers[] = {
        {"CreateWorkFile", [&] { return CreateWorkFile(archive_, WorkKind::Rebuild); }},
        {"CreateSuffixedFile", [&] { return CreateSuffixedFile(archive_ + ".~x-", 0666); }},
    };
    const struct {
        int error;
        bool persistent;
        // One taken name costs two creates, the failed one and the one that succeeds. When the
        // error persists, the 16th failure is thrown on.
        long creates;
        int thrown;  // 0: made
    } cases[] = {
        {EEXIST, false, 2, 0},
        {EEXIST, true, 16, EEXIST},
        {EACCES, false, 1, EACCES},
    };
    for (const auto& maker : makers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(maker.maker) + ", error " + std::to_string(c.error) +
                         (c.persistent ? " on every create" : " once"));
            // The count has to start afresh in each pass: carried over, the second case would read
            // 2 + 16 = 18 creates instead of 16.
            faults::Reset();
            faults::FailNth(Call::Create, 1, c.error, c.persistent);
            int thrown = 0;
            try {
                maker.create();
            } catch (const platform::Error& error) {
                thrown = error.SystemError();
            }
            EXPECT_EQ(thrown, c.thrown);
            EXPECT_EQ(faults::Count(Call::Create), c.creates);
        }
    }
}

TEST_F(WorkFilesTest, EachKindIsNamedFoundAndGetsItsMode) {
    const struct {
        WorkKind kind;
        const char* name;
        bool ownerOnly;  // 0600 whatever the umask
    } kinds[] = {
        {WorkKind::Rebuild, "new", false},
        {WorkKind::Previous, "old", false},
        {WorkKind::Backup, "backup", false},
        {WorkKind::Rollback, "rollback", true},
    };
    // umask gives the old mask only in exchange for a new one, so 0 is set for a moment and the
    // old mask put straight back. The mask holds for the whole process.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        std::string path;
        {
            platform::FileStream file = CreateWorkFile(archive_, k.kind);
            // The path is copied out because the stream ends with this block. The file itself
            // stays on disk for stat and for the search.
            path = file.Path();
        }
        // A whole name is the archive's path, this middle part and eight hex digits, for example
        // a.qrv.~qrv-new-0123abcd.
        const std::string prefix = archive_ + ".~qrv-" + k.name + "-";
        ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
        EXPECT_TRUE(IsWorkSuffix(path.substr(prefix.size()))) << path;
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // The mask 0777 drops the file type bits from st_mode. With a umask of 022 an ordinary
        // work file gets 0666 & ~022 = 0644, while the rollback file stays at 0600.
        EXPECT_EQ(status.st_mode & 0777, k.ownerOnly ? 0600u : 0666u & ~mask);
        const std::vector<WorkFile> found = FindWorkFiles(archive_);
        // Exactly one is found because each pass unlinks its file at the end; a file left over
        // from the kind before would be counted here too.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].path, path);
        EXPECT_EQ(found[0].kind, k.kind);
        ::unlink(path.c_str());
    }
}

// Each refused text misses the rule in one way: capitals, seven digits, nine digits, a letter past
// 'f', nothing at all, or a blank among the digits.
TEST(WorkSuffix, OnlyEightLowercaseHexDigits) {
    const struct {
        const char* text;
        bool suffix;
    } cases[] = {
        {"0123abcd", true},   {"ffffffff", true},  {"0123ABCD", false}, {"0123abc", false},
        {"0123abcde", false}, {"0123abcg", false}, {"", false},         {"0123 abc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWorkSuffix(c.text), c.suffix) << c.text;
    }
}

}  // namespace
}  // namespace qrv::core
