// DialogSetCompletedListener: told when a voice's dialog set finishes. The
// mission notifications that wait for a line implement it; the voice's
// dialog sets hold it (CoVoice::AddDialogSetListener), not owning it.
#pragma once

namespace Yx {

class Name;

class DialogSetCompletedListener {
public:
    virtual ~DialogSetCompletedListener() = default;
    // The set of that name finished.
    virtual void OnDialogSetCompleted(const Name& dialogSet) = 0;
};

}  // namespace Yx
