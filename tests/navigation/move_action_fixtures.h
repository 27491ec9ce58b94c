// The movement action tests' world: a generated level with the path request
// manager (PathRequestFixture), whose Game world keeps time, and units
// (a locomotion of a set speed, a navigation, a bodiless body) whose
// actions run under a root action of their own. A tick does what the
// simulation does for them: refreshes each navigation's goal, runs the
// actions, applies the movement of those that asked, moves each body by its
// throttle, ends the Game tick (path results) and advances the clock.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "navigation/co_navigation.h"
#include "navigation/movement_fixtures.h"
#include "navigation/nav_movement_action.h"
#include "navigation/path_request_fixtures.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"

namespace Yx::test {

// The root of a unit's actions.
class MoveRoot : public Action {
public:
    void Clear() { DeleteChildren(); }
};

struct MoveUnit {
    Entity* entity = nullptr;
    SpeedLocomotion* locomotion = nullptr;
    CoNavigation* navigation = nullptr;
    MoverPhysics* physics = nullptr;
    std::unique_ptr<MoveRoot> root = std::make_unique<MoveRoot>();
    // The goal the navigation keeps: goalEntity's point plus goalOffset,
    // else goalPoint.
    const Entity* goalEntity = nullptr;
    vec3 goalOffset;
    vec3 goalPoint;
    // The body follows the throttle.
    bool moves = true;
    // The first outcome of the root other than InProgress.
    Action::Status outcome = Action::InProgress;
    int32_t outcomeTick = -1;

    vec3 Position() const { return entity->GetCoTransform()->GetAbsPosition(); }
    void Place(const vec3& position) { MovementWorld::Place(entity, position); }
    // Runs action (owned from now on) under the root.
    template <class A>
    A* Run(A* action) {
        root->AddChild(action);
        return action;
    }
    Action* Leading() const { return root->FirstLiveChild(); }
    // A navigation prototype value by attribute name.
    void SetNavigationValue(const char* name, const Any& value) {
        const Attribute* attribute = CoNavigation::GetAttributeList().FindByName(name);
        ASSERT_NE(attribute, nullptr) << name;
        attribute->SetAny(navigation, value);
    }
};

class MoveActionTest : public PathRequestFixture {
protected:
    static constexpr float kStep = 1.0f / 30.0f;

    void TearDown() override {
        ClearUnits();
        PathRequestFixture::TearDown();
    }
    // Every unit and target gone, their actions first.
    void ClearUnits() {
        for (auto& unit : units) {
            unit->root.reset();
            delete unit->entity;
        }
        units.clear();
        for (Entity* entity : targets)
            delete entity;
        targets.clear();
    }

    // The point x, z (world units) from the first tile's corner.
    vec3 At(float x, float z) const { return CellCentre(0, 0, 0, 0) + vec3(x - 0.5f, 0.0f, z - 0.5f); }
    // A target: a body of the given velocity (its transform), nothing else.
    Entity* SpawnTarget(const std::string& name, const vec3& position, const vec3& velocity = vec3()) {
        Entity* entity = Entity::Create(Name::Intern(name.c_str()), &game.world, &domain);
        auto* body = new MoverPhysics();
        body->velocity = velocity;
        EXPECT_TRUE(entity->AddComponent(body));
        MovementWorld::Place(entity, position);
        targets.push_back(entity);
        return entity;
    }
    static MoverPhysics* BodyOf(Entity* entity) {
        return static_cast<MoverPhysics*>(Entity::GetComponent(entity, CoPhysics::StaticType()));
    }

    // A unit at position with a full speed of maxSpeed, a deceleration of
    // 8 and the navigation's completion tolerance 0.3; its goal where it
    // stands.
    MoveUnit& Spawn(const std::string& name, const vec3& position, float maxSpeed = 6.0f) {
        auto unit = std::make_unique<MoveUnit>();
        unit->entity = Entity::Create(Name::Intern(name.c_str()), &game.world, &domain);
        unit->physics = new MoverPhysics();  // the body is the transform
        unit->physics->deceleration = -8.0f;
        EXPECT_TRUE(unit->entity->AddComponent(unit->physics));
        unit->Place(position);
        unit->locomotion = new SpeedLocomotion();
        unit->locomotion->maxSpeed = maxSpeed;
        unit->navigation = new CoNavigation();
        EXPECT_TRUE(unit->entity->AddComponent(unit->locomotion));
        EXPECT_TRUE(unit->entity->AddComponent(unit->navigation));
        unit->navigation->completionTolerance = 0.3f;
        unit->root->SetOwner(unit->navigation);
        unit->goalPoint = position;
        units.push_back(std::move(unit));
        return *units.back();
    }

    // What the navigation's tick refreshes before the actions run.
    static void RefreshGoal(MoveUnit& unit) {
        CoNavigation& navigation = *unit.navigation;
        navigation.taskRequested = false;
        navigation.goalPosition =
            unit.goalEntity != nullptr
                ? CoNavigation::GetTargetPoint(unit.goalEntity, unit.goalOffset, navigation.offsetInTargetFrame)
                : unit.goalPoint;
        const vec3 position = unit.Position();
        const float dx = navigation.goalPosition.x - position.x;
        const float dz = navigation.goalPosition.z - position.z;
        navigation.goalDistance = Sqrt(dx * dx + dz * dz);
        if (navigation.currentPath != nullptr)
            navigation.currentPath->UpdatePosition(position);
    }

    // Runs the actions of every unit once (the think half).
    void Think() {
        for (auto& unit : units)
            RefreshGoal(*unit);
        for (auto& unit : units) {
            if (unit->root->FirstChild() == nullptr)
                continue;
            const Action::Status status = unit->root->Tick(kStep);
            if (status != Action::InProgress && unit->outcome == Action::InProgress) {
                unit->outcome = status;
                unit->outcomeTick = int32_t(tick);
            }
        }
    }
    // The apply half, the bodies' motion, the end of the Game tick.
    void Apply() {
        for (auto& unit : units) {
            if (unit->navigation->taskRequested) {
                Action* leading = unit->Leading();
                if (leading != nullptr && leading->GetStatus() == Action::InProgress)
                    NavCore::MovementAction::ApplyPendingMovement(leading, kStep);
                unit->navigation->wasIdle = false;
            }
            if (unit->moves)
                MoveBody(*unit);
        }
        EndTick();
        game.world.Advance(kStep);
    }
    // The body follows the throttle for one step.
    static void MoveBody(MoveUnit& unit) {
        vec3 velocity = unit.locomotion->GetThrottle() * unit.locomotion->maxSpeed;
        velocity.y = 0.0f;
        unit.physics->velocity = velocity;
        unit.Place(unit.Position() + velocity * kStep);
    }
    void Step(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            Think();
            Apply();
        }
    }
    // Steps until pred holds, at most limit ticks; whether it held.
    template <class Pred>
    bool StepUntil(Pred pred, int limit) {
        for (int i = 0; i < limit && !pred(); ++i)
            Step();
        return pred();
    }

    Domain domain{Name::Intern("MoveDomain")};
    std::vector<std::unique_ptr<MoveUnit>> units;
    std::vector<Entity*> targets;
};

}  // namespace Yx::test
