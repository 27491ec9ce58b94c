/*
 * Lets mission tests run scripted missions under real game rules without loading a level. The
 * fixture installs its own rules factory and session, has the session build the rules, and
 * restores the earlier ones at the end. Those rules turn save requests into lines of text and hand
 * out entities supplied by the test as players. A script function starts sub-missions from Lua,
 * and a small writer builds clump data in memory.
 */
#include "game/rules/test_missions.h"

#include "game/rules/mission_script_functions.h"
#include "net/current_session.h"
#include "net/setup_data.h"
#include "object/entity/domain.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"

namespace Yx::test {

YX_RTTI_DEFINE(MissionTestRules, GameRules)

std::string MissionTestRules::rootMission;

namespace {

// Both pointers are needed: a position without an orientation, or the reverse, reads as not
// placed.
std::string PlaceText(const vec3* position, const quat* orientation) {
    return position != nullptr && orientation != nullptr ? " placed" : "";
}

// Rules whose game starts without a level: the fixture's.
class BareMissionTestRules : public MissionTestRules {
public:
    // Reports success without loading anything, which lets CreateLevelRules succeed in the
    // fixture's SetUp.
    bool StartGame(GameSession&) override { return true; }
};

SessionRules* MakeBareMissionTestRules(int32_t) { return new BareMissionTestRules; }

// Returns nothing to Lua when there are fewer than two arguments, the first is no mission or the
// second is no string. The type test is strict because lua_tostring would also accept a number as
// a name.
int TestStartMission(lua_State* L) {
    const int count = lua_gettop(L);
    Mission* parent = count >= 2 ? LuaGetMission(L, 1) : nullptr;
    if (parent == nullptr || lua_type(L, 2) != LUA_TSTRING)
        return 0;
    // A missing slot is 0, and so is one that lua_tonumber cannot convert.
    const int32_t slot = count >= 3 ? LuaNumberToInt(lua_tonumber(L, 3)) : 0;
    const Mission* child = parent->StartSubMission(Name::Intern(lua_tostring(L, 2)), slot, LuaToString(L, 4));
    return LuaPushMission(L, child) ? 1 : 0;
}

YX_SCRIPT_FUNCTION(game, "TestStartMission", TestStartMission)

}  // namespace

// Writes a string table first, then members and clumps that refer to it by index. For A with x and
// y, and B with z, the strings are A, x, y, B, z, the member indices are 1, 2 and 4, and the clump
// names are at 0 and 3.
std::string ClumpsImage(const char* type, const std::vector<std::pair<std::string, std::vector<std::string>>>& clumps) {
    std::vector<std::string> strings;
    for (const auto& [name, members] : clumps) {
        strings.push_back(name);
        strings.insert(strings.end(), members.begin(), members.end());
    }
    std::string image;
    // Most significant byte first, whatever the host's byte order: 513 becomes 0, 0, 2, 1.
    auto u32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            image.push_back(char((v >> shift) & 0xFF));
    };
    // The extra byte is the terminating zero that c_str guarantees.
    auto text = [&](const std::string& t) { image.append(t.c_str(), t.size() + 1); };
    image.push_back(1);
    text(type);
    u32(uint32_t(strings.size()));
    for (const std::string& string : strings)
        text(string);
    // Members {string index, type 0}, each clump's in one range.
    uint32_t memberCount = 0;
    for (const auto& clump : clumps)
        memberCount += uint32_t(clump.second.size());
    u32(memberCount);
    uint32_t index = 0;
    for (const auto& clump : clumps) {
        ++index;  // the clump's own name
        for (size_t i = 0; i < clump.second.size(); ++i) {
            u32(index++);
            image.push_back(0);
        }
    }
    u32(uint32_t(clumps.size()));
    uint32_t nameIndex = 0;
    uint32_t firstMember = 0;
    for (const auto& clump : clumps) {
        u32(nameIndex);
        u32(1);
        // First member in the upper 24 bits, count in the low 8, so a clump may have at most 255
        // members. With two members before it, a clump of one gives 2 * 256 + 1 = 513.
        u32((firstMember << 8) | uint32_t(clump.second.size()));
        nameIndex += 1 + uint32_t(clump.second.size());
        firstMember += uint32_t(clump.second.size());
    }
    return image;
}

// Saves nothing. The line is recorded before the callback runs, so the callback already finds its
// own request at the end of the list.
void MissionTestRules::SaveCheckpoint(int32_t kind, bool useRecord, const vec3* position, const quat* orientation) {
    requests.push_back("checkpoint " + std::to_string(kind) + (useRecord ? " record" : "") +
                       PlaceText(position, orientation));
    if (onCheckpoint)
        onCheckpoint(kind);
}

void MissionTestRules::SaveGame(int32_t slot, const char* name, const char* description, const vec3* position,
                                const quat* orientation) {
    // A null description becomes empty text, but name must not be null.
    requests.push_back("savegame " + std::to_string(slot) + " " + name + " " + (description ? description : "") +
                       PlaceText(position, orientation));
}

// The set-up is filled completely before the first player is created, so every index finds its
// entry.
void MissionTestRules::AddPlayers(const std::vector<Entity*>& players) {
    playerEntities = players;
    SetupData setup;
    for (size_t i = 0; i < players.size(); ++i) {
        PlayerSetupData player;
        player.kind = kST_Human;
        setup.AppendPlayer(player);
    }
    for (size_t i = 0; i < players.size(); ++i)
        CreatePlayerFromSetup(setup, int32_t(i));
}

// Creates no entity: it looks up the test's own by player index and answers null for an index out
// of range.
void MissionTestRules::_CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*,
                                     int32_t, int32_t playerIndex, uint32_t, bool, Entity*& outEntity) {
    outEntity = playerIndex >= 0 && size_t(playerIndex) < playerEntities.size() ? playerEntities[size_t(playerIndex)]
                                                                                : nullptr;
}

// rootMission is static and keeps its value from one game to the next until a test empties it.
void MissionTestRules::OnGameStarted() {
    if (!rootMission.empty())
        StartMissionByName(Name::Intern(rootMission.c_str()));
}

uint32_t RecordingNavigationSystem::CollectBlockers(const EntityHandleArray& entities,
                                                    Array<NavigationBlocker>& blockers) {
    for (uint32_t i = 0; i < entities.Count(); ++i)
        blockers.PushBack(NavigationBlocker{});
    collected += entities.Count();
    return entities.Count();
}

// The order matters: the script state must exist before the recorder runs, and the factory must be
// installed before the session makes its rules.
void MissionFixture::SetUp() {
    GameScriptFixtureOn<RsFixture>::SetUp();
    ASSERT_EQ(Run(kMissionRecorder), "");
    RegisterMissionTypeNames();
    RegisterMissionStatusNames();
    m_previousFactory = SetRulesFactory(&MakeBareMissionTestRules);
    m_previousSession = SetCurrentGameSession(&session);
    ASSERT_TRUE(session.CreateLevelRules(0));
    // The cast holds because the factory installed above makes a class derived from
    // MissionTestRules.
    rules = static_cast<MissionTestRules*>(session.Rules());
}

void MissionFixture::TearDown() {
    // The rules end their game (ending the tree's missions) while the script
    // state still runs.
    session.LeaveGame();
    rules = nullptr;
    SetCurrentGameSession(m_previousSession);
    SetRulesFactory(m_previousFactory);
    GameScriptFixtureOn<RsFixture>::TearDown();
}

// A second script under the same name replaces the first.
void MissionFixture::Script(const std::string& name, const std::string& text) {
    scripts->m_files["Data/Script/Missions/" + name + ".lua"] = text;
}

// The texts are pasted in unescaped: props and on must be Lua expressions, and name must not
// contain a single quote.
void MissionFixture::Recorded(const std::string& name, const std::string& props, const std::string& on) {
    Script(name, "return Recorder('" + name + "', " + props + ", " + on + ")");
}

Mission* MissionFixture::MakeRoot(const std::string& name) {
    return rules->StartMissionByName(Name::Intern(name.c_str()));
}

// The text is joined before the log is replaced, so two ticks of A read A.Tick|A.Tick and an
// immediate second call answers an empty text.
std::string MissionFixture::Events() { return Run("local text = table.concat(events, '|') events = {} return text"); }

}  // namespace Yx::test
