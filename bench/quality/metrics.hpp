#pragma once

#include "generator.hpp"
#include "obs-host.hpp"

#include <cmath>
#include <vector>

namespace tessaline::bench {

/* What one keyer drew for one case: over the case's picture, and over black
 * and white pictures, which together give the alpha it applied. */
struct keyed {
	frame over_picture, over_black, over_white;
};

struct case_metrics {
	/* NAN where the case has nothing to measure. */
	double mae = 0;        /* whole frame, 8-bit sRGB levels */
	double edge_mae = NAN; /* over the edge band */
	/* The part of edge_mae from band pixels with no true coverage (alpha
	 * <= 0.02): light the keyer kept beside the edge. */
	double edge_screen = NAN;
	double spill = NAN;      /* residual spill on the kept foreground */
	double unreplaced = NAN; /* share of pure-screen pixels, % */
	double holes = NAN; /* share of opaque pixels shown see-through, % */
	/* Clean screen: pixels at least clean_margin from any true coverage,
	 * where the truth is the picture alone. The share off it by more than
	 * 4 and 8 levels in some channel, %, and the worst pixel's levels. */
	double clean_over4 = NAN, clean_over8 = NAN, clean_worst = NAN;
};

/* How far from any true coverage a pixel is clean screen. */
constexpr int clean_margin = 4;

/* Pixels with no true coverage (alpha > 0.001) within clean_margin pixels
 * on either axis. */
std::vector<bool> clean_screen(const quality_case &c);

/* The largest difference of the three channels of pixel i, 8-bit levels:
 * what a viewer sees of an error on a flat background. */
int channel_error(const frame &f, const rgba_image &truth, size_t i);

/* Pixels with 0.02 < alpha < 0.98, grown by 3 pixels (a 7x7 square). */
std::vector<bool> edge_band(const quality_case &c);

/* The true alpha as grey levels, to look at errors by coverage. */
rgba_image alpha_image(const quality_case &c);

/* True alpha applied to the camera frame: the frame composited with the
 * true alpha over `picture` (linear, 3 floats a pixel, the frame's size) in
 * linear light. What is left is what the camera did to the foreground. */
frame true_alpha_composite(const quality_case &c,
			   const std::vector<float> &picture);

/* The same over the case's picture, black and white, as a keyer is drawn. */
keyed true_alpha_keyed(const quality_case &c);

case_metrics measure(const quality_case &c, const std::vector<bool> &band,
		     const std::vector<bool> &clean, const keyed &k);

} // namespace tessaline::bench
