// Every test of this executable runs without a display: the window system
// uses its dummy video driver, set before anything starts it.
#include <stdlib.h>

namespace {

const bool kHeadless = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    return true;
}();

}  // namespace
