/*
 * Makes a speaker's voice say a line or a cue, with optional body and face animations, and lasts
 * until the voice reports the end. OnActivate starts the voice, then adds the animation nodes to
 * the speaker's blend stack. From then on the action is driven by callbacks: the voice's
 * completion sets a flag that OnTick polls, and a node's deletion clears the pointer held to it.
 * OnDeactivate and the destructor detach the action from the nodes, which can outlive it.
 */
#include "dialogue/say_line_action.h"

#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(SayLineAction, Action)

namespace {

CoVoice* SpeakerVoice(const Entity* speaker) { return speaker != nullptr ? speaker->GetComponent<CoVoice>() : nullptr; }

}  // namespace

SayLineAction::SayLineAction(Entity* speaker, LineCode line, int32_t priority, const RsRef<AnimResource>& face,
                             const RsRef<AnimResource>& body, bool loopFace, bool voiceFlag, int32_t faceLayer,
                             int32_t bodyLayer)
    : m_line(line),
      m_priority(priority),
      m_loopFace(loopFace),
      m_voiceFlag(voiceFlag),
      m_body(body),
      m_face(face),
      m_bodyLayer(bodyLayer),
      m_faceLayer(faceLayer) {
    m_speaker.Set(speaker);
}

// Passes an invalid LineCode on purpose: that is what makes OnActivate and IsOwnLine work with
// m_cue instead of m_line.
SayLineAction::SayLineAction(Entity* speaker, const SoundCue& cue, int32_t priority, const RsRef<AnimResource>& face,
                             const RsRef<AnimResource>& body, bool loopFace, bool voiceFlag, int32_t faceLayer,
                             int32_t bodyLayer)
    : SayLineAction(speaker, LineCode(), priority, face, body, loopFace, voiceFlag, faceLayer, bodyLayer) {
    m_cue = cue;
}

SayLineAction::~SayLineAction() {
    // The stack may still hold these nodes; a listener left in place would have them call a
    // destroyed action when they are deleted.
    for (BlendNode_Control* node : {m_bodyNode, m_faceNode})
        if (node != nullptr)
            node->SetDeleteListener(nullptr);
    if (m_listening)
        if (CoVoice* voice = SpeakerVoice(m_speaker.Peek()))
            voice->RemoveLineListener(*this);
}

// With a valid line code the cue is ignored, and without one the cues are matched by name alone.
bool SayLineAction::IsOwnLine(LineCode line, const SoundCue& cue) const {
    return m_line.IsValid() ? line == m_line : cue.name == m_cue.name;
}

bool SayLineAction::IsOwnLine(const CoVoice& voice) const {
    const VoiceLine* line = voice.GetActiveLine();
    return line != nullptr && IsOwnLine(line->line, line->cue);
}

void SayLineAction::Trace(const char* label) const {
    const Entity* owner = GetOwner() != nullptr ? GetOwner()->GetEntity() : nullptr;
    if (owner != nullptr)
        WriteSyncTraceNameLine(owner->GetWorld(), label, owner->CStr());
}

void SayLineAction::OnActivate() {
    Entity* speaker = m_speaker.Get();
    CoVoice* voice = SpeakerVoice(speaker);
    if (voice == nullptr)
        return;
    bool notSounded = false;
    // The voice fills notSounded, which below decides about the animations but not about
    // m_started.
    m_started = m_line.IsValid() ? voice->SayLine(m_line, m_priority, m_voiceFlag, &notSounded)
                                 : voice->SayCue(m_cue, LineCode(), m_priority, kVolume, m_voiceFlag, &notSounded);
    // A successful start is not taken as proof that this line is the active one, so the voice is
    // asked before listening to it.
    if (m_started && IsOwnLine(*voice)) {
        voice->AddLineListener(*this);
        m_listening = true;
    }
    CoSkeleton* skeleton = CoSkeleton::Of(speaker);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    // A line that started but did not sound gets no animation, yet OnTick still reports InProgress
    // until its completion arrives.
    if (!m_started || notSounded || stack == nullptr)
        return;
    if (m_body.IsValid()) {
        Trace("SayLineAction body begin");
        auto* node = new BlendNode_Control(m_body, false, BlendNode_Control::Spine1JointName(), 0);
        node->SetDeleteListener(this);
        // The node is remembered once the stack has accepted it; a refused node still belongs to
        // this action and is deleted here.
        if (stack->AddNode(node, m_bodyLayer, kBlendTime, kBlendTime))
            m_bodyNode = node;
        else
            delete node;
        Trace("SayLineAction body end");
    }
    if (m_face.IsValid()) {
        Trace("SayLineAction face begin");
        auto* node = new BlendNode_Control(m_face, m_loopFace, BlendNode_Control::HeadJointName(), 0);
        // With no face joints listed, the node keeps the joints it was built with from the head
        // joint.
        const Array<Name>& faceJoints = skeleton->FaceJoints();
        if (!faceJoints.IsEmpty())
            node->TakeRestrictedJoints(faceJoints.Data(), int32_t(faceJoints.Count()));
        node->SetDeleteListener(this);
        if (stack->AddNode(node, m_faceLayer, kBlendTime, kBlendTime))
            m_faceNode = node;
        else
            delete node;
        Trace("SayLineAction face end");
    }
}

Action::Status SayLineAction::OnTick(float) {
    // Completion is tested first because m_started stays true after the line ends; the other order
    // would never report success.
    if (m_completed)
        return Succeeded;
    return m_started ? InProgress : Failed;
}

void SayLineAction::OnVoiceLineCompleted(LineCode line, const SoundCue& cue, Entity* speaker) {
    // The null test matters: if the speaker is gone, Peek may be null too, and two nulls would
    // compare equal.
    if (speaker != nullptr && speaker == m_speaker.Peek() && IsOwnLine(line, cue))
        m_completed = true;
}

bool SayLineAction::OnNodeDelete(BlendNode* node) {
    // Dropping the pointer here keeps OnDeactivate and the destructor from touching a node that is
    // being deleted.
    node->SetDeleteListener(nullptr);
    if (node == m_bodyNode)
        m_bodyNode = nullptr;
    if (node == m_faceNode)
        m_faceNode = nullptr;
    return true;
}

void SayLineAction::OnDeactivate() {
    // Without a speaker there is no stack to reach, so the node listeners stay set until the nodes
    // go or the destructor clears them.
    Entity* speaker = m_speaker.Get();
    if (speaker == nullptr)
        return;
    CoVoice* voice = SpeakerVoice(speaker);
    if (voice != nullptr && m_listening && IsOwnLine(*voice))
        voice->RemoveLineListener(*this);
    m_listening = false;
    CoSkeleton* skeleton = CoSkeleton::Of(speaker);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    if (stack == nullptr)
        return;
    // The body fades out over kBodyFadeOut, while the face below is handed to StopNode with no
    // fade time. Both pointers are then forgotten, since the stack decides how long the nodes live
    // on.
    if (m_bodyNode != nullptr) {
        stack->FadeOutNode(m_bodyNode, kBodyFadeOut);
        m_bodyNode->SetDeleteListener(nullptr);
        m_bodyNode = nullptr;
    }
    if (m_faceNode != nullptr) {
        stack->StopNode(m_faceNode);
        m_faceNode->SetDeleteListener(nullptr);
        m_faceNode = nullptr;
    }
}

}  // namespace Yx
