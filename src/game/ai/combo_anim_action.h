// ComboAnimAction: plays one melee combo animation (ComboAnim) as a
// PlayAnimAction: it scales the clip's root translation to the combo's
// wanted travel, drives the playback speed from the combo's speed curve,
// switches each hot weapon's damage on and off at its window, lets the
// character parry hits, keeps the character facing its target (or the point
// where a dash meets it) within the orient window, stops root motion on
// contact or overshoot, and marks the character not interruptible in the
// no-interrupt window. Everything it changes on the owner (turn rate and
// turn suppression, the facing request, the contact stop, the damageable
// listener and no-interrupt flag, head tracking, the weapons' damage
// accumulators) is restored on deactivation.
//
// Lock-step: single-precision arithmetic with the core's square root; no
// draws. The trail and swing sound are presentation and steer nothing.
// Ownership: the combo record belongs to the caller (the resource system
// for data), which keeps it while the action lives; weapons and the target are entity handles. Threading: main
// thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "animation/animation_actions.h"
#include "core/array.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "game/ai/combo_data.h"
#include "game/combat/damageable_listener.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoWeapon;

class ComboAnimAction : public PlayAnimAction, public DamageableListener {
    YX_RTTI_DECLARE(ComboAnimAction)
public:
    // Contact-stop settings (cosine tolerance, approach distance).
    static constexpr float kPlayerContactTolerance = 0.01f;
    static constexpr float kAIContactTolerance = 0.1f;
    static constexpr float kPlayerContactDistance = 0.001f;
    static constexpr float kAIContactDistance = 0.5f;
    static constexpr int32_t kFacingPriority = 6;
    static constexpr int32_t kFacingChannels = 4;

    // One hot weapon while the combo plays.
    struct HotWeaponRecord {
        HotWeapon hot;
        EntityRef weapon;
        float savedFlinchDistance = 0.0f;
        float savedFlinchTime = 0.0f;
        float damageBonus = 0.0f;
        bool swingSoundStarted = false;
        bool targetRecorded = false;
        bool damageActive = false;
        // Whether the trail is wanted this tick.
        bool trailOn = false;
    };

    // The reflection form: no combo.
    ComboAnimAction() = default;
    ComboAnimAction(const vec3& targetOffset, const ComboAnim* combo, const vec3& approach, Entity* target,
                    bool structure, bool finalMove);
    ~ComboAnimAction() override;

    const ComboAnim* GetCombo() const { return m_combo; }
    float DashSpeed() const { return m_dashSpeed; }
    int32_t FacingSlot() const { return m_facingSlot; }
    const Array<HotWeaponRecord>& Records() const { return m_records; }

    void OnActivate() override;
    void OnDeactivate() override;
    Status OnTick(float dt) override;
    // The parry test for each record, on every hit the owner takes.
    void OnDamaged(const ImpactResult& result, Entity& damaged) override;

    // ---- The computations, open for their tests.
    // The speed of the last entry whose start is at or before fraction (1
    // before the first).
    static float PlaybackSpeedAt(const Array<vec2>& speeds, float fraction);
    // The dash's distance over its time (0 when the time is not above 1e-5
    // or a speed is not a positive finite number).
    static float ComputeDashSpeed(const ComboAnim& combo, const AnimResource* clip);
    // The time t >= 0 at which a dash of speed s from 0 meets a target at d
    // moving at v (ground plane x, z); false when there is none.
    static bool InterceptTime(const vec3& d, const vec3& v, float s, float& t);
    // The per-axis scale that makes the clip's travel the wanted one.
    static vec3 TranslationScale(const vec3& wanted, const vec3& clipTravel);
    // max(starts) <= min(ends).
    static bool Overlaps(float a0, float a1, float b0, float b1) { return (a0 > b0 ? a0 : b0) <= (a1 < b1 ? a1 : b1); }

private:
    Entity* OwnerEntity() const;
    void StartRecord(HotWeaponRecord& record);
    void StopRecord(HotWeaponRecord& record);
    void TickRecord(HotWeaponRecord& record, float a, float b);
    void DamageOn(HotWeaponRecord& record);
    void DamageOff(HotWeaponRecord& record);
    bool FindIntercept(vec3& point) const;
    void Face(const ComboAnim& combo, float fraction, bool rotating, bool orienting);

    Array<HotWeaponRecord> m_records;
    const ComboAnim* m_combo = nullptr;
    vec3 m_approach;
    vec3 m_targetOffset;
    EntityRef m_target;
    int32_t m_facingSlot = -1;
    float m_savedTurnRate = 0.0f;
    float m_dashSpeed = 0.0f;
    float m_lastFraction = 0.0f;
    bool m_savedTurnSuppression = false;
    bool m_structure = false;
    bool m_finalMove = false;
    bool m_listening = false;
    // Between a complete activation and its deactivation.
    bool m_started = false;
};

}  // namespace Yx
