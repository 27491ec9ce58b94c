// SayLineAction: makes a character speak one voice line and animate while
// it speaks. It asks the speaker's voice to say a line (or one cue),
// listens for that line's completion, and meanwhile plays an optional
// body clip from "Spine1" and an optional face clip on "Head" restricted
// to the skeleton's face joints. It succeeds when the voice completes the
// line and fails when the voice did not take it (or the speaker is gone).
//
// Lock-step: the voice's answers (taken, not sounded, completion) are
// Game-world answers, the same on every peer; only a line's sound is local.
// Ownership: the nodes belong to the speaker's blend stack; the action
// forgets them when the stack deletes them. Threading: main thread, inside
// the Game world's tick (the delete listener in the stack's task).
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "animation/blend_node.h"
#include "audio/data/sound_cue.h"
#include "core/name.h"
#include "dialogue/line_codes/line_code.h"
#include "dialogue/co_voice.h"
#include "object/entity/action.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class BlendNode_Control;

class SayLineAction : public Action, public VoiceLineCompletedListener, public BlendNode::DeleteListener {
    YX_RTTI_DECLARE(SayLineAction)
public:
    static constexpr float kBlendTime = 0.1f;    // seconds, both nodes in and out
    static constexpr float kBodyFadeOut = 0.5f;  // seconds, on deactivation
    static constexpr float kVolume = 1.0f;

    SayLineAction() = default;
    // A localised line.
    SayLineAction(Entity* speaker, LineCode line, int32_t priority, const RsRef<AnimResource>& face,
                  const RsRef<AnimResource>& body, bool loopFace, bool voiceFlag, int32_t faceLayer, int32_t bodyLayer);
    // The cue itself.
    SayLineAction(Entity* speaker, const SoundCue& cue, int32_t priority, const RsRef<AnimResource>& face,
                  const RsRef<AnimResource>& body, bool loopFace, bool voiceFlag, int32_t faceLayer, int32_t bodyLayer);
    // Unhooks the nodes and the voice line still held.
    ~SayLineAction() override;

    bool IsStarted() const { return m_started; }
    bool IsCompleted() const { return m_completed; }
    BlendNode_Control* BodyNode() const { return m_bodyNode; }
    BlendNode_Control* FaceNode() const { return m_faceNode; }

    void OnActivate() override;
    void OnDeactivate() override;
    Status OnTick(float dt) override;
    // A leaf: the tick's answer stands.
    Status OnThink(float) override { return GetStatus(); }

    void OnVoiceLineCompleted(LineCode line, const SoundCue& cue, Entity* speaker) override;
    bool OnNodeDelete(BlendNode* node) override;

private:
    // The voice's current line is this action's line.
    bool IsOwnLine(const CoVoice& voice) const;
    bool IsOwnLine(LineCode line, const SoundCue& cue) const;
    void Trace(const char* label) const;

    EntityRef m_speaker;
    LineCode m_line;
    SoundCue m_cue;
    int32_t m_priority = 0;
    bool m_completed = false;
    bool m_started = false;
    bool m_loopFace = false;
    bool m_voiceFlag = false;
    RsRef<AnimResource> m_body;
    RsRef<AnimResource> m_face;
    int32_t m_bodyLayer = 0;
    int32_t m_faceLayer = 0;
    BlendNode_Control* m_faceNode = nullptr;
    BlendNode_Control* m_bodyNode = nullptr;
    bool m_listening = false;
};

}  // namespace Yx
