#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "tests/support/temp_dir.h"

// Shared pieces of the fuzz targets: the folder inputs are written to, reading
// control bytes off the front of an input, an archive model of our own to judge
// results by, and the way a broken invariant is reported.
namespace qrv::fuzz {

using test::Bytes;

// Reports a broken invariant and aborts, so that libFuzzer (or the replay runner)
// keeps the input.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool holds, const std::string& what) {
    if (!holds) {
        Fail(what);
    }
}

// One folder per process, reused by every input: "sound.qrv" and, for the changes
// that need one, "extra.wav" or the folder "import".
std::string ArchivePath();
std::string AdditionalPath();
// The folder an import reads ("import"), written by the import target itself.
std::string ImportFolderPath();
// Writes the archive and the additional file; removes everything else, folders too.
void WriteInputFiles(const Bytes& archive, const std::optional<Bytes>& additional);
std::vector<std::string> FolderNames();

// Reads an input from the front: control bytes first, the rest is the archive.
// Reads past the end give zeros, so every input is usable.
class InputReader {
  public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte();
    std::uint16_t Word16();
    Bytes Take(std::size_t count);  // up to `count` bytes
    Bytes Rest();
    bool AtEnd() const { return at_ == size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The archive at the end of an input, after a shape byte. Even: the rest of the input
// as it stands. Odd: a well-formed archive of the entries the rest gives, each as a
// length byte and that many bytes, since mutations of a whole archive seldom leave it
// well-formed.
Bytes ReadArchive(InputReader& reader);

// The entries of a well-formed archive, or nothing when `archive` breaks any rule of
// the format. Worked out independently of the program: an archive is well-formed
// exactly when it is what BuildArchive makes of the entries found by walking the
// size words from offset 4.
std::optional<std::vector<Bytes>> WellFormedEntries(const Bytes& archive);

// A failure of one system call, chosen by a control byte: most values choose none.
struct Fault {
    platform::Call kind;
    long n;  // the nth call of that kind fails
};
std::optional<Fault> ChooseFault(std::uint8_t choice);

}  // namespace qrv::fuzz
