/*
 * Starts and stops networking behind one flag, so repeated calls do nothing, and answers queries
 * about host, user and login. Startup caches the short host name; shutdown shuts the platform
 * client down but leaves that name readable. A separate listener records the lobby of a join
 * request and tells the notifier.
 */
#include "net/net_startup.h"

#include <cstring>
#include <string>

#include "core/wstring.h"
#include "net/net_notifier_callbacks.h"
#include "platform/os/os_host.h"

namespace Yx {

namespace {

// The host name's buffer.
constexpr size_t kHostNameBytes = 300;
// The user name's buffer in 16-bit units, the terminator included.
constexpr uint32_t kUserNameUnits = 64;

bool g_networkStarted = false;
char g_hostName[kHostNameBytes] = {};

}  // namespace

String NetShortHostName(const char* systemName) {
    if (systemName == nullptr)
        return String();
    const char* dot = std::strchr(systemName, '.');
    String name;
    // For "pc7.lan" the dot is at offset 3, which leaves "pc7".
    name.Append(systemName, dot != nullptr ? int(dot - systemName) : -1);
    return name;
}

int32_t NetStartup() {
    if (g_networkStarted)
        return 0;
    // No socket library needs starting here: the rest cannot fail.
    const std::string system = OsHostName();
    const String name = NetShortHostName(system.c_str());
    std::memset(g_hostName, 0, sizeof(g_hostName));
    // At most 299 bytes are copied, so the zeroed last byte still ends the string.
    std::strncpy(g_hostName, name.CStr(), sizeof(g_hostName) - 1);
    g_networkStarted = true;
    return 0;
}

void NetShutdown() {
    if (!g_networkStarted)
        return;
    g_networkStarted = false;
    PlatformClient::Get().Shutdown();
}

bool IsNetworkStarted() { return g_networkStarted; }

const char* NetHostName() { return g_hostName; }

bool NetGetLocalUserName(WString& name) {
    const std::string user = OsUserName();
    if (user.empty())
        return false;
    WString wide;
    wide.AppendUtf8(user.c_str(), int(user.size()));
    // With the terminator counted, 63 units is the longest name accepted; on failure the caller's
    // string stays untouched.
    if (wide.Length() == 0 || wide.Length() >= kUserNameUnits)
        return false;
    name = wide;
    return true;
}

bool NetIsLoggedOn(const PlatformClient& client) { return client.IsLoggedOn(); }

NetJoinRequestListener::NetJoinRequestListener(PlatformClient& client, NetNotifierCallbacks* notifier)
    : m_client(client), m_notifier(notifier) {
    // The client is held by reference and must outlive this listener, whose destructor unregisters
    // from it.
    m_client.AddListener(this);
}

NetJoinRequestListener::~NetJoinRequestListener() { m_client.RemoveListener(this); }

void NetJoinRequestListener::OnLobbyJoinRequested(uint64_t lobby, uint64_t) {
    // Stored before the notifier runs, so the callback can already rely on it.
    m_lobby = lobby;
    if (m_notifier != nullptr)
        m_notifier->OnJoinRequested(0);
}

}  // namespace Yx
