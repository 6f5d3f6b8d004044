// Appends an entry. Input: the failure to inject (1 byte), the additional file's
// length (2 bytes, little-endian) and bytes, then the archive (fuzz::ReadArchive).
#include "fuzz/operation_run.h"
#include "operations/append_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qrv;
    fuzz::InputReader reader(data, size);
    const std::uint8_t faultChoice = reader.Byte();
    const fuzz::Bytes additional = reader.Take(reader.Word16());
    fuzz::OperationRun run(fuzz::ReadArchive(reader), additional);

    std::optional<std::vector<fuzz::Bytes>> expected = run.Entries();
    if (expected) {
        expected->push_back(additional);
    }
    run.Run({}, expected, run.Rows() + 1, faultChoice,
            [](ops::Session& session, const ops::CommandInput& input) {
                return ops::AppendCommand(session, input, ops::BackupWhen::Never);
            });
    return 0;
}
