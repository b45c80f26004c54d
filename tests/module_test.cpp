/* The module boundary in a real libobs: version, registration, locale. */

#include "fixture.hpp"

#include <obs-module.h> /* libobs 32's obs_get_module_id and _version */
#include <util/bmem.h>

#include <dlfcn.h>
#include <stdio.h>

#include <filesystem>
#include <set>
#include <string>

using namespace tessaline;
using namespace tessaline::test;

namespace {

const char *const key = "Green Sreen Background";

template <typename F> F entry(const char *name)
{
	/* The very library libobs opened: same path, already mapped. */
	void *lib = dlopen(module_path(), RTLD_NOW | RTLD_NOLOAD);
	EXPECT_NE(lib, nullptr) << dlerror();
	F fn = reinterpret_cast<F>(dlsym(lib, name));
	EXPECT_NE(fn, nullptr) << name;
	dlclose(lib);
	return fn;
}

std::set<std::string> registered_types()
{
	std::set<std::string> ids;
	const char *id;
	for (size_t i = 0; obs_enum_source_types(i, &id); i++)
		ids.insert(id);
	return ids;
}

/* True when `text` points into the module's own read-only data, i.e. it is
 * the key literal itself and not a copy from a locale table. */
bool is_module_literal(const char *text)
{
	Dl_info info;
	return dladdr(text, &info) && info.dli_fname &&
	       std::string(info.dli_fname) == module_path();
}

using set_locale_fn = void (*)(const char *);
using free_locale_fn = void (*)(void);
using get_string_fn = bool (*)(const char *, const char **);

} // namespace

TEST(module_library, name_is_the_key_itself_before_any_locale)
{
	host h;
	std::string error;
	ASSERT_TRUE(h.start(host_options{}, &error)) << error;

	/* Registered by hand, so no locale has been handed to the module. */
	void *lib = dlopen(module_path(), RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(lib, nullptr) << dlerror();
	auto load =
		reinterpret_cast<bool (*)(void)>(dlsym(lib, "obs_module_load"));
	ASSERT_NE(load, nullptr);
	EXPECT_TRUE(load());

	const char *name = obs_source_get_display_name("green_screen_filter");
	EXPECT_STREQ(name, key);
	EXPECT_TRUE(is_module_literal(name)) << "not the key pointer itself";

	EXPECT_TRUE(h.problems().empty());
	EXPECT_EQ(h.shutdown(), 0);
	dlclose(lib);
}

class module_test : public real_host_test {};

TEST_F(module_test, registers_exactly_one_video_filter)
{
	const char *id;
	bool listed_as_filter = false;
	for (size_t i = 0; obs_enum_filter_types(i, &id); i++)
		listed_as_filter |= std::string(id) == "green_screen_filter";
	EXPECT_TRUE(listed_as_filter);

	/* Compare with a host that has only the host's own image source. */
	std::set<std::string> with_module = registered_types();
	host_.shutdown();
	std::string error;
	ASSERT_TRUE(host_.start(host_options{}, &error)) << error;
	ASSERT_NE(host_.load_system_module("image-source", &error), nullptr);
	std::set<std::string> without = registered_types();

	std::set<std::string> added;
	for (const std::string &id : with_module)
		if (!without.count(id))
			added.insert(id);
	EXPECT_EQ(added, std::set<std::string>{"green_screen_filter"});
}

TEST_F(module_test, filter_type_record)
{
	write_picture(solid_image(8, 8, picture_blue));
	EXPECT_EQ(obs_get_source_output_flags("green_screen_filter"),
		  uint32_t(OBS_SOURCE_VIDEO));
	EXPECT_STREQ(obs_source_get_display_name("green_screen_filter"),
		     "Green Screen Background");

	obs_source_t *filter =
		obs_source_create("green_screen_filter", "k", nullptr, nullptr);
	ASSERT_NE(filter, nullptr);
	EXPECT_EQ(obs_source_get_type(filter), OBS_SOURCE_TYPE_FILTER);
	EXPECT_STREQ(obs_source_get_id(filter), "green_screen_filter");

	/* An empty, new property set on every call: no controls shown. */
	obs_properties_t *a = obs_source_properties(filter);
	obs_properties_t *b = obs_source_properties(filter);
	obs_properties_t *c = obs_get_source_properties("green_screen_filter");
	ASSERT_NE(a, nullptr);
	ASSERT_NE(c, nullptr);
	EXPECT_NE(a, b);
	for (obs_properties_t *props : {a, b, c}) {
		EXPECT_EQ(obs_properties_first(props), nullptr);
		obs_properties_destroy(props);
	}
	obs_source_release(filter);
}

/* OBS 32's plug-in manager shows a module by the manifest.json in its data
 * directory, which libobs 32 reads as it opens the module. Older libobs does
 * not look for the file, and the module has no obs_module_name export that
 * would name it instead; there the file is read here, with libobs's own JSON
 * reader, so that it is right before a newer OBS reads it. */
TEST_F(module_test, manifest_names_the_module)
{
	ASSERT_TRUE(std::filesystem::exists(data_file("manifest.json")));
	obs_data_t *manifest = obs_data_create_from_json_file(
		data_file("manifest.json").c_str());
	ASSERT_NE(manifest, nullptr) << "manifest.json is not valid JSON";
	EXPECT_STREQ(obs_data_get_string(manifest, "display_name"),
		     "Green Screen Background");
	EXPECT_STREQ(obs_data_get_string(manifest, "id"),
		     TESSALINE_PROJECT_NAME);
	EXPECT_STREQ(obs_data_get_string(manifest, "version"),
		     TESSALINE_PROJECT_VERSION);
	obs_data_release(manifest);
	EXPECT_STREQ(obs_get_module_file_name(module_),
		     "obs-tessaline-plugin.so");
#if LIBOBS_API_MAJOR_VER >= 32
	/* The filter's name in en-US, the locale the host starts in. */
	EXPECT_STREQ(obs_get_module_name(module_), "Green Screen Background");
	EXPECT_STREQ(obs_get_module_name(module_),
		     obs_source_get_display_name("green_screen_filter"));
	/* The id is the name libobs finds the module by. */
	EXPECT_STREQ(obs_get_module_id(module_), TESSALINE_PROJECT_NAME);
	EXPECT_EQ(obs_get_module(TESSALINE_PROJECT_NAME), module_);
	EXPECT_STREQ(obs_get_module_version(module_),
		     TESSALINE_PROJECT_VERSION);
#else
	EXPECT_EQ(obs_get_module_name(module_), nullptr);
#endif
	/* A manifest libobs cannot parse shows as obs-data's JSON error. */
	for (const log_line &line : host_.logs()) {
		EXPECT_EQ(line.text.find("manifest"), std::string::npos)
			<< line.text;
		EXPECT_EQ(line.text.find("json"), std::string::npos)
			<< line.text;
	}
}

TEST_F(module_test, name_falls_back_to_the_key_without_a_table)
{
	auto free_locale = entry<free_locale_fn>("obs_module_free_locale");
	auto set_locale = entry<set_locale_fn>("obs_module_set_locale");
	auto get_string = entry<get_string_fn>("obs_module_get_string");

	free_locale();
	const char *name = obs_source_get_display_name("green_screen_filter");
	EXPECT_STREQ(name, key);
	EXPECT_TRUE(is_module_literal(name)) << "not the key pointer itself";
	const char *out = nullptr;
	EXPECT_FALSE(get_string(key, &out));
	free_locale(); /* freeing twice is harmless */

	set_locale("en-US");
	EXPECT_STREQ(obs_source_get_display_name("green_screen_filter"),
		     "Green Screen Background");
	ASSERT_TRUE(get_string(key, &out));
	EXPECT_STREQ(out, "Green Screen Background");
}

/* Every locale the module ships gives its own name: a file libobs cannot
 * read (a key left unquoted, a stray byte) falls back to the en-US name
 * beneath it, so each is looked up, and a new file needs its row here. */
TEST_F(module_test, set_locale_replaces_the_table)
{
	auto set_locale = entry<set_locale_fn>("obs_module_set_locale");
	struct {
		const char *locale;
		const char *name;
	} cases[] = {
		{"de-DE", "Green-Screen-Hintergrund"},
		{"en-US", "Green Screen Background"},
		{"es-ES", "Fondo para pantalla verde"},
		{"fr-FR", "Arrière-plan pour fond vert"},
		{"xx-XX", "Green Screen Background"}, /* en-US beneath */
		{"ja-JP", "グリーンバック背景"},
		{"pt-BR", "Fundo para tela verde"},
		{"ru-RU", "Фон для хромакея"},
		{"zh-CN", "绿幕背景"},
	};
	std::set<std::string> looked_up;
	for (const auto &c : cases) {
		set_locale(c.locale);
		EXPECT_STREQ(obs_source_get_display_name("green_screen_filter"),
			     c.name)
			<< c.locale;
		looked_up.insert(std::string(c.locale) + ".ini");
	}
	for (const auto &file : std::filesystem::directory_iterator(
		     std::string(source_data_dir()) + "/locale"))
		EXPECT_TRUE(looked_up.count(file.path().filename().string()))
			<< file.path() << " is shipped but not looked up";

	/* libobs warns once that it has no xx-XX; nothing else may show. */
	std::vector<log_line> problems = host_.problems();
	ASSERT_EQ(problems.size(), 1u);
	EXPECT_NE(problems[0].text.find("'xx-XX'"), std::string::npos);
	host_.clear_logs();

	/* Setting it again and again holds one table: the old one is freed.
	 * Counted once libobs's first frames, which allocate as they go, are
	 * through; after them it draws without allocating. */
	set_locale("de-DE");
	long before = settled_allocs();
	for (int i = 0; i < 20; i++) {
		set_locale("en-US");
		set_locale("de-DE");
	}
	EXPECT_EQ(bnum_allocs(), before);
}
