// The check of the input message codes for tests/support/registrations.h,
// for test programs that link the lock-step library.
#pragma once
#include <memory>
#include <string>

#include "sim/lockstep/input_message.h"
#include "support/registrations.h"

namespace Yx::test {

// A new message of the code's factory carries the code and player index 0.
inline std::string InputCodeProblems(uint8_t code) {
    if (!InputMessageRegistry::IsRegistered(code))
        return "not registered";
    const std::unique_ptr<InputMessage> message(InputMessageRegistry::Create(code));
    if (message == nullptr)
        return "its factory made nothing";
    std::string problems;
    if (message->Type() != code)
        problems += " type code " + std::to_string(message->Type());
    if (message->PlayerIndex() != 0)
        problems += " player index " + std::to_string(message->PlayerIndex());
    return problems;
}

inline const bool g_inputCodesChecked = (g_inputCodeProblems = &InputCodeProblems, true);

}  // namespace Yx::test
