// StringTableManager: the one holder of the lines' texts and voice records
// and of the text and voice languages, which may differ.
//
// It keeps the loaded stories (the base story first, then patches and
// downloadable content, each referenced while listed), the languages the
// base story offers, and one LineCodeData record per line code copied out
// of the string tables of the text language. The voice language decides
// which streamed voice banks the audio manager has loaded.
//
// Texts and languages are local choices of each player: game code may read
// whether a line has a record and its cue slot (the same on every peer, as
// every language's tables list the same cues), never its text or the
// languages.
//
// One manager per process (Get), created at start-up and destroyed at
// shut-down. Main thread only; lookups take no lock and allocate nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "dialogue/line_codes/common_line_codes.h"
#include "dialogue/strings/line_code_data.h"
#include "dialogue/strings/story.h"

namespace Yx {

struct AudioWavebankData;

class StringTableManager {
public:
    static constexpr int kStoryPriority = 1000;
    static constexpr const char* kVoiceProject = "Voice";

    // Creates the process's manager (an existing one is kept), copies the
    // common line codes and loads the sound project "Voice"; null when out
    // of memory.
    static StringTableManager* Create();
    static StringTableManager* Get();
    // Deletes the manager and empties the line-code registry (the
    // program's shut-down); nothing without one. A tool that ends the
    // manager while line codes live on (loaded resources, statics) keeps
    // the registry with kKeepLineCodes.
    static constexpr bool kKeepLineCodes = true;
    static void Destroy(bool keepLineCodes = false);

    // Starts loading story in the background (nothing for a null reference).
    static void RequestStory(const StoryRef& story);

    // ---- Stories and languages

    // story becomes the only story; the available languages are those whose
    // tables it lists and whose first voice bank, if any, is installed.
    void SetBaseStory(const StoryRef& story);
    // Appends story (voice and texts in the current languages); false, and
    // nothing changes, for a null reference or a story already listed.
    bool AddStory(const StoryRef& story);
    bool HasStory(const StoryRef& story) const;
    const Array<StoryRef>& Stories() const { return m_stories; }

    // False, nothing changed, for a language that is not available.
    bool LoadVoiceLanguage(int32_t language);
    bool LoadTextLanguage(int32_t language);
    void LoadStoryVoice(const StoryRef& story, int32_t language);
    void LoadStoryText(const StoryRef& story, int32_t language);
    // With two stories or more: keeps the base story alone and reloads it,
    // the voice following the text language.
    void ResetToBaseStory();

    // kLanguageNone (6) until a language loads.
    int32_t VoiceLanguage() const { return m_voiceLanguage; }
    int32_t TextLanguage() const { return m_textLanguage; }
    uint32_t AvailableCount() const { return m_availableCount; }
    // In ascending order; i < AvailableCount().
    int32_t AvailableLanguage(uint32_t i) const { return m_available[i]; }
    bool Offers(int32_t language) const;
    // Start-up and profile: "DisableVoiceLoad" loads no voice bank.
    void SetVoiceLoadDisabled(bool disabled) { m_voiceLoadDisabled = disabled; }

    // Copies table's lines into the records (records of lines it does not
    // list keep theirs), first growing the records to every registered code.
    void CopyLines(const StringTable& table);

    // ---- Lookups

    // The record of code, or null for -1. A code registered since the last
    // text load gets an empty record (gain 1) here, so whether a line has a
    // record never depends on when it was registered. The pointer dies at
    // the next lookup of a newer code and at any language or story change.
    const LineCodeData* GetLineCodeData(LineCode code);
    // Marks code's record to be loaded into memory (a voice precaches it);
    // nothing for -1.
    void SetLoadIntoMemory(LineCode code);
    // The line's text, "" for none (never null). Valid until the next
    // language or story change: callers that keep it copy it.
    const char* GetLineCodeText(int32_t lineCode) const;
    // The same by code name, without registering the name; null for a name
    // that is not a registered code.
    const char* GetLineCodeTextByName(const char* name) const;
    // The text of a LineCodeIDs value through the common line codes; "" when
    // it has none.
    const char* GetTextByID(int32_t id) const;
    // The line's voice cue (in LineCodeCueTable), null for none.
    const SoundCue* GetLineCodeCue(int32_t lineCode) const;

    // ---- Line lengths that time voice lines
    // The base language's (kLANG_enUS) recorded length of the line, 0 for
    // none. The stories' English wave-bank data is read when they are set or
    // added, whatever the voice language and whether or not sound runs, so
    // every peer times a line alike.
    float GetBaseLineLength(LineCode code) const;
    // Adds the lengths of one bank's waves (a later wave of a line wins).
    void AddBaseLineLengths(const AudioWavebankData& data);

    // ---- Services

    // What the manager asks of the audio manager (the defaults go to
    // AudioManager::Get(), doing nothing while it is down). Tests replace
    // it; an empty record puts the defaults back. Answers the previous one.
    struct AudioService {
        bool (*bankExists)(const char* bank) = nullptr;
        void (*loadBanks)(const char* bank) = nullptr;
        void (*unloadBanks)() = nullptr;
        void (*loadVoiceProject)() = nullptr;
    };
    static AudioService SetAudioService(const AudioService& service);

    // The video player's choice of the sound-track pair that carries the
    // voice language. Empty: nothing is told. Answers the previous one.
    using VideoSoundTrackSlot = void (*)(uint32_t pairIndex);
    static VideoSoundTrackSlot SetVideoSoundTrackSlot(VideoSoundTrackSlot slot);

private:
    StringTableManager();
    ~StringTableManager();
    // Counted with the title's other singletons; Create answers null when
    // the block cannot be had.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    using StoryLoader = void (StringTableManager::*)(const StoryRef& story, int32_t language);
    bool LoadLanguage(int32_t language, int32_t current, StoryLoader loadStory);
    void LoadCommonLineCodes();
    void ResizeTexts(uint32_t count);
    void ClearStories();
    void LoadBaseLineLengths(const StoryRef& story);

    int32_t m_textLanguage = kLanguageNone;
    int32_t m_voiceLanguage = kLanguageNone;
    Array<StoryRef> m_stories;
    Array<LineCodeData> m_texts;  // by line-code id
    Array<float> m_baseLengths;   // seconds, by line-code id
    int32_t m_available[Story::kLanguageCount] = {};
    uint32_t m_availableCount = 0;
    LineCodeMapping m_idMapping;
    bool m_voiceLoadDisabled = false;
};

}  // namespace Yx
