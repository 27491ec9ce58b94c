// GameRules: the players. The player-start set and each player's start,
// creating the players of the set-up, the players array and the notices the
// local HUD shows about players.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "core/random_generator.h"
#include "core/trace.h"
#include "dialogue/line_codes/common_line_codes.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_player_seams.h"
#include "navigation/object_data.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/net_message.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "physics/world/kit_physics_world.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_records.h"
#include "sim/world_type.h"
#include "ui/hud.h"

namespace Yx {

namespace {

// A player with no start of its own stands this high above the ground
// under the world's origin.
constexpr float kDefaultStartHeight = 2.0f;

// The name is interned on the first call and not during static initialisation, so it does not
// depend on the order in which globals are built.
const Name& PlayerStartName() {
    static const Name name = Name::Intern("PlayerStart", -1, kNAME_Keep);
    return name;
}

// The player indices the game has room for; a set-up's slot beyond them is
// refused, so that no index from outside sizes an array.
bool IsPlayerIndexInRange(int32_t player) { return player >= 0 && uint32_t(player) < kNetMaxPlayers; }

// The team values players take (setup team + 1) lie within the team lists.
constexpr int32_t kHighestSetupTeam = TeamEntityList::kTeamCount - 2;

// The occupied slots of session's set-up, a bit per player index.
uint64_t OccupiedSlots(const GameSession& session) {
    // Slots from 64 up are left out, because the mask has 64 bits and a wider shift is undefined.
    uint64_t slots = 0;
    const int32_t count = std::min(int32_t(session.Setup().PlayerCount()), 64);
    for (int32_t player = 0; player < count; ++player)
        if (session.IsSlotOccupied(player))
            slots |= uint64_t(1) << player;
    return slots;
}

void ShowPlayerNotice(LineCodeIDs notice, const WString& name) {
    if (Hud* hud = Hud::GetLocal())
        hud->SetFormattedLineCode(CommonLineCodes::Lookup(notice), name, false);
}

// An index outside the mask gives 0, so testing or clearing that bit has no effect.
uint64_t PlayerBit(int32_t player) { return player >= 0 && player < 64 ? uint64_t(1) << player : 0; }

// Players whose departure the HUD told of when the session learnt it: the
// lock-step removal that follows shows no second notice. Machine-local
// presentation, never read by the game world.
uint64_t g_departuresShown = 0;

// The bit is set just when a HUD was there to show the notice. RemovePlayer reads it later and
// clears it.
void ShowDepartureNotice(int32_t player, const WString& name, bool quit) {
    if (Hud::GetLocal() == nullptr)
        return;
    g_departuresShown |= PlayerBit(player);
    ShowPlayerNotice(quit ? kLC_QuitNotice : kLC_DisconnectedNotice, name);
}

// The comma expression exists for its side effect: the callback is installed during static
// initialisation, and the constant itself carries no information.
const bool g_departureNoticeInstalled = (SetDepartureNotice(&ShowDepartureNotice), true);

}  // namespace

// Gathers the distinct set numbers among the starts of the current type, then picks one by its
// position in ascending order. GetPlayerStartTransform later accepts starts of the picked set
// alone.
void GameRules::ChoosePlayerStartSet() {
    const int32_t type = GetPlayerStartType();
    Array<RulesPlayerStart> starts;
    GetRulesPlayerSeams().CollectPlayerStarts(WORLD_Game, starts);
    // The distinct sets of the starts of that type, ascending.
    Array<int32_t> sets;
    for (const RulesPlayerStart& start : starts) {
        if (start.type != type || sets.Find(start.set) >= 0)
            continue;
        sets.PushBack(start.set);
        // Sinks the new number into place: with 0 and 4 listed, an added 2 swaps with the 4 and
        // stops at the 0. The sorted order makes a position mean the same set whatever order the
        // starts were collected in.
        for (uint32_t at = sets.Count() - 1; at > 0 && sets[at - 1] > sets[at]; --at)
            std::swap(sets[at - 1], sets[at]);
    }
    // Set before the early return, so that a world without matching starts falls back to set 0 and
    // not to an earlier choice.
    m_playerStartSet = 0;
    const uint32_t count = sets.Count();
    if (count == 0)
        return;
    // The preference is a position, not a set number: with sets 3, 7 and 9 a preference of 1 picks
    // set 7. One outside 0 to 2 is replaced by a draw, and SimRandom advances in that case alone.
    int32_t choice = GetPreferredPlayerStartSet();
    if (choice < 0 || uint32_t(choice) >= count)
        choice = int32_t(SimRandom().Next() % count);
    // The number is a position among the sets, so that every set can be
    // chosen (the sets need not be 0, 1, 2 ...).
    m_playerStartSet = sets[uint32_t(choice)];
}

// Finds the start numbered teamSlot, counting from 0, among those of the given type and the chosen
// set. The result depends on the order in which CollectPlayerStarts delivers them.
void GameRules::GetPlayerStartTransform(vec3& position, quat& orientation, int32_t type, int32_t teamSlot) const {
    float ground = 0.0f;
    const KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    if (physics == nullptr || !physics->GetGroundHeight(vec3(0.0f, 0.0f, 0.0f), &ground))
        ground = 0.0f;
    // The outputs get the default first. It stands when there are too few matching starts or when
    // the one found has no transform.
    position = vec3(0.0f, ground + kDefaultStartHeight, 0.0f);
    orientation = quat::Identity();
    Array<RulesPlayerStart> starts;
    GetRulesPlayerSeams().CollectPlayerStarts(WORLD_Game, starts);
    int32_t matching = 0;
    for (const RulesPlayerStart& start : starts) {
        if (start.type != type || start.set != m_playerStartSet)
            continue;
        // The counter advances on each match, whether taken or not. For teamSlot 1 the first match
        // compares 0 and is passed over, the second compares 1 and is used.
        if (matching++ != teamSlot)
            continue;
        if (CoTransform* transform = start.entity != nullptr ? start.entity->GetCoTransform() : nullptr) {
            position = transform->GetAbsPosition();
            orientation = transform->GetAbsOrientation();
        }
        // The search ends even if this start had no transform; taking the next one instead would
        // give two players of a team the same start.
        return;
    }
}

// Returns the placement of the first record that counts as a player start. The origin is returned
// for null data and for no match alike, so a caller cannot tell these from a start placed at the
// origin.
vec3 GameRules::FindPlayerStartObject(const ObjectData* data) const {
    if (data == nullptr)
        return vec3(0.0f, 0.0f, 0.0f);
    const RTTIPrototype* named = FindPrototypeByName(PlayerStartName().CStr());
    for (const ObjectPrototypeRecord& record : data->prototypes) {
        const RTTIPrototype* prototype = record.prototype.Get();
        const RTTIPrototype* parent = prototype != nullptr ? prototype->GetParent() : nullptr;
        // A record qualifies through its prototype's parent, through being the named prototype
        // itself, or through its own name. The null test matters: if the library has no such
        // prototype, an unresolved record would otherwise equal it.
        const bool isStart = (parent != nullptr && parent->GetName() == PlayerStartName()) ||
                             (prototype != nullptr && prototype == named) || record.name == PlayerStartName();
        if (isStart)
            return vec3(record.placement.values[0], record.placement.values[1], record.placement.values[2]);
    }
    return vec3(0.0f, 0.0f, 0.0f);
}

// Creates the players slot by slot, in ascending order on every peer. The gateway is kept in its
// loading state around the whole run, and no path leaves between the two calls.
void GameRules::CreatePlayers(const SetupData& setup) {
    GameSession* session = GetCurrentGameSession();
    DeterministicGateway* gateway = DeterministicGateway::Of(session);
    if (gateway != nullptr)
        gateway->SetLoading(true);
    // The player count of the Game world starts from the set-up shared by
    // every peer.
    m_countedPlayers = session != nullptr ? OccupiedSlots(*session) : 0;
    // The count and the mask must agree, as RemovePlayer lowers one when it clears a bit in the
    // other. Slots 0, 1 and 3 give the mask 1011 in binary and a count of 3.
    m_activePlayers = int32_t(std::popcount(m_countedPlayers));
    // Without a session this is -1, so nothing is reserved and the loop does not run.
    int32_t highest = session != nullptr ? session->HighestOccupiedSlot() : -1;
    if (highest >= int32_t(kNetMaxPlayers)) {
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: player slot %d beyond the %u players a game has", highest,
                      kNetMaxPlayers);
        highest = int32_t(kNetMaxPlayers) - 1;
    }
    m_players.Reserve(uint32_t(highest + 1));
    for (int32_t player = 0; player <= highest; ++player)
        CreatePlayerFromSetup(setup, player);
    if (gateway != nullptr)
        gateway->SetLoading(false);
}

// Works out a slot's team place and start, has _CreatePlayer make the entity, and for a human also
// records it, links its input and gives it a HUD. Slots of other kinds, or with a team outside the
// lists, are passed over.
void GameRules::CreatePlayerFromSetup(const SetupData& setup, int32_t player) {
    if (!IsPlayerIndexInRange(player)) {
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: no player %d (at most %u)", player, kNetMaxPlayers);
        return;
    }
    const PlayerSetupData* entry = setup.Player(player);
    if (entry == nullptr || entry->kind == kST_None || (entry->kind != kST_Human && entry->kind != kST_ActiveAI))
        return;
    const bool isLocal = player == GetLocalPlayerIndex();
    if (entry->team < 0)
        return;
    if (entry->team > kHighestSetupTeam) {
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: player %d has team %d, which no team list holds", player,
                      entry->team);
        return;
    }
    // The player's place among its team: the earlier players of that team.
    int32_t teamSlot = 0;
    // With teams 0, 1, 0 in slots 0 to 2, the player in slot 2 gets place 1. Any slot that is not
    // kST_None counts here, whatever its kind, so places can have gaps.
    for (int32_t earlier = 0; earlier < player; ++earlier) {
        const PlayerSetupData* other = setup.Player(earlier);
        if (other != nullptr && other->kind != kST_None && other->team == entry->team)
            ++teamSlot;
    }
    vec3 position;
    quat orientation;
    GetPlayerStartTransform(position, orientation, GetPlayerStartType(), teamSlot);
    Entity* entity = nullptr;
    // The team is passed on as set-up team + 1. The entity stays null when the rules make none,
    // and the code below has to cope with that.
    _CreatePlayer(entry->team + 1, position, orientation, *entry, teamSlot, nullptr, int32_t(m_players.Count()), player,
                  setup.Game().difficulty, isLocal, entity);
    // An AI gets its mech alone: no player entry, no input.
    if (entry->kind != kST_Human)
        return;
    // The array is indexed by slot, not packed. If the first human sits in slot 2 it grows to
    // three entries, and the two before it hold no entity.
    if (m_players.Count() <= uint32_t(player))
        m_players.Resize(uint32_t(player) + 1);
    m_players[uint32_t(player)].Set(entity);
    if (entity != nullptr) {
        InputRecords::Get().SetEntityForVG(*entity, player);
        if (RulesPlayerController* controller = GetRulesPlayerSeams().GetPlayerController(*entity)) {
            Hud* hud = controller->CreateHud();
            if (hud != nullptr)
                m_playerHuds.PushBack(hud);
            // The controller is told even when no HUD was made, whereas the list above takes real
            // ones alone.
            controller->SetHeldHud(hud);
        }
    }
    if (!isLocal) {
        // Clears what an earlier occupant of the slot may have left; otherwise the notice for this
        // player's departure would be swallowed.
        g_departuresShown &= ~PlayerBit(player);
        WString name;
        name = entry->name;
        ShowPlayerNotice(kLC_ConnectedNotice, name);
    }
}

// The base rules make no entity: the output is set to null, which callers check, and the warning
// is logged once per rules object and not once per player.
void GameRules::_CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*,
                              int32_t, int32_t playerIndex, uint32_t, bool, Entity*& outEntity) {
    outEntity = nullptr;
    if (!m_noPlayerLogged)
        Trace::Printf(TT_Gameplay, TL_Warning, "GameRules: these rules make no player entities (player %d)",
                      playerIndex);
    m_noPlayerLogged = true;
}

// The range test also covers the -1 that GetLocalPlayerIndex gives without a session.
Entity* GameRules::GetPlayerEntity(int32_t player) {
    if (player < 0 || uint32_t(player) >= m_players.Count())
        return nullptr;
    return m_players[uint32_t(player)].Get();
}

bool GameRules::GetPlayerIndex(int32_t& index, const Entity* entity) {
    // A null entity skips the search, as it would otherwise match the first slot without an
    // entity.
    for (uint32_t player = 0; entity != nullptr && player < m_players.Count(); ++player) {
        if (m_players[player].Get() == entity) {
            index = int32_t(player);
            return true;
        }
    }
    index = -1;
    return false;
}

// Replaces the entity in a slot that already exists. The array does not grow here, so an index
// beyond it is ignored.
void GameRules::SetPlayerEntity(int32_t player, Entity* entity) {
    if (player >= 0 && uint32_t(player) < m_players.Count())
        m_players[uint32_t(player)].Set(entity);
}

Entity* GameRules::GetLocalPlayerEntity() { return GetPlayerEntity(GetLocalPlayerIndex()); }

// Takes the player out of the count first, then sees to the notice. The returns below concern the
// notice alone, so the count is right even without a HUD or controller.
void GameRules::RemovePlayer(int32_t player) {
    const uint64_t bit = player >= 0 && player < 64 ? uint64_t(1) << player : 0;
    // The bit makes a repeated removal harmless: the second call finds it clear and leaves the
    // count alone.
    if ((m_countedPlayers & bit) != 0) {
        m_countedPlayers &= ~bit;
        --m_activePlayers;
    }
    Entity* entity = GetPlayerEntity(player);
    RulesPlayerController* controller =
        entity != nullptr ? GetRulesPlayerSeams().GetPlayerController(*entity) : nullptr;
    if (controller == nullptr || Hud::GetLocal() == nullptr)
        return;
    if ((g_departuresShown & PlayerBit(player)) != 0) {
        // The mark is used up here, so it suppresses a single notice.
        g_departuresShown &= ~PlayerBit(player);
        return;
    }
    int32_t index = -1;
    const GameSession* session = GetCurrentGameSession();
    // Without a session the departure is reported as a disconnection.
    const bool quit = GetPlayerIndex(index, entity) && session != nullptr && session->HasPlayerQuit(index);
    ShowPlayerNotice(quit ? kLC_QuitNotice : kLC_DisconnectedNotice, controller->PlayerName());
}

void GameRules::ShowWaitNotice(int32_t player) {
    Entity* entity = GetPlayerEntity(player);
    RulesPlayerController* controller =
        entity != nullptr ? GetRulesPlayerSeams().GetPlayerController(*entity) : nullptr;
    if (controller != nullptr)
        ShowPlayerNotice(kLC_WaitNotice, controller->PlayerName());
}

// The old entity's controller is preferred, and the new entity's is asked for when the old one is
// gone or has none.
void GameRules::OnEntityRespawned(Entity* oldEntity, Entity& newEntity, int32_t team, bool flag) {
    const RulesPlayerSeams& seams = GetRulesPlayerSeams();
    RulesPlayerController* controller = oldEntity != nullptr ? seams.GetPlayerController(*oldEntity) : nullptr;
    if (controller == nullptr)
        controller = seams.GetPlayerController(newEntity);
    if (controller != nullptr)
        controller->OnEntityRespawned(oldEntity, newEntity, team, flag);
}

// May return null for a valid team too, if no list is set for it, so callers have to test the
// result.
TeamEntityList* GameRules::GetTeamList(int32_t team) const {
    return team >= 0 && team < TeamEntityList::kTeamCount ? m_teams[team] : nullptr;
}

int32_t GameRules::GetTeamFaction(int32_t team) const {
    return team >= 0 && team < TeamEntityList::kTeamCount ? m_teamFactions[team] : 0;
}

void GameRules::SetTeamFaction(int32_t team, int32_t faction) {
    if (team >= 0 && team < TeamEntityList::kTeamCount)
        m_teamFactions[team] = faction;
}

void GameRules::AddToTeam(Entity& entity, int32_t team) {
    TeamEntityList* list = GetTeamList(team);
    if (list == nullptr)
        return;
    list->Add(entity);
    OnEntityJoinedTeam(entity, team);
}

// OnEntityLeftTeam runs when the entity was really on the list; removing it twice gives one call.
void GameRules::RemoveFromTeam(Entity& entity, int32_t team) {
    TeamEntityList* list = GetTeamList(team);
    if (list == nullptr || !list->Remove(entity))
        return;
    OnEntityLeftTeam(entity, team);
}

int32_t GetLocalPlayerIndex() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr ? session->LocalPlayerIndex() : -1;
}

Entity* GetLocalPlayerEntity() {
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetLocalPlayerEntity() : nullptr;
}

int32_t GetNumSessionPlayers() {
    // The rules' own count comes first because RemovePlayer lowers it in step with the game. A
    // negative count falls through to the session's occupied slots.
    if (const GameRules* rules = GameRules::Current(); rules != nullptr && rules->ActivePlayerCount() >= 0)
        return rules->ActivePlayerCount();
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr ? int32_t(std::popcount(OccupiedSlots(*session))) : 0;
}

}  // namespace Yx
