#include "preview/preview_lines.h"

#include <cstdio>

#include "operations/entry_bytes.h"

namespace qrv::preview {
namespace {

std::string ReasonText(PreviewFailure reason) {
    switch (reason) {
        case PreviewFailure::NotSound:
            return "不是声音文件";
        case PreviewFailure::Unsupported:
            return "不支持的格式";
        case PreviewFailure::NoAudioOutput:
            return "没有可用的音频输出设备";
        case PreviewFailure::TooLarge:
            return "文件大于" + std::to_string(ops::kMaxEntryInMemory / (1024 * 1024)) + "MB";
    }
    return {};
}

}  // namespace

std::string DurationText(std::int64_t milliseconds) {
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
    const std::string length =
        milliseconds > 0 ? "（时长 " + DurationText(milliseconds) + "）" : "（时长未知）";
    return "开始试听第" + std::to_string(row) + "个文件" + length;
}

std::string FailedLine(std::size_t row, PreviewFailure reason) {
    return "第" + std::to_string(row) + "个文件无法试听：" + ReasonText(reason);
}

}  // namespace qrv::preview
