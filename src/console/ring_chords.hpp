#pragma once
// The chords of a ring (an axis-aligned ellipse) on the pixel grid, for drawing circles.
//
// A ring is sampled once per pixel column and once per pixel row; each sample is the pair
// of ends of the chord through that column or row, rounded to pixels.
#include <cmath>

namespace pendulum::console {

// The half chord of the ring at `offset` from its centre along an axis of radius `along`,
// measured on the other axis of radius `across`: across·√(1 − u²), u = offset / along,
// and 0 where that root is not positive.
inline double halfChord(double offset, double along, double across) {
    const double u = offset / along;
    const double squared = 1 - u * u;
    return across * std::sqrt(squared > 0 ? squared : 0.0);
}

// How chordEnds computes: two chords at a time where the processor has paired doubles
// (elsewhere this is the same as one at a time), or one chord at a time.
enum class ChordLanes { Paired, Single };

// Both ends of the chords at first, first + 1, ... (count of them) on one axis, rounded
// to pixels: centreAcross ∓ halfChord(first + i − centreAlong, along, across) into low[i]
// and high[i]. Every end must be positive and within the range of an int, so rounding
// truncates v + 1/2. The paired way makes the operations of halfChord in the same order,
// so the pixels are the same either way.
void chordEnds(int first, int count, double centreAlong, double along, double centreAcross,
               double across, int* low, int* high, ChordLanes lanes = ChordLanes::Paired);

} // namespace pendulum::console
