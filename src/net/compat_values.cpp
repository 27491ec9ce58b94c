/*
 * Stores this process's compatibility list and compares two lists by name and hash. The texts only
 * go into the message and never decide the result.
 */
#include "net/compat_values.h"

#include <cstring>

namespace Yx {
namespace {

// Built on first use, so it is ready even for a caller that runs during static initialization.
CompatValues& Local() {
    static CompatValues values;
    return values;
}

// With duplicate names the first entry counts.
const CompatValue* Find(const CompatValues& values, const String& name) {
    for (const CompatValue& value : values)
        if (std::strcmp(value.name.CStr(), name.CStr()) == 0)
            return &value;
    return nullptr;
}

}  // namespace

CompatValues SetLocalCompatValues(const CompatValues& values) {
    CompatValues previous = Local();
    Local() = values;
    return previous;
}

const CompatValues& LocalCompatValues() { return Local(); }

String CompatMismatch(const CompatValues& host, const CompatValues& joiner) {
    for (const CompatValue& ours : host) {
        const CompatValue* theirs = Find(joiner, ours.name);
        if (theirs == nullptr)
            return String::Format("%s: the joining peer has none; the host has %08X:\n%s", ours.name.CStr(), ours.hash,
                                  ours.text.CStr());
        if (theirs->hash != ours.hash)
            return String::Format("%s differs: the host has %08X:\n%s\nthe joining peer has %08X:\n%s",
                                  ours.name.CStr(), ours.hash, ours.text.CStr(), theirs->hash, theirs->text.CStr());
    }
    // The loop above walks the host's names only, so a value that just the joiner has is found
    // here.
    for (const CompatValue& theirs : joiner)
        if (Find(host, theirs.name) == nullptr)
            return String::Format("%s: the host has none; the joining peer has %08X:\n%s", theirs.name.CStr(),
                                  theirs.hash, theirs.text.CStr());
    return String();
}

}  // namespace Yx
