#pragma once

/* Synthetic green-screen cases with ground truth: a camera frame, the
 * background picture and what a perfect key would show. Deterministic: every
 * case draws from its own fixed seed. */

#include "png-io.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaline::bench {

constexpr float pi = 3.14159265f;

/* splitmix64: fixed output on every platform, unlike std's distributions. */
struct random {
	uint64_t state;
	explicit random(uint64_t seed) : state(seed) {}
	uint64_t next()
	{
		uint64_t z = (state += 0x9e3779b97f4a7c15ull);
		z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
		z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
		return z ^ (z >> 31);
	}
	float uniform() { return float(next() >> 40) / float(1 << 24); }
	float range(float a, float b) { return a + (b - a) * uniform(); }
	float gauss()
	{
		float u = std::max(uniform(), 1e-7f), v = uniform();
		return std::sqrt(-2.0f * std::log(u)) * std::cos(2 * pi * v);
	}
};

struct rgb3 {
	float r, g, b;
};

/* An 8-bit sRGB colour in linear light. */
rgb3 lin(int r, int g, int b);

/* Linear-light RGB plus alpha, row-major, width * height. */
struct plane {
	int width = 0, height = 0;
	std::vector<float> rgb; /* 3 floats a pixel */
	std::vector<float> alpha;

	plane() = default;
	plane(int w, int h)
	    : width(w), height(h), rgb(size_t(w) * h * 3, 0.0f),
	      alpha(size_t(w) * h, 0.0f)
	{
	}
};

struct quality_case {
	std::string name;
	std::string about;
	rgba_image camera;        /* 8-bit sRGB, what the camera delivers */
	rgba_image picture;       /* 8-bit sRGB, the background picture */
	rgba_image expected;      /* 8-bit sRGB, the clean composite */
	std::vector<float> alpha; /* true coverage of the foreground */
};

struct screen_setup {
	rgb3 colour = lin(40, 170, 75); /* painted chroma green, as filmed */
	float exposure = 1.0f;
	float unevenness = 0.3f; /* +/- share of light across the frame */
	float wrinkles = 0.07f;
	float noise = 2.0f;  /* sensor noise, 8-bit levels (sigma) */
	float spill = 0.2f;  /* green light on the foreground at its edge */
	float shadow = 0.0f; /* light taken by the subject's cast shadow */
	/* Light the floor lacks against the wall above it, from a soft cove
	 * at `floor_line` (a share of the height) down. */
	float floor = 0.0f;
	float floor_line = 0.75f;
	bool chroma_420 = false;
};

/* What is filmed: a foreground (premultiplied, linear) before a screen, and
 * the picture that replaces it. The seed fixes the screen's light, the
 * picture and, for a still, the noise. */
struct scene {
	std::string name;
	std::string about;
	plane fg;
	screen_setup screen;
	int picture_width, picture_height;
	uint64_t seed;
	/* A picture of hard lines and fine texture rather than a soft one:
	 * stretched over the frame, it shows how it is filtered. */
	bool sharp_picture = false;
};

/* The cases of the still benchmark, before filming. */
std::vector<scene> make_scenes(int width, int height,
			       const std::string &stamp_dir,
			       std::string *error);

/* Subjects filmed only through the camera pipeline: red, orange and skin
 * before dark screens, where the camera's own bleeding of their colour
 * into the screen is the mark. */
std::vector<scene> camera_scenes(int width, int height);

/* The subjects of a few scenes before screens unlike the cases' own:
 * clipped, vivid, dark, vignetted, noisy, spilling, pale or dim 4:2:0. One
 * scene per subject and condition, named "<scene>@<condition>". */
std::vector<scene> sweep_scenes(const std::vector<scene> &scenes);

/* A still: the scene filmed with its own noise. */
quality_case film(const scene &sc);

/* One frame of a sequence: `fg` before the scene's screen, the light and
 * picture the same for every frame, the sensor noise drawn from
 * `noise_seed`. With `radiance`, no camera frame is made: the linear light
 * reaching the camera (3 floats a pixel) is handed back for a camera
 * pipeline of the caller's. */
quality_case film_frame(const scene &sc, const plane &fg, uint64_t noise_seed,
			std::vector<float> *radiance = nullptr);

/* The layer moved by (dx, dy) pixels, bilinear. */
plane shift(const plane &src, float dx, float dy);

/* All cases at the given frame size. `stamp_dir` holds the photographic
 * stamps with alpha (tuxpaint-stamps-default). */
std::vector<quality_case> make_cases(int width, int height,
				     const std::string &stamp_dir,
				     std::string *error);

float srgb_to_linear(float c);
float linear_to_srgb(float c);

/* Bilinear, clamped, in linear light, at pixel centres: how a shader samples
 * a picture stretched over the frame. */
std::vector<float> stretch_linear(const rgba_image &picture, int width,
				  int height);

} // namespace tessaline::bench
