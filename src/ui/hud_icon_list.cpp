#include "ui/hud_icon_list.h"

#include "object/entity/entity.h"

namespace Yx {

void HudIconList::AddIcon(Entity* entity, const Name& type, const char* icon, const char* state, const WString& info,
                          const vec3& offset, const char* extra) {
    HudIcon record;
    record.entity = entity != nullptr ? entity->Handle() : kNoEntity;
    record.type = type;
    record.icon = String(icon != nullptr ? icon : "");
    record.state = String(state != nullptr ? state : "");
    record.info = info;
    record.offset = offset;
    record.extra = String(extra != nullptr ? extra : "");
    m_icons.PushBack(record);
}

}  // namespace Yx
