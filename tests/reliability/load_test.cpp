/* Faults and load on a running host: a long soak, updates while frames are
 * drawn, shutdown with filters still attached, the locale set and freed many
 * times, and the module loaded again after libobs restarts. */

#include "looks.hpp"

#include <util/bmem.h>
#include <util/platform.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <iostream>

using namespace tessaline;
using namespace tessaline::test;

namespace fs = std::filesystem;

namespace {

const char *const key = "Green Sreen Background";

long resident_kib()
{
	long pages = 0, resident = 0;
	FILE *f = fopen("/proc/self/statm", "r");
	if (f) {
		if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
			resident = 0;
		fclose(f);
	}
	return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

#ifdef __SANITIZE_ADDRESS__
/* AddressSanitizer holds freed memory back in quarantine, so resident memory
 * says nothing about leaks there; LeakSanitizer does. */
constexpr bool rss_is_meaningful = false;
#else
constexpr bool rss_is_meaningful = true;
#endif

template <typename F> F entry(const char *name)
{
	void *lib = dlopen(module_path(), RTLD_NOW | RTLD_NOLOAD);
	EXPECT_NE(lib, nullptr) << dlerror();
	F fn = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
	EXPECT_NE(fn, nullptr) << name;
	if (lib)
		dlclose(lib);
	return fn;
}

obs_source_t *attach_filter(obs_source_t *source)
{
	obs_source_t *filter = obs_source_create("green_screen_filter", "key",
						 nullptr, nullptr);
	obs_source_filter_add(source, filter);
	return filter;
}

void detach_filter(obs_source_t *source, obs_source_t *filter)
{
	obs_source_filter_remove(source, filter);
	obs_source_release(filter);
}

} // namespace

class soak : public real_host_test {
      protected:
	soak()
	{
		/* Cycles wait on frames, not on a clock: a faster canvas makes
		 * a shorter soak. */
		host_options_.fps = 240;
	}
};

TEST_F(soak, thousand_create_update_destroy_cycles_hold_steady)
{
	const int cycles = 1000, check_every = 100;
	write_picture(solid_image(32, 32, picture_blue));
	obs_source_t *camera = add_camera(camera_frame(256, 144));

	long base_allocs = 0, base_kib = 0;
	for (int i = 0; i < cycles; i++) {
		bool check = i % check_every == 0 || i == cycles - 1;
		obs_source_t *filter = attach_filter(camera);
		frame f = host_.next_frame(check ? 6 : 2);
		if (check) {
			ASSERT_EQ(classify(f, picture_blue), look::keyed)
				<< "cycle " << i;
		}
		obs_source_update(filter, nullptr);
		host_.next_frame(2);
		detach_filter(camera, filter);

		if (i == 0) {
			/* libobs keeps the compiled effect until shutdown. */
			base_allocs = settled_allocs();
		} else if (check) {
			ASSERT_EQ(settled_allocs(), base_allocs)
				<< "after cycle " << i;
			ASSERT_TRUE(host_.problems().empty())
				<< host_.problems()[0].text;
			host_.clear_logs();
		}
		if (i == 9)
			base_kib = resident_kib();
	}
	EXPECT_EQ(classify(next_frame(), std::nullopt), look::passed_through);
	long end_kib = resident_kib();
	std::cout << "soak: " << cycles << " cycles, allocations "
		  << base_allocs << " -> " << settled_allocs() << ", resident "
		  << base_kib << " KiB -> " << end_kib << " KiB ("
		  << (end_kib - base_kib) << " KiB)\n";
	RecordProperty("rss_growth_kib", int(end_kib - base_kib));
	if (rss_is_meaningful) {
		EXPECT_LT(end_kib - base_kib, 16 * 1024)
			<< "resident memory grows with cycles";
	}
}

/* Each frame that libobs hands out, judged as it comes. */
struct frame_judge {
	std::atomic<int> keyed{0}, passed{0}, other{0};
	uint32_t width, height;

	static void on_frame(void *param, struct video_data *data)
	{
		auto *self = static_cast<frame_judge *>(param);
		frame f;
		copy_video_frame(data, self->width, self->height, &f);
		switch (classify(f, picture_blue)) {
		case look::keyed:
			self->keyed++;
			break;
		case look::passed_through:
			self->passed++;
			break;
		default:
			self->other++;
		}
	}
};

class updates : public real_host_test {};

static void count_update(void *param, calldata_t *)
{
	static_cast<std::atomic<int> *>(param)->fetch_add(1);
}

/* libobs runs a video source's updates on its video thread, at the next
 * frame's tick, and folds all the calls made since into one: the bursts
 * below are recompiles at most once a frame, each frame with the effect
 * file there or gone, while libobs draws. */
TEST_F(updates, effect_recompiled_every_frame_as_its_file_comes_and_goes)
{
	write_picture(solid_image(32, 32, picture_blue));
	obs_source_t *camera = add_camera(camera_frame(256, 144));
	obs_source_t *filter = add_filter(camera);
	ASSERT_EQ(classify(next_frame(), picture_blue), look::keyed);

	frame_judge judge;
	judge.width = host_.width();
	judge.height = host_.height();
	obs_add_raw_video_callback(nullptr, frame_judge::on_frame, &judge);
	std::atomic<int> recompiles{0};
	signal_handler_t *signals = obs_source_get_signal_handler(filter);
	signal_handler_connect(signals, "update", count_update, &recompiles);
	uint32_t ticks_before =
		obs_get_total_frames() + obs_get_lagged_frames();

	const std::string effect = data_file("chromakey.effect");
	const std::string away = effect + ".away";
	/* Each round the effect file moves away or back, and a burst of
	 * update calls follows from this thread; then a frame is drawn. */
	/* About 30 s: a round takes the three or so frames that a frame
	 * needs to reach the raw video callback. */
	const int paced = 600, burst = 100;
	for (int i = 0; i < paced; i++) {
		if (i % 2 == 0)
			fs::rename(effect, away);
		else
			fs::rename(away, effect);
		for (int j = 0; j < burst; j++)
			obs_source_update(filter, nullptr);
		host_.next_frame(1);
	}
	uint32_t ticks =
		obs_get_total_frames() + obs_get_lagged_frames() - ticks_before;
	signal_handler_disconnect(signals, "update", count_update, &recompiles);
	if (!fs::exists(effect))
		fs::rename(away, effect);
	obs_source_update(filter, nullptr);
	host_.next_frame(4);
	obs_remove_raw_video_callback(frame_judge::on_frame, &judge);

	std::cout << "update calls: " << paced * burst << " in " << paced
		  << " rounds over " << ticks << " frames; recompiles "
		  << recompiles << "; frames keyed " << judge.keyed
		  << ", passed " << judge.passed << ", other " << judge.other
		  << "\n";
	/* Each round's frame was drawn after its tick ran the update. */
	EXPECT_GE(recompiles, paced);
	EXPECT_LE(recompiles, int(ticks) + 1) << "more than one a frame";
	EXPECT_EQ(judge.other, 0) << "frames neither keyed nor passed through";
	EXPECT_GT(judge.keyed, paced / 8);
	EXPECT_GT(judge.passed, paced / 8);
	EXPECT_EQ(classify(next_frame(), picture_blue), look::keyed);
}

/* Every test reads "the frame after this change" through next_frame(): a
 * frame drawn before the change and sent again under a later timestamp
 * must not pass for it. The change: the effect file moved away and the
 * filter updated, which shows the camera unkeyed from the next tick on. */
class frame_after_change : public real_host_test {
      protected:
	/* A keyed camera's filter. */
	void keyed_filter(obs_source_t **filter)
	{
		write_picture(solid_image(32, 32, picture_blue));
		*filter = add_filter(add_camera(camera_frame(256, 144)));
		ASSERT_EQ(classify(next_frame(), picture_blue), look::keyed);
	}

	void change(obs_source_t *filter)
	{
		fs::rename(effect(), effect() + ".away");
		obs_source_update(filter, nullptr);
	}

	void expect_change_shown(const frame &f)
	{
		fs::rename(effect() + ".away", effect());
		ASSERT_EQ(f.width, host_.width()) << "no frame from libobs";
		EXPECT_EQ(classify(f, picture_blue), look::passed_through);
	}

      private:
	std::string effect() const { return data_file("chromakey.effect"); }
};

/* Holds libobs's graphics thread inside one render, on request: that frame
 * is drawn with the state its tick saw, and, as libobs is then late by many
 * frames, it is handed out again under the timestamps of the frames missed. */
struct render_stall {
	std::mutex mutex;
	std::condition_variable cv;
	bool armed = false, inside = false, changed = false;

	static void draw(void *param, uint32_t, uint32_t)
	{
		auto *self = static_cast<render_stall *>(param);
		std::unique_lock<std::mutex> lock(self->mutex);
		if (!self->armed)
			return;
		self->armed = false;
		self->inside = true;
		self->cv.notify_all();
		self->cv.wait(lock, [&] { return self->changed; });
		lock.unlock();
		os_sleep_ms(500);
	}
};

TEST_F(frame_after_change, made_while_libobs_lags)
{
	obs_source_t *filter = nullptr;
	ASSERT_NO_FATAL_FAILURE(keyed_filter(&filter));
	render_stall stall;
	obs_add_main_render_callback(render_stall::draw, &stall);
	{
		std::unique_lock<std::mutex> lock(stall.mutex);
		stall.armed = true;
		stall.cv.wait(lock, [&] { return stall.inside; });
	}
	/* Applied at the next tick, after the frame held above. */
	change(filter);
	{
		std::lock_guard<std::mutex> lock(stall.mutex);
		stall.changed = true;
		stall.cv.notify_all();
	}
	frame f = host_.next_frame(1);
	obs_remove_main_render_callback(render_stall::draw, &stall);
	expect_change_shown(f);
}

/* Holds libobs's video thread in a raw video callback for a second, once:
 * its queue of drawn frames fills, and libobs drops the frames it draws
 * meanwhile and repeats the last queued one under their timestamps. */
struct delivery_stall {
	std::atomic<bool> armed{false}, inside{false};

	static void on_frame(void *param, struct video_data *)
	{
		auto *self = static_cast<delivery_stall *>(param);
		if (!self->armed.exchange(false))
			return;
		self->inside = true;
		os_sleep_ms(1000);
	}
};

TEST_F(frame_after_change, made_while_frames_are_dropped)
{
	obs_source_t *filter = nullptr;
	ASSERT_NO_FATAL_FAILURE(keyed_filter(&filter));
	delivery_stall stall;
	obs_add_raw_video_callback(nullptr, delivery_stall::on_frame, &stall);
	stall.armed = true;
	while (!stall.inside)
		os_sleep_ms(1);
	/* Long enough for the queue to fill at 60 frames a second. */
	os_sleep_ms(300);
	change(filter);
	frame f = host_.next_frame(1);
	obs_remove_raw_video_callback(delivery_stall::on_frame, &stall);
	expect_change_shown(f);
}

class shutdown_attached : public real_host_test {};

TEST_F(shutdown_attached, with_only_the_scene_holding_them)
{
	write_picture(solid_image(32, 32, picture_blue));
	std::string file = work_dir_ + "/held.png";
	ASSERT_TRUE(write_png(file, camera_frame(256, 144)));
	obs_source_t *camera = create_image_source("scene-held", file);
	add_fullscreen(host_.scene(), camera, host_.width(), host_.height());
	for (int i = 0; i < 3; i++)
		obs_source_release(attach_filter(camera));
	obs_source_release(camera);
	ASSERT_EQ(classify(next_frame(), picture_blue), look::keyed);

	EXPECT_TRUE(host_.problems().empty());
	EXPECT_EQ(host_.shutdown(), 0) << "libobs allocations leaked";
	EXPECT_TRUE(host_.problems().empty());
}

class locale_cycles : public real_host_test {};

TEST_F(locale_cycles, set_and_free_many_times)
{
	using set_fn = void (*)(const char *);
	using free_fn = void (*)(void);
	auto set_locale = entry<set_fn>("obs_module_set_locale");
	auto free_locale = entry<free_fn>("obs_module_free_locale");
	ASSERT_TRUE(set_locale && free_locale);

	const char *const de = "Green-Screen-Hintergrund";
	const char *const en = "Green Screen Background";
	/* A new host still allocates over its first frames. */
	host_.next_frame(30);
	long before = bnum_allocs();
	for (int i = 0; i < 1000; i++) {
		set_locale("de-DE");
		ASSERT_STREQ(obs_source_get_display_name("green_screen_filter"),
			     de);
		free_locale();
		ASSERT_STREQ(obs_source_get_display_name("green_screen_filter"),
			     key);
		free_locale();
		set_locale("en-US");
		ASSERT_STREQ(obs_source_get_display_name("green_screen_filter"),
			     en);
	}
	EXPECT_EQ(bnum_allocs(), before);

	/* The host's own way: obs_set_locale goes to every module. */
	for (int i = 0; i < 100; i++) {
		obs_set_locale(i % 2 ? "en-US" : "de-DE");
		ASSERT_STREQ(obs_source_get_display_name("green_screen_filter"),
			     i % 2 ? en : de);
	}
	EXPECT_EQ(bnum_allocs(), before);
}

/* libobs never unloads a module's library: across obs_shutdown and
 * obs_startup in one process the same mapping serves every host. */
class reload : public real_host_test {
      protected:
	/* A keyed frame and the translated name, with nothing left over. */
	void one_host_round()
	{
		write_picture(solid_image(32, 32, picture_blue));
		std::string file = work_dir_ + "/round.png";
		ASSERT_TRUE(write_png(file, camera_frame(256, 144)));
		obs_source_t *camera = create_image_source("round", file);
		add_fullscreen(host_.scene(), camera, host_.width(),
			       host_.height());
		obs_source_t *filter = attach_filter(camera);
		EXPECT_EQ(classify(next_frame(), picture_blue), look::keyed);
		EXPECT_STREQ(obs_source_get_display_name("green_screen_filter"),
			     "Green Screen Background");
		detach_filter(camera, filter);
		obs_source_release(camera);
		EXPECT_TRUE(host_.problems().empty());
		EXPECT_EQ(host_.shutdown(), 0) << "libobs allocations leaked";
	}
};

TEST_F(reload, module_works_after_obs_restarts_in_one_process)
{
	const int rounds = 5;
	/* Xvfb resets when its last client leaves and then drops whoever
	 * connects in that moment: keep one connection across the rounds. */
	std::unique_ptr<Display, int (*)(Display *)> keep_x(
		XOpenDisplay(nullptr), XCloseDisplay);
	ASSERT_NE(keep_x, nullptr);
	Dl_info first{};
	auto ver = entry<uint32_t (*)(void)>("obs_module_ver");
	ASSERT_TRUE(dladdr(reinterpret_cast<void *>(ver), &first));

	for (int round = 0; round < rounds; round++) {
		if (round > 0) {
			std::string error;
			ASSERT_TRUE(host_.start(host_options_, &error))
				<< error;
			ASSERT_NE(host_.load_system_module("image-source",
							   &error),
				  nullptr)
				<< error;
			module_ = host_.load_module(module_path(), data_dir_,
						    &error);
			ASSERT_NE(module_, nullptr) << error;
		}
		one_host_round();
		ASSERT_FALSE(HasFailure()) << "round " << round;

		void *lib = dlopen(module_path(), RTLD_NOW | RTLD_NOLOAD);
		ASSERT_NE(lib, nullptr) << "libobs unloaded the module";
		Dl_info now{};
		ASSERT_TRUE(dladdr(dlsym(lib, "obs_module_ver"), &now));
		EXPECT_EQ(now.dli_fbase, first.dli_fbase) << "round " << round;
		dlclose(lib);
	}
	std::cout << "reload: " << rounds
		  << " hosts in one process, module mapped once at "
		  << first.dli_fbase << "\n";
}

TEST_F(reload, one_round_in_a_fresh_process)
{
	one_host_round();
}

TEST_F(reload, fresh_processes_each_load_the_module)
{
	/* The test above, three times, each in a process of its own. */
	std::string out = work_dir_ + "/child.log";
	for (int i = 0; i < 3; i++) {
		std::string cmd = "/proc/" + std::to_string(getpid()) +
				  "/exe --gtest_filter=" +
				  "reload.one_round_in_a_fresh_process >" +
				  out + " 2>&1";
		int rc = std::system(cmd.c_str());
		std::ifstream log(out);
		std::string text((std::istreambuf_iterator<char>(log)),
				 std::istreambuf_iterator<char>());
		EXPECT_EQ(rc, 0) << "process " << i << ":\n" << text;
		EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos)
			<< text;
	}
}
