/* What the filter draws against what the host itself draws for the same
 * scene without it: the picture as an image source below, the camera above
 * it with an ideal key (its screen made transparent, nothing else touched),
 * both over an opaque layer, composited by libobs. Pictures and cameras
 * with alpha of their own, and ramps that must come back exactly. */

#include "fixture.hpp"

#include <graphics/image-file.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <map>

using namespace tessaline;
using namespace tessaline::test;

/* OBS's own media source (obs-ffmpeg) leaves one 104-byte av_malloc block
 * each time a file plays to its end, with no module of ours loaded; the
 * media cases loop a still through it. FFmpeg has no frame pointers, so its
 * own frame is all LeakSanitizer sees. Only this test plays files that way
 * (neither the module nor the test host calls FFmpeg), so the entry is here
 * rather than in the suite's file, where it would also cover the preview's
 * own FFmpeg calls. */
extern "C" const char *__lsan_default_suppressions()
{
	return "leak:av_malloc\n";
}

namespace {

using rgba = std::array<int, 4>;

constexpr uint32_t canvas_w = 256, canvas_h = 144;

/* Straight alpha, 8-bit sRGB, as in a PNG. */
void put(rgba_image &image, uint32_t x, uint32_t y, rgba c)
{
	uint8_t *p = &image.rgba[(size_t(y) * image.width + x) * 4];
	for (int i = 0; i < 4; i++)
		p[i] = uint8_t(c[i]);
}

rgba at(const rgba_image &image, uint32_t x, uint32_t y)
{
	const uint8_t *p = &image.rgba[(size_t(y) * image.width + x) * 4];
	return {p[0], p[1], p[2], p[3]};
}

rgba_image filled(uint32_t w, uint32_t h, rgba c)
{
	rgba_image image{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++)
			put(image, x, y, c);
	return image;
}

constexpr rgba screen = {screen_green[0], screen_green[1], screen_green[2],
			 255};

/* A camera frame and which of its pixels are screen; the truth's camera
 * is the same frame with those made transparent. */
struct test_camera {
	rgba_image frame;
	std::vector<bool> is_screen;
	/* Pixels to compare: off the borders between regions, where the key
	 * blends over a few pixels. */
	std::function<bool(uint32_t x, uint32_t y)> compared;
	std::function<const char *(uint32_t x, uint32_t y)> region;
};

/* Four bands: screen, skin, skin at half alpha, nothing at all. */
test_camera alpha_bands()
{
	static const char *const names[4] = {"screen", "skin, alpha 1",
					     "skin, alpha 0.5", "alpha 0"};
	const rgba bands[4] = {screen,
			       {skin[0], skin[1], skin[2], 255},
			       {skin[0], skin[1], skin[2], 128},
			       {0, 0, 0, 0}};
	test_camera c{filled(canvas_w, canvas_h, screen),
		      std::vector<bool>(size_t(canvas_w) * canvas_h),
		      {},
		      {}};
	uint32_t band = canvas_w / 4;
	for (uint32_t y = 0; y < canvas_h; y++)
		for (uint32_t x = 0; x < canvas_w; x++) {
			put(c.frame, x, y, bands[x / band]);
			c.is_screen[size_t(y) * canvas_w + x] = x < band;
		}
	c.compared = [band](uint32_t x, uint32_t) {
		return x % band >= 4 && x % band < band - 4;
	};
	c.region = [band](uint32_t x, uint32_t) { return names[x / band]; };
	return c;
}

/* Rows of every level from 0 to 255, none of them screen: black to white,
 * to saturated colours, from saturated colours to white, and skin tones. */
test_camera ramps()
{
	struct ramp {
		const char *name;
		rgb from, to;
	};
	static const ramp rows[6] = {
		{"grey", {0, 0, 0}, {255, 255, 255}},
		{"red to white", {255, 0, 0}, {255, 255, 255}},
		{"blue to white", {0, 0, 255}, {255, 255, 255}},
		{"magenta", {0, 0, 0}, {255, 0, 255}},
		{"yellow", {0, 0, 0}, {255, 255, 0}},
		{"skin tones", {0, 0, 0}, skin},
	};
	test_camera c{filled(canvas_w, canvas_h, screen),
		      std::vector<bool>(size_t(canvas_w) * canvas_h),
		      {},
		      {}};
	uint32_t height = canvas_h / 6;
	for (uint32_t y = 0; y < canvas_h; y++)
		for (uint32_t x = 0; x < canvas_w; x++) {
			const ramp &r = rows[y / height];
			rgba v{0, 0, 0, 255};
			for (int i = 0; i < 3; i++)
				v[i] = r.from[i] +
				       (r.to[i] - r.from[i]) * int(x) / 255;
			put(c.frame, x, y, v);
		}
	c.compared = [](uint32_t, uint32_t) { return true; };
	c.region = [height](uint32_t, uint32_t y) {
		return rows[y / height].name;
	};
	return c;
}

enum class source_kind {
	image, /* the host's image source */
	media, /* its media source: asynchronous, like a webcam */
};

struct compositing_case {
	const char *name;
	rgba picture;
	rgb below;
	test_camera (*make_camera)();
	source_kind kind;
	/* Largest difference allowed, levels per channel. */
	int tolerance;
	/* How the picture's file stores it: libobs's loader hands an RGBA
	 * PNG over as RGBA, a palette or grey with alpha as BGRA, as it
	 * hands over every picture on Windows. */
	png_layout layout = png_layout::rgba;
};

/* A filter without the sRGB flag is blended with what lies below in sRGB,
 * the host's image source in linear light: where the filter's own result is
 * translucent (a translucent picture showing), the two agree over black,
 * the canvas of a scene with nothing below. So translucent pictures lie
 * over black here, opaque ones over white. */
const compositing_case cases[] = {
	{"opaque_picture",
	 {30, 60, 200, 255},
	 {255, 255, 255},
	 alpha_bands,
	 source_kind::image,
	 1},
	{"half_transparent_picture",
	 {30, 60, 200, 128},
	 {0, 0, 0},
	 alpha_bands,
	 source_kind::image,
	 1},
	/* Premultiplied, each channel's product lies more than half a level
	 * above a whole one (30.62, 100.89, 30.62): rounded as the host
	 * rounds it, not cut off, which a level's tolerance would hide. These
	 * levels come back exactly (red 31 at half alpha, 15.56, shows a
	 * level high, 17 against the host's 16). */
	{"half_transparent_picture_rounding_up",
	 {61, 201, 61, 128},
	 {0, 0, 0},
	 alpha_bands,
	 source_kind::image,
	 0},
	/* 254 at alpha 128 premultiplies to 127.498: the host gives 127, a
	 * level less than rounding half up would. */
	{"half_transparent_picture_rounding_down",
	 {254, 60, 200, 128},
	 {0, 0, 0},
	 alpha_bands,
	 source_kind::image,
	 0},
	{"quarter_opaque_picture",
	 {200, 40, 40, 64},
	 {0, 0, 0},
	 alpha_bands,
	 source_kind::image,
	 1},
	{"nearly_transparent_picture",
	 {255, 255, 255, 16},
	 {0, 0, 0},
	 alpha_bands,
	 source_kind::image,
	 1},
	{"transparent_picture",
	 {200, 40, 40, 0},
	 {0, 0, 0},
	 alpha_bands,
	 source_kind::image,
	 1},
	{"half_transparent_palette_picture",
	 {30, 60, 200, 128},
	 {0, 0, 0},
	 alpha_bands,
	 source_kind::image,
	 1,
	 png_layout::palette},
	{"half_transparent_palette_picture_rounding_up",
	 {61, 201, 61, 128},
	 {0, 0, 0},
	 alpha_bands,
	 source_kind::image,
	 0,
	 png_layout::palette},
	{"quarter_opaque_grey_picture",
	 {150, 150, 150, 64},
	 {0, 0, 0},
	 alpha_bands,
	 source_kind::image,
	 1,
	 png_layout::grey_alpha},
	{"opaque_picture_media",
	 {30, 60, 200, 255},
	 {255, 255, 255},
	 alpha_bands,
	 source_kind::media,
	 1},
	{"half_transparent_picture_media",
	 {30, 60, 200, 128},
	 {0, 0, 0},
	 alpha_bands,
	 source_kind::media,
	 1},
	{"ramps_over_opaque_picture",
	 {30, 60, 200, 255},
	 {255, 255, 255},
	 ramps,
	 source_kind::image,
	 0},
	{"ramps_over_half_transparent_picture",
	 {200, 40, 40, 128},
	 {255, 255, 255},
	 ramps,
	 source_kind::image,
	 0},
	{"ramps_media",
	 {30, 60, 200, 255},
	 {255, 255, 255},
	 ramps,
	 source_kind::media,
	 0},
};

void PrintTo(const compositing_case &c, std::ostream *os)
{
	*os << c.name;
}

class compositing : public real_host_test,
		    public ::testing::WithParamInterface<compositing_case> {
      protected:
	void SetUp() override
	{
		real_host_test::SetUp();
		if (HasFatalFailure() || GetParam().kind != source_kind::media)
			return;
		/* What the host's media plug-in logs as it loads is its own
		 * (OBS 30's looks for NVENC and logs an error without it);
		 * what was logged before, with our module's load, is kept. */
		std::vector<log_line> before = host_.problems();
		std::string error;
		ASSERT_NE(host_.load_system_module("obs-ffmpeg", &error),
			  nullptr)
			<< error;
		host_.clear_logs();
		for (const log_line &line : before)
			ADD_FAILURE() << "libobs logged (level " << line.level
				      << "): " << line.text;
	}

	void TearDown() override
	{
		if (filter_) {
			obs_source_filter_remove(camera_, filter_);
			obs_source_release(filter_);
		}
		if (host_.running())
			obs_set_output_source(0, host_.scene_source());
		if (ours_)
			remove_scene(ours_);
		for (obs_source_t *source : layers_)
			obs_source_release(source);
		layers_.clear();
		real_host_test::TearDown();
	}

	obs_source_t *add_layer(obs_scene_t *scene, const rgba_image &image,
				source_kind kind,
				png_layout layout = png_layout::rgba)
	{
		/* Names of their own: libobs 30 warns about a second source
		 * of the same name, and the host fails a test on warnings. */
		std::string name = "layer" + std::to_string(layers_.size());
		std::string file = work_dir_ + "/" + name + ".png";
		EXPECT_TRUE(write_png(file, image, layout));
		obs_source_t *source;
		if (kind == source_kind::image) {
			source = create_image_source(name.c_str(), file);
		} else {
			obs_data_t *settings = obs_data_create();
			obs_data_set_bool(settings, "is_local_file", true);
			obs_data_set_string(settings, "local_file",
					    file.c_str());
			obs_data_set_bool(settings, "looping", true);
			source =
				obs_source_create("ffmpeg_source", name.c_str(),
						  settings, nullptr);
			obs_data_release(settings);
		}
		EXPECT_NE(source, nullptr);
		add_fullscreen(scene, source, canvas_w, canvas_h);
		layers_.push_back(source);
		return source;
	}

	/* Shows `scene` and returns a frame once `camera` has a picture: the
	 * media source opens its file on a thread of its own. */
	frame draw(obs_scene_t *scene, obs_source_t *camera)
	{
		obs_set_output_source(0, obs_scene_get_source(scene));
		for (int i = 0; i < 600 && obs_source_get_width(camera) == 0;
		     i++)
			host_.next_frame(1);
		EXPECT_NE(obs_source_get_width(camera), 0u)
			<< "the camera never showed";
		return next_frame();
	}

	std::vector<obs_source_t *> layers_;
	obs_scene_t *ours_ = nullptr;
	obs_source_t *camera_ = nullptr, *filter_ = nullptr;
};

std::string text(rgb c)
{
	return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " +
	       std::to_string(c[2]) + ")";
}

TEST_P(compositing, filter_draws_what_the_host_composites)
{
	const compositing_case &c = GetParam();
	ASSERT_EQ(host_.width(), canvas_w);
	test_camera cam = c.make_camera();
	rgba_image keyed = cam.frame;
	for (uint32_t y = 0; y < canvas_h; y++)
		for (uint32_t x = 0; x < canvas_w; x++)
			if (cam.is_screen[size_t(y) * canvas_w + x])
				put(keyed, x, y, {0, 0, 0, 0});
	rgba_image below = filled(canvas_w, canvas_h,
				  {c.below[0], c.below[1], c.below[2], 255});
	rgba_image picture = filled(32, 32, c.picture);

	obs_scene_t *truth_scene = host_.scene();
	add_layer(truth_scene, below, source_kind::image);
	add_layer(truth_scene, picture, source_kind::image, c.layout);
	frame truth = draw(truth_scene, add_layer(truth_scene, keyed, c.kind));

	write_picture(picture, c.layout);
	/* The case holds the layout the loader hands over. */
	gs_image_file_t loaded;
	gs_image_file_init(&loaded, picture_path());
	EXPECT_EQ(loaded.format, c.layout == png_layout::rgba ? GS_RGBA
							      : GS_BGRA);
	obs_enter_graphics();
	gs_image_file_free(&loaded);
	obs_leave_graphics();
	ours_ = obs_scene_create("ours");
	add_layer(ours_, below, source_kind::image);
	camera_ = add_layer(ours_, cam.frame, c.kind);
	filter_ = obs_source_create("green_screen_filter", "key", nullptr,
				    nullptr);
	ASSERT_NE(filter_, nullptr);
	obs_source_filter_add(camera_, filter_);
	frame ours = draw(ours_, camera_);
	ASSERT_EQ(truth.width, canvas_w);
	ASSERT_EQ(ours.width, canvas_w);

	struct region_stats {
		int worst = 0;
		int off = 0, compared = 0;
		std::string where;
	};
	std::map<std::string, region_stats> regions;
	int worst = 0;
	for (uint32_t y = 0; y < canvas_h; y++)
		for (uint32_t x = 0; x < canvas_w; x++) {
			if (!cam.compared(x, y))
				continue;
			rgb got = pixel(ours, x, y), want = pixel(truth, x, y);
			if (c.make_camera == ramps) {
				/* The ramps are the camera's own colour,
				 * alpha 1: nothing of the picture shows. */
				rgba own = at(cam.frame, x, y);
				ASSERT_TRUE(
					near(want, {own[0], own[1], own[2]}, 0))
					<< "the host's composite, " << x << ","
					<< y;
			}
			int diff = 0;
			for (int i = 0; i < 3; i++)
				diff = std::max(diff,
						std::abs(got[i] - want[i]));
			region_stats &r = regions[cam.region(x, y)];
			r.compared++;
			r.off += diff > 0;
			if (diff > r.worst || r.where.empty())
				r.where = "at " + std::to_string(x) + "," +
					  std::to_string(y) + ": ours " +
					  text(got) + ", host " + text(want);
			r.worst = std::max(r.worst, diff);
			worst = std::max(worst, diff);
		}
	for (auto &[name, r] : regions) {
		std::cout << name << ": max difference " << r.worst
			  << " levels, " << r.off << " of " << r.compared
			  << " pixels off; worst " << r.where << "\n";
		EXPECT_LE(r.worst, c.tolerance)
			<< name << ", worst " << r.where;
	}
	RecordProperty("max_difference", worst);
}

INSTANTIATE_TEST_SUITE_P(cases, compositing, ::testing::ValuesIn(cases),
			 [](const auto &info) {
				 return std::string(info.param.name);
			 });

} // namespace
