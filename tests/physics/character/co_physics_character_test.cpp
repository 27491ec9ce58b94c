// The character controller component: its attributes, creation, the
// operations other components call and its pushes and impulses.
#include <gtest/gtest.h>

#include "object/reflection/rtti_type.h"
#include "physics/character/character_scene.h"

namespace Yx::test {
namespace {

class CoPhysicsCharacterTest : public CharacterScene {};

TEST_F(CoPhysicsCharacterTest, SmokeFallsAndLands) {
    AddHeightfield();
    CoPhysicsCharacter* c = AddCharacter("Faller", vec3(0, 2, 0));
    EXPECT_TRUE(c->IsInAir());
    Ticks(60);
    EXPECT_TRUE(c->IsOnGround()) << c->GetCurrentState()->GetType().CStr();
    EXPECT_NEAR(c->GetAbsPosition().y, 0.0f, 0.1f);
    c->SetVelocity(vec3(0, 0, 3));
    Ticks(30);
    EXPECT_NEAR(c->GetAbsPosition().z, 3.0f, 0.5f);
}

}  // namespace
}  // namespace Yx::test
