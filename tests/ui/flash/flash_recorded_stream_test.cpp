// The recorded command stream as the picture of a frame: a movie with a
// rectangle and an image is loaded, advanced and captured, and its snapshot,
// printed one command per line, is the expectation checked in beside this
// test. Streams hold no addresses, so the text is the same on every run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_kit_state.h"
#include "ui/flash/flash_render_fixture.h"

namespace Yx {
namespace {

class FlashRecordedStreamTest : public test::FlashFixture {
protected:
    std::vector<test::TestMovie> Movies() const override {
        return {{"Picture", test::Description(R"(
            Images = [ { Name = "Badge"; Width = 32; Height = 16; Color = 0xFF204080; } ];
            Widgets = [ { Name = "Panel"; Kind = "rectangle"; X = 40; Y = 20; Width = 200; Height = 100;
                          Color = 0xC0102030; },
                        { Name = "Icon"; Kind = "image"; X = 60; Y = 40; Width = 32; Height = 16;
                          Image = "Badge"; } ];)")}};
    }
    static std::string Expected() {
        std::ifstream file(YX_UI_TEST_DIR "/flash/flash_recorded_stream.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(FlashRecordedStreamTest, AFrameOfARectangleAndAnImageRecordsTheCheckedInStream) {
    ASSERT_NE(Open("Picture"), nullptr);
    Frame();
    uint32_t displayed = 0;
    FlashRenderSnapshot* snapshot = manager->CaptureSnapshot(0, nullptr, &displayed);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(displayed, 1u);
    const std::string recorded = test::DescribeSnapshot(*static_cast<FlashRenderSnapshotImpl*>(snapshot));
    EXPECT_EQ(recorded, Expected()) << "recorded:\n" << recorded;
    RenderContext context;
    EXPECT_TRUE(snapshot->Render(context));
    snapshot->Release();
}

}  // namespace
}  // namespace Yx
