/*
 * Draws a camera picture through one keyer in a headless libobs and returns the frame, with
 * helpers that convert between frames and images. start_bench_host has to come first: it loads the
 * modules and registers the effect filter that render later creates by its id. render builds
 * sources and a filter on the host's scene, takes a frame and removes them again, so one scene
 * serves call after call. Frames hold BGRA and images RGBA, hence the channel swap in both
 * converters.
 */
#include "keyers.hpp"

#include <graphics/image-file.h>
#include <obs-module.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace tessaline::bench {

namespace {

/* A filter of the benchmark's own that draws any effect file exactly as our
 * filter draws chromakey.effect: no sRGB flag, so "image" arrives encoded,
 * and the picture bound as sRGB. It runs the naive key and effect variants
 * without a second copy of our module. */
struct effect_filter {
	obs_source_t *context;
	// Null when the effect file cannot be loaded; effect_filter_render then lets the source
	// through unkeyed.
	gs_effect_t *effect;
	gs_image_file_t image;
	struct vec3 screen;
};

const char *effect_filter_name(void *)
{
	return "Benchmark effect";
}

void *effect_filter_create(obs_data_t *settings, obs_source_t *source)
{
	// bzalloc hands back zeroed memory and no constructor runs; effect_filter_destroy frees it
	// with bfree.
	auto *f = static_cast<effect_filter *>(bzalloc(sizeof(effect_filter)));
	f->context = source;
	// Keys missing from the settings read as 0, so the screen colour is black unless render has
	// set it.
	vec3_set(&f->screen, float(obs_data_get_double(settings, "screen_r")),
		 float(obs_data_get_double(settings, "screen_g")),
		 float(obs_data_get_double(settings, "screen_b")));
	gs_image_file_init(&f->image, obs_data_get_string(settings, "picture"));
	// Creating a texture or an effect needs the graphics context; decoding the picture above does
	// not.
	obs_enter_graphics();
	gs_image_file_init_texture(&f->image);
	f->effect = gs_effect_create_from_file(
		obs_data_get_string(settings, "effect"), nullptr);
	obs_leave_graphics();
	return f;
}

void effect_filter_destroy(void *data)
{
	auto *f = static_cast<effect_filter *>(data);
	obs_enter_graphics();
	gs_effect_destroy(f->effect);
	gs_image_file_free(&f->image);
	obs_leave_graphics();
	bfree(f);
}

void effect_filter_render(void *data, gs_effect_t *)
{
	auto *f = static_cast<effect_filter *>(data);
	if (!f->effect) {
		obs_source_skip_video_filter(f->context);
		return;
	}
	// An effect need not declare either parameter: the lookup then gives null and the value is
	// left unset.
	gs_eparam_t *target = gs_effect_get_param_by_name(f->effect, "target");
	if (target)
		gs_effect_set_texture_srgb(target, f->image.texture);
	gs_eparam_t *screen =
		gs_effect_get_param_by_name(f->effect, "screen_colour");
	if (screen)
		gs_effect_set_vec3(screen, &f->screen);
	if (!obs_source_process_filter_begin(f->context, GS_RGBA,
					     OBS_ALLOW_DIRECT_RENDERING))
		return;
	obs_source_process_filter_end(f->context, f->effect, 0, 0);
}

} // namespace

static void register_effect_filter()
{
	static obs_source_info info = {};
	// render creates the filter by this id, so both strings have to change together.
	info.id = "tessaline_bench_effect_filter";
	info.type = OBS_SOURCE_TYPE_FILTER;
	info.output_flags = OBS_SOURCE_VIDEO;
	info.get_name = effect_filter_name;
	info.create = effect_filter_create;
	info.destroy = effect_filter_destroy;
	info.video_render = effect_filter_render;
	obs_register_source(&info);
}

frame render(host &h, const keyer &k, const std::string &camera_file,
	     const std::string &picture_file, const std::string &module_picture)
{
	std::vector<obs_source_t *> sources;
	obs_source_t *camera = create_image_source("camera", camera_file);
	obs_source_t *filter = nullptr;
	if (k.how == kind::ours) {
		// The picture has to be in place before the filter is created. Each call overwrites what
		// the call before left at this path.
		fs::copy_file(picture_file, module_picture,
			      fs::copy_options::overwrite_existing);
		filter = obs_source_create("green_screen_filter", "ours",
					   nullptr, nullptr);
	} else if (k.how == kind::peer) {
		// Added before the camera, so it lies beneath and shows where the key is transparent.
		obs_source_t *below =
			create_image_source("picture", picture_file);
		add_fullscreen(h.scene(), below, h.width(), h.height());
		sources.push_back(below);
		/* At its defaults: the green key an OBS user starts from. */
		filter = obs_source_create("chroma_key_filter_v2", "peer",
					   nullptr, nullptr);
	} else {
		obs_data_t *settings = obs_data_create();
		obs_data_set_string(settings, "effect", k.effect.c_str());
		obs_data_set_string(settings, "picture", picture_file.c_str());
		if (k.has_screen) {
			obs_data_set_double(settings, "screen_r", k.screen[0]);
			obs_data_set_double(settings, "screen_g", k.screen[1]);
			obs_data_set_double(settings, "screen_b", k.screen[2]);
		}
		filter = obs_source_create("tessaline_bench_effect_filter",
					   k.name.c_str(), settings, nullptr);
		obs_data_release(settings);
	}
	obs_source_filter_add(camera, filter);
	add_fullscreen(h.scene(), camera, h.width(), h.height());
	sources.push_back(camera);

	frame f = h.next_frame(5);

	// The camera holds its own reference to the filter, so it takes both calls to let go of it.
	obs_source_filter_remove(camera, filter);
	obs_source_release(filter);
	for (obs_source_t *s : sources) {
		obs_sceneitem_t *item = obs_scene_find_source(
			h.scene(), obs_source_get_name(s));
		if (item)
			obs_sceneitem_remove(item);
		obs_source_release(s);
	}
	h.next_frame(1);
	return f;
}

// Every byte gets v, then alpha is set to 255: solid(64, 64, 0) is opaque black, not transparent.
rgba_image solid(int w, int h, uint8_t v)
{
	rgba_image img{uint32_t(w), uint32_t(h), {}};
	img.rgba.assign(size_t(w) * h * 4, v);
	for (size_t i = 0; i < size_t(w) * h; i++)
		img.rgba[i * 4 + 3] = 255;
	return img;
}

rgba_image from_frame(const frame &f)
{
	rgba_image img{f.width, f.height, {}};
	img.rgba.resize(f.bgra.size());
	for (size_t i = 0; i < size_t(f.width) * f.height; i++) {
		img.rgba[i * 4 + 0] = f.bgra[i * 4 + 2];
		img.rgba[i * 4 + 1] = f.bgra[i * 4 + 1];
		img.rgba[i * 4 + 2] = f.bgra[i * 4 + 0];
		img.rgba[i * 4 + 3] = 255;
	}
	return img;
}

// Undoes the channel swap of from_frame. Both write alpha 255, so only opaque images survive a
// round trip unchanged.
frame to_frame(const rgba_image &img)
{
	frame f;
	f.width = img.width;
	f.height = img.height;
	f.bgra.resize(img.rgba.size());
	for (size_t i = 0; i < size_t(img.width) * img.height; i++) {
		f.bgra[i * 4 + 0] = img.rgba[i * 4 + 2];
		f.bgra[i * 4 + 1] = img.rgba[i * 4 + 1];
		f.bgra[i * 4 + 2] = img.rgba[i * 4 + 0];
		f.bgra[i * 4 + 3] = 255;
	}
	return f;
}

bool start_bench_host(host &h, uint32_t width, uint32_t height,
		      const std::string &module, const std::string &data,
		      std::string *error)
{
	host_options options;
	options.width = width;
	options.height = height;
	if (!h.start(options, error) ||
	    !h.load_system_module("image-source", error) ||
	    !h.load_system_module("obs-filters", error) ||
	    !h.load_module(module, data, error))
		return false;
	// Registering needs a running libobs, so it waits until h.start has succeeded.
	register_effect_filter();
	h.clear_logs();
	return true;
}

} // namespace tessaline::bench
