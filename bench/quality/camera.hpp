#pragma once

/* A camera-like pipeline for the generator's scenes: what a webcam makes of
 * the light in front of it, rather than Gaussian noise over clean sRGB. */

#include "generator.hpp"
#include "png-io.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tessaline::bench {

struct camera_setup {
	/* Signal-dependent noise: photo-electrons at full scale (shot noise
	 * goes with their square root) and the read noise, in electrons. */
	float full_well = 1500.0f;
	float read_noise = 4.0f;
	float sharpen = 0.8f; /* unsharp-mask amount on luma */
	/* The image processor's chroma noise reduction: chroma alone blurred
	 * with this Gaussian sigma, a share of the frame's height (0: none). */
	float chroma_smooth = 0.0f;
	int crf = 26; /* libx264 constant rate factor */
};

/* Frames filmed one by one through the sensor (lens blur, a Bayer mosaic
 * with shot and read noise in linear light, 10 bits), the image processor
 * (bilinear demosaic, sRGB, chroma noise reduction where set, unsharp mask)
 * and H.264 4:2:0, BT.709 limited range, encoded by Debian's ffmpeg with
 * libx264 into one clip; then decoded back to full-range RGB, chroma
 * upsampled bilinearly, as OBS shows such a camera. */
class camera_clip {
      public:
	camera_clip() = default;
	camera_clip(const camera_clip &) = delete;
	camera_clip &operator=(const camera_clip &) = delete;
	~camera_clip();

	/* Starts the encoder writing `file` (an .mp4). */
	bool open(int width, int height, const camera_setup &setup,
		  const std::string &file, std::string *error);
	/* One frame: linear RGB reaching the lens, 3 floats a pixel. */
	bool add(const std::vector<float> &radiance, uint64_t noise_seed,
		 std::string *error);
	/* Finishes the clip and decodes every frame. */
	bool decode(std::vector<rgba_image> *frames, std::string *error);

      private:
	int width_ = 0, height_ = 0;
	camera_setup setup_;
	std::string file_;
	FILE *encoder_ = nullptr;
	int frames_ = 0;
};

/* The camera-like cases of the still benchmark, filmed through a
 * camera_clip from `scenes` (the still cases' and camera_scenes()), those
 * named in `only` or all; `screens` gets each case's true screen colour
 * (linear, at the screen's mean light). Clips are written into `work_dir`. */
std::vector<quality_case>
make_camera_cases(const std::vector<scene> &scenes, const std::string &work_dir,
		  std::vector<rgb3> *screens, std::string *error,
		  const std::vector<std::string> &only = {});

/* The names of the camera-like cases, in their order. */
std::vector<std::string> camera_case_names();

} // namespace tessaline::bench
