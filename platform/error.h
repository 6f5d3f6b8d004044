#pragma once

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qrv::platform {

// The one error type of the platform layer. what() is the text the user sees
// ("Cannot open file "/a/b.qrv". No such file or directory", "Stream read error", ...);
// the other fields say where it happened, for logs and tests.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message, std::string path = {}, std::int64_t offset = -1,
                   int systemError = 0);

    const std::string& Path() const { return path_; }
    std::int64_t Offset() const { return offset_; }   // -1 when no offset applies
    int SystemError() const { return systemError_; }  // errno, 0 when none

  private:
    std::string path_;
    std::int64_t offset_;
    int systemError_;
};

// errno value carried by an open refused because another open of the same file
// does not allow it. CannotOpen/CannotCreate give it the reason below.
inline constexpr int kSharingViolation = EBUSY;
inline constexpr const char* kSharingViolationReason = "The file is already in use";

// The system's reason for an errno, without trailing blanks or full stops.
std::string SystemReason(int error);

// The error's text, with the system's reason added when the text does not give it
// ("Stream write error (No space left on device)").
std::string TextWithReason(const Error& error);

Error CannotOpen(const std::string& fullPath, int error);
Error CannotCreate(const std::string& fullPath, int error);
Error CannotDelete(const std::string& fullPath, int error);
// "Cannot read folder "<full path>". <reason>": its names could not be read.
Error CannotReadFolder(const std::string& fullPath, int error);
// "Cannot look at file "<full path>". <reason>": what is at the name could not be told.
Error CannotLookAt(const std::string& fullPath, int error);
Error StreamReadError(const std::string& fullPath, std::int64_t offset, int error = 0);
Error StreamWriteError(const std::string& fullPath, std::int64_t offset, int error = 0);

}  // namespace qrv::platform
