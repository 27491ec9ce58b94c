// Event: the authored, reflected description of one timed element of an
// effect (a light, a sound, a decal spray, ...). EventInstance: its running
// counterpart, holding the per-play state; an EffectInstance builds one per
// timeline event and drives it through the operations below.
//
// Each event kind derives from both and registers its own types. Events never
// change while the game runs; instances never keep a pointer to their Event
// and resolve it through the effect whenever they need it.
//
// Ownership: an Effect owns its Events; an EffectInstance owns its
// EventInstances. Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/euler.h"
#include "core/memory_tag.h"
#include "core/quat.h"
#include "core/transform.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_ref.h"

namespace Yx {

class Effect;
class EffectInstance;
class Entity;
class RandomGenerator;
class RigidBodyListener;
class Spline;

// The state numbering shared by effect instances, event instances and
// particle emitters.
enum EffectState : int32_t {
    kFXS_Playing = 0,
    kFXS_Stopped = 1,  // may be started again
    kFXS_Ending = 2,
    kFXS_NotStarted = 3,
    kFXS_Finished = 5,
};

// The kind mask: which event kinds of an effect are instantiated.
enum EventKind : uint32_t {
    kEVK_CameraShake = 0x1,
    kEVK_Decal = 0x2,
    kEVK_Effect = 0x4,
    kEVK_Light = 0x8,
    kEVK_Mesh = 0x10,
    kEVK_Metaparticle = 0x20,
    kEVK_Particle = 0x40,
    kEVK_Post = 0x80,
    kEVK_ProjectedLight = 0x100,
    kEVK_RigidBody = 0x200,
    kEVK_Sound = 0x400,
    kEVK_Material = 0x800,
    kEVK_Time = 0x1000,
    kEVK_Prototype = 0x2000,
};
inline constexpr int32_t kAllEventKinds = -1;

class EventInstance;

class Event : public RTTIObject {
    YX_RTTI_DECLARE(Event)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Effect);

    static const AttributeList& GetAttributeList();

    // A new instance the caller owns, or null (its kind not in kindMask, or
    // it could not be built). index is this event's place in the sorted
    // timeline; parent the effect instance's world transform; world 0-4.
    virtual EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                          const Transform& parent, float scale, int32_t world, Entity* owner) const = 0;
    // Kinds that create entities or bodies answer true.
    virtual bool SpawnsEntities() const { return false; }
    // Appends the effects this event plays (nested, carried or spawned).
    virtual void CollectNestedEffects(Array<RsRef<Effect>>&) const {}

    Euler GetOrientation() const { return quat::ToEuler(orientation); }
    void SetOrientation(const Euler& angles) { orientation = quat::FromEuler(angles); }
    // The event's offset in its effect instance's frame.
    Transform Offset() const { return Transform{position, orientation}; }

    vec3 position{0.0f, 0.0f, 0.0f};
    quat orientation{0.0f, 0.0f, 0.0f, 1.0f};
    bool enabled = true;
    bool looping = false;  // read and stored; no kind consults it
    bool goreOnly = false;
    bool noGoreOnly = false;
    float startTime = 0.0f;  // seconds after the effect instance starts
};

class EventInstance : public RTTIObject {
    YX_RTTI_DECLARE(EventInstance)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Effect);

    // Copies parent into transform, the effect reference of effect, index and
    // world; takes a reference to owner (none for null).
    EventInstance(const Transform& parent, Entity* owner, const EffectInstance& effect, int32_t index, int32_t world);
    ~EventInstance() override;
    EventInstance(const EventInstance&) = delete;
    EventInstance& operator=(const EventInstance&) = delete;

    // The contract: Start leaves state 3; Tick answers the state after the
    // step, and 5 is final; Stop and Kill may come in any state.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Kill() = 0;
    virtual void UnloadResources() = 0;
    virtual void SetTransform(const Transform& parent) = 0;
    virtual bool IsLive() const { return true; }
    virtual int32_t Tick(float dt) = 0;
    virtual int32_t TickWithTransform(float dt, const Transform& parent) {
        SetTransform(parent);
        return Tick(dt);
    }
    virtual void AttachToEntity(EntityHandle, const vec3&) {}
    virtual void SetScale(const vec3&) {}
    virtual void SetSpline(const Spline*) {}
    virtual void SetColor(const vec4&) {}
    virtual void SetIntensity(float) {}
    virtual void SetDistanceRange(float, float) {}
    virtual void SetRigidBodyListener(RigidBodyListener*) {}
    virtual void SetSortBias(float) {}
    // The particle kinds answer true.
    virtual bool IsParticle() const { return false; }

    // This instance's Event, resolved through the effect; null when the
    // effect does not resolve.
    const Event* GetEvent() const;

    const Transform& GetTransform() const { return m_transform; }
    const RsRef<Effect>& GetEffect() const { return m_effect; }
    int32_t Index() const { return m_index; }
    EntityHandle Owner() const { return m_owner.Handle(); }
    int32_t World() const { return m_world; }

protected:
    // The two shapes of SetTransform: the plain one keeps the parent as it
    // is; the shared one places the event at its Position and Orientation in
    // the parent's frame.
    void SetTransformPlain(const Transform& parent) { m_transform = parent; }
    void SetTransformWithOffset(const Transform& parent);

    Transform m_transform;
    RsRef<Effect> m_effect;
    int32_t m_index;
    EntityRef m_owner;
    int32_t m_world;
};

// The gore filter, applied by the kinds that show something at the start of
// their Start.
enum class GoreVerdict {
    kShow,
    kFinish,     // go to state 5 at once
    kRunHidden,  // keep the timing, show nothing (multiplayer world-0 events)
};
// Where the local gore option comes from: false when there is no session
// manager or no profile (nothing is filtered), else the option in goreOn.
using GoreOptionSource = bool (*)(bool& goreOn);
// Filled at start-up by the session and profile layer; answers the previous.
GoreOptionSource SetGoreOptionSource(GoreOptionSource source);
// The local gore option through the installed source; true (gore shown)
// without a source or a profile. Presentation only: it may change what is
// drawn, never what the Game world computes in a multiplayer game.
bool IsGoreOptionOn();
GoreVerdict FilterGore(const Event& event, int32_t world);

// The generator an event of world draws from: the entity world's own (the
// Game world's for 0) when it exists, else SimRandom() for world 0 and
// LocalRandom() for the others, so local effects never move the Game
// world's.
RandomGenerator& EventWorldRandom(int32_t world);

}  // namespace Yx
