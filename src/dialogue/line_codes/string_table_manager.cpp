#include "dialogue/line_codes/string_table_manager.h"

#include <cstring>

#include "object/reflection/languages.h"

namespace Yx {

namespace {
StringTableManager* g_manager = nullptr;
}  // namespace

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
    m_tables.PushBack(String(mainTable));
    for (int32_t language = kLANG_enUS; language < kLanguageNone; ++language)
        m_languages.PushBack(language);
}

bool StringTableManager::HasTable(const char* name) const {
    for (const String& table : m_tables)
        if (std::strcmp(table.CStr(), name) == 0)
            return true;
    return false;
}

void StringTableManager::AddTable(const char* name) { m_tables.PushBack(String(name)); }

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

const char* StringTableManager::GetLineCodeText(int32_t) const { return nullptr; }

}  // namespace Yx
