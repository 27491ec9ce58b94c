/*
 * Turns the damage pairs of a table resource into per-type lookup lists. The attribute lists fill
 * the pairs from text, CheckPairs then reports the unusable ones, and the first lookup sorts
 * pointers to the pairs into one list per damage type. These pointers lead into damagePairs, so
 * that array must not grow, shrink or be reordered once a lookup has run. Each pair owns its
 * response state through a raw pointer, which is why copying a pair clones the state and moving
 * one hands it over.
 */
#include "game/ai/damage_response_table.h"

#include <string>
#include <utility>

#include "core/trace.h"
#include "game/combat/combat_gameplay_data.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash (the 32-bit layout it was
// first made from).
constexpr uint32_t kDeclaredDamageResponseTableSize = 340;
constexpr uint32_t kDamageResponseTableVersion = 1;

// A fresh state of response's class with its attribute values.
State* CopyState(const State* response) {
    // A pair without a response copies to a pair without one.
    if (response == nullptr)
        return nullptr;
    // The clone is created from the name of the object's runtime class, so a response of a class
    // derived from State stays of that class. If no object can be made, the copied pair has a null
    // response and never matches.
    State* copy = State::CreateByTypeName(response->GetType().GetName());
    if (copy == nullptr)
        return nullptr;
    // Just the values that the class lists as writable attributes are carried over. A member
    // without an attribute keeps what a fresh state gives it, so a state class that needs such a
    // member copied must declare it.
    const AttributeList* attributes = FindAttributeList(typeid(*response));
    if (attributes != nullptr)
        for (const Attribute* attribute : *attributes)
            if (!attribute->IsReadOnly())
                attribute->SetAny(copy, attribute->GetAny(response));
    return copy;
}

// The response state: text naming a class that is not a reaction state is
// skipped, leaving none, so the table still loads (the pair is reported
// with the others that have none).
class ResponseAttribute final : public TypedObjectAttribute<State> {
public:
    using TypedObjectAttribute<State>::TypedObjectAttribute;

    bool ReadText(TextInputDataStream& stream, void* object) const override {
        // The token comes as pointer and length, so it is copied into a string to get the
        // terminated name FindByName takes. Names of real State classes, and input that is not a
        // plain value, go on to the base reader.
        if (stream.IsValue()) {
            const std::string name(stream.TokenText(), stream.TokenLength());
            const RTTIType* type = TypeRegistry::FindByName(name.c_str());
            if (type == nullptr || !type->IsDerivedFrom(State::StaticType())) {
                Set(object, nullptr);
                // The value has to be consumed here as the base reader is bypassed; otherwise the
                // next attribute would start at this name.
                return stream.SkipValue();
            }
        }
        return TypedObjectAttribute<State>::ReadText(stream, object);
    }
};

// These adapters give the Accessor attributes below a getter and a setter. Reading gives the
// stored value even when the condition is off, and writing goes through the pair's setter so that
// the matching flag is raised.
bool BlockingOf(const DamagePair& pair) { return pair.blockingInternal; }
void SetBlockingOf(DamagePair& pair, const bool& value) { pair.SetBlocking(value); }
bool NoInterruptOf(const DamagePair& pair) { return pair.noInterruptInternal; }
void SetNoInterruptOf(DamagePair& pair, const bool& value) { pair.SetNoInterrupt(value); }
bool KnockedDownOf(const DamagePair& pair) { return pair.knockedDownInternal; }
void SetKnockedDownOf(DamagePair& pair, const bool& value) { pair.SetKnockedDown(value); }

// A pair that leads nowhere never matches; it is reported once, when the
// table is read, and stays in the lists so the draws around it hold. A
// damage type or direction given as a number outside its enumeration is
// reported too: the lists leave such a type out, and such a direction
// matches no hit.
void CheckPairs(DamageResponseTable& table, TextInputDataStream& stream) {
    for (uint32_t i = 0; i < table.damagePairs.Count(); ++i) {
        const DamagePair& pair = table.damagePairs[i];
        if (pair.response == nullptr)
            Trace::Printf(TT_Resource, TL_Warning, "%s: damage pair %u has no response state and never matches",
                          stream.SourceName(), i);
        // With a count of 27 the accepted values are 0 to 26, the same bounds BuildLists applies.
        for (const DamageTypes type : pair.damageTypes)
            if (type < 0 || uint32_t(type) >= DamageResponseTable::kDamageTypeCount)
                stream.ReportError("DamagePairs: pair %u names damage type %d, which is no DamageTypes value", i,
                                   int(type));
        for (const Directions direction : pair.directions)
            if (direction < kDIRECTION_Forward || direction > kDIRECTION_None)
                stream.ReportError("DamagePairs: pair %u names direction %d, which is no Directions value", i,
                                   int(direction));
    }
}

}  // namespace

YX_RECORD_DEFINE(DamagePair)
YX_RECORD_DEFINE(DamageResponseTable)

DamagePair::DamagePair() : damageTypes(kMEMTAG_Gameplay), directions(kMEMTAG_Gameplay) {}

// The members first take their defaults, so response is null when the assignment deletes it.
DamagePair::DamagePair(const DamagePair& other) : Object(other) { *this = other; }

DamagePair::DamagePair(DamagePair&& other) noexcept : Object(other) { *this = std::move(other); }

// The clone is made before the old state is deleted. The self test spares a needless clone here,
// whereas the move assignment depends on it.
DamagePair& DamagePair::operator=(const DamagePair& other) {
    if (this == &other)
        return *this;
    State* copy = CopyState(other.response);
    delete response;
    response = copy;
    damageTypes = other.damageTypes;
    directions = other.directions;
    AssignConditions(other);
    return *this;
}

// Without the self test the state would be deleted and its dangling pointer then taken back.
// Afterwards other has a null response but still its thresholds and conditions, which are copied.
DamagePair& DamagePair::operator=(DamagePair&& other) noexcept {
    if (this == &other)
        return *this;
    delete response;
    response = std::exchange(other.response, nullptr);
    damageTypes = std::move(other.damageTypes);
    directions = std::move(other.directions);
    AssignConditions(other);
    return *this;
}

DamagePair::~DamagePair() { delete response; }

// Shared by copy and move. A new condition has to be added here, in CopyTo and in the attribute
// list, or it gets lost on one of those ways.
void DamagePair::AssignConditions(const DamagePair& other) {
    probability = other.probability;
    minDamage = other.minDamage;
    minOverdamage = other.minOverdamage;
    minImpulseMag = other.minImpulseMag;
    blockingInternal = other.blockingInternal;
    blockingSet = other.blockingSet;
    noInterruptInternal = other.noInterruptInternal;
    noInterruptSet = other.noInterruptSet;
    knockedDownInternal = other.knockedDownInternal;
    knockedDownSet = other.knockedDownSet;
}

// Setting false is a condition too: it leaves blockingInternal false but blockingSet true, unlike
// a pair that never mentions blocking, where both are false.
void DamagePair::SetBlocking(bool value) {
    blockingInternal = value;
    blockingSet = true;
}

void DamagePair::SetNoInterrupt(bool value) {
    noInterruptInternal = value;
    noInterruptSet = true;
}

void DamagePair::SetKnockedDown(bool value) {
    knockedDownInternal = value;
    knockedDownSet = true;
}

// The threshold is passed as a plain length and the impulse as a squared one.
bool DamagePair::ImpulsePasses(float impulseSquared) const {
    return DamagePairImpulsePasses(minImpulseMag, impulseSquared);
}

// The response pointer is lent, so a view must not be used after its pair is destroyed or assigned
// to.
void DamagePair::CopyTo(DamagePairView& out) const {
    out.probability = probability;
    out.minDamage = minDamage;
    out.minOverdamage = minOverdamage;
    out.minImpulseMag = minImpulseMag;
    out.damageTypes = damageTypes;
    out.directions = directions;
    out.blocking = blockingInternal;
    out.blockingSet = blockingSet;
    out.noInterrupt = noInterruptInternal;
    out.noInterruptSet = noInterruptSet;
    out.knockedDown = knockedDownInternal;
    out.knockedDownSet = knockedDownSet;
    out.response = response;
}

const AttributeList& DamagePair::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DamagePair, Object>([](AttributeDeclarer<DamagePair>& d) {
        using P = DamagePair;
        d.Member("Probability", &P::probability);
        d.Member("MinDamage", &P::minDamage);
        d.Member("MinOverdamage", &P::minOverdamage);
        d.Member("MinImpulseMag", &P::minImpulseMag);
        d.Member("DamageTypes", &P::damageTypes);
        d.Member("Directions", &P::directions);
        // The conditions as data writes them: setting one switches it on.
        // Read, never written (a written pair carries the stored keys).
        d.Accessor<bool>("Blocking", &BlockingOf, &SetBlockingOf).ClearFlags(kATTR_Write);
        // Value and flag are stored apart so that an unset condition survives writing and reading.
        // A pair with both false comes back with both false, while reading Blocking as false would
        // switch the condition on.
        d.Member("BlockingInternal", &P::blockingInternal);
        d.Member("BlockingSet", &P::blockingSet);
        d.Accessor<bool>("NoInterrupt", &NoInterruptOf, &SetNoInterruptOf).ClearFlags(kATTR_Write);
        d.Member("NoInterruptInternal", &P::noInterruptInternal);
        d.Member("NoInterruptSet", &P::noInterruptSet);
        d.Accessor<bool>("KnockedDown", &KnockedDownOf, &SetKnockedDownOf).ClearFlags(kATTR_Write);
        d.Member("KnockedDownInternal", &P::knockedDownInternal);
        d.Member("KnockedDownSet", &P::knockedDownSet);
        d.Add(new ResponseAttribute(MemberOffset<DamagePair>(&P::response), "Response"));
    });
}

DamageResponseTable::DamageResponseTable() : damagePairs(kMEMTAG_Gameplay) {}

// The lists are left out because their pointers lead into other's pairs and would dangle once that
// table is gone.
DamageResponseTable::DamageResponseTable(const DamageResponseTable& other)
    : Object(other), damagePairs(other.damagePairs) {}

DamageResponseTable& DamageResponseTable::operator=(const DamageResponseTable& other) {
    if (this == &other)
        return *this;
    damagePairs = other.damagePairs;
    // The old entries point at replaced pairs, and BuildLists merely appends, so they have to go
    // before the next build.
    for (PairList& list : m_lists)
        list.Clear();
    m_listsBuilt = false;
    return *this;
}

DamageResponseTable::PairList DamageResponseTable::GetPairsForDamageType(DamageTypes type) const {
    // The test has to come before the lookup, as type is used as an index into m_lists.
    if (type < 0 || uint32_t(type) >= kDamageTypeCount)
        return PairList(kMEMTAG_Gameplay);
    // This const method fills mutable members without a lock, which is why it is bound to one
    // thread.
    if (!m_listsBuilt)
        BuildLists();
    return m_lists[type];
}

void DamageResponseTable::BuildLists() const {
    // Walking the pairs in the outer loop gives each list the table's order. With pair A naming no
    // type and pair B naming type 3, list 3 holds A then B and the other 26 hold A alone.
    for (const DamagePair& pair : damagePairs) {
        if (pair.damageTypes.IsEmpty()) {
            for (PairList& list : m_lists)
                list.PushBack(&pair);
            continue;
        }
        // Numbers outside the enumeration are dropped. A pair naming nothing but such numbers ends
        // up in no list, unlike a pair whose type list is empty, which joins them all.
        for (const DamageTypes type : pair.damageTypes)
            if (type >= 0 && uint32_t(type) < kDamageTypeCount)
                m_lists[type].PushBack(&pair);
    }
    m_listsBuilt = true;
}

const AttributeList& DamageResponseTable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DamageResponseTable, Object>([](AttributeDeclarer<DamageResponseTable>& d) {
        d.Member("DamagePairs", &DamageResponseTable::damagePairs)
            .SetDescription("Every possible way this person responds to damage");
    });
}

Rs_Descriptor& DamageResponseTable::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"DamageResponseTable",
                                    "DmgRT",
                                    "Describes how an agent responds to damage.",
                                    kDeclaredDamageResponseTableSize,
                                    kRsCategoryGameData,
                                    0,
                                    kDamageResponseTableVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<DamageResponseTable>(kMEMTAG_GameRsrc)};
    // Being a function static, the registration happens once however often this is called, and it
    // works for a caller that runs before the variable below is initialised.
    static Rs_Descriptor& registered =
        RsTextRecord<DamageResponseTable, RsTextForm::Record, &CheckPairs>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_damageResponseTableDescriptor =
    DamageResponseTable::StaticRsDescriptor();

}  // namespace Yx
