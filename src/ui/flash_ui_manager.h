// FlashUiManager: the user interface's movies as the application drives them
// each frame. Movies step in fixed 1/30 s steps in two groups: the simulation
// group takes one forced step per Game tick, the frame group follows the
// frame time. Snapshots for the renderer draw nothing yet.
//
// Ownership: the application creates the one manager after the game's script
// state (Create, which opens the flash script namespace there) and deletes it
// at shut-down. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "platform/flash/flash_movie.h"
#include "ui/flash_game_command_handler.h"
#include "ui/flash_input.h"

struct lua_State;

namespace Yx {

enum FlashMovieGroup : int { kFlashGroupFrame = 0, kFlashGroupSimulation = 1, kFlashGroupCount = 2 };

class FlashUiManager {
public:
    static constexpr float kStep = 1.0f / 30.0f;

    explicit FlashUiManager(lua_State* scripts);
    ~FlashUiManager();
    FlashUiManager(const FlashUiManager&) = delete;
    FlashUiManager& operator=(const FlashUiManager&) = delete;

    // Opens the flash namespace in the script state (none: no opening), then
    // makes the manager. Null, the error logged, when the opening raised (a
    // global named flash that is not a table) or memory ran out.
    static FlashUiManager* Create(lua_State* scripts);
    static FlashUiManager* Get();

    // The manager does not own movies; remove one before deleting it.
    void AddMovie(FlashMovie* movie, FlashMovieGroup group);
    void RemoveMovie(FlashMovie* movie);
    // Removes movie and deletes it (a movie the game is done with).
    void ReleaseMovie(FlashMovie* movie);

    // simulationTicked: the Game world ticked this frame.
    void Update(bool simulationTicked, float frameTime);
    // The render snapshot of the frame; answers how many movies it holds.
    uint32_t CaptureSnapshot();
    // Whether a movie holds the cursor (the application then leaves it).
    bool HoldsCursor() const { return false; }
    void SetRenderOutput(uint32_t value) { m_renderOutput = value; }
    uint32_t RenderOutput() const { return m_renderOutput; }
    void Shutdown();
    uint64_t StepCount(FlashMovieGroup group) const { return m_steps[group]; }
    // What the window handed over since the last update; each update
    // empties the key queue after the movies stepped.
    FlashInput& Input() { return m_input; }

    // Sets the movie kit up once; true for the call that did.
    bool InitKit();
    bool KitReady() const { return m_kitReady; }
    // Takes ownership of the game's command handler; one installed before
    // is deleted. Null removes it.
    void InstallGameCommandHandler(FlashGameCommandHandler* handler);
    FlashGameCommandHandler* GameCommandHandler() const { return m_gameCommands; }
    // Offers a command of movie, with its argument text, to the game's
    // handler; false when there is none or it declined.
    bool OfferGameCommand(const char* command, const char* arguments, FlashMovie& movie);

private:
    void Step(FlashMovieGroup group, float seconds);

    struct Entry {
        FlashMovie* movie;
        FlashMovieGroup group;
    };
    lua_State* m_scripts;
    Array<Entry> m_movies;
    Array<FlashSnapshot> m_snapshot;
    float m_frameClock = 0.0f;
    uint64_t m_steps[kFlashGroupCount] = {0, 0};
    uint32_t m_renderOutput = 0;
    FlashInput m_input;
    bool m_kitReady = false;
    FlashGameCommandHandler* m_gameCommands = nullptr;
};

}  // namespace Yx
