#include <obs-module.h>
#include <graphics/image-file.h>

#include "green-screen-filter.h"
#include "background-path.h"

#ifdef __linux__
#include <util/dstr.h>

#include <cstring>
#include <unistd.h>
#endif

struct filter_data {
	obs_source_t *context;
	char *image_path;
	gs_texture_t *target_texture;
	gs_effect_t *effect;
	gs_image_file_t image;
};

static const char *filter_get_name(void *)
{
	return obs_module_text("Green Sreen Background");
}

static void unload_background_image(filter_data *filter)
{
	obs_enter_graphics();
	gs_image_file_free(&filter->image);
	obs_leave_graphics();
}

/* The loader hands the picture over with straight alpha; the effect mixes
 * premultiplied colour. Multiplied in 8-bit sRGB and rounded, as the host's
 * image source does, a translucent picture looks as it would there. */
static void premultiply_picture(gs_image_file_t *image)
{
	if (!image->texture_data ||
	    (image->format != GS_RGBA && image->format != GS_BGRA))
		return;

	uint8_t *p = image->texture_data;
	for (size_t i = 0; i < size_t(image->cx) * image->cy; i++, p += 4)
		for (int c = 0; c < 3; c++)
			p[c] = uint8_t((p[c] * p[3] + 127) / 255);
}

/* The path the picture is read from. A Flatpak's /usr is its runtime's, and
 * the system's /usr is seen under /run/host (the OBS Flatpak runs with
 * --filesystem=host, which keeps /home and the like at their own paths): so
 * one picture in the system's /usr serves the system OBS and the Flatpak. */
static char *background_picture_path(void)
{
	const char *path = TESSALINE_BACKGROUND_PATH;
#ifdef __linux__
	if (strncmp(path, "/usr/", 5) == 0 &&
	    access("/.flatpak-info", F_OK) == 0) {
		struct dstr host_path = {};
		dstr_copy(&host_path, "/run/host");
		dstr_cat(&host_path, path);
		return host_path.array;
	}
#endif
	return bstrdup(path);
}

static void load_background_image(filter_data *filter)
{
	unload_background_image(filter);

	if (filter->image_path && *filter->image_path) {
		gs_image_file_init(&filter->image, filter->image_path);
		premultiply_picture(&filter->image);

		obs_enter_graphics();
		gs_image_file_init_texture(&filter->image);
		obs_leave_graphics();
	}

	filter->target_texture = filter->image.texture;
}

static void filter_update(void *data, obs_data_t *)
{
	auto *filter = static_cast<filter_data *>(data);
	char *path = obs_module_file("chromakey.effect");

	obs_enter_graphics();
	gs_effect_destroy(filter->effect);
	filter->effect = gs_effect_create_from_file(path, nullptr);
	/* libobs draws a filter through "Draw"; without it the source would
	 * vanish, so such an effect counts as none and the source shows. */
	if (filter->effect &&
	    !gs_effect_get_technique(filter->effect, "Draw")) {
		gs_effect_destroy(filter->effect);
		filter->effect = nullptr;
	}
	bfree(path);
	obs_leave_graphics();
}

static void *filter_create(obs_data_t *settings, obs_source_t *source)
{
	auto *filter = static_cast<filter_data *>(bzalloc(sizeof(filter_data)));

	filter->context = source;
	filter->image_path = background_picture_path();
	load_background_image(filter);
	filter_update(filter, settings);
	return filter;
}

static void filter_destroy(void *data)
{
	auto *filter = static_cast<filter_data *>(data);

	obs_enter_graphics();
	gs_effect_destroy(filter->effect);
	gs_image_file_free(&filter->image);
	obs_leave_graphics();

	bfree(filter->image_path);
	bfree(filter);
}

static obs_properties_t *filter_get_properties(void *)
{
	return obs_properties_create();
}

static void filter_video_render(void *data, gs_effect_t *)
{
	auto *filter = static_cast<filter_data *>(data);

	/* Without a usable effect, showing the source as it is beats drawing
	 * nothing and logging an invalid parameter every frame. */
	if (!filter->effect) {
		obs_source_skip_video_filter(filter->context);
		return;
	}

	gs_eparam_t *target =
		gs_effect_get_param_by_name(filter->effect, "target");
	/* Read through an sRGB view: the effect gets the picture decoded, and
	 * a stretched picture is filtered in linear light. */
	if (target)
		gs_effect_set_texture_srgb(target, filter->target_texture);

	if (!obs_source_process_filter_begin(filter->context, GS_RGBA,
					     OBS_ALLOW_DIRECT_RENDERING))
		return;

	obs_source_process_filter_end(filter->context, filter->effect, 0, 0);
}

struct obs_source_info green_screen_filter_info = {
	.id = "green_screen_filter",
	.type = OBS_SOURCE_TYPE_FILTER,
	.output_flags = OBS_SOURCE_VIDEO,
	.get_name = filter_get_name,
	.create = filter_create,
	.destroy = filter_destroy,
	.get_properties = filter_get_properties,
	.update = filter_update,
	.video_render = filter_video_render,
};
