#include "object/script/script_created_objects.h"

#include "core/array.h"
#include "object/entity/component.h"
#include "object/entity/message.h"

namespace Yx {
namespace {

Array<RTTIObject*>& Kept() {
    static Array<RTTIObject*> kept(kMEMTAG_Lua);
    return kept;
}

}  // namespace

void KeepScriptCreatedObject(RTTIObject* object) {
    if (object == nullptr)
        return;
    // The release below tells a freed object by the registry.
    RTTIObject::Expose(object);
    if (Message* message = RTTICast<Message>(object))
        message->AddRef();
    Kept().PushBack(object);
}

void ForgetScriptCreatedObject(RTTIObject* object) {
    // Messages stay until the release drops their reference.
    if (RTTICast<Message>(object) == nullptr)
        Kept().Remove(object);
}

void ReleaseScriptCreatedObjects() {
    Array<RTTIObject*> kept(static_cast<Array<RTTIObject*>&&>(Kept()));
    for (RTTIObject* object : kept) {
        // Kept pointers may have been freed by their later owner meanwhile.
        if (!RTTIObject::IsLive(object))
            continue;
        if (Message* message = RTTICast<Message>(object)) {
            message->Release();
        } else if (Component* component = RTTICast<Component>(object)) {
            if (component->GetEntity() == nullptr && !component->IsDestroyed())
                delete component;
        }
    }
}

uint32_t ScriptCreatedObjectCount() { return Kept().Count(); }

}  // namespace Yx
