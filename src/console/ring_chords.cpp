/*
 * Computes where a ring's chords end, in whole pixels, for a run of columns or rows. Pairs go
 * through SSE2 when asked for and available, and a scalar loop finishes whatever is left.
 */
#include "console/ring_chords.hpp"

#include "base/assertion.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pendulum::console {

void chordEnds(int first, int count, double centreAlong, double along, double centreAcross,
               double across, int* low, int* high, ChordLanes lanes) {
    // With v at least -0.5, v + 0.5 is not negative, so truncation equals rounding down; the upper
    // bound keeps the result within an int.
    PENDULUM_ASSERT(across >= 0 && centreAcross - across >= -0.5 &&
                    centreAcross + across + 0.5 < 2147483648.0);
    int i = 0;
#if defined(__SSE2__)
    if (lanes == ChordLanes::Paired) {
        const __m128d centre = _mm_set1_pd(centreAlong), radius = _mm_set1_pd(along);
        const __m128d middle = _mm_set1_pd(centreAcross), reach = _mm_set1_pd(across);
        const __m128d one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5), zero = _mm_setzero_pd();
        for (; i + 2 <= count; i += 2) {
            // The arguments run from high lane to low, so the chord at first + i ends up in
            // low[i].
            const __m128d at = _mm_set_pd(first + i + 1, first + i);
            const __m128d u = _mm_div_pd(_mm_sub_pd(at, centre), radius);
            const __m128d squared = _mm_sub_pd(one, _mm_mul_pd(u, u));
            // max(squared, 0) is squared > 0 ? squared : 0, a NaN included.
            const __m128d chord = _mm_mul_pd(reach, _mm_sqrt_pd(_mm_max_pd(squared, zero)));
            // With middle 10 and chord 2.6 the ends are 7.4 and 12.6, giving pixels 7 and 13.
            const __m128i lows = _mm_cvttpd_epi32(_mm_add_pd(_mm_sub_pd(middle, chord), half));
            const __m128i highs = _mm_cvttpd_epi32(_mm_add_pd(_mm_add_pd(middle, chord), half));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(low + i), lows);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(high + i), highs);
        }
    }
#else
    (void)lanes;
#endif
    for (; i < count; ++i) {
        const double chord = halfChord(first + i - centreAlong, along, across);
        low[i] = static_cast<int>(centreAcross - chord + 0.5);
        high[i] = static_cast<int>(centreAcross + chord + 0.5);
    }
}

} // namespace pendulum::console
