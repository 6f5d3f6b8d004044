/*
 * Extracts all entries of an archive, or a chosen set, into a folder. Parsing the command line
 * only fills the shared options and stores a job in run; the archive is read when that job runs.
 * An entry list is parsed twice: as the option's check, where a bad list stops the command line,
 * and again in the job, which can then count on success. Its numbers are compared with the row
 * count only after the analysis, which supplies that count.
 */
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/usage.h"
#include "operations/extract.h"
#include "platform/translate.h"

namespace qrv::cli {
namespace {

// Inclusive at both ends, with first <= last. lastText points into the parsed string, which must
// outlive the range.
struct RowRange {
    std::uint64_t first;
    std::uint64_t last;
    std::string_view lastText;  // as typed, for the message when it is out of range
};

// One entry number, as EntryNumber() takes it; else what is wrong with it.
std::variant<std::uint64_t, std::string> ParseNumber(std::string_view text) {
    if (text.empty()) {
        return std::string("an entry number is missing: give a list such as 2,5,7-9");
    }
    if (std::string problem = EntryNumber()(std::string(text)); !problem.empty()) {
        return problem;
    }
    std::uint64_t value = 0;
    // Relies on the check above: from_chars would leave value at 0 on failure, and its result is
    // not looked at.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// "2,5,7-9": numbers and ascending ranges, separated by commas, no blanks; else what
// is wrong with it.
std::variant<std::vector<RowRange>, std::string> ParseEntryList(std::string_view text) {
    std::vector<RowRange> ranges;
    // Each pass takes the text up to the next comma: "2,7-9" gives {2, 2} and then {7, 9}.
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const auto dash = item.find('-');
        // A "-" first is a minus sign, not a range.
        const auto first = ParseNumber(dash == 0 ? item : item.substr(0, dash));
        if (const auto* problem = std::get_if<std::string>(&first)) {
            return *problem;
        }
        // A single number is its own end. The split is at the first dash, so "2-5-7" leaves "5-7"
        // to be judged as one number, and "3-" leaves an empty text, reported as a missing number.
        const std::string_view lastText =
            dash == std::string_view::npos || dash == 0 ? item : item.substr(dash + 1);
        const auto last = ParseNumber(lastText);
        if (const auto* problem = std::get_if<std::string>(&last)) {
            return *problem;
        }
        // Equal ends pass, so "4-4" is entry 4. Refusing "9-7" here lets RunExtract compare only
        // the end with the row count.
        if (std::get<std::uint64_t>(last) < std::get<std::uint64_t>(first)) {
            return "\"" + std::string(item) + "\" runs backwards";
        }
        ranges.push_back({std::get<std::uint64_t>(first), std::get<std::uint64_t>(last), lastText});
        if (comma == std::string_view::npos) {
            return ranges;
        }
        // After a trailing comma the text is empty, so the next pass reports a missing number
        // instead of accepting "2,".
        text.remove_prefix(comma + 1);
    }
}

struct ExtractOptions {
    std::string archive;
    std::string dir;
    // Unset means all entries; an empty list is not the same and fails the check.
    std::optional<std::string> entries;
    bool noTypes = false;
    bool overwrite = false;
    bool skipExisting = false;
    bool quiet = false;
    bool verbose = false;
};

// The closing line of an extraction: what was written where, and what was found there.
std::string Summary(const ExtractOptions& options, const ops::ExtractedFiles& counts) {
    std::string line = Fill(Tr("已提取{1}个文件到{2}"), counts.written, options.dir);
    // The option decides how differing is worded: as replaced here, as kept below. With 5 written
    // and 2 differing, --overwrite reports 5 files extracted, 2 of them replacing other content.
    if (options.overwrite && counts.differing > 0) {
        line += Fill(Tr("，其中{1}个替换了内容不同的文件"), counts.differing);
    }
    if (counts.unchanged > 0) {
        line += Fill(Tr("，{1}个已相同未改写"), counts.unchanged);
    }
    if (options.skipExisting && counts.differing > 0) {
        line += Fill(Tr("，{1}个内容不同已保留"), counts.differing);
    }
    return line;
}

int RunExtract(const ExtractOptions& options) {
    CliSession session(options.verbose);
    if (!session.Analyse(options.archive,
                         {.types = !options.noTypes, .verbose = options.verbose})) {
        return kExitFailed;
    }
    // The flags exclude each other in parsing, so the order of these tests does not matter.
    const ops::ExistingFiles existing = options.overwrite ? ops::ExistingFiles::ReplaceDiffering
                                        : options.skipExisting
                                            ? ops::ExistingFiles::KeepDiffering
                                            : ops::ExistingFiles::RefuseDiffering;
    ops::CommandInput input{.archivePath = options.archive, .extractionDir = options.dir};
    ops::ExtractedFiles counts;
    ops::OperationResult result;
    if (!options.entries) {
        result = ops::ExtractAllCommand(session.Get(), input, existing, &counts);
    } else {
        const std::uint64_t rowCount = session.Listing().RowCount();
        // Checked in parsing.
        const auto ranges = std::get<std::vector<RowRange>>(ParseEntryList(*options.entries));
        for (const RowRange& range : ranges) {
            // Rows count from 0: with 10 entries the last is 9, and "7-10" is reported as "10".
            // Checking before the loop also keeps a huge range from being expanded into the
            // selection.
            if (range.last >= rowCount) {
                PrintNoSuchEntry(range.lastText, static_cast<std::size_t>(rowCount));
                return kExitFailed;
            }
            for (std::uint64_t row = range.first; row <= range.last; ++row) {
                input.selection.push_back(static_cast<std::size_t>(row));
            }
        }
        // The list may overlap and be in any order: "5,2-3,3" becomes 2, 3, 5. unique drops only
        // equal neighbours, so the sort must come first.
        std::sort(input.selection.begin(), input.selection.end());
        input.selection.erase(std::unique(input.selection.begin(), input.selection.end()),
                              input.selection.end());
        result = ops::ExtractSelectedCommand(session.Get(), input, existing, &counts);
    }
    if (result.outcome == ops::Outcome::Done && !options.quiet) {
        std::fprintf(stderr, "%s\n", Summary(options, counts).c_str());
    }
    return Finish(result);
}

}  // namespace

void AddExtractCommand(CLI::App& app, Runner& run) {
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* command = app.add_subcommand(
        "extract",
        "Write entries to files named <number>.<type> in a folder. A file there that holds "
        "its entry already is left as it is; anything else under an entry's name stops the "
        "command before it writes, unless --overwrite or --skip-existing says what to do.");
    command->add_option("ARCHIVE", options->archive, "The archive to extract from")->required();
    command->add_option("DIR", options->dir, "The folder to write to (created if missing)")
        ->required();
    command
        ->add_option("--entries", options->entries,
                     "Entry numbers to extract, such as 2,5,7-9 (default: all)")
        ->type_name("LIST")
        ->check([](const std::string& text) {
            const auto parsed = ParseEntryList(text);
            const auto* problem = std::get_if<std::string>(&parsed);
            // CLI11 takes an empty string as acceptance and any other as the error text.
            return problem ? *problem : std::string();
        });
    command->add_flag("--no-types", options->noTypes,
                      "Do not read entry types; files are named <number>.NA");
    CLI::Option* overwrite = command->add_flag(
        "--overwrite", options->overwrite,
        "Replace a file or link that has an entry's name but not its bytes (a folder there "
        "still fails)");
    CLI::Option* skip = command->add_flag(
        "--skip-existing", options->skipExisting,
        "Leave whatever has an entry's name but not its bytes as it is, and extract the rest");
    overwrite->excludes(skip);
    command->add_flag("-q,--quiet", options->quiet,
                      "Do not print the closing line that counts the files");
    command->add_flag("-v,--verbose", options->verbose, "Print the log on stderr");
    // The job shares ownership of the options because it outlives this function; run is held by
    // reference and must live through the parse.
    command->callback([options, &run] { run = [options] { return RunExtract(*options); }; });
}

}  // namespace qrv::cli
