/*
 * Helpers for events that show themselves through an entity, covering its creation, lookup and
 * removal, and for checking and fading their times. An event keeps an EntityRef between calls and
 * goes through LiveEventEntity before each use, since the entity may be destroyed meanwhile.
 */
#include "effects/events/event_entity.h"

#include <cmath>

#include "core/trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"

namespace Yx {

Entity* CreateEventEntity(const char* name, const Transform& at, bool withPrototype) {
    const Name interned = Name::Intern(name);
    Entity* entity = nullptr;
    EntityWorld* world = EntityWorld::Get(WORLD_FX);
    RTTIPrototype* prototype = withPrototype && world != nullptr ? FindPrototype(interned) : nullptr;
    if (prototype != nullptr)
        entity = Prototype::CreateEntity(at.position, prototype, KnownDomainTable::Get(kKD_Terrain),
                                         Prototype::kCreate_AddToWorld, at.rotation, world);
    else
        entity = CreateEntityInWorld(interned, WORLD_FX, kKD_Terrain);
    if (entity == nullptr)
        return nullptr;
    // An entity may come without a transform, so one is added if needed. Placing it here covers
    // both ways of creation.
    CoTransform* transform = entity->GetCoTransform();
    if (transform == nullptr)
        transform = entity->AddTransform();
    if (transform != nullptr)
        transform->SetAbsTransform(at);
    return entity;
}

Entity* LiveEventEntity(EntityRef& ref) {
    Entity* entity = ref.Get();
    return entity != nullptr && !entity->IsDestroyed() ? entity : nullptr;
}

void DestroyEventEntity(EntityRef& ref) {
    if (Entity* entity = LiveEventEntity(ref))
        entity->Destroy();
    ref.Reset();
}

float CheckedSeconds(float value, bool endlessAllowed, const char* record, const char* field, bool& reported) {
    // Only exactly -1 means endless: -0.5 becomes 0 even where endless is allowed.
    if (std::isfinite(value) && (value >= 0.0f || (endlessAllowed && value == -1.0f)))
        return value;
    if (!reported) {
        reported = true;
        Trace::Printf(TT_Default, TL_Warning, "%s: %s %g is not a time in seconds; 0 is taken", record, field,
                      double(value));
    }
    return 0.0f;
}

// With duration 10, fade-in 2 and fade-out 4, the result is 0.5 at 1 second, 1 at 5 and 0.5 at 8.
// Where the ramps overlap, the fade-in wins. A fade-in of 0 never reaches its division while
// elapsed is not negative.
float EventFade(float elapsed, float duration, float fadeIn, float fadeOut, bool endless) {
    if (elapsed < fadeIn)
        return elapsed / fadeIn;
    if (endless)
        return 1.0f;
    if (elapsed > duration - fadeOut)
        return fadeOut > 0.0f ? (duration - elapsed) / fadeOut : 0.0f;
    return 1.0f;
}

}  // namespace Yx
