// Effect: a loadable resource ("Effect", "Effct") that describes one effect
// as a timeline of timed Events, sorted by start time, and four settings
// that apply to the whole effect. Every play builds an EffectInstance that
// reads it; an Effect never changes while it is played.
//
// Ownership: the resource system owns Effects (RsObjectManager); an Effect
// owns its Events. Threading: loaded on the loading thread, read on the main
// thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "effects/event.h"
#include "object/reflection/object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class Effect : public Object {
    YX_RECORD_DECLARE(Effect)
public:
    Effect();
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Replaces the timeline with the enabled events of events (in order; the
    // disabled ones are deleted) and sorts it by start time. Takes ownership
    // of every event given.
    void SetTimeline(const Array<Event*>& events);
    // True when effect does not resolve or nothing it plays, nested effects
    // included, spawns entities. Nesting deeper than the effect events' cap
    // counts as spawning.
    static bool SpawnsNoEntities(const RsRef<Effect>& effect);
    // True when effect plays target, itself or through nested effects, or
    // nests deeper than the cap (the first refusal is logged, naming who).
    static bool Nests(const RsRef<Effect>& effect, const RsRef<Effect>& target, const char* who);
    static constexpr int32_t kMaxNestingDepth = 8;

    // A copy of the pointers; the events stay owned by the effect.
    Array<Event*> GetTimeline() const { return timeline; }
    uint32_t EventCount() const { return timeline.Count(); }
    // Null past the end.
    const Event* EventAt(int32_t index) const {
        return index >= 0 && uint32_t(index) < timeline.Count() ? timeline[uint32_t(index)] : nullptr;
    }

    Array<Event*> timeline{kMEMTAG_Effect};  // owning, sorted by StartTime
    bool atomicSorting = false;              // the particle emitters sort as one unit
    bool simTicking = false;                 // the particle emitters advance with the simulation tick
    float sortBias = 0.0f;
    float durationScale = 1.0f;  // multiplies every instance's duration scale

private:
    void DeleteEvents();
};

using EffectResRef = RsRef<Effect>;

// Asks for the effect without waiting, at priority 10, 100, 500 or 1000 for
// level 0-3. An effect already requested or loaded is asked again only at
// level 2 or 3, or at level 1 when the earlier request was a background one.
void PreloadEffect(const RsRef<Effect>& effect, int level);

}  // namespace Yx
