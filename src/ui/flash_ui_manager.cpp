/*
 * Drives the movies in fixed steps and passes their commands to the game. Each Update turns the
 * frame's time into steps for one or both groups, then empties the key queue that the window
 * filled through Input. Movies are listed by pointer and stay the caller's, while the installed
 * command handler belongs to the manager.
 */
#include "ui/flash_ui_manager.h"

#include <cstring>
#include <new>

#include "core/hash.h"

#include "object/script/script_function_registry.h"

namespace Yx {

namespace {

FlashUiManager* g_manager = nullptr;

// A long stall steps at most this many times at once.
constexpr int kMaxFrameSteps = 4;

}  // namespace

// The first manager made becomes the one Get answers; a further one leaves it in place.
FlashUiManager::FlashUiManager(lua_State* scripts) : m_scripts(scripts) {
    if (g_manager == nullptr)
        g_manager = this;
}

FlashUiManager::~FlashUiManager() {
    Shutdown();
    if (g_manager == this)
        g_manager = nullptr;
}

FlashUiManager* FlashUiManager::Create(lua_State* scripts) {
    if (scripts != nullptr && !ScriptHost::RegisterNamespace(scripts, g_scriptFunctions_flash))
        return nullptr;
    return new (std::nothrow) FlashUiManager(scripts);
}

FlashUiManager* FlashUiManager::Get() { return g_manager; }

void FlashUiManager::AddMovie(FlashMovie* movie, FlashMovieGroup group) {
    if (movie != nullptr)
        m_movies.PushBack(Entry{movie, group});
}

// AddMovie does not look for duplicates, so this drops every entry of the movie, whichever group
// it is in.
void FlashUiManager::RemoveMovie(FlashMovie* movie) {
    Array<Entry> kept;
    for (const Entry& entry : m_movies)
        if (entry.movie != movie)
            kept.PushBack(entry);
    m_movies = kept;
}

void FlashUiManager::ReleaseMovie(FlashMovie* movie) {
    if (movie == nullptr)
        return;
    RemoveMovie(movie);
    delete movie;
}

void FlashUiManager::Step(FlashMovieGroup group, float seconds) {
    ++m_steps[group];
    for (const Entry& entry : m_movies)
        if (entry.group == group)
            entry.movie->Advance(seconds);
}

void FlashUiManager::Update(bool simulationTicked, float frameTime) {
    if (simulationTicked) {
        Step(kFlashGroupSimulation, kStep);
        Step(kFlashGroupFrame, frameTime > 0.0f ? frameTime : 0.0f);
        m_frameClock = 0.0f;
    } else {
        if (frameTime > 0.0f)
            m_frameClock += frameTime;
        // Time left over waits for the next frame: 0.05 s runs one step and keeps about 0.017 s.
        for (int i = 0; i < kMaxFrameSteps && m_frameClock >= kStep; ++i) {
            m_frameClock -= kStep;
            Step(kFlashGroupFrame, kStep);
        }
        // After a stall the backlog is dropped: 0.2 s is worth six steps, four run, and the rest
        // is cleared so that later frames do not race to catch up.
        if (m_frameClock >= kStep)
            m_frameClock = 0.0f;
    }
    // The movies have had their keys.
    m_input.keys.Clear();
}

uint32_t FlashUiManager::CaptureSnapshot() {
    m_snapshot.Clear();
    for (const Entry& entry : m_movies)
        m_snapshot.PushBack(entry.movie->TakeSnapshot());
    return m_snapshot.Count();
}

// Forgets the movies without deleting them, but deletes the command handler.
void FlashUiManager::Shutdown() {
    m_movies.Clear();
    m_snapshot.Clear();
    InstallGameCommandHandler(nullptr);
}

bool FlashUiManager::InitKit() {
    if (m_kitReady)
        return false;
    m_kitReady = true;
    return true;
}

void FlashUiManager::InstallGameCommandHandler(FlashGameCommandHandler* handler) {
    // Installing the current handler again must do nothing, or the delete below would leave
    // m_gameCommands pointing at freed memory.
    if (handler == m_gameCommands)
        return;
    delete m_gameCommands;
    m_gameCommands = handler;
}

bool FlashUiManager::OfferGameCommand(const char* command, const char* arguments, FlashMovie& movie) {
    if (m_gameCommands == nullptr || command == nullptr)
        return false;
    // Only the part before the bracket is hashed: "Open(1)" gives the hash of "Open", with nameEnd
    // at the bracket. Without a bracket the whole command is the name.
    const char* nameEnd = std::strchr(command, '(');
    if (nameEnd == nullptr)
        nameEnd = command + std::strlen(command);
    return m_gameCommands->HandleCommand(HashStringN(command, size_t(nameEnd - command)), command, nameEnd,
                                         arguments != nullptr ? arguments : "", movie);
}

}  // namespace Yx
