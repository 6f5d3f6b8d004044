#pragma once

#include <string>

#include "platform/error.h"

namespace qrv::cli {

// The error's text as the window reports it, with the system's reason added where
// the text does not say it ("Stream write error (No space left on device)").
std::string ErrorMessage(const platform::Error& error);

}  // namespace qrv::cli
