// The lobby callbacks of the tests: every event as one short line
// ("2 0": a result added with identifier 0).
#pragma once
#include <string>
#include <vector>

#include "net/net_lobby.h"

namespace Yx::test {

class LobbyRecorder : public NetLobbyCallbacks {
public:
    void OnLobbyEvent(int32_t kind, uint32_t result) override {
        lines.push_back(std::to_string(kind) + " " + std::to_string(result));
    }

    // Lines since the last call, then forgets them.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

    std::vector<std::string> lines;
};

}  // namespace Yx::test
