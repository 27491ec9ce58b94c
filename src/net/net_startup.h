// The network start-up of the program: the host's name, the started flag
// and its shut-down; the operating system's user name; the platform's
// logged-on state; and the listener through which the platform's lobby-join
// request reaches the session manager.
//
// This system has no socket library to start, so the start-up cannot fail.
// The message registry is static data: neither the start-up nor the
// shut-down touches it.
//
// Threading: main thread.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "platform/online/platform_client.h"

namespace Yx {

class NetNotifierCallbacks;
class WString;

// 0 on success, -1 on failure. Reads the host name (cut at its first ".";
// "(error)" when the system cannot say) and marks the network started; once
// started, later calls do nothing and answer 0. The application calls it
// once at start-up, after it recorded the main thread.
int32_t NetStartup();
// When the network was started: clears the flag and shuts the installed
// platform client down.
void NetShutdown();
bool IsNetworkStarted();
// The host name NetStartup read; empty before.
const char* NetHostName();
// The text of a system host name before its first ".".
String NetShortHostName(const char* systemName);

// The operating system's name of the current user (at most 63 characters);
// false, with name unchanged, when there is none.
bool NetGetLocalUserName(WString& name);

// Whether the platform reports its user as logged on.
bool NetIsLoggedOn(const PlatformClient& client);

// Keeps the lobby of the platform's last lobby-join request and tells the
// notifier (user index 0). Registered with the client while it lives; the
// client must outlive it. Owned by the session manager.
class NetJoinRequestListener final : public OnlineListener {
public:
    NetJoinRequestListener(PlatformClient& client, NetNotifierCallbacks* notifier);
    ~NetJoinRequestListener() override;
    NetJoinRequestListener(const NetJoinRequestListener&) = delete;
    NetJoinRequestListener& operator=(const NetJoinRequestListener&) = delete;

    // 0 until a request arrives (or one is set: a lobby named on the
    // command line).
    uint64_t RequestedLobby() const { return m_lobby; }
    void SetRequestedLobby(uint64_t lobby) { m_lobby = lobby; }

    void OnLobbyJoinRequested(uint64_t lobby, uint64_t inviter) override;

private:
    PlatformClient& m_client;
    NetNotifierCallbacks* m_notifier;
    uint64_t m_lobby = 0;
};

}  // namespace Yx
