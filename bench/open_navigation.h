// Navigation that answers every point as open, installed while it lives:
// the benchmarks' units move and see without a navigation mesh.
//
// Header-only, for one benchmark program each.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "navigation/navigation_queries.h"

namespace Yx::bench {

// Every point navigable with room everywhere.
class OpenNavigation : public NavigationQueries {
public:
    OpenNavigation() : m_previous(SetNavigationQueries(this)) {}
    ~OpenNavigation() override { SetNavigationQueries(m_previous); }
    bool IsNavigablePosition(const vec3&, float) const override { return true; }
    bool FindGraphNode(const vec3&, const NavigationGraph*& graph, uint32_t&) const override {
        graph = nullptr;
        return false;
    }
    bool HasClearance(const vec3&, float) const override { return true; }

private:
    NavigationQueries* m_previous;
};

}  // namespace Yx::bench
