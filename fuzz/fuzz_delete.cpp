// Deletes a run of entries. Input: the first row (2 bytes, little-endian), the run
// length (1 byte: low 3 bits the number of rows, bit 7 leaves a gap before the last
// one), the failure to inject (1 byte), then the archive (fuzz::ReadArchive).
#include <algorithm>

#include "fuzz/operation_run.h"
#include "operations/delete_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qrv;
    fuzz::InputReader reader(data, size);
    const std::uint16_t firstChoice = reader.Word16();
    const std::uint8_t runChoice = reader.Byte();
    const std::uint8_t faultChoice = reader.Byte();
    fuzz::OperationRun run(fuzz::ReadArchive(reader), std::nullopt);

    // Rows up to one past the last, so that a selection beyond the listing is tried too.
    const std::size_t first = firstChoice % (run.Rows() + 1);
    const std::size_t count = runChoice & 0x07;
    const bool gap = (runChoice & 0x80) != 0 && count > 1;
    std::vector<std::size_t> selection;
    for (std::size_t i = 0; i < count; ++i) {
        selection.push_back(first + i + (gap && i + 1 == count ? 1 : 0));
    }

    std::optional<std::vector<fuzz::Bytes>> expected;
    if (run.Entries() && count > 0 && !gap && first + count <= run.Rows()) {
        expected = *run.Entries();
        expected->erase(expected->begin() + static_cast<std::ptrdiff_t>(first),
                        expected->begin() + static_cast<std::ptrdiff_t>(first + count));
    }
    const std::size_t rowsAfter = run.Rows() - std::min(count, run.Rows());
    run.Run(selection, expected, rowsAfter, faultChoice,
            [](ops::Session& session, const ops::CommandInput& input) {
                return ops::DeleteCommand(session, input);
            });
    return 0;
}
