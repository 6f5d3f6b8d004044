#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_helpers.h"
#include "platform/sys_calls.h"

namespace qrv::platform {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// One line of the file as read: `raw` is kept byte for byte (its end of line included,
// "" for a last line without one); the other fields say what the line means.
struct Line {
    enum class Kind { Other, Section, Key };

    std::string raw;
    std::string ending;  // "\n", "\r\n" or ""
    Kind kind = Kind::Other;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed (quotes still on)
};

bool IsBlankLine(const Line& line) {
    std::string_view text(line.raw);
    text.remove_suffix(line.ending.size());
    return Trim(text).empty();
}

Line ParseLine(std::string raw, std::string ending, bool first) {
    Line line;
    line.raw = std::move(raw);
    line.ending = std::move(ending);
    std::string_view text(line.raw);
    text.remove_suffix(line.ending.size());
    if (first && text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    text = Trim(text);
    if (text.empty() || text.front() == ';') {
        return line;
    }
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close != std::string_view::npos) {
            line.kind = Line::Kind::Section;
            line.name = Trim(text.substr(1, close - 1));
        }
        return line;
    }
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
        line.kind = Line::Kind::Key;
        line.name = Trim(text.substr(0, equals));
        line.value = Trim(text.substr(equals + 1));
    }
    return line;
}

// Splits after each "\n"; a "\r" before it belongs to the end of line.
std::vector<Line> ParseLines(const std::string& content) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t newline = content.find('\n', start);
        const std::size_t end = newline == std::string::npos ? content.size() : newline + 1;
        std::string raw = content.substr(start, end - start);
        std::string ending;
        if (newline != std::string::npos) {
            ending = newline > start && content[newline - 1] == '\r' ? "\r\n" : "\n";
        }
        lines.push_back(ParseLine(std::move(raw), std::move(ending), lines.empty()));
        start = end;
    }
    return lines;
}

// Where a section lies in the lines: its header, its last key line (the header when
// it has none); nullopt when the file has no such section. Only the first one counts.
struct SectionPlace {
    std::size_t header;
    std::size_t lastKey;
};

std::optional<SectionPlace> FindSection(const std::vector<Line>& lines,
                                        const std::string& section) {
    std::optional<SectionPlace> place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Kind::Section) {
            if (place) {
                break;  // the next section starts
            }
            if (SameName(lines[i].name, section)) {
                place = SectionPlace{i, i};
            }
        } else if (place && lines[i].kind == Line::Kind::Key) {
            place->lastKey = i;
        }
    }
    return place;
}

// The first line of the section that holds the key; nullopt when there is none.
std::optional<std::size_t> FindKey(const std::vector<Line>& lines, const SectionPlace& place,
                                   const std::string& key) {
    for (std::size_t i = place.header + 1; i <= place.lastKey; ++i) {
        if (lines[i].kind == Line::Kind::Key && SameName(lines[i].name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// Reads the whole file. Returns false with errno set when it is not there or cannot
// be read in full; a file that is not a regular one reads as EISDIR/EINVAL.
bool ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    // O_NONBLOCK so that a FIFO at the path cannot hang the open.
    const int fd = sys::RetryOnEintr([&] {
        return sys::Open(Call::Open, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    });
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && !S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ok = false;
    }
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t got = sys::RetryOnEintr([&] {
            return sys::Pread(fd, buffer, sizeof buffer, static_cast<off_t>(content.size()));
        });
        if (got < 0) {
            ok = false;
        } else if (got == 0) {
            break;
        } else {
            content.append(buffer, static_cast<std::size_t>(got));
        }
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

// Replaces the file's content with `content`; false with errno set on any failure.
bool WriteWholeFile(const std::string& path, const std::string& content) {
    const int fd = sys::RetryOnEintr([&] {
        return sys::Open(Call::Create, path.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    });
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < content.size()) {
        const ssize_t put = sys::RetryOnEintr([&] {
            return sys::Pwrite(fd, content.data() + done, content.size() - done,
                               static_cast<off_t>(done));
        });
        if (put <= 0) {
            if (put == 0) {
                errno = EIO;
            }
            ok = false;
        } else {
            done += static_cast<std::size_t>(put);
        }
    }
    const int error = errno;
    // A network file system may report a failed write only at close.
    if (::close(fd) != 0 && ok && errno != EINTR) {
        return false;
    }
    errno = error;
    return ok;
}

// Parses the way StrToIntDef does: optional sign, then decimal digits, or hexadecimal
// digits after "$" or "0x"; the whole text, and the result must fit in an int.
std::optional<int> ParseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // The magnitude may reach 2^31 for a negative number.
    const std::int64_t limit = negative
                                   ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                   : std::numeric_limits<int>::max();
    std::int64_t magnitude = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

bool IniFile::Exists() const {
    return FileExists(path_);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
    std::string content;
    if (!ReadWholeFile(path_, content)) {
        return fallback;
    }
    const std::vector<Line> lines = ParseLines(content);
    const std::optional<SectionPlace> place = FindSection(lines, section);
    if (!place) {
        return fallback;
    }
    const std::optional<std::size_t> at = FindKey(lines, *place, key);
    if (!at) {
        return fallback;
    }
    std::string value = lines[*at].value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
    return ParseInteger(ReadString(section, key, "")).value_or(fallback);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    const std::string fullPath = ExpandFileName(path_);
    const auto fail = [&] { return Error("Unable to write to " + fullPath, fullPath, -1, errno); };

    std::string content;
    if (!ReadWholeFile(fullPath, content)) {
        if (errno != ENOENT) {
            throw fail();
        }
        content.clear();  // a first write creates the file
    }
    std::vector<Line> lines = ParseLines(content);

    const std::string newLine = key + "=" + value;
    std::optional<SectionPlace> place = FindSection(lines, section);
    if (!place) {
        if (!lines.empty()) {
            if (lines.back().ending.empty()) {
                lines.back().raw += "\n";
                lines.back().ending = "\n";
            }
            if (!IsBlankLine(lines.back())) {
                lines.push_back(ParseLine("\n", "\n", false));  // a blank line between sections
            }
        }
        lines.push_back(ParseLine("[" + section + "]\n", "\n", lines.empty()));
        place = SectionPlace{lines.size() - 1, lines.size() - 1};
    }

    if (const std::optional<std::size_t> at = FindKey(lines, *place, key)) {
        // In place, under the key's own spelling and with the line's own end of line.
        Line& line = lines[*at];
        line.raw = line.name + "=" + value + line.ending;
    } else {
        Line& after = lines[place->lastKey];
        if (after.ending.empty()) {
            after.raw += "\n";
            after.ending = "\n";
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place->lastKey) + 1,
                     ParseLine(newLine + "\n", "\n", false));
    }

    std::string output;
    output.reserve(content.size() + newLine.size() + section.size() + 8);
    for (const Line& line : lines) {
        output += line.raw;
    }
    if (!WriteWholeFile(fullPath, output)) {
        throw fail();
    }
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

}  // namespace qrv::platform
