/*
 * Keeps messages in order, hands each to the listeners as it arrives, and splits them into lines
 * only on request.
 */
#include "core/log.h"

namespace qrv::core {

void Log::Append(std::string message, LogKind kind) {
    messages_.push_back(std::move(message));
    // A listener must not append or clear, since the message it gets is a reference into
    // messages_.
    for (const Listener& listener : listeners_) {
        listener(messages_.back(), kind);
    }
}

std::vector<std::string> Log::Lines() const {
    std::vector<std::string> lines;
    for (const std::string& message : messages_) {
        for (std::string& line : SplitMessage(message)) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::vector<std::string> SplitMessage(const std::string& message) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (;;) {
        // "\r\nDone" gives an empty line and "Done"; an empty message gives one empty line.
        const auto end = message.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(message.substr(start));
            return lines;
        }
        lines.push_back(message.substr(start, end - start));
        start = end + 2;
    }
}

}  // namespace qrv::core
