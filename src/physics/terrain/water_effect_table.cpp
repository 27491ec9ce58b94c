/*
 * Describes water effects to the reflection system and registers the per-material effect table as
 * a text-record resource. The two attribute lists name the members of one effect set and the array
 * that holds a set per physical material. Each list sits in a function-local holder that receives
 * the declaring lambda. A file-scope reference at the end calls StaticRsDescriptor during static
 * initialisation, so the resource type is registered without explicit start-up code.
 */
#include "physics/terrain/water_effect_table.h"

#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash. 26 entries of four
// references and three speeds behind the object header, in the 32-bit
// layout the hash was first made from.
constexpr uint32_t kDeclaredTableSize = 8 + kPMT_Num * 36;

}  // namespace

YX_RTTI_DEFINE(WaterEffectData, RTTIObject)
YX_RTTI_DEFINE(WaterEffectTable, RTTIObject)

const AttributeList& WaterEffectData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<WaterEffectData, RTTIObject>([](AttributeDeclarer<WaterEffectData>& d) {
        d.Member("EntranceEffect", &WaterEffectData::entranceEffect)
            .SetDescription("Effects played when entering the water.");
        // The declared default repeats the member initialiser in the header, here 1.0. Change both
        // together, or a newly constructed object and its declared default disagree.
        d.Member("EntranceEffectMinSpeed", &WaterEffectData::entranceEffectMinSpeed)
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("The entity must move this fast to play the entrance effect.");
        d.Member("ExitEffect", &WaterEffectData::exitEffect).SetDescription("Effects played when leaving the water.");
        d.Member("ExitEffectMinSpeed", &WaterEffectData::exitEffectMinSpeed)
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("The entity must move this fast to play the exit effect.");
        d.Member("IdleEffect", &WaterEffectData::idleEffect)
            .SetDescription("Effects played when immobile in the water.");
        d.Member("MotionEffect", &WaterEffectData::motionEffect)
            .SetDescription("Effects played when moving in the water.");
        d.Member("MotionEffectMinSpeed", &WaterEffectData::motionEffectMinSpeed)
            .SetDefault(Any::MakeFloat(0.1f))
            .SetDescription("The entity must move this fast to be considered moving instead of idle.");
    });
}

const AttributeList& WaterEffectTable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<WaterEffectTable, RTTIObject>([](AttributeDeclarer<WaterEffectTable>& d) {
        // The array has kPMT_Num entries, so adding a material lengthens it and also changes
        // kDeclaredTableSize, which seeds the type hash. With 26 materials that size is 8 + 26 *
        // 36 = 944.
        d.FixedArray("MaterialMap", &WaterEffectTable::materialMap, &typeid(PhysicalMaterialType))
            .SetDescription("What WaterEffectData to use for different material types.");
    });
}

Rs_Descriptor& WaterEffectTable::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"WaterEffectTable",
                                    "WtrFx",
                                    "Describes effects used when interacting with water",
                                    kDeclaredTableSize,
                                    kRsCategoryGameData,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<WaterEffectTable>(kMEMTAG_PhysicsData)};
    // Must follow descriptor, which its initialiser uses. Being static, it registers on the first
    // call, and later calls return the same reference.
    static Rs_Descriptor& registered = RsTextRecord<WaterEffectTable>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_waterEffectTableDescriptor = WaterEffectTable::StaticRsDescriptor();

}  // namespace Yx
