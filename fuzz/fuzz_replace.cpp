// Replaces one entry. Input: the row (2 bytes, little-endian; bit 15 selects the
// next row as well), the failure to inject (1 byte), the additional file's length
// (2 bytes) and bytes, then the archive (fuzz::ReadArchive).
#include "fuzz/operation_run.h"
#include "operations/replace_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qrv;
    fuzz::InputReader reader(data, size);
    const std::uint16_t rowChoice = reader.Word16();
    const std::uint8_t faultChoice = reader.Byte();
    const fuzz::Bytes additional = reader.Take(reader.Word16());
    fuzz::OperationRun run(fuzz::ReadArchive(reader), additional);

    const std::size_t row = (rowChoice & 0x7FFF) % (run.Rows() + 1);
    std::vector<std::size_t> selection{row};
    if (rowChoice & 0x8000) {
        selection.push_back(row + 1);
    }

    std::optional<std::vector<fuzz::Bytes>> expected;
    if (run.Entries() && selection.size() == 1 && row < run.Rows()) {
        expected = *run.Entries();
        (*expected)[row] = additional;
    }
    run.Run(selection, expected, run.Rows(), faultChoice,
            [](ops::Session& session, const ops::CommandInput& input) {
                return ops::ReplaceCommand(session, input, ops::BackupWhen::Never);
            });
    return 0;
}
