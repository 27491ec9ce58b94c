// DriverOutfit: the pilot's five wear items as LootIDs (-1 for none), a
// "DriverOutfit" resource ("Drivr") and the form in which the profile, the
// session's player data and lobby messages keep and send outfits (as text
// inside byte streams, like loadouts). Main thread.
#pragma once
#include <cstdint>

#include "object/reflection/rtti_object.h"
#include "profile/data/achievement_ids.h"
#include "resources/rs_descriptor.h"

namespace Yx {

class Stream;

class DriverOutfit : public RTTIObject {
    YX_RTTI_DECLARE(DriverOutfit)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // True when the head id resolves to an item of kind Head.
    bool IsValid() const;
    // The achievement hat and jacket earn together: their common value when
    // the hat id names a Hat, the jacket id a Jacket, and both hold the same
    // value above kACHV_DEFAULT; else kACHV_DEFAULT. The mission rules
    // unlock it for the local profile at the end of a mission.
    AchievementIDTypes GetHatAndJacketAchievement() const;

    // Reads a DriverOutfit record into a fresh outfit and replaces outfit
    // with it when the whole text read; else outfit stays. Written with
    // Loadout::WriteText.
    static bool ReadText(Stream& stream, DriverOutfit& outfit);

    int32_t headID = -1;
    int32_t hatID = -1;
    int32_t jacketID = -1;
    int32_t pantsID = -1;
    int32_t accessoryID = -1;
};

}  // namespace Yx
