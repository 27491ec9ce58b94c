#include "animation/locomotion/locomotion_seams.h"

namespace Yx {

namespace {

LocomotionSeams s_seams;

}  // namespace

const LocomotionSeams& GetLocomotionSeams() { return s_seams; }

LocomotionSeams SetLocomotionSeams(const LocomotionSeams& seams) {
    const LocomotionSeams previous = s_seams;
    s_seams = seams;
    return previous;
}

}  // namespace Yx
