#include "audio/audio_manager.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

TEST(AudioManager, VolumeIsTheProductOfFactorsAndZeroWhileMuted) {
    AudioManager audio;
    EXPECT_EQ(AudioManager::Get(), &audio);
    EXPECT_FALSE(audio.Init(AudioStartSettings{false, nullptr}));
    EXPECT_TRUE(audio.Init(AudioStartSettings{}));
    EXPECT_EQ(audio.CategoryVolume("FX"), 1.0f);  // an unknown category is at full volume
    audio.SetCategoryFactor("FX", kAudioFactorOptions, 0.5f);
    audio.SetCategoryFactor("FX", kAudioFactorDucking, 0.5f);
    audio.SetCategoryFactor("FX", kAudioFactorGame, 3.0f);  // clamped to 1
    audio.SetCategoryFactor("FX", 7, 0.0f);                 // no such factor: ignored
    EXPECT_EQ(audio.CategoryVolume("FX"), 0.25f);
    audio.SetCategoryMuted("FX", true);
    EXPECT_EQ(audio.CategoryVolume("FX"), 0.0f);
    audio.SetCategoryMuted("FX", false);
    EXPECT_EQ(audio.CategoryVolume("FX"), 0.25f);
    audio.SetCategoryPaused("music", true);
    EXPECT_TRUE(audio.IsCategoryPaused("music"));
    EXPECT_FALSE(audio.IsCategoryMuted("music"));
    audio.Shutdown();
    audio.Update(0.1f);
    EXPECT_EQ(audio.UpdateCount(), 0u);
}

}  // namespace
}  // namespace Yx
