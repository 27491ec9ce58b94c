// A recording stand-in for the mech parts the simulated player controller
// reaches through PlayerMechSeams: weapons by inventory slot, filled
// emplacement slots, an attraction radius and a chassis per mech. Every
// call is logged as one line; installed while it lives.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/rules/player_mech_seams.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx::test {

// Answers the controller's questions from containers that a test fills, and turns the actions it
// receives into lines of text in calls, so that a test can compare what was asked for, with which
// arguments and in what order. The queries leave no line. Entities are known by address and are
// not owned, so an entry left behind would also match a later entity at the same address.
// Instances may be nested if they end in reverse order, since each puts back the one installed
// before it.
class RecordingMechSeams : public PlayerMechSeams {
public:
    // m_previous is declared last, so the containers already exist when this object becomes
    // reachable as the installed seams.
    RecordingMechSeams() : m_previous(SetPlayerMechSeams(this)) {}
    ~RecordingMechSeams() override { SetPlayerMechSeams(m_previous); }
    // A copy would put back the same previous seams a second time from its own destructor.
    RecordingMechSeams(const RecordingMechSeams&) = delete;
    RecordingMechSeams& operator=(const RecordingMechSeams&) = delete;

    struct Suck {
        float radius = 3.0f;
        float multiplier = 1.0f;
    };

    bool HasInventory(const Entity& mech) const override { return mechs.count(&mech) != 0; }
    // A slot without an entry reads as null, and find adds nothing to the map.
    Entity* SlotEntity(const Entity& mech, int32_t slot) const override {
        const auto found = weapons.find({&mech, slot});
        return found != weapons.end() ? found->second : nullptr;
    }
    bool EmplacementSlotFilled(const Entity& mech, int32_t slot) const override {
        return emplacements.count({&mech, slot}) != 0;
    }
    bool HasWeapon(const Entity& weapon) const override { return true; }
    void BeginFire(Entity& weapon, int32_t mode) override { Log("BeginFire %s %d", weapon.CStr(), mode); }
    void EndFire(Entity& weapon) override { Log("EndFire %s", weapon.CStr()); }
    void AttemptReload(Entity& weapon) override { Log("Reload %s", weapon.CStr()); }
    void DryFire(Entity& weapon) override { Log("DryFire %s", weapon.CStr()); }
    // Only the weapon is logged: a test sees that aiming happened, not the direction or the point.
    void ComputeAimTarget(Entity& weapon, const vec3& direction, const vec3& point) override {
        Log("Aim %s", weapon.CStr());
    }
    bool AllowsPitchOverride(const Entity& weapon) const override { return pitchOverride; }
    void SetAimPitch(Entity& weapon, float pitch) override { Log("Pitch %s %.1f", weapon.CStr(), double(pitch)); }
    void SetRandomDamageMode(bool on) override {
        randomDamage = on;
        Log("RandomDamage %d", int(on));
    }
    bool HasMech(const Entity& mech) const override { return mechs.count(&mech) != 0; }
    void PlayDriverAnim(Entity& mech, int32_t animation, int32_t priority, int32_t flag) override {
        Log("Anim %s %d %d %d", mech.CStr(), animation, priority, flag);
    }
    void DriverGoIdle(Entity& mech, int32_t flag) override { Log("Idle %s %d", mech.CStr(), flag); }
    // Without an entry the outputs keep the caller's values, so they mean something only after
    // true.
    bool GetSuck(const Entity& mech, float& radius, float& multiplier) const override {
        const auto found = sucks.find(&mech);
        if (found == sucks.end())
            return false;
        radius = found->second.radius;
        multiplier = found->second.multiplier;
        return true;
    }
    // Stores the pair instead of logging it, so the next GetSuck for this mech answers with it.
    void SetSuck(Entity& mech, float radius, float multiplier) override { sucks[&mech] = Suck{radius, multiplier}; }
    bool HasChassis(const Entity& mech) const override { return chassis.count(&mech) != 0; }
    void SetChassisSoundValues(Entity& mech, float movement, float turn, float tilt) override {
        Log("Chassis %s %.2f %.2f %.2f", mech.CStr(), double(movement), double(turn), double(tilt));
    }

    // Mechs with an inventory and a pilot.
    std::set<const Entity*> mechs;
    std::map<std::pair<const Entity*, int32_t>, Entity*> weapons;
    std::set<std::pair<const Entity*, int32_t>> emplacements;
    std::map<const Entity*, Suck> sucks;
    std::set<const Entity*> chassis;
    bool pitchOverride = false;
    bool randomDamage = false;
    // Set: every call is also a line "MechSeam ..." of the Game trace.
    bool traceCalls = false;
    std::vector<std::string> calls;

protected:
    // The buffer holds 199 characters and the ending zero; snprintf cuts longer text, and both
    // calls and the trace get the cut line.
    template <class... Args>
    void Log(const char* format, Args... args) {
        char line[200];
        std::snprintf(line, sizeof line, format, args...);
        calls.emplace_back(line);
        if (traceCalls)
            WriteGameSyncTraceLine("MechSeam", line);
    }

private:

    PlayerMechSeams* m_previous;
};

}  // namespace Yx::test
