/*
 * Drives the passes of a scene frame by hand and compares what they record with fixed
 * expectations. Snapshots that log their draws are put into the frame's lists, and the log then
 * shows which list was drawn, under which mask, in which order and after how many screen copies.
 * The first tests need no device: they cover classification, sort order, a sort that fails for
 * lack of memory, and light fading. The two fixtures add a drawing context with the shader
 * parameters the passes use and keep a device scene open around each test, because drawing has to
 * happen between BeginScene and EndScene.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"

#include "render/device/draw_test_support.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/light_records.h"
#include "render/scene/render_snapshot.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

using Kind = ShaderParameterKind;
using S = RenderSnapshot;

// Notes every draw as "name/pass mask/screen copies made so far".
class LoggedSnapshot final : public RenderSnapshot {
public:
    // The flags belong to the base class, so they are set in the body and not in the initialiser
    // list. The log is kept by address and must outlive the snapshot.
    LoggedSnapshot(std::string n, uint32_t f, std::vector<std::string>& l) : name(std::move(n)), log(&l) {
        flags = f;
    }
    bool Draw(RenderContext& context) override {
        // Without an owner the copy count reads as 0, so a snapshot can also be used outside a
        // frame.
        log->push_back(name + "/" + std::to_string(context.passMask) + "/" +
                       std::to_string(owner != nullptr ? owner->screenCopies : 0));
        return true;
    }
    bool DrawDepth(RenderContext&) override {
        log->push_back(name + "/depth");
        return true;
    }

    std::string name;
    std::vector<std::string>* log;
};

// Compares addresses, so two snapshots with the same name and flags are still told apart.
bool Holds(const Array<RenderSnapshot*>& list, const RenderSnapshot* snapshot) {
    for (const RenderSnapshot* s : list)
        if (s == snapshot)
            return true;
    return false;
}

TEST(SceneFramePasses, ClassifyDrawablesSplitsByFlags) {
    struct Case {
        uint32_t flags;
        const char* lists;  // s static, d dynamic, r reverse, t translucent, c screen copy, a additive
    };
    // Reverse wins over additive: a snapshot with both flags lands in the reverse list alone. The
    // other lists can overlap, so blended, scene image and additive together put one snapshot into
    // three of them.
    const Case cases[] = {
        {S::kFlag_Opaque | S::kFlag_StaticMesh, "s"},
        {S::kFlag_Opaque, "d"},
        {S::kFlag_Opaque | S::kFlag_Fading, "t"},  // fading: never opaque
        {S::kFlag_Reverse | S::kFlag_Additive, "r"},
        {S::kFlag_Blended | S::kFlag_SceneImage | S::kFlag_Additive, "tca"},
        {S::kFlag_BlendedLate, "t"},
    };
    std::vector<std::string> log;
    for (const Case& c : cases) {
        // Each case gets a fresh frame, so a list can hold the snapshot only if this case put it
        // there.
        SceneFrame frame(false);
        LoggedSnapshot snapshot("x", c.flags, log);
        frame.drawables.PushBack(&snapshot);
        frame.ClassifyDrawables();
        // The letters are appended in a fixed order that the expected strings must follow: "tca"
        // can match, "cta" never would.
        const std::string lists = std::string(Holds(frame.opaqueStatic, &snapshot) ? "s" : "") +
                                  (Holds(frame.opaqueDynamic, &snapshot) ? "d" : "") +
                                  (Holds(frame.reverse, &snapshot) ? "r" : "") +
                                  (Holds(frame.translucent, &snapshot) ? "t" : "") +
                                  (Holds(frame.screenCopy, &snapshot) ? "c" : "") +
                                  (Holds(frame.additive, &snapshot) ? "a" : "");
        EXPECT_EQ(lists, c.lists) << std::hex << c.flags;
    }
}

TEST(SceneFramePasses, ChildrenSortAfterAnOpaqueParentAndBeforeAFadingOne) {
    SceneFrame frame(false);
    frame.viewB.position = vec3{0, 0, -50};
    frame.viewB.forward = vec3{0, 0, 1};
    std::vector<std::string> log;
    const Box3 box(vec3{-1, -1, -1}, vec3{1, 1, 1});
    for (const bool fading : {false, true}) {
        const uint32_t base = fading ? S::kFlag_Fading : S::kFlag_Opaque;
        LoggedSnapshot parent("parent", base, log);
        // The children share the parent's bounds, fade and base flags, so only the attached flag
        // can set their keys apart from the parent's.
        LoggedSnapshot first("first", base | S::kFlag_Attached, log);
        LoggedSnapshot second("second", base | S::kFlag_Attached, log);
        for (LoggedSnapshot* s : {&parent, &first, &second}) {
            s->bounds = box;
            s->fade = fading ? 0.5f : 1.0f;
            SceneFrame::ComputeSortKey(*s, frame.viewB);
        }
        frame.drawables.Clear();
        // The parent starts in the middle, so both outcomes need it to move: opaque gives parent,
        // first, second, and fading gives first, second, parent. The children's keys are equal, so
        // the checks also require the sort to keep them in the order they were pushed.
        for (RenderSnapshot* s : {static_cast<RenderSnapshot*>(&first), static_cast<RenderSnapshot*>(&parent),
                                  static_cast<RenderSnapshot*>(&second)})
            frame.drawables.PushBack(s);
        Array<RenderSnapshot*>* lists[] = {&frame.drawables};
        ASSERT_TRUE(SceneFrame::SortLists(lists, 1));
        const RenderSnapshot* expectedFirst = fading ? static_cast<RenderSnapshot*>(&first) : &parent;
        const RenderSnapshot* expectedLast = fading ? static_cast<RenderSnapshot*>(&parent) : &second;
        EXPECT_EQ(frame.drawables[0], expectedFirst) << fading;
        EXPECT_EQ(frame.drawables[2], expectedLast) << fading;
        EXPECT_EQ(first.sortKey, second.sortKey);
    }
}

void* RefusePassScratch(size_t) { return nullptr; }
void ReleasePassScratch(void* block) { std::free(block); }

// The sort needs scratch memory. When the heap refuses it, SortLists must answer false and leave
// the order alone, so a caller still has a complete list to draw.
TEST(SceneFramePasses, WithoutScratchTheListStaysAsItWas) {
    std::vector<std::string> log;
    LoggedSnapshot a("a", S::kFlag_Opaque, log);
    LoggedSnapshot b("b", S::kFlag_Opaque, log);
    LoggedSnapshot c("c", S::kFlag_Opaque, log);
    a.sortKey = 3;
    b.sortKey = 1;
    c.sortKey = 2;
    Array<RenderSnapshot*> list(kMEMTAG_SceneGraph);
    // Filled before the heap is swapped, so that growing the list itself does not meet the
    // refusing heap.
    for (RenderSnapshot* s : {static_cast<RenderSnapshot*>(&a), static_cast<RenderSnapshot*>(&b),
                              static_cast<RenderSnapshot*>(&c)})
        list.PushBack(s);
    Array<RenderSnapshot*>* lists[] = {&list};
    static const SystemHeap refusing{&RefusePassScratch, &ReleasePassScratch};
    const SystemHeap* previous = Memory::SetSystemHeap(&refusing);
    const bool sorted = SceneFrame::SortLists(lists, 1);
    // Put back before the first check, since a failing ASSERT leaves the test at once and would
    // otherwise hand the refusing heap to the tests that follow.
    Memory::SetSystemHeap(previous);
    EXPECT_FALSE(sorted);
    EXPECT_EQ(list[0], &a);
    EXPECT_EQ(list[2], &c);
    // With memory available the same call succeeds and keys 3, 1, 2 become b, c, a.
    ASSERT_TRUE(SceneFrame::SortLists(lists, 1));
    EXPECT_EQ(list[0], &b);
}

TEST(SceneFramePasses, ProjectedLightsFadeBetween200And220Units) {
    SceneFrame frame(false);
    for (const float x : {100.0f, 210.0f, 230.0f}) {
        ProjectedLightRecord light;
        light.boundsMin[0] = x;
        light.boundsMax[0] = x + 10.0f;
        frame.projectedLights.PushBack(light);
    }
    // The distance is taken to the near side of the box. The second light spans 210 to 220 and
    // gets 1 - (210 - 200) / 20 = 0.5, while its centre at 215 would give 0.25. The other two lie
    // before and beyond the range and pin the fade at 1 and 0.
    frame.PrepareSnapshots();
    EXPECT_EQ(frame.projectedLights[0].fade, 1.0f);
    EXPECT_FLOAT_EQ(frame.projectedLights[1].fade, 0.5f);
    EXPECT_EQ(frame.projectedLights[2].fade, 0.0f);
    EXPECT_EQ(frame.projectedLights[1].distanceKey, FixedPointKey(210.0));
}

// A frame on the validating device with a scene colour and a copy target.
class SceneFramePassTrace : public ::testing::Test {
protected:
    SceneFramePassTrace()
        : draw({"ImageCopy"},
               {{"g_samSourceA", Kind::kTexture},
                {"g_samScreenImage", Kind::kTexture},
                {"g_bPointLightA", Kind::kBool},
                {"g_vPointLightPosA", Kind::kFloat},
                {"g_vPointLightColorA", Kind::kFloat},
                {"g_bProjectedLight", Kind::kBool},
                {"g_bDepthAsColor", Kind::kBool},
                {"g_bBloomBranch", Kind::kBool},
                {"g_samScreenDepthColor", Kind::kTexture}}) {
        frame.targets.sceneColour = draw.MakeTexture(kTextureRenderTarget);
        frame.targets.copy = draw.MakeTexture(kTextureRenderTarget);
        // Terrain causes a screen copy of its own in the main pass. With it off, the copy counts
        // depend on the lists alone; a test that wants that copy turns it on again.
        frame.settings.options.terrain = 0;
        frame.settings.options.ambientMeshes = 0;
        draw.device->BeginScene();
    }
    // The destructor body runs before the members are destroyed, so the device still exists when
    // its scene is ended.
    ~SceneFramePassTrace() override { draw.device->EndScene(); }

    // The frame keeps plain pointers, so each snapshot is allocated on its own: when the vector
    // grows, the owning pointers move but the snapshots stay put. Nothing is sorted here, so the
    // order of the Add calls stands in for the sorted order.
    LoggedSnapshot* Add(const char* name, uint32_t flags) {
        snapshots.push_back(std::make_unique<LoggedSnapshot>(name, flags, log));
        snapshots.back()->owner = &frame;
        frame.drawables.PushBack(snapshots.back().get());
        return snapshots.back().get();
    }

    // Members are destroyed in reverse order. The context therefore outlives the frame whose
    // targets it made, and the log outlives the snapshots that point to it.
    test::DrawContext draw;
    SceneFrame frame{false};
    std::vector<std::string> log;
    std::vector<std::unique_ptr<LoggedSnapshot>> snapshots;
};

TEST_F(SceneFramePassTrace, MainPassDrawsEachListUnderItsMaskInOrder) {
    // Ascending keys: the drawables as sorted.
    Add("static", S::kFlag_Opaque | S::kFlag_StaticMesh);
    Add("dynamic", S::kFlag_Opaque);
    Add("fading", S::kFlag_Opaque | S::kFlag_Fading);
    Add("reverse", S::kFlag_Reverse | S::kFlag_Additive);
    Add("additive", S::kFlag_Additive);
    Add("refracting", S::kFlag_Blended | S::kFlag_SceneImage);
    for (const bool noCopy : {false, true}) {
        SCOPED_TRACE(noCopy);
        log.clear();
        // Both rounds use the same frame, so the count and the lists are emptied first; entries
        // left from the first round could be drawn a second time.
        frame.screenCopies = 0;
        for (Array<RenderSnapshot*>* list : {&frame.opaqueStatic, &frame.opaqueDynamic, &frame.reverse,
                                             &frame.translucent, &frame.screenCopy, &frame.additive})
            list->Clear();
        frame.settings.switches.leading[kFrameSwitch_NoScreenCopy] = noCopy ? 1 : 0;
        frame.ClassifyDrawables();
        frame.DrawMainPass(*draw.context);
        const std::string copiesAtAdditive = noCopy ? "0" : "1";
        const std::string copiesAfter = noCopy ? "0" : "1";
        // Mask 14 joins the bits 2, 4 and 8. The refracting snapshot appears twice because its
        // scene image flag puts it in the screen copy list as well as the translucent one. One
        // copy is made before the additive list and another before mask 16. The switch drops only
        // the first, so the counts go from 1 and 2 to 0 and 1.
        const std::vector<std::string> expected = {
            "static/1/0",
            "dynamic/1/0",
            "reverse/14/0",
            "additive/32/" + copiesAtAdditive,
            // Back to front.
            "refracting/14/" + copiesAfter,
            "fading/14/" + copiesAfter,
            "refracting/16/" + std::to_string(noCopy ? 1 : 2),
        };
        EXPECT_EQ(log, expected);
        // The pass narrows the mask for each list and must hand it back with every bit set, or
        // later draws through this context would stay restricted.
        EXPECT_EQ(draw.context->passMask, 0xFFFFFFFFu);
    }
}

TEST_F(SceneFramePassTrace, EmptyListsMakeNoCopies) {
    frame.ClassifyDrawables();
    frame.DrawMainPass(*draw.context);
    EXPECT_EQ(frame.screenCopies, 0u);
    // The copy after the opaque lists comes with terrain, whatever the lists.
    frame.settings.options.terrain = 1;
    frame.DrawMainPass(*draw.context);
    EXPECT_EQ(frame.screenCopies, 1u);
    EXPECT_NE(draw.Slot(ShaderVars::g_samScreenImage).texture, nullptr);
}

TEST_F(SceneFramePassTrace, ConsecutiveMeshesWithTheSameLightsBindThemOnce) {
    frame.pointLights.PushBack(PointLightRecord());
    frame.pointLights.PushBack(PointLightRecord());
    frame.projectedLights.PushBack(ProjectedLightRecord());
    for (PointLightRecord& light : frame.pointLights) {
        light.intensity = 1.0f;
        light.radius = 5.0f;
    }
    LoggedSnapshot* a = Add("a", S::kFlag_Blended | S::kFlag_LocalLights);
    LoggedSnapshot* b = Add("b", S::kFlag_Blended | S::kFlag_LocalLights);
    for (LoggedSnapshot* s : {a, b}) {
        s->localPointLights[0] = &frame.pointLights[0];
        s->localPointLights[1] = &frame.pointLights[1];
    }
    RenderContext& context = *draw.context;
    // A position that neither light has. It is written past the frame's back, so it survives only
    // if the next BindObjectLights call skips its own write.
    const float marker[3] = {99, 99, 99};
    EXPECT_TRUE(frame.BindObjectLights(*a, context));
    context.SetShaderVector3(ShaderVars::g_vPointLightPosA, marker);
    EXPECT_FALSE(frame.BindObjectLights(*b, context));
    EXPECT_EQ(draw.Floats(ShaderVars::g_vPointLightPosA)[0], 99.0f);  // not written again
    // The same projected light: bound for the first, kept for the second.
    a->localProjectedLight = b->localProjectedLight = &frame.projectedLights[0];
    // The point lights are the ones already bound, so it is the added projected light that makes
    // this call bind again.
    EXPECT_TRUE(frame.BindObjectLights(*a, context));
    EXPECT_FALSE(frame.BindObjectLights(*b, context));
    // Another point set binds again.
    b->localPointLights[1] = nullptr;
    EXPECT_TRUE(frame.BindObjectLights(*b, context));
    EXPECT_NE(draw.Floats(ShaderVars::g_vPointLightPosA)[0], 99.0f);
    // A mesh without local lights resets them, so the next binds again.
    LoggedSnapshot* unlit = Add("unlit", S::kFlag_Blended);
    // The answer is false although shader state changes: the call switches the lights off and
    // binds none. It also forgets the last set, which is why the same mesh binds again below.
    EXPECT_FALSE(frame.BindObjectLights(*unlit, context));
    EXPECT_FALSE(draw.Bool(ShaderVars::g_bPointLightA));
    EXPECT_TRUE(frame.BindObjectLights(*b, context));
}

TEST_F(SceneFramePassTrace, DepthPrepassDrawsTheDepthListsAndAdvancesTheOceanLevel) {
    LoggedSnapshot* mesh = Add("mesh", S::kFlag_Opaque);
    // The prepass reads the depth list, which is filled directly here without classification or
    // sorting.
    frame.depthList.PushBack(mesh);
    RenderContext& context = *draw.context;
    frame.DrawDepthPrepass(&context);
    EXPECT_EQ(log, std::vector<std::string>{"mesh/depth"});
    EXPECT_EQ(context.passMask, 0xFFFFFFFFu);
    EXPECT_EQ(context.shaderOverride, nullptr);
    EXPECT_FALSE(draw.Bool(ShaderVars::g_bDepthAsColor));
    EXPECT_EQ(context.oceanLevel, 0);  // no ocean switches
    frame.settings.switches.leading[kFrameSwitch_OceanDepth] = 1;
    frame.settings.switches.group21[17] = 1;  // switch 89
    // One depth level by default: the index stays at 1.
    for (const int32_t levels : {1, 3}) {
        // The index carries over between rounds. It steps up by one and returns to 1 on reaching
        // the level count: with 3 levels it goes from 1 to 2, then 3 wraps to 1, giving 2, 1, 2,
        // 1. With 1 level it can never leave 1.
        context.oceanDepthLevels = levels;
        std::vector<int32_t> seen;
        for (int i = 0; i < 4; ++i) {
            frame.DrawDepthPrepass(&context);
            seen.push_back(frame.oceanLevelIndex);
        }
        const std::vector<int32_t> expected =
            levels == 1 ? std::vector<int32_t>{1, 1, 1, 1} : std::vector<int32_t>{2, 1, 2, 1};
        EXPECT_EQ(seen, expected) << levels;
    }
}

TEST_F(SceneFramePassTrace, AnEmptyScreenDepthColourTargetLeavesItsSamplerAlone) {
    Texture* kept = draw.MakeTexture();
    // The fixture sets no screen depth colour target. A texture bound beforehand shows whether the
    // pass leaves the sampler alone or overwrites it with nothing.
    draw.context->SetShaderTexture(ShaderVars::g_samScreenDepthColor, kept);
    frame.DrawMainPass(*draw.context);
    EXPECT_EQ(draw.Slot(ShaderVars::g_samScreenDepthColor).texture, kept->internal);
}

TEST_F(SceneFramePassTrace, GlowSourcesDrawUnderTheGlowMask) {
    // The glow list is filled by hand, and mask 192 joins the bits 64 and 128. The bloom branch
    // flag must read false afterwards, so that later draws do not take that branch.
    frame.glow.PushBack(Add("glow", S::kFlag_Opaque | S::kFlag_Glow));
    frame.DrawGlowSources(*draw.context);
    EXPECT_EQ(log, std::vector<std::string>{"glow/192/0"});
    EXPECT_EQ(draw.context->passMask, 0xFFFFFFFFu);
    EXPECT_FALSE(draw.Bool(ShaderVars::g_bBloomBranch));
}

// Screen sprites: resident ones draw, a rotated one with its own shader;
// the interface draws the layers and the screen-layer stage again on top.
class SceneFrameLayers : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        draw = std::make_unique<test::DrawContext>(std::vector<std::string>{"ImageSpriteCopy", "ImageSpriteCopyRotated"},
                                                   std::vector<test::DrawVariable>{{"g_samSourceA", Kind::kTexture}});
        texture = std::make_unique<Texture>();
        ASSERT_TRUE(texture->Init(draw->device, 0, 4, 4, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true));
        const int32_t row = manager->AddInstance(&Texture::StaticRsDescriptor(), texture.get());
        ASSERT_GE(row, 0);
        // The row is converted to unsigned, which is valid only because a negative row has already
        // ended the setup.
        resident = TextureRef(RsRefFromRow(uint32_t(row)));
        draw->context->SetRenderTarget(draw->MakeTexture(kTextureRenderTarget), nullptr, true);
        draw->device->BeginScene();
    }
    // The order matters. The manager was given a plain pointer to the texture, so the base fixture
    // is torn down while the texture still exists, and the texture goes before the context whose
    // device it was created on.
    void TearDown() override {
        draw->device->EndScene();
        RsFixture::TearDown();
        texture.reset();
        draw.reset();
    }
    SpriteItem Sprite(const TextureRef& t, float rotation) {
        SpriteItem item;
        item.texture = t;
        item.right = item.bottom = 0.5f;
        item.rotation = rotation;
        return item;
    }

    std::unique_ptr<test::DrawContext> draw;
    std::unique_ptr<Texture> texture;
    TextureRef resident;
    SceneFrame frame{false};
};

TEST_F(SceneFrameLayers, ResidentSpritesDrawUnderAndOverTheInterface) {
    frame.sprites[0].PushBack(Sprite(resident, 0.0f));
    frame.sprites[2].PushBack(Sprite(resident, 0.5f));
    frame.sprites[1].PushBack(Sprite(TextureRef(RsRefFromRow(4000)), 0.0f));  // not resident
    draw->StartTrace();
    // The false answer reports the absent interface snapshot; the sprite layers are drawn all the
    // same.
    EXPECT_FALSE(frame.DrawInterface(*draw->context));  // no interface snapshot
    EXPECT_EQ(draw->Calls(gfx::CallKind::kDrawIndexedPrimitive).size(), 2u);
    // The bound program is the one from the last draw, so this also shows that the rotated sprite
    // of layer 2 came after the plain one of layer 0.
    EXPECT_EQ(draw->BoundProgram(), "ImageSpriteCopyRotated");
    frame.DrawScreenLayers(draw->context.get());
    // The trace keeps counting from StartTrace, so the two resident sprites drawn again bring the
    // total from 2 to 4.
    EXPECT_EQ(draw->Calls(gfx::CallKind::kDrawIndexedPrimitive).size(), 4u);
    EXPECT_TRUE(frame.Ran(SceneFrame::kStage_DrawInterface));
    EXPECT_TRUE(frame.Ran(SceneFrame::kStage_DrawScreenLayers));
}

}  // namespace
}  // namespace Yx
