/*
 * Turns reports from the platform and from the local profile into actions on the session manager.
 * The platform side passes on mute changes and join requests, rechecks save storage and handles a
 * lost link; the profile side answers whether online play is blocked and reacts to sign-in changes
 * with a notice, a reset or a fresh broadcast of player data. Neither object keeps state beyond
 * its manager: the session and profile a call needs are looked up afresh, and either may be
 * absent.
 */
#include "session/session_callbacks.h"

#include "dialogue/line_codes/line_code_ids.h"
#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "platform/online/platform_client.h"
#include "profile/game_profile.h"
#include "session/session_manager.h"
#include "ui/modal_dialog.h"

namespace Yx {

namespace {

// The notice levels of the session manager's system notices.
constexpr int32_t kNotice_SignedOutOnline = 1;
constexpr int32_t kNotice_LinkLost = 3;
constexpr int32_t kNotice_SignedOut = 5;
constexpr int32_t kNotice_LinkDisconnect = 6;
// The player-data part of the local identity.
constexpr int32_t kPlayerDataGUID = 2;
constexpr int32_t kPlayerDataStats = 4;

// A network game of a platform lobby: the session, its network session
// and a description of host type above 1.
const NetSessionInfo* PlatformGame(SessionManager& manager, GameSession* session) {
    if (session == nullptr || !session->IsMultiplayer())
        return nullptr;
    const NetSession* net = manager.Stack().NetSessionOf(session);
    const NetSessionInfo* description = net != nullptr ? net->Description() : nullptr;
    return description != nullptr && description->hostType > kHT_LAN ? description : nullptr;
}

}  // namespace

// ---- The platform's notices

void NetNotifierCallbackImpl::OnMutesChanged() { m_manager.ResendMutes(); }

void NetNotifierCallbackImpl::OnConnectionChanged(bool connected) {
    if (connected)
        return;
    GameSession* session = m_manager.GetCurrentSession();
    const NetSession* net = session != nullptr ? m_manager.Stack().NetSessionOf(session) : nullptr;
    // Only kHT_None is ruled out here, so a LAN session passes too, unlike in PlatformGame.
    if (net == nullptr || net->Description() == nullptr || net->Description()->hostType == kHT_None ||
        !session->IsMultiplayer())
        return;
    if (GameProfile* profile = GameProfile::GetLocal()) {
        profile->ClearOnlineCaches();
        profile->RaiseNotice(kNotice_LinkDisconnect);
    }
}

void NetNotifierCallbackImpl::OnStorageChanged() {
    GameProfile* profile = GameProfile::GetLocal();
    if (profile == nullptr)
        return;
    // Held to the end of the function, so the storage check runs wholly under the profile's lock.
    GameProfile::LockScope lock(*profile);
    profile->EnsureSaveStorage();
}

void NetNotifierCallbackImpl::OnJoinRequested(int32_t userIndex) { m_manager.OnJoinRequested(userIndex); }

// ---- The profile's reports

bool GameProfileCallbackImpl::IsOnlineBlocked(bool force, int32_t) {
    GameSession* session = m_manager.GetCurrentSession();
    if (session == nullptr)
        return false;
    // Comes after the session test: even a forced query answers false without a current session,
    // but with one it answers true for a local game too.
    if (force)
        return true;
    if (PlatformGame(m_manager, session) == nullptr)
        return false;
    return GameProfile::GetLocal() == nullptr || !m_manager.PlatformUser().IsLoggedOn();
}

void GameProfileCallbackImpl::OnSignInChanged(bool flag, bool reinitialised, bool userChanged) {
    GameProfile* profile = GameProfile::GetLocal();
    const auto raise = [profile](int32_t level) {
        if (profile != nullptr)
            profile->RaiseNotice(level);
    };
    GameSession* session = m_manager.GetCurrentSession();
    if (session == nullptr) {
        // Sessions can be stacked while none is current, for example one still connecting, which
        // GetCurrentSession skips as not live; those are what Reset clears here.
        if (reinitialised && (m_manager.Stack().CountSessions() != 0 || m_manager.SignOutReset())) {
            raise(kNotice_SignedOut);
            m_manager.Reset();
        }
        m_manager.OnProfileCreated();
        return;
    }
    if (reinitialised) {
        raise(kNotice_SignedOut);
        m_manager.OnProfileCreated();
        return;
    }
    const bool loggedOn = m_manager.PlatformUser().IsLoggedOn();
    if (PlatformGame(m_manager, session) != nullptr) {
        if (profile == nullptr || !loggedOn) {
            // With no profile the notice is dropped, but the manager is still told.
            raise(kNotice_LinkLost);
            m_manager.OnProfileCreated();
            return;
        }
    } else if (!flag && userChanged) {
        // The new user's identity goes to everybody.
        session->BroadcastPlayerData(kPlayerDataGUID);
        if (!loggedOn)
            raise(kNotice_SignedOutOnline);
        m_manager.OnProfileChanged();
        return;
    }
    m_manager.UpdateSocketRate();
    // Reached by a platform game whose user is still logged on, and by other sessions when flag is
    // set or the user is unchanged. The mask -1 has every bit set, so all parts are sent.
    session->BroadcastPlayerData(-1);
    m_manager.OnProfileCreated();
}

void GameProfileCallbackImpl::OnControllerLost() {
    if (ModalDialog* dialog = ModalDialog::GameDialog())
        dialog->DisplayLineCodes(LineCode::FromId(kLC_TitleController), LineCode::FromId(kLC_ControllerReconnect),
                                 kSessionDialogModeOk);
}

void GameProfileCallbackImpl::OnStatsChanged() { m_manager.BroadcastPlayerDataAll(kPlayerDataStats); }

bool GameProfileCallbackImpl::InvitePlayer(uint64_t user) {
    GameSession* session = m_manager.GetCurrentSession();
    NetSession* net = session != nullptr ? m_manager.Stack().NetSessionOf(session) : nullptr;
    // A local game has no network session, so inviting from it returns false.
    return net != nullptr && net->Registration().Invite(&user);
}

int32_t GameProfileCallbackImpl::PollSessionEvent() { return m_manager.PollSessionEvent(); }

// Flags is a mask of player-data parts, such as 2 | 4 = 6 for identity and statistics. It goes to
// every stacked session, and nothing is sent without a local profile.
void GameProfileCallbackImpl::SendLocalPlayerInfo(int32_t flags) { m_manager.BroadcastPlayerDataAll(flags); }

}  // namespace Yx
