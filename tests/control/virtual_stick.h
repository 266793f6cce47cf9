#pragma once

#include <SDL2/SDL.h>

#include <QString>

namespace telsoren::control::testing {

// A joystick that exists only inside SDL: attached, moved and pulled out by the test, seen by the program
// like a plugged-in device.
class VirtualStick {
public:
    VirtualStick(const char* name, uint16_t vendor, uint16_t product, int axes = 6, int buttons = 16)
    {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) {
            m_instance = SDL_JoystickGetDeviceInstanceID(index);
            m_handle = SDL_JoystickOpen(index);
        }
    }
    ~VirtualStick() { Detach(); }
    VirtualStick(const VirtualStick&) = delete;
    VirtualStick& operator=(const VirtualStick&) = delete;

    bool IsValid() const { return m_handle != nullptr; }
    SDL_JoystickID Instance() const { return m_instance; }
    void SetAxis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(m_handle, axis, value); }
    void SetButton(int button, bool down) { SDL_JoystickSetVirtualButton(m_handle, button, down ? 1 : 0); }

    // Pulls the device out: SDL reports it removed at the next poll.
    void Detach()
    {
        if (m_handle == nullptr) {
            return;
        }
        SDL_JoystickClose(m_handle);
        m_handle = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == m_instance) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
    }

private:
    SDL_Joystick* m_handle = nullptr;
    SDL_JoystickID m_instance = -1;
};

}  // namespace telsoren::control::testing
