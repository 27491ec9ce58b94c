// The game's stories and the start-up of its string tables, shared by the
// application and the headless mission runner so that both show and time
// the same lines.
#pragma once
#include <cstdint>

#include "dialogue/strings/story.h"

namespace Yx {

class StringTableManager;

struct GameStories {
    static constexpr uint32_t kCount = 4;
    // The base story first, then the patch's, the content pack's and the
    // platform's.
    static constexpr const char* kNames[kCount] = {"StringTable/Vantor", "StringTable/Patch1", "StringTable/DLC1",
                                                   "StringTable/KTPC"};

    // Resolves the stories and starts loading those that resolve, so that
    // they load while the rest of the start-up goes on.
    void Request();
    // Reserves the line-code tables, creates the manager and makes the base
    // story its base; loads the configured language when it is offered,
    // else language 0 (voice first, texts when the voice loaded), mounts
    // that language's pack when mountPack; then adds each other story not
    // listed yet. Answers the manager (null when it cannot be made).
    StringTableManager* Start(int32_t configuredLanguage, bool voiceLoadDisabled, bool mountPack) const;

    StoryRef stories[kCount];
};

}  // namespace Yx
