/* tessaline-preview: renders a green-screen picture or video through the
 * Green Screen Background filter in a headless libobs and writes PNG. */

#include "av-input.hpp"
#include "obs-host.hpp"
#include "png-io.hpp"

#include <obs.h>
#include <util/platform.h>

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tessaline::add_fullscreen;
using tessaline::av_input;
using tessaline::host;
using tessaline::host_options;
using tessaline::log_line;

namespace {

const char *const prog = "tessaline-preview";
const char *const module_name = "obs-tessaline-plugin";
const char *const reexec_marker = "TESSALINE_PREVIEW_UNDER_XVFB";

/* What obs_reset_video takes here: it rounds the output width down to a
 * multiple of 4 and the height to a multiple of 2, and fails when that
 * leaves nothing; Mesa's textures are at most 16384 a side. */
const uint32_t min_width = 4, min_height = 2, max_side = 16384;

struct options {
	std::string input;
	std::string output;
	std::string module;
	std::string data;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t fps = 60;
	long every = 0;
	bool quiet = false;
	bool verbose = false;
};

struct failure {
	std::string message;
};

void usage(FILE *out)
{
	fprintf(out,
		"Usage: %s [OPTION]... INPUT OUTPUT.png\n"
		"Render a green-screen picture or video through the Green "
		"Screen Background\n"
		"filter, in a headless libobs, and write the result as PNG.\n"
		"\n"
		"A picture (bmp, gif, jpeg, jpg, png, psd, tga, webp) is "
		"shown with OBS's image\n"
		"source. Anything else is read as a video with FFmpeg and "
		"drawn frame by frame,\n"
		"each frame once, as an asynchronous source like OBS's media "
		"source (which\n"
		"plays in real time and would skip frames). A video gives its "
		"frame 0 in\n"
		"OUTPUT, or with --every N frames 0, N, 2N, ... to the last, "
		"each named by its\n"
		"frame number: out-000000.png, out-000010.png, ...\n"
		"\n"
		"  -m, --module=FILE  the module to render with (default: the "
		"installed one,\n"
		"                     found where OBS looks for it)\n"
		"  -d, --data=DIR     the module's data directory (default: "
		"from the module's\n"
		"                     install layout)\n"
		"  -e, --every=N      for a video: write every Nth frame, from "
		"frame 0\n"
		"  -s, --size=WxH     canvas size, W 4 to 16384 in steps of 4, "
		"H 2 to 16384 even\n"
		"                     (default: the input's size, rounded down "
		"to that)\n"
		"  -r, --fps=N        frame rate libobs draws at (default: "
		"60); "
		"it only sets how\n"
		"                     fast a video is gone through\n"
		"  -q, --quiet        no progress line\n"
		"  -v, --verbose      show libobs's log on standard error, and "
		"at exit the count\n"
		"                     of its allocations left (0 unless "
		"something leaks)\n"
		"      --help         show this help and exit\n"
		"      --version      show the version and exit\n"
		"\n"
		"The filter shows the background picture from the path built "
		"into the module\n"
		"(/usr/share/backgrounds/TALVORA.png in a default build). "
		"Without an X display\n"
		"(DISPLAY unset) the command runs itself under xvfb-run.\n"
		"\n"
		"Exit status: 0 when the PNG files are written, 1 when the "
		"preview fails,\n"
		"2 for a usage error.\n",
		prog);
}

[[noreturn]] void usage_error(const std::string &message)
{
	fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", prog,
		message.c_str(), prog);
	exit(2);
}

/* The libobs that is running, if any, and the sources made in it: they
 * are released and libobs shut down before exit, as libobs's threads would
 * go on using what exit() frees. */
struct live_host {
	host *h = nullptr;
	obs_source_t *source = nullptr;
	obs_source_t *filter = nullptr;
} live;

/* --verbose: at exit, say how many allocations libobs still holds. */
bool report_allocations = false;

void stop_libobs()
{
	if (live.filter) {
		obs_source_filter_remove(live.source, live.filter);
		obs_source_release(live.filter);
	}
	if (live.source) {
		obs_source_remove(live.source);
		obs_source_release(live.source);
	}
	if (live.h) {
		long left = live.h->shutdown();
		if (report_allocations)
			fprintf(stderr,
				"%s: libobs allocations left at exit: %ld\n",
				prog, left);
	}
	live = {};
}

[[noreturn]] void fail(const std::string &message)
{
	fprintf(stderr, "%s: %s\n", prog, message.c_str());
	stop_libobs();
	exit(1);
}

bool parse_number(const char *text, long max, long *value)
{
	char *end = nullptr;
	errno = 0;
	long v = strtol(text, &end, 10);
	if (errno || end == text || *end || v < 1 || v > max)
		return false;
	*value = v;
	return true;
}

options parse_args(int argc, char **argv)
{
	enum { opt_help = 256, opt_version };
	static const struct option longopts[] = {
		{"module", required_argument, nullptr, 'm'},
		{"data", required_argument, nullptr, 'd'},
		{"every", required_argument, nullptr, 'e'},
		{"size", required_argument, nullptr, 's'},
		{"fps", required_argument, nullptr, 'r'},
		{"quiet", no_argument, nullptr, 'q'},
		{"verbose", no_argument, nullptr, 'v'},
		{"help", no_argument, nullptr, opt_help},
		{"version", no_argument, nullptr, opt_version},
		{nullptr, 0, nullptr, 0},
	};
	options o;
	opterr = 0;
	int c;
	while ((c = getopt_long(argc, argv, ":m:d:e:s:r:qv", longopts,
				nullptr)) != -1) {
		long n = 0;
		switch (c) {
		case 'm':
			o.module = optarg;
			break;
		case 'd':
			o.data = optarg;
			break;
		case 'e':
			if (!parse_number(optarg, 1000000, &o.every))
				usage_error(std::string("invalid --every '") +
					    optarg +
					    "': want a whole number "
					    ">= 1");
			break;
		case 's': {
			unsigned w = 0, h = 0;
			char tail = 0;
			if (sscanf(optarg, "%ux%u%c", &w, &h, &tail) != 2 ||
			    w < min_width || h < min_height || w > max_side ||
			    h > max_side || w % 4 || h % 2)
				usage_error(std::string("invalid --size '") +
					    optarg +
					    "': want WIDTHxHEIGHT, width 4 to "
					    "16384 in steps of 4, height 2 to "
					    "16384 even");
			o.width = w;
			o.height = h;
			break;
		}
		case 'r':
			if (!parse_number(optarg, 240, &n))
				usage_error(std::string("invalid --fps '") +
					    optarg + "': want 1 to 240");
			o.fps = uint32_t(n);
			break;
		case 'q':
			o.quiet = true;
			break;
		case 'v':
			o.verbose = true;
			break;
		case opt_help:
			usage(stdout);
			exit(0);
		case opt_version:
			printf("%s %s\n", prog, TESSALINE_VERSION);
			exit(0);
		case ':':
			usage_error(std::string("option '") + argv[optind - 1] +
				    "' needs a value");
		default:
			usage_error(std::string("unknown option '") +
				    argv[optind - 1] + "'");
		}
	}
	if (argc - optind < 2)
		usage_error(argc == optind ? "missing INPUT and OUTPUT"
					   : "missing OUTPUT");
	if (argc - optind > 2)
		usage_error(std::string("unexpected argument '") +
			    argv[optind + 2] + "'");
	o.input = argv[optind];
	o.output = argv[optind + 1];
	return o;
}

/* An input that cannot be opened fails here, before libobs starts. Only
 * regular files: opening a FIFO or a device would wait or never end. */
void check_readable_file(const std::string &path, const char *what)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		fail(std::string("cannot read ") + what + " '" + path +
		     "': " + strerror(errno));
	if (S_ISDIR(st.st_mode))
		fail(std::string("cannot read ") + what + " '" + path +
		     "': it is a directory");
	if (!S_ISREG(st.st_mode))
		fail(std::string("cannot read ") + what + " '" + path +
		     "': it is not a regular file");
	if (access(path.c_str(), R_OK) != 0)
		fail(std::string("cannot read ") + what + " '" + path +
		     "': " + strerror(errno));
}

void check_writable_dir(const std::string &output)
{
	fs::path dir = fs::path(output).parent_path();
	if (dir.empty())
		dir = ".";
	if (access(dir.c_str(), W_OK) != 0)
		fail("cannot write '" + output + "': " + strerror(errno));
	if (fs::is_directory(output))
		fail("cannot write '" + output + "': it is a directory");
}

bool is_picture(const std::string &path)
{
	std::string ext = fs::path(path).extension().string();
	std::transform(ext.begin(), ext.end(), ext.begin(),
		       [](unsigned char c) { return char(tolower(c)); });
	static const char *const exts[] = {".bmp", ".gif", ".jpeg", ".jpg",
					   ".png", ".psd", ".tga",  ".webp"};
	for (const char *e : exts)
		if (ext == e)
			return true;
	return false;
}

/* libobs needs an X display; without one, run again under xvfb-run.
 *
 * Xvfb is told not to reset when its last client leaves. At each reset it
 * signals xvfb-run (SIGUSR1), and when the signal lands while xvfb-run
 * removes its temporary directory on the way out, the shell takes the
 * removal for a failure and xvfb-run exits 5 with "problem while cleaning
 * up temporary directory" in place of our exit status. The screen is
 * xvfb-run's default one, which -s replaces. */
void ensure_display(char **argv)
{
	const char *display = getenv("DISPLAY");
	if (display && *display)
		return;
	if (getenv(reexec_marker))
		fail("no X display, even under xvfb-run");

	std::string self = fs::read_symlink("/proc/self/exe").string();
	std::vector<char *> args;
	args.push_back(const_cast<char *>("xvfb-run"));
	args.push_back(const_cast<char *>("-a"));
	args.push_back(const_cast<char *>("-s"));
	args.push_back(const_cast<char *>("-screen 0 1280x1024x24 -noreset"));
	args.push_back(const_cast<char *>(self.c_str()));
	for (char **a = argv + 1; *a; a++)
		args.push_back(*a);
	args.push_back(nullptr);
	setenv(reexec_marker, "1", 1);
	execvp("xvfb-run", args.data());
	fail(std::string("no X display (DISPLAY is unset) and xvfb-run "
			 "cannot run: ") +
	     strerror(errno) +
	     "; install the xvfb and xauth packages or set DISPLAY");
}

struct found_module {
	std::string bin;
	std::string data;
};

void collect_module(void *param, const struct obs_module_info2 *info)
{
	auto *found = static_cast<std::vector<found_module> *>(param);
	if (strcmp(info->name, module_name) == 0)
		found->push_back(
			{fs::path(info->bin_path).lexically_normal().string(),
			 fs::path(info->data_path)
				 .lexically_normal()
				 .string()});
}

std::string user_plugin_dir()
{
	char path[4096];
	if (os_get_config_path(path, sizeof(path), "obs-studio/plugins") <= 0)
		return {};
	return path;
}

/* The places the OBS application looks, in its order: libobs's own
 * (the system folders), OBS_PLUGINS_PATH, then the per-user folder. */
std::vector<found_module> find_installed_modules(std::string *searched)
{
	const char *env_bin = getenv("OBS_PLUGINS_PATH");
	const char *env_data = getenv("OBS_PLUGINS_DATA_PATH");
	if (env_bin && env_data)
		obs_add_module_path(
			env_bin, (std::string(env_data) + "/%module%").c_str());
	std::string user = user_plugin_dir() + "/%module%";
	obs_add_module_path((user + "/bin/64bit").c_str(),
			    (user + "/data").c_str());

	*searched = std::string(host::system_plugin_dir());
	if (env_bin && env_data)
		*searched += std::string(", ") + env_bin;
	*searched +=
		", " + user_plugin_dir() + "/" + module_name + "/bin/64bit";

	std::vector<found_module> found;
	obs_find_modules2(collect_module, &found);
	return found;
}

/* The data directory that goes with a module in either install layout. */
std::string data_dir_for(const std::string &module)
{
	fs::path dir = fs::absolute(module).lexically_normal().parent_path();
	if (dir.filename() == "64bit" && dir.parent_path().filename() == "bin")
		return (dir.parent_path().parent_path() / "data").string();
	if (dir.filename() == "obs-plugins") {
		fs::path prefix = dir.parent_path();
		if (prefix.filename() != "lib")
			prefix = prefix.parent_path(); /* lib/<multiarch> */
		return (prefix.parent_path() / "share/obs/obs-plugins" /
			module_name)
			.string();
	}
	std::error_code ec;
	if (fs::equivalent(module, TESSALINE_BUILT_MODULE, ec))
		return TESSALINE_SOURCE_DATA;
	return {};
}

const char *open_error_text(int rc)
{
	switch (rc) {
	case MODULE_MISSING_EXPORTS:
		return "not an OBS module (entry points missing)";
	case MODULE_INCOMPATIBLE_VER:
		return "built for another libobs version";
	default:
		return "not a loadable library";
	}
}

/* Text between the first pair of single quotes, e.g. a path in
 * "Failed to open file '/x/y.png'". */
std::string quoted(const std::string &text)
{
	size_t a = text.find('\'');
	if (a == std::string::npos)
		return {};
	size_t b = text.find('\'', a + 1);
	return b == std::string::npos ? std::string()
				      : text.substr(a + 1, b - a - 1);
}

std::string one_line(const std::string &text)
{
	std::string out;
	bool space = false;
	for (char c : text) {
		if (isspace((unsigned char)c)) {
			space = !out.empty();
			continue;
		}
		if (space)
			out += ' ';
		space = false;
		out += c;
	}
	return out;
}

/* Turns what libobs logged while the filter was set up into one line. */
void check_filter_log(const std::vector<log_line> &problems,
		      const std::string &input, const std::string &data_dir)
{
	for (const log_line &line : problems) {
		const std::string &t = line.text;
		bool image_error =
			t.find("Failed to open file") != std::string::npos ||
			t.find("Failed to load file") != std::string::npos;
		std::string path = quoted(t);
		std::error_code ec;
		if (image_error && !path.empty() &&
		    !fs::equivalent(path, input, ec)) {
			if (!fs::exists(path))
				fail("no background picture at '" + path +
				     "': the filter reads its picture from "
				     "there; put an image (PNG, JPEG, ...) at "
				     "that path");
			fail("cannot read the background picture '" + path +
			     "': libobs's image loader rejects it");
		}
	}
	for (const log_line &line : problems)
		if (line.text.find("effect") != std::string::npos ||
		    line.text.find("shader") != std::string::npos)
			fail("the effect in '" + data_dir +
			     "' does not load: " + one_line(line.text));
}

/* The module compiles the same file, which libobs then has cached; a parse
 * error leaves the module without an effect and logs nothing. */
void check_effect_compiles(const std::string &data_dir)
{
	std::string path = data_dir + "/chromakey.effect";
	char *errors = nullptr;
	obs_enter_graphics();
	gs_effect_t *effect = gs_effect_create_from_file(path.c_str(), &errors);
	gs_effect_destroy(effect);
	obs_leave_graphics();
	std::string text = errors ? errors : "";
	bfree(errors);
	if (!effect)
		fail("the effect '" + path + "' does not compile: " +
		     (text.empty() ? std::string("libobs cannot parse it")
				   : one_line(text)));
}

bool write_frame(const std::string &path, const tessaline::frame &f)
{
	tessaline::rgba_image image{f.width, f.height, {}};
	image.rgba.resize(f.bgra.size());
	for (size_t i = 0; i < f.bgra.size(); i += 4) {
		image.rgba[i + 0] = f.bgra[i + 2];
		image.rgba[i + 1] = f.bgra[i + 1];
		image.rgba[i + 2] = f.bgra[i + 0];
		image.rgba[i + 3] = 255;
	}
	return tessaline::write_png(path, image);
}

std::string numbered(const std::string &output, uint64_t n)
{
	fs::path p(output);
	char num[32];
	snprintf(num, sizeof(num), "-%06llu", (unsigned long long)n);
	std::string ext = p.extension().string();
	if (ext.empty())
		ext = ".png";
	return (p.parent_path() / (p.stem().string() + num + ext)).string();
}

/* Video frames reach libobs through a source of the preview's own that
 * works like OBS's media source, an asynchronous one, but is handed one
 * frame at a time: OBS's media source plays in real time, and libobs drops
 * the frames it is late for. */
const char *const frames_id = "tessaline_preview_frames";

const char *frames_get_name(void *)
{
	return "Preview frames";
}

void *frames_create(obs_data_t *, obs_source_t *source)
{
	return source;
}

void frames_destroy(void *) {}

void register_frame_source()
{
	struct obs_source_info info = {};
	info.id = frames_id;
	info.type = OBS_SOURCE_TYPE_INPUT;
	info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
	info.get_name = frames_get_name;
	info.create = frames_create;
	info.destroy = frames_destroy;
	obs_register_source(&info);
}

void output_frame(obs_source_t *source, const av_input &in,
		  std::vector<uint8_t> &bgra)
{
	struct obs_source_frame f = {};
	f.data[0] = bgra.data();
	f.linesize[0] = in.width() * 4;
	f.width = in.width();
	f.height = in.height();
	f.format = VIDEO_FORMAT_BGRA;
	f.full_range = true;
	f.timestamp = os_gettime_ns();
	obs_source_output_video(source, &f);
}

obs_source_t *create_input(const options &o, bool picture)
{
	if (!picture) {
		obs_source_t *source = obs_source_create(
			frames_id, "preview input", nullptr, nullptr);
		/* The newest frame is shown at once, whatever its time. */
		obs_source_set_async_unbuffered(source, true);
		return source;
	}
	return tessaline::create_image_source("preview input", o.input);
}

/* Waits for the picture to be loaded; false when it never is. */
bool wait_for_size(obs_source_t *source)
{
	for (int i = 0; i < 1000; i++) {
		if (obs_source_get_width(source) &&
		    obs_source_get_height(source))
			return true;
		os_sleep_ms(10);
	}
	return false;
}

void start_host(host &h, uint32_t w, uint32_t fps, uint32_t hgt)
{
	std::string error;
	host_options ho;
	ho.width = w;
	ho.height = hgt;
	ho.fps = fps;
	if (!h.start(ho, &error))
		fail("cannot start libobs: " + error);
	live.h = &h;
}

/* Decodes the input's first frame to learn its size, and checks that
 * libobs can draw it, before libobs starts. */
void open_input(options &o, bool picture, av_input *in)
{
	std::string error;
	const char *as = picture ? "a picture" : "a video";
	if (!in->open(o.input, &error))
		fail("cannot decode '" + o.input + "' as " + as + ": " + error);
	std::string size = std::to_string(in->width()) + "x" +
			   std::to_string(in->height());
	if (in->width() > max_side || in->height() > max_side)
		fail("cannot show '" + o.input + "': it is " + size +
		     ", and libobs takes at most 16384 pixels a side");
	if (o.width)
		return;
	if (in->width() < min_width || in->height() < min_height)
		fail("cannot show '" + o.input + "' at its own size " + size +
		     ": libobs draws at least 4x2; give a larger --size");
	/* libobs would round the same way, and scale. */
	o.width = in->width() & ~3u;
	o.height = in->height() & ~1u;
}

/* Why dlopen refused a module, from libobs's log of it. */
std::string dlopen_reason(const host &h)
{
	for (const log_line &line : h.logs()) {
		size_t at = line.text.find("os_dlopen(");
		size_t sep = line.text.find("): ", at);
		if (at != std::string::npos && sep != std::string::npos)
			return line.text.substr(sep + 3);
	}
	return {};
}

obs_module_t *load_filter_module(const host &h, options &o)
{
	if (o.module.empty()) {
		std::string searched;
		std::vector<found_module> found =
			find_installed_modules(&searched);
		if (found.empty())
			fail(std::string(module_name) +
			     " is not installed (looked in " + searched +
			     "); install it or give --module FILE");
		o.module = found[0].bin;
		if (o.data.empty())
			o.data = found[0].data;
	}
	if (o.data.empty())
		o.data = data_dir_for(o.module);
	if (o.data.empty())
		fail("no data directory known for the module '" + o.module +
		     "': give it with --data DIR");
	if (!fs::is_regular_file(fs::path(o.data) / "chromakey.effect"))
		fail("the module's data directory '" + o.data +
		     "' has no chromakey.effect");

	obs_module_t *module = nullptr;
	int rc = obs_open_module(&module, o.module.c_str(), o.data.c_str());
	if (rc != MODULE_SUCCESS) {
		std::string reason = dlopen_reason(h);
		if (reason.empty())
			reason = open_error_text(rc);
		while (!reason.empty() && isspace((unsigned char)reason.back()))
			reason.pop_back();
		fail("cannot load the module '" + o.module + "': " + reason);
	}
	if (!obs_init_module(module))
		fail("the module '" + o.module + "' failed to initialise");
	if (!obs_source_get_display_name("green_screen_filter"))
		fail("the module '" + o.module +
		     "' has no green_screen_filter");
	return module;
}

void progress(const options &o, const av_input &in, uint64_t written, bool last)
{
	if (o.quiet)
		return;
	static auto shown = std::chrono::steady_clock::time_point();
	bool tty = isatty(STDERR_FILENO);
	auto now = std::chrono::steady_clock::now();
	if (!last && !tty && now - shown < std::chrono::seconds(2))
		return;
	shown = now;
	unsigned long long read = in.frames_read();
	if (last)
		fprintf(stderr, "%s%s: %llu frame%s read, %llu written\n",
			tty ? "\r" : "", prog, read, read == 1 ? "" : "s",
			(unsigned long long)written);
	else if (in.frames_expected())
		fprintf(stderr, "%s%s: frame %llu of %llu, %llu written%s",
			tty ? "\r" : "", prog, read,
			(unsigned long long)in.frames_expected(),
			(unsigned long long)written, tty ? "" : "\n");
	else
		fprintf(stderr, "%s%s: frame %llu, %llu written%s",
			tty ? "\r" : "", prog, read,
			(unsigned long long)written, tty ? "" : "\n");
	fflush(stderr);
}

int run(options &o, bool picture, av_input &in)
{
	host h;
	start_host(h, o.width, o.fps, o.height);
	if (picture) {
		std::string error;
		if (!h.load_system_module("image-source", &error))
			fail("cannot load OBS's image-source plug-in "
			     "(package obs-plugins): " +
			     error);
	} else {
		register_frame_source();
	}
	load_filter_module(h, o);
	if (!o.quiet)
		printf("module %s, data %s\n", o.module.c_str(),
		       o.data.c_str());

	check_effect_compiles(o.data);
	h.clear_logs();
	obs_source_t *source = create_input(o, picture);
	obs_source_t *filter = obs_source_create(
		"green_screen_filter", "preview filter", nullptr, nullptr);
	obs_source_filter_add(source, filter);
	add_fullscreen(h.scene(), source, o.width, o.height);

	live.source = source;
	live.filter = filter;
	auto finish = [&](int rc) {
		stop_libobs();
		return rc;
	};
	/* A frame drawn after the input shows it, through the filter. */
	auto write_next = [&](const std::string &path) {
		tessaline::frame f = h.next_frame(1);
		if (!f.width)
			fail("libobs drew no frame of '" + o.input + "'");
		if (!write_frame(path, f))
			fail("cannot write '" + path + "'");
	};

	if (picture && !wait_for_size(source))
		fail("cannot decode '" + o.input + "'");
	/* The filter's picture and effect load when it is created. */
	check_filter_log(h.problems(), o.input, o.data);

	std::vector<uint8_t> bgra;
	if (picture || !o.every) {
		if (!picture) {
			in.next(&bgra);
			output_frame(source, in, bgra);
		}
		write_next(o.output);
		printf("wrote %s (%ux%u)\n", o.output.c_str(), o.width,
		       o.height);
		return finish(0);
	}

	uint64_t written = 0;
	while (in.next(&bgra)) {
		uint64_t n = in.frames_read() - 1;
		if (n % uint64_t(o.every) == 0) {
			output_frame(source, in, bgra);
			write_next(numbered(o.output, n));
			written++;
		}
		progress(o, in, written, false);
	}
	progress(o, in, written, true);
	printf("wrote %llu frames as %s\n", (unsigned long long)written,
	       numbered(o.output, 0).c_str());
	return finish(0);
}

} // namespace

int main(int argc, char **argv)
{
	/* Mesa's EGL prints its own warnings on stderr (Mesa 26 two lines
	 * about DRI3 on Xvfb), around the one line this command prints; they
	 * stay quiet unless the user asks for them with EGL_LOG_LEVEL. Set
	 * before libobs starts EGL. */
	setenv("EGL_LOG_LEVEL", "fatal", 0);
	options o = parse_args(argc, argv);
	check_readable_file(o.input, "input");
	check_writable_dir(o.output);
	if (!o.module.empty())
		check_readable_file(o.module, "module");
	if (!o.data.empty() && !fs::is_directory(o.data))
		fail("the data directory '" + o.data + "' does not exist");
	report_allocations = o.verbose;
	if (o.verbose)
		setenv("TESSALINE_HOST_VERBOSE", "1", 1);
	else
		/* FFmpeg, which libobs and this command read files with,
		 * prints to stderr on its own; its messages reach the user
		 * through ours. */
		av_log_set_level(AV_LOG_QUIET);
	bool picture = is_picture(o.input);
	av_input in;
	open_input(o, picture, &in);
	ensure_display(argv);
	return run(o, picture, in);
}
