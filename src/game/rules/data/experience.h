// Experience: the XP thresholds of the ranks (the resource
// "Gameplay/Experience", type "Xpnce"). Entry k of LevelUps is the XP that
// rank k + 1 needs, ascending.
//
// The global level-up table is a copy the application takes when it loads
// the game data; ranks and XP are computed from it. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class Experience : public RTTIObject {
    YX_RTTI_DECLARE(Experience)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The number of leading thresholds of the global table that xp reaches
    // (compared unsigned): 0 below the first or with no table.
    static uint32_t GetRankFromXP(uint32_t xp);
    // The threshold of rank (entry rank - 1), 0 out of range.
    static uint32_t GetXPForRank(int32_t rank);
    // The most XP a player can hold.
    static constexpr uint32_t GetXPCap() { return 500000; }

    // The global table; Load replaces it with the resource's thresholds
    // (empty when it does not resolve) and answers whether it resolved.
    static const Array<uint32_t>& LevelUpTable();
    static void SetLevelUpTable(const Array<uint32_t>& table);
    static bool LoadLevelUpTable();

    Array<uint32_t> levelUps;
};

using ExperienceRef = RsRef<Experience>;

inline constexpr const char* kExperienceResource = "Gameplay/Experience";

}  // namespace Yx
