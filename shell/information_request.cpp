/*
 * Compares the raw argument with fixed spellings and prints with C stdio alone, so no Qt object is
 * needed.
 */
#include "shell/information_request.h"

#include <cstdio>
#include <string_view>

#include "core/version.h"

namespace qrv::shell {
namespace {

constexpr const char* kHelp =
    "Usage: qrv-editor [-v] [ARCHIVE]\n"
    "The window of QRV Editor: list, check, extract, delete, replace and append the\n"
    "entries of the sound archives (.qrv) of the game series.\n"
    "\n"
    "ARCHIVE, when given, is opened and analysed at start.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print this help and exit\n"
    "  -v, --verbose  Print the messages of Qt and of the sound system's libraries\n"
    "                 on stderr (only their errors otherwise)\n"
    "  --version      Print the version and exit\n"
    "\n"
    "Qt's own options (-platform, -style and the others) are taken as well.\n"
    "The command-line tool for the same work is qrv.\n";

}  // namespace

std::optional<int> AnswerInformationRequest(int argc, const char* const* argv) {
    // The program's name counts too, so 2 means one argument. "--help a.qrv" makes 3 and gets no
    // answer here, and argv[1] is not read when it is missing.
    if (argc != 2) {
        return std::nullopt;
    }
    const std::string_view argument = argv[1];
    if (argument == "--version") {
        std::printf("qrv-editor %s\n", core::kVersion);
        return 0;
    }
    if (argument == "--help" || argument == "-h") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // A lone archive path or -v ends up here as well, and so does a misspelt option.
    return std::nullopt;
}

}  // namespace qrv::shell
