#pragma once

#include <string>
#include <utility>

namespace qrv::platform {

// A settings file in the INI format, read and written key by key as the classic
// profile functions do: no handle stays open between calls, section and key names
// match without regard to case, and a write rewrites the file at once.
class IniFile {
  public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }
    bool Exists() const;

    // The key's value, trimmed of blanks and of one pair of surrounding quotes;
    // `fallback` when the file, the section or the key is missing.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& fallback) const;
    // The value as a decimal integer with an optional sign, or hexadecimal after "$" or
    // "0x"; `fallback` when missing, empty or not an integer.
    int ReadInteger(const std::string& section, const std::string& key, int fallback) const;

    // Sets the key, creating the file and the section when missing; an existing key
    // keeps its place. Failure: platform::Error "Unable to write to <full path>".
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);

  private:
    std::string path_;
};

}  // namespace qrv::platform
