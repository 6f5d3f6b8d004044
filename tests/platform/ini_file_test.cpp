/*
 * Checks IniFile as a reader and writer of settings: which line a section and key lead to, how a
 * value is trimmed and turned into an integer, where new lines are put and what stays untouched.
 * Tables put a small text into settings.ini through WithText, make a call and compare its result,
 * or the whole file through Content, so a stray change to another line shows too. Reads answer
 * with the caller's fallback when there is nothing usable, while a write that fails throws an
 * Error naming the file. The last tests plan faults for the system calls behind a write.
 */
#include "platform/ini_file.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/platform/platform_fixture.h"

namespace qrv::platform {
namespace {

using qrv::test::ReadFile;
using qrv::test::WriteFile;

class IniFileTest : public PlatformTest {
  protected:
    // An INI file in the test folder holding `text`.
    IniFile WithText(const std::string& text) {
        // Replaces whatever the previous row left under the same name, so rows of a table do not
        // affect each other.
        WriteFile(File("settings.ini"), text);
        return IniFile(File("settings.ini"));
    }
    // Reads the disk directly, not through IniFile, so a fault in its reading cannot hide one in
    // its writing.
    std::string Content() const { return Text(ReadFile(File("settings.ini"))); }
};

TEST_F(IniFileTest, ReadIntegerAcceptsOnlyWholeIntegers) {
    // No row has this number as its real value, so a fallback cannot be mistaken for a parsed
    // result.
    constexpr int kFallback = 777;
    struct Case {
        const char* value;
        // The lowest int is written as -2147483647 - 1 in the rows, because the literal 2147483648
        // does not fit an int.
        int expected;
    };
    // The range is checked with the sign applied: "-$80000000" is the lowest int, but "$80000000"
    // is 2147483648, one above the highest, and gives the fallback instead of wrapping to a
    // negative number. A prefix needs at least one digit behind it, and the one sign allowed
    // stands before the prefix. Trailing text spoils the whole value, so "1a" is not read as 1.
    const Case cases[] = {
        // decimal, with a sign or leading zeros
        {"1", 1},
        {"01", 1},
        {"+1", 1},
        {"2", 2},
        {"0", 0},
        {"-1", -1},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        // hexadecimal after "$" or "0x", the sign before the prefix
        {"$1", 1},
        {"0x1", 1},
        {"0X1", 1},
        {"$10", 16},
        {"$ff", 255},
        {"0xFF", 255},
        {"-$10", -16},
        {"+$10", 16},
        {"-0x10", -16},
        {"$7FFFFFFF", 2147483647},
        {"-$80000000", -2147483647 - 1},
        // blanks around the value and one pair of quotes go first
        {" 1 ", 1},
        {"\"5\"", 5},
        {"'-$a'", -10},
        // not an integer
        {"", kFallback},
        {"abc", kFallback},
        {"1a", kFallback},
        {"a1", kFallback},
        {"0x", kFallback},
        {"$", kFallback},
        {"+", kFallback},
        {"-", kFallback},
        {"1 2", kFallback},
        {"- 1", kFallback},
        {"+-1", kFallback},
        {"$-1", kFallback},
        {"0x+1", kFallback},
        {"$g", kFallback},
        {"1.0", kFallback},
        {"1e3", kFallback},
        {"2147483648", kFallback},
        {"-2147483649", kFallback},
        {"99999999999", kFallback},
        {"$80000000", kFallback},
        {"$100000000", kFallback},
        {"0x123456789", kFallback},
    };
    for (const Case& c : cases) {
        const IniFile ini = WithText(std::string("[S]\nv=") + c.value + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "v", kFallback), c.expected) << "value: [" << c.value << "]";
    }
    // The file holds a valid v=1, so the fallback here can come only from a failed lookup.
    const IniFile ini = WithText("[S]\nv=1\n");
    EXPECT_EQ(ini.ReadInteger("S", "missing", kFallback), kFallback);
    EXPECT_EQ(ini.ReadInteger("Missing", "v", kFallback), kFallback);
}

TEST_F(IniFileTest, ReadStringTrimsAndRemovesOnePairOfQuotes) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // Blanks are trimmed first, then one pair of equal quotes goes, so blanks inside the quotes
    // survive and ""twice"" keeps its inner pair. A lone quote is the first and the last character
    // at once and must not count as a pair. The first equals sign ends the key; later ones, and a
    // semicolon, belong to the value.
    const Case cases[] = {
        {"v=plain", "plain"},
        {"  v  =  spaced  out  ", "spaced  out"},
        {"v=\t tabbed\t", "tabbed"},
        {"v=\"double\"", "double"},
        {"v='single'", "single"},
        {"v=\" kept inside \"", " kept inside "},
        {"v=\"\"twice\"\"", "\"twice\""},
        {"v=\"mixed'", "\"mixed'"},
        {"v='half", "'half"},
        {"v=\"", "\""},
        {"v=\"\"", ""},
        {"v=in \"the\" middle", "in \"the\" middle"},
        {"v=a=b=c", "a=b=c"},
        {"v=; not a comment", "; not a comment"},
        {"v=", ""},
        {"v=   ", ""},
    };
    for (const Case& c : cases) {
        const IniFile ini = WithText(std::string("[S]\n") + c.line + "\n");
        // An empty value is not a missing one: "v=" gives "", not the fallback.
        EXPECT_EQ(ini.ReadString("S", "v", "fallback"), c.expected) << "line: [" << c.line << "]";
    }
}

// Which section and key a read finds, with either end of line.
TEST_F(IniFileTest, ReadFindsTheFirstMatchingSectionAndKeyWhateverTheCase) {
    const std::string lines[] = {
        "top=before any section",
        "; Name=commented out",
        "[Config]",
        "  Name  =  first  ",
        "NAME=second",
        "garbage without an equals sign",
        "[ config ]",
        "Other=in a later section of the same name",
        "",
        "[Audio]",
        "Volume=5",
        "Last=no end of line",
    };
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // The first match wins for sections and for keys, so "second" is not returned for any spelling
    // of Name. A later header ends the first [Config], which puts "Other" out of reach. Comment
    // lines and lines without an equals sign are not found even when asked for by their exact
    // text.
    const Case cases[] = {
        {"Config", "Name", "first"},
        {"CONFIG", "name", "first"},
        {"config", "NaMe", "first"},
        {"Config", "Other", "fallback"},  // only the first [Config] counts
        {"AUDIO", "volume", "5"},
        {"Audio", "Last", "no end of line"},
        {"Audio", "Name", "fallback"},
        {"Config", "top", "fallback"},  // keys before any section belong to none
        {"", "top", "fallback"},
        {"Config", "; Name", "fallback"},
        {"Config", "garbage without an equals sign", "fallback"},
        {"Missing", "Name", "fallback"},
    };
    for (const std::string eol : {"\n", "\r\n"}) {
        std::string text;
        for (const std::string& line : lines) {
            // The last line gets no end, so a reader that takes only finished lines would lose
            // "Last". It is recognised by its address, which works only while `line` is a
            // reference into the array and not a copy.
            text += line + (&line == &lines[std::size(lines) - 1] ? "" : eol);
        }
        const IniFile ini = WithText(text);
        for (const Case& c : cases) {
            // In the CRLF round the values must be the same, so the carriage return may not stay
            // on their end.
            EXPECT_EQ(ini.ReadString(c.section, c.key, "fallback"), c.expected)
                << "[" << c.section << "] " << c.key << (eol == "\n" ? " (LF)" : " (CRLF)");
        }
    }
}

TEST_F(IniFileTest, MissingFileReadsAsFallbackAndIsNotCreated) {
    // Constructing the object does not create the file, nor do Exists and the reads after it.
    const IniFile ini(File("settings.ini"));
    EXPECT_FALSE(ini.Exists());
    EXPECT_EQ(ini.ReadString("Config", "SaveDirectory", "/home"), "/home");
    EXPECT_EQ(ini.ReadInteger("Config", "BackupQRV", 1), 1);
    EXPECT_FALSE(std::filesystem::exists(File("settings.ini")));

    // A folder under the file's name is treated like a missing file: reads give the fallback and
    // do not throw.
    std::filesystem::create_directory(File("folder.ini"));
    const IniFile folder(File("folder.ini"));
    EXPECT_FALSE(folder.Exists());
    EXPECT_EQ(folder.ReadString("Config", "SaveDirectory", "/home"), "/home");
}

TEST_F(IniFileTest, FirstStartCreatesTheFileWithKeysInWritingOrder) {
    IniFile ini(File("settings.ini"));
    // The first write makes both the file and the section. The later ones go behind the last key
    // of that section, so the file keeps the order of the calls.
    ini.WriteInteger("Config", "FileTypeA", 1);
    ini.WriteInteger("Config", "BackupQRV", 1);
    ini.WriteString("Config", "SaveDirectory", "");
    EXPECT_TRUE(ini.Exists());
    EXPECT_EQ(Content(), "[Config]\nFileTypeA=1\nBackupQRV=1\nSaveDirectory=\n");
    // The stored empty text counts as a value for ReadString but is no integer, so only
    // ReadInteger uses its fallback.
    EXPECT_EQ(ini.ReadString("Config", "SaveDirectory", "fallback"), "");
    EXPECT_EQ(ini.ReadInteger("Config", "SaveDirectory", 5), 5);
}

TEST_F(IniFileTest, RewritingAKeyChangesOnlyItsLine) {
    const std::string before =
        "; QRV settings\n"
        "[Config]\n"
        "FileTypeA=1\n"
        "  backupqrv = 0\n"
        "SaveDirectory=/old\n"
        "\n"
        "[Other]\n"
        "BackupQRV=7\n"
        "garbage line\n";
    IniFile ini = WithText(before);
    // Section and key match whatever their case, and the line keeps the file's own spelling,
    // "backupqrv", while the blanks around it go. The search ends with the section, so BackupQRV=7
    // under [Other] stays.
    ini.WriteInteger("CONFIG", "BackupQRV", 1);
    const std::string after =
        "; QRV settings\n"
        "[Config]\n"
        "FileTypeA=1\n"
        "backupqrv=1\n"
        "SaveDirectory=/old\n"
        "\n"
        "[Other]\n"
        "BackupQRV=7\n"
        "garbage line\n";
    EXPECT_EQ(Content(), after);

    ini.WriteInteger("Config", "BackupQRV", 1);  // the same value again
    EXPECT_EQ(Content(), after);
}

TEST_F(IniFileTest, WritePlacesKeysAndSections) {
    struct Case {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* after;
    };
    // A new key goes behind the last key of its section, ahead of blank lines and comments that
    // may belong to the next one; in a section without keys it goes right below the header. A new
    // section is set off by a blank line, unless the text is empty or already ends with one. An
    // unfinished last line is ended first, or the new text would run into it. A changed line keeps
    // its CRLF.
    const Case cases[] = {
        {"new key in a section that is not last", "[A]\nx=1\n\n; about B\n[B]\ny=2\n", "a", "z",
         "[A]\nx=1\nz=v\n\n; about B\n[B]\ny=2\n"},
        {"new key in a section without keys", "[A]\n; nothing yet\n[B]\n", "A", "z",
         "[A]\nz=v\n; nothing yet\n[B]\n"},
        {"new section", "[A]\nx=1\n", "B", "y", "[A]\nx=1\n\n[B]\ny=v\n"},
        {"new section after a blank line", "[A]\nx=1\n\n", "B", "y", "[A]\nx=1\n\n[B]\ny=v\n"},
        {"new key after a last line without end", "[A]\nx=1", "A", "y", "[A]\nx=1\ny=v\n"},
        {"new section after a last line without end", "[A]\nx=1", "B", "y",
         "[A]\nx=1\n\n[B]\ny=v\n"},
        {"empty file", "", "A", "x", "[A]\nx=v\n"},
        {"keys before any section stay apart", "x=1\n[A]\n", "A", "x", "x=1\n[A]\nx=v\n"},
        {"only the first of two same sections", "[A]\nx=1\n[B]\n[a]\nx=9\n", "A", "x",
         "[A]\nx=v\n[B]\n[a]\nx=9\n"},
        {"only the first of two same keys", "[A]\nx=1\nX=2\n", "A", "x", "[A]\nx=v\nX=2\n"},
        {"a commented key is no key", "[A]\n;x=1\n", "A", "x", "[A]\nx=v\n;x=1\n"},
        {"CRLF lines are kept", "[A]\r\nx=1\r\ny=2\r\n", "A", "x", "[A]\r\nx=v\r\ny=2\r\n"},
    };
    for (const Case& c : cases) {
        IniFile ini = WithText(c.before);
        ini.WriteString(c.section, c.key, "v");
        EXPECT_EQ(Content(), c.after) << c.name;
        // Reading back by the same names shows that reads and writes settle on the same line,
        // which matters in the rows with doubled keys or sections.
        EXPECT_EQ(ini.ReadString(c.section, c.key, "fallback"), "v") << c.name;
    }
}

TEST_F(IniFileTest, ValuesRoundTrip) {
    // Texts that would mean something elsewhere in the file or to ReadInteger: behind the first
    // equals sign they are plain text, and ReadString returns "-$10" as written.
    const std::string values[] = {
        "a=b=c", "/home/用户/音效存档/声音.qrv", "C:\\Games\\Sound;1", "[not a section]", "",
        "-$10",
    };
    IniFile ini(File("settings.ini"));
    for (const std::string& value : values) {
        // The distance from the start of the array is the index, which gives Key0 to Key5. `value`
        // has to be a reference for this.
        ini.WriteString("Config", "Key" + std::to_string(&value - values), value);
    }
    ini.WriteInteger("Config", "Min", -2147483647 - 1);
    const std::string written = Content();

    // A second object on the same path, so what it returns can come only from the disk.
    const IniFile again(File("settings.ini"));
    for (const std::string& value : values) {
        EXPECT_EQ(again.ReadString("Config", "Key" + std::to_string(&value - values), "fallback"),
                  value);
    }
    EXPECT_EQ(again.ReadInteger("Config", "Min", 0), -2147483647 - 1);

    // Writing every value again changes nothing.
    for (const std::string& value : values) {
        ini.WriteString("Config", "Key" + std::to_string(&value - values), value);
    }
    ini.WriteInteger("Config", "Min", -2147483647 - 1);
    EXPECT_EQ(Content(), written);
}

// No copy of the file is kept between calls: changes made by others are seen and kept.
TEST_F(IniFileTest, EveryCallWorksOnTheFileAsItIsNow) {
    // Linux lists the open descriptors of the process here, one entry for each.
    const std::string fdFolder = "/proc/self/fd";
    const auto openDescriptors = [&] {
        // The iterator holds a descriptor of its own while it counts. It does so in both counts,
        // so the comparison still holds.
        return std::distance(std::filesystem::directory_iterator(fdFolder),
                             std::filesystem::directory_iterator());
    };
    const auto descriptorsBefore = openDescriptors();

    IniFile ini = WithText("[A]\nx=1\n");
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
    // Changes the file behind the object's back. A kept copy would return 1 below, and the write
    // after it would put x=1 back and lose y.
    WriteFile(File("settings.ini"), "[A]\nx=2\ny=3\n");
    EXPECT_EQ(ini.ReadString("A", "x", ""), "2");
    ini.WriteString("A", "z", "4");
    EXPECT_EQ(Content(), "[A]\nx=2\ny=3\nz=4\n");
    // The failing write lies inside the counted stretch too, so a descriptor left open on the way
    // out by exception would show.
    IniFile nowhere(File("missing/settings.ini"));
    EXPECT_THROW(nowhere.WriteString("A", "x", "1"), Error);

    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

TEST_F(IniFileTest, WriteFailureNamesTheFullPath) {
    WriteFile(File("plain.txt"), "not a folder");
    std::filesystem::create_directory(File("folder.ini"));
    struct Case {
        std::string path;
        std::string fullPath;
    };
    // The paths come from dir_.File, since File() would already remove the "/./" that IniFile has
    // to resolve for its message. The rows stand for a missing folder, a file where a folder is
    // needed, and a folder where the file should be.
    const Case cases[] = {
        {dir_.File("missing/./settings.ini"), File("missing/settings.ini")},
        {dir_.File("plain.txt/settings.ini"), File("plain.txt/settings.ini")},
        {dir_.File("folder.ini"), File("folder.ini")},
    };
    for (const Case& c : cases) {
        IniFile ini(c.path);
        EXPECT_STREQ(ErrorFrom([&] { ini.WriteString("Config", "Key", "1"); }).what(),
                     ("Unable to write to " + c.fullPath).c_str());
        EXPECT_STREQ(ErrorFrom([&] { ini.WriteInteger("Config", "Key", 1); }).what(),
                     ("Unable to write to " + c.fullPath).c_str());
    }
    // A write does not create missing folders on the way to its file.
    EXPECT_FALSE(std::filesystem::exists(File("missing")));
    EXPECT_EQ(Text(ReadFile(File("plain.txt"))), "not a folder");
}

// Failures the test cannot cause for real (it runs as root), made by the fault seam.
TEST_F(IniFileTest, SystemCallFailuresGiveTheSameError) {
    const std::string expected = "Unable to write to " + File("settings.ini");
    struct Case {
        const char* name;
        Call call;
        int error;
    };
    // Changing a key means reading the old text and writing the new one, so any of these calls can
    // fail. The message is the same for all four, and only SystemError tells them apart.
    const Case cases[] = {
        {"read-only folder", Call::Create, EACCES},
        {"disk full", Call::Write, ENOSPC},
        {"unreadable file", Call::Open, EACCES},
        {"read error", Call::Read, EIO},
    };
    for (const Case& c : cases) {
        IniFile ini = WithText("[Config]\nKey=0\n");
        // The plan is made after WithText, so that laying out the file is not part of it, and
        // cleared again before the next row does the same.
        faults::Reset();
        faults::FailNth(c.call, 1, c.error, true);
        const Error error = ErrorFrom([&] { ini.WriteString("Config", "Key", "1"); });
        faults::Reset();
        EXPECT_EQ(error.what(), expected) << c.name;
        EXPECT_EQ(error.SystemError(), c.error) << c.name;
    }

    // A file that cannot be read is left as it is rather than replaced.
    for (const Call call : {Call::Open, Call::Read}) {
        // If an unreadable file were taken for an empty one, the write would leave a file with
        // only Key in it. The line "Other=keep me" is there to show that loss.
        IniFile ini = WithText("[Config]\nKey=0\nOther=keep me\n");
        faults::FailNth(call, 1, EIO, true);
        EXPECT_THROW(ini.WriteString("Config", "Key", "1"), Error);
        // Cleared before Content reads the file, so the check itself runs without a planned fault.
        faults::Reset();
        EXPECT_EQ(Content(), "[Config]\nKey=0\nOther=keep me\n");
    }
}

}  // namespace
}  // namespace qrv::platform
