// Doubles of the components and services the buffs, the AI and the gameplay
// components call, for their tests:
// - the components of the player controllers, combat and the mechs that
//   have not landed (damageable, weapon, inventory, emplacement, simulated
//   player controller): each keeps the values gameplay reads and writes (the
//   modifier accumulators with their owners' sums and limits) and logs what
//   it is asked. They register under names of their own ("Test..."), so
//   that the real classes replace them without a clash, and only when first
//   used (header-only);
// - a voice whose lines are taken and completed after a length the test
//   sets (Advance), telling the line's listeners;
// Every call goes to the shared call log (ServiceCalls), in order.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>
#include <typeinfo>

#include "core/box3.h"
#include "core/modifier_accumulator.h"
#include "dialogue/co_voice.h"
#include "game/combat/clamped_modifier.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/rtti_type.h"

// A test component's type record, defined inline in its class (registered
// when first used).
#define YX_TEST_COMPONENT_TYPE(Class, Parent)                                                                       \
public:                                                                                                             \
    static const ::Yx::RTTIType& StaticType() {                                                                     \
        static const ::Yx::RTTIType s_type(::Yx::Name::Intern(#Class, -1, ::Yx::kNAME_Keep), &Parent::StaticType(), \
                                           &typeid(Class), &typeid(Class*), nullptr, &Class::GetAttributeList,      \
                                           uint32_t(sizeof(Class)), Class::kRTTIMemoryTag);                         \
        return s_type;                                                                                              \
    }                                                                                                               \
    const ::Yx::RTTIType& GetType() const override { return TypeOr(StaticType()); }                                 \
                                                                                                                    \
private:

namespace Yx::test {

class TestDamageable : public Component {
    YX_TEST_COMPONENT_TYPE(TestDamageable, Component)
public:
    void Damage(float amount, Entity* attacker) {
        LogServiceCall("CoDamageable::Damage %g %s", double(amount), EntityText(attacker));
        health -= amount * (1.0f - resistance.effective);
    }
    float health = 100.0f;
    float maxHealth = 100.0f;
    // The damage resistance: sum 0, limits -2 and 0.75.
    ModifierAccumulator resistance{0.0f, -2.0f, 0.75f};
    bool decoy = false;
    bool alwaysDecoy = false;
};

class TestWeapon : public Component {
    YX_TEST_COMPONENT_TYPE(TestWeapon, Component)
public:
    bool IsTargetInRange(const Entity* target) const {
        LogServiceCall("CoWeapon::IsTargetInRange %s", EntityText(target));
        return inRange;
    }
    void Fire(Entity* target) { LogServiceCall("CoWeapon::Fire %s", EntityText(target)); }
    // Value 1, limits 0.25 and 2; the attack rate's 0.25 and 1.25.
    ClampedModifier damage{0.25f, 2.0f, 1.0f};
    ClampedModifier attackRate{0.25f, 1.25f, 1.0f};
    bool melee = false;
    bool inRange = true;
};

class TestInventory : public Component {
    YX_TEST_COMPONENT_TYPE(TestInventory, Component)
public:
    Entity* GetCurrentWeapon() {
        LogServiceCall("CoInventory::GetCurrentWeapon");
        return currentWeapon.Get();
    }
    EntityRef currentWeapon;
};

class TestEmplacement : public Component {
    YX_TEST_COMPONENT_TYPE(TestEmplacement, Component)
public:
    void SetEnabled(bool on) {
        LogServiceCall("CoEmplacement::SetEnabled %d", on);
        enabled = on;
    }
    bool enabled = true;
};

class TestSimulatedPlayer : public Component {
    YX_TEST_COMPONENT_TYPE(TestSimulatedPlayer, Component)
public:
    bool IsMoving() const {
        LogServiceCall("CoControllerPlayer::IsMoving");
        return moving;
    }
    bool IsDowned() const {
        LogServiceCall("CoControllerPlayer::IsDowned");
        return downed;
    }
    bool moving = false;
    bool downed = false;
};

// Takes every line (a line is said as a cue of its own name: there are no
// string tables here); a line ends once lineSeconds of Advance have passed.
class RecordingVoiceLines : public CoVoice {
public:
    bool SayLine(LineCode line, int32_t priority, bool localOnly, bool* notAudible) override {
        LogServiceCall("CoVoice::SayLine %s %d", line.GetName(), priority);
        m_elapsed = 0.0f;
        SoundCue cue;
        cue.name = Name::Intern(line.GetName());
        return CoVoice::SayCue(cue, line, priority, 1.0f, localOnly, notAudible);
    }
    bool SayCue(const SoundCue& cue, LineCode line, int32_t priority, float volume, bool localOnly,
                bool* notAudible) override {
        LogServiceCall("CoVoice::SayCue %s %s %d", NameText(cue.name), line.GetName(), priority);
        m_elapsed = 0.0f;
        return CoVoice::SayCue(cue, line, priority, volume, localOnly, notAudible);
    }
    bool PlayDialogType(const Name& event) override {
        LogServiceCall("CoVoiceBase::PlayDialogType %s", NameText(event));
        return false;
    }
    void Advance(float dt) {
        if (!HasActiveVoiceLine())
            return;
        m_elapsed += dt;
        if (m_elapsed >= lineSeconds)
            EndLine(false);
    }
    float lineSeconds = 1.0f;

private:
    float m_elapsed = 0.0f;
};

class RecordingLineListener : public VoiceLineCompletedListener {
public:
    void OnVoiceLineCompleted(LineCode line, const SoundCue& cue, Entity* speaker) override {
        LogServiceCall("VoiceLineCompletedListener %s %s", line.GetName(), EntityText(speaker));
    }
};

}  // namespace Yx::test

#undef YX_TEST_COMPONENT_TYPE
