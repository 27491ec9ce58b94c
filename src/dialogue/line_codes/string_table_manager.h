// StringTableManager: the string tables the game's texts and voice lines
// come from, in the order they were added (the main table first), and the
// voice and text languages they are loaded for.
//
// Each table is a StringTable resource; the manager holds a reference to
// every one it lists (so they stay loaded) and asks for them in the
// background when they are added. A line's text comes from the last listed
// table that has it, so the patch tables override the main one.
//
// One manager per process (Get). Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/string.h"
#include "dialogue/line_codes/string_table.h"

namespace Yx {

struct SoundCue;

class StringTableManager {
public:
    // Creates the process's manager with mainTable as its first table; an
    // existing one is kept.
    static StringTableManager* Create(const char* mainTable);
    static StringTableManager* Get();
    // Deletes the manager; nothing without one.
    static void Shutdown();

    // The table of name, asked for in the background (null when no resource
    // has that name).
    static StringTableRef RequestTable(const char* name);

    const Array<String>& Tables() const { return m_tables; }
    bool HasTable(const char* name) const;
    // Appends name and asks for its table in the background; a name no
    // resource has is listed without texts.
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

    // The text of a line code, null when it has none (loading a listed
    // table that has not arrived yet).
    const char* GetLineCodeText(int32_t lineCode) const;
    // The same by code name, without registering the name as a line code
    // (names from outside the data stay out of the line-code table).
    const char* GetLineCodeTextByName(const char* name) const;
    // The text of a LineCodeIDs value through the common line codes
    // ("StringTable/Common.LnCds"); null when missing.
    const char* GetTextByID(int32_t id) const;
    // The voice cue of a line code; null for a line without one, and for
    // every line until the voice banks are read (they enter the cues with
    // SetLineCodeCue, and own them).
    const SoundCue* GetLineCodeCue(int32_t lineCode) const;
    // Null removes the line's cue.
    void SetLineCodeCue(int32_t lineCode, const SoundCue* cue);

private:
    explicit StringTableManager(const char* mainTable);
    ~StringTableManager();

    Array<String> m_tables;
    Array<StringTableRef> m_tableRefs;
    Array<int32_t> m_languages;
    int32_t m_voiceLanguage = 0;
    int32_t m_textLanguage = 0;
    // By line code; not owned.
    HashTable<int32_t, const SoundCue*> m_cues;
};

}  // namespace Yx
