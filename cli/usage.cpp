/*
 * Handles command-line mistakes and help requests with clearer answers than the parser alone would
 * give. AnswerBeforeParsing looks at the first argument and either returns an exit code or leaves
 * the line to CLI11. Unknown names, typed directly or after "help", end in the same message, with
 * suggestions drawn from the subcommands registered on the app, so those must be added first.
 */
#include "cli/usage.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"

namespace qrv::cli {
namespace {

// The edits (insert, delete, replace one letter) that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    // One row of the distance table is enough: row[j] holds the edits from the letters of `a`
    // taken so far to the first j of `b`, starting with j insertions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because the next column needs it as its diagonal.
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    // An empty filter yields all registered subcommands; without an argument CLI11 would give only
    // the parsed ones.
    for (const CLI::App* command : app.get_subcommands({})) {
        names.push_back(command->get_name());
    }
    return names;
}

// The commands a mistyped `typed` most likely meant: those it begins, or within two
// edits of it.
std::vector<std::string> NearestCommands(const CLI::App& app, std::string_view typed) {
    std::vector<std::string> nearest;
    for (const std::string& name : CommandNames(app)) {
        // "ver" is three edits from "verify" but begins it, and "plya" is two edits from "play".
        // An empty text begins every name, so it is kept out of the prefix test.
        if ((!typed.empty() && name.rfind(typed, 0) == 0) || EditDistance(typed, name) <= 2) {
            nearest.push_back(name);
        }
    }
    return nearest;
}

int UnknownCommand(const CLI::App& app, const std::string& typed) {
    std::fprintf(stderr, "qrv: unknown command \"%s\"\n", typed.c_str());
    const std::vector<std::string> nearest = NearestCommands(app, typed);
    if (!nearest.empty()) {
        std::string list;
        for (const std::string& name : nearest) {
            list += (list.empty() ? "" : ", ") + name;
        }
        std::fprintf(stderr, "Did you mean: %s?\n", list.c_str());
    }
    std::fprintf(stderr, "Run 'qrv --help' for the list of commands.\n");
    return kExitUsage;
}

}  // namespace

// CLI11 takes an empty string from a validator as acceptance and any other text as the error.
CLI::Validator EntryNumber() {
    return CLI::Validator(
        [](const std::string& text) -> std::string {
            const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                return c >= '0' && c <= '9';
            });
            if (!digits) {
                return "\"" + text + "\" is not an entry number (digits only: no sign or fraction)";
            }
            // The digits are already checked, so only overflow can fail here: 18446744073709551616
            // is one past the largest value.
            std::uint64_t value = 0;
            if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) {
                return "\"" + text + "\" is too large for an entry number";
            }
            return {};
        },
        "", "entry number");
}

std::optional<int> AnswerBeforeParsing(const CLI::App& app, int argc, char** argv) {
    if (argc < 2) {
        std::fputs(app.help().c_str(), stderr);
        return kExitUsage;
    }
    const std::string first = argv[1];
    // Only the first argument is examined, so whatever follows a leading option is CLI11's to
    // judge.
    if (first.empty() || first[0] == '-') {
        return std::nullopt;  // --help, --version, or an option CLI11 reports
    }
    if (first == "help") {
        if (argc == 2) {
            std::fputs(app.help().c_str(), stdout);
            return kExitSuccess;
        }
        // Arguments after the command's name are ignored.
        const std::string name = argv[2];
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == name) {
                // The program's name is passed so that the usage line shows it before the
                // command's.
                std::fputs(command->help(app.get_name()).c_str(), stdout);
                return kExitSuccess;
            }
        }
        return UnknownCommand(app, name);
    }
    const std::vector<std::string> names = CommandNames(app);
    if (std::find(names.begin(), names.end(), first) == names.end()) {
        return UnknownCommand(app, first);
    }
    return std::nullopt;
}

}  // namespace qrv::cli
