// HudIconList: the icons a HUD shows over entities in the current frame
// (teammates, defense targets, markers). Each frame the game adds the icons
// it wants and pushes the list to the movie's icon arrays, then clears it.
//
// Until the mission HUD's movie exists, pushing only counts: the records
// are kept for the frame and nothing is drawn. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/string.h"
#include "core/vec3.h"
#include "core/wstring.h"
#include "object/entity/entity_handle.h"

namespace Yx {

class Entity;

struct HudIcon {
    // The entity's handle word for the frame only: the list is cleared
    // every frame, so it holds no reference (the icon of an entity gone
    // meanwhile resolves to nothing).
    EntityHandle entity = kNoEntity;
    Name type;
    String icon;
    // "default", "warning".
    String state;
    WString info;
    vec3 offset{0.0f, 0.0f, 0.0f};
    String extra;
};

class HudIconList {
public:
    virtual ~HudIconList() = default;
    // One icon record over entity for the current frame.
    virtual void AddIcon(Entity* entity, const Name& type, const char* icon, const char* state, const WString& info,
                         const vec3& offset, const char* extra);
    // Hands the frame's icons to the movie (none yet: counted).
    virtual void PushToFlash() { ++m_pushes; }
    virtual void Clear() { m_icons.Clear(); }

    const Array<HudIcon>& Icons() const { return m_icons; }
    uint32_t PushCount() const { return m_pushes; }

private:
    Array<HudIcon> m_icons;
    uint32_t m_pushes = 0;
};

}  // namespace Yx
