// Imports a folder. Input: the failure to inject (1 byte), the number of files (1 byte,
// up to 7), each file as a name byte and a length byte and that many bytes, then the
// archive (fuzz::ReadArchive). The name byte's low six bits are the entry number, its
// top two the form of the name: "<n>.WAV", "<n>.MP3" (both counted), "0<n>.WAV" and
// "<n>.WAV~" (both ignored). Two files under one name: the later one stands.
#include <map>
#include <string>

#include "fuzz/operation_run.h"
#include "operations/import_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using qrv::fuzz::Bytes;

struct Counted {
    std::map<int, Bytes> byNumber;
    bool twoForOneNumber = false;
};

std::string NameOf(std::uint8_t nameByte) {
    const std::string number = std::to_string(nameByte & 0x3F);
    switch (nameByte >> 6) {
        case 0:
            return number + ".WAV";
        case 1:
            return number + ".MP3";
        case 2:
            return "0" + number + ".WAV";
        default:
            return number + ".WAV~";
    }
}

Counted CountedFiles(const std::map<std::string, Bytes>& files,
                     const std::map<std::string, int>& numbers) {
    Counted counted;
    for (const auto& [name, bytes] : files) {
        const auto number = numbers.find(name);
        if (number == numbers.end()) {
            continue;
        }
        counted.twoForOneNumber |= !counted.byNumber.emplace(number->second, bytes).second;
    }
    return counted;
}

// The entries an import of `counted` must leave, or nothing when it must not change the
// archive: refused for two files for one number, a gap past the end, or no file at all;
// or with nothing to do, every file holding its entry's bytes already.
std::optional<std::vector<Bytes>> ExpectedEntries(std::vector<Bytes> entries,
                                                  const Counted& counted) {
    if (counted.twoForOneNumber || counted.byNumber.empty()) {
        return std::nullopt;
    }
    const std::vector<Bytes> before = entries;
    for (const auto& [number, bytes] : counted.byNumber) {
        const auto at = static_cast<std::size_t>(number);
        if (at < entries.size()) {
            entries[at] = bytes;
        } else if (at == entries.size()) {
            entries.push_back(bytes);
        } else {
            return std::nullopt;
        }
    }
    if (entries == before) {
        return std::nullopt;
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qrv;
    fuzz::InputReader reader(data, size);
    const std::uint8_t faultChoice = reader.Byte();
    const int fileCount = reader.Byte() % 8;
    std::map<std::string, Bytes> files;
    std::map<std::string, int> numbers;  // of the counted names
    for (int i = 0; i < fileCount; ++i) {
        const std::uint8_t nameByte = reader.Byte();
        const std::string name = NameOf(nameByte);
        files[name] = reader.Take(reader.Byte());
        if (nameByte >> 6 < 2) {
            numbers[name] = nameByte & 0x3F;
        }
    }
    fuzz::OperationRun run(fuzz::ReadArchive(reader), std::nullopt);
    run.WriteImportFolder(files);

    const Counted counted = CountedFiles(files, numbers);
    // The rows after an import: those listed and the appended ones. Which numbers are
    // appended depends only on the row count, so this holds for any archive that lists.
    std::vector<Bytes> rowsModel(run.Rows());
    const std::optional<std::vector<Bytes>> rowsAfter = ExpectedEntries(rowsModel, counted);
    std::optional<std::vector<Bytes>> expected;
    if (run.Entries()) {
        expected = ExpectedEntries(*run.Entries(), counted);
    }
    run.Run({}, expected, rowsAfter ? rowsAfter->size() : run.Rows(), faultChoice,
            [](ops::Session& session, const ops::CommandInput& input) {
                return ops::ImportCommand(session, input, fuzz::ImportFolderPath());
            });

    for (const auto& [name, bytes] : files) {
        fuzz::Check(test::ReadFile(fuzz::ImportFolderPath() + "/" + name) == bytes,
                    "the import changed a file of the folder it read");
    }
    return 0;
}
