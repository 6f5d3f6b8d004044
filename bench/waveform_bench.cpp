// The window's waveform of one entry, as a program of its own so that it is timed as
// its reference (`ffmpeg -f null`, decoding the same bytes) is: analyses the archive,
// reads the entry into memory and computes its peaks for 1000 columns.
//   waveform_bench ARCHIVE NUMBER
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "core/archive_analysis.h"
#include "media/sound.h"
#include "operations/entry_bytes.h"

int main(int argc, char** argv) {
    using namespace qrv;
    if (argc != 3) {
        std::fprintf(stderr, "usage: waveform_bench ARCHIVE NUMBER\n");
        return 2;
    }
    const std::string archive = argv[1];
    const auto row = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    core::EditorState state;
    state.analyseTypes = false;
    core::Listing listing;
    core::Log log;
    if (core::AnalyseArchive(archive, core::OptionsOf(state), state, listing, log).outcome !=
        core::AnalysisOutcome::Listed) {
        std::fprintf(stderr, "waveform_bench: %s does not list\n", archive.c_str());
        return 1;
    }
    const auto bytes = ops::ReadEntryBytes(archive, listing, state.words.tableOffset, row);
    const auto peaks = bytes ? media::ComputePeaks(*bytes, 1000)
                             : std::variant<media::Peaks, media::NoSound>(media::NoSound{});
    if (!std::holds_alternative<media::Peaks>(peaks)) {
        std::fprintf(stderr, "waveform_bench: entry %zu is no sound\n", row);
        return 1;
    }
    float loudest = 0;
    for (const float high : std::get<media::Peaks>(peaks).high) {
        loudest = std::max(loudest, high);
    }
    std::printf("%.3f\n", static_cast<double>(loudest));
    return 0;
}
