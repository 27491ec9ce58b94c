/*
 * Keeps one process-wide client pointer that Set swaps and Get reads; while it is null, Get hands
 * out a static NullOnline, so callers need no null check.
 */
#include "platform/online/platform_client.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

NullOnline g_nullOnline;
PlatformClient* g_installed = nullptr;

}  // namespace

PlatformClient& PlatformClient::Get() { return g_installed != nullptr ? *g_installed : g_nullOnline; }

PlatformClient* PlatformClient::Set(PlatformClient* client) {
    PlatformClient* previous = g_installed;
    g_installed = client;
    return previous;
}
YX_OPTIONAL_SEAM("PlatformClient::Set", "platform/online", g_installed != nullptr);

// Zeroes size too, so a caller that ignores the answer sees no stale length.
bool NullOnline::IsP2PPacketAvailable(uint32_t* size, int32_t) {
    if (size != nullptr)
        *size = 0;
    return false;
}

bool NullOnline::ReadP2PPacket(void*, uint32_t, uint32_t* size, uint64_t* sender, int32_t) {
    if (size != nullptr)
        *size = 0;
    if (sender != nullptr)
        *sender = 0;
    return false;
}

}  // namespace Yx
