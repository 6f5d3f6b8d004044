#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/fault_injection.h"
#include "tests/support/temp_dir.h"

namespace qrv::platform {

// A fresh folder per test; no fault plan leaks into or out of a test.
class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override { faults::Reset(); }
    void TearDown() override { faults::Reset(); }

    // Normal form, as the platform layer reports paths (TMPDIR may end in "/").
    std::string File(const std::string& name) const {
        return std::filesystem::path(dir_.File(name)).lexically_normal().string();
    }

    qrv::test::TempDir dir_;
};

// Runs `action`, which must throw platform::Error, and returns that error.
template <typename Action>
Error ErrorFrom(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "expected a platform::Error";
    return Error("(nothing thrown)");
}

inline std::string Text(const qrv::test::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace qrv::platform
