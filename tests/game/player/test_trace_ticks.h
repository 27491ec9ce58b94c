// TickOfLine: in which tick a sync-trace line was written, for the
// lock-step tests of the player controllers.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>
#include <sstream>
#include <string>

namespace Yx::test {

// The tick of the trace block (">>> SimTick" line) that holds the first
// line starting with label; -1 when none does.
inline int64_t TickOfLine(const std::string& trace, const std::string& label) {
    std::istringstream in(trace);
    int64_t tick = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(">>> SimTick", 0) == 0)
            tick = std::stoll(line.substr(line.find("0x")), nullptr, 16);
        else if (line.rfind(label, 0) == 0)
            return tick;
    }
    return -1;
}

}  // namespace Yx::test
