// What the mesh, light, material and projected-light events share: the
// presentation entity they spawn, the entity they drive while it lives,
// and the timing values they read from data.
//
// Their entities live in the effects world (1) in every game, single
// player included: created in the Game world they would shift its handle
// values and its checksum, and what they show is the local view's alone.
// Main thread only.
#pragma once
#include <cstdint>

#include "core/transform.h"

namespace Yx {

class Entity;
class EntityRef;

// A new entity named name in the effects world's terrain domain, made from
// the prototype of that name when withPrototype and one is loaded (bare
// otherwise), with a transform placed at `at`. Null (logged by the entity
// layer) when the effects world is not registered.
Entity* CreateEventEntity(const char* name, const Transform& at, bool withPrototype);

// The entity of ref while it lives: null for no handle, a stale one, or an
// entity queued for destruction.
Entity* LiveEventEntity(EntityRef& ref);

// Destroys the entity of ref when it lives and lets go of the handle.
void DestroyEventEntity(EntityRef& ref);

// A timing value from data, in seconds: a non-finite value, or a negative
// negative one other than -1 when endlessAllowed (-1: endless), falls
// back to 0, with one report per event (reported is the event's flag).
float CheckedSeconds(float value, bool endlessAllowed, const char* record, const char* field, bool& reported);

// The fade shared by the light and material events at elapsed seconds of a
// duration (endless: no fade-out): the fade-in's ramp, else 1 while endless,
// else the fade-out's ramp within its window, else 1. Not clamped.
float EventFade(float elapsed, float duration, float fadeIn, float fadeOut, bool endless);

}  // namespace Yx
