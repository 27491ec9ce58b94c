// Objects a script made that nothing owns yet: components from
// CreateComponent not yet added to an entity, and messages from
// CreateMessage. They are kept here (a message with a reference) until the
// next script tick or the state's close, when the ones still unowned are
// freed, so a script that drops them leaks nothing.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class RTTIObject;

// Keeps object (a Component or a Message; a message gains a reference).
void KeepScriptCreatedObject(RTTIObject* object);
// Stops keeping object (it found an owner); a kept message keeps the
// reference until the release.
void ForgetScriptCreatedObject(RTTIObject* object);
// Deletes every kept component that is still live, on no entity and not
// queued for deletion, and releases every kept message; empties the list.
void ReleaseScriptCreatedObjects();

}  // namespace Yx
