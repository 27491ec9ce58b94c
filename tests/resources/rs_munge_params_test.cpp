/*
 * Feeds parameter texts from an in-memory map to the munge parameter loader and checks which files
 * it asks for, which setting wins and which time comes back. Loads reach ReadFake through the
 * installed reader; it records a path before looking it up, so missing files show in the request
 * list too. The fixture empties the map and the list before a test, then restores the former
 * reader and clears the loader's cache, because cached folder results could otherwise reach the
 * next test.
 */
#include "resources/rs_munge_params.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resources/rs_descriptor.h"
#include "support/test_support.h"

namespace Yx {
namespace {

struct FakeFile {
    std::string text;
    uint64_t time;
};
std::map<std::string, FakeFile> g_files;
std::vector<std::string> g_asked;

bool ReadFake(const char* path, String& text, uint64_t& time) {
    g_asked.push_back(path);
    const auto found = g_files.find(path);
    if (found == g_files.end())
        return false;
    text = found->second.text.c_str();
    time = found->second.time;
    return true;
}

Rs_Descriptor g_type{"TestMesh", "mesh", "", 4, 0, 0, 0, kRsKindBinary, nullptr};

class RsMungeParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = Rs_SetMungeFileReader(&ReadFake);
        g_files.clear();
        g_asked.clear();
    }
    void TearDown() override {
        Rs_SetMungeFileReader(previous);
        Rs_ClearMungeParamsCache();
    }
    std::unique_ptr<RsMungeParams> Load(const char* source, const char* asset, uint64_t& time) {
        return std::unique_ptr<RsMungeParams>(Rs_LoadMungeParams(source, g_type, asset, time));
    }
    RsMungeFileReader previous = nullptr;
};

const char* kOff = "RsMungeParams { Compression = false; }";
const char* kOn = "RsMungeParams { Compression = true; }";

TEST_F(RsMungeParamsTest, OuterPlatformFileFirstInnerPlainFileAfterItAssetFileLast) {
    // The newest file does not decide the setting: this one has time 30, but the inner file, time
    // 20, is applied later and wins. The returned time is the larger of the two.
    g_files["data\\level/TestMesh.Win.Munge"] = {kOff, 30};
    g_files["data\\level\\town/TestMesh.Munge"] = {kOn, 20};
    uint64_t time = 0;
    std::unique_ptr<RsMungeParams> params = Load("Data/Level/Town/House.obj", nullptr, time);
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(params->compression);  // the inner file came last
    EXPECT_EQ(time, 30u);
    // Outermost first; each file once per run.
    EXPECT_EQ(g_asked,
              (std::vector<std::string>{"data/TestMesh.Munge", "data/TestMesh.Win.Munge", "data\\level/TestMesh.Munge",
                                        "data\\level/TestMesh.Win.Munge", "data\\level\\town/TestMesh.Munge",
                                        "data\\level\\town/TestMesh.Win.Munge"}));
    const size_t asked = g_asked.size();

    // Barn.obj lies in the same folder as House.obj, so this load reuses the folder results and
    // adds one request, for the asset file.
    g_files["Data/Level/Town/House.mesh~m"] = {kOff, 50};
    params = Load("Data/Level/Town/Barn.obj", "Data/Level/Town/House.mesh~m", time);
    ASSERT_NE(params, nullptr);
    EXPECT_FALSE(params->compression);
    EXPECT_EQ(time, 50u);
    EXPECT_EQ(g_asked.size(), asked + 1);  // only the asset's own file
}

TEST_F(RsMungeParamsTest, NoFilesGiveNoParamsAndUnreadableTextChangesNothing) {
    uint64_t time = 7;
    EXPECT_EQ(Load("Data/House.obj", nullptr, time), nullptr);
    // The 7 passed in must not survive: with no files the time is reset to zero.
    EXPECT_EQ(time, 0u);

    // Platform after plain in one folder; unreadable text is skipped.
    g_files["other/TestMesh.Munge"] = {kOn, 5};
    g_files["other/TestMesh.Win.Munge"] = {kOff, 10};
    // This unfinished text carries the latest time, 90, yet the result stays 10: a skipped file
    // adds neither its setting nor its time.
    g_files["other\\trees/TestMesh.Munge"] = {"{ Compression = ", 90};
    test::TraceCapture trace;
    std::unique_ptr<RsMungeParams> params = Load("Other/Trees/Tree.obj", nullptr, time);
    ASSERT_NE(params, nullptr);
    EXPECT_FALSE(params->compression);
    EXPECT_EQ(time, 10u);
    EXPECT_TRUE(params->Accepts("Other/Trees/Tree.obj", 0));
}

}  // namespace
}  // namespace Yx
