/*
 * Decides, call by call, whether a system call is to fail, from a running count and one plan per
 * kind. Check runs the hook, then counts, then compares the count with the plan; Record only
 * passes changes on. All of it is process-wide state without locks, and it lasts until Reset.
 */
#include "platform/fault_injection.h"

#include <array>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

namespace qrv::platform {

const char* CallName(Call kind) {
    switch (kind) {
        case Call::Open:
            return "open";
        case Call::Create:
            return "create";
        case Call::Read:
            return "read";
        case Call::Write:
            return "write";
        case Call::Sync:
            return "sync";
        case Call::Rename:
            return "rename";
        case Call::Link:
            return "link";
        case Call::Truncate:
            return "truncate";
        case Call::Allocate:
            return "allocate";
        case Call::Unlink:
            return "unlink";
        case Call::Mkdir:
            return "mkdir";
        case Call::Look:
            return "look";
    }
    return "?";
}

namespace faults {

namespace {

// Look must stay the last kind: the counters and plans are indexed by enum value, and a kind past
// the end would overrun them.
static_assert(static_cast<int>(Call::Look) + 1 == kCallKinds);

// The default failAt is a number no count reaches in practice, so a kind without a plan passes.
struct Plan {
    long failAt = std::numeric_limits<long>::max();  // call number of the first failure
    int error = 0;
    bool persistent = false;
};

// Single-threaded test seam: plain globals keep Check() to an increment and a compare.
std::array<long, kCallKinds> counts{};
std::array<Plan, kCallKinds> plans{};
std::function<void(Call)> hook;
bool inHook = false;
std::function<void(const Change&)> recorder;

std::size_t Index(Call kind) {
    return static_cast<std::size_t>(kind);
}

}  // namespace

void FailNth(Call kind, long n, int error, bool persistent) {
    if (n < 1 || error <= 0) {
        throw std::invalid_argument("faults::FailNth needs n >= 1 and an errno > 0");
    }
    // The relative n becomes an absolute call number: after 3 opens, n = 2 stores 5, so open 4
    // runs and open 5 fails.
    plans[Index(kind)] = Plan{counts[Index(kind)] + n, error, persistent};
}

void SetHook(std::function<void(Call)> newHook) {
    hook = std::move(newHook);
}

void SetRecorder(std::function<void(const Change&)> newRecorder) {
    recorder = std::move(newRecorder);
}

bool Recording() {
    return static_cast<bool>(recorder);
}

void Record(const Change& change) {
    if (recorder) {
        recorder(change);
    }
}

// Counts and plans are cleared together because failAt is measured against the count.
void Reset() {
    counts.fill(0);
    plans.fill(Plan{});
    hook = nullptr;
    recorder = nullptr;
}

long Count(Call kind) {
    return counts[Index(kind)];
}

int Check(Call kind) {
    // Calls made by the hook itself return here, before counting, which also stops the hook from
    // calling itself endlessly.
    if (inHook) {
        return 0;
    }
    if (hook) {
        inHook = true;
        try {
            hook(kind);
        } catch (...) {
            // Left set, the flag would make every later Check return 0. A call whose hook throws
            // is not counted.
            inHook = false;
            throw;
        }
        inHook = false;
    }
    const std::size_t i = Index(kind);
    // Counting comes after the hook, so a hook that plans a failure with n = 1 for this kind hits
    // the very call it runs before.
    const long n = ++counts[i];
    const Plan& plan = plans[i];
    if (n < plan.failAt) {
        return 0;
    }
    // Past failAt, a plan that is not persistent is spent and lets calls run again.
    return n == plan.failAt || plan.persistent ? plan.error : 0;
}

}  // namespace faults
}  // namespace qrv::platform
