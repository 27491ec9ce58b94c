#include "dialogue/co_voice.h"

#include <utility>

#include "dialogue/dialog_set_listener.h"
#include "dialogue/dialog_sets.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoVoiceBase, Component)
YX_RTTI_DEFINE(CoVoice, CoVoiceBase)

CoVoice::DialogSet* CoVoice::FindDialogSet(const Name& name) {
    for (DialogSet& set : m_sets)
        if (set.name == name)
            return &set;
    return nullptr;
}

CoVoice::DialogSet* CoVoice::AddDialogSet(const Name& name) {
    if (DialogSet* set = FindDialogSet(name))
        return set;
    DialogSet set;
    set.name = name;
    if (m_sets.PushBack(std::move(set)) < 0)
        return nullptr;
    return &m_sets.Back();
}

CoVoice::DialogSet* CoVoice::AddDialogSet(const Name& name, const RsRef<DialogSets>& resource) {
    if (DialogSet* set = FindDialogSet(name))
        return set;
    return resource.IsValid() && resource.Get() != nullptr ? AddDialogSet(name) : nullptr;
}

bool CoVoice::PlayDialogSet(const Name& name) {
    AddDialogSet(name);
    return false;
}

void CoVoice::AddDialogSetListener(const Name& name, DialogSetCompletedListener& listener) {
    if (DialogSet* set = AddDialogSet(name))
        set->listeners.PushBack(&listener);
}

void CoVoice::RemoveDialogSetListener(const Name& name, DialogSetCompletedListener& listener) {
    if (DialogSet* set = FindDialogSet(name)) {
        const int32_t index = set->listeners.Find(&listener);
        if (index >= 0)
            set->listeners.RemoveAt(uint32_t(index));
    }
}

void CoVoice::CompleteDialogSet(const Name& name) {
    const DialogSet* set = FindDialogSet(name);
    if (set == nullptr)
        return;
    const Array<DialogSetCompletedListener*> told = set->listeners;
    for (DialogSetCompletedListener* listener : told) {
        // A listener told earlier may have removed a later one (or the set
        // may have moved as others were added).
        set = FindDialogSet(name);
        if (set != nullptr && set->listeners.Find(listener) >= 0)
            listener->OnDialogSetCompleted(name);
    }
}

void CoVoice::TakeLine(const Name& set, const SoundCue& cue, int32_t priority) {
    CompleteLine();
    m_line.set = set;
    m_line.cue = cue;
    m_line.priority = priority;
    m_line.active = true;
}

bool CoVoice::SayLine(const Name& set, int32_t priority, bool, bool& notSounded) {
    TakeLine(set, SoundCue(), priority);
    notSounded = true;
    return true;
}

bool CoVoice::SayCue(const SoundCue& cue, const Name& set, int32_t priority, float, bool, bool& notSounded) {
    TakeLine(set, cue, priority);
    notSounded = true;
    return true;
}

void CoVoice::AddLineListener(VoiceLineCompletedListener& listener) {
    if (m_line.listeners.Find(&listener) < 0)
        m_line.listeners.PushBack(&listener);
}

void CoVoice::RemoveLineListener(VoiceLineCompletedListener& listener) {
    int32_t index = m_line.listeners.Find(&listener);
    if (index >= 0)
        m_line.listeners.RemoveAt(uint32_t(index));
    index = m_telling.Find(&listener);
    if (index >= 0)
        m_telling[uint32_t(index)] = nullptr;
}

void CoVoice::CompleteLine() {
    if (!m_line.active)
        return;
    const CurrentLine ended = std::move(m_line);
    m_line = CurrentLine();
    // A listener told may say the next line (listened to afresh) or remove
    // a listener not told yet.
    m_telling = ended.listeners;
    for (uint32_t i = 0; i < m_telling.Count(); ++i)
        if (VoiceLineCompletedListener* listener = m_telling[i])
            listener->OnVoiceLineCompleted(ended.set, ended.cue, GetEntity());
    m_telling.Clear();
}

}  // namespace Yx
