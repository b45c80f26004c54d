#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaline {

struct rgba_image {
	uint32_t width = 0;
	uint32_t height = 0;
	std::vector<uint8_t> rgba; /* 8-bit sRGB, straight alpha */
};

/* How a PNG stores its pixels. A palette holds each distinct colour of the
 * image once, with its alpha; grey with alpha takes the red channel. */
enum class png_layout { rgba, palette, grey_alpha };

bool write_png(const std::string &path, const rgba_image &image,
	       png_layout layout = png_layout::rgba);
/* Any PNG libpng reads, expanded to 8-bit RGBA. */
bool read_png(const std::string &path, rgba_image *image);

} // namespace tessaline
