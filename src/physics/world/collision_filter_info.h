// CollisionFilterInfo: the 32-bit filter word of every kit world object and
// every query.
//
//   bits 0-4    layer (a CollisionLayer or CollisionQuery value)
//   bits 5-9    sub-part id inside the system group
//   bits 10-14  the sub-part this object must not collide with
//   bits 15-16  team collision mode
//   bits 17-20  team (0-12; other values are never written)
//   bits 21-31  system group (0: none)
#pragma once
#include <cstdint>

namespace Yx {

struct CollisionFilterInfo {
    static constexpr uint32_t kLayerShift = 0;
    static constexpr uint32_t kSubPartShift = 5;
    static constexpr uint32_t kExcludedShift = 10;
    static constexpr uint32_t kModeShift = 15;
    static constexpr uint32_t kTeamShift = 17;
    static constexpr uint32_t kGroupShift = 21;
    static constexpr uint32_t kLayerMask = 0x1F;
    static constexpr uint32_t kSubPartMask = 0x1F;
    static constexpr uint32_t kModeMask = 0x3;
    static constexpr uint32_t kTeamMask = 0xF;
    static constexpr uint32_t kGroupMask = 0x7FF;
    // Teams that have a row in the relation table.
    static constexpr int32_t kTeamCount = 13;

    uint32_t word = 0;

    constexpr CollisionFilterInfo() = default;
    constexpr explicit CollisionFilterInfo(uint32_t value) : word(value) {}

    // A word of layer, team mode and team; a team outside 0-12 (such as
    // kTEAM_Default) is written as 0.
    static constexpr CollisionFilterInfo Make(uint32_t layer, uint32_t mode = 0, int32_t team = 0) {
        CollisionFilterInfo info;
        info.SetLayer(layer);
        info.SetTeamMode(mode);
        info.SetTeam(team);
        return info;
    }

    constexpr uint32_t Layer() const { return Field(kLayerShift, kLayerMask); }
    constexpr uint32_t SubPartId() const { return Field(kSubPartShift, kSubPartMask); }
    constexpr uint32_t SubPartExcluded() const { return Field(kExcludedShift, kSubPartMask); }
    constexpr uint32_t TeamMode() const { return Field(kModeShift, kModeMask); }
    // The raw field, 0-15.
    constexpr uint32_t Team() const { return Field(kTeamShift, kTeamMask); }
    constexpr uint32_t SystemGroup() const { return Field(kGroupShift, kGroupMask); }

    constexpr void SetLayer(uint32_t layer) { SetField(kLayerShift, kLayerMask, layer); }
    constexpr void SetSubPartId(uint32_t part) { SetField(kSubPartShift, kSubPartMask, part); }
    constexpr void SetSubPartExcluded(uint32_t part) { SetField(kExcludedShift, kSubPartMask, part); }
    constexpr void SetTeamMode(uint32_t mode) { SetField(kModeShift, kModeMask, mode); }
    constexpr void SetTeam(int32_t team) {
        SetField(kTeamShift, kTeamMask, team >= 0 && team < kTeamCount ? uint32_t(team) : 0);
    }
    constexpr void SetSystemGroup(uint32_t group) { SetField(kGroupShift, kGroupMask, group); }

private:
    constexpr uint32_t Field(uint32_t shift, uint32_t mask) const { return word >> shift & mask; }
    constexpr void SetField(uint32_t shift, uint32_t mask, uint32_t value) {
        word = (word & ~(mask << shift)) | (value & mask) << shift;
    }
};

}  // namespace Yx
