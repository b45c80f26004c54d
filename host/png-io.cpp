/*
 * Moves 8-bit RGBA pixels between memory and PNG files through libpng's simplified API, with false
 * as the only report of failure.
 */
#include "png-io.hpp"

#include <png.h>

#include <cstring>

namespace tessaline {

bool write_png(const std::string &path, const rgba_image &image)
{
	png_image png;
	memset(&png, 0, sizeof(png));
	png.version = PNG_IMAGE_VERSION;
	png.width = image.width;
	png.height = image.height;
	png.format = PNG_FORMAT_RGBA;
	return png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(),
				       0, nullptr) != 0;
}

bool read_png(const std::string &path, rgba_image *image)
{
	png_image png;
	memset(&png, 0, sizeof(png));
	png.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&png, path.c_str()))
		return false;
	// Chosen only once the header is read: libpng then converts to four bytes a pixel, and
	// PNG_IMAGE_SIZE, which sizes the buffer, depends on it.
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
