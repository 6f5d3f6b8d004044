/*
 * Checks how the log splits messages into lines while passing each message whole to its listener,
 * and which error texts get a closing full stop.
 */
#include <gtest/gtest.h>

#include "core/error_report.h"
#include "core/log.h"

namespace qrv::core {
namespace {

TEST(Log, LeadingLineBreakShowsAnEmptyLineAndListenersSeeEachMessage) {
    Log log;
    std::vector<std::string> seen;
    log.Attach([&](const std::string& message, LogKind) { seen.push_back(message); });
    // The break at the front opens an empty line, so two messages make three lines, while the
    // listener still gets two.
    log.Append("\r\n正在创建临时文件...");
    log.Append("提取完毕!");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"", "正在创建临时文件...", "提取完毕!"}));
    EXPECT_EQ(seen, log.Messages());
    log.Clear();
    EXPECT_TRUE(log.Lines().empty());
}

// The cases fit a comparison of the last byte with '.' (0x2E): 'r' and '0' lie above it, while
// '!', ')' and the blank lie below. A Chinese character in UTF-8 ends in a byte of 0x80 or more,
// which counts as higher only when read as unsigned.
TEST(ErrorReportText, AppendsFullStopOnlyAfterHigherCharacters) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"Stream read error", "Stream read error."},
        {"Cannot open file \"/a\". No such file or directory",
         "Cannot open file \"/a\". No such file or directory."},
        {"ends with dot.", "ends with dot."},
        {"ends with bang!", "ends with bang!"},
        {"ends with paren)", "ends with paren)"},
        {"ends with blank ", "ends with blank "},
        {"version 10", "version 10."},
        {"文件不存在", "文件不存在."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorReportText(c.text), c.shown) << c.text;
    }
}

}  // namespace
}  // namespace qrv::core
