/*
 * Holds what the event kinds share: the reflected fields, the way back from a running instance to
 * its authored event, its placement in the parent's frame, the gore filter and the choice of
 * random generator. An instance stores its effect reference and timeline index, and looks the
 * event up through them on each use. The gore functions read one installed source, and show
 * everything until it is set.
 */
#include "effects/event.h"

#include "core/random_generator.h"
#include "core/seam_registry.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "net/current_session.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(Event, RTTIObject)
YX_RTTI_DEFINE_ABSTRACT(EventInstance, RTTIObject)

const AttributeList& Event::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Event, RTTIObject>([](AttributeDeclarer<Event>& d) {
        d.Member("Enabled", &Event::enabled).SetDefault(Any::Make(true)).AddFlags(kATTR_SkipDefault);
        d.Member("StartTime", &Event::startTime);
        d.Member("Looping", &Event::looping);
        d.Member("GoreOnly", &Event::goreOnly);
        d.Member("NoGoreOnly", &Event::noGoreOnly);
        d.Member("Position", &Event::position);
        // The field is a quaternion but is exposed as Euler angles, so a read and a write each
        // convert through the event's own accessors.
        d.Accessor<Euler>(
            "Orientation", [](const Event& e) { return e.GetOrientation(); },
            [](Event& e, const Euler& angles) { e.SetOrientation(angles); });
    });
}

EventInstance::EventInstance(const Transform& parent, Entity* owner, const EffectInstance& effect, int32_t index,
                             int32_t world)
    : m_transform(parent), m_effect(effect.GetEffect()), m_index(index), m_owner(owner), m_world(world) {}

EventInstance::~EventInstance() = default;

const Event* EventInstance::GetEvent() const {
    const Effect* effect = m_effect.Get();
    return effect != nullptr ? effect->EventAt(m_index) : nullptr;
}

void EventInstance::SetTransformWithOffset(const Transform& parent) {
    // Assigned first so that an instance whose event does not resolve still follows its parent,
    // just without the offset.
    m_transform = parent;
    if (const Event* event = GetEvent())
        m_transform = Transform::Multiply(parent, event->Offset());
}

namespace {

GoreOptionSource g_goreSource = nullptr;

}  // namespace

GoreOptionSource SetGoreOptionSource(GoreOptionSource source) {
    GoreOptionSource previous = g_goreSource;
    g_goreSource = source;
    return previous;
}
YX_SEAM("SetGoreOptionSource", "effects", g_goreSource != nullptr);

bool IsGoreOptionOn() {
    bool goreOn = true;
    return g_goreSource == nullptr || !g_goreSource(goreOn) || goreOn;
}

RandomGenerator& EventWorldRandom(int32_t world) {
    // The sign is tested before the cast: -1 would otherwise become index 4294967295.
    if (EntityWorld* entities = world >= 0 ? EntityWorld::Get(uint32_t(world)) : nullptr)
        return entities->Random();
    return world == int32_t(WORLD_Game) ? SimRandom() : LocalRandom();
}

GoreVerdict FilterGore(const Event& event, int32_t world) {
    bool goreOn = false;
    if (g_goreSource == nullptr || !g_goreSource(goreOn))
        return GoreVerdict::kShow;
    // An event with both flags is rejected under either setting. With gore off, a goreOnly event
    // finishes in world 3, but in world 0 of a multiplayer game it runs hidden.
    const bool rejected = (event.goreOnly && !goreOn) || (event.noGoreOnly && goreOn);
    if (!rejected)
        return GoreVerdict::kShow;
    // A world-0 event's lifetime is simulation state: in a multiplayer game a
    // local option must not change it, so the event keeps its timing and
    // only hides.
    return world == 0 && IsMultiplayerGame() ? GoreVerdict::kRunHidden : GoreVerdict::kFinish;
}

}  // namespace Yx
