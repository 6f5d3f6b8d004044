#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qrv::core {

// Whether a message reports progress or something the user must know even when
// only problems are shown (qrv without -v prints only those).
enum class LogKind { Step, Problem };

// The append-only message log. A message that begins with "\r\n" shows an empty
// line before its text. Front ends attach listeners to show messages as they come.
class Log {
  public:
    using Listener = std::function<void(const std::string& message, LogKind kind)>;

    void Append(std::string message, LogKind kind = LogKind::Step);
    void Clear() { messages_.clear(); }
    void Attach(Listener listener) { listeners_.push_back(std::move(listener)); }

    const std::vector<std::string>& Messages() const { return messages_; }
    // The log as shown: each message split at its line breaks.
    std::vector<std::string> Lines() const;

  private:
    std::vector<std::string> messages_;
    std::vector<Listener> listeners_;
};

// Splits one message at "\r\n" into the lines it shows as.
std::vector<std::string> SplitMessage(const std::string& message);

}  // namespace qrv::core
