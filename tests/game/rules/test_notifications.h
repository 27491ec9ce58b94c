// The mission notifications' fixture: a mission "M" whose
// "notificationCallBack" appends "<label> <event> <values>" to the global
// list `calls` (a notification's label is what Note(label, value) gave it,
// entities show as their names, integers in light-userdata form as
// "#<n>", other objects as their class names) and then calls on[event]
// when a test set one; the Game world; and doubles of what the kinds
// watch: player controllers (input and ability listeners), the camera
// views and the script camera, damageables with their listeners, the buff
// reader, and a trigger volume whose occupants a test moves.
//
// Named so that it cannot be taken for a header of src/.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/player_listeners.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_missions.h"
#include "input/input_state.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "physics/world/kit_physics_world.h"
#include "support/fixtures/inert_player_controller.h"
#include "world/volumes/co_trigger_volume.h"

namespace Yx::test {

inline constexpr const char* kNotificationRecorder = R"lua(
calls = {}
labels = {}
on = {}
function Note(label, value)
    if value ~= nil then labels[value] = label end
    return value
end
function Show(v)
    if type(v) ~= "userdata" then return tostring(v) end
    if labels[v] ~= nil then return labels[v] end
    local ok, class = pcall(rtti.GetClassName, v)
    if ok and class ~= nil then return rtti.GetName(v) or class end
    return "#" .. rtti.GetEnumAsNumber(v)
end
function Calls()
    local text = table.concat(calls, "|")
    calls = {}
    return text
end
)lua";

inline constexpr const char* kNotificationMission = R"lua(
local M = {}
function M:notificationCallBack(note, event, ...)
    local line = Show(note) .. " " .. event
    for i = 1, select("#", ...) do line = line .. " " .. Show((select(i, ...))) end
    calls[#calls + 1] = line
    if on[event] ~= nil then on[event](self, note, ...) end
end
return M
)lua";

// A simulated player controller: the listeners it holds, and the input and
// ability notices a test hands them.
class ListeningController : public InertPlayerController {
public:
    void AddListener(PlayerInputListener* listener) override { inputs.push_back(listener); }
    void RemoveListener(PlayerInputListener* listener) override { Erase(inputs, listener); }
    void AddAbilityListener(AbilityListener* listener, const char* name) override {
        abilities.push_back(listener);
        abilityNames.emplace_back(name);
    }
    void RemoveAbilityListener(AbilityListener* listener) override { Erase(abilities, listener); }

    // Over copies: a listener may leave while told.
    void Input(const ControllerState& state) {
        const std::vector<PlayerInputListener*> told = inputs;
        for (PlayerInputListener* listener : told)
            if (Holds(inputs, listener))
                listener->OnPlayerInput(state);
    }
    void Ability(int bits) {
        const std::vector<AbilityListener*> told = abilities;
        for (AbilityListener* listener : told)
            if (Holds(abilities, listener))
                listener->OnAbilityUsed(bits);
    }

    std::vector<PlayerInputListener*> inputs;
    std::vector<AbilityListener*> abilities;
    std::vector<std::string> abilityNames;

private:
    template <class T>
    static void Erase(std::vector<T*>& list, T* item) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (*it == item) {
                list.erase(it);
                return;
            }
    }
    template <class T>
    static bool Holds(const std::vector<T*>& list, T* item) {
        for (T* held : list)
            if (held == item)
                return true;
        return false;
    }
};

// Controllers by entity; the camera views a test sets; the chase camera's
// inversion where a test gave the player one; the script camera's path.
class NotificationPlayerSeams : public RulesPlayerSeams {
public:
    RulesPlayerController* GetPlayerController(const Entity& entity) const override {
        auto it = controllers.find(&entity);
        return it != controllers.end() ? it->second.get() : nullptr;
    }
    ListeningController& Controller(const Entity& entity) {
        auto& held = controllers[&entity];
        if (!held)
            held = std::make_unique<ListeningController>();
        return *held;
    }
    bool IsEntityInActiveCameraView(const Entity& viewer, const Entity& target) const override {
        return onScreen.count(&target) != 0;
    }
    bool GetCameraOptions(const Entity& player, float& rotation, float& move, bool& invertX,
                          bool& invertY) const override {
        auto it = chaseCameras.find(&player);
        if (it == chaseCameras.end())
            return false;
        invertX = it->second.first;
        invertY = it->second.second;
        return true;
    }
    void SetCameraInversion(const Entity& player, bool invertX, bool invertY) override {
        chaseCameras[&player] = {invertX, invertY};
    }
    bool StartScriptCameraPath(const Entity& player, const RsRefBase&) override {
        if (scriptCameras.count(&player) == 0)
            return false;
        scriptCameras[&player] = 1;
        return true;
    }
    bool IsScriptCameraPathDone(const Entity& player) const override {
        auto it = scriptCameras.find(&player);
        return it != scriptCameras.end() && it->second == 2;
    }
    void EndScriptCamera(const Entity& player) override { scriptCameras[&player] = 0; }

    std::map<const Entity*, std::unique_ptr<ListeningController>> controllers;
    std::map<const Entity*, int> onScreen;
    std::map<const Entity*, std::pair<bool, bool>> chaseCameras;
    // 0 idle, 1 playing, 2 at its end; an entry means the player has the
    // local registry entry.
    std::map<const Entity*, int> scriptCameras;
};

// Damageables by entity: health, maximum, dead flag and listeners.
class NotificationDamageables : public RulesDamageable {
public:
    struct Record {
        float health = 100.0f;
        float maximum = 100.0f;
        bool dead = false;
        std::vector<RulesDamageListener*> listeners;
    };
    bool HasDamageable(const Entity& entity) const override { return records.count(&entity) != 0; }
    float GetHealth(const Entity& entity) const override { return Find(entity).health; }
    float GetMaxHealth(const Entity& entity) const override { return Find(entity).maximum; }
    bool IsDead(const Entity& entity) const override { return Find(entity).dead; }
    bool AddDamageListener(Entity& entity, RulesDamageListener& listener) override {
        auto it = records.find(&entity);
        if (it == records.end())
            return false;
        it->second.listeners.push_back(&listener);
        return true;
    }
    void RemoveDamageListener(Entity& entity, RulesDamageListener& listener) override {
        auto it = records.find(&entity);
        if (it == records.end())
            return;
        auto& list = it->second.listeners;
        for (auto at = list.begin(); at != list.end(); ++at)
            if (*at == &listener) {
                list.erase(at);
                return;
            }
    }
    // One impact on victim, told to a copy of its listeners.
    void Hit(Entity& victim, const Entity* source, float amount, int32_t type) {
        const std::vector<RulesDamageListener*> told = records[&victim].listeners;
        RulesDamageRecord record{source != nullptr ? source->Handle() : kNoEntity, amount, type};
        for (RulesDamageListener* listener : told)
            listener->OnRulesDamage(record, victim);
    }

    std::map<const Entity*, Record> records;

private:
    const Record& Find(const Entity& entity) const {
        static const Record none;
        auto it = records.find(&entity);
        return it != records.end() ? it->second : none;
    }
};

// A buff message of the tests: its buff's id and class name.
class TestBuffMessage : public Message {
    YX_RTTI_DECLARE(TestBuffMessage)
public:
    Name buffId;
    Name className;
};

class NotificationBuffSeams : public MissionGameplaySeams {
public:
    bool ReadBuffOfMessage(const Message& message, Name& buffId, Name& className) const override;
};

// A volume whose occupants a test moves: Enter and Leave tell the
// listeners as a trigger pass would.
class ListVolume : public CoTriggerVolume {
public:
    bool HasOccupants() const override { return !m_inside.IsEmpty(); }
    const Array<TrackedEntry>& GetOccupants() const override { return m_inside; }
    void OnShapeChanged() override {}
    void OnActiveChanged() override {}
    void Enter(Entity& entity);
    void Leave(Entity& entity);

private:
    Array<TrackedEntry> m_inside;
};

class NotificationFixture : public MissionFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // An entity of the Game world made as type (its prototype name), named
    // name in the name table when name is given.
    Entity* Make(const char* type, const char* name = nullptr);
    // A named trigger entity with a ListVolume.
    ListVolume* MakeTrigger(const char* name);
    // M's update pass (dt seconds).
    void Tick(float dt = 1.0f / 30.0f) { mission->Tick(dt); }
    // The calls recorded since the last read, joined by '|'.
    std::string Calls() { return Run("return Calls()"); }
    // The entity's script expression ("rtti.GetEntityNamed('<name>')").
    static std::string Value(const Entity& entity);
    static ControllerState ButtonState(int button, bool pressed);
    static ControllerState StickState(int stick, float x, float y);

    // The Game world and its domain; what is left is destroyed after the
    // mission tree.
    struct GameWorld {
        ~GameWorld() {
            domain.DestroyEntities();
            world.ProcessDestroyList();
        }
        EntityWorld world{WORLD_Game};
        Domain domain{Name::Intern("NotificationDomain")};
    } world;
    Mission* mission = nullptr;
    NotificationPlayerSeams players;
    NotificationDamageables damageables;
    NotificationBuffSeams buffs;

private:
    RulesPlayerSeams* m_previousPlayers = nullptr;
    RulesDamageable* m_previousDamageable = nullptr;
    MissionGameplaySeams* m_previousGameplay = nullptr;
    uint32_t m_made = 0;
};

}  // namespace Yx::test
