// The game lobby's message handlers: the session lookup, the lobby test,
// the host-relay rule and each message's effect.
#include <cmath>
#include <memory>

#include "core/stream.h"
#include "core/trace.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "game/rules/lobby_rules.h"
#include "game/session/lobby_messages.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_setup_data.h"
#include "net/game_session.h"
#include "net/net_game_session.h"
#include "net/net_registration.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/rules_level_list.h"
#include "net/session_manager_view.h"
#include "net/session_messages.h"
#include "platform/online/platform_client.h"
#include "session/session_manager.h"
#include "ui/lobby_hud.h"

namespace Yx {

namespace {

// Inventory slots a weapon message may name, and emplacement slots.
constexpr int32_t kFirstWeaponSlot = 2;
constexpr int32_t kLastWeaponSlot = 13;
// Weapon slots are an inclusive range, so 2 and 13 both fit. This one is a count, so emplacement
// slots run from 0 to 3.
constexpr int32_t kEmplacementSlotCount = 4;

// Logs and returns false in every case, so a bool check can return the call directly. Handlers
// that return nothing cast the result to void.
bool RefuseLobby(const NetMessage& message, const char* why) {
    Trace::Printf(TT_Net, TL_Warning, "%s (%u) from player %d refused: %s", NetMessageName(message.Id()),
                  message.Id(), message.Sender(), why);
    return false;
}

// Does not ask whether a lobby is running. Handlers that must also work outside a running lobby
// use this lookup, the others use LobbySessionOf.
OxilSession* LobbyMessageSession(const NetMessage& message) { return OxilSession::Of(message.Session()); }

// The session while its lobby world runs; null otherwise.
OxilSession* LobbySessionOf(const NetMessage& message) {
    OxilSession* session = LobbyMessageSession(message);
    return session != nullptr && session->IsLobbyRunning() ? session : nullptr;
}

// A message without a session or with a negative sender does not count as the host's, and the
// sender is tested before it is used as a player index.
bool LobbyFromHost(const NetMessage& message) {
    const GameSession* session = message.Session();
    return session != nullptr && message.Sender() >= 0 && session->IsHostPlayer(message.Sender());
}

// A new message of the same class and body, sent to everybody.
void ResendLobby(NetMessage& message) {
    ArrayWriter writer(kMEMTAG_Network);
    // The relay index has to be cleared before WriteTo, because the copy is built from the bytes
    // written there.
    message.SetRelayIndex(NetMessage::kNoRelay);
    if (!message.WriteTo(writer))
        return;
    NetMessage* copy = NetMessage::CreateFrom(writer.Bytes().Data(), writer.Bytes().Count(), -1, message.Channel());
    if (copy != nullptr)
        message.Session()->SendMessage(copy);
}

// The host-relay rule: true when the message is the host's and is applied
// here; another player's reaching the host is sent again (when mayRelay).
bool PassHostRelay(NetMessage& message, bool mayRelay) {
    // False means the caller must stop, even on the host. The host does not apply another player's
    // request when it relays it, but when the resent message, now its own, is handled. The
    // message's session must not be null here, so handlers look it up first.
    if (LobbyFromHost(message))
        return true;
    if (mayRelay && message.Session()->IsLocalHost())
        ResendLobby(message);
    return false;
}

// The local lobby HUD shows the launch as pending or not; cleared ready
// flags rewrite its player list.
void ShowPendingLaunch(bool pending, bool readyCleared) {
    LobbyHud* hud = LobbyHud::GetLocal();
    if (hud == nullptr)
        return;
    hud->SetPendingLaunch(pending);
    // Only ever raises the flag: a call with readyCleared false leaves a refresh that is already
    // due in place.
    if (readyCleared)
        hud->needsRefresh = true;
}

// Only the result of the lookup counts; the mission info it fills in is dropped.
bool MissionListed(uint32_t map, uint32_t mission) {
    RulesMissionInfo info;
    return GetRulesLevelList().FindMission(map, mission, info);
}

bool LobbySlotValid(const GameSession& session, int32_t player) {
    // With 4 set-up slots, players 0 to 3 pass while -1 and 4 fail.
    return player >= 0 && player < session.CountSetupSlots();
}

// The item a part message names is of the message's kind (or -1 where the
// message empties its slot).
bool PartItemFits(uint8_t id, int32_t item) {
    // Only weapons, emplacements and hats can be taken off. A -1 for legs, chassis, paint job,
    // head or jacket is refused.
    if (item == -1)
        return id == kNetMsg_MechWeapon || id == kNetMsg_MechEmplacement || id == kNetMsg_DriverHat;
    // The typed lookup gives null for an id of another kind, so a hat's id in a jacket message
    // fails here before any model is touched.
    switch (id) {
        case kNetMsg_MechLegs: return FindMechItemAs<Legs>(item) != nullptr;
        case kNetMsg_MechChassis: return FindMechItemAs<Chassis>(item) != nullptr;
        case kNetMsg_MechPaintJob: return FindMechItemAs<PaintJob>(item) != nullptr;
        case kNetMsg_MechWeapon: return FindMechItemAs<LoadoutItem>(item) != nullptr;
        case kNetMsg_MechEmplacement: return FindMechItemAs<Emplacement>(item) != nullptr;
        case kNetMsg_DriverHat: return FindMechItemAs<Hat>(item) != nullptr;
        case kNetMsg_DriverHead: return FindMechItemAs<Head>(item) != nullptr;
        case kNetMsg_DriverJacket: return FindMechItemAs<Jacket>(item) != nullptr;
        default: return false;
    }
}

void StoreLoadout(OxilSession& session, int32_t player, const CoMech& mech) {
    Loadout loadout;
    // The whole loadout is read back from the mech after the change, so the set-up records what
    // the mech now carries and not what the message asked for. If the mech gives no loadout, the
    // old record stays.
    if (mech.GetLoadout(&loadout))
        OxilSetupData::SetPlayerLoadout(player, session.Self().Setup(), loadout);
}

void StoreOutfit(OxilSession& session, int32_t player, const CoMechDriver& driver) {
    DriverOutfit outfit;
    if (driver.GetOutfit(&outfit))
        OxilSetupData::SetPlayerDriverOutfit(player, session.Self().Setup(), outfit);
    if (LobbyHud* hud = LobbyHud::GetLocal())
        hud->RefreshForPlayer(player);
}

// 53-57 on the player's bay mech; false when nothing was stored.
bool ApplyMechPart(OxilSession& session, LobbyRules& rules, const NetMsgLobbyPart& part) {
    // The set-up is only written after the mech has accepted the part, so a missing mech or a
    // refused part leaves the stored loadout as it was.
    CoMech* mech = CoMech::Of(rules.GetPlayerLobbyMech(part.player));
    if (mech == nullptr)
        return false;
    // An item of -1 goes through the lookup as well, but the branches that empty a slot test
    // part.item and do not read ref.
    const MechItemRef ref = ResolveLootId(part.item);
    switch (part.Id()) {
        case kNetMsg_MechLegs:
            // Also when unchanged; a change due but not made ends here.
            if (!mech->SetLegs(ref, false))
                return false;
            StoreLoadout(session, part.player, *mech);
            // The same paint job is set again after the legs have changed. Its ref stays the same,
            // so the loadout stored just above still matches the mech.
            mech->SetPaintJob(mech->PaintJobRef(), true);
            mech->PlaceInLobbyBay();
            return true;
        case kNetMsg_MechChassis:
            if (!mech->SetChassis(ref, false))
                return false;
            StoreLoadout(session, part.player, *mech);
            mech->PlaceInLobbyBay();
            return true;
        case kNetMsg_MechPaintJob:
            // Unlike legs, a paint job the mech already has ends here, and nothing is stored
            // again.
            if (ref == mech->PaintJobRef() || !mech->SetPaintJob(ref, false))
                return false;
            StoreLoadout(session, part.player, *mech);
            return true;
        case kNetMsg_MechWeapon: {
            const bool empty = !mech->GetSlotItemRef(part.slot).IsValid();
            // With item -1, an empty slot returns false without calling RemoveWeapon, and a filled
            // one must be emptied successfully. With a real item, the one already in the slot
            // returns false, and another must be accepted by SetWeapon. Only a real change gets
            // past this test.
            if (part.item == -1 ? empty || !mech->RemoveWeapon(part.slot)
                                : ref == mech->GetSlotItemRef(part.slot) || !mech->SetWeapon(part.slot, ref, false))
                return false;
            StoreLoadout(session, part.player, *mech);
            mech->SetPaintJob(mech->PaintJobRef(), true);
            return true;
        }
        case kNetMsg_MechEmplacement: {
            const bool empty = !mech->GetEmplacementItemRef(part.slot).IsValid();
            // The same choice as for weapons, on emplacement slots: removing from an empty slot or
            // setting the item already there counts as no change.
            if (part.item == -1 ? empty || !mech->RemoveEmplacement(part.slot)
                                : ref == mech->GetEmplacementItemRef(part.slot) ||
                                      !mech->SetEmplacement(part.slot, ref, false, nullptr))
                return false;
            StoreLoadout(session, part.player, *mech);
            // Reached only after a real change, so a repeated message does not mark the player's
            // emplacement as changed in the HUD.
            if (LobbyHud* hud = LobbyHud::GetLocal())
                hud->SetEmplacementChanged(part.player);
            return true;
        }
        default:
            return false;
    }
}

// 58-60 on the player's pilot; false when nothing was stored.
bool ApplyPilotPart(OxilSession& session, LobbyRules& rules, const NetMsgLobbyPart& part) {
    CoMechDriver* driver = CoMechDriver::Of(rules.GetPlayerEntity(part.player));
    if (driver == nullptr)
        return false;
    const MechItemRef ref = ResolveLootId(part.item);
    switch (part.Id()) {
        case kNetMsg_DriverHat:
            if (part.item == -1) {
                // Taking off a hat that is not worn counts as nothing done, so the outfit is not
                // stored again.
                if (!driver->HatRef().IsValid() || !driver->RemoveHat())
                    return false;
            } else if (ref == driver->HatRef() || !driver->SetHat(ref, false)) {
                return false;
            }
            break;
        case kNetMsg_DriverHead:
            // The head it wears: stored without touching the model.
            if (ref != driver->HeadRef()) {
                if (!driver->SetHead(ref, false))
                    return false;
                // The jacket's materials are applied after a new head as well as after a new
                // jacket, so a change to either must keep this call.
                driver->ApplyJacketMaterials();
            }
            break;
        case kNetMsg_DriverJacket:
            if (ref == driver->JacketRef() || !driver->SetJacket(ref, false))
                return false;
            driver->ApplyJacketMaterials();
            break;
        default:
            return false;
    }
    // Every refused or unchanged part has returned by now, except a head that is already worn,
    // which still gets its outfit stored.
    StoreOutfit(session, part.player, *driver);
    return true;
}

// The current session, hosted here, is described again as a public match
// and every peer takes that set-up (NetMsgMutateType).
void RehostAsPublic(SessionManager& manager) {
    if (manager.LocalProfile() == nullptr)
        manager.CreateProfileFor(0, false, true);
    // Creating the profile may fail, so it is looked up again before the log-on test.
    if (manager.LocalProfile() == nullptr || !manager.PlatformUser().IsLoggedOn())
        return;
    GameSession* current = manager.GetCurrentSession();
    auto* net = dynamic_cast<NetGameSession*>(current);
    NetSession* netSession = net != nullptr ? net->GetNetSession() : nullptr;
    // This order matters: a null current session makes the cast null and so netSession null, and
    // the test stops before current is dereferenced.
    if (netSession == nullptr || netSession->Description() == nullptr || !current->IsLocalHost() ||
        (manager.State() != kSMS_Lobby && manager.State() != kSMS_Starting) ||
        netSession->GetState() >= kNSS_Arbitrating)
        return;
    // Works on a copy, so the session's own description stays untouched if one of the later checks
    // gives up.
    NetSessionInfo description = *netSession->Description();
    manager.FillDescription(true, kHT_Public, description.hostNAT, true, description.multiplex, description);
    // The refilled description may allow fewer players than are connected. With 5 connected and a
    // maximum of 4, the session stays as it is.
    if (uint32_t(current->CountConnectedPlayers()) > description.maxPlayers)
        return;
    std::unique_ptr<SetupData> setup(manager.CreateSetupData());
    if (setup == nullptr)
        return;
    setup->ApplySessionInfo(&description);
    manager.ConfigureSetupData(*setup, kHT_Public);
    // The roster comes from the running session after the new set-up has been configured, so the
    // players already here are carried over into it.
    setup->CopyRoster(current->Setup());
    if (setup->GetGame() != nullptr)
        setup->Game().singleTeam = true;
    // Nothing above changes the current session; the new set-up reaches it only through this
    // message.
    current->SendMessage(new NetMsgMutateType(kHT_Public, 1, *setup));
}

}  // namespace

// ---- 49

void NetMsgPublicizeMatch::Handle() {
    OxilSession* session = LobbyMessageSession(*this);
    if (session == nullptr)
        return;
    // There is no relay for this message: one from any other player is logged and dropped, on the
    // host too.
    if (!LobbyFromHost(*this)) {
        RefuseLobby(*this, "it is not from the host");
        return;
    }
    // The finite test is needed beside the range, because NaN compares false with both bounds and
    // would otherwise pass.
    if (!std::isfinite(seconds) || seconds < 0.0f || seconds > kLobbyMaxPublicizeSeconds) {
        RefuseLobby(*this, "its delay is not a finite number of seconds within 0-3600");
        return;
    }
    GameSession& self = session->Self();
    // The expiry is an absolute time on the session clock: at clock 120 a delay of 30 seconds
    // gives 150.
    self.SetExpiryTime(self.SessionClock() + double(seconds));
    SessionManager* manager = SessionManager::Get();
    auto* net = dynamic_cast<NetGameSession*>(&self);
    if (NetSession* netSession = net != nullptr ? net->GetNetSession() : nullptr) {
        NetRegistrationInternal& registration = netSession->Registration();
        // Our own platform lobby opens to the public; otherwise the session
        // is no longer hidden.
        if (!registration.IsInGame() && registration.IsHost() && manager != nullptr &&
            manager->PlatformUser().IsAvailable())
            registration.ApplyToLobby();
        else
            registration.SetHidden(false);
    }
    if (manager == nullptr)
        return;
    // While the manager is still hosting, the start is only queued as its pending state, and the
    // public set-up is not sent from here.
    if (manager->State() == kSMS_Hosting) {
        if (manager->PendingState() != kSMS_Starting)
            manager->SetPendingState(kSMS_Starting);
        return;
    }
    // The state is set first because RehostAsPublic does nothing unless the manager is in the
    // lobby or starting state.
    manager->SetState(kSMS_Starting);
    RehostAsPublic(*manager);
}

// ---- 50-52

void NetMsgSetMapDisplay::Handle() {
    OxilSession* session = LobbySessionOf(*this);
    OxilGameData* game = session != nullptr ? session->Game() : nullptr;
    if (game == nullptr)
        return;
    // Only what is displayed changes; the selected map and the set-up's mission stay as they are.
    game->displayMap = map;
    game->displayMission = mission;
    if (LobbyHud* hud = LobbyHud::GetLocal(); hud != nullptr && refresh != 0)
        hud->OnSetMapDisplay();
}

void NetMsgSetGameMap::Handle() {
    OxilSession* session = LobbySessionOf(*this);
    // Once the network session is past arbitration the choice is dropped before the relay rule, so
    // the host does not pass it on either.
    if (session == nullptr || session->Self().NetworkSessionState() > kNSS_Arbitrating)
        return;
    if (!PassHostRelay(*this, true))
        return;
    if (OxilGameData* game = session->Game())
        game->selectedMap = map;
}

void NetMsgSetMission::Handle() {
    OxilSession* session = LobbySessionOf(*this);
    if (session == nullptr || session->Self().NetworkSessionState() > kNSS_Arbitrating)
        return;
    if (!PassHostRelay(*this, true))
        return;
    // The mission is kept in the set-up record while the map is kept in the game data. The game
    // data is still required to exist before the mission is written.
    if (session->Game() != nullptr)
        session->Self().Setup().Game().missionID = int32_t(mission);
}

// ---- 53-60

namespace {

// What a part message's body names: false (logged) when it is refused.
bool PartBodyFits(const NetMsgLobbyPart& part, const GameSession& session) {
    // The player is checked first, then the slot for the two kinds that carry one, then the item.
    // Slots 1 and 14 fail for a weapon, and so does 4 for an emplacement.
    if (!LobbySlotValid(session, part.player))
        return RefuseLobby(part, "it names no player slot");
    if (part.Id() == kNetMsg_MechWeapon && (part.slot < kFirstWeaponSlot || part.slot > kLastWeaponSlot))
        return RefuseLobby(part, "its slot is no weapon slot");
    if (part.Id() == kNetMsg_MechEmplacement && (part.slot < 0 || part.slot >= kEmplacementSlotCount))
        return RefuseLobby(part, "its slot is no emplacement slot");
    if (!PartItemFits(part.Id(), part.item))
        return RefuseLobby(part, "its item is not of the message's kind");
    return true;
}

bool ApplyPart(OxilSession& session, const NetMsgLobbyPart& part) {
    // Parts can only be applied under the lobby rules; with any other rules object nothing is
    // changed.
    auto* rules = dynamic_cast<LobbyRules*>(session.Self().Rules());
    if (rules == nullptr)
        return false;
    // Relies on the ids being in order, with the mech parts 53-57 below the pilot parts 58-60. A
    // new part id has to keep to that split.
    return part.Id() >= kNetMsg_DriverHat ? ApplyPilotPart(session, *rules, part)
                                          : ApplyMechPart(session, *rules, part);
}

}  // namespace

void NetMsgLobbyPart::Handle() {
    OxilSession* session = LobbySessionOf(*this);
    // What the body names is checked before anyone acts on it or relays it.
    if (session == nullptr || !PartBodyFits(*this, session->Self()))
        return;
    // The host re-sends a player's part message only for its own player.
    const bool own = player == Sender();
    // The host's own message may name any player. A part from player 3 for player 5 is logged and
    // refused on the host; on other peers the relay rule below drops it without a log line.
    if (!LobbyFromHost(*this) && !own && session->Self().IsLocalHost())
        return void(RefuseLobby(*this, "it names another player"));
    // Player 3's change to its own mech is not applied on arrival. The host resends it, and each
    // peer applies the copy that has the host as sender.
    if (PassHostRelay(*this, own))
        ApplyPart(*session, *this);
}

// Applies a part directly, without the relay rule. The message is marked as received from the
// local player first, so a refusal logs a proper sender. The message stays the caller's to delete.
bool FitLobbyPartLocally(GameSession& session, NetMsgLobbyPart& part) {
    OxilSession* oxil = OxilSession::Of(&session);
    part.SetReceived(&session, session.LocalPlayerIndex(), session.LocalPlayerIndex());
    return oxil != nullptr && PartBodyFits(part, session) && ApplyPart(*oxil, part);
}

// ---- 61-67

void NetMsgPatchVersion::Handle() {
    OxilSession* session = LobbyMessageSession(*this);
    if (session == nullptr)
        return;
    if (!LobbyFromHost(*this))
        return void(RefuseLobby(*this, "it is not from the host"));
    if (OxilGameData* game = session->Game())
        game->patchLevel = patchLevel;
}

void NetMsgReadyToDeploy::Handle() {
    OxilSession* session = LobbySessionOf(*this);
    OxilGameData* game = session != nullptr ? session->Game() : nullptr;
    // The slot comes from the sender and not from the body, so a player can only set its own ready
    // flag.
    OxilPlayerData* slot = session != nullptr ? session->Player(Sender()) : nullptr;
    if (game == nullptr || slot == nullptr)
        return;
    slot->readyToDeploy = ready != 0;
    if (LobbyHud* hud = LobbyHud::GetLocal())
        hud->needsRefresh = true;
    // Taking back the flag ends here and leaves a countdown that is already running as it is.
    if (ready == 0)
        return;
    // A negative countdown means none is running. During one, further ready players change it only
    // when the last of them makes everyone ready, which cuts it to 0.
    if (game->launchCountdown >= 0.0f) {
        if (OxilSetupData::AreAllReadyToDeploy(session->Self().Setup()))
            game->launchCountdown = 0.0f;
        return;
    }
    // The first ready player starts the full countdown and is recorded as the launching player.
    game->launchingPlayer = Sender();
    game->launchCountdown = kDeployCountdownSeconds;
}

void NetMsgActivateMission::Handle() {
    OxilSession* session = LobbySessionOf(*this);
    OxilGameData* game = session != nullptr ? session->Game() : nullptr;
    if (game == nullptr)
        return;
    if (!MissionListed(map, mission))
        return void(RefuseLobby(*this, "its map and mission are not in the level list"));
    GameSetupData& record = session->Self().Setup().Game();
    // Has to be worked out before the two assignments below, which overwrite the values it
    // compares with.
    const bool changed = game->selectedMap != map || record.missionID != int32_t(mission);
    game->selectedMap = map;
    record.missionID = int32_t(mission);
    // Activating the mission that is already selected keeps everyone's ready flags; only a
    // different map or mission in multiplayer clears them.
    const bool clear = changed && session->Self().IsMultiplayer();
    if (clear)
        session->ClearReadyFlags();
    ShowPendingLaunch(true, clear);
}

void NetMsgCancelMission::Handle() {
    OxilSession* session = LobbySessionOf(*this);
    if (session == nullptr)
        return;
    const bool clear = session->Self().IsMultiplayer();
    if (clear)
        session->ClearReadyFlags();
    ShowPendingLaunch(false, clear);
}

void NetMsgTimedLaunch::Handle() {
    OxilSession* session = LobbySessionOf(*this);
    if (session == nullptr)
        return;
    // Filled in before the relay, so the host's copy still names the player who asked. If player 2
    // sends -1, the copy carries 2; left at -1, it would be filled in with the host's index on
    // arrival.
    if (launchingPlayer == -1)
        launchingPlayer = Sender();
    if (!std::isfinite(countdown) || countdown < 0.0f || countdown > kLobbyMaxCountdown)
        return void(RefuseLobby(*this, "its countdown is not a finite number of seconds within 0-600"));
    // The value can still be -1 when the sender itself is -1, and that is let through.
    if (launchingPlayer != -1 && !LobbySlotValid(session->Self(), launchingPlayer))
        return void(RefuseLobby(*this, "its launching player is no player slot"));
    if (!MissionListed(map, mission))
        return void(RefuseLobby(*this, "its map and mission are not in the level list"));
    // All body checks come before this, so the host does not resend a launch that it would refuse
    // itself.
    if (!PassHostRelay(*this, true))
        return;
    if (OxilSessionOwner* owner = session->Owner())
        owner->SelectMission(map, mission);
    if (OxilGameData* game = session->Game()) {
        game->launchingPlayer = launchingPlayer;
        game->launchCountdown = countdown;
    }
}

void NetMsgStopTimedLaunch::Handle() {
    OxilSession* session = LobbySessionOf(*this);
    if (session != nullptr && PassHostRelay(*this, true))
        session->ClearReadyFlags();
}

void NetMsgRelaunch::Handle() {
    OxilSession* session = LobbySessionOf(*this);
    if (session == nullptr)
        return;
    if (!MissionListed(map, mission))
        return void(RefuseLobby(*this, "its map and mission are not in the level list"));
    GameSession& self = session->Self();
    // Decides both uses below: the host resends another player's relaunch only when everyone is
    // registered and ready, and a peer applies the host's message only when its own set-up says
    // the same.
    const bool ready = self.AllRegistered() && self.Setup().AreAllReady();
    if (PassHostRelay(*this, ready) && ready)
        session->SelectMissionThroughOwner(map, mission);
}

// ---- 68

void NetMsgSyncLoadout::Handle() {
    OxilSession* session = LobbyMessageSession(*this);
    if (session == nullptr)
        return;
    if (!LobbyFromHost(*this))
        return void(RefuseLobby(*this, "it is not from the host"));
    OxilPlayerData* slot = session->Player(player);
    if (slot == nullptr)
        return void(RefuseLobby(*this, "it names no player slot"));
    // An id of -1 means no item and is skipped. All five ids are checked before anything is
    // stored, so a refused message changes neither the loadout nor the outfit.
    for (const int32_t id : {outfit.headID, outfit.hatID, outfit.jacketID, outfit.pantsID, outfit.accessoryID})
        if (id != -1 && !ResolveLootId(id).IsValid())
            return void(RefuseLobby(*this, "its outfit names an item the loot lookup does not know"));
    // A slot without its record takes one: the host's set-up holds the
    // record (its own copy comes back to it), and every peer's must too.
    SetupData& setup = session->Self().Setup();
    OxilSetupData::SetPlayerLoadout(player, setup, loadout);
    OxilSetupData::SetPlayerDriverOutfit(player, setup, outfit);
}

}  // namespace Yx
