/*
 * Scripted effect events that record what an effect does to them, so a test can compare the calls
 * as text. A TestEvent is loaded through its attribute list and makes a TestEventInstance, whose
 * methods append lines to the shared Log() and move a small state machine that Tick advances.
 * Lines carry the instance's index as a tag, which tells apart events of one effect.
 * TestEffectOwner ties an entity's life to its effect.
 */
#include "effect_test_kinds.h"

#include "effects/effect_manager.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx::test {

// One log for the whole process, built on first use; lines stay until a caller clears them.
EventLog& Log() {
    static EventLog log;
    return log;
}

YX_RTTI_DEFINE(TestEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(TestEventInstance, EventInstance)
YX_RTTI_DEFINE(TestEffectOwner, Component)

const AttributeList& TestEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TestEvent, Event>([](AttributeDeclarer<TestEvent>& d) {
        d.Member("Duration", &TestEvent::duration);
        d.Member("Kind", &TestEvent::kind);
        d.Member("SpawnOnEnd", &TestEvent::spawnOnEnd);
    });
}

EventInstance* TestEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                         const Transform& parent, float, int32_t world, Entity* owner) const {
    // Any shared bit is enough: kind 2 passes mask 3 but not mask 4, and kind 0 never gets an
    // instance.
    if ((kindMask & kind) == 0)
        return nullptr;
    return new TestEventInstance(*this, parent, owner, effect, index, world);
}

TestEventInstance::TestEventInstance(const TestEvent& event, const Transform& parent, Entity* owner,
                                     const EffectInstance& effect, int32_t index, int32_t world)
    : EventInstance(parent, owner, effect, index, world), tag(std::to_string(index)), spawnOnEnd(event.spawnOnEnd) {}

// Spawns from inside destruction, at the instance's last transform. The handle is logged even when
// null, so a refused spawn shows up too.
TestEventInstance::~TestEventInstance() {
    if (spawnOnEnd.IsEmpty())
        return;
    const EffectHandle spawned = SpawnEffect(nullptr, World(), RsRef<Effect>::Resolve(spawnOnEnd.CStr()),
                                             m_transform.position, m_transform.rotation);
    Log().lastSpawned = spawned;
    Log().lines.push_back("spawn " + tag + (spawned.IsNull() ? " null" : ""));
}

void TestEventInstance::Start() {
    const auto* event = static_cast<const TestEvent*>(GetEvent());
    Log().lines.push_back("start " + tag);
    // The start line is already logged, so even an event filtered out here leaves a trace. A
    // hidden one still plays out its duration.
    switch (FilterGore(*event, World())) {
        case GoreVerdict::kFinish:
            state = kFXS_Finished;
            return;
        case GoreVerdict::kRunHidden:
            hidden = true;
            break;
        case GoreVerdict::kShow:
            break;
    }
    left = event->duration;
    state = kFXS_Playing;
}

void TestEventInstance::SetIntensity(float intensity) {
    // Cuts to four characters without rounding: 0.999 logs as 0.99, 12.5 as 12.5.
    Log().lines.push_back("intensity " + tag + " " + std::to_string(intensity).substr(0, 4));
}

void TestEventInstance::SetColor(const vec4& colour) {
    // Channels are truncated to whole numbers and run together, so (1, 0, 0.5, 1) logs as 1001.
    Log().lines.push_back("colour " + tag + " " + std::to_string(int(colour.x)) + std::to_string(int(colour.y)) +
                          std::to_string(int(colour.z)) + std::to_string(int(colour.w)));
}

void TestEventInstance::SetDistanceRange(float nearDistance, float farDistance) {
    Log().lines.push_back("range " + tag + " " + std::to_string(int(nearDistance)) + " " +
                          std::to_string(int(farDistance)));
}

void TestEventInstance::SetSpline(const Spline* spline) {
    Log().lines.push_back("spline " + tag + (spline != nullptr ? " set" : " null"));
}

void TestEventInstance::Stop() {
    Log().lines.push_back("stop " + tag);
    if (state != kFXS_Finished)
        state = kFXS_Stopped;
}

void TestEventInstance::Kill() {
    Log().lines.push_back("kill " + tag);
    // An instance that never started keeps its state; a stopped one moves to ending and finishes
    // on the next Tick.
    if (state != kFXS_Finished && state != kFXS_NotStarted)
        state = kFXS_Ending;
}

void TestEventInstance::SetTransform(const Transform& parent) {
    SetTransformWithOffset(parent);
    // Counted instead of logged, so transform updates don't add lines to the trace.
    ++Log().transforms;
    Log().lastTransform = m_transform;
}

int32_t TestEventInstance::Tick(float dt) {
    if (state == kFXS_Playing) {
        left -= dt;
        if (left <= 0.0f)
            state = kFXS_Finished;
    } else if (state == kFXS_Ending || state == kFXS_Stopped) {
        // A stopped instance stays stopped however often it ticks, until Kill.
        if (state == kFXS_Ending)
            state = kFXS_Finished;
    }
    return state;
}

void TestEventInstance::AttachToEntity(EntityHandle entity, const vec3& offset) {
    Log().lines.push_back("attach " + tag + " to " + std::to_string(entity) + " at " + std::to_string(int(offset.x)));
}

void TestEventInstance::SetRigidBodyListener(RigidBodyListener* listener) {
    Log().lines.push_back("listener " + tag + (listener != nullptr ? "" : " null"));
}

void TestEffectOwner::Tick(float) {
    if (effect.Get() == nullptr)
        GetEntity()->Destroy();
}

}  // namespace Yx::test
