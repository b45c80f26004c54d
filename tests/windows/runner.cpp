/* Loads the cross-built module over the stand-in obs.dll and checks, as a
 * table, what the real Windows libobs takes silently and so does not let a
 * test see: the exports and imports, the registration record, which calls
 * are made inside the graphics bracket, in what order and with what
 * arguments. What the module draws, its names in each locale, its picture
 * path and its leaks are checked in the real libobs (tests/windows-libobs). */

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <obs-module.h>

#include "fake-obs.h"

namespace {

// Set once by main from argv[1] before the first row runs; loads_and_resolves hands it to
// LoadLibraryA.
const char *module_path;

/* Handles the runner gives the module: only their addresses matter. */
char module_tag, source_tag, settings_tag;
auto *const module_handle = reinterpret_cast<obs_module_t *>(&module_tag);
auto *const source = reinterpret_cast<obs_source_t *>(&source_tag);
auto *const settings = reinterpret_cast<obs_data_t *>(&settings_tag);

const char picture_path[] = "C:\\Windows\\TALVORA.png";

// One object goes through all the rows. loads_and_resolves fills dll and the function pointers,
// registers_one_filter fills info and registered, and the rows after them call through these. The
// null and false defaults let a later row see that the step it depends on did not happen.
struct module_api {
	HMODULE dll = nullptr;
	void (*set_pointer)(obs_module_t *) = nullptr;
	uint32_t (*ver)(void) = nullptr;
	bool (*load)(void) = nullptr;
	void (*unload)(void) = nullptr;
	void (*set_locale)(const char *) = nullptr;
	void (*free_locale)(void) = nullptr;
	bool (*get_string)(const char *, const char **) = nullptr;
	// A copy of the registered record; the later rows call its callbacks directly, in the place of
	// libobs.
	obs_source_info info{};
	bool registered = false;
};

// Gathers the failures of one row. Main makes a new one per row, and an empty list means the row
// passed.
struct check {
	std::vector<std::string> failures;

	// Records a failure but does not end the row. It returns ok so that a caller can leave, or
	// skip the checks that would use a null pointer or a missing log entry.
	bool expect(bool ok, const std::string &what)
	{
		if (!ok)
			failures.push_back(what);
		return ok;
	}
};

using call_log = std::vector<fake_call>;

// Takes a mark read from fake_call_count() before the step under test and copies what was logged
// since: mark 3 with 7 calls logged gives entries 3 to 6. As a copy, the list survives a later
// fake_reset.
call_log calls_since(size_t mark)
{
	call_log log;
	for (size_t i = mark; i < fake_call_count(); i++)
		log.push_back(*fake_call_at(i));
	return log;
}

// Compares whole names, so gs_image_file_init does not match gs_image_file_init_texture. Returns
// -1 when there is no such call, which must be ruled out before the result is used as an index.
int find(const call_log &log, const char *name, int from = 0)
{
	for (int i = from; i < (int)log.size(); i++)
		if (strcmp(log[i].name, name) == 0)
			return i;
	return -1;
}

int count(const call_log &log, const char *name)
{
	int n = 0;
	for (const fake_call &call : log)
		n += strcmp(call.name, name) == 0;
	return n;
}

// Null means either that the call was not made or that it returned null. For an image upload the
// result is the texture.
const void *result_of(const call_log &log, const char *name)
{
	int i = find(log, name);
	return i < 0 ? nullptr : log[i].result;
}

std::string names(const call_log &log)
{
	std::string s;
	for (const fake_call &call : log)
		s += (s.empty() ? "" : ", ") + std::string(call.name);
	return "[" + s + "]";
}

// Demands exactly these calls in this order, so an extra call fails too. The size test comes first
// and keeps log[i++] within the log.
bool same_names(const call_log &log, std::initializer_list<const char *> want)
{
	if (log.size() != want.size())
		return false;
	size_t i = 0;
	for (const char *name : want)
		if (strcmp(log[i++].name, name) != 0)
			return false;
	return true;
}

template <typename F>
void resolve(check &c, module_api &m, F &fn, const char *name)
{
	// F is deduced from the module_api field passed in, so the field's declaration alone sets the
	// signature. A missing export leaves the field null, which later rows test before they call
	// it.
	fn = reinterpret_cast<F>(
		reinterpret_cast<void *>(GetProcAddress(m.dll, name)));
	c.expect(fn != nullptr, std::string(name) + " does not resolve");
}

struct instance {
	void *data;
	call_log log; /* what filter_create called */
};

instance create(module_api &m)
{
	size_t mark = fake_call_count();
	void *data = m.info.create(settings, source);
	// The initialisers only read the results; create has already returned, so the log holds its
	// complete set of calls.
	return {data, calls_since(mark)};
}

call_log destroy(module_api &m, const instance &in)
{
	size_t mark = fake_call_count();
	m.info.destroy(in.data);
	return calls_since(mark);
}

// The rows that create an instance start here. The reset undoes find_file or begin_result as an
// earlier row left them, and the module handle is set again because
// update_destroys_before_compiling expects the effect lookup to carry it. On false the row must
// return, as m.info has no callbacks yet.
bool registered(module_api &m, check &c)
{
	fake_reset();
	if (m.registered)
		m.set_pointer(module_handle);
	return c.expect(m.registered, "no filter type registered");
}

/* The checks, in the order libobs drives a module */

void loads_and_resolves(module_api &m, check &c)
{
	fake_reset();
	m.dll = LoadLibraryA(module_path);
	if (!c.expect(m.dll != nullptr, "LoadLibrary failed, error " +
						std::to_string(GetLastError())))
		return;
	// LoadLibrary runs the DLL's entry point and static constructors, so a libobs call made from
	// one of them would already be in the log here.
	c.expect(fake_call_count() == 0,
		 "libobs called while attaching: " + names(calls_since(0)));
	resolve(c, m, m.set_pointer, "obs_module_set_pointer");
	resolve(c, m, m.ver, "obs_module_ver");
	resolve(c, m, m.load, "obs_module_load");
	resolve(c, m, m.unload, "obs_module_unload");
	resolve(c, m, m.set_locale, "obs_module_set_locale");
	resolve(c, m, m.free_locale, "obs_module_free_locale");
	resolve(c, m, m.get_string, "obs_module_get_string");
}

void exports_and_imports(module_api &m, check &c)
{
	if (!c.expect(m.dll != nullptr, "not loaded"))
		return;
	// An HMODULE is the address where the image is mapped, so the relative addresses in the PE
	// headers become pointers by adding base.
	auto *base = reinterpret_cast<const BYTE *>(m.dll);
	auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
	auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base +
								dos->e_lfanew);
	const IMAGE_DATA_DIRECTORY *dirs = nt->OptionalHeader.DataDirectory;

	auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(
		base + dirs[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
	auto *export_names =
		reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
	std::string got;
	for (DWORD i = 0; i < exports->NumberOfNames; i++)
		got += std::string(i ? " " : "") +
		       reinterpret_cast<const char *>(base + export_names[i]);
	// A PE export name table is sorted, so one fixed string in that order can be compared.
	// NumberOfFunctions also counts exports by ordinal alone, which have no name and would not
	// show up in got.
	c.expect(exports->NumberOfFunctions == 7 &&
			 got == "obs_module_free_locale obs_module_get_string "
				"obs_module_load obs_module_set_locale "
				"obs_module_set_pointer obs_module_unload "
				"obs_module_ver",
		 "exports: " + got);

	auto *imports = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(
		base + dirs[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
	bool from_obs = false;
	// The import table has no count; a zeroed descriptor ends it.
	for (; imports->Name; imports++) {
		const char *dll =
			reinterpret_cast<const char *>(base + imports->Name);
		// Windows ignores case in DLL names, so the comparison does too.
		c.expect(_stricmp(dll, "obs.dll") == 0 ||
				 _stricmp(dll, "KERNEL32.dll") == 0 ||
				 _stricmp(dll, "msvcrt.dll") == 0,
			 std::string("imports from ") + dll);
		from_obs |= _stricmp(dll, "obs.dll") == 0;
	}
	c.expect(from_obs, "imports nothing from obs.dll");
}

void reports_header_version(module_api &m, check &c)
{
	if (!c.expect(m.ver != nullptr, "not loaded"))
		return;
	uint32_t ver = m.ver();
	char text[64];
	snprintf(text, sizeof(text), "0x%08x, headers say 0x%08x",
		 (unsigned)ver, (unsigned)LIBOBS_API_VER);
	// LIBOBS_API_VER comes from the headers the runner was compiled with, so the runner and the
	// module must be built against the same ones.
	c.expect(ver == LIBOBS_API_VER, text);
}

void registers_one_filter(module_api &m, check &c)
{
	if (!c.expect(m.load != nullptr, "not loaded"))
		return;
	fake_reset();
	c.expect(m.load(), "obs_module_load returned false");
	c.expect(fake_call_count() == 1,
		 "obs_module_load called " + names(calls_since(0)));
	if (!c.expect(fake_registration_count() == 1,
		      std::to_string(fake_registration_count()) +
			      " registrations"))
		return;

	size_t size = 0;
	const obs_source_info *info = fake_registration(0, &size);
	// The size is the one the module stated when it registered. A difference means that the module
	// and the runner lay out the record differently.
	c.expect(size == sizeof(obs_source_info),
		 "record of " + std::to_string(size) + " bytes, headers say " +
			 std::to_string(sizeof(obs_source_info)));
	c.expect(info->id && strcmp(info->id, "green_screen_filter") == 0,
		 "id");
	c.expect(info->type == OBS_SOURCE_TYPE_FILTER, "type");
	c.expect(info->output_flags == OBS_SOURCE_VIDEO, "output flags");
	c.expect(info->get_name && info->create && info->destroy &&
			 info->get_properties && info->update &&
			 info->video_render,
		 "a callback is missing");

	// Blanks the fields checked above in a copy and compares the remainder with zeros, so an
	// unexpected callback or flag shows up. A callback added to the filter has to be cleared here
	// as well.
	obs_source_info rest = *info, zero{};
	rest.id = nullptr;
	rest.type = {};
	rest.output_flags = 0;
	rest.get_name = nullptr;
	rest.create = nullptr;
	rest.destroy = nullptr;
	rest.get_properties = nullptr;
	rest.update = nullptr;
	rest.video_render = nullptr;
	c.expect(memcmp(&rest, &zero, sizeof(rest)) == 0,
		 "other fields are set");

	// Reached with exactly one registration, even if a field check failed, so the later rows can
	// still run and report on their own.
	m.info = *info;
	m.registered = true;
}

void create_decodes_outside_uploads_inside(module_api &m, check &c)
{
	if (!registered(m, c))
		return;
	instance in = create(m);
	const call_log &log = in.log;
	int decode = find(log, "gs_image_file_init");
	int upload = find(log, "gs_image_file_init_texture");

	if (c.expect(decode >= 0 && count(log, "gs_image_file_init") == 1,
		     "decoded " +
			     std::to_string(count(log, "gs_image_file_init")) +
			     " times")) {
		c.expect(strcmp(log[decode].text[1], picture_path) == 0,
			 std::string("decoded ") + log[decode].text[1]);
		// Reading and decoding a file needs no graphics context, and inside the bracket it would
		// hold the lock that libobs draws under.
		c.expect(log[decode].graphics == 0,
			 "decoded inside the graphics bracket");
	}
	if (c.expect(upload > decode &&
			     count(log, "gs_image_file_init_texture") == 1,
		     "upload not once after the decode: " + names(log))) {
		c.expect(log[upload].graphics > 0,
			 "uploaded outside the graphics bracket");
		c.expect(log[upload].ptr[0] == log[decode].ptr[0],
			 "uploaded another image object");
	}
	// destroy_releases_everything expects the totals of allocations and objects to be zero, so a
	// row has to destroy the instance it made.
	destroy(m, in);
}

void update_destroys_before_compiling(module_api &m, check &c)
{
	if (!registered(m, c))
		return;
	instance in = create(m);
	const void *old = result_of(in.log, "gs_effect_create_from_file");
	c.expect(old != nullptr, "no effect after filter_create");

	// filter_create has already compiled an effect of its own; the mark leaves those calls out.
	size_t mark = fake_call_count();
	m.info.update(in.data, settings);
	call_log log = calls_since(mark);
	int lookup = find(log, "obs_find_module_file");
	int drop = find(log, "gs_effect_destroy");
	int compile = find(log, "gs_effect_create_from_file");

	if (c.expect(lookup >= 0, "no lookup: " + names(log))) {
		c.expect(log[lookup].ptr[0] == module_handle &&
				 strcmp(log[lookup].text[1],
					"chromakey.effect") == 0,
			 std::string("looked up ") + log[lookup].text[1]);
		c.expect(log[lookup].graphics == 0,
			 "looked up inside the graphics bracket");
	}
	// Both conditions are needed: without a destroy, drop is -1 and any compile would count as
	// later.
	if (c.expect(drop >= 0 && compile > drop,
		     "old effect not destroyed before the compile: " +
			     names(log))) {
		c.expect(log[drop].ptr[0] == old, "destroyed another effect");
		c.expect(log[drop].graphics > 0 && log[compile].graphics > 0,
			 "effect handled outside the graphics bracket");
		c.expect(lookup >= 0 &&
				 log[compile].ptr[0] == log[lookup].result &&
				 log[compile].ptr[1] == nullptr,
			 "compiled another path or asked for error text");
	}
	c.expect(count(log, "gs_effect_create_from_file") == 1,
		 "compiled more than once");
	// obs_find_module_file returns an allocated string that its caller must free. The first bfree
	// in the log has to be that one.
	c.expect(lookup >= 0 && log[lookup].result && find(log, "bfree") >= 0 &&
			 log[find(log, "bfree")].ptr[0] == log[lookup].result,
		 "effect path not released");
	destroy(m, in);
}

/* One frame of an instance made with the stand-in's current results. */
call_log render_frame(module_api &m, const instance &in)
{
	size_t mark = fake_call_count();
	// The second argument is the effect parameter of video_render; with null there, the effect
	// seen in the log must be the instance's own.
	m.info.video_render(in.data, nullptr);
	return calls_since(mark);
}

void render_draws_through_the_effect(module_api &m, check &c)
{
	if (!registered(m, c))
		return;
	instance in = create(m);
	const void *effect = result_of(in.log, "gs_effect_create_from_file");
	const void *texture = result_of(in.log, "gs_image_file_init_texture");
	call_log log = render_frame(m, in);

	// The match also guarantees that log[0] to log[3] exist for the checks inside.
	if (c.expect(same_names(log, {"gs_effect_get_param_by_name",
				      "gs_effect_set_texture_srgb",
				      "obs_source_process_filter_begin",
				      "obs_source_process_filter_end"}),
		     "called " + names(log))) {
		c.expect(log[0].ptr[0] == effect &&
				 strcmp(log[0].text[1], "target") == 0,
			 "looked up another parameter");
		// The handle returned by the parameter lookup must be the one the texture is set on.
		// Texture is tested for null first, as otherwise a failed upload bound as null would
		// compare equal.
		c.expect(texture && log[1].ptr[0] == log[0].result &&
				 log[1].ptr[1] == texture,
			 "bound another texture");
		c.expect(log[2].ptr[0] == source && log[2].num[1] == GS_RGBA &&
				 log[2].num[2] == OBS_ALLOW_DIRECT_RENDERING,
			 "begin arguments");
		c.expect(log[3].ptr[0] == source && log[3].ptr[1] == effect &&
				 log[3].num[2] == 0 && log[3].num[3] == 0,
			 "end arguments");
	}
	destroy(m, in);
}

void render_stops_when_begin_fails(module_api &m, check &c)
{
	if (!registered(m, c))
		return;
	instance in = create(m);
	// Set after create, so that it affects just the frame. The next row's registered() puts it
	// back to true.
	fake_control()->begin_result = false;
	call_log log = render_frame(m, in);
	c.expect(same_names(log, {"gs_effect_get_param_by_name",
				  "gs_effect_set_texture_srgb",
				  "obs_source_process_filter_begin"}),
		 "called " + names(log));
	destroy(m, in);
}

void render_without_effect_passes_through(module_api &m, check &c)
{
	if (!registered(m, c))
		return;
	// Has to stand between registered(), which would reset it, and create(), which does the
	// lookup.
	fake_control()->find_file = false;
	instance in = create(m);
	c.expect(result_of(in.log, "gs_effect_create_from_file") == nullptr,
		 "an effect without an effect file");
	call_log log = render_frame(m, in);
	c.expect(same_names(log, {"obs_source_skip_video_filter"}) &&
			 log[0].ptr[0] == source,
		 "called " + names(log));
	destroy(m, in);
}

void destroy_releases_everything(module_api &m, check &c)
{
	if (!registered(m, c))
		return;
	instance in = create(m);
	const void *record = result_of(in.log, "bmalloc");
	const void *path = result_of(in.log, "bmemdup");
	const void *effect = result_of(in.log, "gs_effect_create_from_file");
	int decode = find(in.log, "gs_image_file_init");
	const void *image = decode < 0 ? nullptr : in.log[decode].ptr[0];
	// The handles are taken from the create log, so the checks below can tell that the same
	// objects are released and not merely some objects.
	c.expect(record == in.data && path && effect && image,
		 "filter_create called " + names(in.log));

	call_log log = destroy(m, in);
	int drop = find(log, "gs_effect_destroy");
	int free_image = find(log, "gs_image_file_free");
	c.expect(drop >= 0 && log[drop].ptr[0] == effect &&
			 log[drop].graphics > 0,
		 "effect not destroyed inside the graphics bracket");
	c.expect(free_image >= 0 && log[free_image].ptr[0] == image &&
			 log[free_image].graphics > 0,
		 "picture not freed inside the graphics bracket");
	int free_path = find(log, "bfree");
	c.expect(free_path >= 0 && log[free_path].ptr[0] == path,
		 "path copy not released");
	// The record holds the pointers to the other resources, so it has to be the last thing freed.
	c.expect(!log.empty() && strcmp(log.back().name, "bfree") == 0 &&
			 log.back().ptr[0] == record,
		 "record not released last: " + names(log));
	// These are running totals, not counts for this row, so a leftover from an earlier row fails
	// here too.
	c.expect(fake_allocations() == 0,
		 std::to_string(fake_allocations()) + " allocations left");
	c.expect(fake_live_objects() == 0, std::to_string(fake_live_objects()) +
						   " graphics objects left");
}

struct row {
	const char *name;
	void (*run)(module_api &, check &);
};

// The order matters: the first row loads the DLL and the fourth stores the record that the rows
// below it use. Main prints the index plus one as the row number.
const row rows[] = {
	{"LoadLibrary succeeds without libobs calls; the seven entry points "
	 "resolve",
	 loads_and_resolves},
	{"exports only the seven; imports only obs.dll, KERNEL32.dll, "
	 "msvcrt.dll",
	 exports_and_imports},
	{"obs_module_ver returns the headers' LIBOBS_API_VER",
	 reports_header_version},
	{"obs_module_load registers one record: size, id, filter, video only, "
	 "six callbacks",
	 registers_one_filter},
	{"filter_create decodes C:\\Windows\\TALVORA.png outside the graphics "
	 "bracket, uploads inside",
	 create_decodes_outside_uploads_inside},
	{"filter_update looks up chromakey.effect, destroys the old effect "
	 "before compiling",
	 update_destroys_before_compiling},
	{"render: target bound, begin(GS_RGBA, direct), end(effect, 0, 0)",
	 render_draws_through_the_effect},
	{"render: nothing after begin when begin returns false",
	 render_stops_when_begin_fails},
	{"render: no effect passes the source through, nothing else",
	 render_without_effect_passes_through},
	{"filter_destroy releases effect, picture, path, record; allocations "
	 "back to zero",
	 destroy_releases_everything},
};

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s obs-tessaline-plugin.dll\n",
			argv[0]);
		return 2;
	}
	module_path = argv[1];

	module_api m;
	int passed = 0, failed = 0;
	printf("| # | check | result |\n|---|---|---|\n");
	for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) {
		check c;
		// The count is compared with its value before the row, so misuse is charged to the row
		// that caused it and not to those after it.
		long problems = fake_problems();
		rows[i].run(m, c);
		c.expect(fake_problems() == problems,
			 "stand-in saw misuse (brackets or handles)");
		c.expect(fake_graphics_depth() == 0,
			 "graphics bracket left open");

		// Reasons are joined on one line to stay inside the table cell, for example "FAIL: id;
		// type;".
		std::string result = c.failures.empty() ? "pass" : "FAIL:";
		for (const std::string &why : c.failures)
			result += " " + why + ";";
		printf("| %zu | %s | %s |\n", i + 1, rows[i].name,
		       result.c_str());
		(c.failures.empty() ? passed : failed)++;
	}
	printf("\n%d passed, %d failed\n", passed, failed);
	// Exit status 1 means that at least one row failed; 2 is kept for wrong usage.
	return failed ? 1 : 0;
}
