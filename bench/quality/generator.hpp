#pragma once

/* Synthetic green-screen cases with ground truth: a camera frame, the
 * background picture and what a perfect key would show. Deterministic: every
 * case draws from its own fixed seed. */

#include "png-io.hpp"

#include <string>
#include <vector>

namespace tessaline::bench {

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
