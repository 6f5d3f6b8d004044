// Times the window's analysis routine against the minimal reader, in one process on
// the same file, alternating the two. Prints the median seconds of each: "OURS BASE".
// Usage: analyse_bench ARCHIVE RUNS [--no-types]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/minimal_reader.h"
#include "core/archive_analysis.h"

namespace {

template <typename Action>
double Seconds(Action action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const bool noTypes = argc == 4 && std::strcmp(argv[3], "--no-types") == 0;
    if (argc < 3 || argc > 4 || (argc == 4 && !noTypes)) {
        std::fprintf(stderr, "usage: analyse_bench ARCHIVE RUNS [--no-types]\n");
        return 2;
    }
    // Every large block is mapped afresh, as at a first analysis: without this the
    // allocator's adaptive threshold gives one reader reused pages and not the other.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const std::string archive = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    std::vector<double> ours;
    std::vector<double> base;
    std::size_t rows = 0;
    for (int run = 0; run < runs; ++run) {
        ours.push_back(Seconds([&] {
            qrv::core::EditorState state;
            state.analyseTypes = !noTypes;
            qrv::core::Listing listing;
            qrv::core::Log log;
            if (qrv::core::AnalyseArchive(archive, qrv::core::OptionsOf(state), state, listing, log)
                    .outcome != qrv::core::AnalysisOutcome::Listed) {
                std::fprintf(stderr, "analyse_bench: the archive does not list\n");
                std::exit(1);
            }
            rows = listing.RowCount();
        }));
        base.push_back(Seconds([&] {
            const auto listing = qrv::bench::ReadMinimal(archive, !noTypes);
            if (static_cast<std::size_t>(listing.entryCount) != rows) {
                std::fprintf(stderr, "analyse_bench: the readers disagree\n");
                std::exit(1);
            }
        }));
    }
    std::printf("%.6f %.6f\n", Median(ours), Median(base));
    return 0;
}
