/*
 * Resolves a driver outfit's ids to wear items for its validity and achievement checks, and
 * describes the outfit to the reflection and resource systems. The attribute list names the five
 * ids as text fields, and ReadText parses such a record into a fresh object before it touches the
 * caller's. A static initialiser calls the function that builds and registers the resource
 * descriptor, so the registration needs no explicit call.
 */
#include "game/mechs/data/driver_outfit.h"

#include "game/mechs/data/object_stream_text.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredOutfitSize = 28;

}  // namespace

YX_RTTI_DEFINE(DriverOutfit, RTTIObject)

const AttributeList& DriverOutfit::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DriverOutfit, RTTIObject>([](AttributeDeclarer<DriverOutfit>& d) {
        // The default of -1 equals the members' own initialisers, and it is the one id that
        // ResolveLootId turns into an empty reference without asking the resolver.
        const auto id = [&](const char* name, int32_t DriverOutfit::*member, const char* help) {
            d.Member(name, member).SetDefault(Any::Make(int32_t(-1))).SetDescription(help);
        };
        id("HeadID", &DriverOutfit::headID, "The resource for the driver's head.");
        id("HatID", &DriverOutfit::hatID, "The resource for the driver's hat.");
        id("JacketID", &DriverOutfit::jacketID, "The resource for the driver's jacket.");
        id("PantsID", &DriverOutfit::pantsID, "The resource for the driver's pants.");
        id("AccessoryID", &DriverOutfit::accessoryID, "The resource for the driver's accessory.");
    });
}

Rs_Descriptor& DriverOutfit::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"DriverOutfit",
                                    "Drivr",
                                    "A driver's outfit.",
                                    kDeclaredOutfitSize,
                                    kRsCategoryGameData,
                                    kRsFlagReaderCreates,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<DriverOutfit>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<DriverOutfit>::Register(descriptor);
    return registered;
}

// Nothing needs the reference itself; its initialiser makes the call that registers the type.
[[maybe_unused]] static const Rs_Descriptor& s_driverOutfitDescriptor = DriverOutfit::StaticRsDescriptor();

bool DriverOutfit::IsValid() const { return FindMechItemAs<Head>(headID) != nullptr; }

AchievementIDTypes DriverOutfit::GetHatAndJacketAchievement() const {
    const Hat* hat = FindMechItemAs<Hat>(hatID);
    const Jacket* jacket = FindMechItemAs<Jacket>(jacketID);
    // The null tests must come first, since the comparisons after them read both items. Two items
    // that share kACHV_DEFAULT also end here, because equality alone earns nothing.
    if (hat == nullptr || jacket == nullptr || hat->achievement != jacket->achievement ||
        hat->achievement <= kACHV_DEFAULT)
        return kACHV_DEFAULT;
    return hat->achievement;
}

bool DriverOutfit::ReadText(Stream& stream, DriverOutfit& outfit) {
    DriverOutfit fresh;
    if (!ReadObjectText(stream, fresh, DriverOutfit::StaticType(), "DriverOutfit"))
        return false;
    outfit = fresh;
    return true;
}

}  // namespace Yx
