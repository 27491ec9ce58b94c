/*
 * Keeps the one table of locomotion service slots; readers share it by reference, and a
 * replacement swaps every slot at once.
 */
#include "animation/locomotion/locomotion_seams.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

LocomotionSeams s_seams;

}  // namespace

const LocomotionSeams& GetLocomotionSeams() { return s_seams; }

LocomotionSeams SetLocomotionSeams(const LocomotionSeams& seams) {
    // Copied before the overwrite, so the caller can put the earlier slots back later.
    const LocomotionSeams previous = s_seams;
    s_seams = seams;
    return previous;
}
YX_SEAM("SetLocomotionSeams.playIdleDialogue", "animation/locomotion", s_seams.playIdleDialogue != nullptr);
YX_SEAM("SetLocomotionSeams.localPlayerEntity", "animation/locomotion", s_seams.localPlayerEntity != nullptr);
YX_SEAM("SetLocomotionSeams.makeExplosion", "animation/locomotion", s_seams.makeExplosion != nullptr);
YX_SEAM("SetLocomotionSeams.probeCameras", "animation/locomotion", s_seams.probeCameras != nullptr);

}  // namespace Yx
