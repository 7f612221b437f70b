#pragma once
// The console services the program draws on and reads keys from: screen modes, text
// cursor and printing, viewport and logical window, lines, boxes, circles and points,
// the non-blocking key read and program end.
//
// The console owns the emulated Screen and talks to the world through a Host. Which
// screen modes it accepts is set by the emulated display adapter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/adapter.hpp"
#include "console/host.hpp"
#include "console/screen.hpp"

namespace pendulum::console {

class Console {
public:
    Console(Host& host, Adapter adapter);

    // Back to the state a new console starts in, on the memory this one holds: a host that
    // runs the program many times over need not map a new framebuffer for every run.
    void restart();

    // Sets screen mode `mode`: clears the screen, cursor to 1,1, foreground of the mode.
    // Throws NumberedError 5 when the adapter lacks the mode.
    void setMode(int mode);
    // Sets the text grid; NumberedError 5 when the mode has no such grid.
    void setTextGrid(int columns, int rows);
    int screenMode() const { return screen_.mode().mode; }

    void clearScreen() { screen_.clear(); }
    void setForeground(int colour) { screen_.setForeground(colour); }
    // Moves the cursor; an omitted row or column stays.
    void locate(std::optional<int> row, std::optional<int> column) { screen_.locate(row, column); }
    int cursorRow() const { return screen_.cursorRow(); }
    int cursorColumn() const { return screen_.cursorColumn(); }

    // Prints code page 437 text.
    void print(std::string_view text, LineEnd end = LineEnd::No) { screen_.print(text, end); }
    void endLine() { screen_.endLine(); }
    // The number formats of number_format.hpp, printed without a line end.
    void printInteger(std::int64_t value);
    void printSingle(float value);
    void printPicture(double value);

    void setViewport(int x1, int y1, int x2, int y2) { screen_.setViewport(x1, y1, x2, y2); }
    void resetViewport() { screen_.resetViewport(); }
    void setWindow(double x1, double y1, double x2, double y2) { screen_.setWindow(x1, y1, x2, y2); }
    void line(double x1, double y1, double x2, double y2, std::optional<int> colour = {}) {
        screen_.line(x1, y1, x2, y2, colour);
    }
    void box(double x1, double y1, double x2, double y2, BoxStyle style,
             std::optional<int> colour = {}) {
        screen_.box(x1, y1, x2, y2, style, colour);
    }
    void circle(double cx, double cy, double radius, std::optional<int> colour = {}) {
        screen_.circle(cx, cy, radius, colour);
    }
    void point(double x, double y, std::optional<int> colour = {}) { screen_.point(x, y, colour); }

    // Reads a key without waiting: no key when none is waiting (Ctrl+C gives code 3).
    Key readKey() { return host_.pollKey(screen_); }

    // Stores a byte in the BIOS data area (0040h:0049h, the current video mode). There is
    // no BIOS here: the write is recorded and has no other effect.
    void storeBiosByte(std::uint8_t value) { biosWrites_.push_back(value); }
    const std::vector<std::uint8_t>& biosWrites() const { return biosWrites_; }

    // Idles for a run-loop pass: the host waits or records.
    void idle(std::int32_t iterations) { host_.idle(iterations); }

    // Ends the program normally.
    [[noreturn]] void endProgram();

    Adapter adapter() const { return adapter_; }
    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }

private:
    Host& host_;
    Adapter adapter_;
    Screen screen_;
    std::vector<std::uint8_t> biosWrites_;
};

} // namespace pendulum::console
