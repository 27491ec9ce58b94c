/*
 * Takes the single string table manager through one lifetime: create it, list tables, pick
 * languages, shut it down. The steps share that one instance, so later expectations rest on the
 * calls before them.
 */
#include "dialogue/line_codes/string_table_manager.h"

#include <gtest/gtest.h>

#include "object/reflection/languages.h"

namespace Yx {
namespace {

TEST(StringTableManager, KeepsTablesInOrderAndChoosesOfferedLanguages) {
    StringTableManager* tables = StringTableManager::Create("StringTable/Main");
    EXPECT_EQ(StringTableManager::Create("StringTable/Other"), tables);  // the first is kept
    EXPECT_TRUE(tables->HasTable("StringTable/Main"));
    EXPECT_FALSE(tables->HasTable("StringTable/Patch1"));
    tables->AddTable("StringTable/Patch1");
    ASSERT_EQ(tables->Tables().Count(), 2u);
    EXPECT_STREQ(tables->Tables()[1].CStr(), "StringTable/Patch1");

    EXPECT_EQ(tables->AvailableLanguages()[tables->FindLanguage(kLANG_deDE)], kLANG_deDE);
    EXPECT_EQ(tables->FindLanguage(kLanguageNone), 0u);  // absent: the first
    EXPECT_TRUE(tables->LoadVoiceLanguage(kLANG_frFR));
    EXPECT_TRUE(tables->LoadTextLanguage(kLANG_frFR));
    EXPECT_FALSE(tables->LoadTextLanguage(kLanguageNone));
    EXPECT_EQ(tables->TextLanguage(), kLANG_frFR);
    // Nothing here mounts a resource, so the listed tables bring no lines and the lookup gives
    // null, not an empty string.
    EXPECT_EQ(tables->GetLineCodeText(0), nullptr);
    StringTableManager::Shutdown();
    EXPECT_EQ(StringTableManager::Get(), nullptr);
}

}  // namespace
}  // namespace Yx
