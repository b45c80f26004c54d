/* Whatever sits on disk, the filter is created, frames render, nothing leaks
 * and libobs says at most a few lines, none of them per frame. One process
 * per case: libobs caches effects by path, and each host is fresh. */

#include "looks.hpp"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>

using namespace tessaline;
using namespace tessaline::test;

namespace fs = std::filesystem;

namespace {

// Serves both as the quoted key in the generated en-US.ini and as the display name expected when
// no translation is found, so its spelling must match the module's own text byte for byte.
const char *const key = "Green Sreen Background";

// Replaces whatever the file held; an empty string leaves a file of zero bytes. The stream is a
// temporary, so it is flushed and closed when the statement ends, before libobs gets to open the
// file.
void write_bytes(const std::string &path, const std::string &bytes)
{
	std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string. Binary mode and rdbuf() keep the bytes as
// they are, which the truncation and effect cases need.
std::string read_bytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// The standard fixes mt19937's sequence, so a seed gives the same "garbage" on each run and a
// failure can be repeated. The low 8 bits of each draw are kept.
std::string random_bytes(size_t n, unsigned seed)
{
	std::mt19937 gen(seed);
	std::string out(n, '\0');
	for (char &c : out)
		c = char(gen() & 0xff);
	return out;
}

/* A solid PNG in any libpng layout: `channels` 1 (grey), 2 (grey + alpha),
 * 3 (RGB) or 4 (RGBA), 8 or 16 bits a sample; `value` per channel in 0..1. */
bool write_png_layout(const std::string &path, uint32_t w, uint32_t h,
		      int channels, int depth, std::vector<double> value)
{
	// Indexed by channels - 1, so the order must stay 1 to 4 channels; `channels` outside that
	// range would read past the table.
	static const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GA,
				    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA};
	FILE *fp = fopen(path.c_str(), "wb");
	if (!fp)
		return false;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING,
						  nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	// libpng's default error handler jumps back to this point when a later call fails, with a
	// nonzero result; this branch then frees both structs, closes the file and reports false.
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		fclose(fp);
		return false;
	}
	png_init_io(png, fp);
	png_set_IHDR(png, info, w, h, depth, types[channels - 1],
		     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
		     PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);

	int bytes = depth / 8;
	// One row is enough: the picture is solid, so the same buffer is written h times below.
	std::vector<uint8_t> row(size_t(w) * channels * bytes);
	for (uint32_t x = 0; x < w; x++)
		for (int c = 0; c < channels; c++) {
			// Scales to the full sample range and rounds to nearest. For 128 / 255.0, 8 bits give
			// 128 and 16 bits give 128 * 257 = 32896, whose two bytes are both 128, so reducing to
			// 8 bits gives the same colour.
			unsigned v =
				unsigned(value[c] * ((1 << depth) - 1) + 0.5);
			uint8_t *p = &row[(size_t(x) * channels + c) * bytes];
			if (bytes == 2) {
				p[0] = uint8_t(v >> 8); /* PNG is big-endian */
				p[1] = uint8_t(v);
			} else {
				p[0] = uint8_t(v);
			}
		}
	for (uint32_t y = 0; y < h; y++)
		png_write_row(png, row.data());
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	// Buffered data may reach the disk only in fclose, so a write that fails late shows up here.
	return fclose(fp) == 0;
}

// Gives three channels without alpha. The RGBA cases append a fourth value themselves, as
// write_png_layout reads value[c] for each channel.
std::vector<double> unit(rgb c)
{
	return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0};
}

/* ImageMagick for the formats libpng does not write. */
void run_convert(const std::string &args)
{
	// The ASSERT leaves only this helper, not the test calling it; bad_picture's body looks at
	// HasFatalFailure() afterwards for that reason.
	std::string cmd = "/usr/bin/convert " + args;
	ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

std::string colour_arg(rgb c)
{
	// The command goes through a shell, which would take the bare parentheses as syntax; hence the
	// single quotes.
	return "'xc:rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) +
	       "," + std::to_string(c[2]) + ")'";
}

/* How long to watch for log lines that come with frames. */
constexpr int watched_frames = 60;

/* Counts every log line from the filter's creation on, then renders
 * `watched_frames` more frames and expects not one line more. */
class bad_input : public real_host_test {
      protected:
	obs_source_t *camera_ = nullptr;

	frame create_and_watch(size_t *lines)
	{
		// The camera goes in and draws first, and only then is the log cleared, so lines caused by
		// the host or the camera are not counted against the filter.
		camera_ = add_camera(camera_frame(256, 144));
		next_frame();
		host_.clear_logs();
		add_filter(camera_);
		/* Decoding a big picture can hold libobs's frames back. */
		frame first = host_.next_frame(30);
		*lines = host_.logs().size();
		// One frame is awaited at a time, so a message logged per frame would add about 60 lines
		// to the count taken above.
		for (int i = 0; i < watched_frames; i++)
			host_.next_frame(1);
		frame last = next_frame();
		EXPECT_EQ(host_.logs().size(), *lines)
			<< "log lines grow with frames";
		for (const log_line &line : host_.logs())
			std::cout << "  libobs: " << line.text << "\n";
		EXPECT_EQ(classify(first, std::nullopt),
			  classify(last, std::nullopt))
			<< "frames differ over time";
		return last;
	}

	// The problem count is read from the host at the time of the call, while `lines` comes from
	// create_and_watch. Both properties end up in GoogleTest's XML or JSON report.
	void report(const std::string &outcome, size_t lines)
	{
		std::cout << "outcome: " << outcome << "; log lines: " << lines
			  << " (" << host_.problems().size()
			  << " warnings or worse)\n";
		RecordProperty("outcome", outcome);
		RecordProperty("log_lines", int(lines));
	}
};

/* ---- the background picture ---- */

enum class picture_outcome {
	none,        /* no picture: the key draws over nothing */
	shown,       /* the screen shows `colour` */
	translucent, /* shown with its own alpha, as the host shows it */
};

// `make` puts the bad file at the given path, whose parent folder exists by then. `colour` is
// compared only for `shown`. `max_warnings` is an upper limit, not an exact count, and 0 also
// switches on the fixture's clean log expectation.
struct picture_case {
	const char *name;
	std::function<void(const std::string &path)> make;
	picture_outcome outcome;
	rgb colour;
	size_t max_warnings;
};

const rgb grey = {128, 128, 128};

// The table is built before the tests run, so each case carries a function and writes its file
// only when its own test starts.
std::vector<picture_case> picture_cases()
{
	// A local that the lambdas outlive: they capture it by copy with [=], and a reference would
	// dangle once this function returns.
	const rgb blue = picture_blue;
	return {
		{"missing",
		 [](const std::string &) {},
		 picture_outcome::none,
		 {},
		 2},
		{"zero_bytes",
		 [](const std::string &p) { write_bytes(p, ""); },
		 picture_outcome::none,
		 {},
		 2},
		{"truncated_png",
		 [](const std::string &p) {
			 ASSERT_TRUE(write_png(p, camera_frame(64, 64)));
			 // A valid picture is written first and its second half cut off, so the PNG signature
			 // still matches and the decoder fails partway through rather than at the first byte.
			 std::string bytes = read_bytes(p);
			 write_bytes(p, bytes.substr(0, bytes.size() / 2));
		 },
		 picture_outcome::none,
		 {},
		 4},
		{"random_bytes",
		 [](const std::string &p) {
			 write_bytes(p, random_bytes(4096, 5));
		 },
		 picture_outcome::none,
		 {},
		 2},
		{"text_file",
		 [](const std::string &p) {
			 write_bytes(p, "This is not a picture.\n");
		 },
		 picture_outcome::none,
		 {},
		 2},
		{"directory",
		 [](const std::string &p) { fs::create_directories(p); },
		 picture_outcome::none,
		 {},
		 2},
		{"one_pixel",
		 [=](const std::string &p) {
			 ASSERT_TRUE(write_png(p, solid_image(1, 1, blue)));
		 },
		 picture_outcome::shown, blue, 0},
		{"8k",
		 [=](const std::string &p) {
			 // At four bytes a pixel this decodes to 7680 * 4320 * 4 = 132,710,400 bytes, about
			 // 127 MiB, which is why create_and_watch waits 30 frames before it takes its first
			 // one.
			 ASSERT_TRUE(
				 write_png(p, solid_image(7680, 4320, blue)));
		 },
		 picture_outcome::shown, blue, 0},
		{"rgb_16_bit",
		 [=](const std::string &p) {
			 ASSERT_TRUE(write_png_layout(p, 32, 32, 3, 16,
						      unit(blue)));
		 },
		 picture_outcome::shown, blue, 0},
		{"rgba_16_bit",
		 [=](const std::string &p) {
			 auto v = unit(blue);
			 v.push_back(1.0);
			 ASSERT_TRUE(write_png_layout(p, 32, 32, 4, 16, v));
		 },
		 picture_outcome::shown, blue, 0},
		{"grey",
		 [](const std::string &p) {
			 ASSERT_TRUE(write_png_layout(p, 32, 32, 1, 8,
						      {128 / 255.0}));
		 },
		 picture_outcome::shown, grey, 0},
		{"grey_with_alpha",
		 [](const std::string &p) {
			 ASSERT_TRUE(write_png_layout(p, 32, 32, 2, 8,
						      {128 / 255.0, 1.0}));
		 },
		 picture_outcome::shown, grey, 0},
		{"rgb_without_alpha",
		 [=](const std::string &p) {
			 ASSERT_TRUE(
				 write_png_layout(p, 32, 32, 3, 8, unit(blue)));
		 },
		 picture_outcome::shown, blue, 0},
		{"rgba_half_transparent",
		 [=](const std::string &p) {
			 auto v = unit(blue);
			 v.push_back(0.5);
			 ASSERT_TRUE(write_png_layout(p, 32, 32, 4, 8, v));
		 },
		 picture_outcome::translucent, blue, 0},
		{"animated_gif",
		 [=](const std::string &p) {
			 /* Two frames: the first is what a filter that never
			  * ticks the image shows. */
			 run_convert("-size 32x32 -delay 10 -loop 0 " +
				     colour_arg(blue) + " " +
				     colour_arg({200, 40, 40}) + " gif:" + p);
		 },
		 picture_outcome::shown, blue, 0},
		{"jpeg_named_png",
		 [=](const std::string &p) {
			 // The "jpeg:" prefix picks the encoder whatever the path's extension says, so content
			 // and name can disagree.
			 run_convert("-size 32x32 -quality 95 " +
				     colour_arg(blue) + " jpeg:" + p);
		 },
		 picture_outcome::shown, blue, 0},
	};
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages;
// otherwise it would dump the struct's raw bytes.
void PrintTo(const picture_case &c, std::ostream *os)
{
	*os << c.name;
}

class bad_picture : public bad_input,
		    public ::testing::WithParamInterface<picture_case> {
      protected:
	// The base class tears down first. remove_all is used because the "directory" case leaves a
	// folder at this path, and the error_code overload does not throw.
	void TearDown() override
	{
		bad_input::TearDown();
		std::error_code ec;
		fs::remove_all(picture_path(), ec);
	}
};

TEST_P(bad_picture, filter_draws_and_stays_quiet)
{
	const picture_case &c = GetParam();
	// Done for "missing" too, so that case lacks the picture alone and not its folder as well.
	fs::create_directories(fs::path(picture_path()).parent_path());
	c.make(picture_path());
	if (HasFatalFailure())
		return;
	expect_clean_log_ = c.max_warnings == 0;

	/* A translucent picture on the screen looks as the host's own image
	 * source shows it over the empty canvas. */
	rgb host_shows{};
	// The reference is taken before the filter exists, at the same pixel (8, 8) that is read
	// later. The item and source are dropped again so that the plain image is not in the frames
	// under test.
	if (c.outcome == picture_outcome::translucent) {
		obs_source_t *image =
			create_image_source("picture", picture_path());
		obs_sceneitem_t *item = add_fullscreen(
			host_.scene(), image, host_.width(), host_.height());
		host_shows = pixel(next_frame(), 8, 8);
		obs_sceneitem_remove(item);
		obs_source_release(image);
	}

	size_t lines = 0;
	frame f = create_and_watch(&lines);
	EXPECT_LE(host_.problems().size(), c.max_warnings);
	// Staying under the limit is not enough: each warning must name the picture's path, so an
	// unrelated one cannot use up the allowance.
	for (const log_line &line : host_.problems())
		EXPECT_NE(line.text.find(picture_path()), std::string::npos)
			<< "a warning not about the picture: " << line.text;

	std::string outcome;
	switch (c.outcome) {
	case picture_outcome::none:
		EXPECT_EQ(classify(f, std::nullopt), look::keyed);
		outcome = "no picture, key drawn";
		break;
	case picture_outcome::shown:
		EXPECT_EQ(classify(f, c.colour), look::keyed)
			<< "screen shows " << pixel(f, 8, 8)[0] << ","
			<< pixel(f, 8, 8)[1] << "," << pixel(f, 8, 8)[2];
		outcome = "picture shown, key drawn";
		break;
	case picture_outcome::translucent:
		EXPECT_EQ(classify(f, host_shows, 1), look::keyed)
			<< "screen shows " << pixel(f, 8, 8)[0] << ","
			<< pixel(f, 8, 8)[1] << "," << pixel(f, 8, 8)[2]
			<< ", the host " << host_shows[0] << ","
			<< host_shows[1] << "," << host_shows[2];
		outcome = "picture shown with its alpha as the host shows it, "
			  "key drawn";
		break;
	}
	rgb p = pixel(f, 8, 8);
	outcome += "; screen pixel " + std::to_string(p[0]) + "," +
		   std::to_string(p[1]) + "," + std::to_string(p[2]);
	report(outcome, lines);
}

// The generator's names must be unique and hold only letters, digits and underscores. They end the
// test's full name, as in cases/bad_picture.filter_draws_and_stays_quiet/missing, by which a
// single case can be run.
INSTANTIATE_TEST_SUITE_P(cases, bad_picture,
			 ::testing::ValuesIn(picture_cases()),
			 [](const auto &info) {
				 return std::string(info.param.name);
			 });

/* ---- the effect file ---- */

/* A small keyer of our own, so that the cases below can break it in
 * known places whatever the shipped effect looks like. */
const char *const small_keyer = R"(
uniform float4x4 ViewProj;
uniform texture2d image;
uniform texture2d target;
sampler_state s { Filter = Point; AddressU = Clamp; AddressV = Clamp; };
struct V { float4 pos : POSITION; float2 uv : TEXCOORD0; };
V VS(V v) { V o; o.pos = mul(float4(v.pos.xyz, 1.0), ViewProj); o.uv = v.uv; return o; }
float4 PS(V v) : TARGET
{
	float4 c = image.Sample(s, v.uv);
	float k = step(max(c.r, c.b) + 0.2, c.g);
	return lerp(c, target.Sample(s, v.uv), k);
}
technique Draw { pass { vertex_shader = VS(v); pixel_shader = PS(v); } }
)";

// Changes the first match only. A pattern that is not found fails the test, so an edit to
// small_keyer cannot quietly turn a broken case into an intact one.
std::string replaced(std::string text, const std::string &from,
		     const std::string &to)
{
	size_t at = text.find(from);
	EXPECT_NE(at, std::string::npos) << from;
	if (at != std::string::npos)
		text.replace(at, from.size(), to);
	return text;
}

struct effect_case {
	const char *name;
	/* The file's content from the shipped effect; nullopt removes it. */
	std::function<std::optional<std::string>(const std::string &)> content;
	look expected;
	size_t max_warnings;
};

std::vector<effect_case> effect_cases()
{
	using text = std::optional<std::string>;
	// text() and text("") differ: the first is nullopt and removes the file, the second leaves it
	// there with no content.
	return {
		{"missing", [](const std::string &) { return text(); },
		 look::passed_through, 0},
		{"empty", [](const std::string &) { return text(""); },
		 look::passed_through, 1},
		{"syntax_error",
		 [](const std::string &) {
			 /* The technique is never closed: libobs's parser
			  * gives up and there is no effect. */
			 std::string t = small_keyer;
			 return text(t.substr(0, t.rfind('}')));
		 },
		 look::passed_through, 2},
		{"shader_does_not_compile",
		 [](const std::string &) {
			 /* Parses, but the GLSL has an unknown function. */
			 return text(replaced(small_keyer, "step(", "stepp("));
		 },
		 look::passed_through, 4},
		{"shader_syntax_error",
		 [](const std::string &) {
			 /* libobs's parser passes it on to GLSL, which fails.
			  */
			 return text(replaced(small_keyer,
					      "float k =", "float k = (("));
		 },
		 look::passed_through, 4},
		{"no_draw_technique",
		 [](const std::string &) {
			 /* libobs would draw nothing through it. */
			 return text(replaced(small_keyer, "technique Draw",
					      "technique Other"));
		 },
		 look::passed_through, 0},
		{"no_target_parameter",
		 [](const std::string &) {
			 /* The key still draws; nothing is bound. */
			 std::string t =
				 replaced(small_keyer, "texture2d target",
					  "texture2d backdrop");
			 // Declaration and use are renamed together, so the shader still compiles and only the
			 // name `target` is gone.
			 return text(replaced(t, "target.Sample",
					      "backdrop.Sample"));
		 },
		 look::keyed, 0},
		{"target_of_wrong_type",
		 [](const std::string &) {
			 /* The picture's handle lands in a float; the shader
			  * leaves it unread, so what it holds cannot show. */
			 std::string t =
				 replaced(small_keyer, "texture2d target",
					  "float target");
			 // A float has no Sample method, so the call must go too. Keyed pixels then come out
			 // as opaque black instead of the picture.
			 return text(replaced(t, "target.Sample(s, v.uv)",
					      "float4(0.0, 0.0, 0.0, 1.0)"));
		 },
		 look::keyed, 0},
		{"very_large",
		 [](const std::string &shipped) {
			 // Each comment line is 104 bytes, so the loop stops after 80,660 lines, at 8,388,640
			 // bytes, just over 8 MiB. The shipped effect follows unchanged, so the key must still
			 // draw.
			 std::string big;
			 std::string line =
				 "// " + std::string(100, '.') + "\n";
			 while (big.size() < (size_t(8) << 20))
				 big += line;
			 return text(big + shipped);
		 },
		 look::keyed, 0},
	};
}

void PrintTo(const effect_case &c, std::ostream *os)
{
	*os << c.name;
}

class bad_effect : public bad_input,
		   public ::testing::WithParamInterface<effect_case> {
      protected:
	// The shipped text is read before the file is overwritten or removed in place. This has to
	// happen before create_and_watch adds the filter, which would otherwise get the intact effect.
	void prepare_data() override
	{
		std::string path = data_dir_ + "/chromakey.effect";
		std::optional<std::string> text =
			GetParam().content(read_bytes(path));
		if (text)
			write_bytes(path, *text);
		else
			fs::remove(path);
	}
};

TEST_P(bad_effect, filter_draws_and_stays_quiet)
{
	const effect_case &c = GetParam();
	// The picture is a good one here, so a wrong look can be put down to the effect file.
	write_picture(solid_image(32, 32, picture_blue));
	expect_clean_log_ = c.max_warnings == 0;

	size_t lines = 0;
	frame f = create_and_watch(&lines);
	EXPECT_LE(host_.problems().size(), c.max_warnings);
	look got = classify(f, std::nullopt);
	EXPECT_EQ(got, c.expected) << look_name(got);
	// One pixel near the corner, where the screen is, and one in the middle, where the foreground
	// is; they go into the report to tell what was drawn.
	rgb screen = pixel(f, 8, 8), fg = pixel(f, f.width / 2, f.height / 2);
	report(std::string(look_name(got)) + "; screen " +
		       std::to_string(screen[0]) + "," +
		       std::to_string(screen[1]) + "," +
		       std::to_string(screen[2]) + ", foreground " +
		       std::to_string(fg[0]) + "," + std::to_string(fg[1]) +
		       "," + std::to_string(fg[2]),
	       lines);
}

INSTANTIATE_TEST_SUITE_P(cases, bad_effect, ::testing::ValuesIn(effect_cases()),
			 [](const auto &info) {
				 return std::string(info.param.name);
			 });

/* ---- the locale data ---- */

struct locale_case {
	const char *name;
	/* en-US.ini's content; nullopt removes the whole locale folder. */
	std::optional<std::string> en_us;
	std::string expected_name;
	size_t max_warnings;
};

// 65,536 bytes, used both in the ini file and as the expected name, so a value cut short at any
// length fails the comparison.
const std::string long_value(64 * 1024, 'x');

std::vector<locale_case> locale_cases()
{
	std::string quoted = std::string("\"") + key + "\"";
	return {
		/* libobs warns once that it found no en-US text. */
		{"no_locale_folder", std::nullopt, key, 1},
		{"empty_file", "", key, 1},
		{"garbage_bytes", random_bytes(4096, 7), key, 0},
		{"very_long_value", quoted + "=\"" + long_value + "\"\n",
		 long_value, 0},
		{"key_without_value", quoted + "=\n", key, 0},
		{"key_alone", quoted + "\n", key, 0},
	};
}

void PrintTo(const locale_case &c, std::ostream *os)
{
	*os << c.name;
}

// Built on real_host_test directly: what counts here is log lines per name lookup, not per frame.
class bad_locale : public real_host_test,
		   public ::testing::WithParamInterface<locale_case> {
      protected:
	void prepare_data() override
	{
		const locale_case &c = GetParam();
		if (c.en_us)
			write_bytes(data_dir_ + "/locale/en-US.ini", *c.en_us);
		else
			fs::remove_all(data_dir_ + "/locale");
	}
};

TEST_P(bad_locale, name_falls_back_to_the_key)
{
	const locale_case &c = GetParam();
	expect_clean_log_ = c.max_warnings == 0;
	// The log is not cleared first: locale warnings come while the module loads, before this body
	// runs, and they are the ones being counted.
	EXPECT_LE(host_.problems().size(), c.max_warnings);
	for (const log_line &line : host_.problems())
		std::cout << "  libobs: " << line.text << "\n";
	std::string name = obs_source_get_display_name("green_screen_filter");
	EXPECT_EQ(name, c.expected_name);
	/* Asked again and again: no line per lookup. */
	size_t lines = host_.logs().size();
	for (int i = 0; i < 100; i++)
		obs_source_get_display_name("green_screen_filter");
	EXPECT_EQ(host_.logs().size(), lines);

	// A bad locale must not harm the drawing either, so the filter is also run once with a good
	// picture and has to show its blue.
	write_picture(solid_image(32, 32, picture_blue));
	obs_source_t *camera = add_camera(camera_frame(256, 144));
	add_filter(camera);
	EXPECT_EQ(classify(next_frame(), picture_blue), look::keyed);

	// Names of up to 40 bytes are printed whole; the long one becomes "xxxxxxxx... (65536 bytes)".
	std::string shown = name.size() > 40
				    ? name.substr(0, 8) + "... (" +
					      std::to_string(name.size()) +
					      " bytes)"
				    : name;
	std::cout << "outcome: name \"" << shown << "\"; log lines: " << lines
		  << "\n";
	RecordProperty("outcome", shown);
}

INSTANTIATE_TEST_SUITE_P(cases, bad_locale, ::testing::ValuesIn(locale_cases()),
			 [](const auto &info) {
				 return std::string(info.param.name);
			 });

} // namespace
