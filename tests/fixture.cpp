/*
 * Builds the fixed inputs and the per-test libobs session that the tests share. The image helpers
 * draw frames with known colours, and the pixel helpers read rendered frames back and compare them
 * within a tolerance. The fixture lays out a temporary directory before it starts the host, and
 * tears down in reverse: filters, sources, host, then files. It keeps one reference to each source
 * and filter it makes, so tests use the returned pointers without releasing them.
 */
#include "fixture.hpp"

#include <util/bmem.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace tessaline::test {

// A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
// escaped quote and reopens: it's becomes 'it'\''s'.
std::string quote(const std::string &s)
{
	std::string q = "'";
	for (char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

std::string slurp(const std::string &path)
{
	std::ifstream in(path);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

const char *module_path()
{
	return TESSALINE_TEST_MODULE;
}

const char *picture_path()
{
	return TESSALINE_TEST_PICTURE;
}

const char *source_data_dir()
{
	return TESSALINE_SOURCE_DATA;
}

const char *manifest_path()
{
	return TESSALINE_MANIFEST;
}

rgba_image solid_image(uint32_t w, uint32_t h, rgb colour)
{
	rgba_image image{w, h, {}};
	// Widening before multiplying keeps the byte count out of 32-bit overflow.
	image.rgba.resize(size_t(w) * h * 4);
	for (size_t i = 0; i < size_t(w) * h; i++) {
		image.rgba[i * 4 + 0] = uint8_t(colour[0]);
		image.rgba[i * 4 + 1] = uint8_t(colour[1]);
		image.rgba[i * 4 + 2] = uint8_t(colour[2]);
		image.rgba[i * 4 + 3] = 255;
	}
	return image;
}

bool in_foreground_block(uint32_t w, uint32_t h, uint32_t x, uint32_t y)
{
	// Half-open bounds in integer division: at 192x108 the block covers x 64 to 127 and y 27 to
	// 80.
	return x >= w / 3 && x < 2 * w / 3 && y >= h / 4 && y < 3 * h / 4;
}

rgba_image camera_frame(uint32_t w, uint32_t h)
{
	rgba_image image = solid_image(w, h, screen_green);
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++)
			if (in_foreground_block(w, h, x, y))
				for (int c = 0; c < 3; c++)
					image.rgba[(size_t(y) * w + x) * 4 +
						   c] = uint8_t(skin[c]);
	return image;
}

rgb pixel(const frame &f, uint32_t x, uint32_t y)
{
	const uint8_t *p = f.at(x, y);
	// The frame stores blue first, so the channels are swapped into rgb order.
	return {p[2], p[1], p[0]};
}

::testing::AssertionResult near(rgb got, rgb want, int tolerance)
{
	for (int c = 0; c < 3; c++)
		if (std::abs(got[c] - want[c]) > tolerance)
			return ::testing::AssertionFailure()
			       << "got (" << got[0] << ", " << got[1] << ", "
			       << got[2] << "), want (" << want[0] << ", "
			       << want[1] << ", " << want[2] << ") +/- "
			       << tolerance;
	return ::testing::AssertionSuccess();
}

void real_host_test::SetUp()
{
	// mkdtemp writes the final name into this array, so it must be writable.
	char tmpl[] = "/tmp/tessaline-test-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	work_dir_ = tmpl;
	data_dir_ = work_dir_ + "/data";
	fs::copy(source_data_dir(), data_dir_, fs::copy_options::recursive);
	fs::copy_file(manifest_path(), data_dir_ + "/manifest.json");
	// The picture path is compiled in and shared by all tests, so a leftover goes before
	// prepare_data() may write a new one.
	remove_picture();
	prepare_data();

	std::string error;
	ASSERT_TRUE(host_.start(host_options_, &error)) << error;
	ASSERT_NE(host_.load_system_module("image-source", &error), nullptr)
		<< error;
	// Drops what start-up logged, so that TearDown judges only what follows.
	host_.clear_logs();
	module_ = host_.load_module(module_path(), data_dir_, &error);
	ASSERT_NE(module_, nullptr) << error;
}

void real_host_test::TearDown()
{
	// References must be gone before shutdown, or they would count as leaks.
	for (auto &[source, filter] : filters_) {
		obs_source_filter_remove(source, filter);
		obs_source_release(filter);
	}
	for (obs_source_t *source : sources_)
		obs_source_release(source);
	filters_.clear();
	sources_.clear();

	// TearDown also runs after a failed SetUp, when the host may not have started.
	if (host_.running()) {
		std::vector<log_line> problems = host_.problems();
		if (expect_clean_log_)
			for (const log_line &line : problems)
				ADD_FAILURE()
					<< "libobs logged (level " << line.level
					<< "): " << line.text;
		EXPECT_EQ(host_.shutdown(), 0) << "libobs allocations leaked";
	}
	if (!work_dir_.empty())
		fs::remove_all(work_dir_);
	remove_picture();
}

void real_host_test::write_picture(const rgba_image &image,
				   png_layout layout)
{
	fs::create_directories(fs::path(picture_path()).parent_path());
	// A failed ASSERT leaves only this method; the calling test goes on.
	ASSERT_TRUE(write_png(picture_path(), image, layout));
}

void real_host_test::remove_picture()
{
	// With an error code, a failed removal does not throw.
	std::error_code ec;
	fs::remove(picture_path(), ec);
}

obs_source_t *real_host_test::add_camera(const rgba_image &image)
{
	/* Names of their own: libobs 30 logs a warning for a second one. */
	std::string name = "camera" + std::to_string(camera_count_++);
	std::string file = work_dir_ + "/" + name + ".png";
	EXPECT_TRUE(write_png(file, image));
	obs_source_t *source = create_image_source(name.c_str(), file);
	EXPECT_NE(source, nullptr);
	add_fullscreen(host_.scene(), source, host_.width(), host_.height());
	sources_.push_back(source);
	return source;
}

obs_source_t *real_host_test::add_filter(obs_source_t *source)
{
	obs_source_t *filter = obs_source_create("green_screen_filter", "key",
						 nullptr, nullptr);
	EXPECT_NE(filter, nullptr);
	obs_source_filter_add(source, filter);
	// The source is kept with its filter because detaching needs both.
	filters_.emplace_back(source, filter);
	return filter;
}

frame real_host_test::next_frame()
{
	frame f = host_.next_frame(6);
	EXPECT_EQ(f.width, host_.width()) << "no frame from libobs";
	return f;
}

long real_host_test::settled_allocs()
{
	// Frames are rendered first, then pending destructions are waited for, so the count excludes
	// objects still on their way out.
	host_.next_frame(3);
	obs_wait_for_destroy_queue();
	host_.wait_for_destroyed();
	return bnum_allocs();
}

std::string real_host_test::data_file(const std::string &name) const
{
	return data_dir_ + "/" + name;
}

} // namespace tessaline::test
