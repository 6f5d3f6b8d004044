#pragma once

#include <string>

namespace qrv::cli {

// Exit codes of every qrv command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;  // refused or failed; the message went to stderr
inline constexpr int kExitUsage = 2;

struct ListOptions {
    std::string archive;
    bool noTypes = false;
    bool json = false;
    bool verbose = false;
};

struct VerifyOptions {
    std::string archive;
};

int RunList(const ListOptions& options);
int RunVerify(const VerifyOptions& options);

}  // namespace qrv::cli
