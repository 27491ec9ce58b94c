// The classes of the object model as their start-up registrations leave
// them, held against their rows; and what every registration promises.
#include <gtest/gtest.h>

#include <memory>

#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/state.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "object/script/co_script.h"
#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, ObjectRegistersWhatItsRowsSay) { ExpectClassTypesOfOwner("object"); }

// Defined child first: the child's registration registers the parent, whose
// own registration then finds its record made.
class RegisteredAfterItsChild : public RTTIObject {
    YX_RTTI_DECLARE(RegisteredAfterItsChild)
};
class RegisteredBeforeItsParent : public RegisteredAfterItsChild {
    YX_RTTI_DECLARE(RegisteredBeforeItsParent)
};
YX_RTTI_DEFINE(RegisteredBeforeItsParent, RegisteredAfterItsChild)
YX_RTTI_DEFINE_ABSTRACT(RegisteredAfterItsChild, RTTIObject)

TEST(ClassTypeRegistrations, EachClassIsOneRecordByNameByTypeInfoAndByItsGetter) {
    using Getter = const RTTIType& (*)();
    for (const Getter getter :
         {&RTTIObject::StaticType, &Entity::StaticType, &Action::StaticType, &State::StaticType, &Component::StaticType,
          &Domain::StaticType, &CoTransform::StaticType, &CoScript::StaticType, &SleepAction::StaticType,
          &KilledMessage::StaticType, &RegisteredAfterItsChild::StaticType, &RegisteredBeforeItsParent::StaticType}) {
        const RTTIType& type = getter();
        SCOPED_TRACE(type.CStr());
        EXPECT_EQ(TypeRegistry::FindByName(type.CStr()), &type);
        EXPECT_EQ(TypeRegistry::FindByTypeInfo(*type.TypeInfo()), &type);
        EXPECT_EQ(TypeRegistry::FindByTypeInfo(*type.PointerTypeInfo()), &type);
        EXPECT_EQ(&getter(), &type) << "a second call registers again";
    }
    EXPECT_EQ(RegisteredBeforeItsParent::StaticType().Parent(), &RegisteredAfterItsChild::StaticType());
    // The namespace class goes by its own name.
    EXPECT_EQ(TypeRegistry::FindByName("State"), &State::StaticType());
    EXPECT_EQ(TypeRegistry::FindByName("Yx::State"), nullptr);
}

TEST(ClassTypeRegistrations, AbstractClassesCreateNothingAndAttributeListsFollowNameLookup) {
    for (const ClassTypeRow& row : kClassTypes) {
        const RTTIType* type = TypeRegistry::FindByName(row.name);
        if (type == nullptr || !type->IsAbstract())
            continue;
        const std::unique_ptr<RTTIObject> made(TypeRegistry::CreateDataObject(row.name));
        EXPECT_EQ(made, nullptr) << row.name;
    }
    // A class without attributes of its own indexes its nearest ancestor's
    // list, a message none.
    EXPECT_EQ(&CoTransform::StaticType().GetAttributeList(), &Component::StaticType().GetAttributeList());
    EXPECT_EQ(&KilledMessage::StaticType().GetAttributeList(), &EmptyAttributeList());
}

}  // namespace Yx::test
