/*
 * Follows data-defined prototypes from text to living entities: library records are parsed, linked
 * to their parents, merged component by component and put in a table by name, and entities are
 * then made from the value texts or from a compiled form. The fixture resets the shared table, the
 * compiled forms and the event log, and a test loads its own small library from memory. Other
 * tests cover writing prototypes back as text, reference counts, reports on malformed data, and
 * walking a prototype's values without making an entity.
 */
#include "object/prototype/prototype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_test_util.h"
#include "object/entity/message.h"
#include "object/entity/state.h"
#include "object/prototype/compiled_prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/prototype/prototype_parser.h"
#include "object/prototype/prototype_ref.h"
#include "object/prototype/prototype_test_types.h"
#include "object/prototype/prototype_visitor.h"
#include "object/reflection/rtti_type.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::EventLog;
using test::PtStats;
using test::PtStatsAlt;
using test::PtStatsPlus;
using test::PtTag;

// The library that many tests load. Tank names PtStatsPlus where Unit has PtStats, so linking has
// to merge two types of one family. Tank gives Armor again but not Health, Label or Slots, which
// must come from Unit. The comma after its last component is legal too.
const char kUnits[] = R"(# Two generations.
Prototype {
    Name = Unit;
    Parent = BaseEntity;
    Components = [
        PtStats { Health = 10; Armor = 2; Label = "unit"; Slots = [1, 2, 3]; },
        PtTag { Tag = soldier; Set = 4; }
    ];
}
Prototype {
    Name = Tank;
    Parent = Unit;
    Components = [
        PtStatsPlus { Armor = 5; Shield = 1.5; },
        CoTransform { },
    ];
}
)";

class PrototypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table outlives a single test, so it is emptied first. BaseEntity is registered
        // before a test loads anything, because Unit names it as its parent.
        ClearPrototypeTable();
        RegisterBaseEntityPrototype();
        EventLog().clear();
    }
    void TearDown() override {
        SetCompiledPrototypesEnabled(false);
        // The compiled forms go while the table still holds their prototypes.
        DestroyCompiledPrototypes();
        ClearPrototypeTable();
    }

    // Loads files given as path and text, from a source that exists only during the call, and
    // returns the counts for the test to check. The table is not cleared first: a further Load
    // replaces entries of the same name and leaves the others, which the reload test relies on.
    PrototypeLibraryStats Load(std::map<std::string, std::string> files) {
        test::MemoryFiles source;
        source.files = std::move(files);
        PrototypeLibraryStats stats;
        LoadPrototypeLibrary(source, &stats);
        return stats;
    }
    // An unknown name gives a null prototype, for which CreateEntity returns null, so a test sees
    // a null entity.
    Entity* Create(const char* name, const vec3& position = vec3()) {
        return Prototype::CreateEntity(position, FindPrototypeByName(name), &world.domain,
                                       Prototype::kCreate_AddToWorld, quat(), &world.world);
    }

    // As a member it is destroyed after TearDown, so the world and the entities still in it
    // outlast the prototype table's entries.
    test::TestWorld world;
};

// A std::vector can be compared with a literal list and is printed by gtest when the comparison
// fails.
std::vector<int32_t> Values(const Array<int32_t>& values) { return std::vector<int32_t>(values.begin(), values.end()); }

TEST_F(PrototypeTest, ChildOverridesAKeyInheritsComponentsAndIsItsParentsType) {
    ASSERT_EQ(Load({{"Data/All.proto", kUnits}}).errors, 0u);
    RTTIPrototype* unit = FindPrototypeByName("Unit");
    ASSERT_NE(unit, nullptr);
    // The same checks run for both ways of filling an entity, since turning compiled forms on must
    // not change the result.
    for (const bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "compiled" : "from text");
        SetCompiledPrototypesEnabled(compiled);
        Entity* tank = Create("Tank", vec3(1.0f, 2.0f, 3.0f));
        ASSERT_NE(tank, nullptr);

        PtStats* stats = tank->GetComponent<PtStats>();
        ASSERT_NE(stats, nullptr);
        // The lookup by the base type finds the derived component, so a Tank has one component of
        // this family, not a PtStats and a PtStatsPlus side by side.
        EXPECT_EQ(&stats->GetType(), &PtStatsPlus::StaticType());
        EXPECT_EQ(stats->health, 10.0f);  // inherited key
        EXPECT_EQ(stats->armor, 5);       // overridden key
        EXPECT_STREQ(stats->label.CStr(), "unit");
        EXPECT_EQ(Values(stats->slots), (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(static_cast<PtStatsPlus*>(stats)->shield, 1.5f);
        PtTag* tag = tank->GetComponent<PtTag>();  // inherited component
        ASSERT_NE(tag, nullptr);
        EXPECT_STREQ(tag->tag.CStr(), "soldier");
        EXPECT_EQ(tag->set, 4);
        EXPECT_EQ(tank->GetCoTransform()->GetAbsPosition(), vec3(1.0f, 2.0f, 3.0f));

        EXPECT_STREQ(tank->GetType().CStr(), "Tank");
        EXPECT_TRUE(tank->IsA(unit->GetEntityType()));
        EXPECT_TRUE(tank->IsA(Entity::StaticType()));
        // Unit's parent is BaseEntity, which stands for plain Entity, so Unit's run-time type
        // hangs directly below Entity's.
        EXPECT_EQ(unit->GetEntityType().Parent(), &Entity::StaticType());
        EXPECT_FALSE(Create("Unit")->IsA(tank->GetType()));
    }
    // Shows that the second pass really made compiled forms and did not quietly fall back to the
    // text.
    EXPECT_GT(CompiledPrototypeCount(), 0u);
}

TEST_F(PrototypeTest, MergeTakesTheMoreDerivedTypeOrTheChildsUnrelatedOne) {
    ASSERT_EQ(Load({{"Data/All.proto", kUnits}}).errors, 0u);
    const struct {
        const char* child;
        const RTTIType& type;
        std::vector<std::string> keys;
    } cases[] = {
        // Derived over base: the parent's keys stay.
        {"Prototype { Parent = Unit; Components = [PtStatsPlus { Shield = 2; }]; }",
         PtStatsPlus::StaticType(),
         {"Health", "Armor", "Label", "Slots", "Shield"}},
        // Base over derived: the derived type and its keys stay.
        {"Prototype { Parent = Tank; Components = [PtStats { Health = 3; }]; }",
         PtStatsPlus::StaticType(),
         {"Health", "Armor", "Label", "Slots", "Shield"}},
        // Unrelated types of one family: the child's replaces the parent's.
        {"Prototype { Parent = Tank; Components = [PtStatsAlt { Armor = 9; }]; }", PtStatsAlt::StaticType(), {"Armor"}},
    };
    for (const auto& c : cases) {
        // A prototype compiled from a text of its own may go without a Name; in a library file the
        // same record is an error.
        PrototypeRef child = CompilePrototypeText(c.child, std::strlen(c.child));
        ASSERT_TRUE(child) << c.child;
        const PrototypeComponent* stats = static_cast<Prototype*>(child.Get())->FindComponent(PtStats::StaticType());
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats->type, &c.type) << c.child;
        std::vector<std::string> keys;
        for (const PrototypeValue& value : stats->values)
            keys.push_back(value.key->CStr());
        // Order matters too: inherited keys come first and a new one goes to the end, so Shield
        // follows Slots. In the second case Health is overridden in place and stays in front.
        EXPECT_EQ(keys, c.keys) << c.child;
    }
}

TEST_F(PrototypeTest, ApplyToAnExistingEntityReplacesAnotherTypeOfTheFamily) {
    ASSERT_EQ(Load({{"Data/All.proto", kUnits}}).errors, 0u);
    Entity* entity = world.Make("Existing");
    PtStatsAlt* alt = new PtStatsAlt;
    alt->label = "alt";
    ASSERT_TRUE(entity->AddComponent(alt));
    PtTag* tag = new PtTag;
    ASSERT_TRUE(entity->AddComponent(tag));

    // PtStatsAlt is of the same family as PtStatsPlus but unrelated to it, so it gives way to a
    // new PtStatsPlus. The PtTag already has the right type, so the object stays and only receives
    // values.
    EXPECT_TRUE(FindPrototypeByName("Tank")->Apply(*entity));
    EXPECT_EQ(&entity->GetComponent<PtStats>()->GetType(), &PtStatsPlus::StaticType());
    EXPECT_EQ(entity->GetComponent<PtTag>(), tag);  // kept, given the values
    EXPECT_EQ(tag->set, 4);
    // Applying a prototype also gives the entity the prototype's run-time type; it was made here
    // under another name.
    EXPECT_STREQ(entity->GetType().CStr(), "Tank");
}

TEST_F(PrototypeTest, CreateEntityCallsOnEntityCreatedOnceAfterAllComponents) {
    ASSERT_EQ(Load({{"Data/All.proto", kUnits}}).errors, 0u);
    ASSERT_NE(Create("Tank"), nullptr);
    // The names in front of Added come from the data, so a component has its values before it
    // joins the entity. The creation calls start once both components are in, so a component can
    // count on the others being there.
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"unit.Added", "soldier.Added", "unit.Created", "soldier.Created"}));
    EXPECT_EQ(Prototype::CreateEntity(vec3(), nullptr, &world.domain, 1, quat(), &world.world), nullptr);
}

TEST_F(PrototypeTest, CompileTextCompileGivesAnEqualPrototype) {
    ASSERT_EQ(Load({{"Data/All.proto", kUnits}}).errors, 0u);
    // Packs the harder spellings into one record: a hexadecimal number, escaped quotes, a comment
    // inside a list and a quoted text with a space. They must arrive as 16, plain quotes, {7, 8}
    // and one text.
    const char text[] =
        "Prototype { Name = Placed; Parent = Tank; Components = [\n"
        "  PtStats { Armor = 0x10; Label = \"a \\\"quoted\\\" label\"; Slots = [7, // seven\n 8]; },\n"
        "  PtTag { Tag = \"two words\"; },\n"
        "]; }";
    // sizeof counts the terminating zero of the literal, which is not part of the text.
    PrototypeRef first = CompilePrototypeText(text, sizeof text - 1);
    ASSERT_TRUE(first);
    const String firstText = PrototypeToText(first.Get());
    EXPECT_LE(firstText.Length(), kMaxPrototypeTextLength);
    PrototypeRef second = CompilePrototypeText(firstText.CStr(), firstText.Length());
    ASSERT_TRUE(second);
    // What was read from written text must be written the same way again. The loop below compares
    // the parsed values as well, so a loss that both texts share does not depend on this check
    // alone.
    EXPECT_STREQ(PrototypeToText(second.Get()).CStr(), firstText.CStr());

    const Prototype& a = *static_cast<Prototype*>(first.Get());
    const Prototype& b = *static_cast<Prototype*>(second.Get());
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetParent(), b.GetParent());
    ASSERT_EQ(a.Components().Count(), b.Components().Count());
    for (uint32_t i = 0; i < a.Components().Count(); ++i) {
        const PrototypeComponent& x = a.Components()[i];
        const PrototypeComponent& y = b.Components()[i];
        EXPECT_EQ(x.type, y.type);
        ASSERT_EQ(x.values.Count(), y.values.Count());
        for (uint32_t k = 0; k < x.values.Count(); ++k) {
            EXPECT_EQ(x.values[k].key, y.values[k].key);
            EXPECT_STREQ(x.values[k].text.CStr(), y.values[k].text.CStr());
        }
    }
    // Text prototypes have no type of their own: their entities are Tanks.
    Entity* placed = Prototype::CreateEntity(vec3(), second.Get(), &world.domain, 1, quat(), &world.world);
    ASSERT_NE(placed, nullptr);
    EXPECT_STREQ(placed->GetType().CStr(), "Tank");
    EXPECT_EQ(placed->GetComponent<PtStats>()->armor, 16);
    EXPECT_EQ(Values(placed->GetComponent<PtStats>()->slots), (std::vector<int32_t>{7, 8}));
    EXPECT_STREQ(placed->GetComponent<PtStats>()->label.CStr(), "a \"quoted\" label");

    // Blank text, a lone @ and comments around one of them all stand for no prototype.
    for (const char* none : {"", "   ", "@", " # nothing\n@ "})
        EXPECT_FALSE(CompilePrototypeText(none, std::strlen(none))) << none;
    EXPECT_STREQ(PrototypeToText(nullptr).CStr(), "@");
}

TEST_F(PrototypeTest, PrototypeTextIsLimitedOnBothSides) {
    ASSERT_EQ(Load({{"Data/All.proto", kUnits}}).errors, 0u);
    // A record whose label makes it `length` characters long.
    const auto record = [](size_t length) {
        const std::string head = "Prototype { Name = Placed; Parent = Tank; Components = [PtStats { Label = \"";
        const std::string tail = "\"; }]; }";
        // The label takes up whatever the head and tail leave. A length below their sum would wrap
        // around in size_t, so the 200 used further down is kept well above it.
        return head + std::string(length - head.size() - tail.size(), 'x') + tail;
    };
    for (const size_t length : {size_t(kMaxPrototypeTextLength), size_t(kMaxPrototypeTextLength) + 1}) {
        SCOPED_TRACE(length);
        const bool fits = length <= kMaxPrototypeTextLength;
        test::TraceCapture capture;
        const std::string text = record(length);
        ASSERT_EQ(text.size(), length);
        const PrototypeRef compiled = CompilePrototypeText(text.c_str(), text.size());
        EXPECT_EQ(bool(compiled), fits);
        // One character over the limit gives an empty reference and exactly one error, not a
        // shortened prototype.
        EXPECT_EQ(capture.ErrorCount(), fits ? 0 : 1);
    }

    // Writing: a library prototype whose record is one character too long is
    // written as none, reported; one at the limit is written whole. The
    // written record grows with the label as the read one does.
    const auto writtenLength = [&](size_t length) {
        // The record is appended to kUnits because its parent Tank has to be known for it to load.
        EXPECT_EQ(Load({{"Data/All.proto", kUnits + record(length)}}).errors, 0u);
        return size_t(PrototypeToText(FindPrototypeByName("Placed")).Length());
    };
    // The written form differs from the read one by a fixed number of characters, whatever the
    // label's length. If the record of 200 came out as 260, the record to read would be 60 shorter
    // than the limit.
    const size_t atLimit = 200 + kMaxPrototypeTextLength - writtenLength(200);
    for (const size_t length : {atLimit, atLimit + 1}) {
        SCOPED_TRACE(length);
        const bool fits = length == atLimit;
        ASSERT_EQ(Load({{"Data/All.proto", kUnits + record(length)}}).errors, 0u);
        // Starts after the load, so the count covers the writing alone.
        test::TraceCapture capture;
        const String out = PrototypeToText(FindPrototypeByName("Placed"));
        // A record that is too long comes out as the single character @, hence the length of 1.
        EXPECT_EQ(out.Length(), fits ? kMaxPrototypeTextLength : 1u);
        EXPECT_EQ(capture.ErrorCount(), fits ? 0 : 1);
    }
}

TEST_F(PrototypeTest, TheInstalledSourceLoadsTheLibraryAndNamesMakeEntities) {
    {
        test::TraceCapture capture;
        // The call returns the source that was installed before, here none.
        EXPECT_EQ(SetPrototypeFileSource(nullptr), nullptr);
        EXPECT_FALSE(LoadPrototypeLibrary());  // no source: reported
        EXPECT_EQ(capture.ErrorCount(), 1);
    }
    test::MemoryFiles source;
    source.files = {{"Data/All.proto", kUnits}};
    EXPECT_EQ(SetPrototypeFileSource(&source), nullptr);
    EXPECT_EQ(GetPrototypeFileSource(), &source);
    EXPECT_TRUE(LoadPrototypeLibrary());
    // The source is a local object, so it is taken out again before it goes away.
    EXPECT_EQ(SetPrototypeFileSource(nullptr), &source);

    // By name, in the default domain of the Game world.
    EntityWorld::Register(&world.world);
    Entity* tank = Prototype::CreateEntity(Name::Intern("Tank"), vec3(1, 2, 3));
    // Done before the ASSERT below, which leaves the test when it fails and would otherwise leave
    // the world registered for later tests.
    EntityWorld::Unregister(&world.world);
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->GetWorld(), &world.world);
    EXPECT_EQ(tank->GetDomain(), Domain::GetDefault());
    EXPECT_EQ(tank->GetCoTransform()->GetAbsPosition(), vec3(1, 2, 3));
    test::TraceCapture capture;
    // Creation by name reports an unknown name as an error in addition to returning null.
    EXPECT_EQ(Prototype::CreateEntity(Name::Intern("Nothing"), vec3()), nullptr);
    EXPECT_EQ(capture.ErrorCount(), 1);

    // A reference moves without counting.
    PrototypeRef first(FindPrototypeByName("Tank"));
    PrototypeRef second;
    second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), FindPrototypeByName("Tank"));
    // The table holds one reference and second the other. A move that counted without releasing
    // would give 3.
    EXPECT_EQ(second->RefCount(), 2);
}

TEST_F(PrototypeTest, LaterFilesReplaceDefinitionsAndParentsMayComeLater) {
    const PrototypeLibraryStats stats = Load({
        {"Data/All.proto", "Prototype { Name = X; Components = [PtStats { Health = 1; }]; }"},
        {"Data/Update.proto", "Prototype { Name = X; Components = [PtStats { Health = 2; }]; }"},
        {"Data/Prototypes/b.proto", "Prototype { Name = Late; Parent = Early; }"},
        {"Data/Prototypes/a.proto", "Prototype { Name = Early; Parent = X; }"},
    });
    EXPECT_EQ(stats.errors, 0u);
    EXPECT_EQ(stats.files, 4u);
    // X is defined in two files but counts as one prototype, next to Early and Late.
    EXPECT_EQ(stats.prototypes, 3u);
    Entity* late = Create("Late");
    ASSERT_NE(late, nullptr);
    // The value travels from X through Early to Late, and it is 2 because the update file's
    // definition of X replaced the first one before the children were linked.
    EXPECT_EQ(late->GetComponent<PtStats>()->health, 2.0f);
    EXPECT_TRUE(late->IsA(FindPrototypeByName("X")->GetEntityType()));
    EXPECT_EQ(FindPrototypeByName("Nothing"), nullptr);
    EXPECT_EQ(FindPrototypeByName(nullptr), nullptr);
}

TEST_F(PrototypeTest, ReloadingAndRedefiningReplaceAndReleaseTheOldPrototype) {
    ASSERT_EQ(Load({{"Data/All.proto", kUnits}}).errors, 0u);
    // Our own reference keeps the old Tank alive through the reload, so that its count can still
    // be read afterwards.
    PrototypeRef oldTank(FindPrototypeByName("Tank"));
    ASSERT_EQ(oldTank->RefCount(), 2);  // the table's and ours
    // The same library again: every entry is replaced by its new build.
    const PrototypeLibraryStats again = Load({{"Data/All.proto", kUnits}});
    EXPECT_EQ(again.errors, 0u);
    EXPECT_EQ(again.prototypes, 2u);
    RTTIPrototype* newTank = FindPrototypeByName("Tank");
    ASSERT_NE(newTank, oldTank.Get());
    // The table alone holds the new Tank. A higher count would mean that loading kept a reference
    // it should have given back.
    EXPECT_EQ(newTank->RefCount(), 1);
    EXPECT_EQ(oldTank->RefCount(), 1);  // ours alone
    ASSERT_NE(Create("Tank"), nullptr);

    // A data record named as the engine's root entity prototype replaces it
    // in the table; the root itself lives on.
    const Prototype& root = Prototype::Root();
    // Taken while the table still holds the root under its name, so that the drop by one can be
    // seen after the replacement.
    const int32_t rootRefs = root.RefCount();
    const PrototypeLibraryStats base =
        Load({{"Data/All.proto", "Prototype { Name = BaseEntity; Components = [PtTag { Tag = base; }]; }"}});
    EXPECT_EQ(base.errors, 0u);
    RTTIPrototype* data = FindPrototypeByName("BaseEntity");
    ASSERT_NE(data, &root);
    EXPECT_EQ(data->RefCount(), 1);
    // Exactly the table's reference is gone. The root stays usable through Prototype::Root(),
    // whatever the table maps its name to.
    EXPECT_EQ(root.RefCount(), rootRefs - 1);
    Entity* entity = Create("BaseEntity");
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->GetComponent<PtTag>()->tag.CStr(), "base");
}

TEST_F(PrototypeTest, ReleasingALongInheritanceChainNeedsNoDeepStack) {
    constexpr int kDepth = 50000;
    // The count of blocks under this tag before the chain is built. The same number at the end
    // shows that the whole chain was freed.
    const int64_t before = Memory::TagStats(kMEMTAG_Object).count;
    Prototype* leaf = nullptr;
    for (int i = 0; i < kDepth; ++i) {
        // Each prototype becomes the parent of the next one and is held by it, so leaf is the end
        // of a chain of 50000. Build takes over the record made with new. No run-time types are
        // made, which keeps them out of this test.
        leaf = Prototype::Build(new AbstractPrototypeBase, leaf, /*ownType=*/false);
        ASSERT_NE(leaf, nullptr);
    }
    leaf->AddRef();
    // Drops the single outside reference, which releases the leaf, then its parent, and so on to
    // the first. Freed by recursion, that would nest 50000 calls on this thread's stack, so the
    // release has to work as a loop.
    test::RunOnEngineThread([leaf] { leaf->Release(); });
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Object).count, before);
}

TEST(RTTIType, MemoryTagIsEntityForEntitiesStatesActionsAndObjectOtherwise) {
    // SleepAction and TestAction show that the tag follows the base class, as they count like
    // Action itself. Components, domains, messages and prototypes fall under Object.
    const struct {
        const RTTIType& type;
        uint32_t tag;
    } records[] = {
        {Entity::StaticType(), kMEMTAG_Entity},           {State::StaticType(), kMEMTAG_Entity},
        {Action::StaticType(), kMEMTAG_Entity},           {SleepAction::StaticType(), kMEMTAG_Entity},
        {test::TestAction::StaticType(), kMEMTAG_Entity}, {Component::StaticType(), kMEMTAG_Object},
        {CoTransform::StaticType(), kMEMTAG_Object},      {Domain::StaticType(), kMEMTAG_Object},
        {Message::StaticType(), kMEMTAG_Object},          {AbstractPrototypeBase::StaticType(), kMEMTAG_Object},
        {RTTIPrototype::StaticType(), kMEMTAG_Object},    {Prototype::StaticType(), kMEMTAG_Object},
    };
    for (const auto& record : records)
        EXPECT_EQ(record.type.MemoryTag(), record.tag) << record.type.CStr();

    // Instances made with new count where their records say.
    test::TestAction* action = new test::TestAction;
    CoTransform* transform = new CoTransform;
    EXPECT_EQ(Memory::BlockTag(action), uint32_t(kMEMTAG_Entity));
    EXPECT_EQ(Memory::BlockTag(transform), uint32_t(kMEMTAG_Object));
    delete action;
    delete transform;
}

// Makes records in which P1 derives from P0, P2 from P1 and so on. P0 has no parent, so Chain(1)
// is the single record "Prototype { Name = P0; }".
std::string Chain(int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text +=
            "Prototype { Name = P" + std::to_string(i) + (i ? "; Parent = P" + std::to_string(i - 1) : "") + "; }\n";
    return text;
}

TEST_F(PrototypeTest, MalformedLibrariesAreReportedWithFileAndLine) {
    // Forty lists inside each other, more than the parser's limit on nesting allows. The brackets
    // are balanced, so depth is the one thing wrong with them.
    const std::string deep = "Prototype { Name = Deep; Components = [PtStats { Missing = " + std::string(40, '[') +
                             std::string(40, ']') + "; }]; }";
    // How much is lost depends on the mistake. A wrong type or an unknown entry costs its own
    // record, and B after it still loads. A value that cannot be read ends the file: A before it
    // stays, C after it is missing. A cycle takes its members and what derives from them, here C,
    // but not the independent D. A null report stands for a load without errors.
    const struct {
        const char* what;
        std::string text;
        std::vector<const char*> present;
        std::vector<const char*> absent;
        const char* report;
    } cases[] = {
        {"unknown component type",
         "Prototype { Name = A;\n Components = [Nope { X = 1; }]; }\nPrototype { Name = B; }",
         {"B"},
         {"A"},
         "Data/All.proto(2): 'Nope': unknown component type"},
        {"not a component type",
         "Prototype { Name = A;\n\n Components = [Entity { }]; }",
         {},
         {"A"},
         "Data/All.proto(3): 'Entity': not a component type"},
        {"two components of one family",
         "Prototype { Name = A; Components = [PtStats { },\n PtStatsPlus { }]; }\nPrototype { Name = B; }",
         {"B"},
         {"A"},
         "Data/All.proto(2): 'PtStatsPlus': a second component of the PtStats family"},
        {"a bad value stops the file",
         "Prototype { Name = A; }\nPrototype { Name = B; Components = [PtStats {\n Health = lots; }]; }\n"
         "Prototype { Name = C; }",
         {"A"},
         {"B", "C"},
         "Data/All.proto(3):"},
        {"unexpected end",
         "Prototype { Name = A; Components = [PtStats { Health = 1;",
         {},
         {"A"},
         "Unexpected end of file"},
        {"not a prototype record", "Thing { Name = A; }", {}, {"A"}, "expected a Prototype record, got 'Thing'"},
        {"unknown entry",
         "Prototype { Name = A; Colour = red; }\nPrototype { Name = B; }",
         {"B"},
         {"A"},
         "unknown prototype entry 'Colour'"},
        {"no name", "Prototype { Parent = BaseEntity; }", {}, {}, "a prototype without a Name"},
        {"unknown parent", "Prototype { Name = A; Parent = Ghost; }", {}, {"A"}, "unknown parent 'Ghost'"},
        {"a cycle and what derives from it",
         "Prototype { Name = A; Parent = B; }\nPrototype { Name = B; Parent = A; }\n"
         "Prototype { Name = C; Parent = A; }\nPrototype { Name = D; }",
         {"D"},
         {"A", "B", "C"},
         "prototype parents form a cycle"},
        {"its own parent", "Prototype { Name = A; Parent = A; }", {}, {"A"}, "cycle: A -> A"},
        {"nesting too deep", deep, {}, {"Deep"}, "nesting deeper than"},
        {"bytes that are no text", std::string("\x01\x02\xff{{[<@;;", 10), {}, {}, "Data/All.proto(1)"},
        {"a long chain links without recursion", Chain(3000), {"P0", "P2999"}, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse names such as A and B, so an entry left from the case before could pass
        // for a loaded one. This removes BaseEntity too, so records that must load name no parent
        // from outside their own text.
        ClearPrototypeTable();
        test::TraceCapture trace;
        Load({{"Data/All.proto", c.text}});
        for (const char* name : c.present)
            EXPECT_NE(FindPrototypeByName(name), nullptr) << name;
        for (const char* name : c.absent)
            EXPECT_EQ(FindPrototypeByName(name), nullptr) << name;
        if (c.report != nullptr)
            EXPECT_TRUE(trace.Contains(c.report));
        else
            EXPECT_EQ(trace.ErrorCount(), 0);
    }
}

TEST_F(PrototypeTest, KeysDataMayNotSetAreSkippedWithAWarning) {
    test::TraceCapture trace;
    const PrototypeLibraryStats stats = Load({{"Data/All.proto",
                                               "Prototype { Name = A; Components = [PtTag {\n Fixed = 3;\n"
                                               " Missing = [1, 2];\n Set = 1;\n Set = 2; }]; }"}});
    EXPECT_EQ(stats.errors, 0u);
    EXPECT_TRUE(trace.Contains("Data/All.proto(2): PtTag.Fixed: not set from data; skipped"));
    EXPECT_TRUE(trace.Contains("Data/All.proto(3): PtTag.Missing: no such key; skipped"));
    EXPECT_TRUE(trace.Contains("Data/All.proto(5): PtTag.Set is given twice"));
    Entity* a = Create("A");
    ASSERT_NE(a, nullptr);
    // Of a key given twice, the later value counts.
    EXPECT_EQ(a->GetComponent<PtTag>()->set, 2);
}

TEST_F(PrototypeTest, CompiledFormsAreMadeOnRequestAndApplyToLooseComponents) {
    ASSERT_EQ(Load({{"Data/All.proto", kUnits}}).errors, 0u);
    RTTIPrototype* tank = FindPrototypeByName("Tank");
    EXPECT_EQ(Prototype::GetCompiled(tank), nullptr);  // off by default
    SetCompiledPrototypesEnabled(true);
    const CompiledPrototype* compiled = Prototype::GetCompiled(tank);
    ASSERT_NE(compiled, nullptr);
    // The compiled form is made once and kept; asking again returns the same object.
    EXPECT_EQ(Prototype::GetCompiled(tank), compiled);
    // The compiled form and the run-time type count under "Prototype".
    EXPECT_EQ(Memory::BlockTag(compiled), uint32_t(kMEMTAG_Prototype));
    EXPECT_EQ(Memory::BlockTag(tank->GetOwnType()), uint32_t(kMEMTAG_Prototype));

    // A component without an entity can be filled as well. The part of the compiled prototype that
    // fits its type is applied, here the merged values of Tank.
    PtStatsPlus loose;
    EXPECT_TRUE(CompiledPrototype::ApplyToComponent(&loose, compiled));
    EXPECT_EQ(loose.health, 10.0f);
    EXPECT_EQ(loose.armor, 5);
    PtStatsAlt unrelated;
    // Being of the same family is not enough: PtStatsAlt is unrelated to the PtStatsPlus in Tank,
    // so nothing fits and the call says so.
    EXPECT_FALSE(CompiledPrototype::ApplyToComponent(&unrelated, compiled));
    EXPECT_FALSE(CompiledPrototype::ApplyToComponent(nullptr, compiled));

    // After this the pointer in compiled must not be used any more.
    DestroyCompiledPrototypes();
    EXPECT_EQ(CompiledPrototypeCount(), 0u);
}

TEST_F(PrototypeTest, PrototypeRefReadsAndWritesTheName) {
    ASSERT_EQ(Load({{"Data/All.proto", kUnits}}).errors, 0u);
    RTTIPrototype* tank = FindPrototypeByName("Tank");
    // The count is taken before the references below exist, so the checks do not depend on who
    // else holds Tank.
    const int32_t held = tank->RefCount();
    {
        PrototypeRef ref(tank);
        EXPECT_EQ(tank->RefCount(), held + 1);
        TextOutputDataStream out;
        EXPECT_TRUE(TextValue<PrototypeRef>::Write(out, ref));
        EXPECT_STREQ(out.Text().CStr(), "Tank");

        const struct {
            const char* text;
            RTTIPrototype* expected;
            bool warns;
        } cases[] = {{"Tank", tank, false}, {"@", nullptr, false}, {"Ghost", nullptr, true}};
        for (const auto& c : cases) {
            test::TraceCapture trace;
            TextInputDataStream in(c.text, std::strlen(c.text));
            // Starts out holding Tank, so a read that left the old value in place would fail for @
            // and Ghost. An unknown name still counts as a successful read: it gives an empty
            // reference and a warning.
            PrototypeRef read(tank);
            EXPECT_TRUE(TextValue<PrototypeRef>::Read(in, read)) << c.text;
            EXPECT_EQ(read.Get(), c.expected) << c.text;
            EXPECT_EQ(trace.Contains("unknown prototype 'Ghost'"), c.warns) << c.text;
        }
    }
    // The references made in the block, including those replaced by a read, have been given back.
    EXPECT_EQ(tank->RefCount(), held);

    // A reference keeps a prototype, and its parent, after the table lets go.
    PrototypeRef kept(tank);
    ClearPrototypeTable();
    // The table's reference is gone and ours is left. Tank in turn holds Unit, which is why the
    // parent can still be read below.
    EXPECT_EQ(kept->RefCount(), 1);
    EXPECT_STREQ(kept->GetParent()->GetName().CStr(), "Unit");
}

// Reads a set and a type name the way a player-start visitor does.
class SetAndTagVisitor : public PrototypeVisitor {
public:
    // Looks the two keys up once, so the callbacks can recognise them by address and need not
    // compare names.
    SetAndTagVisitor()
        : m_set(PtTag::StaticType().FindAttribute(Name::Intern("Set"))),
          m_tag(PtTag::StaticType().FindAttribute(Name::Intern("Tag"))) {}
    void OnComponent(const RTTIType& type) override { components.push_back(type.CStr()); }
    void OnInteger(const Attribute& key, int64_t value) override {
        if (&key == m_set)
            set = value;
    }
    void OnText(const Attribute& key, const char* text, uint32_t length) override {
        // The length is passed on, so the text need not end in a zero.
        if (&key == m_tag)
            tag.assign(text, length);
    }

    std::vector<std::string> components;
    // Tells a value that was not visited apart from a real one such as 4.
    int64_t set = -1;
    std::string tag;

private:
    const Attribute* m_set;
    const Attribute* m_tag;
};

TEST_F(PrototypeTest, VisitorSeesIntegersAndTextsWithoutAnEntity) {
    ASSERT_EQ(Load({{"Data/All.proto", kUnits}}).errors, 0u);
    SetAndTagVisitor visitor;
    visitor.Visit(FindPrototypeByName("Tank"));
    // The merged list of Tank: PtStatsPlus has taken the place of Unit's PtStats, PtTag is
    // inherited, and Tank's own CoTransform comes last. The set and tag checked below are
    // inherited values too.
    EXPECT_EQ(visitor.components, (std::vector<std::string>{"PtStatsPlus", "PtTag", "CoTransform"}));
    EXPECT_EQ(visitor.set, 4);
    EXPECT_EQ(visitor.tag, "soldier");
    // Adding or creating these components would have logged an event, so the empty log shows that
    // the visit made no entity.
    EXPECT_TRUE(EventLog().empty());

    SetAndTagVisitor none;
    none.Visit(nullptr);
    // The root has no components, so it is visited without a callback, just like a null prototype.
    none.Visit(&Prototype::Root());
    EXPECT_TRUE(none.components.empty());
}

}  // namespace
}  // namespace Yx
