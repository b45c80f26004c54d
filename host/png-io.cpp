/*
 * Writes and reads 8-bit PNGs through libpng's simplified API, where one png_image carries the
 * size, format and palette count. Rows are packed without padding, hence the row stride of 0, and
 * a failure shows only as false.
 */
#include "png-io.hpp"

#include <png.h>

#include <cstring>

namespace tessaline {

bool write_png(const std::string &path, const rgba_image &image,
	       png_layout layout)
{
	png_image png;
	memset(&png, 0, sizeof(png));
	png.version = PNG_IMAGE_VERSION;
	png.width = image.width;
	png.height = image.height;
	png.format = PNG_FORMAT_RGBA;
	const size_t count = size_t(image.width) * image.height;
	std::vector<uint8_t> pixels;
	std::vector<uint8_t> colours;
	switch (layout) {
	case png_layout::rgba:
		return png_image_write_to_file(&png, path.c_str(), 0,
					       image.rgba.data(), 0,
					       nullptr) != 0;
	case png_layout::palette:
		png.format = PNG_FORMAT_RGBA_COLORMAP;
		pixels.resize(count);
		for (size_t i = 0; i < count; i++) {
			const uint8_t *c = &image.rgba[i * 4];
			size_t entry = 0;
			// Stops at the first equal colour, alpha included, or one past the last: pixels red,
			// blue, red get 0, 1, 0.
			while (entry < colours.size() / 4 &&
			       memcmp(&colours[entry * 4], c, 4) != 0)
				entry++;
			if (entry == colours.size() / 4) {
				// An index is one byte, 0 to 255, so a 257th distinct colour fails before any file
				// is written.
				if (entry == 256)
					return false;
				colours.insert(colours.end(), c, c + 4);
			}
			pixels[i] = uint8_t(entry);
		}
		png.colormap_entries = png_uint_32(colours.size() / 4);
		return png_image_write_to_file(&png, path.c_str(), 0,
					       pixels.data(), 0,
					       colours.data()) != 0;
	case png_layout::grey_alpha:
		png.format = PNG_FORMAT_GA;
		pixels.resize(count * 2);
		for (size_t i = 0; i < count; i++) {
			// (150, 150, 150, 64) is stored as 150, 64.
			pixels[i * 2] = image.rgba[i * 4];
			pixels[i * 2 + 1] = image.rgba[i * 4 + 3];
		}
		return png_image_write_to_file(&png, path.c_str(), 0,
					       pixels.data(), 0,
					       nullptr) != 0;
	}
	return false;
}

bool read_png(const std::string &path, rgba_image *image)
{
	png_image png;
	memset(&png, 0, sizeof(png));
	png.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&png, path.c_str()))
		return false;
	// Set after the header is read, which puts the file's own format here; the buffer size and the
	// conversion below both follow this value.
	png.format = PNG_FORMAT_RGBA;
	image->width = png.width;
	image->height = png.height;
	image->rgba.resize(PNG_IMAGE_SIZE(png));
	if (!png_image_finish_read(&png, nullptr, image->rgba.data(), 0,
				   nullptr)) {
		png_image_free(&png);
		return false;
	}
	return true;
}

} // namespace tessaline
