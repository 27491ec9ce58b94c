#include "app/loading_background.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/random_generator.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {
namespace {

constexpr uint32_t kDefaultWord = 0x1231;
LoadingBackgroundSets g_sets;
bool g_haveSets = true;
bool g_inSession = false;
uint32_t g_startValue = 0;

const LoadingBackgroundSets* Sets() { return g_haveSets ? &g_sets : nullptr; }
bool StartValue(uint32_t* value) {
    *value = g_startValue;
    return g_inSession;
}
uint32_t Resolve(const char* name) { return std::strcmp(name, kDefaultLoadingBackground) == 0 ? kDefaultWord : 0; }

Array<uint32_t> Set(std::initializer_list<uint32_t> words) { return Array<uint32_t>(words); }

class ChooseLoadingBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_sets = LoadingBackgroundSets();
        g_haveSets = true;
        g_inSession = false;
        m_previous = SetLoadingBackgroundSources({&Sets, &StartValue, &Resolve});
    }
    void TearDown() override { SetLoadingBackgroundSources(m_previous); }
    LoadingBackgroundSources m_previous;
};

TEST_F(ChooseLoadingBackgroundTest, BeforeTheTutorialAlwaysTheFirstOfSetZero) {
    g_sets.backgroundSets.PushBack(Set({0x101, 0x111}));
    g_inSession = true;
    for (uint32_t start : {0u, 1u, 77u, 0xFFFFFFFFu}) {
        g_startValue = start;
        EXPECT_EQ(ChooseLoadingBackground(false, false, 0), 0x101u);
    }
}

TEST_F(ChooseLoadingBackgroundTest, SessionPeersChooseAlikeFromTheSharedStartValue) {
    for (int i = 0; i < 6; ++i)
        g_sets.backgroundSets.PushBack(Set({0x201, 0x211, 0x221, 0x231, 0x241}));
    g_inSession = true;
    g_startValue = 12345;
    RandomGenerator expected(12345);
    const uint32_t want = g_sets.backgroundSets[3][expected.Next() % 5];
    EXPECT_EQ(ChooseLoadingBackground(true, false, 3), want);
    EXPECT_EQ(ChooseLoadingBackground(true, false, 3), want);
    RandomGenerator finished(12345);
    EXPECT_EQ(ChooseLoadingBackground(true, true, 3), g_sets.backgroundSets[5][finished.Next() % 5]);
}

TEST_F(ChooseLoadingBackgroundTest, FallsBackToTheDefaultTexture) {
    g_sets.backgroundSets.PushBack(Array<uint32_t>());  // empty set 0
    g_sets.backgroundSets.PushBack(Set({0x301}));
    g_sets.backgroundSets.PushBack(Array<uint32_t>());
    EXPECT_EQ(ChooseLoadingBackground(false, false, 0), kDefaultWord);  // set 0 empty
    EXPECT_EQ(ChooseLoadingBackground(true, false, 2), kDefaultWord);   // empty set
    EXPECT_EQ(ChooseLoadingBackground(true, false, 9), kDefaultWord);   // past the end
    EXPECT_EQ(ChooseLoadingBackground(true, false, 1), 0x301u);
    g_haveSets = false;
    EXPECT_EQ(ChooseLoadingBackground(true, false, 1), kDefaultWord);
}

}  // namespace
}  // namespace Yx
