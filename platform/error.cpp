/*
 * Turns an errno into the text and fields of an Error. The file and folder factories write the
 * reason into the message through FileMessage, while the two stream factories keep a fixed text
 * and only store the errno. TextWithReason relies on that stored errno to add a reason where the
 * text lacks one.
 */
#include "platform/error.h"

#include <cstring>
#include <utility>

namespace qrv::platform {

namespace {

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills the buffer).
[[maybe_unused]] const char* ReasonText(const char* result, const char*) {
    // Overload resolution on strerror_r's return type picks one of the two forms at compile time,
    // so the other goes unused. The GNU form may return a fixed string and leave the buffer
    // untouched.
    return result;
}
[[maybe_unused]] const char* ReasonText(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}

std::string FileMessage(const char* verb, const std::string& fullPath, int error,
                        const char* what = "file") {
    // Every EBUSY gets the "in use" wording here, whichever verb is passed.
    const std::string reason =
        error == kSharingViolation ? std::string(kSharingViolationReason) : SystemReason(error);
    return std::string("Cannot ") + verb + " " + what + " \"" + fullPath + "\". " + reason;
}

}  // namespace

Error::Error(const std::string& message, std::string path, std::int64_t offset, int systemError)
    : std::runtime_error(message),
      path_(std::move(path)),
      offset_(offset),
      systemError_(systemError) {}

std::string SystemReason(int error) {
    char buffer[256] = {};
    std::string reason = ReasonText(strerror_r(error, buffer, sizeof buffer), buffer);
    // A mixed tail such as ". " goes too, so the reason fits inside the brackets that
    // TextWithReason adds.
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

std::string TextWithReason(const Error& error) {
    std::string text = error.what();
    // For EBUSY the message holds this layer's own wording, so the search below would miss the
    // system's text and add a second reason.
    if (error.SystemError() != 0 && error.SystemError() != kSharingViolation) {
        const std::string reason = SystemReason(error.SystemError());
        // A CannotOpen text for ENOENT already ends with the system's reason and stays as it is.
        if (text.find(reason) == std::string::npos) {
            text += " (" + reason + ")";
        }
    }
    return text;
}

Error CannotOpen(const std::string& fullPath, int error) {
    return Error(FileMessage("open", fullPath, error), fullPath, -1, error);
}

Error CannotCreate(const std::string& fullPath, int error) {
    return Error(FileMessage("create", fullPath, error), fullPath, -1, error);
}

Error CannotDelete(const std::string& fullPath, int error) {
    return Error(FileMessage("delete", fullPath, error), fullPath, -1, error);
}

Error CannotReadFolder(const std::string& fullPath, int error) {
    return Error(FileMessage("read", fullPath, error, "folder"), fullPath, -1, error);
}

Error CannotLookAt(const std::string& fullPath, int error) {
    return Error(FileMessage("look at", fullPath, error), fullPath, -1, error);
}

// With error 0, TextWithReason has nothing to add and returns just "Stream read error".
Error StreamReadError(const std::string& fullPath, std::int64_t offset, int error) {
    return Error("Stream read error", fullPath, offset, error);
}

Error StreamWriteError(const std::string& fullPath, std::int64_t offset, int error) {
    return Error("Stream write error", fullPath, offset, error);
}

}  // namespace qrv::platform
