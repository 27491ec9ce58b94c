/*
 * Names the validating device's rules, sorts them into errors and warnings, and does the
 * arithmetic on its counters. Names and severities both hang on the numeric order of RuleId, and
 * Sum uses the severity split to total one class of rules.
 */
#include "platform/gfx/device_counters.h"

namespace Yx::gfx {
namespace {

// Looked up by the value of RuleId, so the order must match the enumeration. A rule added there
// without a name here leaves a null last entry, which still compiles.
constexpr const char* kRuleNames[kRuleCount] = {
    "wrong-thread",        "outside-scene",        "nested-scene",        "lock-locked",       "unlock-unlocked",
    "lock-range",          "draw-no-declaration",  "draw-stream-unbound", "draw-short-stride", "draw-vertex-range",
    "draw-no-indices",     "draw-index-range",     "draw-index-value",    "target-size",       "depth-mismatch",
    "constant-range",      "declaration",          "sampler-number",      "state-value",       "reset-survivors",
    "create-shape",        "shader-blob",          "bind-system-memory",  "bad-argument",      "nooverwrite-managed",
    "discard-not-dynamic", "draw-without-program", "release-off-thread",
};

}  // namespace

const char* RuleIdName(RuleId rule) {
    const auto index = static_cast<uint32_t>(rule);
    return index < kRuleCount ? kRuleNames[index] : "?";
}

// The split is by position: kBadArgument is the last error and kNoOverwriteManaged the first
// warning, so a new error rule has to go before the latter.
RuleSeverity GetRuleSeverity(RuleId rule) {
    return rule >= RuleId::kNoOverwriteManaged ? RuleSeverity::kWarning : RuleSeverity::kError;
}

uint64_t DeviceCounters::Sum(RuleSeverity severity) const {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kRuleCount; ++i)
        if (GetRuleSeverity(static_cast<RuleId>(i)) == severity)
            sum += rules[i];
    return sum;
}

void DeviceCounters::Add(const DeviceCounters& other) {
    // Every member is a uint64_t or an array of them: add them as one run.
    static_assert(sizeof(DeviceCounters) % sizeof(uint64_t) == 0);
    constexpr uint32_t kWords = sizeof(DeviceCounters) / sizeof(uint64_t);
    auto* mine = reinterpret_cast<uint64_t*>(this);
    const auto* theirs = reinterpret_cast<const uint64_t*>(&other);
    for (uint32_t i = 0; i < kWords; ++i)
        mine[i] += theirs[i];
}

}  // namespace Yx::gfx
