#include "ui/flash/flash_command_handler.h"

#include "ui/flash/flash_manager.h"

namespace Yx {

void FlashFSCommandHandler::Callback(flashkit::MovieView*, const char* command, const char* argument) {
    if (m_current != nullptr)
        m_manager.OfferGameCommand(command, argument, *m_current);
}

}  // namespace Yx
