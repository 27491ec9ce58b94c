// A locomotion that never moves its entity (maximum speed 0), for the
// simulated pilots of the components' whole-game tests, which the tests
// place themselves.
//
// Named so that it cannot be taken for a header of src/.
#pragma once

#include "navigation/co_locomotion.h"

namespace Yx::test {

class StandingLocomotion : public CoLocomotion {
    YX_RTTI_DECLARE(StandingLocomotion)
public:
    float GetMaxSpeed(float) const override { return 0.0f; }
};

}  // namespace Yx::test
