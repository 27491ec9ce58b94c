// DamageResponseTable ("DamageResponseTable" resources, tag "DmgRT"): every
// way a character may react to a hit. Each DamagePair states its conditions
// (probability, minimum damage, overdamage and impulse, damage types and
// directions covered, optional blocking, no-interrupt and knocked-down
// conditions) and owns the reaction state it leads to. The damageable walks
// the pairs of a hit's damage type in table order through combat's gameplay
// seam (AiCombatGameplay).
//
// Threading: read on the loading thread; the per-type lists are built on
// the main thread at the first lookup (they depend on the data alone).
// The resource system owns loaded tables.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "object/entity/state.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

struct DamagePairView;

struct DamagePair : Object {
    YX_RECORD_DECLARE(DamagePair)
public:
    static const AttributeList& GetAttributeList();

    DamagePair();
    // A copy holds its own copy of the response state.
    DamagePair(const DamagePair& other);
    DamagePair(DamagePair&& other) noexcept;
    DamagePair& operator=(const DamagePair& other);
    DamagePair& operator=(DamagePair&& other) noexcept;
    ~DamagePair();

    // Setting a condition's value switches the condition on.
    void SetBlocking(bool value);
    void SetNoInterrupt(bool value);
    void SetKnockedDown(bool value);

    // Whether a hit whose impulse has the squared length impulseSquared
    // meets MinImpulseMag: a threshold of 0 or less always passes.
    bool ImpulsePasses(float impulseSquared) const;

    // Combat's view of the pair (the response stays owned here).
    void CopyTo(DamagePairView& out) const;

    float probability = 1.0f;
    float minDamage = -3.4028235e38f;
    float minOverdamage = -3.4028235e38f;
    float minImpulseMag = 0.0f;
    Array<DamageTypes> damageTypes;
    Array<Directions> directions;
    bool blockingInternal = false;
    bool blockingSet = false;
    bool noInterruptInternal = false;
    bool noInterruptSet = false;
    bool knockedDownInternal = false;
    bool knockedDownSet = false;
    State* response = nullptr;  // owned; null when the data names none

private:
    // The thresholds and the three conditions of other.
    void AssignConditions(const DamagePair& other);
};

struct DamageResponseTable : Object {
    YX_RECORD_DECLARE(DamageResponseTable)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    static constexpr uint32_t kDamageTypeCount = 27;  // kDAMAGE_None to kDAMAGE_Facemelter

    using PairList = Array<const DamagePair*>;

    DamageResponseTable();
    // A copy has the pairs; its lists are built again from its own pairs.
    DamageResponseTable(const DamageResponseTable& other);
    DamageResponseTable& operator=(const DamageResponseTable& other);

    // A copy of the pairs that cover type, in table order (a pair that
    // names the type twice is listed twice); empty for a type outside the
    // enumeration. The first call builds every type's list. The pointers
    // are valid while the table is loaded; main thread.
    PairList GetPairsForDamageType(DamageTypes type) const;

    Array<DamagePair> damagePairs;

private:
    void BuildLists() const;

    mutable bool m_listsBuilt = false;
    mutable PairList m_lists[kDamageTypeCount];
};

using DamageResponseTableResRef = RsRef<DamageResponseTable>;

}  // namespace Yx
