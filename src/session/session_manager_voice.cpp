// The session manager's voice: the chat it owns, who hears the local
// player, the local mutes and what goes over the socket each frame.
// Machine-local: nothing here reaches the Game world.
#include <algorithm>

#include "audio/voice_chat.h"
#include "core/trace.h"
#include "net/net_peer_table.h"
#include "net/net_session.h"
#include "net/session_messages.h"
#include "net/setup_data.h"
#include "platform/online/platform_client.h"
#include "platform/online/platform_voice.h"
#include "profile/game_profile.h"
#include "session/session_manager.h"

namespace Yx {

void SessionManager::CreateVoiceChat() {
    if (m_voice || (m_gameParams.flags & kGameFlag_Voice) == 0)
        return;
    // Without the platform's user interface nothing is captured or sent;
    // received voice still plays.
    if (Client().HasUserInterface() && !m_platformVoice)
        m_platformVoice = std::make_unique<PlatformVoice>();
    m_voice = std::make_unique<VoiceChat>(Client().UserId(), m_platformVoice.get());
    Trace::Printf(TT_Net, TL_Info, "Voice chat created%s", m_platformVoice ? "" : " (receive only)");
}

void SessionManager::DestroyVoiceChat() {
    if (m_voice)
        m_voice->Shutdown();
    m_voice.reset();
    m_voiceUsers.clear();
}

bool SessionManager::IsVoiceTransmitting() const { return m_voice && m_voice->IsRecording(); }

bool SessionManager::IsPlayerTalking(int32_t player) const {
    const GameSession* session = GetCurrentSession();
    if (!m_voice || session == nullptr)
        return false;
    if (player == session->GetLocalPlayerIndex())
        return m_voice->IsSelfTalking();
    return m_voice->IsPeerTalking(session->GetPlayerGUID(player));
}

bool SessionManager::IsPlayerMuted(int32_t player) const {
    const GameSession* session = GetCurrentSession();
    return m_voice && session != nullptr && m_voice->IsPeerMuted(session->GetPlayerGUID(player));
}

// ---- Who hears the local player

bool SessionManager::WantsVoice(int32_t player, const GameSession& session, const NetSession& net) const {
    const SetupData& setup = session.Setup();
    const PlayerSetupData* slot = setup.GetPlayer(player);
    const int32_t local = session.GetLocalPlayerIndex();
    if (slot == nullptr || slot->kind != kST_Human || player == local)
        return false;
    if (m_voice->IsPeerMuted(session.GetPlayerGUID(player)) || slot->mutesLocal)
        return false;
    if (setup.GetTeam(player) == setup.GetTeam(local))
        return true;
    // Opponents hear each other outside the match, or when only the two of
    // them play; in a party match only once it ended.
    const int32_t state = net.GetState();
    if (session.GetHostType() == kHT_PartyMatch)
        return state == kNSS_Ended;
    return state != kNSS_InGame || setup.CountHumanPlayers() == 2;
}

void SessionManager::UpdateVoiceFlag(int32_t player, GameSession& session) {
    NetSession* net = m_stack.NetSessionOf(&session);
    NetPeer* peer = net != nullptr ? net->Players().Peer(player) : nullptr;
    if (!m_voice || peer == nullptr)
        return;
    peer->voiceWanted = WantsVoice(player, session, *net);
}

void SessionManager::UpdateAllVoiceFlags() {
    if (!m_voice)
        return;
    for (int32_t i = 0; i < m_stack.CountSessions(); ++i) {
        GameSession& session = *m_stack.At(i);
        for (uint32_t p = 0; p < session.Setup().PlayerCount(); ++p)
            UpdateVoiceFlag(int32_t(p), session);
    }
}

// ---- Mutes

void SessionManager::SetMute(GameSession& session, int32_t player, bool muted) {
    if (!m_voice || player == session.GetLocalPlayerIndex() || session.Setup().GetPlayerKind(player) != kST_Human)
        return;
    m_voice->SetPeerMuted(session.GetPlayerGUID(player), muted);
    NetMsgSetMute message(uint32_t(player), muted ? 1 : 0);
    session.SendToPlayer(message, player);
    UpdateVoiceFlag(player, session);
}

void SessionManager::SetMute(int32_t player, bool muted) {
    if (GameSession* session = Current())
        SetMute(*session, player, muted);
}

void SessionManager::ResendMutes() {
    if (!m_voice)
        return;
    for (int32_t i = 0; i < m_stack.CountSessions(); ++i) {
        GameSession& session = *m_stack.At(i);
        for (uint32_t p = 0; p < session.Setup().PlayerCount(); ++p) {
            const int32_t player = int32_t(p);
            if (player == session.GetLocalPlayerIndex() || session.Setup().GetPlayerKind(player) != kST_Human)
                continue;
            NetMsgSetMute message(p, m_voice->IsPeerMuted(session.GetPlayerGUID(player)) ? 1 : 0);
            session.SendToPlayer(message, player);
            UpdateVoiceFlag(player, session);
        }
    }
}

// ---- Registrations: one per player of each session, so a player met in
// the party and again in its match stays registered until both are left.

void SessionManager::RegisterVoice(GameSession& session, int32_t player) {
    if (!m_voice)
        return;
    const bool self = player == session.GetLocalPlayerIndex();
    const uint64_t user = self ? Client().UserId() : session.GetPlayerGUID(player);
    if (user == 0)
        return;
    for (const VoiceRegistration& known : m_voiceUsers)
        if (known.session == &session && known.player == player) {
            if (known.user == user)
                return;
            ForgetVoice(session, player);  // the slot changed hands
            break;
        }
    if (self)
        m_voice->AddSelf();
    else
        m_voice->AddPeer(user);
    m_voiceUsers.push_back(VoiceRegistration{&session, player, user, self});
}

void SessionManager::ReleaseVoice(const VoiceRegistration& registration) {
    if (registration.self)
        m_voice->RemoveSelf();
    else
        m_voice->RemovePeer(registration.user);
}

void SessionManager::ForgetVoice(GameSession& session, int32_t player) {
    if (!m_voice)
        return;
    for (size_t i = 0; i < m_voiceUsers.size(); ++i)
        if (m_voiceUsers[i].session == &session && m_voiceUsers[i].player == player) {
            ReleaseVoice(m_voiceUsers[i]);
            m_voiceUsers.erase(m_voiceUsers.begin() + std::ptrdiff_t(i));
            return;
        }
}

void SessionManager::PruneVoice() {
    if (!m_voice || m_voiceUsers.empty())
        return;
    auto stacked = [&](const GameSession* session) {
        for (int32_t i = 0; i < m_stack.CountSessions(); ++i)
            if (m_stack.At(i) == session)
                return true;
        return false;
    };
    for (size_t i = m_voiceUsers.size(); i-- > 0;)
        if (!stacked(m_voiceUsers[i].session)) {
            ReleaseVoice(m_voiceUsers[i]);
            m_voiceUsers.erase(m_voiceUsers.begin() + std::ptrdiff_t(i));
        }
}

// ---- The frame

void SessionManager::SendCapturedVoice() {
    GameSession* session = Current();
    if (session != nullptr && m_voice->CapturedLength() > 0)
        session->SendVoiceToAll(m_voice->Captured(), m_voice->CapturedLength());
}

void SessionManager::PlayReceivedVoice() {
    const GameProfile* profile = GameProfile::GetLocal();
    GameSession* session = Current();
    NetSession* net = session != nullptr ? m_stack.NetSessionOf(session) : nullptr;
    if (profile == nullptr || !profile->AllowsVoice() || net == nullptr)
        return;
    for (uint32_t p = 0; p < session->Setup().PlayerCount(); ++p) {
        NetPeer* peer = net->Players().Peer(int32_t(p));
        if (peer == nullptr || !peer->voiceWanted)
            continue;
        const uint32_t length = net->ReadVoice(int32_t(p));
        if (length > 0)
            m_voice->PlayVoice(session->GetPlayerGUID(int32_t(p)), peer->voiceBuffer.Data(), length);
    }
}

}  // namespace Yx
