// HudIconList: the world markers (icons over entities) that game code adds
// during a frame and a HUD writes to its annotations movie: per marker the
// entity's name with a suffix, its type, state and info texts, and its
// place on the Flash stage: the projected point while the entity is near
// the camera's axis, a point on an ellipse around the stage's centre (the
// edge point, which shows where it lies) when it is beside or behind the
// camera, and a blend of both in between. The markers are those of the
// latest Game tick: the application empties the list as each tick begins.
//
// Main thread only; each variable write takes FlashLock().
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/string.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/wstring.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class Entity;
class FlashMovieInstance;
struct ScreenView;

struct HudIcon {
    // Referenced while held.
    EntityRef entity;
    // A skeleton joint to place the marker at; empty: none.
    Name joint;
    String type;
    // "default", "warning" ...
    String state;
    WString info;
    // Added to the marker's position, turned by the entity's orientation.
    vec3 offset{0.0f, 0.0f, 0.0f};
    // Appended to the entity's name; empty: none.
    String nameSuffix;
};

class HudIconList {
public:
    // The angles off the camera's axis between which a marker moves from
    // its projected point to its edge point (degrees).
    static constexpr float kProjectedLimitDegrees = 60.0f;
    static constexpr float kEdgeLimitDegrees = 70.0f;

    virtual ~HudIconList() = default;

    // One marker over entity for the current frame; the texts are copied
    // (null: empty).
    virtual void AddIcon(Entity* entity, const Name& joint, const char* type, const char* state, const WString& info,
                         const vec3& offset, const char* nameSuffix);
    // Writes the markers whose entities still exist to movie's IconsName,
    // IconsPosX, IconsPosY, IconsType, IconsState and IconsInfo (elements
    // 0 .. n-1) and nIcons = n; a marker whose entity is gone is skipped.
    // Without the local player's camera no marker is placed (nIcons = 0).
    // Nothing for a null movie.
    virtual void PushToFlash(FlashMovieInstance* movie);
    // Releases every record; the storage is kept.
    virtual void Clear() { m_icons.Clear(); }

    const Array<HudIcon>& Icons() const { return m_icons; }

    // A marker's place on the stage (pixels, not truncated): (0, 0) without
    // an entity; far off the stage for an entity without a transform.
    static vec2 ScreenPosition(Entity* entity, const Name& joint, const vec3& offset, const ScreenView& camera);

private:
    Array<HudIcon> m_icons;
};

}  // namespace Yx
