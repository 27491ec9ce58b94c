// NetSocket: the settings of the process's network socket that the game
// changes. The time-out is how long a connection may stay silent before the
// session drops it while it monitors its connections: short in play, long
// while a level loads.
//
// One socket per process (Get). Main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class NetSocket {
public:
    // No time-out: silent connections are kept.
    static constexpr uint32_t kNoTimeout = 0;

    static NetSocket& Get();

    // Milliseconds; answers the previous value.
    uint32_t SetTimeout(uint32_t milliseconds);
    uint32_t Timeout() const { return m_timeoutMs; }

private:
    uint32_t m_timeoutMs = kNoTimeout;
};

// Whole seconds of a configuration value as the socket's milliseconds: zero
// or less is no time-out, a value too large for the socket its largest.
uint32_t TimeoutMsFromSeconds(int32_t seconds);

}  // namespace Yx
