/*
 * Keeps an ordered list of string tables and resolves a line code to its text through them.
 * AddTable resolves a table, requests it and holds a reference, which the destructor gives back.
 * Lookups by id are first turned into a code name, and the tables are then searched by that name
 * from the newest to the oldest. Voice cues take a separate path, a map keyed directly by
 * line-code id.
 */
#include "dialogue/line_codes/string_table_manager.h"

#include <cstring>

#include "dialogue/line_codes/common_line_codes.h"
#include "dialogue/line_codes/line_code.h"
#include "object/reflection/languages.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {
StringTableManager* g_manager = nullptr;
}  // namespace

// When a manager exists, mainTable is ignored and not added to its list.
StringTableManager* StringTableManager::Create(const char* mainTable) {
    if (g_manager == nullptr)
        g_manager = new StringTableManager(mainTable);
    return g_manager;
}

StringTableManager* StringTableManager::Get() { return g_manager; }

void StringTableManager::Shutdown() {
    delete g_manager;
    g_manager = nullptr;
}

StringTableManager::StringTableManager(const char* mainTable) {
    AddTable(mainTable);
    for (int32_t language = kLANG_enUS; language < kLanguageNone; ++language)
        m_languages.PushBack(language);
}

// An exact, case-sensitive comparison; name must not be null.
bool StringTableManager::HasTable(const char* name) const {
    for (const String& table : m_tables)
        if (std::strcmp(table.CStr(), name) == 0)
            return true;
    return false;
}

// Balances the AddRef in AddTable one for one; a table listed twice was counted twice and is
// released twice.
StringTableManager::~StringTableManager() {
    for (const StringTableRef& table : m_tableRefs)
        table.Release();
}

// Takes no lasting reference: a caller that needs the table to stay loaded adds one, as AddTable
// does.
StringTableRef StringTableManager::RequestTable(const char* name) {
    const StringTableRef table = StringTableRef::Resolve(name);
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (resources != nullptr && table.IsValid())
        resources->RequestInstance(table.Row(), StringTableRef::Descriptor(), kRsPriorityBlocking, false, false, false);
    return table;
}

// m_tables and m_tableRefs grow together, so the same position means the same table in both.
// Duplicates are not filtered; HasTable can be asked first.
void StringTableManager::AddTable(const char* name) {
    m_tables.PushBack(String(name));
    const StringTableRef table = RequestTable(name);
    table.AddRef();
    m_tableRefs.PushBack(table);
}

// A result of 0 can mean the first language or an absent one; Offers tells them apart.
uint32_t StringTableManager::FindLanguage(int32_t language) const {
    for (uint32_t i = 0; i < m_languages.Count(); ++i)
        if (m_languages[i] == language)
            return i;
    return 0;
}

bool StringTableManager::Offers(int32_t language) const {
    for (int32_t offered : m_languages)
        if (offered == language)
            return true;
    return false;
}

// Records the choice and requests no table. A refused language leaves the previous one in force.
bool StringTableManager::LoadVoiceLanguage(int32_t language) {
    if (!Offers(language))
        return false;
    m_voiceLanguage = language;
    return true;
}

bool StringTableManager::LoadTextLanguage(int32_t language) {
    if (!Offers(language))
        return false;
    m_textLanguage = language;
    return true;
}

const char* StringTableManager::GetLineCodeText(int32_t lineCode) const {
    return GetLineCodeTextByName(LineCode::GetName(lineCode));
}

const char* StringTableManager::GetLineCodeTextByName(const char* name) const {
    if (name == nullptr || *name == '\0')
        return nullptr;
    // Counts down on an unsigned index: with three tables it visits 2, 1, 0, and with none the
    // test fails at once. An unavailable table is skipped, so an earlier table's text can show
    // through until it arrives. An empty text in a later table still overrides, because Find
    // returns a non-null pointer for it.
    for (uint32_t i = m_tableRefs.Count(); i-- > 0;) {
        const StringTable* table = m_tableRefs[i].IsValid() ? m_tableRefs[i].Get() : nullptr;
        if (const char* text = table != nullptr ? table->Find(name) : nullptr)
            return text;
    }
    return nullptr;
}

const char* StringTableManager::GetTextByID(int32_t id) const {
    const LineCode code = CommonLineCodes::Lookup(LineCodeIDs(id));
    return code.IsValid() ? GetLineCodeText(code.id) : nullptr;
}

const SoundCue* StringTableManager::GetLineCodeCue(int32_t lineCode) const {
    // The map stores pointers, so Find yields a pointer to a pointer; null here means no entry.
    const SoundCue* const* cue = m_cues.Find(lineCode);
    return cue != nullptr ? *cue : nullptr;
}

// Keeps the bare pointer, so a cue's owner must remove it here before freeing the cue.
void StringTableManager::SetLineCodeCue(int32_t lineCode, const SoundCue* cue) {
    if (cue == nullptr)
        m_cues.Remove(lineCode);
    else
        m_cues.Insert(lineCode, cue);
}

}  // namespace Yx
