#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "core/archive_verify.h"
#include "platform/file_helpers.h"

namespace qrv::cli {
namespace {

int RunVerify(const std::string& archive) {
    if (!platform::FileExists(archive)) {
        std::fprintf(stderr, "错误：文件不存在！！！\n");
        return kExitFailed;
    }
    const core::VerifyReport report = core::VerifyArchive(archive);
    if (report.WellFormed()) {
        std::printf("QRV文件检查通过：%d个文件，文件长度%lld字节\n", report.entryCount,
                    static_cast<long long>(report.fileLength));
        return kExitSuccess;
    }
    for (const std::string& violation : report.violations) {
        std::printf("%s\n", violation.c_str());
    }
    const auto unlisted =
        report.violationCount - static_cast<std::int64_t>(report.violations.size());
    if (unlisted > 0) {
        std::printf("……另有%lld处问题未列出\n", static_cast<long long>(unlisted));
    }
    std::printf("QRV文件检查未通过：共%lld处问题\n", static_cast<long long>(report.violationCount));
    return kExitFailed;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, Runner& run) {
    auto archive = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "verify", "Check every rule of the archive format; exit 1 and list what is broken.");
    command->add_option("ARCHIVE", *archive, "The archive to check")->required();
    command->callback([archive, &run] { run = [archive] { return RunVerify(*archive); }; });
}

}  // namespace qrv::cli
