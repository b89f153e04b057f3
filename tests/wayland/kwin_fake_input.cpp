// Keys into a KWin session through KWin's own fake-input protocol
// (org_kde_kwin_fake_input), for the suites on a headless KWin. KWin offers
// the protocol only to a program whose desktop entry (found by its
// executable's absolute path) lists it in X-KDE-Wayland-Interfaces, so this
// is a program of its own rather than a script run by an interpreter.
//
// Reads one command a line from standard input and answers each with "ok" or
// "error ...":   key CODE PRESSED   (a Linux input key code; 1 pressed, 0 released)
// Prints "ready" once KWin has taken it, "error ..." and ends when it does not.
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Globals {
    org_kde_kwin_fake_input* input = nullptr;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        globals->input = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    }
}

void globalRemoved(void*, wl_registry*, uint32_t)
{
}

const wl_registry_listener kRegistryListener { global, globalRemoved };

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::cout << "error no Wayland display" << std::endl;
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.input) {
        std::cout << "error KWin offers this program no fake input (version 4): is its desktop entry installed?" << std::endl;
        wl_display_disconnect(display);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(globals.input, "headless desktop tests", "types into the windows under test");
    if (wl_display_roundtrip(display) < 0) {
        std::cout << "error the compositor closed the connection" << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        unsigned code = 0;
        unsigned pressed = 0;
        if (!(words >> command >> code >> pressed) || command != "key" || pressed > 1) {
            std::cout << "error not a command: " << line << std::endl;
            continue;
        }
        org_kde_kwin_fake_input_keyboard_key(globals.input, code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        if (wl_display_roundtrip(display) < 0) {
            std::cout << "error the compositor closed the connection" << std::endl;
            return 1;
        }
        std::cout << "ok" << std::endl;
    }
    org_kde_kwin_fake_input_destroy(globals.input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
