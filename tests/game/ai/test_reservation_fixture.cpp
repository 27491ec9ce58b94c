/*
 * Ties the test controller's circling object to its entity and records each message it hears.
 */
#include "game/ai/test_reservation_fixture.h"

#include "object/entity/message.h"
#include "object/reflection/rtti_define.h"

namespace Yx::test {

YX_RTTI_DEFINE(TestAIController, CoControllerAgent)

void TestAIController::OnAdded() {
    CoControllerAgent::OnAdded();
    circling.owner.Set(GetEntity());
}

// Heard keeps bare addresses that may outlive their messages, so compare them only.
void TestAIController::HandleMessage(Message& message) {
    LogServiceCall("Message %s %s", message.GetType().CStr(), GetEntity() != nullptr ? GetEntity()->CStr() : "-");
    Heard().push_back(&message);
}

}  // namespace Yx::test
