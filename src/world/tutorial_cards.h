// Tutorial cards: Flash panels of the tutorial (a title, information lines
// and a sound) drawn by the movie of the card's template. Cards come from
// TutorialCardSet resources, looked up by name through the rules that own
// the manager. While a card is up in a single-player game the game is
// paused, and the local HUD is hidden in every game.
//
// Presentation only: the movie, its variables and sound, and the HUD hide
// count are this machine's. The pause is requested only in a game of one
// player, so no peer ever waits on it; a movie that fails to load here
// requests none.
//
// Ownership: a set owns its cards; the rules own one manager. Threading:
// main thread (scripts, cutscene commands, the rules' teardown); movie
// variables are written under the Flash lock, one variable at a time.
#pragma once
#include <cstdint>
#include <functional>

#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/string.h"
#include "dialogue/line_codes/line_code.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"

namespace Yx {

class AttributeList;
class FlashMovieInstance;
class TextInputDataStream;
struct Rs_Descriptor;

struct TutorialCard : Object {
    YX_RECORD_DECLARE(TutorialCard)
public:
    static const AttributeList& GetAttributeList();

    Name cardName;
    // Names the movie: "UI/Flash/TC_<template>/TC_<template>".
    Name tutorialCardTemplate;
    LineCode nameLineCode;
    Array<LineCode> infoLineCodes;
    SoundCue cardSoundCue = DefaultSoundCue();

    static SoundCue DefaultSoundCue();
};

// Resource "TutorialCardSet": cards by the name written before each.
class TutorialCardSet : public Object {
    YX_RECORD_DECLARE(TutorialCardSet)
public:
    TutorialCardSet() = default;
    ~TutorialCardSet();
    TutorialCardSet(const TutorialCardSet&) = delete;
    TutorialCardSet& operator=(const TutorialCardSet&) = delete;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The card of that name, or null.
    const TutorialCard* Find(const Name& name) const;
    // Takes card (replacing and freeing one of that name).
    void Add(const Name& name, TutorialCard* card);

    HashTable<Name, TutorialCard*> tutorialCards;
};

class TutorialCardManager {
public:
    // Answers the card of a name from the owning rules' set (null: none).
    using CardLookup = std::function<const TutorialCard*(const Name&)>;

    explicit TutorialCardManager(CardLookup lookup) : m_lookup(std::move(lookup)) {}
    // Takes a shown card down as HideTutorialCard does.
    ~TutorialCardManager();
    TutorialCardManager(const TutorialCardManager&) = delete;
    TutorialCardManager& operator=(const TutorialCardManager&) = delete;

    // Shows the named card (a card up is taken down first); false when
    // disabled, for an unknown card, or when its movie cannot be loaded.
    bool ShowTutorialCard(const Name& name);
    // Takes the card down and gives back the pause it holds.
    void HideTutorialCard();
    // Gives back the pause and shows the HUD; the card stays up.
    void UnPause();
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    bool IsPaused() const { return m_paused; }
    FlashMovieInstance* CurrentMovie() const { return m_movie; }
    // The set's name of the card up; empty when none is.
    const Name& CurrentCardName() const { return m_cardName; }

    // "UI/Flash/TC_<name>/TC_<name>"; empty for a name that could leave the
    // movie folder (a path separator or "..").
    static String MoviePath(const Name& templateName);

private:
    void ReleaseHolds();

    CardLookup m_lookup;
    FlashMovieInstance* m_movie = nullptr;
    Name m_cardName;
    bool m_enabled = true;
    bool m_paused = false;
    // Whether the pause taken at the show was a session pause (not in a
    // multiplayer game), so the release matches it.
    bool m_pauseTaken = false;
};

}  // namespace Yx
