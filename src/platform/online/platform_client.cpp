#include "platform/online/platform_client.h"

namespace Yx {

namespace {

UnavailablePlatformClient g_unavailable;
PlatformClient* g_installed = nullptr;

}  // namespace

PlatformClient& PlatformClient::Get() { return g_installed != nullptr ? *g_installed : g_unavailable; }

PlatformClient* PlatformClient::Set(PlatformClient* client) {
    PlatformClient* previous = g_installed;
    g_installed = client;
    return previous;
}

}  // namespace Yx
