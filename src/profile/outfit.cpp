/*
 * Declares how an outfit and its accessories are described to reflection and registers the outfit
 * as a resource type. Each record builds its attribute list inside a function-local static holder,
 * binding attribute names to members. Accessories have no descriptor here: they reach the resource
 * only as elements of the outfit's accessory array. The one computed value is the detach
 * direction, which reflection writes through its setter so that it follows the same rule as a
 * direct call. Registration runs during static initialisation, through the constant at the end.
 */
#include "profile/outfit.h"

#include "object/reflection/any.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_value.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredOutfitSize = 44;
constexpr uint32_t kOutfitVersion = 0;
// Shorter directions are kept as given rather than blown up.
constexpr float kMinDetachLength = 0.00001f;

constexpr const char* kMaterialsHelp = "A table of weighted material overrides.";

}  // namespace

YX_RECORD_DEFINE(AccessoryInfo)
YX_RECORD_DEFINE(Outfit)

void AccessoryInfo::SetDetachDirection(const vec3& direction) {
    // Dividing by the length gives a unit vector: (0, 3, 4) has length 5 and is stored as (0, 0.6,
    // 0.8). A zero vector fails the test below, so there is no division by zero, but readers of
    // the direction cannot assume unit length.
    const float length = direction.Length();
    detachDirection = length >= kMinDetachLength ? direction / length : direction;
}

const AttributeList& AccessoryInfo::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AccessoryInfo, Object>([](AttributeDeclarer<AccessoryInfo>& d) {
        d.Member("AccessoryName", &AccessoryInfo::accessoryName);
        d.Member("Prototype", &AccessoryInfo::prototype);
        d.Member("RigidBody", &AccessoryInfo::rigidBody);
        d.Member("MeshSet", &AccessoryInfo::meshSet);
        d.Member("Materials", &AccessoryInfo::materials).SetDescription(kMaterialsHelp);
        d.Member("ImpactEffects", &AccessoryInfo::impactEffects);
        d.Member("Joint", &AccessoryInfo::joint);
        d.Member("AttachmentPoint", &AccessoryInfo::attachmentPoint);
        d.Member("Probability", &AccessoryInfo::probability);
        // An accessor instead of a member, because the field is private and a written value must
        // pass through SetDetachDirection to be normalised. The default repeats the field's
        // initialiser in the header, so change both together.
        d.Accessor<vec3>(
             "DetachDirection", [](const AccessoryInfo& o) { return o.GetDetachDirection(); },
             [](AccessoryInfo& o, const vec3& v) { o.SetDetachDirection(v); })
            .SetDefault(Any::MakeVec3(vec3(0.0f, 1.0f, 0.0f)));
        d.Member("PosOffset", &AccessoryInfo::posOffset).SetDescription("Positional offset");
        d.Member("RotOffset", &AccessoryInfo::rotOffset).SetDescription("Rotational offset in euler angles");
        // This default and the three below match the false initialisers in the header; keep them
        // in step.
        d.Member("CanBeDetached", &AccessoryInfo::canBeDetached).SetDefault(Any::Make(false));
        d.Member("Skinned", &AccessoryInfo::skinned).SetDefault(Any::Make(false));
        d.Member("ShadowCaster", &AccessoryInfo::shadowCaster).SetDefault(Any::Make(false));
        d.Member("DestroyOnGib", &AccessoryInfo::destroyOnGib).SetDefault(Any::Make(false));
    });
}

const AttributeList& Outfit::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Outfit, Object>([](AttributeDeclarer<Outfit>& d) {
        d.Member("Materials", &Outfit::materials).SetDescription(kMaterialsHelp);
        d.Member("Accessories", &Outfit::accessories)
            .SetDescription("A list of accessories to create when this component is added.");
    });
}

Rs_Descriptor& Outfit::StaticRsDescriptor() {
    // Function-local statics are built on the first call, so another static initialiser may call
    // this at any time before main and still get a complete descriptor.
    static Rs_Descriptor descriptor{"Outfit",
                                    "Outft",
                                    "Describes the material overrides and accessories for an outfit.",
                                    kDeclaredOutfitSize,
                                    kRsCategoryGameData,
                                    0,
                                    kOutfitVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Outfit>(kMEMTAG_GameRsrc)};
    // Being static, this registers once; later calls return the same reference.
    static Rs_Descriptor& registered = RsTextRecord<Outfit, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_outfitDescriptor = Outfit::StaticRsDescriptor();

}  // namespace Yx
