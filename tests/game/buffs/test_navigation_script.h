// The navigation of a gameplay test, answered from a script.
//
// ScriptedNavigationQueries (installed while it lives): every point is
// navigable unless it lies in a blocked disk the test adds (on the ground
// plane, edge included); a straight line is navigable unless it crosses a
// blocked disk; the search around a centre tries centre + direction * d
// for d = the first distance, doubling up to the maximum, and answers the
// first navigable candidate (else the centre, false); HasClearance answers
// from the clearance radius the test set for a point (points without one
// have unlimited clearance). No point lies on a graph (FindGraphNode
// answers false). Each query is logged in the shared call log.
//
// ScriptedNavigation, a navigation component: a path request runs for the
// number of ticks the test set (pathTicks, counted by UpdateMove) and then
// completes, or fails at once when failPaths is set; each request, stop and
// get-back-on-path is logged. Moves end with the navigation's messages, as
// the real component's do.
//
// Facing requests and throttles are recorded by RecordingLocomotion
// (game/combat/test_combat_service_doubles.h).
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>
#include <vector>

#include "core/vec3.h"
#include "game/rules/test_service_doubles.h"
#include "navigation/co_navigation.h"
#include "navigation/navigation_queries.h"
#include "object/entity/entity.h"

namespace Yx::test {

class ScriptedNavigationQueries : public NavigationQueries {
public:
    struct Disk {
        vec3 centre;
        float radius = 0.0f;
    };
    struct Clearance {
        vec3 point;
        float radius = 0.0f;
    };

    ScriptedNavigationQueries() : m_previous(SetNavigationQueries(this)) {}
    ~ScriptedNavigationQueries() override { SetNavigationQueries(m_previous); }
    ScriptedNavigationQueries(const ScriptedNavigationQueries&) = delete;
    ScriptedNavigationQueries& operator=(const ScriptedNavigationQueries&) = delete;

    void Block(const vec3& centre, float radius) { blocked.push_back(Disk{centre, radius}); }
    void SetClearance(const vec3& point, float radius) { clearances.push_back(Clearance{point, radius}); }

    bool IsNavigablePosition(const vec3& point, float radius) const override {
        LogServiceCall("Navigation::IsNavigablePosition <%g %g> %g", double(point.x), double(point.z), double(radius));
        return Free(point);
    }

    bool FindNavigablePositionAround(const vec3& centre, const vec3& direction, float firstDistance, vec3& outPosition,
                                     float radius, float maxDistance, float heightTolerance,
                                     float maxAngle) const override {
        LogServiceCall("Navigation::FindNavigablePositionAround <%g %g> %g %g", double(centre.x), double(centre.z),
                       double(firstDistance), double(maxDistance));
        for (float d = firstDistance; d > 0.0f && d <= maxDistance; d *= 2.0f) {
            const vec3 candidate = centre + direction * d;
            if (Free(candidate)) {
                outPosition = candidate;
                return true;
            }
        }
        outPosition = centre;
        return false;
    }

    bool NavigationLineTest(const vec3& from, const vec3& to, const Entity* entity) const override {
        LogServiceCall("Navigation::NavigationLineTest <%g %g> <%g %g>", double(from.x), double(from.z), double(to.x),
                       double(to.z));
        for (const Disk& disk : blocked)
            if (SegmentDistanceSquared(from, to, disk.centre) <= disk.radius * disk.radius)
                return false;
        return true;
    }

    bool FindGraphNode(const vec3& point, const NavigationGraph*& outGraph, uint32_t& outNode) const override {
        outGraph = nullptr;
        return false;
    }

    bool HasClearance(const vec3& point, float radius) const override {
        LogServiceCall("Navigation::HasClearance <%g %g> %g", double(point.x), double(point.z), double(radius));
        for (const Clearance& clearance : clearances)
            if (clearance.point.x == point.x && clearance.point.z == point.z)
                return radius <= clearance.radius;
        return true;
    }

    std::vector<Disk> blocked;
    std::vector<Clearance> clearances;

private:
    static float GroundDistanceSquared(const vec3& a, const vec3& b) {
        const float dx = a.x - b.x;
        const float dz = a.z - b.z;
        return dx * dx + dz * dz;
    }
    bool Free(const vec3& point) const {
        for (const Disk& disk : blocked)
            if (GroundDistanceSquared(point, disk.centre) <= disk.radius * disk.radius)
                return false;
        return true;
    }
    // The squared ground distance from c to the segment ab.
    static float SegmentDistanceSquared(const vec3& a, const vec3& b, const vec3& c) {
        const float abx = b.x - a.x;
        const float abz = b.z - a.z;
        const float length = abx * abx + abz * abz;
        float t = length > 0.0f ? ((c.x - a.x) * abx + (c.z - a.z) * abz) / length : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const vec3 nearest(a.x + abx * t, 0.0f, a.z + abz * t);
        return GroundDistanceSquared(nearest, c);
    }

    NavigationQueries* m_previous;
};

class ScriptedNavigation : public CoNavigation {
public:
    void PathToPoint(const vec3& point, float tolerance, float completionTolerance, bool stopAtGoal) override {
        LogServiceCall("CoNavigation::PathToPoint <%g %g %g>", double(point.x), double(point.y), double(point.z));
        Start();
    }
    void PathToEntity(const Entity* target, const vec3& offset, bool offsetInTargetFrame, float tolerance,
                      float completionTolerance, bool stopAtGoal) override {
        LogServiceCall("CoNavigation::PathToEntity %s", target != nullptr ? NameText(target->GetName()) : "-");
        if (target == nullptr) {
            BeginMove();
            EndMove(kMove_Failed);
            return;
        }
        Start();
    }
    void Stop() override {
        LogServiceCall("CoNavigation::Stop");
        CoNavigation::Stop();
    }
    void StartGetBackOnPath() override {
        LogServiceCall("CoNavigation::StartGetBackOnPath");
        CoNavigation::StartGetBackOnPath();
    }
    MoveState UpdateMove(float dt) override {
        if (GetMoveState() == kMove_Running && ++m_ticked >= pathTicks)
            EndMove(kMove_Completed);
        return GetMoveState();
    }

    // Ticks a path move runs before it completes (at least one).
    int32_t pathTicks = 1;
    bool failPaths = false;

private:
    void Start() {
        BeginMove();
        m_ticked = 0;
        if (failPaths)
            EndMove(kMove_Failed);
    }
    int32_t m_ticked = 0;
};

}  // namespace Yx::test
