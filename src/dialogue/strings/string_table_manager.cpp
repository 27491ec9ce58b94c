/*
 * Keeps the current language's lines in an array indexed by line-code id, filled by copying the
 * string tables of each listed story. SetBaseStory must come first, since it decides which
 * languages are offered; stories added later overwrite lines they share with earlier ones. A
 * language switch walks the story list, and the per-story loaders record the new language
 * themselves. Voice banks are reached through a replaceable set of audio functions. Line lengths
 * live in a separate array taken from the English banks, whatever language the player uses.
 */
#include "dialogue/strings/string_table_manager.h"

#include <cctype>

#include "audio/audio_manager.h"
#include "audio/data/wavebank_records.h"
#include "resources/files/file.h"
#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/seam_registry.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// The one instance, set by Create and cleared by Destroy; Get answers null outside that span.
StringTableManager* g_manager = nullptr;

// Null until a receiver is installed, and voice loading then skips the video sound track.
StringTableManager::VideoSoundTrackSlot g_videoSoundTracks = nullptr;
YX_SEAM("StringTableManager::SetVideoSoundTrackSlot", "dialogue/strings", g_videoSoundTracks != nullptr);

// ---- The audio manager's services

// Letters, digits and "_": a bank name never leaves the audio folder.
bool IsPlainBankName(const char* bank) {
    if (bank == nullptr || *bank == '\0')
        return false;
    // The cast is needed because isalnum is undefined for negative char values. "Voice_enUS"
    // passes, while "../x" fails at its first dot.
    for (const char* c = bank; *c != '\0'; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_')
            return false;
    return true;
}

bool AudioBankExists(const char* bank) {
    if (const AudioManager* audio = AudioManager::Get())
        return audio->StreamingBankExists(bank);
    // Without an audio manager (tools, sound never started) the file decides.
    if (!IsPlainBankName(bank))
        return false;
    String path;
    AudioManager::StreamingBankPath(bank, path);
    File* file = File::Open(path.CStr(), File::kRead | File::kShareRead, kRootRead);
    // Opening the file was the whole test; deleting a null pointer does nothing.
    delete file;
    return file != nullptr;
}

void AudioLoadBanks(const char* bank) {
    AudioManager* audio = AudioManager::Get();
    // Banks are requested only from a running audio manager; otherwise the call does nothing, yet
    // the caller still records the language as current.
    if (audio != nullptr && audio->IsRunning())
        audio->LoadStreamingBanks(bank);
}

void AudioUnloadBanks() {
    if (AudioManager* audio = AudioManager::Get())
        audio->UnloadStreamingBanks();
}

void AudioLoadVoiceProject() {
    if (AudioManager* audio = AudioManager::Get())
        audio->LoadSoundProject(StringTableManager::kVoiceProject);
}

StringTableManager::AudioService DefaultAudio() {
    StringTableManager::AudioService service;
    service.bankExists = &AudioBankExists;
    service.loadBanks = &AudioLoadBanks;
    service.unloadBanks = &AudioUnloadBanks;
    service.loadVoiceProject = &AudioLoadVoiceProject;
    return service;
}

StringTableManager::AudioService& Audio() {
    // Built on first use, so it does not depend on the order of static initialisation.
    static StringTableManager::AudioService service = DefaultAudio();
    return service;
}

// The story's record of language, waiting for the story when needed; null
// for language 6 (none) and for a story that does not load.
const LanguageData* TakeLanguage(const StoryRef& story, int32_t language) {
    // The range test guards the array index below, as kLanguageNone equals the array's length. The
    // answer points into the story, so it is good only while the story stays loaded.
    if (language < 0 || language >= int32_t(Story::kLanguageCount) || !story.IsValid())
        return nullptr;
    const Story* loaded = story.GetOrLoad();
    return loaded != nullptr ? &loaded->languages[language] : nullptr;
}

}  // namespace

StringTableManager::AudioService StringTableManager::SetAudioService(const AudioService& service) {
    const AudioService previous = Audio();
    // A service with all four functions null restores the defaults. A partly filled one is taken
    // as it is: a missing bankExists counts each bank as absent, and the other missing functions
    // are skipped.
    const bool empty = service.bankExists == nullptr && service.loadBanks == nullptr &&
                       service.unloadBanks == nullptr && service.loadVoiceProject == nullptr;
    Audio() = empty ? DefaultAudio() : service;
    return previous;
}

StringTableManager::VideoSoundTrackSlot StringTableManager::SetVideoSoundTrackSlot(VideoSoundTrackSlot slot) {
    const VideoSoundTrackSlot previous = g_videoSoundTracks;
    g_videoSoundTracks = slot;
    return previous;
}

// ---- Life cycle

StringTableManager::StringTableManager()
    : m_stories(kMEMTAG_Container), m_texts(kMEMTAG_Container), m_baseLengths(kMEMTAG_Container) {}

StringTableManager::~StringTableManager() { ClearStories(); }

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor, which Create relies on.
void* StringTableManager::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_TitleMisc); }

void StringTableManager::operator delete(void* block) noexcept { Memory::Free(block); }

StringTableManager* StringTableManager::Create() {
    // A second call answers the existing manager and loads nothing again.
    if (g_manager != nullptr)
        return g_manager;
    g_manager = new StringTableManager;
    if (g_manager == nullptr)
        return nullptr;
    g_manager->LoadCommonLineCodes();
    if (Audio().loadVoiceProject != nullptr)
        Audio().loadVoiceProject();
    return g_manager;
}

StringTableManager* StringTableManager::Get() { return g_manager; }

void StringTableManager::Destroy(bool keepLineCodes) {
    if (g_manager == nullptr)
        return;
    delete g_manager;
    g_manager = nullptr;
    // The records named codes by id: the ids die with the manager.
    if (!keepLineCodes)
        LineCode::EmptyTables();
}

void StringTableManager::LoadCommonLineCodes() {
    // When the resource is missing or does not load, the mapping stays as it was and only lookups
    // by numeric id are affected.
    const RsRef<CommonLineCodes> common = RsRef<CommonLineCodes>::Resolve(kCommonLineCodesResource);
    if (const CommonLineCodes* loaded = common.IsValid() ? common.GetOrLoad() : nullptr)
        m_idMapping = loaded->idMapping;
}

void StringTableManager::RequestStory(const StoryRef& story) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    // Only queues the load and does not wait; a name that did not resolve is skipped.
    if (resources != nullptr && story.IsValid())
        resources->RequestInstance(story.Row(), StoryRef::Descriptor(), kStoryPriority, false, false, false);
}

// ---- Stories and languages

// Stories hold a resource reference while listed; a null one counts nothing.
void StringTableManager::ClearStories() {
    // Balances the AddRef made when each story was listed.
    for (const StoryRef& story : m_stories)
        story.Release();
    m_stories.Clear();
}

bool StringTableManager::HasStory(const StoryRef& story) const {
    for (const StoryRef& listed : m_stories)
        if (listed == story)
            return true;
    return false;
}

// Rebuilds the story list, the offered languages and the base lengths. The texts and current
// languages stay untouched until a language is loaded.
void StringTableManager::SetBaseStory(const StoryRef& story) {
    ClearStories();
    story.AddRef();
    // Listed even when it is null or fails to load, so index 0 is the base story's place in the
    // list.
    m_stories.PushBack(story);
    m_availableCount = 0;
    m_baseLengths.Clear();
    const Story* loaded = story.IsValid() ? story.GetOrLoad() : nullptr;
    if (loaded == nullptr)
        return;
    LoadBaseLineLengths(story);
    for (uint32_t i = 0; i < Story::kLanguageCount; ++i) {
        const LanguageData& language = loaded->languages[i];
        if (language.stringTables.IsEmpty())
            continue;
        // A language needs at least one string table. If it names voice banks, the first must
        // exist; one without banks is offered as text only.
        if (!language.audioProjects.IsEmpty() &&
            (Audio().bankExists == nullptr || !Audio().bankExists(language.audioProjects[0].CStr())))
            continue;
        m_available[m_availableCount++] = int32_t(i);
    }
}

bool StringTableManager::AddStory(const StoryRef& story) {
    if (!story.IsValid() || HasStory(story))
        return false;
    story.AddRef();
    m_stories.PushBack(story);
    // Lengths are merged into those already held, so a story can replace the length of an earlier
    // story's line.
    LoadBaseLineLengths(story);
    // The loaders take the languages already current, so no banks are unloaded here. While the
    // current language is kLanguageNone they find no record and do nothing.
    LoadStoryVoice(story, m_voiceLanguage);
    LoadStoryText(story, m_textLanguage);
    return true;
}

bool StringTableManager::Offers(int32_t language) const {
    for (uint32_t i = 0; i < m_availableCount; ++i)
        if (m_available[i] == language)
            return true;
    return false;
}

bool StringTableManager::LoadLanguage(int32_t language, int32_t current, StoryLoader loadStory) {
    if (!Offers(language))
        return false;
    // The current language was passed by value, so the loop finishes for all stories although the
    // first loader already changes the member. Asking for the current language again loads nothing
    // and still answers true.
    if (language != current)
        for (uint32_t i = 0; i < m_stories.Count(); ++i)
            (this->*loadStory)(m_stories[i], language);
    return true;
}

bool StringTableManager::LoadVoiceLanguage(int32_t language) {
    return LoadLanguage(language, m_voiceLanguage, &StringTableManager::LoadStoryVoice);
}

bool StringTableManager::LoadTextLanguage(int32_t language) {
    return LoadLanguage(language, m_textLanguage, &StringTableManager::LoadStoryText);
}

void StringTableManager::LoadStoryVoice(const StoryRef& story, int32_t language) {
    const LanguageData* data = TakeLanguage(story, language);
    // A story without voice in this language changes nothing, neither the banks nor the current
    // voice language.
    if (data == nullptr || data->audioProjects.IsEmpty())
        return;
    // Only the first story of a switch unloads: the language is set below.
    if (m_voiceLanguage != kLanguageNone && m_voiceLanguage != language && Audio().unloadBanks != nullptr)
        Audio().unloadBanks();
    // With voice loading disabled the banks are skipped, but the video track and the current
    // language are still updated.
    if (!m_voiceLoadDisabled && Audio().loadBanks != nullptr)
        for (const String& bank : data->audioProjects)
            Audio().loadBanks(bank.CStr());
    if (g_videoSoundTracks != nullptr)
        g_videoSoundTracks(data->videoSoundIndex);
    m_voiceLanguage = language;
}

void StringTableManager::LoadStoryText(const StoryRef& story, int32_t language) {
    const LanguageData* data = TakeLanguage(story, language);
    if (data == nullptr || data->stringTables.IsEmpty())
        return;
    // Tables are copied in listed order, so a code present in two of them keeps the later table's
    // line.
    for (const StringTableRef& table : data->stringTables) {
        // Our reference keeps the table loaded while it is copied; the table
        // unloads when it is dropped, so only our copy of the texts stays.
        if (!table.IsValid())
            continue;
        table.AddRef();
        if (const StringTable* lines = table.GetOrLoad())
            CopyLines(*lines);
        table.Release();
    }
    m_textLanguage = language;
}

void StringTableManager::CopyLines(const StringTable& table) {
    // Done after the table has loaded, because reading a table can register new codes and raise
    // the count.
    ResizeTexts(LineCode::Count());
    // Read back from the array instead of reusing the requested size, since the resize may fail.
    const uint32_t count = m_texts.Count();
    for (const LineCodeTable::Entry& entry : table.lines) {
        const uint32_t id = uint32_t(entry.key.id);
        if (id >= count)
            continue;  // -1, or a code this run never registered
        LineCodeData& record = m_texts[id];
        // The whole record is replaced, not merged: an entry without text clears the text an
        // earlier story gave.
        record.SetText(entry.value.text);
        record.loadIntoMemory = entry.value.loadIntoMemory;
        // The slot number can be copied as it is because all records share the one global cue
        // table.
        record.cueSlot = entry.value.cueSlot;
        record.gain = entry.value.gain;
    }
}

void StringTableManager::ResizeTexts(uint32_t count) {
    // Resizing may move the records, so a pointer from GetLineCodeData should not be kept across a
    // call that can load lines or look up a new code.
    if (count != m_texts.Count())
        m_texts.TryResize(count);
}

void StringTableManager::ResetToBaseStory() {
    if (m_stories.Count() < 2)
        return;
    // Starts at 1: the base story stays listed and keeps its reference.
    for (uint32_t i = 1; i < m_stories.Count(); ++i)
        m_stories[i].Release();
    m_stories.Resize(1);
    // Saved before the reset because both voice and text are reloaded in the text language.
    const int32_t text = m_textLanguage;
    // Clearing both languages is what makes the reload happen, as LoadLanguage skips one that is
    // already current. It also keeps LoadStoryVoice from unloading the banks a second time.
    m_textLanguage = kLanguageNone;
    m_voiceLanguage = kLanguageNone;
    if (Audio().unloadBanks != nullptr)
        Audio().unloadBanks();
    // Emptied so that lines only the removed stories had do not survive; the reload below fills in
    // the base story's lines.
    m_texts.Clear();
    m_baseLengths.Clear();
    LoadBaseLineLengths(m_stories[0]);
    if (LoadVoiceLanguage(text))
        LoadTextLanguage(text);
}

// ---- Lookups

const LineCodeData* StringTableManager::GetLineCodeData(LineCode code) {
    const uint32_t id = uint32_t(code.id);
    if (code.id < 0)
        return nullptr;
    // Codes may be registered after the last copy. Growing here gives such a code a record of its
    // own instead of null.
    if (id >= m_texts.Count() && LineCode::Count() > m_texts.Count())
        ResizeTexts(LineCode::Count());
    return id < m_texts.Count() ? &m_texts[id] : nullptr;
}

void StringTableManager::SetLoadIntoMemory(LineCode code) {
    // Called for its side effect as well: it extends the array when needed, which makes the index
    // valid.
    if (GetLineCodeData(code) != nullptr)
        m_texts[uint32_t(code.id)].loadIntoMemory = true;
}

const char* StringTableManager::GetLineCodeText(int32_t lineCode) const {
    // As unsigned, -1 becomes 4294967295, so one comparison rejects both negative and too large
    // codes.
    const uint32_t id = uint32_t(lineCode);
    return id < m_texts.Count() ? m_texts[id].GetText() : "";
}

const char* StringTableManager::GetLineCodeTextByName(const char* name) const {
    const int32_t id = LineCode::Find(name);
    // An unknown name gives null, whereas a known name without text gives an empty string.
    return id >= 0 ? GetLineCodeText(id) : nullptr;
}

const char* StringTableManager::GetTextByID(int32_t id) const {
    const LineCode* code = m_idMapping.Find(LineCodeIDs(id));
    // An id the mapping lacks is looked up as kNone.
    return GetLineCodeText(code != nullptr ? code->id : LineCode::kNone);
}

const SoundCue* StringTableManager::GetLineCodeCue(int32_t lineCode) const {
    const uint32_t id = uint32_t(lineCode);
    if (id >= m_texts.Count() || m_texts[id].cueSlot == 0)
        return nullptr;
    // The pointer outlives language switches, as cue slots are not reused and the global table is
    // not destroyed.
    return &LineCodeCueTable::Global().At(m_texts[id].cueSlot);
}

// ---- Line lengths

// Blocking: the lengths time the simulation's voice lines.
void StringTableManager::LoadBaseLineLengths(const StoryRef& story) {
    // Fixed to English so that a line's length does not depend on the local player's language.
    const LanguageData* english = TakeLanguage(story, kLANG_enUS);
    if (english == nullptr)
        return;
    for (const String& bank : english->audioProjects) {
        // Checked before the name becomes part of a resource name.
        if (!IsPlainBankName(bank.CStr()))
            continue;
        String resource;
        AudioManager::StreamingBankResource(bank.CStr(), resource);
        const RsRef<AudioWavebankData> data = RsRef<AudioWavebankData>::Resolve(resource.CStr());
        if (const AudioWavebankData* waves = data.Acquire()) {
            AddBaseLineLengths(*waves);
            // Pairs with Acquire; the lengths have been copied by now, so the wave bank is no
            // longer needed.
            data.Unlock();
        }
    }
}

void StringTableManager::AddBaseLineLengths(const AudioWavebankData& data) {
    // Names and lengths are parallel arrays, and only the part both have is used: 10 names with 8
    // lengths give 8 waves.
    const uint32_t waves = data.wavNames.Count() < data.wavLengths.Count() ? data.wavNames.Count()
                                                                           : data.wavLengths.Count();
    for (uint32_t i = 0; i < waves; ++i) {
        const int32_t id = data.wavNames[i].id;
        if (id < 0)
            continue;
        // Grows just far enough, so id 40 needs 41 entries. If that fails the rest of this bank is
        // skipped and the lengths already stored remain.
        if (uint32_t(id) >= m_baseLengths.Count() && !m_baseLengths.TryResize(uint32_t(id) + 1))
            return;
        m_baseLengths[uint32_t(id)] = data.wavLengths[i];
    }
}

float StringTableManager::GetBaseLineLength(LineCode code) const {
    const uint32_t id = uint32_t(code.id);
    // Zero means the length is unknown, either because the code is negative or because it lies
    // past the stored lengths.
    return code.id >= 0 && id < m_baseLengths.Count() ? m_baseLengths[id] : 0.0f;
}

}  // namespace Yx
