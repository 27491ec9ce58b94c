/*
 * Keeps the process's network settings and version record in function-local statics, which exist
 * with their defaults from the first use, and turns dotted address text into an OsIpv4 word.
 */
#include "net/net_settings.h"

#include "platform/os/os_udp.h"

namespace Yx {

namespace {

NetSettings& Record() {
    static NetSettings s_settings;
    return s_settings;
}

NetVersionInfo& VersionRecord() {
    static NetVersionInfo s_version;
    return s_version;
}

}  // namespace

const NetSettings& GetNetSettings() { return Record(); }

NetSettings SetNetSettings(const NetSettings& settings) {
    const NetSettings previous = Record();
    Record() = settings;
    return previous;
}

bool ParseNetIpv4(const char* text, uint32_t& address) {
    constexpr uint32_t kMaxOctet = 255;
    constexpr uint32_t kMaxDigits = 3;
    uint8_t octets[4] = {};
    const char* at = text;
    for (uint32_t i = 0; i < 4; ++i) {
        if (at == nullptr || (i > 0 && *at++ != '.'))
            return false;
        uint32_t value = 0;
        uint32_t digits = 0;
        // Three digits at most keep the value below 1000, so it cannot overflow. A fourth digit is
        // left unread and fails the next test for a dot or the end: "1.2.3.1000" stops at the last
        // 0.
        for (; *at >= '0' && *at <= '9' && digits < kMaxDigits; ++at, ++digits)
            value = value * 10 + uint32_t(*at - '0');
        if (digits == 0 || value > kMaxOctet)
            return false;
        octets[i] = uint8_t(value);
    }
    if (*at != '\0')
        return false;
    address = OsIpv4(octets[0], octets[1], octets[2], octets[3]);
    return true;
}

const NetVersionInfo& GetNetVersionInfo() { return VersionRecord(); }

void SetNetVersionInfo(const NetVersionInfo& version) { VersionRecord() = version; }

}  // namespace Yx
