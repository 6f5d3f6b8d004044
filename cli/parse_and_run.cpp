/*
 * Wraps a program's run so that parse errors and exceptions become exit codes instead of escaping
 * main.
 */
#include "cli/parse_and_run.h"

#include <cstdio>
#include <exception>

#include "cli/commands.h"
#include "cli/error_message.h"
#include "platform/error.h"

namespace qrv::cli {

int ParseAndRun(CLI::App& app, int argc, char** argv, const char* name,
                const std::function<int()>& run) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 throws for --help too, with code 0; exit() prints the text, and every nonzero code
        // becomes kExitUsage.
        return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
    }
    try {
        return run();
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "%s\n", ErrorMessage(error).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unknown error\n", name);
    }
    return kExitFailed;
}

}  // namespace qrv::cli
