/*
 * Checks which texture is chosen as the background of a loading screen. The fixture replaces the
 * sources of the choice (the sets, the session's start value and the texture lookup) with
 * functions over globals that each test fills. Before the tutorial the first texture of set 0 is
 * taken; after it the next level's id selects the set, and the start value seeds a draw within it,
 * so peers agree without exchanging anything. A missing or empty set leads to the default texture.
 */
#include "app/loading_background.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/random_generator.h"
#include "net/current_session.h"
#include "net/loopback_session.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Differs from the words used in the sets, so a fallback cannot be mistaken for a regular choice.
constexpr uint32_t kDefaultWord = 0x1231;
LoadingBackgroundSets g_sets;
bool g_haveSets = true;
bool g_inSession = false;
uint32_t g_startValue = 0;

const LoadingBackgroundSets* Sets() { return g_haveSets ? &g_sets : nullptr; }
// The value is written in both cases; the result alone says whether there is a session to take it
// from.
bool StartValue(uint32_t* value) {
    *value = g_startValue;
    return g_inSession;
}
// Other names give 0, so a fallback that asked for the wrong texture would not match kDefaultWord.
TextureRef Resolve(const char* name) {
    return TextureRef(std::strcmp(name, kDefaultLoadingBackground) == 0 ? kDefaultWord : 0);
}

Array<TextureRef> Set(std::initializer_list<uint32_t> words) {
    Array<TextureRef> set;
    for (uint32_t word : words)
        set.PushBack(TextureRef(word));
    return set;
}

// The chosen reference's word.
uint32_t Chosen(bool playedTutorial, bool campaignFinished, uint32_t nextLevelId) {
    return ChooseLoadingBackground(playedTutorial, campaignFinished, nextLevelId).Value();
}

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
    // In a session with varied start values the result stays 0x101: no draw takes part before the
    // tutorial.
    for (uint32_t start : {0u, 1u, 77u, 0xFFFFFFFFu}) {
        g_startValue = start;
        EXPECT_EQ(Chosen(false, false, 0), 0x101u);
    }
}

TEST_F(ChooseLoadingBackgroundTest, SessionPeersChooseAlikeFromTheSharedStartValue) {
    for (int i = 0; i < 6; ++i)
        g_sets.backgroundSets.PushBack(Set({0x201, 0x211, 0x221, 0x231, 0x241}));
    g_inSession = true;
    g_startValue = 12345;
    // The expected pick repeats the rule: seed a generator with the start value, draw once and
    // take the remainder by the set's size of 5.
    RandomGenerator expected(12345);
    const uint32_t want = g_sets.backgroundSets[3][expected.Next() % 5].Value();
    EXPECT_EQ(Chosen(true, false, 3), want);
    // The same answer a second time shows that no generator state is carried from one choice to
    // the next.
    EXPECT_EQ(Chosen(true, false, 3), want);
    RandomGenerator finished(12345);
    // With the campaign finished, set 5 is used although the next level is 3.
    EXPECT_EQ(Chosen(true, true, 3), g_sets.backgroundSets[5][finished.Next() % 5].Value());
}

// Without a source of its own the choice reads the current session's seed.
TEST_F(ChooseLoadingBackgroundTest, PeersOfOneSessionShareTheSeedOfItsSetUp) {
    for (int i = 0; i < 3; ++i)
        g_sets.backgroundSets.PushBack(Set({0x401, 0x411, 0x421, 0x431, 0x441, 0x451, 0x461}));
    SetLoadingBackgroundSources({&Sets, m_previous.sessionStartValue, &Resolve});  // the installed default
    SetupData setup;
    setup.Game().userValue = 987654;
    LoopbackNetwork network(2, setup);
    RandomGenerator expected(987654);
    const uint32_t want = g_sets.backgroundSets[2][expected.Next() % 7].Value();
    for (int32_t peer = 0; peer < 2; ++peer) {
        // Each peer is made current in turn, as the default source reads the current session, and
        // the earlier session is put back before the next.
        GameSession* previous = SetCurrentGameSession(&network.Peer(peer));
        EXPECT_EQ(Chosen(true, false, 2), want) << peer;
        SetCurrentGameSession(previous);
    }
}

TEST_F(ChooseLoadingBackgroundTest, FallsBackToTheDefaultTexture) {
    g_sets.backgroundSets.PushBack(Array<TextureRef>());  // empty set 0
    g_sets.backgroundSets.PushBack(Set({0x301}));
    g_sets.backgroundSets.PushBack(Array<TextureRef>());
    EXPECT_EQ(Chosen(false, false, 0), kDefaultWord);  // set 0 empty
    EXPECT_EQ(Chosen(true, false, 2), kDefaultWord);   // empty set
    EXPECT_EQ(Chosen(true, false, 9), kDefaultWord);   // past the end
    // The set has a single texture, so the result is certain even though no session supplies a
    // seed.
    EXPECT_EQ(Chosen(true, false, 1), 0x301u);
    g_haveSets = false;
    EXPECT_EQ(Chosen(true, false, 1), kDefaultWord);
}

// The record read from text holds typed references by set, and the default
// texture is resolved by name when the choice finds none.
class LoadingBackgroundSetsText : public test::RsFixture {};

LoadingBackgroundSets g_readSets;
const LoadingBackgroundSets* ReadSets() { return &g_readSets; }

TEST_F(LoadingBackgroundSetsText, ReadsSetsOfTexturesAndResolvesTheDefault) {
    const Rs_Descriptor& texture = Texture::StaticRsDescriptor();
    ASSERT_NE(AddFile("load.pak", {{"UI/Load/A", &texture, ""}, {kDefaultLoadingBackground, &texture, ""}}), nullptr);
    const char text[] = R"({ BackgroundSets = [ ["UI/Load/A"], [] ]; })";
    // Leaves out the terminating zero of the array, which is not part of the text.
    TextInputDataStream in(text, sizeof text - 1);
    g_readSets = LoadingBackgroundSets();
    ASSERT_TRUE(ReadAttributes(in, &g_readSets, LoadingBackgroundSets::GetAttributeList())) << in.FirstError().CStr();
    ASSERT_EQ(g_readSets.backgroundSets.Count(), 2u);
    EXPECT_STREQ(g_readSets.backgroundSets[0][0].GetName(), "UI/Load/A");

    // Installing empty sources is just a way to get hold of the defaults, whose resolveTexture is
    // needed in the next call.
    const LoadingBackgroundSources defaults = SetLoadingBackgroundSources({});
    SetLoadingBackgroundSources({&ReadSets, nullptr, defaults.resolveTexture});
    EXPECT_STREQ(ChooseLoadingBackground(false, false, 0).GetName(), "UI/Load/A");
    EXPECT_STREQ(ChooseLoadingBackground(true, false, 1).GetName(), kDefaultLoadingBackground);  // empty set
    // This fixture does not restore the sources itself, so the test has to.
    SetLoadingBackgroundSources(defaults);
}

}  // namespace
}  // namespace Yx
