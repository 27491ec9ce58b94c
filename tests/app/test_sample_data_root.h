// A fixture over the build's data root as the game reads it: the game's
// types registered, the sample prototypes loaded and the game pack mounted.
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include "app/game_registration.h"
#include "game/rules/data/loot_lookup.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_test_support.h"
#include "world/level/sample_data.h"

namespace Yx::test {

class SampleDataRoot : public RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        RegisterGameTypes();
        ASSERT_TRUE(LoadSamplePrototypes());
        ASSERT_NE(Rs_MountPack("Win/Packs/Game.~p", false), nullptr);
    }
    void TearDown() override {
        LootLookup::DestroyGlobal();
        RsFixture::TearDown();
        ForgetSamplePrototypes();
    }
};

}  // namespace Yx::test
