// AttributeModifier: a description, read from data, of a change to one
// attribute of a target record (a settings block, a material), and the bound
// copies that apply it.
//
// Protocol of the owners: Bind the description to the target type's
// attribute list once (a bound copy, or null when the type has no matching
// attribute); then, whenever the owner applies its modifiers, advance the
// copy with Update, set its blend weight, and Apply it to a target object.
// The description itself stays unbound; Apply on it does nothing.
//
// Ownership: Bind's copy belongs to the caller (delete it). Threading: a
// modifier is used by its owner's thread only.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "object/reflection/attribute_curve.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class AttributeList;
class Attribute;

// How the modifier's value combines with the target's current value, given
// the blend weight w in [0, 1].
enum AttributeModifierMode : int32_t {
    kAMM_Set = 0,       // current + (value - current) * w
    kAMM_Add = 1,       // current + value * w
    kAMM_Multiply = 2,  // current * (1 + (value - 1) * w), lane by lane
};

// Where the value comes from over the modifier's running time.
enum AttributeAnimationMode : int32_t {
    kAAM_Constant = 0,  // Value as it stands; the curve is not used
    kAAM_Once = 1,      // Value * Curve(min(time, 1)): plays once and holds
    kAAM_Loop = 2,      // Value * Curve(time mod 1)
    kAAM_PingPong = 3,  // Value * Curve(t), t running 0 -> 1 -> 0 every 2 units
};

// Registers the names of both enumerations (kAMM_Set ...); done at static
// initialisation and again, harmlessly, by RegisterCoreTypes.
void RegisterAttributeModifierEnums();

class AttributeModifier : public RTTIObject {
    YX_RTTI_DECLARE(AttributeModifier)
public:
    AttributeModifier() = default;
    // Shares the name (one more reference) and copies modes, curve, time,
    // rate and weight; the bound attribute is not part of the base.
    AttributeModifier(const AttributeModifier& other) = default;
    AttributeModifier& operator=(const AttributeModifier& other) = default;

    static const AttributeList& GetAttributeList();

    // Advances the running time by dt (seconds) times Rate.
    virtual void Update(float dt) = 0;
    // Writes into object (of the type Bind was given the list of); an
    // unbound modifier does nothing.
    virtual void Apply(void* object) const = 0;
    // A bound copy for the type whose attribute list is given, allocated
    // under the "Attribute" tag, or null when the list has no attribute of
    // this name and value type.
    virtual AttributeModifier* Bind(const AttributeList& list) const = 0;

    const Name& AttributeName() const { return m_attributeName; }
    void SetAttributeName(const Name& name) { m_attributeName = name; }
    AttributeModifierMode ModifierMode() const { return m_modifierMode; }
    void SetModifierMode(AttributeModifierMode mode) { m_modifierMode = mode; }
    AttributeAnimationMode AnimationMode() const { return m_animationMode; }
    void SetAnimationMode(AttributeAnimationMode mode) { m_animationMode = mode; }
    const AttributeCurve& Curve() const { return m_curve; }
    AttributeCurve& Curve() { return m_curve; }
    float Time() const { return m_time; }
    void SetTime(float time) { m_time = time; }
    float Rate() const { return m_rate; }
    void SetRate(float rate) { m_rate = rate; }
    // The blend factor the owner gives before Apply.
    float Weight() const { return m_weight; }
    void SetWeight(float weight) { m_weight = weight; }

    // The curve's value at the running time under the animation mode (1 for
    // kAAM_Constant).
    float CurveFactor() const;

protected:
    // Shared by the Update overrides that animate.
    void AdvanceTime(float dt) { m_time += dt * m_rate; }

private:
    Name m_attributeName;
    AttributeModifierMode m_modifierMode = kAMM_Set;
    AttributeAnimationMode m_animationMode = kAAM_Constant;
    AttributeCurve m_curve;
    float m_time = 0.0f;
    float m_rate = 1.0f;
    float m_weight = 1.0f;
};

}  // namespace Yx
