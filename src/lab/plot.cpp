// The Lyapunov plot: two panels on one page, PLplot's cairo PNG device.
#include "lab/plot.hpp"

#include <plplot/plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace pendulum::lab {

namespace {

constexpr const char* pngDevice = "pngcairo";
constexpr const char* pageSize = "1200x900";
constexpr std::size_t mostPoints = 2000; // per curve; more only slows the drawing

// Colours of the page, as PLplot's colour map 0.
enum Colour : PLINT { background, ink, first, second, third, fourth, fit, guide, colourCount };
constexpr PLINT red[colourCount] = {255, 0, 31, 214, 44, 148, 0, 150};
constexpr PLINT green[colourCount] = {255, 0, 119, 39, 160, 103, 0, 150};
constexpr PLINT blue[colourCount] = {255, 0, 180, 40, 44, 189, 0, 150};

// Both panels share the page's left and right edges; the legends stand to the right.
constexpr PLFLT panelLeft = 0.11, panelRight = 0.8;

// A legend of lines outside the panel, at its upper right.
void drawLegend(int count, const PLINT* colours, const char* const* labels, const PLINT* styles,
                const PLFLT* widths) {
    std::vector<PLINT> options(static_cast<std::size_t>(count), PL_LEGEND_LINE);
    std::vector<PLINT> textColours(static_cast<std::size_t>(count), ink);
    PLFLT width = 0, height = 0;
    plcol0(ink);
    pllegend(&width, &height, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
             PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.015, 0, 0.05,
             background, ink, 1, 0, 0, count, options.data(), 0.8, 0.9, 2.2, 0,
             textColours.data(), labels, nullptr, nullptr, nullptr, nullptr, colours, styles,
             widths, nullptr, nullptr, nullptr, nullptr);
}

bool hasDevice(const char* wanted) {
    const char** menu = nullptr;
    const char** names = nullptr;
    int count = 0;
    // PLplot fills the arrays up to the size given in `count`.
    std::vector<const char*> menuStore(64), nameStore(64);
    menu = menuStore.data();
    names = nameStore.data();
    count = static_cast<int>(nameStore.size());
    plgDevs(&menu, &names, &count);
    for (int i = 0; i < count; ++i)
        if (names[i] != nullptr && std::strcmp(names[i], wanted) == 0)
            return true;
    return false;
}

// Every n-th point, so that at most mostPoints remain (the last one always kept).
void thinned(const std::vector<double>& x, const std::vector<double>& y, std::vector<PLFLT>& outX,
             std::vector<PLFLT>& outY) {
    const std::size_t every = std::max<std::size_t>(1, x.size() / mostPoints);
    outX.clear();
    outY.clear();
    for (std::size_t i = 0; i < x.size(); i += every) {
        outX.push_back(x[i]);
        outY.push_back(y[i]);
    }
    if (!x.empty() && (x.size() - 1) % every != 0) {
        outX.push_back(x.back());
        outY.push_back(y.back());
    }
}

// A panel's frame between heights `bottom` and `top` of the page: time from 0 to `endTime`
// across, `low` to `high` up, the grid in the guide colour under the box and its
// labelled axes.
void drawPanelFrame(PLFLT bottom, PLFLT top, PLFLT endTime, PLFLT low, PLFLT high) {
    plvpor(panelLeft, panelRight, bottom, top);
    plwind(0, endTime, low, high);
    plcol0(guide);
    plwidth(1);
    plbox("g", 0, 0, "g", 0, 0);
    plcol0(ink);
    plbox("bcnst", 0, 0, "bcnstv", 0, 0);
}

// The exponents' panel: the running estimates after the first twentieth of the time,
// when the first transients have settled, set the vertical range.
void drawSpectrumPanel(const LyapunovSpectrum& spectrum) {
    const std::size_t n = spectrum.sampleTimes.size();
    const double endTime = n > 0 ? spectrum.sampleTimes.back() : 1;
    double low = 0, high = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (spectrum.sampleTimes[i] < endTime / 20)
            continue;
        for (const double estimate : spectrum.runningEstimates[i]) {
            low = std::min(low, estimate);
            high = std::max(high, estimate);
        }
    }
    const double margin = std::max(0.1, (high - low) * 0.1);

    drawPanelFrame(0.57, 0.91, endTime, low - margin, high + margin);
    pllab("time (s)", "exponent (1/s)", "Running estimates of the Lyapunov exponents");

    static const PLINT colours[4] = {first, second, third, fourth};
    static const char* const labels[4] = {"#gl#d1#u", "#gl#d2#u", "#gl#d3#u", "#gl#d4#u"};
    std::vector<double> times(spectrum.sampleTimes), values(n);
    std::vector<PLFLT> x, y;
    plwidth(2);
    for (int k = 0; k < 4; ++k) {
        for (std::size_t i = 0; i < n; ++i)
            values[i] = spectrum.runningEstimates[i][static_cast<std::size_t>(k)];
        thinned(times, values, x, y);
        plcol0(colours[k]);
        plline(static_cast<PLINT>(x.size()), x.data(), y.data());
    }

    static const PLINT styles[4] = {1, 1, 1, 1};
    static const PLFLT widths[4] = {2, 2, 2, 2};
    drawLegend(4, colours, labels, styles, widths);
}

// The demo's panel: ln(separation) per pass and the fitted line.
void drawDemoPanel(const DemoDivergence& demo) {
    double low = std::log(0.1), high = std::log(0.1);
    for (const double y : demo.logSeparations) {
        low = std::min(low, y);
        high = std::max(high, y);
    }
    const double endTime = demo.times.empty() ? 1 : demo.times.back();
    const double margin = std::max(0.1, (high - low) * 0.05);

    drawPanelFrame(0.10, 0.42, endTime, low - margin, high + margin);
    char title[96];
    if (demo.rate)
        std::snprintf(title, sizeof title, "Separation of the demo's two copies: fitted slope %.3f 1/s",
                      *demo.rate);
    else
        std::snprintf(title, sizeof title, "Separation of the demo's two copies");
    pllab("time (s)", "ln(separation)", title);

    std::vector<PLFLT> x, y;
    thinned(demo.times, demo.logSeparations, x, y);
    plwidth(1);
    plcol0(first);
    plline(static_cast<PLINT>(x.size()), x.data(), y.data());

    // The separation of 0.1 that ends the fit.
    PLFLT limitX[2] = {0, endTime}, limitY[2] = {std::log(0.1), std::log(0.1)};
    plcol0(guide);
    pllsty(2);
    plline(2, limitX, limitY);
    pllsty(1);

    if (demo.rate && !demo.times.empty()) {
        PLFLT lineX[2] = {demo.times.front(), demo.times.back()};
        PLFLT lineY[2] = {demo.intercept + *demo.rate * lineX[0],
                          demo.intercept + *demo.rate * lineX[1]};
        plcol0(second);
        plwidth(2.5);
        plline(2, lineX, lineY);
    }

    // The fit's line is drawn only when there is a fit.
    static const PLINT colours[3] = {first, guide, second};
    static const char* const labels[3] = {"ln(sep.)", "sep. 0.1", "fit"};
    static const PLINT styles[3] = {1, 2, 1};
    static const PLFLT widths[3] = {1, 1, 2.5};
    drawLegend(demo.rate ? 3 : 2, colours, labels, styles, widths);
}

} // namespace

void writeLyapunovPlot(std::FILE* out, const LyapunovSpectrum& spectrum,
                       const DemoDivergence& demo) {
    if (!hasDevice(pngDevice))
        throw std::runtime_error(std::string("PLplot has no \"") + pngDevice +
                                 "\" device (Debian package plplot-driver-cairo)");
    plsdev(pngDevice);
    plsfile(out);
    plsetopt("geometry", pageSize);
    plscmap0(red, green, blue, colourCount);
    plinit();
    pladv(0);
    plschr(0, 0.85);
    drawSpectrumPanel(spectrum);
    drawDemoPanel(demo);
    plend();
}

} // namespace pendulum::lab
