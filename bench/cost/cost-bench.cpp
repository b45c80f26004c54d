/* Cost benchmark: the time one frame takes through our filter, through the
 * pair an OBS user sets up instead (the host's chroma key on the camera, an
 * image source of the picture below it) and through a floor filter of the
 * benchmark's own, rendered side by side in one libobs. */

#include "obs-host.hpp"
#include "png-io.hpp"

#include <obs-module.h>
#include <graphics/image-file.h>
#include <graphics/vec4.h>
#include <util/platform.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

/* Under callgrind (run with --instr-atstart=no), start-up and the picture
 * files run uninstrumented; instrumenting starts with the first frame. */
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#endif

namespace fs = std::filesystem;
using namespace tessaline;

namespace {

/* The floor filters: one read of the source, one of the picture, a mix.
 * "floor" is registered with OBS_SOURCE_SRGB: libobs hands it the source
 * decoded and encodes what it writes, so the mix is in linear light at no
 * cost in the shader, and it may draw an sRGB source directly, without an
 * intermediate copy. "floor-copy" is registered like our filter (no sRGB
 * flag): libobs copies the source into the filter's intermediate first and
 * the two inputs are mixed as they come, sRGB-encoded. */

struct floor_data {
	obs_source_t *context;
	bool srgb;
	gs_effect_t *effect;
	gs_eparam_t *target;
	gs_image_file_t image;
};

const char *floor_get_name(void *)
{
	return "Cost floor";
}

void *floor_create(obs_source_t *source, bool srgb)
{
	auto *f = static_cast<floor_data *>(bzalloc(sizeof(floor_data)));
	f->context = source;
	f->srgb = srgb;
	gs_image_file_init(&f->image, TESSALINE_BENCH_PICTURE);

	obs_enter_graphics();
	gs_image_file_init_texture(&f->image);
	f->effect = gs_effect_create_from_file(TESSALINE_FLOOR_EFFECT, nullptr);
	if (f->effect)
		f->target = gs_effect_get_param_by_name(f->effect, "target");
	obs_leave_graphics();
	return f;
}

void *floor_create_srgb(obs_data_t *, obs_source_t *source)
{
	return floor_create(source, true);
}

void *floor_create_copy(obs_data_t *, obs_source_t *source)
{
	return floor_create(source, false);
}

void floor_destroy(void *data)
{
	auto *f = static_cast<floor_data *>(data);
	obs_enter_graphics();
	gs_effect_destroy(f->effect);
	gs_image_file_free(&f->image);
	obs_leave_graphics();
	bfree(f);
}

void floor_video_render(void *data, gs_effect_t *)
{
	auto *f = static_cast<floor_data *>(data);
	if (!f->effect) {
		obs_source_skip_video_filter(f->context);
		return;
	}
	if (f->srgb)
		gs_effect_set_texture_srgb(f->target, f->image.texture);
	else
		gs_effect_set_texture(f->target, f->image.texture);
	if (!obs_source_process_filter_begin(f->context, GS_RGBA,
					     OBS_ALLOW_DIRECT_RENDERING))
		return;
	obs_source_process_filter_end(f->context, f->effect, 0, 0);
}

const obs_source_info floor_info = {
	.id = "tessaline_cost_floor",
	.type = OBS_SOURCE_TYPE_FILTER,
	.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB,
	.get_name = floor_get_name,
	.create = floor_create_srgb,
	.destroy = floor_destroy,
	.video_render = floor_video_render,
};

const obs_source_info floor_copy_info = {
	.id = "tessaline_cost_floor_copy",
	.type = OBS_SOURCE_TYPE_FILTER,
	.output_flags = OBS_SOURCE_VIDEO,
	.get_name = floor_get_name,
	.create = floor_create_copy,
	.destroy = floor_destroy,
	.video_render = floor_video_render,
};

/* The scenes, one per configuration. "readback" is an empty scene: what
 * clearing the frame and the readback cost on their own. */

enum config_id { C_READBACK, C_FLOOR, C_FLOOR_COPY, C_OURS, C_PEER, C_COUNT };

const char *const config_names[C_COUNT] = {"readback", "floor", "floor-copy",
					   "ours", "peer"};
const char *const config_labels[C_COUNT] = {
	"readback only (empty scene)",
	"floor (2 reads + mix, sRGB flag)",
	"floor-copy (same, no sRGB flag, like ours)",
	"ours (green_screen_filter)",
	"peer (chroma_key_filter_v2 + image_source)",
};
const char *const filter_ids[C_COUNT] = {
	nullptr, "tessaline_cost_floor", "tessaline_cost_floor_copy",
	"green_screen_filter", "chroma_key_filter_v2"};

using rgba = std::array<int, 4>;

struct probe {
	const char *what;
	uint32_t x, y;
	rgba want;
};

struct bench {
	uint32_t width = 1920, height = 1080;
	int frames = 120, warmup = 8, blocks = 4;
	bool full_readback = false;
	bool media_camera = false;
	std::array<bool, C_COUNT> enabled = {true, true, true, true, true};
	std::array<obs_source_t *, C_COUNT> scene = {};

	gs_texrender_t *render[C_COUNT] = {};
	gs_texrender_t *pixel = nullptr;
	gs_stagesurf_t *pixel_stage = nullptr;
	gs_stagesurf_t *full_stage = nullptr;
	unsigned sink = 0;

	std::vector<probe> probes;
	std::mutex mutex;
	std::condition_variable cv;
	uint64_t frame = 0;
	bool done = false;
	std::array<std::vector<rgba>, C_COUNT> seen;
	std::vector<std::array<double, C_COUNT>> times;
};

/* Draws `tex` into a 1x1 target and maps that pixel: the map returns only
 * once everything `tex` depends on has been rasterised, without copying a
 * whole frame. */
void wait_for(bench &b, gs_texture_t *tex)
{
	gs_texrender_reset(b.pixel);
	if (gs_texrender_begin(b.pixel, 1, 1)) {
		gs_ortho(0.0f, 1.0f, 0.0f, 1.0f, -100.0f, 100.0f);
		gs_effect_t *effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
		gs_effect_set_texture(
			gs_effect_get_param_by_name(effect, "image"), tex);
		gs_enable_blending(false);
		while (gs_effect_loop(effect, "Draw"))
			gs_draw_sprite(tex, 0, 1, 1);
		gs_enable_blending(true);
		gs_texrender_end(b.pixel);
	}
	gs_stage_texture(b.pixel_stage, gs_texrender_get_texture(b.pixel));
	uint8_t *data;
	uint32_t linesize;
	if (gs_stagesurface_map(b.pixel_stage, &data, &linesize)) {
		b.sink += data[0];
		gs_stagesurface_unmap(b.pixel_stage);
	}
}

/* The whole frame back, to check what a configuration drew. */
void read_full(bench &b, gs_texture_t *tex, std::vector<rgba> *out)
{
	gs_stage_texture(b.full_stage, tex);
	uint8_t *data;
	uint32_t linesize;
	if (!gs_stagesurface_map(b.full_stage, &data, &linesize))
		return;
	b.sink += data[0];
	if (out)
		for (const probe &p : b.probes) {
			const uint8_t *px =
				data + size_t(p.y) * linesize + size_t(p.x) * 4;
			out->push_back({px[0], px[1], px[2], px[3]});
		}
	gs_stagesurface_unmap(b.full_stage);
}

void draw_config(bench &b, int i)
{
	gs_texrender_reset(b.render[i]);
	if (!gs_texrender_begin_with_color_space(b.render[i], b.width, b.height,
						 GS_CS_SRGB))
		return;
	struct vec4 clear;
	vec4_zero(&clear);
	gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
	gs_ortho(0.0f, float(b.width), 0.0f, float(b.height), -100.0f, 100.0f);
	obs_source_video_render(b.scene[i]);
	gs_texrender_end(b.render[i]);
}

/* Runs once per host frame on the graphics thread. A filter's intermediate
 * render is reset once per host frame, so each configuration is drawn once
 * here, in an order that rotates from frame to frame. The last warm-up
 * frame checks what each configuration draws. */
void render_callback(void *param, uint32_t, uint32_t)
{
	auto &b = *static_cast<bench *>(param);
	{
		std::lock_guard<std::mutex> lock(b.mutex);
		if (b.done)
			return;
	}
	uint64_t f = b.frame++;
	uint64_t check_frame = uint64_t(b.warmup) - 1;

	gs_blend_state_push();
	gs_reset_blend_state();
	/* Finish what libobs queued before this callback (the clear of its
	 * own frame), so that no timing pays for it. */
	wait_for(b, gs_get_render_target());

	std::array<double, C_COUNT> t = {};
	for (int k = 0; k < C_COUNT; k++) {
		int i = int((f + uint64_t(k)) % C_COUNT);
		if (!b.enabled[i])
			continue;
		uint64_t t0 = os_gettime_ns();
		draw_config(b, i);
		gs_texture_t *tex = gs_texrender_get_texture(b.render[i]);
		if (f == check_frame)
			read_full(b, tex, &b.seen[i]);
		else if (b.full_readback)
			read_full(b, tex, nullptr);
		else
			wait_for(b, tex);
		t[i] = double(os_gettime_ns() - t0) / 1e6;
	}
	gs_blend_state_pop();

	std::lock_guard<std::mutex> lock(b.mutex);
	if (f > check_frame)
		b.times.push_back(t);
	if (b.times.size() >= size_t(b.frames))
		b.done = true;
	b.cv.notify_all();
}

/* Camera frame: a figure (skin-toned head, dark shirt) against a chroma
 * green screen lit unevenly, with a little sensor noise. */
rgba_image camera_image(uint32_t w, uint32_t h)
{
	rgba_image img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
	uint32_t noise = 12345;
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++) {
			float u = float(x) / float(w), v = float(y) / float(h);
			float light = 0.75f + 0.35f * u * (1.0f - 0.5f * v);
			float c[3] = {40 * light, 175 * light, 75 * light};
			float hx = (u - 0.5f) / 0.09f, hy = (v - 0.35f) / 0.2f;
			float bx = (u - 0.5f) / 0.24f, by = (v - 1.0f) / 0.45f;
			if (hx * hx + hy * hy < 1.0f) {
				c[0] = 224, c[1] = 172, c[2] = 140;
			} else if (bx * bx + by * by < 1.0f) {
				c[0] = 60, c[1] = 70, c[2] = 100;
			}
			uint8_t *p = &img.rgba[(size_t(y) * w + x) * 4];
			for (int i = 0; i < 3; i++) {
				noise = noise * 1664525u + 1013904223u;
				int n = int(noise >> 29) - 4;
				p[i] = uint8_t(
					std::clamp(int(c[i]) + n, 0, 255));
			}
			p[3] = 255;
		}
	return img;
}

/* The background picture: a colour gradient with stripes. */
rgba_image picture_image(uint32_t w, uint32_t h)
{
	rgba_image img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++) {
			uint8_t *p = &img.rgba[(size_t(y) * w + x) * 4];
			p[0] = uint8_t(40 + 200 * x / w);
			p[1] = uint8_t(((x / 64 + y / 64) % 2) ? 90 : 60);
			p[2] = uint8_t(220 - 180 * y / h);
			p[3] = 255;
		}
	return img;
}

rgba pixel_of(const rgba_image &img, uint32_t x, uint32_t y)
{
	const uint8_t *p = &img.rgba[(size_t(y) * img.width + x) * 4];
	return {p[0], p[1], p[2], p[3]};
}

double quantile(std::vector<double> v, double q)
{
	if (v.empty())
		return 0.0;
	std::sort(v.begin(), v.end());
	double pos = q * double(v.size() - 1);
	size_t i = size_t(pos);
	double frac = pos - double(i);
	return i + 1 < v.size() ? v[i] * (1.0 - frac) + v[i + 1] * frac : v[i];
}

void usage()
{
	fprintf(stderr, "usage: tessaline-cost-bench [--frames N] [--warmup N] "
			"[--blocks N]\n"
			"       [--size WxH] [--readback pixel|full] "
			"[--camera image|media]\n"
			"       [--configs floor,floor-copy,ours,peer]\n");
}

bool parse_args(int argc, char **argv, bench &b)
{
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i];
		const char *val = i + 1 < argc ? argv[i + 1] : nullptr;
		if (!val) {
			usage();
			return false;
		}
		i++;
		if (a == "--frames") {
			b.frames = std::max(1, atoi(val));
		} else if (a == "--warmup") {
			b.warmup = std::max(1, atoi(val));
		} else if (a == "--blocks") {
			b.blocks = std::max(1, atoi(val));
		} else if (a == "--size") {
			if (sscanf(val, "%ux%u", &b.width, &b.height) != 2 ||
			    b.width < 64 || b.height < 64) {
				usage();
				return false;
			}
		} else if (a == "--readback") {
			b.full_readback = std::string(val) == "full";
		} else if (a == "--camera") {
			b.media_camera = std::string(val) == "media";
		} else if (a == "--configs") {
			std::string list = std::string(",") + val + ",";
			for (int c = C_FLOOR; c < C_COUNT; c++)
				b.enabled[c] =
					list.find(std::string(",") +
						  config_names[c] + ",") !=
					std::string::npos;
		} else {
			usage();
			return false;
		}
	}
	return true;
}

/* The camera is the host's image source, or its media source playing the
 * same picture: that one delivers frames asynchronously, as a webcam does,
 * and libobs never lets a filter draw such a source directly. */
obs_source_t *add_camera(obs_scene_t *scene, const std::string &name,
			 const std::string &file, const bench &b)
{
	obs_source_t *camera;
	if (b.media_camera) {
		obs_data_t *settings = obs_data_create();
		obs_data_set_bool(settings, "is_local_file", true);
		obs_data_set_string(settings, "local_file", file.c_str());
		obs_data_set_bool(settings, "looping", true);
		camera = obs_source_create("ffmpeg_source", name.c_str(),
					   settings, nullptr);
		obs_data_release(settings);
	} else {
		camera = create_image_source(name.c_str(), file);
	}
	add_fullscreen(scene, camera, b.width, b.height);
	return camera;
}

double median_time(const bench &b, int config)
{
	std::vector<double> v;
	for (const auto &t : b.times)
		v.push_back(t[config]);
	return quantile(v, 0.5);
}

void print_ratio(const char *name, const bench &b, int num, int den,
		 double goal)
{
	if (!b.enabled[num] || !b.enabled[den])
		return;
	std::vector<double> r, n_num, n_den;
	std::vector<std::vector<double>> block(size_t(b.blocks));
	for (size_t f = 0; f < b.times.size(); f++) {
		const auto &t = b.times[f];
		r.push_back(t[num] / t[den]);
		n_num.push_back(t[num] - t[C_READBACK]);
		n_den.push_back(t[den] - t[C_READBACK]);
		block[f * size_t(b.blocks) / b.times.size()].push_back(t[num] /
								       t[den]);
	}
	double med = quantile(r, 0.5);
	printf("%-14s %7.2f %7.2f %7.2f %9.2f", name, med, quantile(r, 0.1),
	       quantile(r, 0.9), quantile(n_num, 0.5) / quantile(n_den, 0.5));
	if (goal > 0)
		printf("   <= %.1f %s", goal, med <= goal ? "met" : "NOT MET");
	else
		printf("   %-11s", "");
	printf("   ");
	for (const auto &v : block)
		printf(" %.2f", quantile(v, 0.5));
	printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
	bench b;
	if (!parse_args(argc, argv, b))
		return 2;

	std::string error;
	host h;
	host_options options;
	options.width = b.width;
	options.height = b.height;
	options.fps = 30;
	options.capture_frames = false;
	if (!h.start(options, &error) ||
	    !h.load_system_module("image-source", &error) ||
	    !h.load_system_module("obs-filters", &error) ||
	    (b.media_camera && !h.load_system_module("obs-ffmpeg", &error))) {
		fprintf(stderr, "cost bench: %s\n", error.c_str());
		return 1;
	}
	std::string adapter = "unknown adapter";
	for (const log_line &line : h.logs())
		if (line.text.find("Loading up OpenGL on adapter") !=
		    std::string::npos)
			adapter =
				line.text.substr(line.text.find("adapter") + 8);
	h.clear_logs();
	if (!h.load_module(TESSALINE_BENCH_MODULE, TESSALINE_DATA_DIR,
			   &error)) {
		fprintf(stderr, "cost bench: %s\n", error.c_str());
		return 1;
	}
	obs_register_source(&floor_info);
	obs_register_source(&floor_copy_info);

	char tmpl[] = "/tmp/tessaline-cost-XXXXXX";
	if (!mkdtemp(tmpl)) {
		perror("mkdtemp");
		return 1;
	}
	std::string work = tmpl;
	std::string camera_file = work + "/camera.png";
	rgba_image camera = camera_image(b.width, b.height);
	rgba_image picture = picture_image(b.width, b.height);
	fs::create_directories(fs::path(TESSALINE_BENCH_PICTURE).parent_path());
	if (!write_png(camera_file, camera) ||
	    !write_png(TESSALINE_BENCH_PICTURE, picture)) {
		fprintf(stderr, "cost bench: cannot write the pictures\n");
		return 1;
	}
	uint32_t sx = b.width / 16, sy = b.height / 8;
	uint32_t fx = b.width / 2, fy = b.height * 35 / 100;
	b.probes = {{"screen", sx, sy, pixel_of(picture, sx, sy)},
		    {"figure", fx, fy, pixel_of(camera, fx, fy)}};

	/* Each configuration has its own camera source, so that each filter
	 * gets its own source and its own intermediate render. */
	std::vector<obs_source_t *> sources;
	std::vector<std::pair<obs_source_t *, obs_source_t *>> filters;
	std::array<obs_scene_t *, C_COUNT> scenes = {};
	for (int i = 0; i < C_COUNT; i++) {
		std::string name = std::string("cost-") + config_names[i];
		scenes[i] = obs_scene_create(name.c_str());
		b.scene[i] = obs_scene_get_source(scenes[i]);
		/* Active, as a scene on the program output is. */
		obs_source_inc_active(b.scene[i]);
		if (i == C_READBACK || !b.enabled[i])
			continue;
		if (i == C_PEER) {
			obs_source_t *below = create_image_source(
				"cost-peer-picture", TESSALINE_BENCH_PICTURE);
			add_fullscreen(scenes[i], below, b.width, b.height);
			sources.push_back(below);
		}
		obs_source_t *cam =
			add_camera(scenes[i], name + "-camera", camera_file, b);
		obs_source_t *filter = obs_source_create(
			filter_ids[i], (name + "-filter").c_str(), nullptr,
			nullptr);
		if (!cam || !filter) {
			fprintf(stderr, "cost bench: cannot create %s\n",
				name.c_str());
			return 1;
		}
		obs_source_filter_add(cam, filter);
		sources.push_back(cam);
		filters.emplace_back(cam, filter);
	}

	obs_enter_graphics();
	for (auto &r : b.render)
		r = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
	b.pixel = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
	b.pixel_stage = gs_stagesurface_create(1, 1, GS_RGBA);
	b.full_stage = gs_stagesurface_create(b.width, b.height, GS_RGBA);
	obs_leave_graphics();

	/* The media source opens its file on a thread of its own. */
	for (int tries = 0; tries < 200; tries++) {
		bool ready = true;
		for (obs_source_t *source : sources)
			ready = ready && obs_source_get_width(source) > 0;
		if (ready)
			break;
		os_sleep_ms(50);
	}

	const char *threads = getenv("LP_NUM_THREADS");
	CALLGRIND_START_INSTRUMENTATION;
	auto started = std::chrono::steady_clock::now();
	obs_add_main_render_callback(render_callback, &b);
	bool finished;
	{
		std::unique_lock<std::mutex> lock(b.mutex);
		finished = b.cv.wait_for(
			lock,
			std::chrono::seconds(60 + 10 * (b.frames + b.warmup)),
			[&] { return b.done; });
		b.done = true;
	}
	obs_remove_main_render_callback(render_callback, &b);
	double seconds = std::chrono::duration<double>(
				 std::chrono::steady_clock::now() - started)
				 .count();

	int status = 0;
	if (!finished) {
		fprintf(stderr, "cost bench: timed out after %zu frames\n",
			b.times.size());
		status = 1;
	}

	printf("Cost of one %ux%u frame, side by side in one libobs (%s)\n",
	       b.width, b.height, adapter.c_str());
	printf("Camera: %s. ",
	       b.media_camera ? "media source (asynchronous, like a webcam)"
			      : "image source");
	printf("LP_NUM_THREADS=%s; %zu timed frames after %d warm-up frames, "
	       "%.1f s; order rotated every frame.\n",
	       threads ? threads : "(unset: llvmpipe's default)",
	       b.times.size(), b.warmup, seconds);
	printf("Each time runs from the start of the configuration's draw "
	       "until a dependent\n%s readback has been mapped.\n\n",
	       b.full_readback ? "full-frame" : "1x1");

	/* What each configuration drew on the check frame, against what it
	 * should show there. */
	for (int i = C_FLOOR; i < C_COUNT; i++) {
		if (!b.enabled[i])
			continue;
		for (size_t p = 0; p < b.probes.size(); p++) {
			const probe &pr = b.probes[p];
			rgba got = p < b.seen[i].size()
					   ? b.seen[i][p]
					   : rgba{-99, -99, -99, -99};
			bool ok = true;
			for (int c = 0; c < 3; c++)
				ok = ok && std::abs(got[c] - pr.want[c]) <= 40;
			if (!ok) {
				printf("check FAILED: %s draws (%d,%d,%d) on "
				       "the %s at (%u,%u), want (%d,%d,%d)\n",
				       config_names[i], got[0], got[1], got[2],
				       pr.what, pr.x, pr.y, pr.want[0],
				       pr.want[1], pr.want[2]);
				status = 1;
			}
		}
	}

	printf("%-44s %8s %7s %7s %8s\n", "configuration", "median", "p10",
	       "p90", "net");
	for (int i = 0; i < C_COUNT; i++) {
		if (!b.enabled[i])
			continue;
		std::vector<double> v, net;
		for (const auto &t : b.times) {
			v.push_back(t[i]);
			net.push_back(t[i] - t[C_READBACK]);
		}
		printf("%-44s %5.2f ms %7.2f %7.2f %5.2f ms\n",
		       config_labels[i], quantile(v, 0.5), quantile(v, 0.1),
		       quantile(v, 0.9), quantile(net, 0.5));
	}
	printf("(net: minus the readback-only time of the same frame)\n\n");

	printf("%-14s %7s %7s %7s %9s   %-11s    median per block of "
	       "frames\n",
	       "ratio", "median", "p10", "p90", "net", "goal");
	/* The goal is judged against whichever floor is cheaper here. */
	bool copy_cheaper =
		b.enabled[C_FLOOR_COPY] &&
		(!b.enabled[C_FLOOR] ||
		 median_time(b, C_FLOOR_COPY) < median_time(b, C_FLOOR));
	print_ratio("ours / floor", b, C_OURS, C_FLOOR, copy_cheaper ? 0 : 1.5);
	print_ratio("ours / fl-copy", b, C_OURS, C_FLOOR_COPY,
		    copy_cheaper ? 1.5 : 0);
	print_ratio("ours / peer", b, C_OURS, C_PEER, 0.5);
	print_ratio("peer / floor", b, C_PEER, C_FLOOR, 0);
	printf("(median, p10, p90 of the per-frame ratios; net: ratio of the "
	       "net medians;\n the goal is judged against the cheaper "
	       "floor)\n");

	obs_enter_graphics();
	for (auto &r : b.render)
		gs_texrender_destroy(r);
	gs_texrender_destroy(b.pixel);
	gs_stagesurface_destroy(b.pixel_stage);
	gs_stagesurface_destroy(b.full_stage);
	obs_leave_graphics();
	for (auto &[source, filter] : filters) {
		obs_source_filter_remove(source, filter);
		obs_source_release(filter);
	}
	for (obs_source_t *source : sources)
		obs_source_release(source);
	for (obs_scene_t *scene : scenes) {
		obs_source_dec_active(obs_scene_get_source(scene));
		remove_scene(scene);
	}

	std::vector<log_line> problems = h.problems();
	for (const log_line &line : problems)
		printf("libobs logged (level %d): %s\n", line.level,
		       line.text.c_str());
	long leaks = h.shutdown();
	if (leaks != 0) {
		printf("libobs allocations leaked: %ld\n", leaks);
		status = 1;
	}
	if (!problems.empty())
		status = 1;
	fs::remove_all(work);
	fs::remove(TESSALINE_BENCH_PICTURE);
	return status;
}
