/*
 * Checks which table wins for a line, how an identifier reaches its text, and how long the tables
 * stay loaded, with resources served from memory. The fixture mounts the pack; a test then creates
 * the manager, which holds references to its tables. Deliver finishes the loads and unloads that
 * were asked for in the background.
 */
#include "dialogue/line_codes/string_table.h"

#include <gtest/gtest.h>

#include "dialogue/line_codes/common_line_codes.h"
#include "dialogue/line_codes/line_code.h"
#include "dialogue/line_codes/string_table_manager.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using test::Munged;
using test::SampleText;

// The manager over tables served from memory: the main table, a patch that
// overrides one line, and the common line codes.
class StringTableManagerTexts : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        const Rs_Descriptor* table = &StringTable::StaticRsDescriptor();
        ASSERT_NE(AddFile("text.pack", {{"StringTable/Main", table, Munged(SampleText("StringTable/Vantor.STbl"))},
                                        {"StringTable/Patch1", table,
                                         Munged(R"(StringTable { Lines = { CMMN014TEXT = "Fault"; }; })")},
                                        {kCommonLineCodesResource, &CommonLineCodes::StaticRsDescriptor(),
                                         Munged(SampleText("StringTable/Common.LnCds"))}}),
                  nullptr);
    }
    void TearDown() override {
        // The manager holds references to the mounted tables, so it goes before the base fixture
        // takes the resource system down.
        StringTableManager::Shutdown();
        RsFixture::TearDown();
    }
};

TEST_F(StringTableManagerTexts, LaterTablesOverrideAndMissingLinesHaveNoText) {
    StringTableManager* tables = StringTableManager::Create("StringTable/Main");
    tables->AddTable("StringTable/Patch1");
    tables->AddTable("StringTable/NotShipped");  // listed, no texts
    // Added tables are asked for in the background, not loaded on the spot.
    const StringTableRef main = StringTableRef::Resolve("StringTable/Main");
    EXPECT_FALSE(main.IsLoaded());
    Deliver();
    EXPECT_TRUE(main.IsLoaded());

    // CMMN013TEXT is not in the patch, so the main table supplies it. CMMN014TEXT is in the patch,
    // and the table added later wins.
    EXPECT_STREQ(tables->GetLineCodeText(LineCode("CMMN013TEXT").id), "Warning");
    EXPECT_STREQ(tables->GetLineCodeText(LineCode("CMMN014TEXT").id), "Fault");
    EXPECT_EQ(tables->GetLineCodeText(LineCode("NOSUCH999TEXT").id), nullptr);
    EXPECT_EQ(tables->GetLineCodeText(LineCode::kNone), nullptr);
    EXPECT_EQ(tables->Tables().Count(), 3u);
}

TEST_F(StringTableManagerTexts, IdentifiersReachTheirTextsThroughTheCommonLineCodes) {
    StringTableManager* tables = StringTableManager::Create("StringTable/Main");
    // No Deliver comes before this lookup, so it has to bring in what it needs by itself.
    EXPECT_STREQ(tables->GetTextByID(kLC_TitleWarning), "Warning");
    EXPECT_NE(tables->GetTextByID(kLC_WarningNoSaveDeviceSelected), nullptr);
    EXPECT_EQ(tables->GetTextByID(kLC_Title), nullptr);  // no code mapped
}

TEST_F(StringTableManagerTexts, TheManagersReferencesKeepItsTablesLoaded) {
    StringTableManager::Create("StringTable/Main");
    Deliver();
    const StringTableRef main = StringTableRef::Resolve("StringTable/Main");
    // The local reference does not count as a use: it is still in scope when the table goes at the
    // end. The manager's own reference is what keeps the table loaded through this first call.
    main.UnloadIfUnreferenced();
    EXPECT_TRUE(main.IsLoaded());
    StringTableManager::Shutdown();
    main.UnloadIfUnreferenced();
    Deliver();
    EXPECT_FALSE(main.IsLoaded());
}

}  // namespace
}  // namespace Yx
