/*
 * Registers a virtual joystick with SDL and drives it through a handle of its own. The constructor
 * starts the subsystems and attaches the pad; Detach and Attach may then alternate, and the
 * destructor detaches before it gives the subsystems back. Rumble sent to the pad returns through
 * a callback that stores both speeds in the object.
 */
#include "platform/input/sdl_virtual_pad.h"

#include <SDL.h>

namespace Yx {

namespace {
constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
}  // namespace

SdlVirtualPad::SdlVirtualPad() {
    m_started = SDL_InitSubSystem(kSubsystems) == 0;
    if (m_started)
        Attach();
}

SdlVirtualPad::~SdlVirtualPad() {
    Detach();
    if (m_started)
        SDL_QuitSubSystem(kSubsystems);
}

bool SdlVirtualPad::Attach() {
    // A pad that is attached already answers true here, so a second call adds no second device.
    if (!m_started || m_joystick)
        return m_joystick != nullptr;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // SDL hands this pointer back to the rumble callback, so the object must outlive the
    // attachment.
    desc.userdata = this;
    desc.Rumble = [](void* self, Uint16 low, Uint16 high) { return OnRumble(self, low, high); };
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    // Our own handle (SDL counts the opens) for setting the state.
    if (device >= 0)
        m_joystick = SDL_JoystickOpen(device);
    return m_joystick != nullptr;
}

void SdlVirtualPad::Detach() {
    auto* joystick = static_cast<SDL_Joystick*>(m_joystick);
    if (!joystick)
        return;
    // Device indices shift as pads come and go: find ours by its instance.
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    // The id above is read first, because the handle is invalid once closed.
    SDL_JoystickClose(joystick);
    m_joystick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
}

int SdlVirtualPad::OnRumble(void* self, uint16_t low, uint16_t high) {
    auto* pad = static_cast<SdlVirtualPad*>(self);
    pad->m_rumbleLow = low;
    pad->m_rumbleHigh = high;
    // 0 reports success to SDL.
    return 0;
}

void SdlVirtualPad::SetButton(Button button, bool down) {
    if (m_joystick)
        SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(m_joystick), button, down);
}

void SdlVirtualPad::SetAxis(Axis axis, int16_t value) {
    if (m_joystick)
        SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(m_joystick), axis, value);
}

}  // namespace Yx
