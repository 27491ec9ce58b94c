/*
 * Start-up runs in two steps: Request resolves the story names and queues their loads, and Start
 * later builds the string tables from those same references. The base story alone decides which
 * languages can be chosen.
 */
#include "dialogue/strings/game_stories.h"

#include "dialogue/strings/string_table_manager.h"
#include "resources/rs_pack_mount.h"

namespace Yx {

void GameStories::Request() {
    for (uint32_t i = 0; i < kCount; ++i) {
        stories[i] = StoryRef::Resolve(kNames[i]);
        StringTableManager::RequestStory(stories[i]);
    }
}

StringTableManager* GameStories::Start(int32_t configuredLanguage, bool voiceLoadDisabled, bool mountPack) const {
    LineCode::ReserveTables();
    StringTableManager* tables = StringTableManager::Create();
    if (tables == nullptr)
        return nullptr;
    tables->SetVoiceLoadDisabled(voiceLoadDisabled);
    // Must precede Offers, which searches the language list that SetBaseStory fills.
    tables->SetBaseStory(stories[0]);
    const int32_t language = tables->Offers(configuredLanguage) ? configuredLanguage : int32_t(kLANG_enUS);
    if (tables->LoadVoiceLanguage(language))
        tables->LoadTextLanguage(language);
    if (mountPack)
        Rs_MountLocalizationPack(language);
    // Added last, so each story loads straight into the languages chosen above.
    for (uint32_t i = 1; i < kCount; ++i)
        if (!tables->HasStory(stories[i]))
            tables->AddStory(stories[i]);
    return tables;
}

}  // namespace Yx
