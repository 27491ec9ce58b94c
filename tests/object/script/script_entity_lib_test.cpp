// The script libraries over entities, components, domains and attributes:
// rtti, domain, and the entity functions of game and debug.
#include <gtest/gtest.h>

#include <string>

#include "core/name.h"
#include "core/vec3.h"
#include "object/entity/action.h"
#include "object/entity/entity_test_util.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_created_objects.h"
#include "object/script/script_object_args.h"
#include "object/script/script_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// The negative value checks that the sign survives the trip through attributes and the number
// conversions.
enum SlMode : int32_t { kSLM_Off = 0, kSLM_On = 1, kSLM_Broken = -1 };
// Runs during static initialization, so scripts know the names before a test starts. The bool
// exists only to give the lambda something to initialize.
[[maybe_unused]] const bool s_modeRegistered = [] {
    EnumRegistry::Register("kSLM_Off", kSLM_Off);
    EnumRegistry::Register("kSLM_On", kSLM_On);
    EnumRegistry::Register("kSLM_Broken", kSLM_Broken);
    return true;
}();

// A component with one attribute of each kind scripts convert.
class SlProbe : public Component {
    YX_RTTI_DECLARE(SlProbe)
public:
    static const AttributeList& GetAttributeList();
    // The tests read these starting values through scripts, so changing one means changing the
    // expected texts as well.
    float rate = 1.5f;
    int32_t count = 3;
    bool on = false;
    String label;
    Name tag;
    SlMode mode = kSLM_Off;
    vec3 offset{1, 2, 3};
};
YX_RTTI_DEFINE(SlProbe, Component)

const AttributeList& SlProbe::GetAttributeList() {
    // A function-local static, so the list belongs to the class and is shared by its instances.
    // The order of declaration below is the order in which scripts see the names, after the
    // inherited States.
    static AttributeListHolder holder;
    return holder.Get<SlProbe, Component>([](AttributeDeclarer<SlProbe>& d) {
        // The default and the description are reported by debug.GetAttributeMetadata.
        d.Member("Rate", &SlProbe::rate).SetDefault(Any::MakeFloat(1.5f)).SetDescription("per second");
        d.Member("Count", &SlProbe::count);
        d.Member("On", &SlProbe::on);
        d.Member("Label", &SlProbe::label);
        d.Member("Tag", &SlProbe::tag);
        d.Member("Mode", &SlProbe::mode);
        d.Member("Offset", &SlProbe::offset);
    });
}

// Entities of the Game world, with scripts that see them.
class ScriptEntityLibs : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        EntityWorld::Register(&m_world.world);
    }
    // Frees what scripts created and never gave to an entity.
    void TearDown() override { ReleaseScriptCreatedObjects(); }

    // A named entity with a transform at position.
    Entity* Placed(const char* name, const vec3& position) {
        // Make's name is what rtti.GetPrototypeName answers. Scripts find an entity by the name
        // set on the next line, and renaming it later does not alter the first.
        Entity* entity = m_world.Make(name);
        entity->SetName(Name::Intern(name));
        auto* transform = static_cast<CoTransform*>(entity->AddComponentOfType(CoTransform::StaticType()));
        transform->SetAbsPosition(position);
        return entity;
    }
    // The object must be registered here to reach scripts as an object; functions that take a
    // component do not accept a name in its place.
    void SetGlobal(const char* name, const RTTIObject* object) {
        LuaPushObject(L, object);
        lua_setglobal(L, name);
    }

    // As a member of the derived fixture, the world is destroyed before the base ScriptFixture is.
    TestWorld m_world{WORLD_Game, "ScriptDomain"};
};

TEST_F(ScriptEntityLibs, IterEntitiesInAGenericFor) {
    // A type made at run time with Entity as its base, so a filter on Entity includes its
    // instances while a filter on its own name finds only them. It is static so that it outlives
    // the entity that refers to it.
    static RTTIType mechType(Name::Intern("ScriptTestMech"), &Entity::StaticType(), nullptr, nullptr, nullptr, nullptr,
                             sizeof(Entity), kMEMTAG_Entity);
    Placed("first", {});
    m_world.Make("second")->SetCreatingType(&mechType);
    Placed("third", {});
    m_world.Make("gone")->Destroy();  // queued: no longer visited
    // The arguments are passed on as they came, which keeps no argument and an explicit nil apart.
    // An iterator that visits nothing yields an empty text.
    Run("function Names(...)\n"
        "  local names = {}\n"
        "  for index, entity in rtti.IterEntities(...) do\n"
        "    names[#names + 1] = rtti.GetPrototypeName(entity) .. '@' .. index\n"
        "  end\n"
        "  return table.concat(names, ' ')\n"
        "end");
    // The index is the entity's position among all those visited, not a count of matches: filtered
    // by ScriptTestMech, the second entity still reports 1. The last row shows the parts of Lua's
    // generic for: a step function, the type name as its fixed state, and -1 as the start, from
    // which the first step moves to 0.
    ExpectResults({
        {"return Names()", "first@0 second@1 third@2"},
        {"return Names(nil)", "first@0 second@1 third@2"},
        {"return Names('Entity')", "first@0 second@1 third@2"},
        {"return Names('ScriptTestMech')", "second@1"},
        {"return Names('NoSuchType')", ""},
        {"return Names({})", ""},
        {"return rtti.IterEntities('Entity', 2)", ""},
        {"local step, name, start = rtti.IterEntities('Entity') return type(step), name, start",
         "function, Entity, -1"},
    });
}

TEST_F(ScriptEntityLibs, ArgumentErrors) {
    Placed("hero", {});
    Entity* freed = m_world.Make("freed");
    // The global is set while the entity is alive. Once the destroy list has been processed, the
    // script is left with a handle to an object that no longer exists, which is reported
    // differently from a name that was never known.
    SetGlobal("freed", freed);
    freed->Destroy();
    m_world.world.ProcessDestroyList();
    // A live object of the wrong class, so the message can name that class, Domain.
    SetGlobal("someDomain", &m_world.domain);
    ExpectResults({
        {"game.GetAbsPosition('nobody')",
         "error: test:1: GetAbsPosition arg 1: expected Entity, got nonexistent entity name"},
        {"game.GetAbsPosition(5)", "error: test:1: GetAbsPosition arg 1: expected Entity, got number"},
        {"game.GetAbsPosition(someDomain)", "error: test:1: GetAbsPosition arg 1: expected Entity, got Domain"},
        {"game.GetAbsPosition(freed)", "error: test:1: GetAbsPosition arg 1: expected Entity, got nonexistent entity"},
        {"game.SetAbsPosition('hero', 'x', 2, 3)", "error: test:1: SetAbsPosition arg 2: expected number, got string"},
        {"rtti.GetComponentOwner('hero')", "error: test:1: GetComponentOwner arg 1: expected Component, got string"},
        {"rtti.GetComponentOwner(rtti.GetEntityPointer('hero'))",
         "error: test:1: GetComponentOwner arg 1: expected Component, got Entity"},
        {"domain.GetName(true)", "error: test:1: GetName arg 1: expected Domain, got boolean"},
        {"rtti.SetName('hero', 7)", "error: test:1: SetName arg 2: expected string, got number"},
        // Nil is no object, not an error; a wrong count answers nothing.
        {"return game.GetAbsPosition(nil)", ""},
        {"return game.GetAbsPosition('hero', 1)", ""},
        {"return rtti.GetName()", ""},
    });
}

TEST_F(ScriptEntityLibs, ObjectsComponentsAndEnums) {
    Entity* hero = Placed("hero", {});
    // The entity takes the component, so the test does not delete it. The raw pointer is kept to
    // compare identity from scripts.
    SlProbe* probe = new SlProbe;
    hero->AddComponent(probe);
    SetGlobal("probe", probe);
    // The rows run in order on one entity. A second TestCoB is refused with nil until the first is
    // removed. IterComponents counts from 1, unlike IterEntities: table.concat starts at 1 and
    // still finds CoTransform. The rename comes last because 'hero' finds nothing afterwards.
    ExpectResults({
        {"return rtti.GetName('hero'), rtti.GetClassName('hero'), rtti.GetPrototypeName('hero')", "hero, Entity, hero"},
        {"return rtti.GetEntityNamed('hero') == rtti.GetEntityPointer('hero'), rtti.GetEntityNamed('x')", "true, nil"},
        {"return rtti.GetRTTIPointer('hero') == rtti.GetEntityNamed('hero')", "true"},
        {"return rtti.IsA(probe, 'Component'), rtti.IsA(probe, 'Entity'), rtti.IsA(probe, 'Nope')",
         "true, false, false"},
        {"return rtti.HasComponent('hero', 'SlProbe'), rtti.HasComponent('hero', 'TestCoB')", "true, false"},
        {"return rtti.GetComponent('hero', 'SlProbe') == probe, rtti.GetComponentOwner(probe) == "
         "rtti.GetEntityNamed('hero')",
         "true, true"},
        {"local names = {} for i, c in rtti.IterComponents('hero') do names[i] = rtti.GetClassName(c) end "
         "return table.concat(names, ',')",
         "CoTransform,SlProbe"},
        {"return rtti.GetClassName(rtti.AddComponent('hero', 'TestCoB')), rtti.AddComponent('hero', 'TestCoB')",
         "TestCoB, nil"},
        {"return rtti.RemoveComponent('hero', 'TestCoB'), rtti.HasComponent('hero', 'TestCoB')", "true, false"},
        {"return rtti.GetEnumAsNumber(kSLM_Broken), rtti.GetNumberAsEnum(-1) == kSLM_Broken", "-1, true"},
        {"rtti.SetName('hero', 'renamed') return rtti.GetName('renamed'), rtti.GetEntityNamed('hero')", "renamed, nil"},
    });
}

TEST_F(ScriptEntityLibs, Attributes) {
    SlProbe* probe = new SlProbe;
    Placed("hero", {})->AddComponent(probe);
    SetGlobal("probe", probe);
    // Later rows read what earlier ones stored. Setting Count to -7.9 stores -7, truncated toward
    // zero. A refused kind answers false, so the number 1 does not become a boolean.
    // debug.SetAttribute parses text, and its '12' becomes the final count.
    ExpectResults({
        {"return table.concat(rtti.GetAttributeNames(probe), ',')", "States,Rate,Count,On,Label,Tag,Mode,Offset"},
        {"return rtti.GetAttribute(probe, 'Rate'), rtti.GetAttribute(probe, 'Count'), "
         "rtti.GetAttribute(probe, 'On'), rtti.GetAttribute(probe, 'Missing')",
         "1.5, 3, false, nil"},
        {"return rtti.SetAttribute(probe, 'Rate', 2.25), rtti.SetAttribute(probe, 'Count', -7.9), "
         "rtti.SetAttribute(probe, 'On', true), rtti.SetAttribute(probe, 'Label', 'hello'), "
         "rtti.SetAttribute(probe, 'Tag', 'tagged'), rtti.SetAttribute(probe, 'Mode', kSLM_Broken)",
         "true, true, true, true, true, true"},
        {"return rtti.GetAttribute(probe, 'Rate'), rtti.GetAttribute(probe, 'Count'), "
         "rtti.GetAttribute(probe, 'Label'), rtti.GetAttribute(probe, 'Tag'), "
         "rtti.GetAttribute(probe, 'Mode') == kSLM_Broken",
         "2.25, -7, hello, tagged, true"},
        // Wrong kinds leave the value alone.
        {"return rtti.SetAttribute(probe, 'Count', 'many'), rtti.SetAttribute(probe, 'On', 1), "
         "rtti.SetAttribute(probe, 'Mode', 99), rtti.SetAttribute(probe, 'Missing', 1)",
         "false, false, false, false"},
        {"return rtti.SetAttribute(probe, 'Offset', debug.GetAttribute(probe, 'Offset'))", "true"},
        {"return debug.SetAttribute(probe, 'Count', '12'), debug.GetAttribute(probe, 'Count')", "true, 12"},
        {"local m = debug.GetAttributeMetadata(probe, 'Rate') "
         "return m.Name, m.Type, m.Description, m.Default, m.ReadOnly",
         "Rate, float, per second, 1.5, false"},
    });
    // Reads the C++ fields directly, since a setter and getter that shared a mistake would still
    // agree with each other. on is still true because the attempt to set it to 1 was refused.
    EXPECT_EQ(probe->count, 12);
    EXPECT_EQ(probe->mode, kSLM_Broken);
    EXPECT_TRUE(probe->on);
    TraceCapture capture;
    Run("debug.ListAttributes(probe)");
    EXPECT_TRUE(capture.Contains("SlProbe.Label = "));
    // The listing shows the current value set by the script, not the default of 1.5.
    EXPECT_TRUE(capture.Contains("SlProbe.Rate = 2.25"));
}

TEST_F(ScriptEntityLibs, ScriptCreatedObjectsLeakNothing) {
    Entity* hero = Placed("hero", {});
    TestCoA* listener = MakeComponent<TestCoA>("a");
    hero->AddComponent(listener);
    // Taken after the entity and its listener exist, so the difference at the end counts only what
    // the scripts made.
    const uint32_t live = RTTIObject::LiveCount();
    // Adding the listener may have logged events of its own, and the exact comparison below must
    // see only those the scripts cause.
    EventLog().clear();
    // Each factory accepts only its own family of types: Entity is no component and Component is
    // no message, so both calls answer nil. Adopting the same component twice answers false the
    // second time.
    ExpectResults({
        {"orphan = rtti.CreateComponent('TestCoB') return rtti.GetClassName(orphan)", "TestCoB"},
        {"adopted = rtti.CreateComponent('SlProbe') return rtti.AddExistingComponent('hero', adopted)", "true"},
        {"return rtti.AddExistingComponent('hero', adopted)", "false"},
        {"return rtti.CreateComponent('Entity'), rtti.CreateMessage('Component')", "nil, nil"},
        {"local m = rtti.CreateMessage('KilledMessage') rtti.SendMessage(m, 'hero') return rtti.GetClassName(m)",
         "KilledMessage"},
    });
    // One adoption and one message, each delivered once; the refused second adoption sends no
    // event.
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"a.SiblingAdded(SlProbe)", "a.Message"}));
    ReleaseScriptCreatedObjects();
    // The adopted probe stays with its entity; the orphan and message are gone.
    EXPECT_EQ(RTTIObject::LiveCount(), live + 1);
    // The script variable orphan outlives its object. Using it raises an error instead of reading
    // freed memory, and the function is called ? because pcall calls it without a name.
    EXPECT_EQ(Run("return rtti.HasComponent('hero', 'SlProbe'), pcall(rtti.GetClassName, orphan)"),
              "true, false, ? arg 1: expected RTTIObject, got userdata");
}

TEST_F(ScriptEntityLibs, StatesAndActions) {
    TestCoA* owner = m_world.MakeOwner("walker");
    owner->GetEntity()->SetName(Name::Intern("walker"));
    StateMachine& machine = owner->GetOrCreateStateMachine();
    State* state = machine.AddState(State::StaticType());
    // A state that has only been added is not yet the current one; the switch makes it so, and
    // scripts then find it.
    machine.SwitchTo(state);
    // The two children are what the script counts with #rtti.GetActions. The functions accept
    // either the entity's name or the component that owns the machine.
    machine.GetRootAction().AddChild(new TestAction("first"));
    machine.GetRootAction().AddChild(new TestAction("second"));
    SetGlobal("state", state);
    SetGlobal("owner", owner);
    ExpectResults({
        {"return rtti.GetCurrentState('walker') == state, rtti.GetCurrentState(owner) == state", "true, true"},
        {"return rtti.GetClassName(rtti.GetCurrentAction('walker')), #rtti.GetActions(owner)", "TestAction, 2"},
    });
    // An entity without a state machine has a nil state but an empty action table, so a script can
    // take its length without a check.
    Placed("still", {});
    ExpectResults({{"return rtti.GetCurrentState('still'), #rtti.GetActions('still')", "nil, 0"}});
}

TEST_F(ScriptEntityLibs, Domains) {
    Entity* hero = Placed("hero", {});
    // Scripts reach this slot by the number 4 or by the domain's own name, while slot 3 is unset
    // and answers nil.
    KnownDomainTable::Set(kKD_Debug, &m_world.domain);
    // Rows share the globals parent and child. GetChild takes an index from 1 or a name.
    // Destruction is finished by CleanupDeletedDomains, which answers true while there was
    // something to clean and false on the next call. After that the parent variable no longer
    // counts as a Domain.
    ExpectResults({
        // One handler under three names.
        {"return domain.GetName(game.GetKnownDomain(4)), domain.GetName(debug.GetKnownDomain(4)), "
         "domain.GetDomainFromEntity('hero') == game.GetDomain('hero')",
         "ScriptDomain, ScriptDomain, true"},
        {"return domain.GetName(domain.GetKnownDomain(4)), domain.GetName(game.GetKnownDomain('ScriptDomain')), "
         "domain.GetKnownDomain(3)",
         "ScriptDomain, ScriptDomain, nil"},
        {"return domain.GetName(game.GetDomain('hero')), debug.GetDomainName('ScriptDomain'), "
         "debug.GetDomainName(rtti.GetEntityNamed('hero'))",
         "ScriptDomain, ScriptDomain, ScriptDomain"},
        {"parent = domain.Create('SlParent') child = domain.CreateSubDomain(parent, 'SlChild') "
         "return domain.GetName(domain.GetParent(child)), domain.GetChild(parent, 1) == child, "
         "domain.GetChild('SlParent', 'SlChild') == child, domain.GetChild(parent, 2), "
         "domain.Find('SlChild') == child, debug.FindDomain('SlParent') == parent",
         "SlParent, true, true, nil, true, true"},
        {"return domain.DestroyByName('SlChild'), domain.Find('SlChild'), domain.DestroyByName('SlChild')",
         "true, nil, false"},
        {"domain.Destroy(parent) return domain.CleanupDeletedDomains(), domain.CleanupDeletedDomains()", "true, false"},
        {"local name = domain.GetName(parent) return name",
         "error: test:1: GetName arg 1: expected Domain, got userdata"},
    });
    // The table is static and would otherwise keep pointing at this world's domain after the test
    // has ended.
    KnownDomainTable::Set(kKD_Debug, nullptr);
    EXPECT_EQ(hero->GetDomain(), &m_world.domain);
}

TEST_F(ScriptEntityLibs, Placement) {
    // The positions make the results easy to check: a and b form a 3-4-5 triangle, so their
    // distance is 5 and its square 25. Between a and c the flat distance ignores the height of 10
    // and leaves 2.
    Placed("a", {0, 0, 0});
    Placed("b", {3, 4, 0});
    Placed("c", {0, 10, 2});
    // Has no transform, so functions that need a position return no values for it.
    m_world.Make("bare")->SetName(Name::Intern("bare"));
    // Wraps an expression that yields three numbers and rounds each to three decimals, because
    // rotation leaves small float errors. For example 1.9999999 becomes floor(1999.9999 + 0.5) /
    // 1000 = 2.
    auto rounded = [](const char* expression) {
        return std::string("local x, y, z = ") + expression +
               " local r = function(v) return math.floor(v * 1000 + 0.5) / 1000 end "
               "return r(x), r(y), r(z)";
    };
    // The distance limit is inclusive: 5 is close enough, 4.9 is not. The rows leave a at 1, 2, 3
    // turned by 90 about the vertical and put c back where it started, and the checks after this
    // block depend on both.
    ExpectResults({
        {"return game.GetDistBetween('a', 'b'), game.GetDistanceSquared('a', 'b'), "
         "game.GetDistBetween2D('a', 'c')",
         "5, 25, 2"},
        {"return game.IsEntityCloseToEntity('a', 'b', 5), game.IsEntityCloseToEntity('a', 'b', 4.9)", "true, false"},
        {"game.SetAbsPosition('a', 1, 2, 3) return game.GetAbsPosition('a')", "1, 2, 3"},
        {"return select('#', game.GetAbsPosition('bare')), select('#', game.GetDistBetween('a', 'bare'))", "0, 0"},
        {"game.SetAbsOrientation('a', 0, 90, 0)", ""},
        // Beyond float's range: clamped, never an undefined conversion.
        {"game.SetAbsPosition('c', 1e300, -1e300, 2) local x, y, z = game.GetAbsPosition('c')\n"
         "return x > 3e38 and x < math.huge, y < -3e38 and y > -math.huge, z",
         "true, true, 2"},
        {"game.SetAbsPosition('c', 0, 10, 2)", ""},
    });
    // Turned by 90, the forward axis +Z points along +X, so one unit ahead of 1, 2, 3 is 2, 2, 3.
    EXPECT_EQ(Run(rounded("game.GetPosRelForwardVec('a', 0, 0, 1)")), "2, 2, 3");
    EXPECT_EQ(Run(rounded("game.GetAbsOrientation('a')")), "0, 90, 0");
    // Facing turns about the vertical only: c is straight ahead along +Z.
    Run("game.SetAbsPosition('a', 0, 0, 0) game.FaceEntity('a', 'c')");
    // c is 10 units higher than a. Had the turn included pitch, the point ahead would have risen
    // and y would not be 0.
    EXPECT_EQ(Run(rounded("game.GetPosRelForwardVec('a', 0, 0, 5)")), "0, 0, 5");
    // Attaching keeps the child's world position: a at the origin under b at 3, 4, 0 has the
    // relative position -3, -4, 0. Moving b to 13, 4, 0 therefore carries a to 10, 0, 0. A parent
    // without a transform is refused, and nil detaches.
    ExpectResults({
        {"return game.SetAttachParent('a', 'b'), rtti.GetName(game.GetAttachParent('a'))", "true, b"},
        {"game.SetAbsPosition('b', 13, 4, 0) return game.GetAbsPosition('a')", "10, 0, 0"},
        {"return game.GetRelPosition('a')", "-3, -4, 0"},
        {"return game.SetAttachParent('a', 'bare'), game.SetAttachParent('a', nil), game.GetAttachParent('a')",
         "false, true, nil"},
    });
}

}  // namespace
}  // namespace Yx::test
