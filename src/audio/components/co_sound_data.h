// CoSoundData: the sound groups its entity needs. Each named group gains a
// user while the component is on its entity; once a group's last user goes,
// the audio manager frees its data five seconds later unless someone takes
// it again first. Loading is the audio manager's, never this component's.
//
// Presentation: group counts decide only which sound data stay loaded.
// Threading: main thread (the entity's add and remove paths).
#pragma once

#include "core/array.h"
#include "core/name.h"
#include "object/entity/component.h"

namespace Yx {

class CoSoundData : public Component {
    YX_RTTI_DECLARE(CoSoundData)
public:
    static const AttributeList& GetAttributeList();

    // A user of each non-empty name a loaded project lists.
    void OnAdded() override;
    // Gives back what OnAdded took.
    void OnRemoved() override;

    Array<Name> soundGroups;

private:
    Array<Name> m_acquired;  // the groups OnAdded took, given back once
};

}  // namespace Yx
