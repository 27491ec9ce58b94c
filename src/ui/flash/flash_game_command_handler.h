// FlashGameCommandHandler: the game's answer to the commands its movies send
// that the interface does not know itself. The Flash manager owns the one
// installed handler and offers it each such command.
#pragma once
#include <cstdint>

namespace Yx {

class FlashMovieInstance;

class FlashGameCommandHandler {
public:
    virtual ~FlashGameCommandHandler() = default;
    // hash: HashStringN of the command's name (its text up to the first "("
    // or the end), at nameEnd; arguments: the text the movie sent with it;
    // movie: the sender, which receives any answer. True when handled.
    // Called under the Flash lock, while the movie advances or takes input.
    virtual bool HandleCommand(uint32_t hash, const char* command, const char* nameEnd, const char* arguments,
                               FlashMovieInstance& movie) = 0;
};

}  // namespace Yx
