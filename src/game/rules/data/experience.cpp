/*
 * Turns XP into ranks and ranks into XP from one process-wide array of ascending thresholds.
 * LoadLevelUpTable copies the thresholds out of the experience resource into that array; both
 * lookups, and the two script functions registered at the end, read the array and not the
 * resource. Until a load or SetLevelUpTable fills it, the lookups answer 0.
 */
#include "game/rules/data/experience.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/text/object_text.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kExperienceDeclaredSize = 20;

// Built on first use, so it can be called whatever the order of static initialisation.
Array<uint32_t>& Table() {
    static Array<uint32_t> table;
    return table;
}

}  // namespace

YX_RTTI_DEFINE(Experience, RTTIObject)

const AttributeList& Experience::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Experience, RTTIObject>(
        [](AttributeDeclarer<Experience>& d) { d.Member("LevelUps", &Experience::levelUps); });
}

Rs_Descriptor& Experience::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Experience",
                                    "Xpnce",
                                    "The experience table.",
                                    kExperienceDeclaredSize,
                                    kRsCategoryGameData,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Experience>(kMEMTAG_GameRsrc)};
    // A local static, so Register runs once however often the descriptor is asked for.
    static Rs_Descriptor& registered = RsTextRecord<Experience>::Register(descriptor);
    return registered;
}

[[maybe_unused]] static const Rs_Descriptor& s_experienceDescriptor = Experience::StaticRsDescriptor();

uint32_t Experience::GetRankFromXP(uint32_t xp) {
    const Array<uint32_t>& table = Table();
    uint32_t rank = 0;
    // With thresholds 100, 250 and 500, an xp of 250 passes entries 0 and 1 and stops at entry 2:
    // rank 2. The count is tested first, so an xp past the last threshold ends the loop without
    // reading beyond the array.
    while (rank < table.Count() && xp >= table[rank])
        ++rank;
    return rank;
}

uint32_t Experience::GetXPForRank(int32_t rank) {
    const Array<uint32_t>& table = Table();
    // The sign is tested before the cast, so a negative rank gives 0 instead of wrapping to a
    // large index.
    return rank >= 1 && uint32_t(rank) <= table.Count() ? table[uint32_t(rank) - 1] : 0;
}

const Array<uint32_t>& Experience::LevelUpTable() { return Table(); }

void Experience::SetLevelUpTable(const Array<uint32_t>& table) { Table() = table; }

bool Experience::LoadLevelUpTable() {
    const Experience* experience = ExperienceRef::Resolve(kExperienceResource).Get();
    // A failed resolve also drops the thresholds of an earlier load; they are not kept as a
    // fallback.
    SetLevelUpTable(experience != nullptr ? experience->levelUps : Array<uint32_t>());
    return experience != nullptr;
}

namespace {

int GetXPForRankScript(lua_State* L) {
    // Returning 0 tells Lua there are no results, so a call with a wrong argument count yields no
    // value rather than the number 0.
    if (lua_gettop(L) != 1)
        return 0;
    lua_pushnumber(L, lua_Number(Experience::GetXPForRank(LuaNumberToInt(lua_tonumber(L, 1)))));
    return 1;
}

// A negative XP compares as a large unsigned value: the full count.
int GetRankFromXPScript(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const uint32_t xp = uint32_t(LuaNumberToInt(lua_tonumber(L, 1)));
    lua_pushnumber(L, lua_Number(Experience::GetRankFromXP(xp)));
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "getXPforRank", GetXPForRankScript)
YX_SCRIPT_FUNCTION(game, "getRankfromXP", GetRankFromXPScript)

}  // namespace Yx
