// FlashFSCommandHandler: what movies send. Every command goes to the game's
// FlashGameCommandHandler, with the movie the manager is advancing (or
// handing input to) as the sender; a command raised while no movie is
// current reaches nobody.
//
// Ownership: the kit state owns it; each movie definition borrows it. Called
// under the Flash lock, synchronously inside a view's advance or event.
#pragma once
#include "platform/flash/kit_handlers.h"

struct lua_State;

namespace Yx {

class FlashManager;
class FlashMovieInstance;

class FlashFSCommandHandler final : public flashkit::CommandHandler {
public:
    // scripts: the game's script state (may be null); translator: borrowed.
    FlashFSCommandHandler(FlashManager& manager, lua_State* scripts, flashkit::Translator* translator)
        : m_manager(manager), m_scripts(scripts), m_translator(translator) {}

    void Callback(flashkit::MovieView* view, const char* command, const char* argument) override;

    // The manager's current movie, set while a movie advances.
    void SetCurrentMovie(FlashMovieInstance* movie) { m_current = movie; }
    FlashMovieInstance* CurrentMovie() const { return m_current; }
    lua_State* Scripts() const { return m_scripts; }
    flashkit::Translator* GetTranslator() const { return m_translator; }

private:
    FlashManager& m_manager;
    lua_State* m_scripts;
    flashkit::Translator* m_translator;
    FlashMovieInstance* m_current = nullptr;
};

}  // namespace Yx
