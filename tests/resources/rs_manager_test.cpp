/*
 * Takes a small settings object through a text-record manager and back: the object is written as
 * munged text into a memory file, its layout is checked, and a second object is built from those
 * bytes. The descriptor ties the manager to the write and read functions, which pass the fields
 * through a tuple. The same bytes cut short must build nothing.
 */
#include "resources/rs_manager.h"

#include <gtest/gtest.h>

#include "core/tuple.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"

namespace Yx {
namespace {

struct Settings {
    int32_t lives = 3;
    float speed = 1.5f;
};

using SettingsText = Tuple<int32_t, float>;

bool WriteSettings(const void* object, TextOutputDataStream& stream) {
    const auto* s = static_cast<const Settings*>(object);
    return TextValue<SettingsText>::Write(stream, SettingsText(s->lives, s->speed));
}

// Fills the object already in the holder and refuses a null one. Fields are set only after the
// whole tuple has been read, in the order WriteSettings wrote them.
bool ReadSettings(void** holder, TextInputDataStream& stream) {
    auto* s = static_cast<Settings*>(*holder);
    SettingsText text;
    if (s == nullptr || !TextValue<SettingsText>::Read(stream, text))
        return false;
    s->lives = text.Get<0>();
    s->speed = text.Get<1>();
    return true;
}

RsObjectManager<Settings> g_settingsManager(kMEMTAG_GameRsrc);

Rs_Descriptor& SettingsType() {
    static Rs_Descriptor d{"TestSettings",    "TSet", "", 8, kRsCategoryGameData, 0, 0, kRsKindTextRecord,
                           &g_settingsManager};
    static Rs_Descriptor& r = Rs_Descriptor::Register(d, nullptr, &WriteSettings, &ReadSettings);
    return r;
}

TEST(Rs_ObjectManagerBase, MungedTextRoundTripsAndShortDataIsRefused) {
    Rs_Descriptor& type = SettingsType();
    Settings original;
    // Both values differ from the defaults, so an object left unread would show; 0.25 is exact in
    // binary and can be compared with ==.
    original.lives = 9;
    original.speed = 0.25f;
    MemFile munged;
    g_settingsManager.WriteMunged(&original, type, munged);
    ASSERT_GT(munged.GetSize(), 4);
    const uint8_t* data = munged.Data();
    // The length is stored low byte first and counts all that follows it, including the closing
    // zero.
    const uint32_t length =
        uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    EXPECT_EQ(int64_t(length) + 4, munged.GetSize());
    EXPECT_EQ(data[munged.GetSize() - 1], 0);

    RsCacheHelper helper;
    // Writing left the position at the end.
    munged.Seek(0, File::kSeekBegin);
    auto* built =
        static_cast<Settings*>(g_settingsManager.ConstructFromData(helper, type, nullptr, nullptr, &munged, nullptr));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->lives, 9);
    EXPECT_EQ(built->speed, 0.25f);
    g_settingsManager.DestroyObject(type, built);

    // A length word larger than the bytes behind it builds nothing.
    test::TraceCapture trace;
    // Two bytes fewer, so the length word promises two more than are there.
    MemFile cut(const_cast<uint8_t*>(data), size_t(munged.GetSize() - 2), false, false);
    EXPECT_EQ(g_settingsManager.ConstructFromData(helper, type, nullptr, nullptr, &cut, nullptr), nullptr);
    EXPECT_EQ(trace.ErrorCount(), 1);
}

}  // namespace
}  // namespace Yx
