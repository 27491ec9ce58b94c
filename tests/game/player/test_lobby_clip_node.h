// A clip node for the lobby controller's tests: its phase is its play time
// and nothing else happens.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>

#include "animation/blend_node.h"

namespace Yx::test {

class LobbyClipNode : public BlendNode {
public:
    LobbyClipNode(float start, float speed) : BlendNode(kKind_Clip), phase(start), speed(speed) {}
    float GetPhase() const override { return phase; }
    void SetPhase(float fraction) override { phase = fraction; }
    BlendNode* Clone(const AnimMap*) override { return nullptr; }
    bool CopyStateTo(const AnimMap*, BlendNode*) override { return false; }
    bool Update(float, float) override { return true; }
    bool FireEvents(uint8_t*) override { return false; }
    void FlushEvents() override {}
    float phase;
    float speed;
};

}  // namespace Yx::test
