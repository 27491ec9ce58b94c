/*
 * Creates and drives the effects nested in another effect. CreateInstance builds the children
 * through the manager, which comes back into CreateInstance for the effect events inside those
 * children, so a stack of the effects under creation guards against endless nesting. The instance
 * keeps only handles and forwards each call to the children that still resolve. Ticking drops the
 * handles that no longer do, and an empty list is what finishes the event.
 */
#include "effects/events/effect_event.h"

#include "core/random_generator.h"
#include "core/trace.h"
#include "effects/effect_manager.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(EffectEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(EffectEventInstance, EventInstance)

namespace {

// The effects whose nested events are being created, outermost first: a
// child already here would recurse without end.
uint32_t g_creating[EffectEvent::kMaxNestingDepth];
// Count of entries in use in g_creating. It must return to its old value when a CreateInstance
// call ends, or later, unrelated effects would be refused as nested.
int32_t g_creatingDepth = 0;

bool IsBeingCreated(const RsRef<Effect>& effect) {
    for (int32_t i = 0; i < g_creatingDepth; ++i)
        if (g_creating[i] == effect.Value())
            return true;
    return false;
}

}  // namespace

const AttributeList& EffectEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<EffectEvent, Event>([](AttributeDeclarer<EffectEvent>& d) {
        d.Member("Effects", &EffectEvent::effects);
        d.Member("DurationScale", &EffectEvent::durationScale).SetDefault(Any::MakeFloat(1.0f));
        d.Member("ChooseOne", &EffectEvent::chooseOne);
    });
}

EventInstance* EffectEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                           const Transform& parent, float scale, int32_t world, Entity* owner) const {
    if ((kindMask & int32_t(kEVK_Effect)) == 0)
        return nullptr;
    // Made before its children because its constructor applies the event's offset, and the
    // resulting transform is where the children are placed.
    auto* instance = new EffectEventInstance(parent, owner, effect, index, world);
    EffectManager* manager = EffectManager::Get();
    // An instance without children is still a valid one: its first Tick after Start finds the list
    // empty and finishes it.
    if (instance == nullptr || manager == nullptr || effects.Count() == 0)
        return instance;
    uint32_t first = 0;
    uint32_t end = effects.Count();
    if (chooseOne) {
        // The draw comes before the nesting checks, so a refused child uses up a number from the
        // world's generator just as a played one does. A draw of 7 with three effects picks index
        // 1.
        first = EventWorldRandom(world).Next() % effects.Count();
        end = first + 1;
    }
    // Remembered before the push, so that the pop at the end matches it. When the stack is full
    // this effect is not pushed, and none of its children is created.
    const bool full = g_creatingDepth >= kMaxNestingDepth;
    // The enclosing effect goes on the stack before its children are looked at: if A nests B and B
    // nests A, the stack holds A and B when B's child A is checked, and that child is refused.
    if (!full)
        g_creating[g_creatingDepth++] = effect.GetEffect().Value();
    const Transform& at = instance->GetTransform();
    // Scales multiply down the levels: an event scale of 2 in an effect running at 1.5 gives its
    // children 3.
    const float childDurationScale = durationScale * effect.DurationScale();
    for (uint32_t i = first; i < end; ++i) {
        const RsRef<Effect>& child = effects[i];
        if (full || IsBeingCreated(child)) {
            if (!m_refusalReported) {
                m_refusalReported = true;
                Trace::Printf(TT_Default, TL_Error,
                              "EffectEvent: %s nests %s %s; that nested effect is not played",
                              effect.GetEffect().GetName(), child.GetName(),
                              full ? "deeper than 8 effects" : "inside itself");
            }
            // The null handle holds the refused child's place until Prune removes it.
            instance->AddChild(EffectHandle());
            continue;
        }
        instance->AddChild(manager->CreateEffect(child, at.position, scale, at.rotation, world, owner,
                                                 effect.KindMask(), childDurationScale, false));
    }
    if (!full)
        --g_creatingDepth;
    return instance;
}

// Lists every valid effect even when chooseOne is set, since the pick is made anew for each
// instance.
void EffectEvent::CollectNestedEffects(Array<RsRef<Effect>>& out) const {
    for (const RsRef<Effect>& effect : effects)
        if (effect.IsValid())
            out.PushBack(effect);
}

EffectEventInstance::EffectEventInstance(const Transform& parent, Entity* owner, const EffectInstance& effect,
                                         int32_t index, int32_t world)
    : EventInstance(parent, owner, effect, index, world) {
    SetTransformWithOffset(parent);
}

EffectEventInstance::~EffectEventInstance() { Kill(); }

// Handles are resolved afresh on each call, so a child that has ended in the manager is passed
// over. The list is not changed here; only Prune removes entries.
template <class F>
void EffectEventInstance::ForEachChild(F&& f) {
    for (const EffectHandle& child : m_children)
        if (EffectInstance* instance = child.Get())
            f(*instance);
}

void EffectEventInstance::Start() {
    ForEachChild([](EffectInstance& child) { child.Start(); });
    m_state = kFXS_Playing;
}

void EffectEventInstance::Stop() {
    m_state = kFXS_Stopped;
    ForEachChild([](EffectInstance& child) { child.Stop(); });
}

// The guard makes a second call harmless, including the one from the destructor. An instance that
// was never started passes it, so children created but not started are killed too.
void EffectEventInstance::Kill() {
    if (m_state == kFXS_Ending || m_state == kFXS_Finished)
        return;
    m_state = kFXS_Ending;
    ForEachChild([](EffectInstance& child) { child.Kill(); });
}

void EffectEventInstance::SetTransform(const Transform& parent) {
    SetTransformWithOffset(parent);
    const Transform at = m_transform;
    ForEachChild([&at](EffectInstance& child) { child.SetTransform(at.rotation, at.position); });
}

int32_t EffectEventInstance::Prune(bool moved) {
    // Walking from the back means the handle moved into a freed place has already been visited.
    // With A, a dead handle and C, C is checked first, then moves to the middle, and A comes last.
    // The children's order is not kept.
    for (size_t i = m_children.size(); i-- > 0;) {
        if (EffectInstance* child = m_children[i].Get()) {
            if (moved)
                child->SetTransform(m_transform.rotation, m_transform.position);
            continue;
        }
        m_children[i] = m_children.back();
        m_children.pop_back();
    }
    if (m_children.empty())
        m_state = kFXS_Finished;
    return m_state;
}

int32_t EffectEventInstance::Tick(float) {
    // Children that are gone before Start are not pruned yet, so an event cannot finish before it
    // has started.
    if (m_state == kFXS_NotStarted || m_state == kFXS_Finished)
        return m_state;
    return Prune(false);
}

int32_t EffectEventInstance::TickWithTransform(float, const Transform& parent) {
    if (m_state == kFXS_NotStarted || m_state == kFXS_Finished)
        return m_state;
    SetTransformWithOffset(parent);
    return Prune(true);
}

// This and the setters below are not stored in the instance: they reach the children that are
// alive at the time of the call. As children exist from creation on, a call before Start reaches
// them too.
void EffectEventInstance::AttachToEntity(EntityHandle entity, const vec3& offset) {
    ForEachChild([&](EffectInstance& child) { child.AttachToEntity(entity, offset); });
}

void EffectEventInstance::SetScale(const vec3& scale) {
    ForEachChild([&](EffectInstance& child) { child.SetScale(scale); });
}

void EffectEventInstance::SetSpline(const Spline* spline) {
    ForEachChild([&](EffectInstance& child) { child.SetSpline(spline); });
}

void EffectEventInstance::SetColor(const vec4& colour) {
    ForEachChild([&](EffectInstance& child) { child.SetColor(colour); });
}

void EffectEventInstance::SetIntensity(float intensity) {
    ForEachChild([&](EffectInstance& child) { child.SetIntensity(intensity); });
}

void EffectEventInstance::SetDistanceRange(float nearDistance, float farDistance) {
    ForEachChild([&](EffectInstance& child) { child.SetDistanceRange(nearDistance, farDistance); });
}

void EffectEventInstance::SetSortBias(float bias) {
    ForEachChild([&](EffectInstance& child) { child.SetSortBias(bias); });
}

}  // namespace Yx
