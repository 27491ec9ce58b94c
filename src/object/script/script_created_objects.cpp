#include "object/script/script_created_objects.h"

#include "core/array.h"
#include "object/entity/component.h"
#include "object/entity/message.h"

namespace Yx {
namespace {

// An object and its exposure id, which tells it from a later object at the
// same address once it is gone.
struct KeptObject {
    RTTIObject* object;
    uint64_t id;
};

Array<KeptObject>& Kept() {
    static Array<KeptObject> kept(kMEMTAG_Lua);
    return kept;
}

}  // namespace

void KeepScriptCreatedObject(RTTIObject* object) {
    if (object == nullptr)
        return;
    // The release below tells a freed object by the registry.
    const uint64_t id = RTTIObject::Expose(object);
    if (Message* message = RTTICast<Message>(object))
        message->AddRef();
    Kept().PushBack({object, id});
}

void ForgetScriptCreatedObject(RTTIObject* object) {
    // Messages stay until the release drops their reference.
    if (object == nullptr || RTTICast<Message>(object) != nullptr)
        return;
    Array<KeptObject>& kept = Kept();
    for (uint32_t i = 0; i < kept.Count(); ++i) {
        if (kept[i].object == object && kept[i].id == object->ExposureId()) {
            kept.RemoveAt(i);
            return;
        }
    }
}

void ReleaseScriptCreatedObjects() {
    Array<KeptObject> kept(static_cast<Array<KeptObject>&&>(Kept()));
    for (const KeptObject& entry : kept) {
        // Kept objects may have been freed by their later owner meanwhile,
        // and another object may sit at the address now.
        RTTIObject* object = RTTIObject::FindExposed(entry.id);
        if (object != entry.object)
            continue;
        if (Message* message = RTTICast<Message>(object)) {
            message->Release();
        } else if (Component* component = RTTICast<Component>(object)) {
            if (component->GetEntity() == nullptr && !component->IsDestroyed())
                delete component;
        }
    }
}

}  // namespace Yx
