/*
 * Scores a keyer's renders of one test case against the case's known alpha and expected composite.
 * Two masks, the band around soft edges and the screen well away from coverage, are worked out
 * once per case and passed to the scoring along with renders over the picture, black and white.
 * The same three renders can be built from the true alpha, so a reference is scored by the same
 * path. Masks, alpha, frames and images share one row-major pixel index, so their sizes must
 * agree.
 */
#include "metrics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessaline::bench {

namespace {

/* 10% of the screen still showing is visible over any picture. */
constexpr float unreplaced_alpha = 0.1f;
/* 10% of the picture showing through an opaque object is a hole. */
constexpr float hole_alpha = 0.9f;

float frame_linear(const frame &f, size_t i, int c)
{
	/* BGRA */
	return srgb_to_linear(f.bgra[i * 4 + 2 - c] / 255.0f);
}

} // namespace

std::vector<bool> edge_band(const quality_case &c)
{
	int w = int(c.camera.width), h = int(c.camera.height);
	std::vector<bool> soft(size_t(w) * h), band(size_t(w) * h);
	for (size_t i = 0; i < soft.size(); i++)
		soft[i] = c.alpha[i] > 0.02f && c.alpha[i] < 0.98f;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			bool any = false;
			for (int dy = -3; dy <= 3 && !any; dy++)
				for (int dx = -3; dx <= 3 && !any; dx++) {
					int xx = x + dx, yy = y + dy;
					// The bounds tests come first so that soft is never indexed outside the frame;
					// a soft pixel at x = 10 marks x = 7 to 13.
					any = xx >= 0 && yy >= 0 && xx < w &&
					      yy < h &&
					      soft[size_t(yy) * w + xx];
				}
			band[size_t(y) * w + x] = any;
		}
	return band;
}

// Growing along rows and then columns gives the same square as a full 2D scan with far fewer
// lookups. With a margin of 4, coverage at x = 10 rules out x = 6 to 14.
std::vector<bool> clean_screen(const quality_case &c)
{
	int w = int(c.camera.width), h = int(c.camera.height);
	/* Covered pixels grown by a square of clean_margin, one axis at a
	 * time. */
	std::vector<bool> rows(size_t(w) * h), grown(size_t(w) * h);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			bool any = false;
			for (int d = -clean_margin; d <= clean_margin && !any;
			     d++) {
				int xx = x + d;
				any = xx >= 0 && xx < w &&
				      c.alpha[size_t(y) * w + xx] > 0.001f;
			}
			rows[size_t(y) * w + x] = any;
		}
	// Needs the row pass complete, since it also reads rows below y. The result is inverted here:
	// true means clean.
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			bool any = false;
			for (int d = -clean_margin; d <= clean_margin && !any;
			     d++) {
				int yy = y + d;
				any = yy >= 0 && yy < h &&
				      rows[size_t(yy) * w + x];
			}
			grown[size_t(y) * w + x] = !any;
		}
	return grown;
}

int channel_error(const frame &f, const rgba_image &truth, size_t i)
{
	int worst = 0;
	for (int ch = 0; ch < 3; ch++)
		worst = std::max(worst, std::abs(int(f.bgra[i * 4 + 2 - ch]) -
						 int(truth.rgba[i * 4 + ch])));
	return worst;
}

rgba_image alpha_image(const quality_case &c)
{
	rgba_image img{c.camera.width, c.camera.height, {}};
	// Filling with 255 first leaves the image opaque, as the loop writes only the colour bytes.
	img.rgba.assign(c.alpha.size() * 4, 255);
	for (size_t i = 0; i < c.alpha.size(); i++)
		for (int ch = 0; ch < 3; ch++)
			img.rgba[i * 4 + ch] =
				uint8_t(std::lround(255.0f * c.alpha[i]));
	return img;
}

frame true_alpha_composite(const quality_case &c,
			   const std::vector<float> &picture)
{
	frame f;
	f.width = c.camera.width;
	f.height = c.camera.height;
	size_t n = size_t(f.width) * f.height;
	f.bgra.resize(n * 4);
	for (size_t i = 0; i < n; i++) {
		float a = c.alpha[i];
		for (int ch = 0; ch < 3; ch++) {
			float cam = srgb_to_linear(c.camera.rgba[i * 4 + ch] /
						   255.0f);
			// Both terms must be linear here: alpha 0.25, camera 0.8 and picture 0.4 give 0.2 +
			// 0.3 = 0.5.
			float v = a * cam + (1 - a) * picture[i * 3 + ch];
			f.bgra[i * 4 + 2 - ch] = uint8_t(std::clamp(
				std::lround(linear_to_srgb(
						    std::clamp(v, 0.0f, 1.0f)) *
					    255.0f),
				0L, 255L));
		}
		f.bgra[i * 4 + 3] = 255;
	}
	return f;
}

keyed true_alpha_keyed(const quality_case &c)
{
	size_t n = size_t(c.camera.width) * c.camera.height * 3;
	keyed k;
	k.over_picture = true_alpha_composite(
		c, stretch_linear(c.picture, int(c.camera.width),
				  int(c.camera.height)));
	k.over_black = true_alpha_composite(c, std::vector<float>(n, 0.0f));
	k.over_white = true_alpha_composite(c, std::vector<float>(n, 1.0f));
	return k;
}

case_metrics measure(const quality_case &c, const std::vector<bool> &band,
		     const std::vector<bool> &clean, const keyed &k)
{
	case_metrics m;
	size_t n = size_t(c.camera.width) * c.camera.height;
	const frame &f = k.over_picture;
	double sum = 0, band_sum = 0, band_screen = 0, spill_out = 0,
	       spill_exp = 0;
	size_t band_n = 0, fg_n = 0, screen_n = 0, unreplaced = 0, opaque = 0,
	       holes = 0, clean_n = 0, over4 = 0, over8 = 0;
	int worst = 0;
	for (size_t i = 0; i < n; i++) {
		const uint8_t *e = &c.expected.rgba[i * 4];
		int o[3] = {f.bgra[i * 4 + 2], f.bgra[i * 4 + 1],
			    f.bgra[i * 4 + 0]};
		int err = std::abs(o[0] - e[0]) + std::abs(o[1] - e[1]) +
			  std::abs(o[2] - e[2]);
		sum += err;
		float a = c.alpha[i];
		if (band[i]) {
			band_sum += err;
			band_n++;
			// Divided later by the whole band's count, so it stays a part of edge_mae.
			if (a <= 0.02f)
				band_screen += err;
		}
		if (a > 0.5f) {
			// Spill is green above the larger of red and blue: output (90, 120, 100) counts 20.
			// The truth's own excess is subtracted at the end, so the result goes negative when
			// too much green is removed.
			spill_out += std::max(0, o[1] - std::max(o[0], o[2]));
			spill_exp += std::max(
				0, int(e[1]) - std::max(int(e[0]), int(e[2])));
			fg_n++;
		}
		/* The alpha the keyer applied, from the black and white
		 * renders: their difference is what shows of the picture. */
		float shown = 0;
		// The foreground's light cancels in the difference, so a mean of 0.25 shown gives an
		// applied alpha of 0.75.
		for (int ch = 0; ch < 3; ch++)
			shown += frame_linear(k.over_white, i, ch) -
				 frame_linear(k.over_black, i, ch);
		float applied = 1.0f - shown / 3;
		if (a <= 0.0f && !band[i]) {
			screen_n++;
			unreplaced += applied > unreplaced_alpha;
		}
		if (a >= 0.999f) {
			opaque++;
			holes += applied < hole_alpha;
		}
		if (clean[i]) {
			int ce = channel_error(f, c.expected, i);
			clean_n++;
			over4 += ce > 4;
			over8 += ce > 8;
			worst = std::max(worst, ce);
		}
	}
	m.mae = sum / (3.0 * n);
	if (band_n) {
		m.edge_mae = band_sum / (3.0 * band_n);
		m.edge_screen = band_screen / (3.0 * band_n);
	}
	if (fg_n)
		m.spill = (spill_out - spill_exp) / fg_n;
	if (screen_n)
		m.unreplaced = 100.0 * unreplaced / screen_n;
	if (opaque)
		m.holes = 100.0 * holes / opaque;
	if (clean_n) {
		m.clean_over4 = 100.0 * over4 / clean_n;
		m.clean_over8 = 100.0 * over8 / clean_n;
		m.clean_worst = worst;
	}
	return m;
}

} // namespace tessaline::bench
