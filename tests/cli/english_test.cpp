// qrv speaks English to a user whose environment asks for it, and only then: the same
// runs give the same exit codes in both languages, and the English has no Chinese left.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/qrv_runner.h"
#include "tests/support/archive_builder.h"

namespace qrv::test {
namespace {

// Whether `text` holds a CJK character or full-width punctuation (U+3000 to U+9FFF,
// U+FF00 to U+FFEF), looked for in its UTF-8 bytes.
bool HasChinese(const std::string& text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if ((lead >= 0xE3 && lead <= 0xE9) ||
            (lead == 0xEF && (next == 0xBC || next == 0xBD || next == 0xBE || next == 0xBF))) {
            return true;
        }
    }
    return false;
}

// qrv with the four language variables as given (empty: not set) and the rest of the
// test's environment.
ProcessResult RunQrvIn(const std::vector<std::string>& language, std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), language.begin(), language.end());
    argv.push_back(QRV_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
}

const std::vector<std::string> kChinese = {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=C.UTF-8"};
const std::vector<std::vector<std::string>> kEnglish = {
    {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"},  // likely not generated
    {"LANGUAGE=en", "LC_ALL=", "LC_MESSAGES=", "LANG=C.UTF-8"},
};

std::string Archive(TempDir& dir) {
    WriteFile(dir.File("a.qrv"), WorkedExample());
    return dir.File("a.qrv");
}

// A folder with what the runs below work on: a.qrv (two entries, no sounds), bad.qrv
// (30 entries whose size words are all wrong) and an empty folder, "empty".
void Prepare(TempDir& dir) {
    Archive(dir);
    Bytes bad = BuildArchive(std::vector<Bytes>(30, Bytes{1}));
    for (std::size_t i = 0; i < 30; ++i) {
        PutWord(bad, 4 + i * 5, 2);
    }
    WriteFile(dir.File("bad.qrv"), bad);
    std::filesystem::create_directory(dir.File("empty"));
}

// qrv's arguments, each starting with "@/" taken as a name in `dir`.
std::vector<std::string> In(TempDir& dir, std::vector<std::string> args) {
    for (std::string& arg : args) {
        if (arg.rfind("@/", 0) == 0) {
            arg = dir.File(arg.substr(2));
        }
    }
    return args;
}

TEST(English, RunsSayTheSameInEnglishWithTheSameExitCodes) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } runs[] = {
        {{"verify", "@/a.qrv"}, 0},
        {{"verify", "@/bad.qrv"}, 1},
        {{"list", "@/none.qrv"}, 1},
        {{"list", "@/a.qrv", "--no-types"}, 0},
        {{"extract", "@/a.qrv", "@/out", "--no-types"}, 0},
        {{"delete", "@/a.qrv", "7"}, 1},
        {{"delete", "@/a.qrv", "0", "--backup"}, 0},
        {{"restore", "@/a.qrv"}, 1},
        {{"info", "@/a.qrv", "0"}, 1},  // no sound, said by qrv-info
        {{"import", "@/a.qrv", "@/empty"}, 1},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args[0] + " " + run.args[1].substr(2));
        TempDir chineseDir;
        Prepare(chineseDir);
        const ProcessResult chinese = RunQrvIn(kChinese, In(chineseDir, run.args));
        EXPECT_EQ(chinese.exitCode, run.exitCode) << chinese.err;
        EXPECT_TRUE(HasChinese(chinese.out + chinese.err)) << chinese.out << chinese.err;
        for (const std::vector<std::string>& language : kEnglish) {
            SCOPED_TRACE(language[0] + " " + language[3]);
            TempDir dir;
            Prepare(dir);
            const ProcessResult english = RunQrvIn(language, In(dir, run.args));
            EXPECT_EQ(english.exitCode, chinese.exitCode);
            EXPECT_FALSE(HasChinese(english.out + english.err)) << english.out << english.err;
            EXPECT_FALSE(english.out.empty() && english.err.empty());
        }
    }
}

TEST(English, LinesReadAsWritten) {
    TempDir dir;
    const std::string archive = Archive(dir);
    const ProcessResult verify = RunQrvIn(kEnglish[0], {"verify", archive});
    EXPECT_EQ(verify.out, "Archive check passed: 33 bytes, entries: 2\n");
    const ProcessResult missing = RunQrvIn(kEnglish[1], {"list", dir.File("none.qrv")});
    EXPECT_EQ(missing.err,
              "Error: the file does not exist!\n\"" + dir.File("none.qrv") + "\" does not exist\n");
    const ProcessResult list = RunQrvIn(kEnglish[0], {"list", archive, "--no-types"});
    EXPECT_EQ(list.out.substr(0, list.out.find('\n')), "Number\tOffset\tSize\tType");
}

// What is data stays as it is in English: the extracted file names and the --json
// fields and values.
TEST(English, FilesAndJsonDoNotChange) {
    TempDir chineseDir;
    TempDir englishDir;
    for (TempDir* dir : {&chineseDir, &englishDir}) {
        const auto& language = dir == &chineseDir ? kChinese : kEnglish[0];
        const std::string archive = Archive(*dir);
        ASSERT_EQ(RunQrvIn(language, {"extract", archive, dir->File("out")}).exitCode, 0);
        ASSERT_EQ(RunQrvIn(language, {"extract", archive, dir->File("na"), "--no-types"}).exitCode,
                  0);
    }
    for (const char* folder : {"out", "na"}) {
        std::vector<std::string> chineseNames;
        std::vector<std::string> englishNames;
        for (const auto& entry : std::filesystem::directory_iterator(chineseDir.File(folder))) {
            chineseNames.push_back(entry.path().filename().string());
        }
        for (const auto& entry : std::filesystem::directory_iterator(englishDir.File(folder))) {
            englishNames.push_back(entry.path().filename().string());
        }
        std::sort(chineseNames.begin(), chineseNames.end());
        std::sort(englishNames.begin(), englishNames.end());
        EXPECT_EQ(englishNames, chineseNames) << folder;
        EXPECT_FALSE(englishNames.empty());
    }
    for (const char* command : {"list", "verify"}) {
        const std::string archive = Archive(chineseDir);
        EXPECT_EQ(RunQrvIn(kEnglish[0], {command, archive, "--json"}).out,
                  RunQrvIn(kChinese, {command, archive, "--json"}).out)
            << command;
    }
}

}  // namespace
}  // namespace qrv::test
