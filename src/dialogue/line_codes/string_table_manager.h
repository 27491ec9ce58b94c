// StringTableManager: the string tables the game's texts and voice lines
// come from, in the order they were added (the main table first), and the
// voice and text languages they are loaded for.
//
// What exists now is the list and the language choice; the tables' texts
// arrive with the dialogue subsystem, so every line code has no text yet.
//
// One manager per process (Get). Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

class StringTableManager {
public:
    // Creates the process's manager with mainTable as its first table; an
    // existing one is kept.
    static StringTableManager* Create(const char* mainTable);
    static StringTableManager* Get();
    // Deletes the manager; nothing without one.
    static void Shutdown();

    const Array<String>& Tables() const { return m_tables; }
    bool HasTable(const char* name) const;
    // Appends name; it is loaded for the current voice and text languages.
    void AddTable(const char* name);

    // The languages the tables offer (every language the game knows).
    const Array<int32_t>& AvailableLanguages() const { return m_languages; }
    // The position of language in AvailableLanguages, 0 when absent.
    uint32_t FindLanguage(int32_t language) const;
    bool Offers(int32_t language) const;
    // True when language is offered; it then becomes the tables' language.
    bool LoadVoiceLanguage(int32_t language);
    bool LoadTextLanguage(int32_t language);
    int32_t VoiceLanguage() const { return m_voiceLanguage; }
    int32_t TextLanguage() const { return m_textLanguage; }

    // The text of a line code, null when it has none.
    const char* GetLineCodeText(int32_t lineCode) const;

private:
    explicit StringTableManager(const char* mainTable);
    ~StringTableManager() = default;

    Array<String> m_tables;
    Array<int32_t> m_languages;
    int32_t m_voiceLanguage = 0;
    int32_t m_textLanguage = 0;
};

}  // namespace Yx
