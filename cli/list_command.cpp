/*
 * Prints the entries of an archive as a tab-separated table or as one JSON object. Parsing stores
 * a job in run; the job analyses the archive, then hands the listing and the archive's words to
 * one of two printers. Both walk the rows in order and write each one to the Output as they reach
 * it, so neither collects the rows first.
 */
#include <cstdio>
#include <memory>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "platform/translate.h"

namespace qrv::cli {
namespace {

void PrintText(const core::Listing& listing, const core::ArchiveWords& words, Output& out) {
    // The heading follows the user's language, while the JSON keys below are fixed.
    out << Tr("脚本文件编号\t文件偏移量\t文件大小\t文件类型\n");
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
        // The comma goes before every object but the first, so none trails; an archive without
        // entries gives "entries": []. The labels are written unescaped, so they must not contain
        // quotes or backslashes.
        out << (row == 0 ? "{\"number\": " : ", {\"number\": ") << row
            << ", \"offset\": " << listing.DataOffset(row)
            << ", \"size\": " << core::EntrySize(listing, words.tableOffset, row)
            << ", \"type\": \"" << listing.TypeText(row) << "\", \"kind\": \""
            << core::LabelKind(listing.Label(row)) << "\"}";
    }
    out << "]}\n";
}

struct ListOptions {
    std::string archive;
    bool noTypes = false;
    bool json = false;
    bool verbose = false;
};

int RunList(const ListOptions& options) {
    CliSession session(options.verbose);
    if (!session.Analyse(options.archive,
                         {.types = !options.noTypes, .verbose = options.verbose})) {
        return kExitFailed;
    }
    // Made only after the analysis has succeeded, so a failed one leaves no heading or half an
    // object on stdout.
    Output out(stdout);
    if (options.json) {
        PrintJson(session.Listing(), session.State().words, out);
    } else {
        PrintText(session.Listing(), session.State().words, out);
    }
    return kExitSuccess;
}

}  // namespace

void AddListCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* command = app.add_subcommand(
        "list", "List every entry: number, data offset, listed size and type label.");
    command->add_option("ARCHIVE", options->archive, "The archive to list")->required();
    command->add_flag("--no-types", options->noTypes,
                      "Do not read entry data; every type is \"N/A\"");
    command->add_flag("--json", options->json, "Print one JSON object instead of a table");
    command->add_flag("-v,--verbose", options->verbose, "Print the analysis steps on stderr");
    // The copied shared pointer keeps the options alive for the job after this function has
    // returned.
    command->callback([options, &run] { run = [options] { return RunList(*options); }; });
}

}  // namespace qrv::cli
