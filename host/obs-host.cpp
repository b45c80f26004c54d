#include "obs-host.hpp"

#include <obs-nix-platform.h>
#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>
#include <X11/Xlib.h>

#ifdef __SANITIZE_ADDRESS__
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tessaline {

const char *host::system_plugin_dir()
{
	return "/usr/lib/x86_64-linux-gnu/obs-plugins";
}

const char *host::system_data_dir()
{
	return "/usr/share/obs/obs-plugins";
}

host::~host()
{
	if (started_)
		shutdown();
}

void host::log_handler(int level, const char *format, va_list args, void *param)
{
	auto *self = static_cast<host *>(param);
	char text[4096];
	vsnprintf(text, sizeof(text), format, args);

	if (getenv("TESSALINE_HOST_VERBOSE"))
		fprintf(stderr, "[libobs %d] %s\n", level, text);

	std::lock_guard<std::mutex> lock(self->log_mutex_);
	self->logs_.push_back({level, text});
}

void host::raw_video(void *param, struct video_data *data)
{
	auto *self = static_cast<host *>(param);
	uint32_t w = self->options_.width, h = self->options_.height;

	std::lock_guard<std::mutex> lock(self->frame_mutex_);
	copy_video_frame(data, w, h, &self->last_frame_);
	self->last_timestamp_ = data->timestamp;
	self->last_drawn_ = std::any_of(
		self->ticks_.begin(), self->ticks_.end(),
		[&](const auto &t) { return t.second == data->timestamp; });
	self->last_skipped_ =
		long(video_output_get_skipped_frames(obs_get_video()));
	self->frame_count_++;
	self->frame_cv_.notify_all();
}

/* Runs at the start of each tick, before the sources tick: the frame this
 * tick draws carries the timestamp read here. */
void host::tick(void *param, float)
{
	auto *self = static_cast<host *>(param);
	std::lock_guard<std::mutex> lock(self->frame_mutex_);
	self->ticks_.emplace_back(++self->tick_count_,
				  obs_get_video_frame_time());
	if (self->ticks_.size() > 256)
		self->ticks_.pop_front();
	self->frame_cv_.notify_all();
}

/* libobs and Mesa unload their graphics libraries at shutdown, and what
 * those still pointed to then shows to LeakSanitizer as leaked from an
 * unknown library. Loaded here and never unloaded, that memory stays held,
 * and any real leak in them keeps a library name. */
static void keep_graphics_mapped()
{
#ifdef __SANITIZE_ADDRESS__
	for (const char *lib :
	     {"libobs-opengl.so", "libGL.so.1", "libEGL_mesa.so.0",
	      "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
		dlopen(lib, RTLD_NOW | RTLD_NODELETE);
#endif
}

bool host::start(const host_options &options, std::string *error)
{
	keep_graphics_mapped();
	options_ = options;
	base_set_log_handler(log_handler, this);

	display_ = XOpenDisplay(nullptr);
	/* Xvfb refuses a quick reconnect from one process now and then
	 * (EAGAIN or ECONNRESET), as when libobs is restarted. */
	for (int i = 0; !display_ && getenv("DISPLAY") && i < 50; i++) {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		display_ = XOpenDisplay(nullptr);
	}
	if (!display_) {
		*error = "cannot open the X display (run under xvfb-run -a)";
		return false;
	}

	obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
	obs_set_nix_platform_display(display_);
	if (!obs_startup(options.locale.c_str(), nullptr, nullptr)) {
		*error = "obs_startup failed";
		return false;
	}
	started_ = true;

	struct obs_video_info ovi = {};
	ovi.graphics_module = "libobs-opengl";
	ovi.fps_num = options.fps;
	ovi.fps_den = 1;
	ovi.base_width = ovi.output_width = options.width;
	ovi.base_height = ovi.output_height = options.height;
	/* RGBA output reads back as zeros on this libobs; BGRA is correct. */
	ovi.output_format = VIDEO_FORMAT_BGRA;
	ovi.adapter = 0;
	ovi.gpu_conversion = true;
	ovi.colorspace = VIDEO_CS_SRGB;
	ovi.range = VIDEO_RANGE_FULL;
	ovi.scale_type = OBS_SCALE_BILINEAR;

	int rc = obs_reset_video(&ovi);
	if (rc != OBS_VIDEO_SUCCESS) {
		*error = "obs_reset_video failed with code " +
			 std::to_string(rc);
		return false;
	}

	scene_ = obs_scene_create("tessaline-host-scene");
	obs_set_output_source(0, obs_scene_get_source(scene_));

	if (options.capture_frames) {
		obs_add_tick_callback(tick, this);
		tick_added_ = true;
		obs_add_raw_video_callback(nullptr, raw_video, this);
		callback_added_ = true;
	}
	return true;
}

obs_module_t *host::load_module(const std::string &binary,
				const std::string &data_dir, std::string *error)
{
	obs_module_t *module = nullptr;
	int rc = obs_open_module(&module, binary.c_str(), data_dir.c_str());
	if (rc != MODULE_SUCCESS) {
		*error = "obs_open_module(" + binary + ") failed with code " +
			 std::to_string(rc);
		return nullptr;
	}
	if (!obs_init_module(module)) {
		*error = "obs_init_module(" + binary + ") failed";
		return nullptr;
	}
	return module;
}

obs_module_t *host::load_system_module(const std::string &name,
				       std::string *error)
{
	return load_module(std::string(system_plugin_dir()) + "/" + name +
				   ".so",
			   std::string(system_data_dir()) + "/" + name, error);
}

obs_source_t *host::scene_source() const
{
	return scene_ ? obs_scene_get_source(scene_) : nullptr;
}

frame host::next_frame(int count, int timeout_ms)
{
	/* A timestamp alone does not say when a frame was drawn: when libobs
	 * is late it sends the frame it drew again under the timestamps of the
	 * frames it missed, and when its queue is full it drops new frames and
	 * repeats a queued one in their place. So the frame taken is one drawn
	 * under its own timestamp (a tick's) by a tick that began after this
	 * call, with no frame dropped meanwhile; after a drop the wait starts
	 * again from the next tick. */
	std::unique_lock<std::mutex> lock(frame_mutex_);
	uint64_t want = frame_count_ + uint64_t(count);
	uint64_t after_tick = tick_count_;
	long skipped = last_skipped_;
	bool ok = frame_cv_.wait_for(
		lock, std::chrono::milliseconds(timeout_ms), [&] {
			if (last_skipped_ != skipped) {
				skipped = last_skipped_;
				after_tick = tick_count_;
			}
			auto first = std::find_if(
				ticks_.begin(), ticks_.end(), [&](const auto &t) {
					return t.first > after_tick;
				});
			return first != ticks_.end() && frame_count_ >= want &&
			       last_drawn_ && last_timestamp_ >= first->second;
		});
	return ok ? last_frame_ : frame{};
}

std::vector<log_line> host::logs() const
{
	std::lock_guard<std::mutex> lock(log_mutex_);
	return logs_;
}

/* libobs-opengl 32 warns so on every start on a machine without
 * /dev/dri (Xvfb and software GL, as here); it says nothing about what is
 * under test. */
static bool expected_warning(const log_line &line)
{
	return line.text == "Unable to open DRM render node.";
}

std::vector<log_line> host::problems() const
{
	std::vector<log_line> out;
	for (const log_line &line : logs())
		if (line.level <= LOG_WARNING && !expected_warning(line))
			out.push_back(line);
	return out;
}

void host::clear_logs()
{
	std::lock_guard<std::mutex> lock(log_mutex_);
	logs_.clear();
}

static void no_task(void *) {}

void host::wait_for_destroyed()
{
	/* obs_wait_for_destroy_queue() returns at once when libobs has no
	 * audio, as here: wait for a video tick, which drops the references
	 * it held, then for the destroy thread to run what that queued. */
	obs_queue_task(OBS_TASK_GRAPHICS, no_task, nullptr, true);
	obs_queue_task(OBS_TASK_DESTROY, no_task, nullptr, true);
}

long host::shutdown()
{
	if (started_) {
		if (callback_added_)
			obs_remove_raw_video_callback(raw_video, this);
		if (tick_added_)
			obs_remove_tick_callback(tick, this);
		callback_added_ = tick_added_ = false;
		obs_set_output_source(0, nullptr);
		remove_scene(scene_);
		scene_ = nullptr;
		/* Sources die on libobs's destroy thread, which logs their type
		 * names; obs_shutdown frees those names first. */
		wait_for_destroyed();
		obs_shutdown();
		started_ = false;
	}
	if (display_) {
		XCloseDisplay(static_cast<Display *>(display_));
		display_ = nullptr;
	}
	return bnum_allocs();
}

void copy_video_frame(const struct video_data *data, uint32_t width,
		      uint32_t height, frame *out)
{
	out->width = width;
	out->height = height;
	out->bgra.resize(size_t(width) * height * 4);
	for (uint32_t y = 0; y < height; y++)
		memcpy(&out->bgra[size_t(y) * width * 4],
		       data->data[0] + size_t(y) * data->linesize[0],
		       size_t(width) * 4);
}

void remove_scene(obs_scene_t *scene)
{
	obs_source_remove(obs_scene_get_source(scene));
	obs_scene_release(scene);
}

obs_source_t *create_image_source(const char *name, const std::string &file)
{
	obs_data_t *settings = obs_data_create();
	obs_data_set_string(settings, "file", file.c_str());
	obs_source_t *source =
		obs_source_create("image_source", name, settings, nullptr);
	obs_data_release(settings);
	return source;
}

obs_sceneitem_t *add_fullscreen(obs_scene_t *scene, obs_source_t *source,
				uint32_t width, uint32_t height)
{
	obs_sceneitem_t *item = obs_scene_add(scene, source);
	struct vec2 pos = {0.0f, 0.0f};
	obs_sceneitem_set_pos(item, &pos);
	struct vec2 bounds = {float(width), float(height)};
	obs_sceneitem_set_bounds_type(item, OBS_BOUNDS_STRETCH);
	obs_sceneitem_set_bounds(item, &bounds);
	return item;
}

} // namespace tessaline
