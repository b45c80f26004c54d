#pragma once

/* The keyers the benchmarks compare, each drawn for real in a headless
 * libobs: our filter, the host's chroma key over an image source of the
 * picture (what an OBS user sets up instead), and effect files drawn the
 * way our filter draws its own. */

#include "obs-host.hpp"
#include "png-io.hpp"

#include <string>

namespace tessaline::bench {

enum class kind { ours, peer, effect };

struct keyer {
	std::string name;
	kind how;
	std::string effect; /* for kind::effect */
	/* For effects with a `screen_colour` parameter: the true screen colour,
	 * linear light. */
	bool has_screen = false;
	float screen[3] = {0, 0, 0};
};

/* Starts the headless host at the given size with what every keyer needs:
 * the image source, the host's filters, our module (`module`, its data in
 * `data`) and the benchmark's effect filter. */
bool start_bench_host(host &h, uint32_t width, uint32_t height,
		      const std::string &module, const std::string &data,
		      std::string *error);

/* Draws one camera frame (a picture file) through a keyer over
 * `picture_file`, then takes the scene down again. Our filter reads its
 * built-in picture when created: `module_picture` is where this build of it
 * looks. */
frame render(host &h, const keyer &k, const std::string &camera_file,
	     const std::string &picture_file,
	     const std::string &module_picture);

rgba_image solid(int w, int h, uint8_t v);
rgba_image from_frame(const frame &f);
frame to_frame(const rgba_image &img);

} // namespace tessaline::bench
