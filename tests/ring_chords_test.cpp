// The chords of a ring: computed two at a time, they are the same pixels as one at a time,
// which is how every build without paired doubles computes them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "console/ring_chords.hpp"

using pendulum::console::ChordLanes;
using pendulum::console::chordEnds;

TEST(RingChords, PairedAndSingleLanesGiveTheSamePixels) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> radius(0.01, 300.0), fraction(0.0, 1.0);
    for (int ring = 0; ring < 20000; ++ring) {
        const double along = radius(random), across = radius(random);
        // Centres a little more than a radius from the screen's edge, so every end is positive;
        // every fourth ring on whole or half pixels, where rounding is closest.
        double centreAlong = along + 1 + 700 * fraction(random);
        double centreAcross = across + 1 + 500 * fraction(random);
        if (ring % 4 == 0) {
            centreAlong = std::round(centreAlong * 2) / 2;
            centreAcross = std::round(centreAcross * 2) / 2;
        }
        const int first = static_cast<int>(std::ceil(centreAlong - along));
        const int count = static_cast<int>(std::floor(centreAlong + along)) - first + 1;
        std::vector<int> pairedLow(count), pairedHigh(count), singleLow(count), singleHigh(count);
        chordEnds(first, count, centreAlong, along, centreAcross, across, pairedLow.data(),
                  pairedHigh.data(), ChordLanes::Paired);
        chordEnds(first, count, centreAlong, along, centreAcross, across, singleLow.data(),
                  singleHigh.data(), ChordLanes::Single);
        ASSERT_EQ(pairedLow, singleLow) << "ring " << ring;
        ASSERT_EQ(pairedHigh, singleHigh) << "ring " << ring;
    }
}
