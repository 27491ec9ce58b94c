/*
 * Checks the run-time type records: finding them by name or type_info, creating objects through
 * their factories, comparing types along the parent chain and tracking objects handed out to
 * scripts. The macros below register the Rt classes before the tests run, under names without the
 * namespace. The tests share one registry, so records made inside a test are locals that leave it
 * with their scope, and a factory that was switched off is switched on again.
 */
#include "object/reflection/rtti_type.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "core/memory.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A three-level chain under an abstract base, a nested class and a plain
// record.
class RtBase : public RTTIObject {
    YX_RTTI_DECLARE(RtBase)
};
class RtMiddle : public RtBase {
    YX_RTTI_DECLARE(RtMiddle)
};
class RtLeaf : public RtMiddle {
    YX_RTTI_DECLARE(RtLeaf)
public:
    // A default other than zero lets the factory test see that the constructor ran.
    int payload = 7;
};
class RtOuter : public RTTIObject {
    YX_RTTI_DECLARE(RtOuter)
public:
    // Only declared here: Inner derives from RtOuter, which has to be complete first.
    class Inner;
};
// The registered name keeps the class scope, "RtOuter::Inner". Nesting adds nothing to the depth;
// deriving from RtOuter does, which makes it 2.
class RtOuter::Inner : public RtOuter {
    YX_RTTI_DECLARE(RtOuter::Inner)
};
// Records hang under Object, a root of its own at depth 0 beside RTTIObject, and cannot be created
// by name.
struct RtRecord : Object {
    YX_RECORD_DECLARE(RtRecord)
public:
    float value = 0.0f;
};

// RtBase gets a record that can be found and serve as a parent, but creates nothing.
YX_RTTI_DEFINE_ABSTRACT(RtBase, RTTIObject)
YX_RTTI_DEFINE(RtMiddle, RtBase)
YX_RTTI_DEFINE(RtLeaf, RtMiddle)
YX_RTTI_DEFINE(RtOuter, RTTIObject)
YX_RTTI_DEFINE(RtOuter::Inner, RtOuter)
YX_RECORD_DEFINE(RtRecord)

struct TypeCase {
    const char* name;
    // Kept as a function so that the test can look the name up before it calls the getter.
    const RTTIType& (*staticType)();
    const std::type_info& typeInfo;
    const std::type_info& pointerTypeInfo;
    // Steps up to the root: RtLeaf, RtMiddle, RtBase, RTTIObject makes 3.
    uint32_t depth;
};

// A type has one record, so the name, the getter, the class type_info and the pointer type_info
// must all lead to the same address.
TEST(RTTIType, LookupByNameEqualsLookupByTypeInfo) {
    const TypeCase cases[] = {
        {"RTTIObject", &RTTIObject::StaticType, typeid(RTTIObject), typeid(RTTIObject*), 0},
        {"Object", &Object::StaticType, typeid(Object), typeid(Object*), 0},
        {"RtBase", &RtBase::StaticType, typeid(RtBase), typeid(RtBase*), 1},
        {"RtMiddle", &RtMiddle::StaticType, typeid(RtMiddle), typeid(RtMiddle*), 2},
        {"RtLeaf", &RtLeaf::StaticType, typeid(RtLeaf), typeid(RtLeaf*), 3},
        {"RtOuter::Inner", &RtOuter::Inner::StaticType, typeid(RtOuter::Inner), typeid(RtOuter::Inner*), 2},
        {"RtRecord", &RtRecord::StaticType, typeid(RtRecord), typeid(RtRecord*), 1},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RTTIType* byName = TypeRegistry::FindByName(c.name);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName, &c.staticType());
        EXPECT_EQ(TypeRegistry::FindByTypeInfo(c.typeInfo), byName);
        EXPECT_EQ(TypeRegistry::FindByTypeInfo(c.pointerTypeInfo), byName);
        EXPECT_STREQ(byName->CStr(), c.name);
        EXPECT_EQ(byName->Depth(), c.depth);
    }
    EXPECT_EQ(TypeRegistry::FindByName("Yx::RtLeaf"), nullptr);
    EXPECT_EQ(TypeRegistry::FindByName("NoSuchType"), nullptr);
    EXPECT_EQ(TypeRegistry::FindByTypeInfo(typeid(int)), nullptr);
    EXPECT_EQ(RtLeaf::StaticType().Size(), sizeof(RtLeaf));
}

TEST(RTTIType, AbstractAndUnknownTypesCreateNothing) {
    EXPECT_TRUE(RtBase::StaticType().IsAbstract());
    EXPECT_EQ(RtBase::StaticType().CreateInstance(), nullptr);
    // Null covers the refusals alike: RtBase is abstract, RtRecord is a plain record and
    // NoSuchType is not registered. A caller cannot tell them apart by the result.
    for (const char* name : {"RtBase", "RTTIObject", "Object", "RtRecord", "NoSuchType", ""})
        EXPECT_EQ(TypeRegistry::CreateDataObject(name), nullptr) << name;
}

TEST(RTTIType, FactoryCreatesUnderTheTypesTagAndRecordsTheType) {
    RTTIObject* object = TypeRegistry::CreateDataObject("RtLeaf");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(&object->GetType(), &RtLeaf::StaticType());
    EXPECT_EQ(object->CreatingType(), &RtLeaf::StaticType());
    EXPECT_EQ(Memory::BlockTag(object), kMEMTAG_Object);
    EXPECT_EQ(static_cast<RtLeaf*>(object)->payload, 7);
    delete object;

    // The switch sits on the shared record. Left off, it would make every later creation of RtLeaf
    // by name fail.
    RtLeaf::StaticType().SetFactoryEnabled(false);
    EXPECT_EQ(TypeRegistry::CreateDataObject("RtLeaf"), nullptr);
    RtLeaf::StaticType().SetFactoryEnabled(true);
}

// IsA goes from the object's type up through its parents, so a base does not match its child, and
// separate branches do not match each other. Object is not above RTTIObject, and a null object is
// of no type.
TEST(RTTIType, IsAThroughAThreeLevelChain) {
    RtLeaf leaf;
    RtMiddle middle;
    RtOuter::Inner inner;
    struct Case {
        const RTTIObject* object;
        const RTTIType& type;
        bool expected;
    } cases[] = {
        {&leaf, RtLeaf::StaticType(), true},    {&leaf, RtMiddle::StaticType(), true},
        {&leaf, RtBase::StaticType(), true},    {&leaf, RTTIObject::StaticType(), true},
        {&middle, RtLeaf::StaticType(), false}, {&middle, RtBase::StaticType(), true},
        {&inner, RtBase::StaticType(), false},  {&inner, RtOuter::StaticType(), true},
        {&leaf, Object::StaticType(), false},   {nullptr, RTTIObject::StaticType(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RTTIObject::IsA(c.object, c.type), c.expected) << c.type.CStr();
    // The cast gives back the same object when IsA would hold and null otherwise; middle is no
    // RtLeaf.
    EXPECT_EQ(RTTICast<RtMiddle>(static_cast<RTTIObject*>(&leaf)), &leaf);
    EXPECT_EQ(RTTICast<RtLeaf>(static_cast<RTTIObject*>(&middle)), nullptr);
    // Matching also looks upwards only, and takes the type_info of a class or of a pointer to it.
    EXPECT_TRUE(RtLeaf::StaticType().MatchesTypeInfo(typeid(RtBase*)));
    EXPECT_TRUE(RtLeaf::StaticType().MatchesTypeInfo(typeid(RTTIObject)));
    EXPECT_FALSE(RtMiddle::StaticType().MatchesTypeInfo(typeid(RtLeaf)));
}

// Prototypes make types at run time: no factory or type_info of their own,
// both taken from the parent; objects made through the factory report the
// run-time type.
TEST(RTTIType, RunTimeTypeTakesItsParentsFactoryAndIdentity) {
    {
        // The constructor enters the record under its name and the destructor takes it out, so the
        // inner scope sets how long "RtLeafPrototype" can be found.
        RTTIType runtime(Name::Intern("RtLeafPrototype"), &RtLeaf::StaticType(), nullptr, nullptr, nullptr, nullptr,
                         sizeof(RtLeaf), kMEMTAG_Object);
        EXPECT_TRUE(runtime.IsAbstract());
        EXPECT_FALSE(runtime.HasOwnTypeInfo());
        EXPECT_TRUE(runtime.MatchesTypeInfo(typeid(RtLeaf)));
        EXPECT_EQ(TypeRegistry::FindByName("RtLeafPrototype"), &runtime);
        // The run-time type matches the type_info of RtLeaf but does not take over its entry: this
        // lookup still gives the compiled class, here and after the scope ends.
        EXPECT_EQ(TypeRegistry::FindByTypeInfo(typeid(RtLeaf)), &RtLeaf::StaticType());
        EXPECT_EQ(TypeRegistry::CreateDataObject("RtLeafPrototype"), nullptr);

        // Creation by name fails because the record has no factory of its own. Factory() still
        // answers with the parent's, and passing the run-time record makes the object report that
        // type.
        RTTIObject* object = runtime.Factory()(runtime);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(&object->GetType(), &runtime);
        EXPECT_TRUE(object->IsA(RtLeaf::StaticType()));
        // The object reports a record that is a local, so it has to go before the scope ends.
        delete object;
    }
    EXPECT_EQ(TypeRegistry::FindByName("RtLeafPrototype"), nullptr);
    EXPECT_EQ(TypeRegistry::FindByTypeInfo(typeid(RtLeaf)), &RtLeaf::StaticType());
}

// A record knows once anything derives from it (a failed component search
// of a type nothing derives from stops at the exact match), and still knows
// after the deriving record goes.
TEST(RTTIType, ARecordKnowsWhetherAnyTypeDerivesFromIt) {
    EXPECT_TRUE(RtBase::StaticType().HasDerivedTypes());
    EXPECT_TRUE(RTTIObject::StaticType().HasDerivedTypes());
    // Parents are declared before their children and so destroyed after them, which keeps each
    // parent pointer valid.
    RTTIType top(Name::Intern("RtFlagTop"), &RtMiddle::StaticType(), nullptr, nullptr, nullptr, nullptr,
                 sizeof(RtMiddle), kMEMTAG_Object);
    RTTIType middle(Name::Intern("RtFlagMiddle"), &top, nullptr, nullptr, nullptr, nullptr, sizeof(RtMiddle),
                    kMEMTAG_Object);
    // Making the record of middle marked its parent; middle itself stays unmarked until leaf is
    // made below.
    EXPECT_TRUE(top.HasDerivedTypes());
    EXPECT_FALSE(middle.HasDerivedTypes());
    {
        RTTIType leaf(Name::Intern("RtFlagLeaf"), &middle, nullptr, nullptr, nullptr, nullptr, sizeof(RtMiddle),
                      kMEMTAG_Object);
        EXPECT_TRUE(middle.HasDerivedTypes());
        EXPECT_FALSE(leaf.HasDerivedTypes());
    }
    EXPECT_TRUE(middle.HasDerivedTypes());
}

TEST(RTTIType, SecondRecordOfANameIsRefused) {
    test::TraceCapture trace;
    {
        // The twin is built but does not replace the first record. Its destructor must not remove
        // that record's entry either, which the lookup after the scope checks.
        RTTIType twin(Name::Intern("RtMiddle"), &RtBase::StaticType(), nullptr, nullptr, nullptr, nullptr, 8,
                      kMEMTAG_Object);
        EXPECT_EQ(TypeRegistry::FindByName("RtMiddle"), &RtMiddle::StaticType());
    }
    EXPECT_TRUE(trace.Contains("registered twice"));
    EXPECT_EQ(TypeRegistry::FindByName("RtMiddle"), &RtMiddle::StaticType());
}

// Script values come back as addresses; only live objects handed out to
// scripts may be used.
TEST(RTTIObject, IsLiveAnswersWithoutReadingTheAddress) {
    auto* object = new RtLeaf;
    // Converted to RTTIObject* first, so that the plain address is that of the base, the type
    // FromAddress gives back.
    void* address = static_cast<RTTIObject*>(object);
    EXPECT_FALSE(RTTIObject::IsLive(address));  // never handed out
    RTTIObject::Expose(object);
    // Exposing twice does not ask for two releases: the single delete below ends the object's live
    // state.
    RTTIObject::Expose(object);
    EXPECT_TRUE(RTTIObject::IsLive(address));
    EXPECT_EQ(RTTIObject::FromAddress(address), object);
    // Compared as a difference, since other exposed objects may exist at this point.
    const uint32_t exposed = RTTIObject::LiveCount();
    RtLeaf copy(*object);
    EXPECT_FALSE(RTTIObject::IsLive(&copy));  // a copy is a new address
    RTTIObject::Expose(&copy);
    EXPECT_TRUE(RTTIObject::IsLive(&copy));
    EXPECT_EQ(RTTIObject::LiveCount(), exposed + 1);
    delete object;
    // The memory is already freed, so the answer has to come from the address value alone, without
    // reading what it points to.
    EXPECT_FALSE(RTTIObject::IsLive(address));
    // Plain integers that arrive in place of an object, zero and -1 among them, must give null.
    for (intptr_t integer : {intptr_t(0), intptr_t(-1), intptr_t(1), intptr_t(0x10)})
        EXPECT_EQ(RTTIObject::FromAddress(reinterpret_cast<void*>(integer)), nullptr);
}

}  // namespace
}  // namespace Yx
