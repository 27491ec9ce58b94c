#include "animation/co_ragdoll.h"

#include "animation/ragdoll_pool.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoRagdoll, Component)
YX_RTTI_DEFINE_ABSTRACT(CoRagdollCharacter, CoRagdoll)

CoRagdoll* AddCoRagdoll(Entity&) { return nullptr; }

bool RagdollPlaceAvailable() { return FreeRagdolls() > 0; }

bool FreeOldestStoppedRagdoll() { return RagdollPlaceAvailable(); }

}  // namespace Yx
