#include <cstdio>

#include "cli/commands.h"
#include "cli/log_printer.h"
#include "cli/output.h"
#include "core/archive_analysis.h"

namespace qrv::cli {
namespace {

void PrintText(const core::Listing& listing, const core::ArchiveWords& words, Output& out) {
    out << "脚本文件编号\t文件偏移量\t文件大小\t文件类型\n";
    for (std::size_t row = 0; row < listing.RowCount(); ++row) {
        out << row << '\t' << listing.DataOffset(row) << '\t'
            << core::EntrySize(listing, words.tableOffset, row) << '\t' << listing.TypeText(row)
            << '\n';
    }
}

// Written by hand rather than through a JSON document: a million entries would
// otherwise be built in memory first. Every value is a number or a fixed label.
void PrintJson(const core::Listing& listing, const core::ArchiveWords& words, Output& out) {
    out << "{\"trailer_offset\": " << words.trailerOffset
        << ", \"entry_count\": " << words.entryCount << ", \"table_offset\": " << words.tableOffset
        << ", \"entries\": [";
    for (std::size_t row = 0; row < listing.RowCount(); ++row) {
        out << (row == 0 ? "{\"number\": " : ", {\"number\": ") << row
            << ", \"offset\": " << listing.DataOffset(row)
            << ", \"size\": " << core::EntrySize(listing, words.tableOffset, row)
            << ", \"type\": \"" << listing.TypeText(row) << "\"}";
    }
    out << "]}\n";
}

}  // namespace

int RunList(const ListOptions& options) {
    core::EditorState state;
    state.analyseTypes = !options.noTypes;
    state.verboseAnalysis = options.verbose;
    core::Listing listing;
    core::Log log;
    AttachLogPrinter(log, stderr);

    const core::AnalysisResult result =
        core::AnalyseArchive(options.archive, false, state, listing, log);
    if (result.outcome != core::AnalysisOutcome::Listed) {
        return kExitFailed;
    }
    Output out(stdout);
    if (options.json) {
        PrintJson(listing, state.words, out);
    } else {
        PrintText(listing, state.words, out);
    }
    return kExitSuccess;
}

}  // namespace qrv::cli
