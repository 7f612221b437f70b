// The Lyapunov plot: two panels on one page, PLplot's cairo PNG device.
#include "lab/plot.hpp"

#include <plplot/plplot.h>

#include <algorithm>
#include <array>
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
// when the first transients have settled, set the vertical range. The legend lists them
// as they are printed, largest first, with their final values.
void drawSpectrumPanel(const LyapunovSpectrum& spectrum, const LyapunovPlotSettings& settings) {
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

    drawPanelFrame(0.57, 0.88, endTime, low - margin, high + margin);
    const core::PendulumParameters& p = settings.parameters;
    const core::PendulumState& s = settings.start;
    char title[160], subtitle[224];
    std::snprintf(title, sizeof title, "Running estimates of the Lyapunov exponents: T %g s, h %g s",
                  settings.time, settings.step);
    std::snprintf(subtitle, sizeof subtitle,
                  "g %g, l#d1#u %g, l#d2#u %g, m#d1#u %g, m#d2#u %g; start #gh#d1#u %g, "
                  "#gw#d1#u %g, #gh#d2#u %g, #gw#d2#u %g",
                  double{p.gravity}, double{p.length1}, double{p.length2}, double{p.mass1},
                  double{p.mass2}, double{s.theta1}, double{s.omega1}, double{s.theta2},
                  double{s.omega2});
    pllab("time (s)", "exponent (1/s)", "");
    plmtex("t", 3.4, 0.5, 0.5, title);
    plmtex("t", 1.8, 0.5, 0.5, subtitle);

    // The columns in the order of their final values, largest first.
    std::array<int, 4> order = {0, 1, 2, 3};
    if (n > 0)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return spectrum.runningEstimates.back()[std::size_t(a)] >
                   spectrum.runningEstimates.back()[std::size_t(b)];
        });
    static const PLINT colours[4] = {first, second, third, fourth};
    char labels[4][40];
    const char* labelTexts[4];
    std::vector<double> times(spectrum.sampleTimes), values(n);
    std::vector<PLFLT> x, y;
    plwidth(2);
    for (int k = 0; k < 4; ++k) {
        const std::size_t column = std::size_t(order[std::size_t(k)]);
        for (std::size_t i = 0; i < n; ++i)
            values[i] = spectrum.runningEstimates[i][column];
        thinned(times, values, x, y);
        plcol0(colours[k]);
        plline(static_cast<PLINT>(x.size()), x.data(), y.data());
        std::snprintf(labels[k], sizeof labels[k], "#gl#d%d#u %.4f", k + 1,
                      n > 0 ? spectrum.runningEstimates.back()[column] : 0.0);
        labelTexts[k] = labels[k];
    }

    static const PLINT styles[4] = {1, 1, 1, 1};
    static const PLFLT widths[4] = {2, 2, 2, 2};
    drawLegend(4, colours, labelTexts, styles, widths);
}

// The demo's panel: the separation of its own pair per pass on a logarithmic scale, and
// the line fitted over the exponential stretch.
void drawDemoPanel(const DemoRates& rates) {
    const DemoDivergence& demo = rates.pairs.front();
    const double toLog10 = 1 / std::log(10.0);
    double low = -1, high = -1;
    std::vector<double> logs;
    for (const double y : demo.logSeparations) {
        logs.push_back(y * toLog10);
        low = std::min(low, logs.back());
        high = std::max(high, logs.back());
    }
    const double endTime = demo.times.empty() ? 1 : demo.times.back();

    plvpor(panelLeft, panelRight, 0.10, 0.42);
    plwind(0, endTime, std::floor(low), std::ceil(high + 0.01));
    plcol0(guide);
    plwidth(1);
    plbox("g", 0, 0, "g", 1, 0);
    plcol0(ink);
    plbox("bcnst", 0, 0, "bcnstlv", 0, 0);
    char title[160];
    if (rates.mean) {
        std::snprintf(title, sizeof title,
                      "Separation of the demo's copies: rate %.3f ± %.3f 1/s over %zu "
                      "pairs, R#u2#d %.3f",
                      *rates.mean, rates.spread.value_or(0), rates.pairs.size(),
                      rates.meanRSquared);
    } else {
        std::snprintf(title, sizeof title, "Separation of the demo's copies");
    }
    pllab("time (s)", "separation (0–1)", title);

    std::vector<PLFLT> x, y;
    thinned(demo.times, logs, x, y);
    plwidth(1);
    plcol0(first);
    plline(static_cast<PLINT>(x.size()), x.data(), y.data());

    // The separation of 0.1 that ends the run.
    PLFLT limitX[2] = {0, endTime}, limitY[2] = {-1, -1};
    plcol0(guide);
    pllsty(2);
    plline(2, limitX, limitY);
    pllsty(1);

    if (demo.rate) {
        PLFLT lineX[2] = {demo.fitFrom, demo.fitTo};
        PLFLT lineY[2] = {(demo.intercept + *demo.rate * lineX[0]) * toLog10,
                          (demo.intercept + *demo.rate * lineX[1]) * toLog10};
        plcol0(second);
        plwidth(2.5);
        plline(2, lineX, lineY);
    }

    // The fit's line is drawn only when there is a fit.
    static const PLINT colours[3] = {first, guide, second};
    static const char* const labels[3] = {"separation", "sep. 0.1", "fit"};
    static const PLINT styles[3] = {1, 2, 1};
    static const PLFLT widths[3] = {1, 1, 2.5};
    drawLegend(demo.rate ? 3 : 2, colours, labels, styles, widths);
}

struct Rgb {
    PLINT r, g, b;
};

// The page: PLplot's PNG device on `out`, colour map 0 as above and then `more` colours.
void beginPage(std::FILE* out, const std::vector<Rgb>& more = {}) {
    if (!hasDevice(pngDevice))
        throw std::runtime_error(std::string("PLplot has no \"") + pngDevice +
                                 "\" device (Debian package plplot-driver-cairo)");
    plsdev(pngDevice);
    plsfile(out);
    plsetopt("geometry", pageSize);
    std::vector<PLINT> r(red, red + colourCount), g(green, green + colourCount),
        b(blue, blue + colourCount);
    for (const Rgb& colour : more) {
        r.push_back(colour.r);
        g.push_back(colour.g);
        b.push_back(colour.b);
    }
    plscmap0(r.data(), g.data(), b.data(), static_cast<PLINT>(r.size()));
    plinit();
    pladv(0);
    plschr(0, 0.85);
}

} // namespace

void writeSectionPlot(std::FILE* out, const Section& section,
                      const std::string& title, const std::string& subtitle) {
    // One hue per start, around the colour circle.
    const int starts = static_cast<int>(section.starts.size());
    std::vector<Rgb> hues;
    for (int start = 0; start < starts; ++start) {
        PLFLT r = 0, g = 0, b = 0;
        plhlsrgb(300.0 * start / std::max(1, starts - 1), 0.45, 0.85, &r, &g, &b);
        hues.push_back({PLINT(std::lround(r * 255)), PLINT(std::lround(g * 255)),
                        PLINT(std::lround(b * 255))});
    }
    beginPage(out, hues);
    double low = 0, high = 0, left = 0, right = 0;
    for (const Crossing& crossing : section.crossings) {
        low = std::min(low, crossing.omega1);
        high = std::max(high, crossing.omega1);
        left = std::min(left, crossing.theta1);
        right = std::max(right, crossing.theta1);
    }
    const double margin = std::max(0.1, (high - low) * 0.05);
    const double across = std::max(0.05, (right - left) * 0.05);
    plvpor(0.1, 0.8, 0.1, 0.88);
    plwind(std::max(-M_PI, left - across), std::min(M_PI, right + across), low - margin,
           high + margin);
    plcol0(guide);
    plwidth(1);
    plbox("g", 0, 0, "g", 0, 0);
    plcol0(ink);
    plbox("bcnst", 0, 0, "bcnstv", 0, 0);
    pllab("#gh#d1#u (rad)", "#gw#d1#u (rad/s)", "");
    plmtex("t", 3.2, 0.5, 0.5, title.c_str());
    plmtex("t", 1.6, 0.5, 0.5, subtitle.c_str());

    std::vector<PLFLT> x, y;
    std::vector<std::string> labels;
    for (int start = 0; start < starts; ++start) {
        x.clear();
        y.clear();
        for (const Crossing& crossing : section.crossings)
            if (crossing.start == start) {
                x.push_back(crossing.theta1);
                y.push_back(crossing.omega1);
            }
        plcol0(colourCount + start);
        plssym(0, 0.6);
        plpoin(static_cast<PLINT>(x.size()), x.data(), y.data(), 17);
        char label[48];
        std::snprintf(label, sizeof label, "#gh#d1#u %.3f",
                      section.starts[static_cast<std::size_t>(start)][0]);
        labels.push_back(label);
    }

    // The legend: each start's colour and its upper rod's start angle.
    std::vector<const char*> texts;
    for (const std::string& label : labels)
        texts.push_back(label.c_str());
    std::vector<PLINT> options(static_cast<std::size_t>(starts), PL_LEGEND_SYMBOL);
    std::vector<PLINT> textColours(static_cast<std::size_t>(starts), ink);
    std::vector<PLINT> symbolColours;
    for (int start = 0; start < starts; ++start)
        symbolColours.push_back(colourCount + start);
    std::vector<PLFLT> scales(static_cast<std::size_t>(starts), 1.2);
    std::vector<PLINT> numbers(static_cast<std::size_t>(starts), 1);
    std::vector<const char*> symbols(static_cast<std::size_t>(starts), "#(850)");
    PLFLT width = 0, height = 0;
    plcol0(ink);
    pllegend(&width, &height, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
             PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.015, 0, 0.05, background, ink, 1, 0, 0,
             starts, options.data(), 0.8, 0.9, 2.2, 0, textColours.data(), texts.data(), nullptr,
             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, symbolColours.data(),
             scales.data(), numbers.data(), symbols.data());
    plend();
}

void writeLyapunovPlot(std::FILE* out, const LyapunovSpectrum& spectrum, const DemoRates& demo,
                       const LyapunovPlotSettings& settings) {
    beginPage(out);
    drawSpectrumPanel(spectrum, settings);
    drawDemoPanel(demo);
    plend();
}

} // namespace pendulum::lab
