// SpawnEvent ("SEvnt" resources): an event the spawn manager lets strike
// during a mission (an air raid, artillery, gas, mines). This is the base
// the event kinds derive from; a resource's text names its kind, which the
// reader creates. The spawn manager runs a clone of the loaded event: it
// begins it, ticks it until it is finished, and stops it.
//
// The base holds what every kind shares: the chatter type announced when
// the event becomes active, the kickoff and looping warning sounds, the
// pause before the event becomes active (ticks of 1/30 s) and the sound
// groups kept loaded while it runs. Kinds call the base's Begin, Tick and
// Stop first and do their own work once Active().
//
// Lock-step: the pause, the active flag and everything the kinds keep are
// Game-world state; the sounds and their handles are presentation and are
// never read back by the simulation.
//
// Ownership: the resource system owns loaded events; a clone belongs to
// whoever asked for it. Main thread only.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/name.h"
#include "core/range.h"
#include "dialogue/chatter_manager.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class Entity;
class RTTIPrototype;
class SpawnManager;
struct quat;
struct vec3;

class SpawnEvent : public RTTIObject {
    YX_RTTI_DECLARE(SpawnEvent)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Rules ticks per second: the pause is counted in ticks.
    static constexpr float kTicksPerSecond = 30.0f;
    // Seconds a released sound group waits before it is unloaded.
    static constexpr float kSoundGroupUnloadDelay = 5.0f;

    ~SpawnEvent() override = default;

    // Plays the kickoff and the warning, loads the pause and acquires the
    // sound groups.
    virtual void Begin();
    // Counts the pause down; the tick it runs out the event becomes active
    // and announces its chatter type. dt in seconds.
    virtual void Tick(SpawnManager* manager, float dt);
    virtual bool IsFinished(SpawnManager* manager) { return true; }
    // Stops the warning and releases the sound groups.
    virtual void Stop();
    // Ends the event leaving nothing behind; most kinds have nothing to
    // clear.
    virtual void CleanStop() {}
    // A new copy with the settings and fresh run-time state, owned by the
    // caller; null when memory runs out.
    virtual SpawnEvent* Clone() const = 0;

    bool Active() const { return m_active; }
    int32_t PauseTicks() const { return m_pauseTicks; }

    // ---- Settings (attributes).
    ChatterSpawnEventType eventType = kCSET_Num;
    SoundCue kickoffSoundCue;
    SoundCue loopingWarning;
    // Seconds before the event becomes active.
    float preEventPauseDuration = 0.0f;
    Array<Name> soundGroups;

protected:
    // Heap memory for a clone of type T under the "Title Misc" tag (the
    // factory's objects use their type's tag).
    template <class T>
    static T* NewClone() {
        void* block = AllocateTagged(sizeof(T), alignof(T), kMEMTAG_TitleMisc);
        return block != nullptr ? new (block) T : nullptr;
    }
    // Copies the base's settings into copy (its run-time state stays fresh).
    void CopySettingsTo(SpawnEvent& copy) const;

public:
    // ---- Shared steps of the kinds.
    // The player-scaled count of range: min + trunc((max - min) * t) with
    // t = (players - 1) / 3 clamped to [0, 1], in 64 bits, clamped to int32.
    static int32_t ScaleByPlayers(const Range<int32_t>& range, int32_t players);
    // (players - 1) / 3 clamped to [0, 1].
    static float PlayerScale(int32_t players);
    // The players of the current game (the rules' lock-step count).
    static int32_t SessionPlayers();
    // The absolute positions of the entities of the Game world named by
    // names (missing ones skipped), appended to positions.
    static void FindLocatorPositions(const Array<Name>& names, Array<vec3>& positions);
    // Seconds * 30 as ticks, truncated and saturated; NaN gives 0.
    static int32_t SecondsToTicks(float seconds);
    // The target player: the weakest player entity of the current mission
    // rules; null without rules or player.
    static Entity* TargetPlayer();
    // A new entity of prototype in the Game world's mission domain; null
    // without prototype or world.
    static Entity* CreateInGame(RTTIPrototype* prototype, const vec3& position, const quat& orientation);
    // The entity of the simulation named name, or null.
    static Entity* FindNamedEntity(const Name& name);


private:
    // Presentation: the playing warning.
    SoundHandle m_warning;
    int32_t m_pauseTicks = 0;
    // True on a new object, false on a clone until its pause runs out.
    bool m_active = true;
};

using SpawnEventRef = RsRef<SpawnEvent>;

// The spawn-position search of the players' library (above the rules),
// installed at start-up: whether a free standing spot with clearance
// (world units) exists at point, and the spot. Until one is installed no
// spot is found. Set answers the previous one.
using SpawnPointSearch = bool (*)(const vec3& point, float clearance, vec3& spot, bool snapToNavigation);
SpawnPointSearch SetSpawnPointSearch(SpawnPointSearch search);
bool FindSpawnPoint(const vec3& point, float clearance, vec3& spot, bool snapToNavigation);

}  // namespace Yx
