// CoVoice: the voice of an entity that speaks dialog (the mission's two
// radio speakers, the commander and the companion). Its dialog sets are
// found by name in the voice's table (made on first use); each set holds
// the listeners told when it finishes.
//
// Until dialog playback exists a set plays nothing: PlayDialogSet answers
// false and a set finishes only when CompleteDialogSet says so (tests, and
// later the playback). Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "object/entity/component.h"

namespace Yx {

class DialogSetCompletedListener;

// The base of every voice: what combat asks of a voice is to say a dialog
// event by name ("DT_LowHealthComplaint", "DT_KillingBlow"); the voice
// decides whether it speaks. Until dialog events are played it says
// nothing (false).
class CoVoiceBase : public Component {
    YX_RTTI_DECLARE(CoVoiceBase)
public:
    ~CoVoiceBase() override = default;
    virtual bool SayDialogEvent(const Name& event) { return false; }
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

private:
    Array<DialogSet> m_sets;
};

}  // namespace Yx
