#pragma once

/* The real-host test bed: every test starts libobs on Xvfb, loads the host's
 * image source and our module (with its own copy of the data directory and
 * the build's manifest, as installed), and checks at the end that libobs
 * logged no problem and leaked nothing. */

#include "obs-host.hpp"
#include "png-io.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tessaline::test {

using rgb = std::array<int, 3>;

/* Test colours, 8-bit sRGB. */
constexpr rgb screen_green = {0, 177, 64};
constexpr rgb skin = {224, 172, 140};
constexpr rgb picture_blue = {30, 60, 200};

const char *module_path();     /* the test copy of obs-tessaline-plugin.so */
const char *picture_path();    /* that copy's built-in picture path */
const char *source_data_dir(); /* data/ in the source tree */
const char *manifest_path();   /* the build's manifest.json */

rgba_image solid_image(uint32_t w, uint32_t h, rgb colour);
/* The camera frame of most tests: green screen with a skin-toned block in
 * the middle third. */
rgba_image camera_frame(uint32_t w, uint32_t h);
bool in_foreground_block(uint32_t w, uint32_t h, uint32_t x, uint32_t y);

rgb pixel(const frame &f, uint32_t x, uint32_t y);
::testing::AssertionResult near(rgb got, rgb want, int tolerance);

/* `s` quoted for the shell, as one word. */
std::string quote(const std::string &s);
/* The whole file, or "" when it cannot be read. */
std::string slurp(const std::string &path);

class real_host_test : public ::testing::Test {
      protected:
	void SetUp() override;
	void TearDown() override;

	/* Writes the background picture at the module's built-in path. */
	void write_picture(const rgba_image &image,
			   png_layout layout = png_layout::rgba);
	void remove_picture();

	/* An image source showing `image`, stretched over the canvas. */
	obs_source_t *add_camera(const rgba_image &image);
	obs_source_t *add_filter(obs_source_t *source);

	frame next_frame();
	/* libobs's allocation count once pending destructions have run. */
	long settled_allocs();
	std::string data_file(const std::string &name) const;
	/* Runs after the data copy is made and before the module is loaded. */
	virtual void prepare_data() {}

	host host_;
	std::string work_dir_; /* per test: data copy and fixtures */
	std::string data_dir_;
	obs_module_t *module_ = nullptr;
	/* Tests that expect libobs to complain clear this. */
	bool expect_clean_log_ = true;
	/* Tests that need another canvas or frame rate set this first. */
	host_options host_options_;

      private:
	std::vector<obs_source_t *> sources_;
	std::vector<std::pair<obs_source_t *, obs_source_t *>> filters_;
	int camera_count_ = 0;
};

} // namespace tessaline::test
