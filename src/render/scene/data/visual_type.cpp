/*
 * Holds the per-type table of culling, shader and level-of-detail settings and hands it to the
 * renderer. Text data enters through VisualTypeDefsAttribute, which stores whole entries; PostRead
 * then derives the integer keys that the text does not carry. LoadVisualTypes resolves the
 * resource, adds a reference and publishes the table through an atomic pointer, which
 * GetVisualTypeDefinitions reads. While nothing is published, readers get a table built from the
 * defaults. Static initialisers register the enum names and the resource descriptor, so both exist
 * without an explicit call from here.
 */
#include "render/scene/data/visual_type.h"

#include <atomic>
#include <cmath>

#include "core/trace.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "render/scene/data/fixed_point_key.h"
#include "resources/rs_ref.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kVisualTypesObjectSize = 3368;
constexpr uint32_t kVisualTypesVersion = 1;
constexpr float kSmallestDiagonalThreshold = 0.00001f;
// Below 1, so that for a positive threshold the hysteresis band stays smaller than the threshold
// itself.
constexpr float kMaxHysteresis = 0.95f;

bool Finite(const vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Takes the array by reference so that its length is deduced; a plain pointer would not match.
template <size_t N>
bool Finite(const float (&values)[N]) {
    for (float v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// The table's one attribute. Each entry is read into a fresh record and
// taken whole only when every number is finite, so a type listed twice ends
// as its last entry and a broken entry leaves the type as it was.
class VisualTypeDefsAttribute : public ArrayAttribute<VisualTypeDefinition> {
public:
    VisualTypeDefsAttribute(size_t offset, const char* name)
        : ArrayAttribute<VisualTypeDefinition>(offset, kVisualTypeCount, name, &typeid(VisualType)) {}

    // An opening brace selects the keyed form, anything else the plain list. The listed flags live
    // for one call, so the warning about duplicates covers a single read and not a reload.
    bool ReadText(TextInputDataStream& stream, void* object) const override {
        VisualTypeDefinition* defs = Elements(object);
        bool listed[kVisualTypeCount] = {};
        if (!stream.IsToken(TextInputDataStream::kTOK_OpenBrace)) {
            // The list form that writing gives: entries in value order.
            return text_detail::ReadListItems(stream, [&](uint32_t i) {
                // Items past the last type are skipped as values, which keeps the index inside
                // defs and listed.
                return i < kVisualTypeCount ? Take(stream, defs, i, listed) : stream.SkipValue();
            });
        }
        return text_detail::ReadKeyedItems(stream, [&] {
            uint32_t index;
            // The count passed here bounds the index; Take uses it on both arrays without a check
            // of its own.
            if (!attribute_text::ReadEnumIndex(stream, typeid(VisualType), kVisualTypeCount, index))
                return false;
            stream.Expect(TextInputDataStream::kTOK_Equals);
            return Take(stream, defs, index, listed);
        });
    }

private:
    static bool Take(TextInputDataStream& stream, VisualTypeDefinition* defs, uint32_t index, bool* listed) {
        // Starts from the defaults, not from defs[index]: a field the entry omits gets its
        // default, even when an earlier entry of the same type had set it.
        VisualTypeDefinition read;
        if (!TextValue<VisualTypeDefinition>::Read(stream, read))
            return false;
        const char* name = EnumName(index);
        if (!read.IsFinite()) {
            Trace::Printf(TT_Render, TL_Error, "VisualTypeDefs: %s has a number that is not finite; entry refused",
                          name);
            // The value has been read in full, so this counts as success and only the entry is
            // dropped. It returns before listed is set: a good entry following a refused one gives
            // no duplicate warning.
            return true;
        }
        if (listed[index])
            Trace::Printf(TT_Render, TL_Warning, "VisualTypeDefs: %s is listed twice; the later entry holds", name);
        listed[index] = true;
        // The copied keys are still zero; PostRead fills them in.
        defs[index] = read;
        return true;
    }
    static const char* EnumName(uint32_t index) {
        const Name* name = EnumRegistry::FindName(typeid(VisualType), int32_t(index));
        // The result goes to a %s, which must not receive null.
        return name != nullptr ? name->CStr() : "?";
    }
};

// "LODThresholds": the older name of DiagonalLODThresholds, read but never
// written.
Array<float> GetOldThresholds(const VisualTypeDefinition& d) {
    Array<float> values;
    values.Append(d.diagonalLODThresholds, VisualTypeDefinition::kLevels);
    return values;
}

// Surplus values all land in the last slot, so the final one stays: 8, 6, 4, 2, 1 stores 8, 6, 4,
// 1. With fewer than four values the remaining slots keep what they had.
void SetOldThresholds(VisualTypeDefinition& d, const Array<float>& values) {
    constexpr uint32_t last = VisualTypeDefinition::kLevels - 1;
    for (uint32_t i = 0; i < values.Count(); ++i)
        d.diagonalLODThresholds[i < last ? i : last] = values[i];
}

// The pointer is what other threads read. g_loadedRef is not atomic and is touched only by load
// and unload, which therefore must stay on one thread.
std::atomic<const VisualTypeDefinitions*> g_loaded{nullptr};
uint32_t g_loadedRef = kRsNullRef;

const VisualTypeDefinitions& DefaultTable() {
    static const VisualTypeDefinitions table;
    return table;
}

}  // namespace

YX_RECORD_DEFINE(VisualTypeDefinition)
YX_RTTI_DEFINE(VisualTypeDefinitions, RTTIObject)

void RegisterVisualTypeEnum() {
    // Registration order: 0 to 4, 12, 5 to 11, 13, 14, then the invalid value.
    YX_REGISTER_ENUM(kVT_Default);
    YX_REGISTER_ENUM(kVT_Character);
    YX_REGISTER_ENUM(kVT_Vehicle);
    YX_REGISTER_ENUM(kVT_Bird);
    YX_REGISTER_ENUM(kVT_SetDressing);
    YX_REGISTER_ENUM(kVT_SetDressingHumanScale);
    YX_REGISTER_ENUM(kVT_Landmark);
    YX_REGISTER_ENUM(kVT_ParticleSystem);
    YX_REGISTER_ENUM(kVT_GameplayCritical);
    YX_REGISTER_ENUM(kVT_Detail);
    YX_REGISTER_ENUM(kVT_Vista);
    YX_REGISTER_ENUM(kVT_Building);
    YX_REGISTER_ENUM(kVT_ZanduCandle);
    YX_REGISTER_ENUM(kVT_VehicleGib);
    YX_REGISTER_ENUM(kVT_SmallCharacter);
    YX_REGISTER_ENUM(kVT_Invalid);
}

namespace {
[[maybe_unused]] const bool s_visualTypeNames = (RegisterVisualTypeEnum(), true);
}  // namespace

// The derived keys are left out, so code that changes a threshold or hysteresis must call
// DeriveKeys afterwards.
const AttributeList& VisualTypeDefinition::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<VisualTypeDefinition, Object>([](AttributeDeclarer<VisualTypeDefinition>& d) {
        using V = VisualTypeDefinition;
        d.Member("DiagonalCullingRange", &V::diagonalCullingRange);
        d.Member("DistanceCullingRange", &V::distanceCullingRange);
        d.Member("DiagonalShaderLODRange", &V::diagonalShaderLODRange);
        d.Member("DistanceShaderLODRange", &V::distanceShaderLODRange);
        d.FixedArray("DiagonalLODThresholds", &V::diagonalLODThresholds);
        d.Accessor<Array<float>>("LODThresholds", &GetOldThresholds, &SetOldThresholds).ClearFlags(kATTR_Write);
        d.FixedArray("DistanceLODThresholds", &V::distanceLODThresholds);
        d.FixedArray("DiagonalLODHysteresis", &V::diagonalLODHysteresis);
        d.FixedArray("DistanceLODHysteresis", &V::distanceLODHysteresis);
    });
}

// Lists the float fields by hand; a new one must be added here too, or its NaN would reach the key
// conversion.
bool VisualTypeDefinition::IsFinite() const {
    return Finite(diagonalCullingRange) && Finite(distanceCullingRange) && Finite(diagonalShaderLODRange) &&
           Finite(distanceShaderLODRange) && Finite(diagonalLODThresholds) && Finite(distanceLODThresholds) &&
           Finite(diagonalLODHysteresis) && Finite(distanceLODHysteresis);
}

void VisualTypeDefinition::DeriveKeys() {
    for (uint32_t i = 0; i < kLevels; ++i) {
        // A reference, so the replacement by 1.0 is stored in the record and a second call finds
        // nothing to change.
        float& diagonal = diagonalLODThresholds[i];
        if (diagonal < kSmallestDiagonalThreshold)
            diagonal = 1.0f;
        const float distance = distanceLODThresholds[i];
        diagonalThresholdKeys[i] = FixedPointKey(diagonal);
        distanceThresholdKeys[i] = FixedPointKey(distance);
        // The diagonal product is taken in float, the distance one in double.
        const float diagonalShare = Clamp(diagonalLODHysteresis[i], 0.0f, kMaxHysteresis);
        // With the defaults, the threshold 0 has become 1.0, and 1.0 * 0.05 * 16384 = 819.2 gives
        // the key 819.
        const float diagonalProduct = diagonal * diagonalShare * float(kFixedPointOne);
        diagonalHysteresisKeys[i] = TruncateToKey32(diagonalProduct);
        const float distanceShare = Clamp(distanceLODHysteresis[i], 0.0f, kMaxHysteresis);
        // With the defaults, 10000 * 0.05 * 16384 gives 8192000.
        distanceHysteresisKeys[i] = TruncateToKey32(double(distance) * double(distanceShare) * kFixedPointOne);
    }
}

// The default table is never read from text, so this call is what gives it usable keys.
VisualTypeDefinitions::VisualTypeDefinitions() { DeriveKeys(); }

void VisualTypeDefinitions::DeriveKeys() {
    for (VisualTypeDefinition& def : defs)
        def.DeriveKeys();
}

void VisualTypeDefinitions::PostRead(TextInputDataStream&) { DeriveKeys(); }

const AttributeList& VisualTypeDefinitions::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<VisualTypeDefinitions, RTTIObject>([](AttributeDeclarer<VisualTypeDefinitions>& d) {
        d.Add(new VisualTypeDefsAttribute(MemberOffset<VisualTypeDefinitions>(&VisualTypeDefinitions::defs),
                                          "VisualTypeDefs"));
    });
}

Rs_Descriptor& VisualTypeDefinitions::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{
        "VisualTypeDefinitions", "VsTyp",           "Defines all data associated with visual types",
        kVisualTypesObjectSize,  kRsCategoryRender, 0,
        kVisualTypesVersion,     kRsKindTextRecord, &RsRecordManager<VisualTypeDefinitions>(kMEMTAG_SceneGraph)};
    // A function-local static, so registration runs once however often the descriptor is asked
    // for.
    static Rs_Descriptor& registered = RsTextRecord<VisualTypeDefinitions>::Register(descriptor);
    return registered;
}

[[maybe_unused]] static const Rs_Descriptor& s_visualTypesDescriptor = VisualTypeDefinitions::StaticRsDescriptor();

bool LoadVisualTypes() {
    // Dropping the old table first means that a failed load leaves the defaults in force, not the
    // previous table.
    UnloadVisualTypes();
    const RsRef<VisualTypeDefinitions> ref = RsRef<VisualTypeDefinitions>::Resolve(kVisualTypesResource);
    const VisualTypeDefinitions* table = ref.Get();
    if (table == nullptr) {
        Trace::Printf(TT_Render, TL_Warning,
                      "LoadVisualTypes: \"%s\" cannot be loaded; every visual type "
                      "takes its defaults",
                      kVisualTypesResource);
        return false;
    }
    // The reference is taken before the pointer is published, so readers never see a table that is
    // not yet held.
    ref.AddRef();
    g_loadedRef = ref.Value();
    g_loaded.store(table, std::memory_order_release);
    return true;
}

void UnloadVisualTypes() {
    // Cleared before the release, so that no later call picks up a table about to go. References
    // handed out earlier do not hold it and must not be used past this point.
    g_loaded.store(nullptr, std::memory_order_release);
    const RsRef<VisualTypeDefinitions> ref(g_loadedRef);
    g_loadedRef = kRsNullRef;
    // Also reached with nothing loaded, as on the first LoadVisualTypes, and possibly after the
    // instance manager is gone; in both cases there is nothing to release.
    if (ref.IsValid() && Rs_InstanceMgr::Get() != nullptr)
        ref.Release();
}

const VisualTypeDefinitions& GetVisualTypeDefinitions() {
    // Acquire pairs with the release store in LoadVisualTypes: a thread that sees the pointer also
    // sees the entries and keys written before it.
    const VisualTypeDefinitions* loaded = g_loaded.load(std::memory_order_acquire);
    return loaded != nullptr ? *loaded : DefaultTable();
}

}  // namespace Yx
