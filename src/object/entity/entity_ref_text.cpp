#include "object/entity/entity_ref.h"
#include "object/text/text_data_hooks.h"
#include "object/text/text_value.h"

namespace Yx {

bool TextValue<EntityRef>::Write(TextOutputDataStream& stream, const EntityRef& value) {
    WriteEntityHandle(stream, value.Handle());
    return true;
}

// The resolver answers an uncounted handle; the reference takes its own count.
bool TextValue<EntityRef>::Read(TextInputDataStream& stream, EntityRef& value) {
    int32_t handle = kNoEntity;
    if (!ReadEntityHandle(stream, handle))
        return false;
    value = EntityRef::FromHandle(handle);
    return true;
}

}  // namespace Yx
