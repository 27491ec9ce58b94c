#include "game/rules/spawn_event.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredSpawnEventSize = 72;
constexpr uint32_t kSpawnEventVersion = 5;

}  // namespace

YX_RTTI_DEFINE_ABSTRACT(SpawnEvent, RTTIObject)

const AttributeList& SpawnEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SpawnEvent, RTTIObject>([](AttributeDeclarer<SpawnEvent>&) {});
}

Rs_Descriptor& SpawnEvent::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"SpawnEvent",
                                    "SEvnt",
                                    "Describes a Spawn Manager spawn event.",
                                    kDeclaredSpawnEventSize,
                                    kRsCategoryGameData,
                                    kRsFlagReaderCreates,
                                    kSpawnEventVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<SpawnEvent>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<SpawnEvent>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_spawnEventDescriptor = SpawnEvent::StaticRsDescriptor();

}  // namespace Yx
