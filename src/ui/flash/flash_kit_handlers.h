// The kit's handlers that do nothing: the log (every kit message is
// discarded) and the user-event handler (every user event is ignored).
//
// Ownership: the kit state owns them; loaders and definitions borrow them.
#pragma once
#include "platform/flash/kit_handlers.h"

namespace Yx {

class FlashLogger final : public flashkit::Log {
public:
    void LogMessage(const char*) override {}
};

class FlashUserEventHandler final : public flashkit::UserEventHandler {
public:
    void HandleUserEvent(flashkit::MovieView*, const flashkit::UserEvent&) override {}
};

}  // namespace Yx
