/*
 * Builds the preview's log lines from translated patterns, with lengths and failure reasons filled
 * in as text.
 */
#include "preview/preview_lines.h"

#include <cstdio>

#include "operations/entry_bytes.h"
#include "platform/translate.h"

namespace qrv::preview {
namespace {

std::string ReasonText(PreviewFailure reason) {
    switch (reason) {
        case PreviewFailure::NotSound:
            return Tr("不是声音文件");
        case PreviewFailure::Unsupported:
            return Tr("不支持的格式");
        case PreviewFailure::NoAudioOutput:
            return Tr("没有可用的音频输出设备");
        case PreviewFailure::TooLarge:
            return Fill(Tr("文件大于{1}MB"), ops::kMaxEntryInMemory / (1024 * 1024));
    }
    // Reached only by a value outside the enum; the switch returns for each named reason.
    return {};
}

}  // namespace

std::string DurationText(std::int64_t milliseconds) {
    // Adding 500 before the division rounds to the nearest second: 61500 gives 62, shown as
    // "1:02", and 1499 gives 1. 400 gives 0 and is raised to 1 below.
    std::int64_t seconds = (milliseconds + 500) / 1000;
    if (seconds == 0 && milliseconds > 0) {
        seconds = 1;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string StartedLine(std::size_t row, std::int64_t milliseconds) {
    // Zero and negative lengths both count as unknown.
    return milliseconds > 0
               ? Fill(Tr("开始试听第{1}个文件（时长 {2}）"), row, DurationText(milliseconds))
               : Fill(Tr("开始试听第{1}个文件（时长未知）"), row);
}

std::string FailedLine(std::size_t row, PreviewFailure reason) {
    return Fill(Tr("第{1}个文件无法试听：{2}"), row, ReasonText(reason));
}

}  // namespace qrv::preview
