// Event kinds for the effect-core tests: TestEvent (kind bit Kind, 0x8 unless
// set) plays for
// Duration seconds after its Start, applies the gore filter and records what
// its instance is told in a shared log; with SpawnOnEnd its instance plays
// that effect when it is deleted, as nested and death effects do.
// TestEffectOwner plays an effect for its entity and destroys the entity
// once the effect has ended, as the effect component will.
#pragma once
#include <string>
#include <vector>

#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "effects/event.h"
#include "object/entity/component.h"

namespace Yx::test {

struct EventLog {
    std::vector<std::string> lines;
    int transforms = 0;
    Transform lastTransform{};
    EffectHandle lastSpawned;
    void Clear() { *this = EventLog(); }
};
EventLog& Log();

class TestEvent : public Event {
    YX_RTTI_DECLARE(TestEvent)
public:
    static const AttributeList& GetAttributeList();
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;
    float duration = 0.0f;      // seconds of playing
    int32_t kind = kEVK_Light;  // its bit in the kind mask
    Name spawnOnEnd;            // an effect played in the same world at deletion
    std::string tag = "e";
};

class TestEventInstance : public EventInstance {
    YX_RTTI_DECLARE(TestEventInstance)
public:
    TestEventInstance(const TestEvent& event, const Transform& parent, Entity* owner, const EffectInstance& effect,
                      int32_t index, int32_t world);
    ~TestEventInstance() override;
    void Start() override;
    void Stop() override;
    void Kill() override;
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override;
    int32_t Tick(float dt) override;
    void AttachToEntity(EntityHandle entity, const vec3& offset) override;
    void SetIntensity(float intensity) override;
    void SetColor(const vec4& colour) override;
    void SetDistanceRange(float nearDistance, float farDistance) override;
    void SetSpline(const Spline* spline) override;
    void SetRigidBodyListener(RigidBodyListener* listener) override;

    int32_t state = kFXS_NotStarted;
    float left = 0.0f;
    bool hidden = false;
    std::string tag;
    Name spawnOnEnd;
};

class TestEffectOwner : public Component {
    YX_RTTI_DECLARE(TestEffectOwner)
public:
    void Tick(float dt) override;
    EffectHandle effect;
};

}  // namespace Yx::test
