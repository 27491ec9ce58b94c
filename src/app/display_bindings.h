// The display and option functions of the script namespaces "app" and
// "profile", and the per-visual-type render options of "game", which the
// options screens and debug menus call. They act on the options record of
// the session manager's profile, the graphics manager's device and video
// modes, and the scene graph's render options and screen fade.
#pragma once

namespace Yx {

struct GameOptions;

// The options record of the session manager's profile; null while there is
// no session manager (the setters then do nothing and the getters answer
// the defaults). The session manager fills it at start-up. Answers the
// previous source.
using SessionOptionsSource = GameOptions* (*)();
SessionOptionsSource SetSessionOptionsSource(SessionOptionsSource source);

}  // namespace Yx
