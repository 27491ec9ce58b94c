// What the Flash manager's tests share: movies held in memory as the packs
// hold them (a DUIMovie record and the movie file's blob each), a fixture
// that starts the resource system with them and makes the manager with its
// kit, and a pad the manager reads in place of the input layer.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/flash/kit_value.h"
#include "platform/flash/movie_view.h"
#include "render/device/graphics_manager.h"
#include "render/scene/data/flash_render_snapshot.h"
#include "resources/files/mem_file.h"
#include "resources/rs_blob.h"
#include "resources/rs_manager.h"
#include "resources/rs_test_support.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_resources.h"

namespace Yx::test {

// A text record as the packs hold it.
inline std::string MungedRecord(const std::string& text) {
    MemFile framed(text.size() + 32);
    Rs_ObjectManagerBase::WriteMungedText(text.data(), uint32_t(text.size()), framed);
    return std::string(reinterpret_cast<const char*>(framed.Data()), size_t(framed.GetSize()));
}

struct TestMovie {
    // The DUIMovie's resource name; its file is "Data/Test/<name>.gfx".
    std::string name;
    // The movie file (a movie description).
    std::string description;
};

inline std::string TestMovieFile(const std::string& name) { return "Data/Test/" + name + ".gfx"; }

// A DUIMovie record and a blob per movie.
inline std::vector<RsMemFile::Entry> MovieEntries(const std::vector<TestMovie>& movies) {
    std::vector<RsMemFile::Entry> entries;
    for (const TestMovie& movie : movies) {
        const std::string record = "DUIMovie { FlashFile = \"" + TestMovieFile(movie.name) + "\"; }";
        entries.push_back({movie.name, &DUIMovie::StaticRsDescriptor(), MungedRecord(record)});
        entries.push_back({TestMovieFile(movie.name), &Blob::StaticRsDescriptor(), movie.description});
    }
    return entries;
}

// A description of a 30-frame, 30 frames-a-second movie with the given
// lists inside its braces.
inline std::string Description(const std::string& body = "") {
    return "FlashMovieDescription { FrameRate = 30; FrameCount = 30; " + body + " }";
}

// What the manager reads of the input layer in tests.
struct TestInput {
    static InputState& Pad() {
        static InputState pad;
        return pad;
    }
    static bool& Gamepad() {
        static bool gamepad = false;
        return gamepad;
    }
    static void Read(InputState& pad) { pad = Pad(); }
    static bool GamepadActive() { return Gamepad(); }
    static void Reset() {
        Pad().Reset();
        Gamepad() = false;
    }
};

// The resource system with the key-icon movie and Movies(), and the
// manager with its kit set up (not over the game's script state).
class FlashFixture : public RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        std::vector<TestMovie> movies = Movies();
        movies.push_back({FlashManager::kKeyIconMovieName, Description()});
        std::vector<RsMemFile::Entry> entries = MovieEntries(movies);
        for (RsMemFile::Entry& extra : ExtraEntries())
            entries.push_back(std::move(extra));
        ASSERT_NE(AddFile("flash.pack", std::move(entries)), nullptr);
        TestInput::Reset();
        // The kit's textures are the graphics manager's.
        if (GraphicsManager::Get() == nullptr) {
            int32_t width = 1280, height = 720;
            m_graphics = GraphicsManager::Create(width, height, 0, nullptr);
        }
        manager = FlashManager::Create(nullptr);
        ASSERT_NE(manager, nullptr);
        FlashInputSource input;
        input.padReadings = &TestInput::Read;
        input.gamepadActive = &TestInput::GamepadActive;
        manager->SetInputSource(input);
        if (SetUpKit()) {
            ASSERT_TRUE(manager->InitKit());
        }
    }
    void TearDown() override {
        FlashManager::Shutdown();
        if (m_graphics != nullptr)
            GraphicsManager::Destroy();
        m_graphics = nullptr;
        RsFixture::TearDown();
    }

    virtual std::vector<TestMovie> Movies() const { return {}; }
    virtual std::vector<RsMemFile::Entry> ExtraEntries() const { return {}; }
    // False: the test sets the kit up itself.
    virtual bool SetUpKit() const { return true; }

    // Creates and loads the movie of that name on layer, in group; null when
    // it does not load.
    FlashMovieInstance* Open(const std::string& name, int32_t layer = kFlashDefaultLayer,
                             int32_t group = kFlashGroupFrame) {
        const DUIMovieRef ref = DUIMovieRef::Resolve(name.c_str());
        FlashMovieInstance* movie = manager->CreateMovie(ref, 1, true);
        movie = manager->LoadMovie(false, layer, movie, ref);
        if (movie != nullptr)
            movie->updateGroup = group;
        return movie;
    }
    // One frame of the application: group 0 when the Game world ticked,
    // then group 1.
    void Frame(bool ticked = true, float dt = FlashManager::kStep) {
        if (ticked)
            manager->Update(FlashManager::kStep, kFlashGroupTick, true);
        manager->Update(dt, kFlashGroupFrame, ticked);
    }

    // Captures a frame's snapshot, drops it unrendered, and answers how many
    // movies were displayed.
    uint32_t Capture(uint32_t count = 0, FlashMovieInstance* const* movies = nullptr) {
        uint32_t displayed = 0;
        if (FlashRenderSnapshot* snapshot = manager->CaptureSnapshot(count, movies, &displayed))
            snapshot->Release();
        return displayed;
    }

    // A variable's value as a number (NaN when it has none) or as text.
    static double Number(const FlashMovieInstance* movie, const char* path) {
        const flashkit::Value* value = movie != nullptr ? movie->View()->Get(path) : nullptr;
        return value != nullptr && value->GetKind() == flashkit::Value::Kind::kNumber ? value->NumberValue() : NAN;
    }
    static std::string Text(const FlashMovieInstance* movie, const char* path) {
        const flashkit::Value* value = movie != nullptr ? movie->View()->Get(path) : nullptr;
        flashkit::KitString text;
        if (value == nullptr || !value->AppendText(text))
            return "(none)";
        return std::string(text.View());
    }

    FlashManager* manager = nullptr;

private:
    GraphicsManager* m_graphics = nullptr;
};

}  // namespace Yx::test
