#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "operations/extract.h"

namespace qrv::cli {
namespace {

struct RowRange {
    std::uint64_t first;
    std::uint64_t last;
    std::string_view lastText;  // as typed, for the message when it is out of range
};

// One entry number: digits only. A number too large to hold is kept as the largest
// value, so it is reported as outside the listing rather than as bad syntax.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return value;
}

// "2,5,7-9": numbers and ascending ranges, separated by commas, no blanks.
std::optional<std::vector<RowRange>> ParseEntryList(std::string_view text) {
    std::vector<RowRange> ranges;
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const auto dash = item.find('-');
        const auto first = ParseNumber(item.substr(0, dash));
        const std::string_view lastText =
            dash == std::string_view::npos ? item : item.substr(dash + 1);
        const auto last = ParseNumber(lastText);
        if (!first || !last || *last < *first) {
            return std::nullopt;
        }
        ranges.push_back({*first, *last, lastText});
        if (comma == std::string_view::npos) {
            return ranges;
        }
        text.remove_prefix(comma + 1);
    }
}

struct ExtractOptions {
    std::string archive;
    std::string dir;
    std::optional<std::string> entries;
    bool noTypes = false;
    bool verbose = false;
};

int RunExtract(const ExtractOptions& options) {
    CliSession session(options.verbose);
    if (!session.Analyse(options.archive,
                         {.types = !options.noTypes, .verbose = options.verbose})) {
        return kExitFailed;
    }
    ops::CommandInput input{.archivePath = options.archive, .extractionDir = options.dir};
    if (!options.entries) {
        return Finish(ops::ExtractAllCommand(session.Get(), input));
    }
    const std::uint64_t rowCount = session.Listing().RowCount();
    const std::vector<RowRange> ranges = *ParseEntryList(*options.entries);  // checked in parsing
    for (const RowRange& range : ranges) {
        if (range.last >= rowCount) {
            PrintNoSuchEntry(range.lastText, static_cast<std::size_t>(rowCount));
            return kExitFailed;
        }
        for (std::uint64_t row = range.first; row <= range.last; ++row) {
            input.selection.push_back(static_cast<std::size_t>(row));
        }
    }
    std::sort(input.selection.begin(), input.selection.end());
    input.selection.erase(std::unique(input.selection.begin(), input.selection.end()),
                          input.selection.end());
    return Finish(ops::ExtractSelectedCommand(session.Get(), input));
}

}  // namespace

void AddExtractCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* command =
        app.add_subcommand("extract", "Write entries to files named <number>.<type> in a folder.");
    command->add_option("ARCHIVE", options->archive, "The archive to extract from")->required();
    command->add_option("DIR", options->dir, "The folder to write to (created if missing)")
        ->required();
    command
        ->add_option("--entries", options->entries,
                     "Entry numbers to extract, such as 2,5,7-9 (default: all)")
        ->type_name("LIST")
        ->check([](const std::string& text) {
            return ParseEntryList(text) ? std::string() : "not a list such as 2,5,7-9";
        });
    command->add_flag("--no-types", options->noTypes,
                      "Do not read entry types; files are named <number>.NA");
    command->add_flag("-v,--verbose", options->verbose, "Print the log on stderr");
    command->callback([options, &run] { run = [options] { return RunExtract(*options); }; });
}

}  // namespace qrv::cli
