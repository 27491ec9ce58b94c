// References from mech items to resource types of libraries above them
// (camera settings, stances, animations, the profile's outfits) or of
// combat (gib descriptions): each named by its type's name (RsNamedRef), so
// an item reads, writes and keeps it, and only the owner resolves it.
#pragma once

#include "game/combat/data/combat_refs.h"
#include "resources/rs_named_ref.h"

namespace Yx {

struct CameraSettingsTypeName {
    static constexpr const char* kTypeName = "CameraSettings";
};
struct StanceTypeName {
    static constexpr const char* kTypeName = "Stance";
};
struct AnimResourceTypeName {
    static constexpr const char* kTypeName = "AnimResource";
};
struct OutfitTypeName {
    static constexpr const char* kTypeName = "Outfit";
};

using CameraSettingsNamedRef = RsNamedRef<CameraSettingsTypeName>;
using StanceNamedRef = RsNamedRef<StanceTypeName>;
using AnimNamedRef = RsNamedRef<AnimResourceTypeName>;
using OutfitNamedRef = RsNamedRef<OutfitTypeName>;

}  // namespace Yx
