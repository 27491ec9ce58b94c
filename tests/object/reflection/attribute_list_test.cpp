/*
 * Checks how attribute lists are declared, inherited, searched and used to read and write objects.
 * AlBase and AlDerived declare their attributes through static holders, and the tests look these
 * up by name, compare their layout, and pass values through them as Any or as typed values.
 * Further tests clone an attribute, feed a deliberately faulty list to the self-check, and push
 * the layout word past its limits. The last one lets several threads ask for an unbuilt list at
 * the same moment. The tests share the static lists, so changes to an attribute are made on a
 * clone.
 */
#include "object/reflection/attribute_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/hash_table.h"
#include "core/vec3.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// kAL_Count gives the length of the slots array, and the enum's type is passed along as the
// array's index type.
enum AlSlot : int32_t { kAL_Head = 0, kAL_Body = 1, kAL_Legs = 2, kAL_Count = 3 };

// Zeta is declared before Alpha, so declaration order and name order differ and the tests can tell
// them apart.
class AlBase : public RTTIObject {
    YX_RTTI_DECLARE(AlBase)
public:
    static const AttributeList& GetAttributeList();
    float zeta = 1.0f;
    int32_t alpha = 2;
};

// Adds one field for each further kind of attribute. It owns the object behind owned and deletes
// it in the destructor, so only heap objects that nobody else deletes may be stored there.
class AlDerived : public AlBase {
    YX_RTTI_DECLARE(AlDerived)
public:
    static const AttributeList& GetAttributeList();
    vec3 mid{1.0f, 2.0f, 3.0f};
    Name beta;
    float slots[kAL_Count] = {};
    float scale = 1.0f;
    HashTable<Name, int32_t> table;
    AlBase* owned = nullptr;
    ~AlDerived() override { delete owned; }
};

YX_RTTI_DEFINE(AlBase, RTTIObject)
YX_RTTI_DEFINE(AlDerived, AlBase)

const AttributeList& AlBase::GetAttributeList() {
    // The holder is static, so the list outlives the call and later calls return the same one.
    static AttributeListHolder holder;
    return holder.Get<AlBase, RTTIObject>([](AttributeDeclarer<AlBase>& d) {
        // SetDescription sets the description, while the appended pieces are joined into the hint,
        // here Slider:Zeta.
        d.Member("Zeta", &AlBase::zeta)
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("last by name")
            .AppendDescription("Slider:")
            .AppendDescription("Zeta")
            .SetMinimum(Any::MakeFloat(0.0f))
            .SetMaximum(Any::MakeFloat(10.0f));
        d.Member("Alpha", &AlBase::alpha);
    });
}

const AttributeList& AlDerived::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AlDerived, AlBase>([](AttributeDeclarer<AlDerived>& d) {
        d.Member("Mid", &AlDerived::mid);
        d.Member("Beta", &AlDerived::beta);
        d.FixedArray("Slots", &AlDerived::slots, &typeid(AlSlot));
        d.Accessor<float>(
            "Scale", [](const AlDerived& o) { return o.scale; }, [](AlDerived& o, const float& v) { o.scale = v; });
        // With no setter the attribute is read-only, and SetAny on it returns false.
        d.Accessor<int32_t>("Version", [](const AlDerived&) { return int32_t(3); });
        d.Member("Table", &AlDerived::table);
        d.OwnedObject("Owned", &AlDerived::owned);
    });
}

// Layout signatures hash these names, so they are spelt the same by every
// compiler: sized numbers, containers around their elements, registered names.
TEST(AttributeList, ClassNamesAreFixedTextsOfClassAndValueType) {
    const AttributeList& list = AlDerived::GetAttributeList();
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"Zeta", "ReferenceAttribute<float>"},
        {"Alpha", "ReferenceAttribute<int32>"},
        {"Mid", "ReferenceAttribute<vec3>"},
        {"Beta", "ReferenceAttribute<Name>"},
        {"Slots", "ArrayAttribute<float>"},
        {"Scale", "AccessorAttribute<float,AlDerived>"},
        {"Version", "AccessorAttribute<int32,AlDerived>"},
        {"Table", "ReferenceAttribute<HashTable<Name,int32>>"},
        {"Owned", "TypedObjectAttribute<AlBase>"},
    };
    for (const auto& [name, className] : expected) {
        const Attribute* attribute = list.FindByName(name);
        // Stops here on a missing attribute, since the next line dereferences the pointer.
        ASSERT_NE(attribute, nullptr) << name;
        EXPECT_STREQ(attribute->ClassName(), className) << name;
    }
}

TEST(AttributeList, InheritedListKeepsDeclarationOrderAndFindsByName) {
    const AttributeList& list = AlDerived::GetAttributeList();
    const std::vector<std::string> declared = {"Zeta",  "Alpha",   "Mid",   "Beta", "Slots",
                                               "Scale", "Version", "Table", "Owned"};
    // The parent's two attributes come first, followed by the seven of AlDerived. The count must
    // match before the loop uses it to index declared.
    ASSERT_EQ(list.Count(), declared.size());
    for (uint32_t i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list[i]->CStr(), declared[i]);
        // Lookup by Name, lookup by text and lookup through the type record must lead to the same
        // attribute object, not just to an equal one.
        const Attribute* found = list.FindByName(list[i]->GetName());
        EXPECT_EQ(found, list[i]);
        EXPECT_EQ(list.FindByName(declared[i].c_str()), list[i]);
        EXPECT_EQ(AlDerived::StaticType().FindAttribute(list[i]->GetName()), list[i]);
    }
    // A strict comparison of neighbours proves the sorted view is ordered and also free of
    // repeated names.
    for (uint32_t i = 1; i < list.Count(); ++i)
        EXPECT_LT(Name::Compare(list.SortedAt(i - 1)->GetName(), list.SortedAt(i)->GetName()), 0);
    // Scal and Scales catch a search that compares only a prefix, and scale catches one that
    // ignores case.
    for (const char* absent : {"Nope", "", "Scal", "Scales", "scale"})
        EXPECT_EQ(list.FindByName(absent), nullptr) << absent;
    EXPECT_EQ(list.FindByName(static_cast<const char*>(nullptr)), nullptr);
    // Interning a name does not make it an attribute; the lookup still has to fail.
    EXPECT_EQ(list.FindByName(Name::Intern("AlsoNope")), nullptr);

    // Building the derived list must leave the parent's own list at its two entries.
    EXPECT_EQ(AlBase::GetAttributeList().Count(), 2u);
    EXPECT_EQ(AlBase::GetAttributeList().FindByName("Mid"), nullptr);
    EXPECT_EQ(&AlDerived::StaticType().GetAttributeList(), &list);
    EXPECT_EQ(FindAttributeList(typeid(AlDerived)), &list);
    // A pointer type leads to the same list as the class it points to.
    EXPECT_EQ(FindAttributeList(typeid(AlDerived*)), &list);
    EXPECT_EQ(*FindAttributeListParent(typeid(AlDerived)), typeid(AlBase));
    EXPECT_TRUE(RTTIObject::StaticType().GetAttributeList().IsEmpty());
}

// Compares offset, size and flags with the real object layout. Slots covers three floats, so its
// size is 12. Scale goes through functions and has no place in the object, so its offset is 0
// while its size is still that of a float.
TEST(AttributeList, LayoutAndKindFlagsOfEachTemplate) {
    const AttributeList& list = AlDerived::GetAttributeList();
    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t size;
        uint32_t kind;
    } cases[] = {
        {"Zeta", uint32_t(MemberOffset<AlDerived>(&AlDerived::zeta)), 4, kATTR_Typed | kATTR_Member},
        {"Mid", uint32_t(MemberOffset<AlDerived>(&AlDerived::mid)), sizeof(vec3), kATTR_Typed | kATTR_Member},
        {"Slots", uint32_t(MemberOffset<AlDerived>(&AlDerived::slots)), 12, kATTR_Typed | kATTR_FixedArray},
        {"Scale", 0, 4, kATTR_Typed | kATTR_Accessor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Attribute* attribute = list.FindByName(c.name);
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(attribute->Offset(), c.offset);
        EXPECT_EQ(attribute->Size(), c.size);
        EXPECT_EQ(attribute->Flags(), kATTR_DefaultFlags | c.kind);
        // The offset fills the low bits and the size sits above them. For Scale, with 18 offset
        // bits, the word is 4 << 18, or 1048576.
        EXPECT_EQ(attribute->Layout(), c.offset | (c.size << Attribute::kOffsetBits));
    }
    // Offsets count from the object's start, virtual table pointer included.
    EXPECT_GE(list.FindByName("Zeta")->Offset(), sizeof(void*));
    EXPECT_EQ(list.FindByName("Zeta")->Description(), "last by name");
}

TEST(AttributeList, ValuesThroughAttributes) {
    const AttributeList& list = AlDerived::GetAttributeList();
    AlDerived object;
    const Attribute& zeta = *list.FindByName("Zeta");
    // Holds because the field's initial value equals the declared default of 1.
    EXPECT_TRUE(zeta.IsDefault(&object));
    struct Case {
        Any value;
        bool accepted;
    } cases[] = {{Any::Make(int32_t(4)), false}, {Any::Make(4.5), false}, {Any(), false}, {Any::MakeFloat(4.5f), true}};
    for (const Case& c : cases) {
        // Reset for each case, so that a refused value can be seen to have left the field alone.
        // An int32_t, a double and an empty Any are refused; only the exact float gets through.
        object.zeta = 1.0f;
        EXPECT_EQ(zeta.SetAny(&object, c.value), c.accepted);
        EXPECT_EQ(object.zeta, c.accepted ? 4.5f : 1.0f);
    }
    // The last case was accepted, so zeta is now 4.5 and no longer the default.
    EXPECT_FALSE(zeta.IsDefault(&object));
    EXPECT_EQ(*zeta.GetAny(&object).Get<float>(), 4.5f);

    const Attribute& scale = *list.FindByName("Scale");
    EXPECT_TRUE(scale.SetAny(&object, Any::MakeFloat(2.0f)));
    EXPECT_EQ(object.scale, 2.0f);
    const Attribute& version = *list.FindByName("Version");
    EXPECT_TRUE(version.IsReadOnly());
    EXPECT_FALSE(version.SetAny(&object, Any::Make(int32_t(9))));
    EXPECT_EQ(*version.GetAny(&object).Get<int32_t>(), 3);

    // Values past the last element land on the last one.
    const auto& slots = static_cast<const ArrayAttribute<float>&>(*list.FindByName("Slots"));
    EXPECT_EQ(slots.Count(), 3u);
    EXPECT_EQ(*slots.IndexEnum(), typeid(AlSlot));
    // Five values go into three elements: 1 and 2 take their places, then 3, 4 and 5 are written
    // to the last in turn, which leaves 1, 2, 5.
    slots.Set(&object, Array<float>{1.0f, 2.0f, 3.0f, 4.0f, 5.0f});
    EXPECT_EQ(object.slots[kAL_Head], 1.0f);
    EXPECT_EQ(object.slots[kAL_Legs], 5.0f);
    // A shorter array changes only the elements it has values for, so the result is 9, 2, 5.
    slots.Set(&object, Array<float>{9.0f});
    EXPECT_EQ(object.slots[kAL_Head], 9.0f);
    EXPECT_EQ(object.slots[kAL_Body], 2.0f);
    // Get returns the full fixed length, however few values the last Set supplied.
    EXPECT_EQ(slots.Get(&object).Count(), 3u);
}

TEST(AttributeList, ContainerKindsAndOwnedObjects) {
    static_assert(AttributeTypeVoodoo<float>::kKind == 0);
    static_assert(AttributeTypeVoodoo<Array<Name>>::kKind == 2);
    static_assert(AttributeTypeVoodoo<HashTable<Name, int32_t>>::kKind == 3);

    const AttributeList& list = AlDerived::GetAttributeList();
    AlDerived object;
    HashTable<Name, int32_t> table;
    table.Set(Name::Intern("Key"), 4);
    // The whole table is passed as one value, and its type must match the field's.
    EXPECT_TRUE(list.FindByName("Table")->SetAny(&object, Any::Make(table)));
    EXPECT_EQ(*object.table.Find(Name::Intern("Key")), 4);

    const auto& owned = static_cast<const TypedObjectAttribute<AlBase>&>(*list.FindByName("Owned"));
    EXPECT_EQ(&owned.BaseType(), &AlBase::StaticType());
    auto* first = new AlBase;
    RTTIObject::Expose(first);
    // Set hands ownership to the object, so the test must not delete first itself.
    owned.Set(&object, first);
    EXPECT_EQ(object.owned, first);
    // A derived object is accepted where AlBase is declared. It is deleted with object at the end
    // of the test.
    owned.Set(&object, new AlDerived);  // the first is deleted here
    EXPECT_FALSE(RTTIObject::IsLive(first));
    // A value shared through an Any cannot be handed over.
    AlBase shared;
    EXPECT_FALSE(owned.SetAny(&object, Any::Make(&shared)));
    EXPECT_NE(object.owned, &shared);
}

TEST(Attribute, CloneWithDefaultSharesTheNameAndIsRegistered) {
    const Attribute& zeta = *AlBase::GetAttributeList().FindByName("Zeta");
    // The registry already holds the attributes of other lists, so only the difference is tested.
    const uint32_t before = Attribute::RegistryCount();
    const Attribute* clone = zeta.CloneWithDefault(Any::MakeFloat(8.0f));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Attribute::RegistryCount(), before + 1);
    EXPECT_EQ(clone->GetName(), zeta.GetName());
    EXPECT_EQ(clone->Layout(), zeta.Layout());
    EXPECT_EQ(*clone->Default().Get<float>(), 8.0f);
    // The new default belongs to the clone alone; the attribute in the shared list keeps 1.
    EXPECT_EQ(*zeta.Default().Get<float>(), 1.0f);
    // The texts and the limits go with the copy.
    EXPECT_EQ(clone->Description(), "last by name");
    EXPECT_EQ(clone->Hint(), "Slider:Zeta");
    // Get returns null for another type, so the types are settled before the dereferences below.
    ASSERT_TRUE(clone->Minimum().IsExactly<float>() && clone->Maximum().IsExactly<float>());
    EXPECT_EQ(*clone->Minimum().Get<float>(), 0.0f);
    EXPECT_EQ(*clone->Maximum().Get<float>(), 10.0f);
    // A limit of another type is reported where it is declared.
    test::TraceCapture capture;
    // The wrong limit goes to the clone, which keeps the list used by other tests intact.
    const_cast<Attribute*>(clone)->SetMaximum(Any::MakeVec3(vec3()));
    EXPECT_EQ(capture.ErrorCount(), 1);
}

// Every registered class's reflection checks itself, and the check finds a
// field declared twice.
TEST(Reflection, SelfCheck) {
    // The result is the number of problems found, so 0 means that the registered classes agree
    // with their lists.
    EXPECT_EQ(CheckRegisteredTypes(), 0u);

    test::TraceCapture trace;
    AttributeList broken;
    // Each later entry adds one fault. The second A covers bytes 4 to 7 and so clashes by name
    // only, B covers bytes 0 to 3 like the first A, and C starts at 12, just past the last valid
    // byte, 11.
    broken.Append(new ReferenceAttribute<float>(0, "A"));
    broken.Append(new ReferenceAttribute<float>(4, "A"));     // the same name again
    broken.Append(new ReferenceAttribute<int32_t>(0, "B"));   // the same bytes as the first A
    broken.Append(new ReferenceAttribute<int32_t>(12, "C"));  // outside a 12-byte object
    // No holder builds this list, so it is sorted by hand after the last Append.
    broken.Sort();
    EXPECT_EQ(CheckAttributeList(broken, 12, "Broken"), 3u);
    EXPECT_TRUE(trace.Contains("'A' is declared twice"));
    EXPECT_TRUE(trace.Contains("'A' and 'B' describe the same bytes"));
    EXPECT_TRUE(trace.Contains("'C' lies outside the object"));
}

// Offsets have 18 bits and sizes 14 in the layout word.
TEST(Attribute, LayoutWordLimitsAreAsserted) {
    test::TraceCapture trace;
    test::AssertCapture asserts;
    new ReferenceAttribute<float>(Attribute::kMaxOffset, "Edge");
    // The largest offset itself is still valid; the limit is inclusive.
    EXPECT_EQ(asserts.Count(), 0);
    new ReferenceAttribute<float>(Attribute::kMaxOffset + 1, "Beyond");
    new ArrayAttribute<float>(0, Attribute::kMaxSize, "Huge");
    // The offset one past the limit and the oversized array raise one assertion each, and each
    // also leaves an error in the trace.
    EXPECT_EQ(asserts.Count(), 2);
    EXPECT_EQ(trace.ErrorCount(), 2);
}

// A plain record with a list and no type record: the list is built on the
// first call only, whichever thread makes it.
struct AlLazy : Object {
    static const AttributeList& GetAttributeList();
    static std::atomic<int> builds;
    float value = 0.0f;
};
std::atomic<int> AlLazy::builds{0};

const AttributeList& AlLazy::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AlLazy, Object>([](AttributeDeclarer<AlLazy>& d) {
        ++builds;
        d.Member("Value", &AlLazy::value);
    });
}

TEST(AttributeListConcurrency, BuiltOnceUnderConcurrentFirstCalls) {
    std::atomic<bool> go{false};
    // Sized before the threads start, so each thread writes its own element without a lock and
    // nothing is reallocated.
    std::vector<const AttributeList*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value, because the loop changes i while the threads run.
        threads.emplace_back([&, i] {
            // The threads spin until go is set, so that their first calls fall close together.
            // This needs a list that is still unbuilt: after an earlier call, builds would be 1
            // without any contest.
            while (!go.load()) {
            }
            seen[i] = &AlLazy::GetAttributeList();
        });
    }
    go = true;
    // Joining first makes the results in seen complete and visible to this thread.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(AlLazy::builds.load(), 1);
    for (const AttributeList* list : seen) {
        // A thread that lost the race must still get the finished list, with its one attribute,
        // and not a second or an empty one.
        EXPECT_EQ(list, &AlLazy::GetAttributeList());
        EXPECT_EQ(list->Count(), 1u);
    }
}

}  // namespace
}  // namespace Yx
