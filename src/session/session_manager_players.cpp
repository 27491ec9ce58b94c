// The session manager's players and notices: players arriving and leaving,
// the party following its host, the unconnected player shown, the
// platform's join requests and system notices, and the telemetry log.
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/seam_registry.h"
#include "core/trace.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "game/rules/stat_list.h"
#include "net/net_game_session.h"
#include "net/net_lobby.h"
#include "net/net_session.h"
#include "net/session_messages.h"
#include "net/setup_data.h"
#include "platform/online/platform_client.h"
#include "profile/game_profile.h"
#include "resources/files/file_system.h"
#include "session/session_manager.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "ui/modal_dialog.h"

namespace Yx {

namespace {

// Shared by the whole process, not held per manager. While it is null, CheckUnconnected still
// tracks the player but shows nothing.
SessionManager::UnconnectedNotice g_unconnectedNotice = nullptr;
// Main thread only; empty: the file system's write root.
String g_telemetryRoot;

constexpr double kUnconnectedPeriod = 1.0;
// Why a player left: the game quit under it.
constexpr int32_t kLeftReason_Quit = 23;
constexpr int32_t kOutcome_Quit = 4;
constexpr int32_t kOutcome_Left = 5;
// The notices' dialog modes: one button; the scores notice's own.
constexpr int32_t kNoticeModeOk = 1;
constexpr int32_t kNoticeModeScores = 3;

}  // namespace

// Returns the previous notice, so a caller can put it back later. Null turns the notice off.
SessionManager::UnconnectedNotice SessionManager::SetUnconnectedNotice(UnconnectedNotice notice) {
    const UnconnectedNotice previous = g_unconnectedNotice;
    g_unconnectedNotice = notice;
    return previous;
}

// The HUD's notice of a player not connected yet.
YX_SEAM("SessionManager::SetUnconnectedNotice", "session", g_unconnectedNotice != nullptr);

void SessionManager::SetTelemetryRoot(const String& folder) { g_telemetryRoot = folder; }

SessionLocalTime SessionManager::LocalTimeNow() {
    const time_t now = time(nullptr);
    struct tm local {};
    SessionLocalTime stamp;
    // If the conversion fails, the default stamp is returned rather than a half-filled one.
    if (localtime_r(&now, &local) == nullptr)
        return stamp;
    // The C library counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
    stamp.year = local.tm_year + 1900;
    stamp.month = local.tm_mon + 1;
    stamp.day = local.tm_mday;
    stamp.hour = local.tm_hour;
    stamp.minute = local.tm_min;
    stamp.second = local.tm_sec;
    return stamp;
}

// Reports a player only when the answer changes, not on each check. Without a network session the
// answer is -1, which also resets the memory, so the same player can be reported again later.
void SessionManager::CheckUnconnected() {
    m_unconnectedTimer = kUnconnectedPeriod;
    const NetSession* net = CurrentNet();
    const int32_t player = net != nullptr ? net->FindUnconnectedPlayer() : -1;
    if (player == m_lastUnconnected)
        return;
    m_lastUnconnected = player;
    if (player >= 0 && g_unconnectedNotice != nullptr)
        g_unconnectedNotice(player);
}

String SessionManager::TelemetryStamp(const SessionLocalTime& time) {
    // The order is month, day, year: 3 February 2025 at 04:05:06 gives 02032025_040506. Names
    // therefore do not sort by date across years.
    return String::Format("%02d%02d%d_%02d%02d%02d", time.month, time.day, time.year, time.hour, time.minute,
                          time.second);
}

void SessionManager::WriteTelemetryLog() {
    // Restarted before anything can fail, so a folder that cannot be written is tried again only
    // after a full period.
    m_telemetryTimer = kTelemetryPeriod;
    const String& root = g_telemetryRoot.IsEmpty() ? FileSystem::Root(kRootWrite) : g_telemetryRoot;
    if (root.IsEmpty())
        return;
    // The name comes from the stored m_telemetryTime, not from the present time. While that stays
    // the same, each write replaces the previous log, as the file is opened with "w".
    m_telemetryName = TelemetryStamp(m_telemetryTime);
    const String folder = String::Format("%s/Telemetry", root.CStr());
    const String path = String::Format("%s/Telemetry_%s.log", folder.CStr(), m_telemetryName.CStr());
    std::error_code error;
    // The error code form does not throw, and its result is not examined: if the folder is
    // missing, opening the file fails and is traced.
    std::filesystem::create_directories(folder.CStr(), error);
    std::FILE* file = std::fopen(path.CStr(), "w");
    if (file == nullptr) {
        Trace::Printf(TT_Net, TL_Warning, "The telemetry log '%s' cannot be written", path.CStr());
        return;
    }
    WriteTelemetry(file);
    std::fclose(file);
    ++m_telemetryLogs;
}

// ---- Notices and join requests

namespace {

// Closing a notice lets the same level be asked for again.
void OnNoticeClosed(int32_t, int32_t) {
    // Suppose level 3 was shown. Closing sets the request to 0, the next UpdateSystemNotice copies
    // that 0 to the shown level without a dialog, and a later request for 3 differs again and is
    // displayed.
    if (GameProfile* profile = GameProfile::GetLocal())
        profile->SetRequestedNotice(0);
}

}  // namespace

void SessionManager::UpdateSystemNotice() {
    GameProfile* profile = GameProfile::GetLocal();
    if (profile == nullptr || profile->RequestedNotice() == profile->ShownNotice())
        return;
    const int32_t level = profile->RequestedNotice();
    // Recorded before the range check, so a level outside 1 to 6 is passed over once and not
    // looked at on every update.
    profile->SetShownNotice(level);
    if (level < 1 || level > 6)
        return;
    ModalDialog* dialog = ModalDialog::GameDialog();
    // Levels from 3 up also take the player out of the game below, so dialogs belonging to it are
    // cleared first. Levels 1 and 2 leave them in place.
    if (dialog != nullptr && level >= 3)
        dialog->Clear();
    LineCode title = LineCode::FromId(kLC_TitleDisconnect);
    LineCode text;
    int32_t mode = kNoticeModeOk;
    switch (level) {
        case 1:
            text = LineCode("KTPC068TEXT");
            break;
        case 2:
            text = LineCode::FromId(kLC_SignedOut_Scores);
            mode = kNoticeModeScores;
            break;
        case 3:
            // The same level has two texts, depending on whether the client is still logged on
            // when the notice is shown.
            text = Client().IsLoggedOn() ? LineCode("KTPC069TEXT") : LineCode::FromId(kLC_LinkDisconnectPS3);
            break;
        case 4:
            title = LineCode::FromId(kLC_TitleSignIn);
            text = LineCode::FromId(kLC_SignedIn);
            break;
        case 5:
            title = LineCode::FromId(kLC_TitleSignOut);
            text = LineCode::FromId(kLC_SignedOutProfile);
            break;
        default:
            text = LineCode::FromId(kLC_LinkDisconnectPS3);
            break;
    }
    ++m_noticesShown;
    if (dialog != nullptr)
        dialog->DisplayLineCodes(title, text, mode, &OnNoticeClosed);
    OnSystemNotice(level <= 2);
}

void SessionManager::LeaveGameForNotice() {
    GameSession* session = Current();
    // With no level ready or no session there is no running game to end, so the manager is reset
    // instead.
    if (!m_levelReady || session == nullptr) {
        Reset();
        return;
    }
    // Only this peer leaves; the others drop it through their session.
    session->EndGame(false, false);
}

// With leave false the game is ended for this peer. With leave true the session is kept, and only
// a join by id, the search and the expiry are called off.
void SessionManager::OnSystemNotice(bool leave) {
    if (!leave) {
        LeaveGameForNotice();
        return;
    }
    m_joiningByID = false;
    // This must come before the state changes: StopSearch checks for kSMS_Finding to keep a member
    // from stopping its host's search.
    StopSearch();
    if (m_state == kSMS_Finding)
        m_state = kSMS_Starting;
    m_findAttempt = 0;
    if (GameSession* session = Current())
        session->SetExpiryTime(0.0);
}

void SessionManager::OnJoinRequested(int32_t userIndex) {
    if (ModalDialog* dialog = ModalDialog::GameDialog())
        dialog->Clear();
    m_dialogState = -1;
    const GameProfile* profile = LocalProfile();
    // Without a local profile, the index chosen last stands in for it.
    const int32_t user = profile != nullptr ? profile->UserIndex() : m_localUserIndex;
    // A request for another user only notes the switch and leaves the game; SelectProfile is not
    // called on this path.
    if (userIndex != user) {
        m_requestedProfile = userIndex;
        m_profileSwitchPending = true;
        LeaveGameForNotice();
        return;
    }
    // A refusal returns before LeaveGameForNotice, so the current game goes on.
    if (!SelectProfile(userIndex))
        return;
    m_lastJoinResult = 0;
    m_requestedProfile = userIndex;
    m_profileSwitchPending = false;
    LeaveGameForNotice();
}

// False if the profile cannot join or the lobby to join is already stacked. m_localUserIndex is
// changed in either case, so a false result does not mean that nothing happened.
bool SessionManager::SelectProfile(int32_t userIndex) {
    GameProfile* profile = LocalProfile();
    if (profile != nullptr && profile->UserIndex() != userIndex)
        CreateProfileFor(userIndex, false, true);
    m_localUserIndex = userIndex;
    if (profile != nullptr && !profile->CheckCanJoin())
        return false;
    // A lobby already stacked is joined already.
    return m_platform.lobbyToJoin == 0 || m_stack.FindBySessionID(m_platform.lobbyToJoin) == nullptr;
}

// ---- Players

void SessionManager::RevalidateMap(int32_t player, GameSession& session) {
    // Only the host of the current session sets its map again, and only for a remote player; its
    // own arrival changes nothing.
    if (&session != Current() || !session.IsHost() || player == session.GetLocalPlayerIndex())
        return;
    session.SetMap(session.Setup().Game().mapID, false);
}

void SessionManager::OnPlayerInfo(GameSession& session, int32_t player) {
    RegisterVoice(session, player);
    UpdateVoiceFlag(player, session);
    RevalidateMap(player, session);
    UpdateSocketRate();
    RefreshAdvertisement(session);
    // The party follows its host into the match the host joined.
    GameSession* hosted = _HostedSession();
    // Sent once this peer's own player is known in the other session, so the party is not sent
    // after a join that never got that far. Members that fail to follow are handled by
    // OnPartyJoinFailed.
    if (hosted != nullptr && hosted != &session && player == session.GetLocalPlayerIndex() && hosted->IsHost())
        hosted->SendMessage(new NetMsgNewSession(session.GetSessionID()));
}

void SessionManager::OnPlayerLeft(GameSession& session, int32_t player, int32_t reason, bool) {
    ForgetVoice(session, player);
    UpdateSocketRate();
    RefreshAdvertisement(session);
    // While the party is still finding, a match that loses any player is given up, through the
    // same channel failure that OnPartyJoinFailed uses.
    if (m_state == kSMS_Finding && session.GetHostType() == kHT_PartyMatch)
        if (NetSession* net = m_stack.NetSessionOf(&session))
            net->OnChannelFailed(kDropReason_Lockstep);
    // Statistics of a departure from a running game: never rule inputs.
    if (&session == Current() && session.Gateway() != nullptr && session.Gateway()->IsRunning() &&
        !session.IsMultiplayer() && session.Setup().CountHumanPlayers() > 0)
        RecordDeparture(session, player, reason == kLeftReason_Quit ? kOutcome_Quit : kOutcome_Left);
}

// The outcome stored is 4 if the reason was 23, the game quitting, and 5 for any other reason.
void SessionManager::RecordDeparture(GameSession& session, int32_t player, int32_t outcome) {
    // The gateway's ticks times the tick length: the same on every peer.
    SetPlayerStat(player, Name::Intern("Outcome"), outcome);
    SetPlayerStat(player, Name::Intern("MatchTime"), float(session.MatchTime()));
}

}  // namespace Yx
