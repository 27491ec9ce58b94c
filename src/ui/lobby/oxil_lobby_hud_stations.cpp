// The lobby's stations and the lobby bar: the prompts at the mech bays,
// the commander and the radio room, the host's station locks, the avatar's
// forced move to a station, the sign over the station, the bar's status
// variables (written only when their source changed), the mission offer,
// its projection and the commander's delayed description.
#include <cmath>

#include "audio/data/sound_cue.h"
#include "core/euler.h"
#include "core/trace.h"
#include "core/quat.h"
#include "effects/effect_manager.h"
#include "effects/effect.h"
#include "game/combat/combat_physics.h"
#include "game/mechs/co_mech.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/rules/data/experience.h"
#include "game/rules/lobby_rules.h"
#include "net/rules_level_list.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/script/script_object_args.h"
#include "profile/game_profile.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/hud_writes.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/oxil_hud_vars.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {

namespace {

// Sign kinds: 0 to 3 are the bays of the players with those indices, then come the commander and
// the radio room. StationModeOf turns a kind into a mode; the station locks use mode values, not
// kinds.
constexpr int32_t kCommanderKind = 4;
constexpr int32_t kRadioRoomKind = 5;
constexpr int32_t kLastBayKind = 3;
// Counted in UTF-16 units of the original name, before any slash is doubled.
constexpr int32_t kMaxSignName = 63;
constexpr const char* kMissionShotProjection = "Particles/Effects/UI/MapProjections/Mission_E_02/Mission_E_02";
constexpr const char* kOverviewProjection = "Particles/Effects/UI/MapProjections/Misc/OverviewShot_A";

// Names of the movie variables, interned once and shared by the writers below. Their spelling has
// to match the variables in the movies.
struct StationVars {
    Name hintbar = Name::Intern("g_bShowHintbar");
    Name rank = Name::Intern("g_bShowRank");
    Name searchStatus = Name::Intern("g_bShowSearchStatus");
    Name players = Name::Intern("g_bShowPlayers");
    Name countdown = Name::Intern("g_bShowCountdown");
    Name signs = Name::Intern("g_bShowSigns");
    Name signType = Name::Intern("g_iSignType");
    Name playerName = Name::Intern("g_sPlayerName");
    Name myMech = Name::Intern("g_bMyMech");
    Name signGamepad = Name::Intern("g_bSignGamepad");
    Name signX = Name::Intern("g_iSignX");
    Name signY = Name::Intern("g_iSignY");
    Name xp = Name::Intern("g_uiXP");
    Name xpPercentage = Name::Intern("g_uiXPPercentage");
    Name rankValue = Name::Intern("g_uiRank");
    Name cash = Name::Intern("g_uiCash");
    Name searching = Name::Intern("g_bSearching");
    Name voice = Name::Intern("g_ShowVoiceTransmit");
    Name names = Name::Intern("g_aNames");
    Name ready = Name::Intern("g_aReady");
    Name mission = Name::Intern("g_sMission");
    Name missionChanged = Name::Intern("g_bMissionChanged");
    Name pendingLaunch = Name::Intern("g_bPendingLaunch");
    Name launchTimer = Name::Intern("g_fLaunchTimer");
};
// Built on first use and kept, so the per-frame updates do not intern the names again.
const StationVars& StationVarsOf() {
    static const StationVars vars;
    return vars;
}

// Rejects NaN and infinity before a position is converted to integers, sent to the session or
// given to an effect.
bool FiniteVec(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// ---- Pure parts.

int32_t OxilLobbyHud::ExperiencePercentage(uint32_t xp, const Array<uint32_t>& thresholds, uint32_t cap,
                                           uint32_t rank) {
    // Tested first, so experience at or above the cap reads as full whatever the rank says.
    if (xp >= cap)
        return 100;
    // Signed arithmetic: a missing upper threshold (the last rank) or one
    // not above the lower would wrap or divide by zero.
    auto threshold = [&](int64_t index, bool& present) -> int64_t {
        // The index is signed because rank 0 asks for entry -1, which counts as missing and gives
        // a lower bound of 0.
        present = index >= 0 && index < int64_t(thresholds.Count());
        return present ? int64_t(thresholds[uint32_t(index)]) : 0;
    };
    bool hasLower = false;
    bool hasUpper = false;
    // A rank's span runs from entry rank - 1 to entry rank. With thresholds 100, 300 and 600, rank
    // 2 spans 300 to 600, so 450 experience gives 100 x 150 / 300 = 50.
    const int64_t lower = threshold(int64_t(rank) - 1, hasLower);
    const int64_t upper = threshold(int64_t(rank), hasUpper);
    if (!hasUpper || upper <= lower)
        return 100;
    const double share = 100.0 * double(int64_t(xp) - lower) / double(upper - lower);
    // Experience below the rank's lower bound gives a negative share and reads as 0.
    if (!(share > 0.0))
        return 0;
    // Rounded down, so 99.9 shows as 99 and the bar is not full before the next rank is reached.
    return share >= 100.0 ? 100 : int32_t(std::floor(share));
}

WString OxilLobbyHud::SignName(const WString& name) {
    // The movies' translator escapes "<" and ">"; a "/" would open a tag,
    // so it is doubled to show as typed. Cut whole code points.
    WString out;
    // A doubled slash counts as one unit here, so the result may be longer than the limit: "a/b"
    // becomes "a//b" but uses 3 units.
    int32_t units = 0;
    const char16_t* text = name.CStr();
    for (uint32_t i = 0; i < name.Length() && units < kMaxSignName; ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A surrogate pair needs two units. With 62 used it would not fit in 63, so the name
            // ends there instead of being cut through the middle of a character. A high surrogate
            // at the very end of the name is dropped as well.
            if (units + 2 > kMaxSignName || i + 1 >= name.Length())
                break;
            out.Append(text + i, 2);
            units += 2;
            ++i;
            continue;
        }
        out.Append(&c, 1);
        ++units;
        if (c == u'/')
            out.Append(&c, 1);
    }
    return out;
}

// Maps a sign kind to the mode it offers. A bay's kind is its player's index, so the player's own
// bay offers customising and the others offer inspecting. With kind 2, player 2 customises while
// player 0 inspects.
int32_t OxilLobbyHud::StationModeOf(int32_t kind, int32_t localPlayer) {
    if (kind == kCommanderKind)
        return kLHM_Mission;
    if (kind == kRadioRoomKind)
        return kLHM_Matchmake;
    if (kind >= 0 && kind <= kLastBayKind)
        return kind == localPlayer ? kLHM_Customize : kLHM_Inspect;
    return kLHM_None;
}

// ---- Prompts and stations.

bool OxilLobbyHud::IsStationShared() const {
    LobbyHudSession& session = GetLobbyHudSession();
    return session.PlayedBeach() || session.NetworkPlayerCount() > 1;
}

// The session reports a negative holder for a free station. Stations are numbered by their modes,
// which is why PromptConfirm passes its prompt mode.
bool OxilLobbyHud::IsStationTaken(int32_t station) const { return GetLobbyHudSession().StationHolder(station) >= 0; }

// Records the sign the avatar is at and offers its mode. The sign's data is stored before the
// branch, so UpdatePlayerSign draws it in either case. Commander and radio room prompts are set
// here, while bay prompts go through RequestStationMode.
void OxilLobbyHud::SetSignPrompt(int32_t sign, Entity* entity, bool inView) {
    const int32_t local = GetLobbyHudSession().LocalPlayerIndex();
    const int32_t mode = StationModeOf(sign, local);
    if (mode == kLHM_None)
        return;
    // The radio room is offered only after the beach or with other players.
    if (mode == kLHM_Matchmake && !IsStationShared())
        return;
    m_promptEntity.Set(entity);
    m_promptValue = inView;
    m_promptKind = sign;
    m_signDirty = true;
    if (mode == kLHM_Mission || mode == kLHM_Matchmake) {
        if (m_currentMode != kLHM_None) {
            // A mode is open, so the prompt is only noted; replacing m_promptMode now would
            // disturb the open mode.
            m_deferredPromptPlayer = -1;
            m_deferredPromptMode = mode;
        } else {
            m_promptMode = mode;
            m_stationPlayer = -1;
            UpdateVisibility();
        }
        return;
    }
    RequestStationMode(sign, mode);
}

// Withdraws the prompt. While a mode is open the deferred prompt is cleared instead, so an
// outdated one is not left to be offered later.
void OxilLobbyHud::ClearInteractionPrompt() {
    m_promptEntity.Set(nullptr);
    m_promptKind = -1;
    m_promptValue = false;
    m_signDirty = true;
    if (m_currentMode != kLHM_None) {
        m_deferredPromptPlayer = -1;
        m_deferredPromptMode = 0;
        return;
    }
    m_promptMode = 0;
    m_stationPlayer = -1;
    UpdateVisibility();
}

// Acts on the offered prompt while walking. Bays need no lock and open at once; the commander and
// the radio room can be held by one player, so they need the host's consent.
void OxilLobbyHud::PromptConfirm() {
    if (!m_enabled || m_currentMode != kLHM_None || m_promptMode == 0 || !stationsEnabled)
        return;
    PlaySwoosh(StaticSoundCue<kCueConfirm>());
    if (m_promptMode == kLHM_Inspect || m_promptMode == kLHM_Customize) {
        m_requestedMode = m_promptMode;
        return;
    }
    if (m_promptMode != kLHM_Mission && m_promptMode != kLHM_Matchmake)
        return;
    // This local check spares a request that would fail. Two players may still ask at the same
    // moment, so the host's answer decides.
    if (IsStationTaken(m_promptMode)) {
        if (VantorModalDialog* dialog = Dialog())
            dialog->DisplayLineCodes(LineCode("BOAT056TEXT"), LineCode("BOAT068TEXT"), 1);
        return;
    }
    // The mode opens when the host grants the lock (ApplyStationLock).
    GetLobbyHudSession().SendRequestStationLock(m_promptMode, true);
}

// Checks a station message before it is used. The station must be the commander, the radio room or
// none, and the player -1 or an existing slot; with 4 slots that is -1 to 3. Anything else is
// traced and dropped.
bool OxilLobbyHud::AcceptsStationMessage(int32_t station, int32_t player, const char* what) const {
    const int32_t slots = GetLobbyHudSession().PlayerSlotCount();
    if ((station == LobbyHud::kCommanderStation || station == kRadioRoomStation || station == kNoStation) &&
        (player == -1 || (player >= 0 && player < slots)))
        return true;
    Trace::Printf(TT_Gui, TL_Warning, "Lobby HUD: %s for station %d and player %d dropped (stations 5 and 6, players 0-%d)", what,
                   station, player, slots - 1);
    return false;
}

void OxilLobbyHud::ApplyStationLock(int32_t station, bool lock, int32_t player) {
    // No station passes the general check for the sake of releases, but it is meaningless for a
    // lock, so it is dropped here without a trace.
    if (station == kNoStation || !AcceptsStationMessage(station, player, "A station lock"))
        return;
    // Opens the mode for the player who was granted the lock; other peers leave their mode alone.
    // The test for a player of at least 0 keeps -1 from matching a local index of -1.
    if (lock && player >= 0 && player == GetLobbyHudSession().LocalPlayerIndex() && m_requestedMode != station)
        m_requestedMode = station;
    // Applies whoever holds the lock, so the commander turns to or from any player on every peer
    // that gets the message.
    if (station == LobbyHud::kCommanderStation)
        SetCommanderInteracting(lock);
}

void OxilLobbyHud::ReleaseStationHolder(int32_t player) {
    if (!AcceptsStationMessage(kNoStation, player, "A station release"))
        return;
    LobbyHudSession& session = GetLobbyHudSession();
    // The holder is read before ReleaseStations, which would otherwise already have cleared the
    // entry to compare with.
    const int32_t holder = session.StationHolder(LobbyHud::kCommanderStation);
    if (holder == player || (holder < 0 && player == -1))
        SetCommanderInteracting(false);
    session.ReleaseStations(player);
}

// Handles a player joining or leaving. A departure also frees that player's stations and lets
// UpdateMissionOffer reconsider the selection, and either event cancels the pending launch.
void OxilLobbyHud::OnPlayerUpdate(int32_t player, bool joined) {
    if (!joined) {
        ReleaseStationHolder(player);
        m_reofferMission = true;
    }
    // The session manager clears the ready flags before it calls; the
    // names and flags are written again.
    m_namesDirty = true;
    SetPendingLaunch(false);
    if (m_currentMode != kLHM_None) {
        // The inspected player has left, so the inspection is closed.
        if (m_currentMode == kLHM_Inspect && player == m_stationPlayer && !joined)
            m_requestedMode = kLHM_None;
    } else if (m_promptMode == kLHM_Inspect && player == m_stationPlayer) {
        // The prompt at this player's bay was made for the previous occupant, so it is withdrawn
        // on joining as well as on leaving.
        RequestStationMode(-1, 0);
    }
}

Entity* OxilLobbyHud::FindLobbyEntity(const char* name) const { return FindEntityByName(name); }

// The position is both input and output: the ground query writes its result into it.
bool OxilLobbyHud::GroundBelow(vec3& position) const { return GetCombatPhysics().GetGroundHeight(position); }

// Sends the avatar to the marker that belongs to the mode. Leaving a mode only lifts the forced
// state from the controller. Nothing is sent without a marker, a local player or finite
// coordinates.
void OxilLobbyHud::MovePlayerToStation(int32_t mode) {
    if (mode == kLHM_None) {
        if (CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(Owner()))
            controller->ClearForceFlag();
        return;
    }
    LobbyHudSession& session = GetLobbyHudSession();
    const int32_t local = session.LocalPlayerIndex();
    // Both numbers in a bay marker's name count from 1: local player 0 visiting station player 2
    // looks for Player3_MechBay_Loc1. The local number gives each visitor a separate place at the
    // same bay.
    char name[48];
    if (mode == kLHM_Inspect || mode == kLHM_Customize)
        std::snprintf(name, sizeof(name), "Player%d_MechBay_Loc%d", m_stationPlayer + 1, local + 1);
    else if (mode == kLHM_Mission)
        std::snprintf(name, sizeof(name), "Commander_Loc1");
    else if (mode == kLHM_Matchmake)
        std::snprintf(name, sizeof(name), "RadioRoom_Loc1");
    else
        return;
    Entity* location = FindLobbyEntity(name);
    CoTransform* transform = location != nullptr ? location->GetCoTransform() : nullptr;
    if (transform == nullptr || local < 0)
        return;
    vec3 position = transform->GetAbsPosition();
    const float heading = quat::ToEuler(transform->GetAbsOrientation()).y;
    if (!FiniteVec(position) || !std::isfinite(heading))
        return;
    // The query works on a copy, so a failed or non-finite result leaves the marker's own height
    // in use.
    vec3 ground = position;
    if (GroundBelow(ground) && std::isfinite(ground.y))
        position = ground;
    session.SendForcePosition(local, position, heading);
}

// Sent only with at least two network players, and only for a human local slot that is not ready
// yet, so repeated calls after that do not send again.
void OxilLobbyHud::SendReadyToDeploy() {
    LobbyHudSession& session = GetLobbyHudSession();
    const int32_t local = session.LocalPlayerIndex();
    WString name;
    bool human = false;
    bool ready = false;
    if (session.NetworkPlayerCount() < 2 || !session.PlayerSlot(local, name, human, ready) || !human || ready)
        return;
    session.SendReadyToDeploy(local);
}

// Answer to the question about incomplete mechs; 1 is yes. A player who is not logged on gets a
// second question, and OnConfirmLaunchOffline then makes the request.
void OxilLobbyHud::OnConfirmLaunch(int32_t answer, int32_t argument) {
    if (answer != 1)
        return;
    LobbyHudSession& session = GetLobbyHudSession();
    if (!session.IsLoggedOn()) {
        // There is no instance in this callback, so the HUD is fetched again. If it is gone or has
        // no dialog, the launch is not requested.
        OxilLobbyHud* hud = dynamic_cast<OxilLobbyHud*>(LobbyHud::GetLocal());
        if (VantorModalDialog* dialog = hud != nullptr ? hud->Dialog() : nullptr) {
            // This runs from the answer to the first question, so the same dialog is ticked before
            // it is given the second one.
            dialog->Tick();
            dialog->DisplayLineCodes(LineCode("MSGS001TEXT"), LineCode("KTPC081TEXT"), 3,
                                     &OxilLobbyHud::OnConfirmLaunchOffline, argument);
        }
        return;
    }
    session.RequestRelaunch();
}

void OxilLobbyHud::OnConfirmLaunchOffline(int32_t answer, int32_t) {
    if (answer == 1)
        GetLobbyHudSession().RequestRelaunch();
}

// ---- Visibility and the sign.

void OxilLobbyHud::UpdateVisibility() {
    if (m_hudMovie == nullptr)
        return;
    const StationVars& vars = StationVarsOf();
    const bool walking = m_requestedMode == kLHM_None;
    const bool matchmake = m_requestedMode == kLHM_Matchmake;
    HudWriteBool(m_hudMovie, vars.hintbar, walking);
    HudWriteBool(m_hudMovie, vars.rank, walking);
    HudWriteBool(m_hudMovie, vars.searchStatus, walking || matchmake);
    HudWriteBool(m_hudMovie, vars.players, walking || matchmake);
    HudWriteBool(m_hudMovie, vars.countdown, true);
    HudWriteBool(m_hudMovie, vars.signs, walking && stationsEnabled);
}

// Stage position of an entity, or 0, 0 when it has no transform, the bay camera is unavailable or
// the projection is not finite.
vec2 OxilLobbyHud::ProjectEntityToStage(Entity* entity) const {
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    Matrix44 viewProjection;
    ConvexVolume volume;
    if (transform == nullptr || !BayCamera(viewProjection, volume))
        return vec2{0.0f, 0.0f};
    const vec3 projected = Matrix44::TransformProject(viewProjection, transform->GetAbsPosition());
    if (!FiniteVec(projected))
        return vec2{0.0f, 0.0f};
    int32_t x = 0;
    int32_t y = 0;
    // Maps -1 to 1 onto 0 to 1 and turns y over, since stage coordinates grow downwards. A
    // projected point of 0.5, 0.5 becomes 0.75, 0.25.
    VirtualToScreen((projected.x + 1.0f) * 0.5f, 0.5f - projected.y * 0.5f, x, y);
    return vec2{float(x), float(y)};
}

// The annotations show only when no screen, mech bay or sign competes with them. m_noSignShown
// comes from UpdatePlayerSign, so that has to run first.
void OxilLobbyHud::UpdateAnnotationVisibility() {
    SetVisible(m_annotationsMovie, m_screenMovie == nullptr && !m_mechBayOpen && m_noSignShown && m_enabled);
}

// Type and owner of the sign are written when the prompt changed, its position on each call.
// Without a space movie it returns before clearing m_signDirty, so the change is written once the
// movie exists.
void OxilLobbyHud::UpdatePlayerSign() {
    if (m_spaceMovie == nullptr)
        return;
    const StationVars& vars = StationVarsOf();
    LobbyHudSession& session = GetLobbyHudSession();
    if (m_signDirty) {
        HudWriteNumber(m_spaceMovie, vars.signType, double(m_promptKind));
        if (m_promptKind >= 0 && m_promptKind <= kLastBayKind) {
            // Only bay signs carry a name. If the slot cannot be read, the name stays empty and
            // overwrites the previous player's.
            WString name;
            bool human = false;
            bool ready = false;
            session.PlayerSlot(m_promptKind, name, human, ready);
            HudWriteWString(m_spaceMovie, vars.playerName, SignName(name));
            HudWriteBool(m_spaceMovie, vars.myMech, m_promptKind == session.LocalPlayerIndex());
        }
        m_signDirty = false;
    }
    const FlashManager* flash = FlashManager::Get();
    HudWriteBool(m_spaceMovie, vars.signGamepad, flash != nullptr && flash->GamepadGlyphs());
    Entity* entity = m_promptEntity.Get();
    if (entity != nullptr && m_promptKind != -1) {
        int32_t x = 0;
        int32_t y = 0;
        // A sign in view follows its entity on the stage; otherwise it sits at a fixed place near
        // the top of the screen.
        if (m_promptValue) {
            const vec2 point = ProjectEntityToStage(entity);
            x = int32_t(point.x);
            y = int32_t(point.y);
        } else {
            VirtualToScreen(0.4f, 0.05f, x, y);
        }
        HudWriteNumber(m_spaceMovie, vars.signX, double(x));
        HudWriteNumber(m_spaceMovie, vars.signY, double(y));
        m_noSignShown = false;
    } else {
        // Negative coordinates tell the movie that there is no sign to place.
        HudWriteNumber(m_spaceMovie, vars.signX, -1.0);
        HudWriteNumber(m_spaceMovie, vars.signY, -1.0);
        m_noSignShown = true;
    }
    if (m_annotationsMovie != nullptr)
        UpdateAnnotationVisibility();
}

// ---- The lobby bar's status.

void OxilLobbyHud::UpdateStatus(bool force) {
    if (m_hudMovie == nullptr)
        return;
    const StationVars& vars = StationVarsOf();
    LobbyHudSession& session = GetLobbyHudSession();
    // The bay movie gets copies of some values only while customising; in other modes the pointer
    // is null.
    FlashMovieInstance* bay = m_currentMode == kLHM_Customize ? m_mechBayMovie : nullptr;
    // 1. Experience, rank and credits.
    GameProfile* profile = GameProfile::GetLocal();
    ExtendedOxilProfileData* extended = profile != nullptr ? profile->Extended() : nullptr;
    if (extended != nullptr) {
        const bool widescreen = IsWidescreenDisplay();
        if (widescreen != m_widescreen) {
            m_widescreen = widescreen;
            // A changed display format forces the rest of this update too, not only the experience
            // values.
            force = true;
        }
        const uint32_t xp = extended->xp;
        // Compared in 64 bits, so a large unsigned value does not turn negative on the way.
        if (force || int64_t(xp) != m_lastExperience) {
            m_lastExperience = int64_t(xp);
            const uint32_t rank = Experience::GetRankFromXP(xp);
            const int32_t percentage =
                ExperiencePercentage(xp, Experience::LevelUpTable(), Experience::GetXPCap(), rank);
            HudWriteNumber(m_hudMovie, vars.xp, double(xp));
            HudWriteNumber(m_hudMovie, vars.xpPercentage, double(percentage));
            HudWriteNumber(m_hudMovie, vars.rankValue, double(rank));
            HudWriteNumber(bay, vars.rankValue, double(rank));
        }
        const int64_t credits = int64_t(extended->warChest.credits);
        if (force || credits != m_lastCredits) {
            m_lastCredits = credits;
            HudWriteNumber(m_hudMovie, vars.cash, double(credits));
            HudWriteNumber(bay, vars.cash, double(credits));
        }
    }
    // 2. Searching. 3. The voice indicator, every frame.
    const bool searching = session.IsSearching();
    if (force || searching != m_searchingShown) {
        m_searchingShown = searching;
        HudWriteBool(m_hudMovie, vars.searching, searching);
    }
    HudWriteBool(m_hudMovie, vars.voice, session.IsTransmittingVoice());
    // 4. Names and ready flags.
    const int32_t slots = session.PlayerSlotCount();
    bool readyChanged = false;
    for (int32_t i = 0; i < slots && i < kReadyCacheSlots; ++i) {
        WString name;
        bool human = false;
        bool ready = false;
        // Looks for changed ready flags only. A changed name is not noticed here and has to be
        // announced through m_namesDirty.
        if (session.PlayerSlot(i, name, human, ready) && ready != m_readyShown[i])
            readyChanged = true;
    }
    if (force || m_namesDirty || readyChanged) {
        for (int32_t i = 0; i < slots; ++i) {
            WString name;
            bool human = false;
            bool ready = false;
            if (!session.PlayerSlot(i, name, human, ready))
                continue;
            // A slot without a human gets an empty name and a cleared ready flag, which wipes the
            // entry of a player who left.
            const String text = (human ? SignName(name) : WString()).ToUtf8();
            HudWriteString(m_hudMovie, vars.names, text.CStr(), i);
            HudWriteBool(m_hudMovie, vars.ready, human && ready, i);
            if (i < kReadyCacheSlots)
                m_readyShown[i] = human && ready;
        }
        m_namesDirty = false;
    }
    // 5. The selected mission. 6. The one on the mission screen.
    LobbyGameView game;
    if (session.ReadGameView(game)) {
        const RulesLevelList& levels = GetRulesLevelList();
        RulesLevelInfo level;
        // Taken before m_lastMap is updated, because the mission below must also be read again
        // when the map changed but the mission number did not.
        const bool mapChanged = game.selectedMap != m_lastMap;
        if ((force || mapChanged) && levels.FindLevel(game.selectedMap, level))
            m_lastMap = game.selectedMap;
        RulesMissionInfo mission;
        if ((force || mapChanged || game.missionId != m_lastMission) &&
            levels.FindMission(game.selectedMap, game.missionId, mission)) {
            const char* text = mission.nameCode >= 0 ? OxilHudLineText(mission.nameCode) : "";
            HudWriteString(m_hudMovie, vars.mission, text != nullptr ? text : "");
            // Recorded only once the mission was found, so a level list that is not filled yet is
            // asked again on the next update.
            m_lastMission = game.missionId;
            HudWriteBool(m_mechBayMovie, vars.missionChanged, true);
        }
        m_lastLauncher = game.launchingPlayer;
        if (force || game.displayMap != m_projectionMap || game.displayMission != m_projectionMission) {
            // The displayed pair is recorded whether or not a projection started, so a mission
            // without one is not retried on every update.
            ShowMissionProjection(int32_t(game.displayMap), int32_t(game.displayMission));
            m_projectionMap = game.displayMap;
            m_projectionMission = game.displayMission;
        }
    }
    // 7. The pending launch.
    if (force || m_pendingLaunch != m_pendingLaunchShown) {
        HudWriteBool(m_hudMovie, vars.pendingLaunch, m_pendingLaunch);
        HudWriteBool(bay, vars.pendingLaunch, m_pendingLaunch);
        HudWriteBool(m_currentMode == kLHM_Mission ? m_screenMovie : nullptr, vars.pendingLaunch, m_pendingLaunch);
        // Set before CheckCustomizeHint, which reads it and returns at once if no launch is shown
        // as pending.
        m_pendingLaunchShown = m_pendingLaunch;
        GetLobbyHudRules().SetBattleStationMode(m_pendingLaunch);
        CheckCustomizeHint(false);
    }
    // 8. The launch timer.
    if (session.ReadGameView(game)) {
        // A countdown that is negative or not a number becomes 0. A NaN would differ from itself
        // and be written on every update.
        const float timer = game.launchCountdown > 0.0f ? game.launchCountdown : 0.0f;
        if (force || timer != m_lastLaunchTimer) {
            m_lastLaunchTimer = timer;
            HudWriteNumber(m_hudMovie, vars.launchTimer, double(timer));
        }
    }
    // 9. The regiment check: not on a visit from a mission.
    MainMenu& menu = MainMenu::Get();
    // The check is worked on as a local copy and written back to the menu at the end. While a mode
    // is open or a regiment request is pending it stays set, so the screen opens on a later
    // update.
    bool regimentCheck = menu.RegimentCheck();
    const LobbyRules* rules = CurrentLobbyRules();
    if (rules != nullptr && rules->GetArrivalMap() != 0)
        regimentCheck = false;
    if (force && regimentCheck && extended != nullptr)
        session.RefreshRegiment();
    if (regimentCheck && extended != nullptr && (m_requestedMode == kLHM_None || m_requestedMode == -1) &&
        !session.RegimentRequestPending()) {
        regimentCheck = false;
        // Cleared so that ViewRegimentUpdate starts its sequence from the beginning.
        regimentViewed = false;
        m_requestedMode = kLHM_RegimentUpdate;
    }
    menu.SetRegimentCheck(regimentCheck);
    // 10. The leaderboard mech's accessories follow it.
    if (CoMech* mech = CoMech::Of(m_leaderboardMech.Get()))
        CoMech::AlignAccessories(*mech);
}

// ---- The mission offer.

void OxilLobbyHud::UpdateMissionOffer() {
    // Two deferred jobs: offering the default mission again after a player left, and bringing in
    // the leaderboard mech once it is built. Each flag is cleared as it is handled, so each job
    // runs once.
    LobbyHudSession& session = GetLobbyHudSession();
    if (m_reofferMission) {
        m_reofferMission = false;
        uint32_t map = 0;
        uint32_t mission = 0;
        LobbyGameView game;
        // Only the host or relay changes the selection, and only downwards, comparing the map
        // first and then the mission. With a default of map 2, mission 3, a selected 2, 5 is put
        // back to 2, 3, while 1, 9 stays.
        if (session.IsLocalHostOrRelay() && session.PickDefaultMission(map, mission) && session.ReadGameView(game) &&
            (game.selectedMap > map || (game.selectedMap == map && game.missionId > mission)))
            session.SetSelection(map, mission);
        // Outside the host's test: every peer on the mission screen leaves it, since the selection
        // may have changed beneath it.
        if (m_currentMode == kLHM_Mission)
            m_requestedMode = kLHM_None;
    }
    if (m_currentMode == kLHM_LeaderboardMech && m_leaderboardMechBuilt) {
        const CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(Owner());
        // The HUD is enabled again only if the controller is in lobby state 0; the bay is entered
        // either way.
        if (controller != nullptr && controller->LobbyState() == 0)
            SetEnabled(true);
        m_leaderboardMechBuilt = false;
        EnterMechBay();
        PlaySwoosh(StaticSoundCue<kCueSwooshMechCustomIn>());
        PlayCameraCutscene("MechRiduCutscene", true);
        m_menuHideDelay = kMenuHideFrames;
    }
}

// Every change of the displayed map silences the commander and restarts the delay, so leafing
// quickly through the missions gets only the last one described.
void OxilLobbyHud::OnSetMapDisplay() {
    GetLobbyHudRules().StopCommanderSpeech();
    m_mapDisplayDelay = m_mapDisplayDelayReload;
}

void OxilLobbyHud::TickMapDisplayDelay() {
    if (m_mapDisplayDelay < 1)
        return;
    // A delay of 3 describes the mission on the third call; at 0 the countdown rests until the
    // next change. The mission is read when the delay ends, not when it began.
    if (--m_mapDisplayDelay > 0)
        return;
    LobbyGameView game;
    if (GetLobbyHudSession().ReadGameView(game))
        GetLobbyHudRules().DescribeMission(game.displayMap, game.displayMission);
}

// Replaces the current projection. The old effect winds down before anything is checked, so a null
// or empty name simply turns the projection off and returns false.
bool OxilLobbyHud::StartProjection(const char* effectName) {
    if (EffectManager* effects = EffectManager::Get())
        effects->DestroyEffect(m_projectionEffect, EffectEnd::kWindDown);
    // The handle is reset at once, so a failure below does not leave it pointing at the effect
    // just ended.
    m_projectionEffect = EffectHandle();
    Entity* projector = FindLobbyEntity("ProjectorLoc");
    CoTransform* transform = projector != nullptr ? projector->GetCoTransform() : nullptr;
    if (transform == nullptr || effectName == nullptr || effectName[0] == '\0')
        return false;
    const vec3 position = transform->GetAbsPosition();
    if (!FiniteVec(position))
        return false;
    // Without a world on the projector the effect goes to world 0.
    m_projectionEffect = SpawnEffect(projector, projector->GetWorld() != nullptr ? int32_t(projector->GetWorld()->Index()) : 0, RsRef<Effect>::Resolve(effectName),
                                     position, transform->GetAbsOrientation());
    return true;
}

// Shows a mission's own projection. A negative number or an unknown mission clears the projector,
// so the previous mission's picture does not remain.
void OxilLobbyHud::ShowMissionProjection(int32_t map, int32_t mission) {
    RulesMissionInfo info;
    if (map < 0 || mission < 0 || !GetRulesLevelList().FindMission(uint32_t(map), uint32_t(mission), info)) {
        StartProjection(nullptr);
        return;
    }
    StartProjection(info.projection.CStr());
}

// Shows a general picture in place of the mission's. The displayed pair kept by UpdateStatus is
// not touched, so this picture stays until another mission is displayed or an update is forced.
void OxilLobbyHud::ShowCommanderMapProjection(bool missionShot) {
    StartProjection(missionShot ? kMissionShotProjection : kOverviewProjection);
}

}  // namespace Yx
