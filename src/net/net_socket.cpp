#include "net/net_socket.h"

#include <limits>

namespace Yx {

NetSocket& NetSocket::Get() {
    static NetSocket s_socket;
    return s_socket;
}

uint32_t NetSocket::SetTimeout(uint32_t milliseconds) {
    const uint32_t previous = m_timeoutMs;
    m_timeoutMs = milliseconds;
    return previous;
}

uint32_t TimeoutMsFromSeconds(int32_t seconds) {
    if (seconds <= 0)
        return NetSocket::kNoTimeout;
    const int64_t ms = int64_t(seconds) * 1000;
    return ms > int64_t(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max() : uint32_t(ms);
}

}  // namespace Yx
