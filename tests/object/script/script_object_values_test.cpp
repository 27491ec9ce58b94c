#include "object/script/script_object_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/name.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_test_util.h"
#include "object/reflection/enum_registry.h"
#include "object/script/script_args.h"
#include "object/script/script_state_data.h"
#include "object/script/script_test_support.h"

namespace Yx::test {
namespace {

enum SvMode : int32_t { kSVM_Low = -1, kSVM_High = 1 };
[[maybe_unused]] const bool s_svModeRegistered = [] {
    EnumRegistry::Register("kSVM_Low", kSVM_Low);
    EnumRegistry::Register("kSVM_High", kSVM_High);
    return true;
}();

// Lists the values of t in the order the ordered walk visits its keys.
const char kWalkValues[] =
    "local s = {} for k, v in pairs(t) do s[#s + 1] = tostring(v) end return table.concat(s, ',')";

class ScriptObjectValues : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        EntityWorld::Register(&m_world.world);
    }

    void SetGlobal(lua_State* state, const char* name, const RTTIObject* object) {
        LuaPushObject(state, object);
        lua_setglobal(state, name);
    }
    // t[object] = value in the state's global table t.
    void Key(lua_State* state, const RTTIObject* object, const char* value) {
        lua_getglobal(state, "t");
        LuaPushObject(state, object);
        lua_pushstring(state, value);
        lua_rawset(state, -3);
        lua_pop(state, 1);
    }

    // The walk order of entities: their handles' order.
    static uint64_t HandleOrder(const Entity* entity) {
        const uint64_t bits = kScriptEntityTag | static_cast<uint32_t>(entity->Handle());
        return IdentifyScriptValue(reinterpret_cast<const void*>(static_cast<uintptr_t>(bits))).order;
    }

    // World 4's handle table is this fixture's alone: in a process of its
    // own its slots are fresh, and handles count in creation order.
    TestWorld m_world{4, "ValueDomain"};
};

TEST_F(ScriptObjectValues, EntityKeysWalkInCreationOrderWhateverTheirAddresses) {
    // Blocks of an entity's size freed between creations, so that the heap
    // hands the entities addresses out of creation order.
    std::vector<void*> fillers;
    for (int i = 0; i < 16; ++i)
        fillers.push_back(Memory::New(sizeof(Entity), kMEMTAG_Object));
    std::vector<Entity*> entities;
    for (int i = 0; i < 8; ++i) {
        Memory::Free(fillers.back());
        fillers.pop_back();
        entities.push_back(m_world.Make(("walker" + std::to_string(i)).c_str()));
    }
    for (void* filler : fillers)
        Memory::Free(filler);

    Run("t = {}");
    const int shuffled[] = {5, 2, 7, 0, 3, 6, 1, 4};
    for (int i : shuffled)
        Key(L, entities[i], std::to_string(i).c_str());
    // Handles count in creation order while the table's slots are fresh;
    // once earlier tests freed some, in the order the table reuses them.
    std::vector<int> byHandle{0, 1, 2, 3, 4, 5, 6, 7};
    std::stable_sort(byHandle.begin(), byHandle.end(),
                     [&](int a, int b) { return HandleOrder(entities[a]) < HandleOrder(entities[b]); });
    std::string expected;
    for (int i : byHandle)
        expected += (expected.empty() ? "" : ",") + std::to_string(i);
    EXPECT_EQ(Run(kWalkValues), expected);
    const bool fresh = EntityHandleTable::GenerationOf(entities[0]->Handle()) == 0 &&
                       std::is_sorted(entities.begin(), entities.end(),
                                      [](const Entity* a, const Entity* b) { return a->Handle() < b->Handle(); });
    if (fresh) {
        EXPECT_EQ(expected, "0,1,2,3,4,5,6,7");
    }
}

TEST_F(ScriptObjectValues, TwoStatesAgreeOnTheOrder) {
    ScriptState other;
    ASSERT_TRUE(other.Create());
    ASSERT_TRUE(OpenGameLibraries(other.L()));
    TestCoA* first = m_world.MakeOwner("first");
    TestCoA* second = m_world.MakeOwner("second");
    Domain extra(Name::Intern("ExtraDomain"));
    const RTTIObject* objects[] = {second, &extra, first->GetEntity(), first, second->GetEntity(), &m_world.domain};
    const char* const labels[] = {"second", "extra", "firstEntity", "first", "secondEntity", "domain"};
    std::string walks[2];
    lua_State* states[] = {L, other.L()};
    for (int s = 0; s < 2; ++s) {
        lua_State* mine = L;
        L = states[s];
        Run("t = {}");
        for (int i = 0; i < 6; ++i)
            Key(L, objects[i], labels[i]);
        walks[s] = Run(kWalkValues);
        L = mine;
    }
    // Entities by handle, then the other objects in the order the state
    // first saw them.
    const bool firstFirst = HandleOrder(first->GetEntity()) < HandleOrder(second->GetEntity());
    EXPECT_EQ(walks[0], std::string(firstFirst ? "firstEntity,secondEntity" : "secondEntity,firstEntity") +
                            ",second,extra,first,domain");
    EXPECT_EQ(walks[1], walks[0]);
}

// What local work (the user interface) sees first takes serials of its own:
// the Game world's walk over the same objects keeps the order it has without
// that work, and the two sides' values of one object both resolve to it.
TEST_F(ScriptObjectValues, LocalWorkDoesNotMoveTheGameWorldsSerials) {
    m_state.SetLockStep(true);
    Domain early(Name::Intern("EarlyDomain"));
    Domain late(Name::Intern("LateDomain"));
    {
        const LocalScriptWork local(L);
        SetGlobal(L, "uiLate", &late);
        SetGlobal(L, "uiEarly", &early);
        EXPECT_EQ(Run("return tostring({}), tostring(uiLate)"), "table: #L1, userdata: #L2");
    }
    Run("t = {}");
    Key(L, &early, "early");
    Key(L, &late, "late");
    EXPECT_EQ(Run(kWalkValues), "early,late");
    EXPECT_EQ(Run("return tostring({})"), "table: #1");
    SetGlobal(L, "gameLate", &late);
    EXPECT_EQ(Run("return gameLate == uiLate, domain.GetName(gameLate), domain.GetName(uiLate)"),
              "false, LateDomain, LateDomain");
}

TEST_F(ScriptObjectValues, EveryKindKeepsItsPlaceInTheWalk) {
    TestCoA* owner = m_world.MakeOwner("owner");
    owner->GetEntity()->SetName(Name::Intern("owner"));
    Run("t = {}");
    Key(L, owner, "component");
    Key(L, owner->GetEntity(), "entity");
    EXPECT_EQ(Run("t[kSVM_High] = 'high' t[kSVM_Low] = 'low' t[3] = 'three' t.s = 's' t[false] = 'no'\n" +
                  std::string(kWalkValues)),
              "three,s,no,low,high,entity,component");
    // Constants keep their values; an object's value carries no number.
    EXPECT_EQ(Run("return rtti.GetEnumAsNumber(kSVM_Low), rtti.GetEnumAsNumber(rtti.GetEntityPointer('owner'))"),
              "-1, 0");
}

TEST_F(ScriptObjectValues, TheSameObjectIsTheSameValue) {
    TestCoA* owner = m_world.MakeOwner("owner");
    owner->GetEntity()->SetName(Name::Intern("owner"));
    SetGlobal(L, "entity", owner->GetEntity());
    SetGlobal(L, "again", owner->GetEntity());
    SetGlobal(L, "component", owner);
    SetGlobal(L, "componentAgain", owner);
    ExpectResults({
        {"return entity == again, component == componentAgain, entity == component", "true, true, false"},
        {"return rtti.GetEntityNamed('owner') == entity, rtti.GetComponentOwner(component) == entity", "true, true"},
        {"local t = {[entity] = 1, [component] = 2} return t[again], t[componentAgain]", "1, 2"},
    });
}

TEST_F(ScriptObjectValues, StaleValuesResolveToNothing) {
    Entity* gone = m_world.Make("gone");
    SetGlobal(L, "old", gone);
    gone->Destroy();
    m_world.world.ProcessDestroyList();
    // The freed slot and, outside the sanitizers, the freed block are the
    // next entity's.
    Entity* next = m_world.Make("next");
    next->SetName(Name::Intern("next"));
    SetGlobal(L, "new", next);
    ExpectResults({
        {"return old == new, rtti.GetName(new)", "false, next"},
        {"rtti.GetName(old)", "error: test:1: GetName arg 1: expected RTTIObject, got nonexistent entity"},
        {"game.GetAbsPosition(old)", "error: test:1: GetAbsPosition arg 1: expected Entity, got nonexistent entity"},
        {"local d = domain.Create('Doomed') domain.Destroy(d) domain.CleanupDeletedDomains()\n"
         "local e = domain.Create('Later') return d == e, domain.GetName(e)",
         "false, Later"},
        {"local d = domain.Create('Doomed2') domain.Destroy(d) domain.CleanupDeletedDomains() domain.GetName(d)",
         "error: test:1: GetName arg 1: expected Domain, got userdata"},
    });
    Run("domain.Destroy(domain.Find('Later')) domain.CleanupDeletedDomains()");
}

TEST(ScriptValueIdentity, TagsKeepKindsApart) {
    const EntityHandle handle = EntityHandleTable::Make(2, 5, 3);
    const struct {
        uint64_t bits;
        ScriptValueKind kind;
        uint64_t order;
    } cases[] = {
        {0, ScriptValueKind::kInteger, uint64_t(1) << 31},
        {uint64_t(-1), ScriptValueKind::kInteger, (uint64_t(1) << 31) - 1},
        {uint64_t(int64_t(INT32_MIN)), ScriptValueKind::kInteger, 0},
        {uint64_t(INT32_MAX), ScriptValueKind::kInteger, 0xFFFFFFFFu},
        {kScriptEntityTag | uint32_t(handle), ScriptValueKind::kEntity,
         (uint64_t(2) << (EntityHandleTable::kIndexBits + EntityHandleTable::kGenerationBits)) |
             (uint64_t(5) << EntityHandleTable::kGenerationBits) | 3},
        {kScriptObjectTag | 7, ScriptValueKind::kObject, 7},
        {kScriptObjectTag, ScriptValueKind::kOther, kScriptObjectTag},
        {uint64_t(1) << 31, ScriptValueKind::kOther, uint64_t(1) << 31},
        {0x00007F1234567890u, ScriptValueKind::kOther, 0x00007F1234567890u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const ScriptValueIdentity identity =
            IdentifyScriptValue(reinterpret_cast<const void*>(static_cast<uintptr_t>(c.bits)));
        EXPECT_EQ(identity.kind, c.kind);
        EXPECT_EQ(identity.order, c.order);
    }
}

}  // namespace
}  // namespace Yx::test
