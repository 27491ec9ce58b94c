/*
 * Connects one user's profile to the platform client: achievements, statistics reports and sign-in
 * changes. An unlock only marks a store as pending, and the next Tick asks the platform for it.
 * The platform's answers come back through the Internal listener, which forwards them to the
 * callbacks. Tick also raises the start notice once and compares the sign-in state with the one
 * last seen.
 */
#include "net/net_profile.h"

#include <cstdio>

#include "core/trace.h"
#include "platform/online/platform_client.h"

namespace Yx {

// The platform's statistics reports. A received report changes nothing the
// rest of the program reads; a failed store is passed on, so that a failure
// is never taken for success.
class NetProfile::Internal final : public OnlineListener {
public:
    Internal(PlatformClient& client, NetProfileCallbacks* callbacks) : m_client(client), callbacks(callbacks) {
        m_client.AddListener(this);
    }
    // The client must not keep a pointer to a destroyed listener.
    ~Internal() override { m_client.RemoveListener(this); }

    void OnStatsReceived(uint32_t appId, uint64_t, bool success) override {
        if (appId != m_client.AppId())
            return;
        if (!success)
            Trace::Printf(TT_Net, TL_Warning, "The platform did not send the user's statistics");
        // The callback is told of failure, not success, hence the inversion.
        if (callbacks != nullptr)
            callbacks->OnStatsReceived(!success);
    }
    void OnStatsStored(uint32_t appId, uint64_t, bool success, bool noSpace) override {
        if (appId != m_client.AppId() || success)
            return;
        Trace::Printf(TT_Net, TL_Warning, "The platform could not store the achievements%s",
                      noSpace ? ": no space left" : "");
        if (callbacks != nullptr)
            callbacks->OnAchievementWriteFailed(noSpace);
    }

    // Set by an unlock and cleared by the next Tick, so several unlocks between two ticks share
    // one store.
    bool storePending = false;
    bool signedIn = false;

private:
    PlatformClient& m_client;

public:
    NetProfileCallbacks* callbacks;
};

NetProfile::NetProfile(PlatformClient& client, int32_t userIndex, NetProfileCallbacks* callbacks)
    : m_client(client),
      m_internal(new Internal(client, callbacks)),
      m_userIndex(userIndex),
      m_callbacks(callbacks),
      m_achievementNames(kMEMTAG_Container) {
    if (client.HasUserInterface()) {
        m_userId = client.UserId();
        m_internal->signedIn = client.IsLoggedOn();
    }
    // The listener is already registered here, so the answer to this request can reach it.
    if (m_internal->signedIn && client.HasUserStatsInterface())
        client.RequestCurrentStats();
}

NetProfile::~NetProfile() = default;

void NetProfile::SetAchievementName(int32_t id, const char* name) {
    // Ids become unsigned keys by the same cast in each lookup, so a negative id still finds its
    // own name.
    m_achievementNames.Set(uint32_t(id), String(name != nullptr ? name : ""));
}

const char* NetProfile::AchievementName(int32_t id) const {
    const String* named = m_achievementNames.Find(uint32_t(id));
    return named != nullptr ? named->CStr() : nullptr;
}

bool NetProfile::UnlockAchievement(int32_t id) {
    if (!m_client.HasUserStatsInterface())
        return false;
    // An id without a set name is sent as its decimal text, 7 as "7". The longest int32_t takes 12
    // bytes with its terminator, so it fits.
    char decimal[16];
    const char* name = decimal;
    if (const String* named = m_achievementNames.Find(uint32_t(id)))
        name = named->CStr();
    else
        std::snprintf(decimal, sizeof(decimal), "%d", id);
    if (!m_client.SetAchievement(name))
        return false;
    m_internal->storePending = true;
    return true;
}

void NetProfile::Tick(float /*frameTime*/, bool inputReady) {
    if (!m_notifiedStart && inputReady) {
        m_notifiedStart = true;
        if (m_callbacks != nullptr)
            m_callbacks->OnStart();
    }
    if (m_internal->storePending) {
        if (m_client.HasUserStatsInterface())
            m_client.StoreStats();
        m_internal->storePending = false;
    }
    // Only a change raises the callback. The constructor recorded the first state, so a user
    // already signed in then causes no notice.
    const bool signedIn = m_client.HasUserInterface() && m_client.IsLoggedOn();
    if (signedIn != m_internal->signedIn) {
        m_internal->signedIn = signedIn;
        if (m_callbacks != nullptr)
            m_callbacks->OnSignInChanged(false, false, 1);
    }
}

}  // namespace Yx
