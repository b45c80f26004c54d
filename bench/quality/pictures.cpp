/* The background pictures: a soft landscape behind most cases and, for
 * the sharp-picture cases, one of hard lines, a one-pixel checkerboard,
 * grain and small print; and how a shader stretches either over the frame.
 * The sharp-picture cases, a person, the screen alone and a horse before
 * pictures of three aspects, each stretched by its own factors, stress how
 * the picture is filtered: mixing encoded sRGB values or taking the nearest
 * texel shows by many levels. */

#include "cases.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaline::bench {

namespace gen {

// Clamping comes before the curve, so linear light above 1, say 1.3, gives 255 and anything below
// 0 gives 0, instead of wrapping round in the cast to a byte.
uint8_t encode8(float linear)
{
	return uint8_t(std::clamp(
		std::lround(linear_to_srgb(std::clamp(linear, 0.0f, 1.0f)) *
			    255.0f),
		0L, 255L));
}

// Paints back to front in linear light: sky, sun, hill, then blocks, each layer mixed over the
// colour so far by its own coverage, and encodes only the finished pixel. All random draws come
// before the pixel loop, so their number does not depend on the picture's size.
rgba_image make_picture(int w, int h, random &rng)
{
	rgba_image img{uint32_t(w), uint32_t(h), {}};
	img.rgba.resize(size_t(w) * h * 4);
	rgb3 sky_top = lin(int(rng.range(20, 90)), int(rng.range(60, 140)),
			   int(rng.range(150, 230)));
	rgb3 sky_low = lin(int(rng.range(180, 250)), int(rng.range(150, 220)),
			   int(rng.range(120, 200)));
	rgb3 hill = lin(int(rng.range(60, 140)), int(rng.range(40, 90)),
			int(rng.range(30, 80)));
	rgb3 sun = lin(255, 230, 150);
	float sx = rng.range(0.2f, 0.8f), sy = rng.range(0.15f, 0.4f);
	float f1 = rng.range(3, 7), f2 = rng.range(8, 15), ph = rng.range(0, 6);
	std::vector<rgb3> blocks;
	for (int i = 0; i < 6; i++)
		blocks.push_back(lin(int(rng.range(30, 240)),
				     int(rng.range(20, 200)),
				     int(rng.range(30, 240))));
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
			float t = v;
			rgb3 c = {sky_top.r + (sky_low.r - sky_top.r) * t,
				  sky_top.g + (sky_low.g - sky_top.g) * t,
				  sky_top.b + (sky_low.b - sky_top.b) * t};
			// The horizontal distance is scaled by the aspect, so ds is in picture heights and the
			// sun stays round at any shape.
			float ds = std::hypot((u - sx) * w / h, v - sy);
			float sun_a = 1.0f - smoothstep(0.06f, 0.075f, ds);
			c = {c.r + (sun.r - c.r) * sun_a,
			     c.g + (sun.g - c.g) * sun_a,
			     c.b + (sun.b - c.b) * sun_a};
			// The two waves keep the ridge between 0.54 and 0.70 of the height. As v grows
			// downwards, hill_a is 1 below the ridge.
			float ridge = 0.62f + 0.06f * std::sin(u * f1 + ph) +
				      0.02f * std::sin(u * f2 * 3 + ph * 2);
			float hill_a =
				smoothstep(ridge - 0.004f, ridge + 0.004f, v);
			float shade = 0.75f + 0.25f * std::sin(u * 20 + v * 9);
			c = {c.r + (hill.r * shade - c.r) * hill_a,
			     c.g + (hill.g * shade - c.g) * hill_a,
			     c.b + (hill.b * shade - c.b) * hill_a};
			/* Blocks along the bottom. */
			int bi = std::min(int(u * 6), 5);
			// Position within the block, 0 to 1: u = 0.4 gives 2.4, so block 2 at 0.4.
			float bu = u * 6 - bi;
			// Coverage falls to nothing at both sides of each sixth, which leaves a strip of hill
			// between neighbours.
			float block_a = smoothstep(0.84f, 0.845f, v) *
					smoothstep(0.05f, 0.07f, bu) *
					(1 - smoothstep(0.93f, 0.95f, bu));
			const rgb3 &b = blocks[bi];
			c = {c.r + (b.r - c.r) * block_a,
			     c.g + (b.g - c.g) * block_a,
			     c.b + (b.b - c.b) * block_a};
			size_t i = size_t(y) * w + x;
			img.rgba[i * 4 + 0] = encode8(c.r);
			img.rgba[i * 4 + 1] = encode8(c.g);
			img.rgba[i * 4 + 2] = encode8(c.b);
			img.rgba[i * 4 + 3] = 255;
		}
	return img;
}

// Works directly in 8-bit sRGB levels, with no soft edges. Grain and print draw from rng by pixel
// and by width, so another size uses up another number of draws.
rgba_image make_sharp_picture(int w, int h, random &rng)
{
	rgba_image img{uint32_t(w), uint32_t(h), {}};
	img.rgba.resize(size_t(w) * h * 4);
	auto colour = [&] {
		return std::array<int, 3>{int(rng.range(0, 255)),
					  int(rng.range(0, 255)),
					  int(rng.range(0, 255))};
	};
	std::array<int, 3> a = colour(), b = colour(), ink = colour();
	int pitch = std::max(6, int(rng.range(0.02f, 0.05f) * w));
	float slope = rng.range(0.3f, 1.5f);
	// Has no bounds check: callers must keep x and y inside the picture.
	auto set = [&](int x, int y, const std::array<int, 3> &c) {
		size_t i = size_t(y) * w + x;
		for (int k = 0; k < 3; k++)
			img.rgba[i * 4 + k] = uint8_t(c[k]);
		img.rgba[i * 4 + 3] = 255;
	};
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float u = float(x) / w, v = float(y) / h;
			/* Hard diagonal bands of the two colours. */
			bool band = int(std::floor((x + slope * y) /
						   (2.5f * pitch))) %
					    2 ==
				    0;
			// Bands are 2.5 pitches wide along x: with a pitch of 20, x = 60 on the top row falls
			// in the second band and takes b.
			std::array<int, 3> c = band ? a : b;
			if (v > 0.35f && v < 0.65f && u < 0.5f) {
				/* A one-pixel checkerboard, black and
				 * white. */
				int k = ((x + y) & 1) ? 255 : 0;
				c = {k, k, k};
			} else if (v > 0.35f && v < 0.65f) {
				/* Grain: each pixel its own. */
				for (int &ch : c)
					ch = std::clamp(
						ch + int(rng.range(-60, 60)), 0,
						255);
			} else if (x % pitch == 0 ||
				   (y % pitch <= 1 && v < 0.35f)) {
				/* Lines one pixel wide across, two along. */
				c = ink;
			}
			set(x, y, c);
		}
	/* Small print along the bottom: strokes of one to three pixels. */
	for (int n = 0; n < w / 3; n++) {
		// A stroke is at most 8 pixels long, so starting no later than w - 8 and h - 8 keeps every
		// write inside the picture.
		int x0 = int(rng.range(0, float(w - 8)));
		int y0 = int(rng.range(0.72f * h, float(h - 8)));
		bool across = rng.uniform() < 0.5f;
		int len = int(rng.range(3, 8)),
		    thick = int(rng.range(1, 3.99f));
		for (int i = 0; i < len; i++)
			for (int t = 0; t < thick; t++)
				set(across ? x0 + i : x0 + t,
				    across ? y0 + t : y0 + i, {250, 250, 245});
	}
	return img;
}

bool make_sharp_picture_43(scene_list &l, int w, int h)
{
	random rng(114);
	plane fg(w, h);
	draw_person(fg, 0.62f * w, 0.9f, dark_hair(), rng, 120);
	screen_setup s;
	l.add("sharp_picture_43", "person, a 4:3 picture of hard lines", fg, s,
	      1024, 768, 14);
	// Marks the scene just added, so this has to follow the add directly.
	l.scenes.back().sharp_picture = true;
	return true;
}

// The foreground plane is left undrawn. The temporal benchmark finds this scene by its name and
// stops if it is missing.
bool make_sharp_picture_169(scene_list &l, int w, int h)
{
	plane fg(w, h);
	screen_setup s;
	l.add("sharp_picture_169", "screen only, a 16:9 picture of grain", fg,
	      s, 1600, 900, 15);
	l.scenes.back().sharp_picture = true;
	return true;
}

// A failed stamp returns before the add, so no scene goes in without its horse.
bool make_sharp_picture_916(scene_list &l, int w, int h)
{
	plane fg(w, h);
	if (!l.stamp(fg, "animals/mammals/equines/horse.png", 0.5f, 0.4f,
		     0.97f))
		return false;
	screen_setup s;
	l.add("sharp_picture_916", "horse, a 9:16 picture of hard lines", fg, s,
	      720, 1280, 16);
	l.scenes.back().sharp_picture = true;
	return true;
}

} // namespace gen

// Bilinear filtering on linear values, each axis with its own factor. Decoding first matters:
// black and white texels mixed equally give half the light, about level 188, where mixing encoded
// values would give about 128. The result, three floats a pixel, is what true_alpha_composite
// takes as its picture.
std::vector<float> stretch_linear(const rgba_image &picture, int width,
				  int height)
{
	int pw = int(picture.width), ph = int(picture.height);
	std::vector<float> lin_px(size_t(pw) * ph * 3);
	for (size_t i = 0; i < size_t(pw) * ph; i++)
		for (int c = 0; c < 3; c++)
			lin_px[i * 3 + c] = srgb_to_linear(
				picture.rgba[i * 4 + c] / 255.0f);
	std::vector<float> out(size_t(width) * height * 3);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			// Maps pixel centre to texel centre: from 1600 texels to 1280 pixels, x = 0 lands at
			// 0.125, so texel 0 weighs 0.875 and texel 1 0.125.
			float fx = (x + 0.5f) / width * pw - 0.5f;
			float fy = (y + 0.5f) / height * ph - 0.5f;
			// When enlarging, the first centres fall below 0; clamping repeats the edge texel and
			// keeps the indices below in range.
			fx = std::clamp(fx, 0.0f, float(pw - 1));
			fy = std::clamp(fy, 0.0f, float(ph - 1));
			int x0 = int(fx), y0 = int(fy);
			int x1 = std::min(x0 + 1, pw - 1),
			    y1 = std::min(y0 + 1, ph - 1);
			float tx = fx - x0, ty = fy - y0;
			for (int c = 0; c < 3; c++) {
				auto at = [&](int xx, int yy) {
					return lin_px[(size_t(yy) * pw + xx) *
							      3 +
						      c];
				};
				float a =
					at(x0, y0) * (1 - tx) + at(x1, y0) * tx;
				float b =
					at(x0, y1) * (1 - tx) + at(x1, y1) * tx;
				out[(size_t(y) * width + x) * 3 + c] =
					a * (1 - ty) + b * ty;
			}
		}
	return out;
}

} // namespace tessaline::bench
