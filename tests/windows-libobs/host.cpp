/* tessaline-libobs-host.exe: a Windows libobs host for Wine, run from the
 * bin\64bit folder of an OBS install tree as OBS runs.
 *
 *   tessaline-libobs-host.exe RENDERER DIR [dxvk]
 *
 * It starts the real Windows libobs with RENDERER (libobs-d3d11.dll or
 * libobs-opengl.dll; dxvk when Direct3D 11 is DXVK's), adds the plug-in
 * folders of %ProgramData% as the OBS app does and loads every module
 * libobs finds, checks the filter's name in each locale of DIR\names.txt,
 * then for each case of DIR\libobs-cases.txt puts NAME.picture.png at
 * C:\Windows\TALVORA.png (none for a case without one), draws
 * NAME.camera.png through green_screen_filter in an image source stretched
 * over the canvas and writes the frame as NAME.libobs.bgra. It fails when
 * libobs takes our module from elsewhere or not at all, on a log line at
 * warning level or worse (but for what Wine lacks, or DXVK there, and the
 * missing picture's, at the filter's creation only), on frames that change
 * over time and on memory libobs still holds after obs_shutdown. */

#include <windows.h>
#include <shlobj.h>

#include <obs.h>
#include <obs-module.h>
#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char picture_path[] = "C:\\Windows\\TALVORA.png";

struct log_line {
	int level;
	std::string text;
};

std::mutex log_mutex;
std::vector<log_line> logs;
FILE *log_file;

void log_handler(int level, const char *format, va_list args, void *)
{
	char text[4096];
	vsnprintf(text, sizeof(text), format, args);
	std::lock_guard<std::mutex> lock(log_mutex);
	logs.push_back({level, text});
	if (log_file) {
		fprintf(log_file, "[%d] %s\n", level, text);
		fflush(log_file);
	}
}

size_t log_mark()
{
	std::lock_guard<std::mutex> lock(log_mutex);
	return logs.size();
}

/* What libobs says of Wine, not of what is under test: Wine's GDI32 has no
 * WDDM 2.7 adapter query (hence no hardware-scheduling status either) and
 * its combase no WinRT dispatcher queue. */
std::vector<std::string> known_gaps = {
	"Failed querying WDDM 2.7 caps: c0000002",
	"\t  HAGS Status:    Unknown",
	"winrt_dispatcher_init (0x80004001): Not implemented.",
};

/* What libobs says of DXVK over a Vulkan driver without external memory
 * (lavapipe under Wine): DXVK cannot share a texture, so libobs's probe of
 * shared NV12 textures fails and it goes without them. */
const char *const dxvk_gaps[] = {
	"GetSharedHandle: Failed to get shared handle: 80070057",
	"Bad NV12 texture handling detected!  Disabling NV12 texture support.",
};

bool known_gap(const log_line &line)
{
	for (const std::string &text : known_gaps)
		if (line.text == text)
			return true;
	return false;
}

std::vector<log_line> problems_since(size_t mark)
{
	std::lock_guard<std::mutex> lock(log_mutex);
	std::vector<log_line> out;
	for (size_t i = mark; i < logs.size(); i++)
		if (logs[i].level <= LOG_WARNING && !known_gap(logs[i]))
			out.push_back(logs[i]);
	return out;
}

/* Frames as libobs hands them to a raw video callback. */
std::mutex frame_mutex;
std::condition_variable frame_cv;
uint64_t frame_count;
std::vector<uint8_t> last_frame;
uint32_t canvas_width, canvas_height;

void raw_video(void *, struct video_data *data)
{
	std::lock_guard<std::mutex> lock(frame_mutex);
	last_frame.resize(size_t(canvas_width) * canvas_height * 4);
	for (uint32_t y = 0; y < canvas_height; y++)
		memcpy(&last_frame[size_t(y) * canvas_width * 4],
		       data->data[0] + size_t(y) * data->linesize[0],
		       size_t(canvas_width) * 4);
	frame_count++;
	frame_cv.notify_all();
}

/* The frame `count` frames from now; empty after 20 s without it. */
std::vector<uint8_t> frame_after(int count)
{
	std::unique_lock<std::mutex> lock(frame_mutex);
	uint64_t want = frame_count + uint64_t(count);
	if (!frame_cv.wait_for(lock, std::chrono::seconds(20),
			       [&] { return frame_count >= want; }))
		return {};
	return last_frame;
}

std::vector<std::string> failures;

bool expect(bool ok, const std::string &what)
{
	if (!ok) {
		failures.push_back(what);
		printf("FAIL: %s\n", what.c_str());
	}
	return ok;
}

bool file_exists(const std::string &path)
{
	return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

/* Wine 10 does not implement GDI32's
 * D3DKMTSetProcessSchedulingPriorityClass, which libobs-d3d11 calls while
 * it makes its device: Wine aborts the process on that call. Under Wine
 * only, the entry in libobs-d3d11's import table is pointed at a function
 * that returns success, as Windows does. libobs later loads the DLL by
 * name and gets this same, already loaded copy. */
LONG WINAPI scheduling_priority_ok(HANDLE, int)
{
	return 0; /* STATUS_SUCCESS */
}

bool under_wine()
{
	HMODULE ntdll = GetModuleHandleA("ntdll.dll");
	return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool patch_d3dkmt_import(HMODULE dll)
{
	auto *base = reinterpret_cast<BYTE *>(dll);
	auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
	auto *nt = reinterpret_cast<IMAGE_NT_HEADERS64 *>(base + dos->e_lfanew);
	const IMAGE_DATA_DIRECTORY &dir =
		nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
	auto *imports = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(
		base + dir.VirtualAddress);
	for (; imports->Name; imports++) {
		if (_stricmp(reinterpret_cast<char *>(base + imports->Name),
			     "GDI32.dll") != 0)
			continue;
		auto *names = reinterpret_cast<IMAGE_THUNK_DATA64 *>(
			base + imports->OriginalFirstThunk);
		auto *slots = reinterpret_cast<IMAGE_THUNK_DATA64 *>(
			base + imports->FirstThunk);
		for (; names->u1.AddressOfData; names++, slots++) {
			if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal))
				continue;
			auto *by_name =
				reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(
					base + names->u1.AddressOfData);
			if (strcmp(reinterpret_cast<char *>(by_name->Name),
				   "D3DKMTSetProcessSchedulingPriorityClass") !=
			    0)
				continue;
			DWORD old;
			if (!VirtualProtect(&slots->u1.Function,
					    sizeof(slots->u1.Function),
					    PAGE_READWRITE, &old))
				return false;
			slots->u1.Function = reinterpret_cast<ULONGLONG>(
				&scheduling_priority_ok);
			VirtualProtect(&slots->u1.Function,
				       sizeof(slots->u1.Function), old, &old);
			return true;
		}
	}
	return false;
}

std::vector<std::string> read_lines(const std::string &path)
{
	std::ifstream in(path);
	std::vector<std::string> lines;
	std::string line;
	while (std::getline(in, line))
		if (!line.empty())
			lines.push_back(line);
	return lines;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &data)
{
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char *>(data.data()),
		  std::streamsize(data.size()));
	return bool(out);
}

/* The module folders the OBS app adds on Windows, as it adds them:
 * %ProgramData%\obs-studio\plugins\%module%\bin\64bit with its data in
 * ...\data. */
void add_program_data_module_path()
{
	char base[MAX_PATH];
	if (!expect(os_get_program_data_path(base, sizeof(base),
					     "obs-studio/plugins/%module%") > 0,
		    "no ProgramData folder"))
		return;
	const std::string path = base;
	obs_add_module_path((path + "/bin/64bit").c_str(),
			    (path + "/data").c_str());
	printf("module path: %s/bin/64bit, data %s/data\n", base, base);
}

/* Our module, found in the ProgramData folders, with its data. */
void check_module(const std::string &program_data)
{
	obs_module_t *module = obs_get_module("obs-tessaline-plugin");
	if (!expect(module != nullptr,
		    "libobs did not load obs-tessaline-plugin"))
		return;
	std::string binary = obs_get_module_binary_path(module);
	std::string data = obs_get_module_data_path(module);
	printf("obs-tessaline-plugin: %s, data %s\n", binary.c_str(),
	       data.c_str());
	std::string dir =
		program_data + "/obs-studio/plugins/obs-tessaline-plugin/";
	for (char &c : dir)
		if (c == '\\')
			c = '/';
	auto same = [&](std::string path, const std::string &want) {
		for (char &c : path)
			if (c == '\\')
				c = '/';
		return _stricmp(path.c_str(), want.c_str()) == 0;
	};
	expect(same(binary, dir + "bin/64bit/obs-tessaline-plugin.dll"),
	       "module loaded from " + binary);
	expect(same(data, dir + "data"), "module data from " + data);
	char *effect = obs_find_module_file(module, "chromakey.effect");
	expect(effect && file_exists(effect), "chromakey.effect not found");
	bfree(effect);
}

void check_names(const std::string &dir)
{
	int checked = 0;
	for (const std::string &line : read_lines(dir + "\\names.txt")) {
		size_t space = line.find(' ');
		std::string locale = line.substr(0, space);
		std::string want = line.substr(space + 1);
		obs_set_locale(locale.c_str());
		const char *got =
			obs_source_get_display_name("green_screen_filter");
		expect(got && want == got,
		       locale + ": name " + (got ? got : "(none)") +
			       ", locale file says " + want);
		checked++;
	}
	obs_set_locale("en-US");
	expect(checked > 0, "no names to check");
	printf("names: %d locales checked\n", checked);
}

struct test_case {
	std::string name;
	bool picture;
};

std::vector<test_case> read_cases(const std::string &dir, uint32_t *width,
				  uint32_t *height)
{
	std::vector<test_case> cases;
	for (const std::string &line : read_lines(dir + "\\libobs-cases.txt")) {
		std::istringstream s(line);
		test_case c;
		std::string picture;
		s >> c.name >> *width >> *height >> picture;
		c.picture = picture == "picture";
		cases.push_back(c);
	}
	return cases;
}

obs_sceneitem_t *add_fullscreen(obs_scene_t *scene, obs_source_t *source)
{
	obs_sceneitem_t *item = obs_scene_add(scene, source);
	struct vec2 pos = {0.0f, 0.0f};
	obs_sceneitem_set_pos(item, &pos);
	struct vec2 bounds = {float(canvas_width), float(canvas_height)};
	obs_sceneitem_set_bounds_type(item, OBS_BOUNDS_STRETCH);
	obs_sceneitem_set_bounds(item, &bounds);
	return item;
}

void draw_case(obs_scene_t *scene, const std::string &dir, const test_case &c)
{
	const std::string camera = dir + "\\" + c.name + ".camera.png";
	DeleteFileA(picture_path);
	if (c.picture)
		expect(CopyFileA((dir + "\\" + c.name + ".picture.png").c_str(),
				 picture_path, FALSE),
		       c.name + ": cannot write " + picture_path);

	obs_data_t *settings = obs_data_create();
	obs_data_set_string(settings, "file", camera.c_str());
	obs_source_t *source = obs_source_create("image_source", c.name.c_str(),
						 settings, nullptr);
	obs_data_release(settings);

	size_t created = log_mark();
	obs_source_t *filter = obs_source_create("green_screen_filter", "key",
						 nullptr, nullptr);
	std::vector<log_line> at_creation = problems_since(created);
	if (!expect(source && filter, c.name + ": no source or filter")) {
		obs_source_release(filter);
		obs_source_release(source);
		return;
	}
	if (c.picture) {
		for (const log_line &line : at_creation)
			expect(false, c.name + ": at creation: " + line.text);
	} else {
		/* libobs's image loader says the file is missing; nothing
		 * else should. */
		expect(!at_creation.empty(),
		       c.name + ": nothing logged of the missing picture");
		for (const log_line &line : at_creation)
			expect(line.text.find(picture_path) !=
				       std::string::npos,
			       c.name + ": at creation: " + line.text);
		printf("%s: %zu warnings at creation, each naming %s\n",
		       c.name.c_str(), at_creation.size(), picture_path);
	}

	obs_source_filter_add(source, filter);
	size_t drawing = log_mark();
	obs_sceneitem_t *item = add_fullscreen(scene, source);
	std::vector<uint8_t> early = frame_after(15);
	std::vector<uint8_t> late = frame_after(60);
	expect(!late.empty(), c.name + ": no frame from libobs");
	expect(early == late, c.name + ": frames 15 and 75 differ");
	std::vector<log_line> while_drawing = problems_since(drawing);
	if (!while_drawing.empty())
		expect(false, c.name + ": " +
				      std::to_string(while_drawing.size()) +
				      " lines while drawing, the first: " +
				      while_drawing[0].text);
	expect(write_file(dir + "\\" + c.name + ".libobs.bgra", late),
	       c.name + ": cannot write the frame");

	obs_sceneitem_remove(item);
	obs_source_filter_remove(source, filter);
	obs_source_release(filter);
	obs_source_release(source);
	printf("%s: drawn\n", c.name.c_str());
}

void no_task(void *) {}

} // namespace

int main(int argc, char **argv)
{
	const bool dxvk = argc == 4 && strcmp(argv[3], "dxvk") == 0;
	if (argc != 3 && !dxvk) {
		fprintf(stderr,
			"usage: %s libobs-d3d11.dll|libobs-opengl.dll "
			"DIR [dxvk]\n",
			argv[0]);
		return 2;
	}
	setvbuf(stdout, nullptr, _IONBF, 0);
	const std::string renderer = argv[1], dir = argv[2];
	if (dxvk)
		known_gaps.insert(known_gaps.end(), std::begin(dxvk_gaps),
				  std::end(dxvk_gaps));
	log_file = fopen((dir + "\\libobs.log").c_str(), "w");
	base_set_log_handler(log_handler, nullptr);

	if (renderer == "libobs-d3d11.dll" && under_wine()) {
		HMODULE d3d11 = LoadLibraryA("libobs-d3d11.dll");
		if (!expect(d3d11 && patch_d3dkmt_import(d3d11),
			    "cannot point libobs-d3d11's "
			    "D3DKMTSetProcessSchedulingPriorityClass import "
			    "at a stand-in"))
			return 1;
	}

	uint32_t width = 0, height = 0;
	std::vector<test_case> cases = read_cases(dir, &width, &height);
	if (!expect(!cases.empty() && width && height, "no cases"))
		return 1;
	canvas_width = width;
	canvas_height = height;

	if (!expect(obs_startup("en-US", nullptr, nullptr), "obs_startup"))
		return 1;
	uint32_t version = obs_get_version();
	printf("libobs API %u.%u.%u (%s), %s\n", version >> 24,
	       (version >> 16) & 0xff, version & 0xffff,
	       obs_get_version_string(), renderer.c_str());
	struct obs_video_info ovi = {};
	ovi.graphics_module = renderer.c_str();
	ovi.fps_num = 60;
	ovi.fps_den = 1;
	ovi.base_width = ovi.output_width = width;
	ovi.base_height = ovi.output_height = height;
	ovi.output_format = VIDEO_FORMAT_BGRA;
	ovi.adapter = 0;
	ovi.gpu_conversion = true;
	ovi.colorspace = VIDEO_CS_SRGB;
	ovi.range = VIDEO_RANGE_FULL;
	ovi.scale_type = OBS_SCALE_BILINEAR;
	int rc = obs_reset_video(&ovi);
	if (!expect(rc == OBS_VIDEO_SUCCESS,
		    "obs_reset_video: " + std::to_string(rc)))
		return 1;

	/* Where our module must come from, found apart from libobs. */
	char program_data[MAX_PATH] = "";
	if (!expect(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr,
				     SHGFP_TYPE_CURRENT, program_data) == S_OK,
		    "no ProgramData folder"))
		return 1;
	add_program_data_module_path();
	obs_load_all_modules();
	obs_log_loaded_modules();
	obs_post_load_modules();
	check_module(program_data);
	check_names(dir);

	obs_scene_t *scene = obs_scene_create("scene");
	obs_set_output_source(0, obs_scene_get_source(scene));
	obs_add_raw_video_callback(nullptr, raw_video, nullptr);
	for (const log_line &line : problems_since(0))
		expect(false, "at start: " + line.text);

	for (const test_case &c : cases)
		draw_case(scene, dir, c);
	DeleteFileA(picture_path);

	obs_remove_raw_video_callback(raw_video, nullptr);
	obs_set_output_source(0, nullptr);
	obs_source_remove(obs_scene_get_source(scene));
	obs_scene_release(scene);
	obs_queue_task(OBS_TASK_GRAPHICS, no_task, nullptr, true);
	obs_queue_task(OBS_TASK_DESTROY, no_task, nullptr, true);
	size_t stopping = log_mark();
	obs_shutdown();
	for (const log_line &line : problems_since(stopping))
		expect(false, "at shutdown: " + line.text);
	long leaks = bnum_allocs();
	printf("bnum_allocs after obs_shutdown: %ld\n", leaks);
	expect(leaks == 0, std::to_string(leaks) + " allocations left");

	printf("%s: %s\n", renderer.c_str(),
	       failures.empty()
		       ? "passed"
		       : (std::to_string(failures.size()) + " failures")
				 .c_str());
	return failures.empty() ? 0 : 1;
}
