// The sample data's level list names the sample level that the build packs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/level_registry.h"
#include "resources/files/mem_file.h"
#include "resources/rs_manager.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"
#include "world/level/level_data.h"
#include "world/level/sample_data.h"

namespace Yx {
namespace {

std::string MungedSampleFile(const char* path) {
    std::ifstream file(std::string(YX_SAMPLE_DATA_DIR "/") + path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    MemFile framed(text.size() + 32);
    Rs_ObjectManagerBase::WriteMungedText(text.data(), uint32_t(text.size()), framed);
    return std::string(reinterpret_cast<const char*>(framed.Data()), size_t(framed.GetSize()));
}

class SampleLevelList : public test::RsFixture {
protected:
    void TearDown() override {
        LevelRegistry::Destroy();
        test::RsFixture::TearDown();
        test::ForgetSamplePrototypes();
    }
};

TEST_F(SampleLevelList, ItsLevelIsTheSampleLevelOfThePack) {
    test::TraceCapture quiet;
    ExportScriptEnums();  // DeterminismMode's names
    ASSERT_NE(
        AddFile("levels.pak", {{kMainLevelList, &LevelList::StaticRsDescriptor(), MungedSampleFile(kMainLevelList)}}),
        nullptr);
    LevelRegistry* registry = LevelRegistry::Create();
    ASSERT_NE(registry, nullptr);
    registry->LoadAll();
    ASSERT_EQ(registry->Levels().Count(), 1u);
    const char* path = registry->Levels()[0].resourcePath.CStr();
    EXPECT_EQ(registry->FindByName("worlds/sample/SAMPLE.LevelData"), 1u);

    ASSERT_TRUE(test::LoadSamplePrototypes());
    ASSERT_NE(Rs_MountPack("Win/Packs/Sample.~p", false), nullptr);
    const LevelData* level = LevelDataRef::Resolve(path).Get();
    ASSERT_NE(level, nullptr) << path;
    EXPECT_EQ(level->aggregateTiles.Count(), 1u);
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

}  // namespace
}  // namespace Yx
