/*
 * Feeds the loader small movie descriptions held in memory and checks what it builds from them,
 * what it refuses and what it logs. A test adds files to the opener, loads one by name, then looks
 * at the definition, the log, the recorded opens or the image creator's requests. The log gathers
 * lines for a whole test, so a check either clears it first, counts the total or reads the last
 * line. Definitions are held in local references, which let go before the fixture's TearDown
 * expects no live kit blocks.
 */
#include "platform/flash/loader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/flash/kit_test_fixture.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using flashkit::ImageResource;
using flashkit::MovieDef;
using flashkit::MovieInfo;
using flashkit::Ref;

class LoaderTest : public test::FlashKitTest {
protected:
    // Unlike the fixture's Load, this adds no file and sets no handlers, so a test can load a name
    // that was never added. Adopt takes over the reference CreateMovie hands out; a failed load
    // gives an empty Ref.
    Ref<MovieDef> Create(const std::string& name) { return Ref<MovieDef>::Adopt(loader->CreateMovie(name.c_str())); }
    // A description that imports the given files.
    static std::string Importing(const std::string& imports, const std::string& rest = "") {
        return "FlashMovieDescription { Imports = [" + imports + "]; " + rest + " }";
    }
};

// Values left out or unusable fall back to defaults instead of failing: Odd.gfx asks for a rate of
// -5 and 0 frames, and gets 30 and 1.
TEST_F(LoaderTest, MovieInformationComesFromTheDescription) {
    opener.Add("Hud.gfx", "FlashMovieDescription { Stage = <800, 600>; FrameRate = 24; FrameCount = 48; }");
    opener.Add("Empty.gfx", "FlashMovieDescription { }");
    opener.Add("Odd.gfx", "{ FrameRate = -5; FrameCount = 0; }");  // the type name may be left out
    MovieInfo info;
    ASSERT_TRUE(loader->GetMovieInfo("Hud.gfx", info));
    EXPECT_EQ(info.width, 800u);
    EXPECT_EQ(info.height, 600u);
    EXPECT_EQ(info.frameRate, 24.0f);
    EXPECT_EQ(info.frameCount, 48u);
    EXPECT_EQ(info.version, flashkit::kDescriptionVersion);
    ASSERT_TRUE(loader->GetMovieInfo("Empty.gfx", info));
    EXPECT_EQ(info.width, 1280u);  // the stage HUD movies are authored for
    EXPECT_EQ(info.height, 720u);
    EXPECT_EQ(info.frameRate, 30.0f);
    EXPECT_EQ(info.frameCount, 1u);
    ASSERT_TRUE(loader->GetMovieInfo("Odd.gfx", info));
    EXPECT_EQ(info.frameRate, 30.0f);
    EXPECT_EQ(info.frameCount, 1u);
    EXPECT_FALSE(loader->GetMovieInfo("Missing.gfx", info));
    EXPECT_FALSE(loader->GetMovieInfo(nullptr, info));
    // The count covers the whole test: five lookups, of which the missing name and the null one
    // fail, and two lines.
    EXPECT_EQ(log.lines.size(), 2u);
    // Information is read on the calling thread.
    EXPECT_EQ(opener.Opens().front().thread, std::this_thread::get_id());
}

TEST_F(LoaderTest, ABadDescriptionFailsWithOneLogLine) {
    // Each label has its own name and sits at frame 1 of 5000, so nothing but their number, 4097,
    // is left to refuse.
    std::string manyLabels = "FlashMovieDescription { FrameCount = 5000; Labels = [";
    for (int i = 0; i < 4097; ++i)
        manyLabels += "{ Name = \"l" + std::to_string(i) + "\"; Frame = 1; },";
    manyLabels += "]; }";
    std::string manyCommands = "FlashMovieDescription { Bindings = [ { Event = \"load\"; Commands = [";
    for (int i = 0; i < 33; ++i)
        manyCommands += "<\"c\", \"\">,";
    manyCommands += "]; } ]; }";
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    // Each reason is a piece of the expected log line, so a case must fail for its own fault and
    // not for another. Frames count from 0: with FrameCount 3 the last is 2, and a label at 3 is
    // refused as "at frame 3 of 3". The empty image leaves out its Height, which then reads as 0.
    const Case cases[] = {
        {"unreadable", "FlashMovieDescription { Stage = ; }", "not a movie description"},
        {"two records", "FlashMovieDescription { } FlashMovieDescription { }", "more than one record"},
        {"empty file", "", "not a movie description"},
        {"frames", "{ FrameCount = 70000; }", "70000 frames"},
        {"stage", "{ Stage = <0, 720>; }", "stage of 0 x 720"},
        {"label past the end", "{ FrameCount = 3; Labels = [ { Name = \"a\"; Frame = 3; } ]; }", "at frame 3 of 3"},
        {"huge image", "{ Images = [ { Name = \"a\"; Width = 4096; Height = 16; } ]; }", "4096 x 16"},
        {"empty image", "{ Images = [ { Name = \"a\"; Width = 16; } ]; }", "16 x 0"},
        {"image twice",
         "{ Images = [ { Name = \"a\"; Width = 1; Height = 1; }, { Name = \"a\"; Width = 1; Height = 1; } ]; }",
         "two images"},
        {"list cap", manyLabels, "4097 labels"},
        {"command cap", manyCommands, "33 commands"},
        {"variable kind", "{ Variables = [ { Path = \"a\"; Kind = \"colour\"; } ]; }", "unknown kind"},
        {"variable value", "{ Variables = [ { Path = \"a\"; Kind = \"number\"; Value = \"1x\"; } ]; }", "not a number"},
        {"variable path", "{ Variables = [ { Path = \"a b\"; } ]; }", "not valid"},
        {"variable twice", "{ Variables = [ { Path = \"a\"; }, { Path = \"a\"; } ]; }", "declared twice"},
        {"through a scalar", "{ Variables = [ { Path = \"a\"; Kind = \"number\"; }, { Path = \"a.b\"; } ]; }",
         "runs through"},
        {"field variable", "{ TextFields = [ { Name = \"t\"; Variable = \"g_sNone\"; } ]; }", "undeclared variable"},
        {"widget kind", "{ Widgets = [ { Name = \"w\"; Kind = \"circle\"; } ]; }", "unknown kind"},
        {"widget size", "{ Widgets = [ { Name = \"w\"; Width = -1; } ]; }", "out of range"},
        {"widget image", "{ Widgets = [ { Name = \"w\"; Kind = \"image\"; Image = \"none\"; } ]; }", "unknown image"},
        {"binding event", "{ Bindings = [ { Event = \"hover\"; } ]; }", "unknown event"},
        {"binding label", "{ Bindings = [ { Event = \"label\"; Label = \"x\"; } ]; }", "unknown label"},
        {"binding widget", "{ Bindings = [ { Event = \"click\"; Widget = \"x\"; } ]; }", "unknown widget"},
    };
    test::TraceCapture quiet;  // the text reader reports what it cannot read
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the single line expected below is this case's own. The file is
        // replaced under the same name, which the opener allows because the previous load has
        // ended.
        log.lines.clear();
        opener.Add("Bad.gfx", c.text);
        EXPECT_FALSE(Create("Bad.gfx"));
        // Has to be an assertion that stops the test, because the next lines read lines[0].
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("'Bad.gfx'"), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.reason), std::string::npos) << log.lines[0];
    }
    log.lines.clear();
    EXPECT_FALSE(Create("Missing.gfx"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("cannot be opened"), std::string::npos);

    // One byte over the limit. Just the refusal is checked here, not its message.
    opener.Add("Large.gfx", std::string(flashkit::Loader::kMaxFileBytes + 1, ' '));
    EXPECT_FALSE(Create("Large.gfx"));
    // The description itself is valid, so the load gets as far as making the texture for 'a'. That
    // CreateTexture call uses up the one refusal.
    renderer->refuseTextures = 1;
    opener.Add("NoTexture.gfx", "{ Images = [ { Name = \"a\"; Width = 2; Height = 2; } ]; }");
    EXPECT_FALSE(Create("NoTexture.gfx"));
    EXPECT_NE(log.lines.back().find("no texture for image 'a'"), std::string::npos);
}

TEST_F(LoaderTest, ImportsAreReadOnTheLoaderThread) {
    // Main.gfx imports Shared.gfx, which imports Icons.gfx. Both of the first two define "Own", at
    // 4 and 8 wide, so the width checked below tells whose image was kept.
    opener.Add("Main.gfx", Importing("\"Shared.gfx\"", "Images = [ { Name = \"Own\"; Width = 4; Height = 4; } ];"));
    opener.Add("Shared.gfx", Importing("\"Icons.gfx\"",
                                       "Images = [ { Name = \"Own\"; Width = 8; Height = 8; },"
                                       "           { Name = \"Frame\"; Width = 2; Height = 2; } ];"
                                       "ProvidedFonts = [ \"Shared Sans\" ];"));
    opener.Add("Icons.gfx", "{ Images = [ { Name = \"Icon\"; Width = 16; Height = 16; } ]; }");
    Ref<MovieDef> def = Create("Main.gfx");
    ASSERT_TRUE(def);
    const auto opens = opener.Opens();
    // Three opens for three files: each is read once, the movie first and then its imports down
    // the chain. The thread check below covers the whole list, the movie's own file included.
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[1].name, "Shared.gfx");
    EXPECT_EQ(opens[2].name, "Icons.gfx");
    for (const auto& open : opens)
        EXPECT_NE(open.thread, std::this_thread::get_id()) << open.name;
    // Imported images join the movie's; its own keeps its name.
    auto* own = static_cast<ImageResource*>(def->GetResource("Own"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Width(), 4u);
    ASSERT_NE(def->GetResource("Frame"), nullptr);
    // Comes from two levels down, so images pass through Shared.gfx to the movie that imports it.
    ASSERT_NE(def->GetResource("Icon"), nullptr);
    EXPECT_TRUE(flashkit::IsImageResource(def->GetResource("Icon")->TypeCode()));
    EXPECT_EQ(def->GetResource("Nothing"), nullptr);
    EXPECT_TRUE(def->ProvidesFont("Shared Sans"));
}

TEST_F(LoaderTest, ImportCyclesAndDeepChainsAreRefused) {
    opener.Add("A.gfx", Importing("\"B.gfx\""));
    opener.Add("B.gfx", Importing("\"A.gfx\""));
    opener.Add("Self.gfx", Importing("\"Self.gfx\""));
    // Diamonds are no cycle: D is read twice.
    opener.Add("Top.gfx", Importing("\"Left.gfx\", \"Right.gfx\""));
    opener.Add("Left.gfx", Importing("\"D.gfx\""));
    opener.Add("Right.gfx", Importing("\"D.gfx\""));
    opener.Add("D.gfx", "{ Images = [ { Name = \"d\"; Width = 1; Height = 1; } ]; }");
    // Chain0 imports Chain1 and so on to Chain5, which imports nothing. Loading Chain0 therefore
    // needs five levels below it, one more than the limit of four.
    for (int i = 0; i < 6; ++i)
        opener.Add("Chain" + std::to_string(i) + ".gfx",
                   i == 5 ? std::string("{ }") : Importing("\"Chain" + std::to_string(i + 1) + ".gfx\""));
    opener.Add("Depth4.gfx", Importing("\"Chain2.gfx\""));  // Chain2 .. Chain5: four levels below

    EXPECT_FALSE(Create("A.gfx"));
    // The cycle is found when B names A again, so the message blames B's import and not the file
    // that was asked for.
    EXPECT_NE(log.lines.back().find("import cycle: 'B.gfx' imports 'A.gfx'"), std::string::npos);
    EXPECT_FALSE(Create("Self.gfx"));
    EXPECT_TRUE(Create("Top.gfx"));
    EXPECT_FALSE(Create("Chain0.gfx"));
    EXPECT_NE(log.lines.back().find("deeper than 4"), std::string::npos);
    EXPECT_TRUE(Create("Depth4.gfx"));

    // However wide the imports, a movie reads a bounded number of files.
    std::string wide;
    // Repeating one small file is enough to pass the limit of 64, because a file is read again for
    // each import that names it.
    for (int i = 0; i < 70; ++i)
        wide += "\"D.gfx\",";
    opener.Add("Wide.gfx", Importing(wide));
    EXPECT_FALSE(Create("Wide.gfx"));
    EXPECT_NE(log.lines.back().find("more than 64 files"), std::string::npos);
}

TEST_F(LoaderTest, FileImagesAskTheImageCreatorFirst) {
    // The local reference keeps the texture alive while the image creator's table holds it as a
    // plain pointer.
    Ref<flashkit::Texture> served = Ref<flashkit::Texture>::Adopt(renderer->CreateTexture());
    imageCreator.served["logo.png"] = served.Get();
    opener.Add("Data/UI/Lobby/Opt/Lobby.gfx", R"({ Images = [
        { Name = "Logo"; Width = 256; Height = 128; File = "logo.png"; },
        { Name = "Other"; Width = 8; Height = 8; Color = 0x80112233; File = "other.png"; },
        { Name = "Solid"; Width = 8; Height = 8; Color = 0xFF445566; } ]; })");
    Ref<MovieDef> def = Create("Data/UI/Lobby/Opt/Lobby.gfx");
    ASSERT_TRUE(def);
    // "Solid" names no file, so the creator is asked for the other two images alone, in the order
    // they are described.
    EXPECT_EQ(imageCreator.paths, (std::vector<std::string>{"logo.png", "other.png"}));
    EXPECT_EQ(imageCreator.names, (std::vector<std::string>{"Lobby", "Lobby"}));
    EXPECT_EQ(imageCreator.requests[0].width, 256u);
    EXPECT_EQ(imageCreator.requests[0].kind, uint32_t(flashkit::kImageFromFile));

    auto* logo = static_cast<ImageResource*>(def->GetResource("Logo"));
    EXPECT_EQ(logo->ShownTexture(), served.Get());  // the program's own texture, not one made by the kit
    // Declined: the kit's own creator makes a solid image and its texture.
    auto* other = static_cast<ImageResource*>(def->GetResource("Other"));
    // The cast holds because the kit's textures come from the fixture's recording renderer, which
    // makes no other class.
    auto* texture = static_cast<test::RecordingKitTexture*>(other->ShownTexture());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width(), 8u);
    // The description writes alpha first: 0x80112233 is alpha 80, red 11, green 22 and blue 33.
    // Stored as RGBA bytes and packed with red highest, that reads 0x11223380.
    EXPECT_EQ(texture->FirstPixel(), 0x11223380u);  // RGBA bytes of 0x80112233
    EXPECT_EQ(static_cast<ImageResource*>(def->GetResource("Solid"))->GetImage()->Format(),
              flashkit::ImageFormat::kRgba32);
}

TEST_F(LoaderTest, FontMoviesServeTheMappedFonts) {
    opener.Add("Fonts.gfx", R"({ ProvidedFonts = [ "Schreibweise", "Trade Gothic" ]; })");
    Ref<MovieDef> fonts = Create("Fonts.gfx");
    ASSERT_TRUE(fonts);
    // The library and the map are filled before Menu.gfx is loaded, so its fields have both to
    // resolve their fonts from.
    ASSERT_TRUE(fontLib->AddFontsFrom(fonts.Get()));
    EXPECT_EQ(fontLib->FindFont("Trade Gothic"), fonts.Get());
    ASSERT_TRUE(fontMap->Add("$Fancy", "Schreibweise", flashkit::kFontBold, 1.5f));
    EXPECT_FALSE(fontMap->Add("$Bad", "x", 5, 1.0f));

    opener.Add("Menu.gfx", R"({ Fonts = [ "$Fancy", "$Menu" ];
        TextFields = [ { Name = "Title"; Font = "$Fancy"; }, { Name = "Body"; Font = "$Menu"; } ]; })");
    Ref<MovieDef> menu = Create("Menu.gfx");
    ASSERT_TRUE(menu);
    const flashkit::FieldFont* title = menu->FieldFontOf("Title");
    ASSERT_NE(title, nullptr);
    // "$Fancy" goes through the map to "Schreibweise", taking the entry's bold style and scale of
    // 1.5, and is found because Fonts.gfx provides that name.
    EXPECT_EQ(title->name, "Schreibweise");
    EXPECT_EQ(title->style, flashkit::kFontBold);
    EXPECT_EQ(title->scale, 1.5f);
    EXPECT_TRUE(title->found);
    // "$Menu" has no entry in the map, so it keeps its own name and is marked as not found; the
    // movie still loads. A null answer is for a field that does not exist.
    EXPECT_EQ(menu->FieldFontOf("Body")->name, "$Menu");
    EXPECT_FALSE(menu->FieldFontOf("Body")->found);
    EXPECT_EQ(menu->FieldFontOf("None"), nullptr);
}

}  // namespace
}  // namespace Yx
