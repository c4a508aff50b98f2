/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/* The weighted draw: sampleC's, for code that holds R's generator state.
 * A part of sampling.h, which includes it where it belongs. */
#ifndef MORLAVEN_DRAW_H
#define MORLAVEN_DRAW_H
#ifndef MORLAVEN_SAMPLING_H
# error "morlaven_draw.h is a part of sampling.h: include that"
#endif

/* The last index of w[0..count-1] whose weight is not +-0, or 0 if there
 * is none.  A row cut to its support ends in a nonzero weight, which the
 * first test finds.  Otherwise, unlike the sum, these loads do not depend
 * on one another, so sixteen are tested at once: their bits or-ed
 * together, less the sign, are 0 only if all sixteen are +-0.  (Release
 * 1.2.0 timed PSI_FUN calls with it at 0.32 to 0.85 times a word-at-a-time
 * search, on tables of K = 2000 to 10000.) */
static inline int morlaven_last_nonzero(const double *w, int count)
{
    if (w[count - 1] != 0)
	return count - 1;
    int end = count;
    while (end > 16) {
	const double *b = w + end - 16;
	const uint64_t any =
	    morlaven_bits(b) | morlaven_bits(b + 1) | morlaven_bits(b + 2) |
	    morlaven_bits(b + 3) | morlaven_bits(b + 4) | morlaven_bits(b + 5) |
	    morlaven_bits(b + 6) | morlaven_bits(b + 7) | morlaven_bits(b + 8) |
	    morlaven_bits(b + 9) | morlaven_bits(b + 10) | morlaven_bits(b + 11) |
	    morlaven_bits(b + 12) | morlaven_bits(b + 13) | morlaven_bits(b + 14) |
	    morlaven_bits(b + 15);
	if (any << 1)
	    break;
	end -= 16;
    }
    int k = end - 1;
    while (k > 0 && w[k] == 0)
	k--;
    return k;
}

/* The total sampleC draws weights[0..count-1] against, count >= 1: summed
 * left to right from +0.0 */
static inline double morlaven_row_total(const double *weights, int count)
{
    double sum = 0.0;
    for (int k = 0; k < count; k++)
	sum += weights[k];
    return sum;
}

/* Rows of up to this many weights are summed whole, trailing zeros and
 * all: the search for their last nonzero weight costs more than the
 * additions it saves.  Timed on the rows of usual-seed tables, each drawn
 * over the whole row as PSI_FUN draws (AMD EPYC, gcc 12, L'Ecuyer-CMRG),
 * the draw with the search took 1.26 times one without at K = 50, 1.07 at
 * 96 and 1.00 at 128, and 0.93 at 160 and 0.80 at 256. */
#define MORLAVEN_DRAW_WHOLE 128

/* The index picked from weights[0..count-1], count >= 1, with *total the
 * sum it was drawn against; one Rf_runif(0, *total), in the caller's
 * bracket. */
static inline int morlaven_pick(const double *weights, int count, double *total)
{
    /* A sum from +0.0 is never -0.0 in round-to-nearest, and x + +-0 = x
     * for every other x, NaN and infinities included: the weights after
     * the last nonzero one change no bit of the total, and the total is
     * the same summed to there or to the row's end.  The running sum there
     * equals the total, which u does not exceed, so the scan ends there at
     * the latest, whether its bound is that weight or the row's last.  A
     * generator that broke that, giving a u past the total, would scan to
     * the bound, and the pick is then the last weight not +-0. */
    const int last = count > MORLAVEN_DRAW_WHOLE ? morlaven_last_nonzero(weights, count)
	: count - 1;
    const double sum = *total = morlaven_row_total(weights, last + 1);

    const double u = Rf_runif(0.0, sum);
    int k = 0;
    double s = weights[0];
    if (u == 0 && sum > 0) {
	/* R's runif scales a U in (0, 1), so u is 0 for a total > 0 only
	 * where total * U underflowed: below half the least double, or below
	 * DBL_MIN where subnormals are flushed.  The exact product is above
	 * 0 and below every running sum that compares above 0, so the pick
	 * is the first of those, where exact arithmetic stops, and never a
	 * leading weight of 0.  The test is against 0 itself, as a stand-in
	 * subnormal u would compare as 0 where subnormals are flushed. */
	while (!(s > 0) && k < last)
	    s += weights[++k];
    } else {
	while (u > s && k < last)
	    s += weights[++k];
	if (u > s)
	    k = morlaven_last_nonzero(weights, k + 1);
    }
    return k;
}

/* sampleC's draw for code that holds R's generator state already: between
 * its own GetRNGstate() and PutRNGstate(), or in an Rcpp export, whose
 * RNGScope holds it.  The same total, the same one Rf_runif(0, total) and
 * the same pick as sampleC, so a run of these draws leaves the picks and
 * .Random.seed of the same run of sampleC calls, without a load and store
 * each.  Returns NA_INTEGER for count < 1. */
static inline int sampleC_held(const int *values, const double *weights, int count)
{
    double total;
    return count < 1 ? NA_INTEGER : values[morlaven_pick(weights, count, &total)];
}

/* 2^-960: a total from here up leaves u = total * U, and every weight
 * that made it, rounded as a normal number is, with room to spare */
#define MORLAVEN_STEP_TINY (DBL_MIN * 4611686018427387904.0)

#endif
