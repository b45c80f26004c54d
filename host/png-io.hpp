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

bool write_png(const std::string &path, const rgba_image &image);
/* Any PNG libpng reads, expanded to 8-bit RGBA. */
bool read_png(const std::string &path, rgba_image *image);

} // namespace tessaline
