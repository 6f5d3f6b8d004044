/*
 * Sets up the files that a fuzz input needs and turns its raw bytes into control values and an
 * archive. A target reads its control bytes through an InputReader and passes the same reader to
 * ReadArchive, which uses up what is left; WriteInputFiles then puts the result on disk. The
 * folder is shared by the whole process, so it is emptied before each write.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tests/support/archive_builder.h"

namespace qrv::fuzz {
namespace {

// The statics are initialised in order on the first call, so XDG_CONFIG_HOME is set before a path
// in the folder is handed out.
const test::TempDir& Folder() {
    // The user's key for rollback records lives apart, kept from input to input.
    static const test::TempDir settings;
    static const bool settingsSet = ::setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1) == 0;
    static const test::TempDir folder;
    (void)settingsSet;
    return folder;
}

}  // namespace

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::error_code ignored;  // abort() skips the folder's destructor
    // The error_code overload reports a failed removal without throwing, so abort() is still
    // reached.
    std::filesystem::remove_all(Folder().Path(), ignored);
    std::abort();
}

std::string ArchivePath() {
    return Folder().File("sound.qrv");
}

std::string AdditionalPath() {
    return Folder().File("extra.wav");
}

std::string ImportFolderPath() {
    return Folder().File("import");
}

void WriteInputFiles(const Bytes& archive, const std::optional<Bytes>& additional) {
    // A record or import folder left by the previous input would otherwise change the outcome of
    // this one.
    for (const std::string& name : Folder().Names()) {
        std::filesystem::remove_all(Folder().File(name));
    }
    test::WriteFile(ArchivePath(), archive);
    if (additional) {
        test::WriteFile(AdditionalPath(), *additional);
    }
}

std::vector<std::string> FolderNames() {
    return Folder().Names();
}

std::uint8_t InputReader::Byte() {
    return at_ < size_ ? data_[at_++] : 0;
}

std::uint16_t InputReader::Word16() {
    const std::uint8_t low = Byte();
    // The low byte is read in its own statement because the operands of | have no fixed order:
    // 0x34, 0x12 gives 0x1234.
    return static_cast<std::uint16_t>(low | Byte() << 8);
}

Bytes InputReader::Take(std::size_t count) {
    // at_ stays within size_, so the subtraction cannot wrap.
    const std::size_t taken = std::min(count, size_ - at_);
    Bytes bytes(data_ + at_, data_ + at_ + taken);
    at_ += taken;
    return bytes;
}

Bytes InputReader::Rest() {
    return Take(size_ - at_);
}

Bytes ReadArchive(InputReader& reader) {
    if ((reader.Byte() & 1) == 0) {
        return reader.Rest();
    }
    std::vector<Bytes> entries;
    while (!reader.AtEnd()) {
        // Each pass uses at least the length byte, so the loop ends. A length of 5 with 3 bytes
        // left gives an entry of 3.
        entries.push_back(reader.Take(reader.Byte()));
    }
    return test::BuildArchive(entries);
}

std::optional<std::vector<Bytes>> WellFormedEntries(const Bytes& archive) {
    const auto length = static_cast<std::int64_t>(archive.size());
    if (length < 12) {
        return std::nullopt;
    }
    const std::int64_t trailerOffset = test::GetWord(archive, 0);
    if (trailerOffset < 4 || trailerOffset + 8 != length) {
        return std::nullopt;
    }
    const std::int64_t count = test::GetWord(archive, static_cast<std::size_t>(trailerOffset));
    if (count < 0 || count > length / 4) {
        return std::nullopt;
    }
    std::vector<Bytes> entries;
    std::int64_t at = 4;
    for (std::int64_t i = 0; i < count; ++i) {
        if (at + 4 > trailerOffset) {
            return std::nullopt;
        }
        const std::int64_t size = test::GetWord(archive, static_cast<std::size_t>(at));
        if (size < 0 || at + 4 + size > trailerOffset) {
            return std::nullopt;
        }
        entries.emplace_back(archive.begin() + at + 4, archive.begin() + at + 4 + size);
        at += 4 + size;
    }
    // The walk does not look at the table's values or where the trailer says it starts; rebuilding
    // and comparing does. In the worked example, 40 written at offset 21 passes the walk and fails
    // here.
    if (test::BuildArchive(entries) != archive) {
        return std::nullopt;
    }
    return entries;
}

std::optional<Fault> ChooseFault(std::uint8_t choice) {
    // Low nibble 1 to kCallKinds: the kind of call; high nibble: which call of it.
    static_assert(platform::kCallKinds <= 15, "a low nibble must be able to choose every kind");
    // 0x14 gives kind 3 and its second call; a low nibble of 0 gives -1, no fault.
    const int kind = (choice & 0x0F) - 1;
    if (kind < 0 || kind >= platform::kCallKinds) {
        return std::nullopt;
    }
    return Fault{static_cast<platform::Call>(kind), (choice >> 4) + 1};
}

}  // namespace qrv::fuzz
