#pragma once

/* A headless libobs host shared by the tests, the benchmarks and the preview
 * command: it starts libobs on Xvfb with Mesa's software GL, loads modules,
 * shows a scene on output channel 0 and hands back the frames libobs draws. */

#include <obs.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tessaline {

struct log_line {
	int level;
	std::string text;
};

struct frame {
	uint32_t width = 0;
	uint32_t height = 0;
	std::vector<uint8_t> bgra; /* tightly packed, width * 4 bytes a row */

	const uint8_t *at(uint32_t x, uint32_t y) const
	{
		return &bgra[(size_t(y) * width + x) * 4];
	}
};

struct host_options {
	uint32_t width = 256;
	uint32_t height = 144;
	uint32_t fps = 60;
	std::string locale = "en-US";
	bool capture_frames = true;
};

class host {
      public:
	host() = default;
	host(const host &) = delete;
	host &operator=(const host &) = delete;
	~host();

	/* False, with the reason in *error, when the display, libobs or its
	 * graphics cannot start. */
	bool start(const host_options &options, std::string *error);

	/* obs_open_module + obs_init_module, both checked. */
	obs_module_t *load_module(const std::string &binary,
				  const std::string &data_dir,
				  std::string *error);
	/* One of the host's own plug-ins, e.g. "image-source", "obs-filters".
	 */
	obs_module_t *load_system_module(const std::string &name,
					 std::string *error);

	obs_scene_t *scene() const { return scene_; }
	obs_source_t *scene_source() const;
	uint32_t width() const { return options_.width; }
	uint32_t height() const { return options_.height; }

	/* Waits for `count` more frames, the last drawn from a tick that began
	 * after this call, and returns it; an empty frame on timeout. */
	frame next_frame(int count = 4, int timeout_ms = 10000);

	std::vector<log_line> logs() const;
	/* Lines at LOG_WARNING or worse since the last clear_logs(), but for
	 * libobs-opengl's "Unable to open DRM render node." */
	std::vector<log_line> problems() const;
	void clear_logs();

	/* Returns once the sources released so far are destroyed. */
	void wait_for_destroyed();

	/* Removes the scene, shuts libobs down and returns bnum_allocs(). */
	long shutdown();
	bool running() const { return started_; }

	static const char *system_plugin_dir();
	static const char *system_data_dir();

      private:
	static void log_handler(int level, const char *format, va_list args,
				void *param);
	static void raw_video(void *param, struct video_data *frame);
	static void tick(void *param, float seconds);

	host_options options_;
	bool started_ = false;
	bool callback_added_ = false;
	bool tick_added_ = false;
	void *display_ = nullptr;
	obs_scene_t *scene_ = nullptr;

	mutable std::mutex log_mutex_;
	std::vector<log_line> logs_;

	std::mutex frame_mutex_;
	std::condition_variable frame_cv_;
	uint64_t frame_count_ = 0;
	uint64_t last_timestamp_ = 0; /* the last frame's, ns */
	bool last_drawn_ = false; /* drawn under its timestamp, not a repeat */
	long last_skipped_ = 0;   /* libobs's skipped-frame count then */
	frame last_frame_;
	uint64_t tick_count_ = 0;
	/* The timestamps of the latest ticks' frames, with their tick numbers. */
	std::deque<std::pair<uint64_t, uint64_t>> ticks_;
};

/* Copies a BGRA frame that libobs handed to a raw video callback, row by
 * row, since libobs's rows may be padded. */
void copy_video_frame(const struct video_data *data, uint32_t width,
		      uint32_t height, frame *out);

/* Removes the scene, then releases it. Since OBS 31 the main canvas holds a
 * reference to every scene until it is removed: one that is only released
 * is still alive at obs_shutdown (its allocations leak, and releasing its
 * items then crashes libobs's destroy thread). */
void remove_scene(obs_scene_t *scene);

/* Source helpers, for the scenes the tests and benchmarks build. */
obs_source_t *create_image_source(const char *name, const std::string &file);
obs_sceneitem_t *add_fullscreen(obs_scene_t *scene, obs_source_t *source,
				uint32_t width, uint32_t height);

} // namespace tessaline
