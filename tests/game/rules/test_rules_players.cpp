/*
 * Runs simulated players under test rules and leaves a trace by which two runs can be compared.
 * PlayerTestRules makes an entity and a controller for a player and makes the entity's
 * RulesTestMover its input controller. Pad input then enters through the mover, which keeps the
 * stick for its next tick and relays the whole pad to the controller's listeners. The seams hold
 * no players themselves: they look up the current rules on each call, so without a current
 * PlayerTestRules they answer nothing. The static config has to be filled before the rules read
 * it, and it outlives any one rules object.
 */
#include "game/rules/test_rules_players.h"

#include <algorithm>
#include <cstring>

#include "core/random_generator.h"
#include "core/string.h"
#include "game/rules/player_listeners.h"
#include "input/input_state.h"
#include "net/current_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "sim/world_type.h"
#include "ui/hud.h"

namespace Yx::test {

YX_RTTI_DEFINE(RulesTestMover, Component)
YX_RTTI_DEFINE(PlayerTestRules, GameRules)

PlayerTestRules::Config PlayerTestRules::config;
std::vector<PlayerTestRules::CreateCall> PlayerTestRules::created;
std::vector<int32_t> PlayerTestRules::surrendered;

namespace {

// A HUD that shows nothing and registers nowhere.
class TestPlayerHud : public Hud {};

// Answers null when there is no Game world or the prototype has not been loaded, so callers must
// expect a missing entity.
Entity* MakeTestEntity(const char* prototypeName, const vec3& position) {
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    RTTIPrototype* prototype = FindPrototypeByName(prototypeName);
    if (game == nullptr || prototype == nullptr)
        return nullptr;
    return Prototype::CreateEntity(position, prototype, Domain::GetDefault(), Prototype::kCreate_AddToWorld, quat(),
                                   game);
}

}  // namespace

void RulesTestMover::Tick(float) {
    CoTransform* transform = GetEntity()->GetCoTransform();
    if (transform == nullptr)
        return;
    // The stick is added as it stands, without dt: a stick of (0.5, -1) takes a player from (0, 0,
    // 0) to (0.5, 0, -1) in one tick.
    const vec3 moved = transform->GetAbsPosition() + vec3(m_stick[0], 0.0f, m_stick[1]);
    transform->SetAbsPosition(moved);
    String line;
    // The draw advances the shared random sequence, so a run that draws once more or less
    // elsewhere shows a different word here.
    AppendSyncTraceHex(line, SimRandom().Next());
    for (const float coordinate : {moved.x, moved.y, moved.z}) {
        uint32_t bits;
        static_assert(sizeof bits == sizeof coordinate);
        // Traces the exact bits of the float; printed decimals could round away a small difference
        // between runs.
        std::memcpy(&bits, &coordinate, sizeof bits);
        AppendSyncTraceHex(line, bits);
    }
    WriteSyncTraceLine(GetEntity()->GetWorld(), "RulesTestMover", line.CStr());
}

void RulesTestMover::ProcessInput(const ControllerState& input) {
    // Kept until the next input arrives, so ticks in between go on moving by the same stick.
    m_stick[0] = input.stick[0][0];
    m_stick[1] = input.stick[0][1];
    // The installed seams may hold no controller for this entity or one of another type; the cast
    // then gives null and nothing is relayed.
    if (auto* controller = dynamic_cast<TestPlayerController*>(GetRulesPlayerSeams().GetPlayerController(*GetEntity())))
        controller->Relay(input);
}

Hud* TestPlayerController::CreateHud() { return new TestPlayerHud; }

namespace {

template <class T>
void EraseListener(std::vector<T*>& listeners, T* listener) {
    for (auto it = listeners.begin(); it != listeners.end(); ++it)
        if (*it == listener) {
            // The erase invalidates the iterator, so the loop must end here; a listener added
            // twice loses one entry per call.
            listeners.erase(it);
            return;
        }
}

template <class T>
bool HoldsListener(const std::vector<T*>& listeners, T* listener) {
    for (T* held : listeners)
        if (held == listener)
            return true;
    return false;
}

}  // namespace

void TestPlayerController::RemoveListener(PlayerInputListener* listener) { EraseListener(m_inputs, listener); }

void TestPlayerController::RemoveAbilityListener(AbilityListener* listener) { EraseListener(m_abilities, listener); }

// Over copies: a listener told may leave, or make or remove others.
void TestPlayerController::Relay(const ControllerState& input) {
    const std::vector<PlayerInputListener*> inputs = m_inputs;
    for (PlayerInputListener* listener : inputs)
        if (HoldsListener(m_inputs, listener))
            listener->OnPlayerInput(input);
    // The pad itself was relayed above whatever its buttons; only the ability notice depends on A.
    if (input.pressed[kButton_A] == 0)
        return;
    // Copied after the input listeners have run, so an ability listener that one of them just
    // added hears this same press.
    const std::vector<AbilityListener*> abilities = m_abilities;
    for (AbilityListener* listener : abilities)
        if (HoldsListener(m_abilities, listener))
            listener->OnAbilityUsed(4);
}

void PlayerTestRules::ChoosePlayerStartSet() {
    // The starts stand in the Game world before the set is chosen, once.
    if (m_starts.IsEmpty()) {
        for (const PlayerStartDesc& desc : config.starts) {
            RulesPlayerStart start;
            start.entity = MakeTestEntity("TestStart", desc.position);
            start.type = desc.type;
            start.set = desc.set;
            m_starts.PushBack(start);
        }
    }
    // The base chooses among the starts that the seams collect from m_starts, so they must be made
    // first.
    GameRules::ChoosePlayerStartSet();
}

bool PlayerTestRules::IsHeartbeatInputType(int32_t type) const {
    // Adds to the base's types and can't take one away.
    return GameRules::IsHeartbeatInputType(type) ||
           std::find(config.extraHeartbeats.begin(), config.extraHeartbeats.end(), type) !=
               config.extraHeartbeats.end();
}

void PlayerTestRules::_CreatePlayer(int32_t team, const vec3& position, const quat&, const PlayerSetupData& playerSetup,
                                    int32_t teamSlot, RTTIPrototype*, int32_t playerCount, int32_t playerIndex,
                                    uint32_t, bool isLocal, Entity*& outEntity) {
    const auto& without = config.playersWithoutEntity;
    // A listed index gets a null entity, and so neither an input controller nor a player
    // controller.
    outEntity = std::find(without.begin(), without.end(), playerIndex) == without.end()
                    ? MakeTestEntity("TestPlayer", position)
                    : nullptr;
    if (outEntity != nullptr) {
        outEntity->SetInputController(outEntity->GetComponent<RulesTestMover>());
        m_controllers[outEntity] = std::make_unique<TestPlayerController>(playerSetup.name.ToUtf8().CStr());
    }
    // Recorded for a player without an entity too, with a null entity in the record.
    created.push_back(CreateCall{team, position, teamSlot, playerCount, playerIndex, isLocal, outEntity});
}

TestPlayerController* PlayerTestRules::ControllerOf(const Entity& entity) const {
    const auto found = m_controllers.find(&entity);
    return found != m_controllers.end() ? found->second.get() : nullptr;
}

void TestPlayerSeams::CollectPlayerStarts(uint32_t world, Array<RulesPlayerStart>& starts) const {
    const PlayerTestRules* rules = CurrentTestRules();
    // Worlds other than the Game world get no starts, and the array is left as it came.
    if (rules == nullptr || world != WORLD_Game)
        return;
    for (const RulesPlayerStart& start : rules->Starts())
        starts.PushBack(start);
}

RulesPlayerController* TestPlayerSeams::GetPlayerController(const Entity& entity) const {
    const PlayerTestRules* rules = CurrentTestRules();
    return rules != nullptr ? rules->ControllerOf(entity) : nullptr;
}

// Null both when no rules are current and when the current ones are of another class.
PlayerTestRules* CurrentTestRules() { return dynamic_cast<PlayerTestRules*>(GameRules::Current()); }

}  // namespace Yx::test
