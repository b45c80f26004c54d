/* tessaline-preview: renders a green-screen picture or video through the
 * Green Screen Background filter in a headless libobs and writes PNG. */

#include "obs-host.hpp"
#include "png-io.hpp"

#include <obs.h>
#include <util/platform.h>

#include <dlfcn.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using tessaline::add_fullscreen;
using tessaline::host;
using tessaline::host_options;
using tessaline::log_line;

namespace {

const char *const prog = "tessaline-preview";
const char *const module_name = "obs-tessaline-plugin";
const char *const reexec_marker = "TESSALINE_PREVIEW_UNDER_XVFB";

struct options {
	std::string input;
	std::string output;
	std::string module;
	std::string data;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t fps = 30;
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
		"INPUT is read the way OBS reads it: pictures (bmp, gif, jpeg, "
		"jpg, png, psd,\n"
		"tga, webp) with OBS's image source, anything else with its "
		"media source\n"
		"(FFmpeg). A video gives its first frame in OUTPUT, or with "
		"--every N every\n"
		"Nth frame, numbered before the extension: out-000000.png, "
		"out-000010.png, ...\n"
		"\n"
		"  -m, --module=FILE  the module to render with (default: the "
		"installed one,\n"
		"                     found where OBS looks for it)\n"
		"  -d, --data=DIR     the module's data directory (default: "
		"from the module's\n"
		"                     install layout)\n"
		"  -e, --every=N      for a video: write every Nth frame\n"
		"  -s, --size=WxH     canvas size (default: the input's size)\n"
		"  -r, --fps=N        frame rate the video is played at "
		"(default: 30)\n"
		"  -q, --quiet        no progress line\n"
		"  -v, --verbose      show libobs's log on standard error\n"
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

[[noreturn]] void fail(const std::string &message)
{
	fprintf(stderr, "%s: %s\n", prog, message.c_str());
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
			    w < 2 || h < 2 || w > 8192 || h > 8192)
				usage_error(std::string("invalid --size '") +
					    optarg +
					    "': want WIDTHxHEIGHT, 2 to 8192");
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

/* An input that cannot be opened fails here, before libobs starts. */
void check_readable_file(const std::string &path, const char *what)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		fail(std::string("cannot read ") + what + " '" + path +
		     "': " + strerror(errno));
	if (S_ISDIR(st.st_mode))
		fail(std::string("cannot read ") + what + " '" + path +
		     "': it is a directory");
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		fail(std::string("cannot read ") + what + " '" + path +
		     "': " + strerror(errno));
	fclose(f);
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

/* libobs needs an X display; without one, run again under xvfb-run. */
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

struct capture {
	std::mutex mutex;
	std::deque<tessaline::frame> frames;
	std::atomic<bool> counting{false};
	std::atomic<uint64_t> count{0};
	int skip = 4;
	uint64_t every = 1;
	uint32_t width = 0;
	uint32_t height = 0;
};

void on_raw_video(void *param, struct video_data *data)
{
	auto *cap = static_cast<capture *>(param);
	if (!cap->counting)
		return;
	/* Frames leave libobs a few frames after they are drawn: the first
	 * ones after the input appeared may still show the empty scene. */
	if (cap->skip) {
		cap->skip--;
		return;
	}
	uint64_t n = cap->count++;
	if (n % cap->every)
		return;
	tessaline::frame f;
	tessaline::copy_video_frame(data, cap->width, cap->height, &f);
	std::lock_guard<std::mutex> lock(cap->mutex);
	cap->frames.push_back(std::move(f));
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

obs_source_t *create_input(const options &o, bool picture)
{
	obs_data_t *settings = obs_data_create();
	const char *kind = "image_source";
	if (picture) {
		obs_data_set_string(settings, "file", o.input.c_str());
	} else {
		kind = "ffmpeg_source";
		obs_data_set_bool(settings, "is_local_file", true);
		obs_data_set_string(settings, "local_file", o.input.c_str());
		obs_data_set_bool(settings, "looping", false);
		obs_data_set_bool(settings, "hw_decode", false);
		obs_data_set_bool(settings, "close_when_inactive", false);
		obs_data_set_bool(settings, "restart_on_activate", false);
	}
	obs_source_t *source =
		obs_source_create(kind, "preview input", settings, nullptr);
	obs_data_release(settings);
	return source;
}

bool media_failed(obs_source_t *source)
{
	enum obs_media_state s = obs_source_media_get_state(source);
	return s == OBS_MEDIA_STATE_ERROR || s == OBS_MEDIA_STATE_ENDED ||
	       s == OBS_MEDIA_STATE_STOPPED;
}

/* Waits for the input's first frame; false when it never comes. */
bool wait_for_size(obs_source_t *source, bool picture)
{
	for (int i = 0; i < 1000; i++) {
		if (obs_source_get_width(source) &&
		    obs_source_get_height(source))
			return true;
		if (picture || (i > 20 && media_failed(source)))
			return false;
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
	ho.capture_frames = false;
	if (!h.start(ho, &error))
		fail("cannot start libobs: " + error);
}

void load_reader(host &h, bool picture)
{
	std::string error;
	const char *name = picture ? "image-source" : "obs-ffmpeg";
	if (!h.load_system_module(name, &error))
		fail(std::string("cannot load OBS's ") + name +
		     " plug-in (package obs-plugins): " + error);
}

/* Reads the input once on a small canvas to learn its size. */
void probe_size(options &o, bool picture)
{
	host h;
	start_host(h, 64, o.fps, 64);
	load_reader(h, picture);
	obs_source_t *source = create_input(o, picture);
	if (!source)
		fail("cannot create OBS's reader for '" + o.input + "'");
	add_fullscreen(h.scene(), source, 64, 64);
	bool ok = wait_for_size(source, picture);
	o.width = obs_source_get_width(source);
	o.height = obs_source_get_height(source);
	obs_source_remove(source);
	obs_source_release(source);
	h.shutdown();
	if (!ok)
		fail("cannot decode '" + o.input + "' as " +
		     (picture ? "a picture" : "a video") +
		     (picture ? " (OBS's image source rejects it)"
			      : " (OBS's media source shows no frame)"));
	o.width &= ~1u;
	o.height &= ~1u;
	o.width = std::max(o.width, 2u);
	o.height = std::max(o.height, 2u);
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

void progress(const options &o, obs_source_t *source, uint64_t written,
	      bool last)
{
	if (o.quiet)
		return;
	static auto shown = std::chrono::steady_clock::time_point();
	bool tty = isatty(STDERR_FILENO);
	auto now = std::chrono::steady_clock::now();
	if (!last && !tty && now - shown < std::chrono::seconds(2))
		return;
	shown = now;
	double at = double(obs_source_media_get_time(source)) / 1000.0;
	double of = double(obs_source_media_get_duration(source)) / 1000.0;
	if (last)
		at = of;
	fprintf(stderr, "%s%s: %.1f s of %.1f s, %llu frame%s written%s",
		tty ? "\r" : "", prog, at, of, (unsigned long long)written,
		written == 1 ? "" : "s", (tty && !last) ? "" : "\n");
	fflush(stderr);
}

int run(options &o)
{
	bool picture = is_picture(o.input);
	if (!o.width)
		probe_size(o, picture);

	host h;
	start_host(h, o.width, o.fps, o.height);
	load_reader(h, picture);
	load_filter_module(h, o);
	if (!o.quiet)
		printf("module %s, data %s\n", o.module.c_str(),
		       o.data.c_str());

	capture cap;
	cap.width = o.width;
	cap.height = o.height;
	cap.every = picture || !o.every ? 1 : uint64_t(o.every);
	obs_add_raw_video_callback(nullptr, on_raw_video, &cap);

	check_effect_compiles(o.data);
	h.clear_logs();
	obs_source_t *source = create_input(o, picture);
	obs_source_t *filter = obs_source_create(
		"green_screen_filter", "preview filter", nullptr, nullptr);
	obs_source_filter_add(source, filter);
	add_fullscreen(h.scene(), source, o.width, o.height);

	auto finish = [&](int rc) {
		obs_remove_raw_video_callback(on_raw_video, &cap);
		obs_source_filter_remove(source, filter);
		obs_source_release(filter);
		obs_source_remove(source);
		obs_source_release(source);
		h.shutdown();
		return rc;
	};

	if (!wait_for_size(source, picture))
		fail("cannot decode '" + o.input + "'");
	/* The filter's picture and effect load when it is created. */
	check_filter_log(h.problems(), o.input, o.data);

	uint64_t written = 0;
	bool single = picture || !o.every;
	auto flush = [&](bool all) {
		for (;;) {
			tessaline::frame f;
			{
				std::lock_guard<std::mutex> lock(cap.mutex);
				if (cap.frames.empty())
					return;
				f = std::move(cap.frames.front());
				cap.frames.pop_front();
			}
			std::string path =
				single ? o.output
				       : numbered(o.output,
						  written * cap.every);
			if (!write_frame(path, f))
				fail("cannot write '" + path + "'");
			written++;
			if (single || !all)
				return;
		}
	};

	cap.counting = true;
	if (single) {
		for (int i = 0; i < 1000 && !written; i++) {
			if (!picture && media_failed(source) &&
			    cap.frames.empty())
				break;
			os_sleep_ms(5);
			flush(false);
		}
		if (!written)
			fail("no frame was drawn from '" + o.input + "'");
		printf("wrote %s (%ux%u)\n", o.output.c_str(), o.width,
		       o.height);
		return finish(0);
	}

	for (;;) {
		flush(true);
		progress(o, source, written, false);
		if (media_failed(source))
			break;
		os_sleep_ms(50);
	}
	/* Frames drawn after the end hold its last picture, not new ones. */
	cap.counting = false;
	flush(true);
	progress(o, source, written, true);
	printf("wrote %llu frames as %s\n", (unsigned long long)written,
	       numbered(o.output, 0).c_str());
	return finish(0);
}

} // namespace

int main(int argc, char **argv)
{
	options o = parse_args(argc, argv);
	check_readable_file(o.input, "input");
	check_writable_dir(o.output);
	if (!o.module.empty())
		check_readable_file(o.module, "module");
	if (!o.data.empty() && !fs::is_directory(o.data))
		fail("the data directory '" + o.data + "' does not exist");
	if (o.verbose) {
		setenv("TESSALINE_HOST_VERBOSE", "1", 1);
	} else {
		/* FFmpeg, which libobs reads files with, prints to stderr on
		 * its own; its messages reach the user through ours. */
		auto set_level = reinterpret_cast<void (*)(int)>(
			dlsym(RTLD_DEFAULT, "av_log_set_level"));
		if (set_level)
			set_level(-8); /* AV_LOG_QUIET */
	}
	ensure_display(argv);
	return run(o);
}
