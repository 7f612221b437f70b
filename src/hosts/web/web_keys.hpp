#pragma once
// The page's keys as the PC keys of console/keys.hpp. Plain C++, so it is tested in every
// build, not only in the browser's.
//
// The page shares the keyboard with the browser: only the keys the program reads reach it
// (their default is then prevented); everything else keeps what the browser does with it
// (Tab moves the focus, F5 and Ctrl+R reload, Ctrl+F finds, Ctrl+L the address bar, F12
// and Ctrl+Shift+I the developer tools, Ctrl+/− zoom, Ctrl+Tab changes tabs).
#include <array>
#include <string>
#include <string_view>

#include "console/keys.hpp"

namespace pendulum::hosts {

// The names a keydown event gives the keys without a printable character that the
// program can read (any key ends a pause or the help), and the names console/keys.hpp
// gives the same keys. The function keys and Tab are the browser's.
struct PageKeyName {
    std::string_view page;
    std::string_view pc;
};
inline constexpr std::array<PageKeyName, 13> pageKeyNames{{
    {"Enter", "Enter"},
    {"Backspace", "Backspace"},
    {"Escape", "Esc"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "PgUp"},
    {"PageDown", "PgDn"},
    {"Insert", "Ins"},
    {"Delete", "Del"},
}};

// The key a keydown event names (its `key`: "a", "Enter", "ArrowUp", so characters follow
// the layout the user types on) with its modifiers, as the program's key: a character, a
// key without a character code with its PC scan code, or no key for a key the browser
// keeps. Of the combinations with Ctrl, Alt or the command key (meta) the program
// reads only Ctrl+C (it ends the program from a field), and that only while no text of
// the page is selected, when it is the browser's copy; AltGr (Ctrl and Alt together)
// gives the character it makes, unless that is a letter, which is a shortcut.
inline console::Key keyOfKeyDown(std::string_view key, bool control, bool alt, bool meta,
                                bool textSelected = false) {
    if (meta) return {};
    if (key.size() == 1) {
        const char c = key[0];
        if (c < ' ' || c > '~') return {};
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (control && !alt)
            return (c == 'c' || c == 'C') && !textSelected ? console::Key::character(console::key::control(c))
                                                           : console::Key();
        if (alt && (!control || letter)) return {};
        return console::Key::character(c);
    }
    if (control || alt) return {};
    for (const PageKeyName& name : pageKeyNames)
        if (name.page == key) return console::key::named(name.pc);
    return {};
}

// The keys the page keeps for itself, never passed to the program: S saves a picture of
// the screen, Alt+Enter toggles full screen.
enum class PageHostKey { None, SavePicture, FullScreen };

inline PageHostKey pageHostKeyOf(std::string_view key, bool control, bool alt, bool meta) {
    if (meta || control) return PageHostKey::None;
    if (key == "Enter" && alt) return PageHostKey::FullScreen;
    if ((key == "s" || key == "S") && !alt) return PageHostKey::SavePicture;
    return PageHostKey::None;
}

} // namespace pendulum::hosts
