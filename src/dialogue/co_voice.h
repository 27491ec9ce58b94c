// CoVoice: the voice of an entity that speaks dialog (the mission's two
// radio speakers, the commander and the companion). Its dialog sets are
// found by name in the voice's table (made on first use); each set holds
// the listeners told when it finishes.
//
// Until dialog playback exists a set plays nothing: PlayDialogSet answers
// false and a set finishes only when CompleteDialogSet says so (tests, and
// later the playback). A line said by name or by cue is taken without a
// sound (accepted, not sounded) and becomes the current line until
// CompleteLine ends it (the playback, later) or another line replaces it;
// either way the line's listeners are told once. Threading: main thread
// only.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/name.h"
#include "object/entity/component.h"

namespace Yx {

class CoVoice;
class DialogSetCompletedListener;
class DialogSets;
class Entity;
template <class T>
class RsRef;

// Told when the line a voice is saying ends.
class VoiceLineCompletedListener {
public:
    virtual ~VoiceLineCompletedListener() = default;
    virtual void OnVoiceLineCompleted(const Name& set, const SoundCue& cue, Entity* speaker) = 0;
};

// The base of every voice: what combat asks of a voice is to say a dialog
// event by name ("DT_LowHealthComplaint", "DT_KillingBlow"); the voice
// decides whether it speaks. Until dialog events are played it says
// nothing (false).
class CoVoiceBase : public Component {
    YX_RTTI_DECLARE(CoVoiceBase)
public:
    ~CoVoiceBase() override = default;
    virtual bool SayDialogEvent(const Name& event) { return false; }
    // Plays a line of the entity's dialog set of that name; false when
    // nothing started (nothing plays yet).
    virtual bool PlayDialogByName(const Name& set) { return false; }
};

class CoVoice : public CoVoiceBase {
    YX_RTTI_DECLARE(CoVoice)
public:
    struct DialogSet {
        Name name;
        Array<DialogSetCompletedListener*> listeners;
    };

    CoVoice() = default;
    ~CoVoice() override = default;

    // Set for the companion, cleared for the commander.
    bool companion = false;

    DialogSet* FindDialogSet(const Name& name);
    // The set of that name, added when absent.
    DialogSet* AddDialogSet(const Name& name);
    // The set of that name, added from resource when absent: null when the
    // resource does not load. Until dialogue playback reads the sets'
    // lines, a set comes from a loaded resource by its name alone.
    DialogSet* AddDialogSet(const Name& name, const RsRef<DialogSets>& resource);
    // Starts the set (added when absent); false when nothing plays.
    virtual bool PlayDialogSet(const Name& name);
    virtual void StopSpeaking() {}
    // Appends listener to the set's list (the set is added when absent).
    void AddDialogSetListener(const Name& name, DialogSetCompletedListener& listener);
    // Removes listener from the set's list; nothing when either is absent.
    void RemoveDialogSetListener(const Name& name, DialogSetCompletedListener& listener);
    // The set finished: each of its listeners is told, over a copy of the
    // list and only while still listed.
    void CompleteDialogSet(const Name& name);
    uint32_t DialogSetCount() const { return m_sets.Count(); }
    bool PlayDialogByName(const Name& set) override { return PlayDialogSet(set); }

    // The line being said.
    struct CurrentLine {
        Name set;
        SoundCue cue;
        int32_t priority = 0;
        bool active = false;
        Array<VoiceLineCompletedListener*> listeners;
    };
    // A line of set at priority (SayLinePriority). Answers whether it was
    // taken; notSounded tells a taken line that makes no sound.
    virtual bool SayLine(const Name& set, int32_t priority, bool interrupt, bool& notSounded);
    // The cue itself, said as a line of set.
    virtual bool SayCue(const SoundCue& cue, const Name& set, int32_t priority, float volume, bool interrupt,
                        bool& notSounded);
    const CurrentLine& GetCurrentLine() const { return m_line; }
    // Listens to the current line (once per listener); removal by value.
    void AddLineListener(VoiceLineCompletedListener& listener);
    void RemoveLineListener(VoiceLineCompletedListener& listener);
    // The current line ended: its listeners are told in order, each once
    // and only while still listed. Nothing without a line.
    void CompleteLine();

private:
    void TakeLine(const Name& set, const SoundCue& cue, int32_t priority);

    Array<DialogSet> m_sets;
    CurrentLine m_line;
    // The listeners of a line ending, while they are told.
    Array<VoiceLineCompletedListener*> m_telling;
};

}  // namespace Yx
