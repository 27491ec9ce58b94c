// CoEffect: the component that plays an effect resource on its entity (a
// placed effect, a beam, a burning wreck, a marker glow). It creates the
// instance once the entity has its transform, keeps the instance on the
// entity as it moves (optionally pinned to the ground), passes on a colour
// and an intensity, and when the effect has finished destroys the entity,
// removes itself, plays it again or does nothing (Behavior).
//
// Lock-step: on a Game-world entity the component is simulation (its
// completion destroys and removes things); its instance lives in effect
// list 0 and the ground it reads is the Game world's physics.
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/vec4.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "object/entity/component.h"

namespace Yx {

// What an effect component does when its effect completes.
enum EffectBehaviors : int32_t {
    kEB_DestroyOnComplete = 0,
    kEB_RemoveOnComplete = 1,
    kEB_LoopOnComplete = 2,
    kEB_DoNothingOnComplete = 3,
};

// The kEB_ names; repeatable. The enum export and the attribute lists that
// hold a behaviour call it.
void RegisterEffectBehaviorNames();

class CoEffect : public Component {
    YX_RTTI_DECLARE(CoEffect)
public:
    static const AttributeList& GetAttributeList();

    // The particle-system visual type.
    static constexpr int32_t kDefaultVisualType = 6;

    // What the type's factory builds: no effect, scale 1, the component
    // removed when its effect completes.
    CoEffect() = default;
    // For code that adds the component itself; the rest takes the defaults.
    CoEffect(float scale, const RsRef<Effect>& effect, EffectBehaviors behaviour);
    // Leaves the instance alone: OnRemoved ends it.
    ~CoEffect() override = default;

    void OnRemoved() override;
    void Tick(float dt) override;
    void HandleMessage(Message& message) override;
    void OnSiblingAdded(Component& sibling) override;
    void OnSiblingRemoved(Component& sibling) override;

    float GetScale() const { return m_scale; }
    const RsRef<Effect>& GetEffect() const { return m_effect; }
    // The effect the next StartEffect plays (a running instance goes on).
    void SetEffect(const RsRef<Effect>& effect) { m_effect = effect; }
    EffectBehaviors GetBehaviour() const { return m_behaviour; }
    void SetBehaviour(EffectBehaviors behaviour) { m_behaviour = behaviour; }
    int32_t GetVisualType() const { return m_visualType; }
    void SetVisualType(int32_t visualType) { m_visualType = visualType; }
    float GetIntensity() const { return m_intensity; }
    float GetMaxIntensity() const { return m_maxIntensity; }
    // Stores intensity; the instance gets the smaller of it and the maximum.
    void SetIntensity(float intensity);
    // Caps the instance's intensity (a camera fading the mesh): it gets the
    // smaller of the component's intensity and maximum.
    void SetMaxIntensity(float maximum);
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsSetAtTerrainHeight() const { return m_setAtTerrainHeight; }
    void SetAtTerrainHeight(bool on) { m_setAtTerrainHeight = on; }
    bool DiesOutOnDeath() const { return m_dieOutOnDeath; }
    void SetDieOutOnDeath(bool on) { m_dieOutOnDeath = on; }
    // The colour of the instance (red, green, blue, alpha), passed on.
    const vec4& GetColour() const { return m_colour; }
    void SetColour(const vec4& colour);
    // The colour (0, 1, 1, 1): the mark of a reached mission spot.
    void SetCyanTint() { SetColour(vec4{0.0f, 1.0f, 1.0f, 1.0f}); }

    // Starts the instance when it is alive (a stopped one plays again),
    // else creates one when the component has an effect and its entity a
    // transform. True when an instance is alive afterwards.
    bool StartEffect();
    // Ends the running instance at once (nothing without one).
    void StopEffectNow();
    // Lets the running instance wind down and forgets it (nothing without
    // one).
    void EndEffect();
    // Ends the running instance at once and creates a new one (StartEffect's
    // answer); the render mesh calls it when its scale changes.
    bool ResetEffect();
    const EffectHandle& Instance() const { return m_instance; }

    // The distance range a landmark's events get (world units).
    static constexpr float kLandmarkNear = 2500.0f;
    static constexpr float kLandmarkFar = 2600.0f;

private:
    void CreateInstance();
    void PassSpline();
    // CreateInstance and PassSpline when there is an effect and a transform;
    // true when an instance is alive.
    bool CreateWithSpline();
    // The end the component's death gives its instance: winding down when
    // EffectDieOutOnDeath is set, else at once.
    void EndOnDeath();
    // position's height replaced by the ground under it in the entity's
    // world, when there is ground.
    void PinToGround(vec3& position) const;

    EffectHandle m_instance;
    RsRef<Effect> m_effect;
    EffectBehaviors m_behaviour = kEB_RemoveOnComplete;
    int32_t m_visualType = kDefaultVisualType;
    float m_scale = 1.0f;
    uint64_t m_chainVersion = 0;
    float m_intensity = 1.0f;
    float m_maxIntensity = 1.0f;
    vec4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_enabled = true;
    bool m_setAtTerrainHeight = false;
    bool m_dieOutOnDeath = true;
};

}  // namespace Yx
