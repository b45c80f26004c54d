/* Runs tessaline-preview as a separate process, the way a user does, with
 * the tests' copy of the module, and reads back the PNG files it writes. */

#include "fixture.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace tessaline::test {
namespace {

// What one run of the command left behind. A status of -1 means it did not exit normally, so it
// matches none of the exit codes the cases want.
struct run_result {
	int status = -1;
	std::string out;
	std::string err;
};

// A final newline adds no empty entry: "a\n" gives one line, "a\n\n" two and empty text none. The
// checks for a one-line message count on this.
std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> out;
	std::stringstream ss(text);
	for (std::string line; std::getline(ss, line);)
		out.push_back(line);
	return out;
}

// Gives each case a new work directory with a camera frame in it, and puts a plain blue picture at
// the path the filter reads. That path is not taken from dir_, so TearDown removes the picture
// separately.
class preview : public ::testing::Test {
      protected:
	void SetUp() override
	{
		// mkdtemp writes the final name over the Xs, so this has to be a writable array and not a
		// pointer to a literal.
		char tmpl[] = "/tmp/tessaline-preview-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		camera_ = dir_ + "/camera.png";
		ASSERT_TRUE(write_png(camera_, camera_frame(w_, h_)));
		fs::create_directories(fs::path(picture_path()).parent_path());
		ASSERT_TRUE(write_png(picture_path(),
				      solid_image(64, 36, picture_blue)));
	}

	void TearDown() override
	{
		fs::remove_all(dir_);
		std::error_code ec;
		// A case may have removed the picture already, for which remove just returns false; the
		// error_code form keeps other failures from throwing out of TearDown.
		fs::remove(picture_path(), ec);
	}

	/* `env` is put before the command, e.g. "-u DISPLAY". */
	run_result run(const std::vector<std::string> &args,
		       const std::string &env = "")
	{
		/* A preview that hangs fails its case rather than the run. */
		std::string cmd = "timeout 60 env " + env + " " +
				  quote(TESSALINE_PREVIEW);
		// Arguments are quoted one by one, but env goes in raw: the shell splits it into words and
		// expands a "$PATH" in it. timeout and env themselves are found through the shell's own
		// PATH, before env changes it.
		for (const std::string &a : args)
			cmd += " " + quote(a);
		// Each run writes over the same two files, so their text is read into the result before
		// another run can start. With /dev/null as its input the command cannot wait for a
		// terminal.
		cmd += " >" + quote(dir_ + "/out.txt") + " 2>" +
		       quote(dir_ + "/err.txt") + " </dev/null";
		run_result r;
		int rc = system(cmd.c_str());
		// system() returns a wait status, in which exit code 1 is 256, so the code has to be taken
		// out. A run cut off by timeout shows as 124.
		r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
		r.out = slurp(dir_ + "/out.txt");
		r.err = slurp(dir_ + "/err.txt");
		return r;
	}

	// Puts the tests' module and data directory in front of the caller's arguments. Without them
	// the preview looks for an installed module, as the not_installed case shows.
	std::vector<std::string> with_module(std::vector<std::string> args)
	{
		args.insert(args.begin(), {"--module", module_path(), "--data",
					   source_data_dir()});
		return args;
	}

	/* Background replaced by the picture, foreground block kept. */
	void expect_keyed(const std::string &png, uint32_t w, uint32_t h)
	{
		// Samples two opposite corners and the centre; at 192x108 these are (2,2), (189,105) and
		// (96,54). An ASSERT here leaves only this helper, and the calling test goes on.
		rgba_image image;
		ASSERT_TRUE(read_png(png, &image)) << png;
		// The size is settled before any pixel is read, because at() computes offsets from w and
		// not from the image's own width.
		ASSERT_EQ(image.width, w);
		ASSERT_EQ(image.height, h);
		auto at = [&](uint32_t x, uint32_t y) {
			// Rows follow each other at four bytes a pixel: (2,2) at width 192 is byte (2 * 192 +
			// 2) * 4 = 1544. Alpha is not looked at.
			const uint8_t *p = &image.rgba[(size_t(y) * w + x) * 4];
			return rgb{p[0], p[1], p[2]};
		};
		EXPECT_TRUE(near(at(2, 2), picture_blue, 6)) << png;
		EXPECT_TRUE(near(at(w - 3, h - 3), picture_blue, 6)) << png;
		EXPECT_TRUE(near(at(w / 2, h / 2), skin, 6)) << png;
	}

	uint32_t w_ = 192;
	uint32_t h_ = 108;
	std::string dir_;
	std::string camera_;
};

TEST_F(preview, picture_has_the_screen_replaced)
{
	run_result r = run(with_module({camera_, dir_ + "/shot.png"}));
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_NE(r.out.find("wrote " + dir_ + "/shot.png (192x108)"),
		  std::string::npos)
		<< r.out;
	expect_keyed(dir_ + "/shot.png", w_, h_);
}

TEST_F(preview, size_option_sets_the_canvas)
{
	// Half the camera frame's 192x108 both ways, so the shape is kept and the centre, now (48,27),
	// still falls on the block.
	run_result r = run(
		with_module({"--size", "96x54", camera_, dir_ + "/small.png"}));
	ASSERT_EQ(r.status, 0) << r.err;
	expect_keyed(dir_ + "/small.png", 96, 54);
}

/* libobs needs a display: without DISPLAY the command runs itself under
 * xvfb-run, and its exit status and messages stay its own. An `rm` that
 * takes half a second keeps xvfb-run in its clean-up when Xvfb would reset
 * after the preview leaves; a reset's signal there turns the exit status
 * into xvfb-run's 5. */
TEST_F(preview, runs_without_a_display)
{
	fs::create_directories(dir_ + "/bin");
	{
		// The inner block closes the stream, so the script is complete on disk before anything
		// runs it.
		std::ofstream rm(dir_ + "/bin/rm");
		// The real rm is called by its full path; a bare rm would find this script again through
		// the changed PATH.
		rm << "#!/bin/sh\nsleep 0.5\nexec /bin/rm \"$@\"\n";
	}
	// A file made by ofstream has no execute bit, and without one the PATH search would pass over
	// it.
	fs::permissions(dir_ + "/bin/rm", fs::perms::owner_all);
	// The colon is inside the quoted part and "$PATH" outside it, so the shell joins this folder
	// to the front of its own PATH.
	const std::string slow_rm =
		"PATH=" + quote(dir_ + "/bin:") + "\"$PATH\"";

	run_result r = run(with_module({camera_, dir_ + "/shot.png"}),
			   "-u DISPLAY " + slow_rm);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	expect_keyed(dir_ + "/shot.png", w_, h_);

	// The second run has to fail: with no picture the preview exits 1 with one line, and both must
	// come through xvfb-run unchanged.
	fs::remove(picture_path());
	r = run(with_module({camera_, dir_ + "/missing.png"}),
		"-u DISPLAY " + slow_rm);
	EXPECT_EQ(r.status, 1) << r.err;
	EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
}

/* The command quiets Mesa's EGL messages only when the user has not chosen
 * a level of their own. */
TEST_F(preview, keeps_the_users_egl_log_level)
{
	run_result r = run(with_module({camera_, dir_ + "/shot.png"}),
			   "EGL_LOG_LEVEL=debug");
	ASSERT_EQ(r.status, 0) << r.err;
	// Only searched for, unlike the other successful runs of a still picture, whose stderr must be
	// empty: here the debug messages are wanted.
	EXPECT_NE(r.err.find("libEGL debug: "), std::string::npos) << r.err;
	expect_keyed(dir_ + "/shot.png", w_, h_);
}

/* A 30-frame clip of the camera frame whose block is grey 8n in frame n, so
 * each written file tells which frame it shows. */
struct video_case {
	const char *name;
	const char *encoding; /* ffmpeg output options */
	const char *file;
	long every; /* 0: no --every */
	// Frame numbers in the clip, counted from 0 and rising. They give the file names, the written
	// count and the grey to expect.
	std::vector<unsigned> frames;
};

// The frames that --every step should write from the 30-frame clip: a step of 7 gives 0, 7, 14, 21
// and 28. A step of 0 would never end.
std::vector<unsigned> every(unsigned step)
{
	std::vector<unsigned> out;
	for (unsigned n = 0; n < 30; n += step)
		out.push_back(n);
	return out;
}

/* ffv1 is lossless; H.264 with B-frames holds frames back in the decoder
 * until the end of the file. */
const char *const ffv1 = "-c:v ffv1 -pix_fmt bgr0";
// Neighbouring frames differ by only 8 levels of grey, so the encoding must keep colours close; qp
// 0 and full-resolution chroma do that.
const char *const h264 = "-c:v libx264 -qp 0 -pix_fmt yuv444p -bf 3 -g 12";

// The last H.264 row wants frame 29 too, so it fails if the frames still held in the decoder at
// the end of the file are lost.
const video_case video_cases[] = {
	{"first_frame_without_every", ffv1, "clip.mkv", 0, {0}},
	{"every_frame", ffv1, "clip.mkv", 1, every(1)},
	{"every_4th", ffv1, "clip.mkv", 4, every(4)},
	{"every_7th_h264_with_b_frames", h264, "clip.mp4", 7, every(7)},
	{"every_frame_h264_with_b_frames", h264, "clip.mp4", 1, every(1)},
};

// googletest finds this by the argument's type, so it must stay in the same namespace as
// video_case; otherwise a failure prints the struct's raw bytes.
void PrintTo(const video_case &c, std::ostream *os)
{
	*os << c.name;
}

class preview_video : public preview,
		      public ::testing::WithParamInterface<video_case> {};

TEST_P(preview_video, writes_each_frame_asked_for_once)
{
	const video_case &c = GetParam();
	std::string video = dir_ + "/" + c.file;
	/* The camera frame's layout: screen green, the middle third a block
	 * (in_foreground_block), grey 8n in frame n. */
	std::string block = "between(X,W/3,2*W/3-1)*between(Y,H/4,3*H/4-1)";
	// Builds the geq expression for one colour channel: 8*N inside the block, the screen's value
	// outside. At 192x108 the block is X 64 to 127 and Y 27 to 80. The single quotes keep ffmpeg
	// from taking the commas as the end of a filter. The greys reach 8 * 29 = 232, which still
	// fits in 8 bits.
	auto plane = [&](int screen) {
		return "'if(" + block + ",8*N," + std::to_string(screen) + ")'";
	};
	// 30 frames a second for one second makes the 30 frames, and gbrp lets geq set red, green and
	// blue directly.
	std::string graph =
		"color=black:s=192x108:r=30:d=1,format=gbrp,geq=r=" +
		plane(screen_green[0]) + ":g=" + plane(screen_green[1]) +
		":b=" + plane(screen_green[2]);
	// The graph is quoted because its own single quotes must reach ffmpeg; the encoding is not, so
	// that the shell splits it into separate options.
	std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i " +
			  quote(graph) + " " + c.encoding + " " + quote(video);
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;

	std::vector<std::string> args = {video, dir_ + "/f.png"};
	if (c.every)
		args.insert(args.begin(), {"--every", std::to_string(c.every)});
	run_result r = run(with_module(args));
	ASSERT_EQ(r.status, 0) << r.err;

	std::vector<std::string> want;
	if (c.every) {
		// The search has no ^, so other messages may come before the summary. For every 7th frame
		// it must say 30 read and 5 written.
		EXPECT_TRUE(std::regex_search(
			r.err,
			std::regex("tessaline-preview: 30 frames read, " +
				   std::to_string(c.frames.size()) +
				   " written\n$")))
			<< r.err;
		for (unsigned n : c.frames) {
			char name[32];
			// Files carry the frame's number in the clip, not a running count: the second file of
			// every 7th is f-000007.png. The zero padding makes name order the same as frame
			// order, which the sorted comparison below needs.
			snprintf(name, sizeof(name), "f-%06u.png", n);
			want.push_back(name);
		}
	} else {
		EXPECT_EQ(r.err, "");
		want.push_back("f.png");
	}
	// Only names starting with f count as output, which passes over camera.png, the clip, out.txt
	// and err.txt. Any other file put in the work directory must not start with f.
	std::vector<std::string> written;
	for (const auto &entry : fs::directory_iterator(dir_))
		if (entry.path().filename().string().rfind("f", 0) == 0)
			written.push_back(entry.path().filename().string());
	// directory_iterator gives no fixed order.
	std::sort(written.begin(), written.end());
	// Comparing the whole lists catches missing and extra files alike, and stops before the loop
	// would open a file that is not there.
	ASSERT_EQ(written, want);

	for (size_t i = 0; i < want.size(); i++) {
		rgba_image image;
		std::string png = dir_ + "/" + want[i];
		ASSERT_TRUE(read_png(png, &image)) << png;
		ASSERT_EQ(image.width, w_);
		ASSERT_EQ(image.height, h_);
		auto at = [&](uint32_t x, uint32_t y) {
			const uint8_t *p =
				&image.rgba[(size_t(y) * w_ + x) * 4];
			return rgb{p[0], p[1], p[2]};
		};
		// Frame 28 gives 224. The tolerance of 3 is less than half the step of 8, so a
		// neighbouring frame cannot pass for this one.
		int grey = int(8 * c.frames[i]);
		EXPECT_TRUE(near(at(w_ / 2, h_ / 2), {grey, grey, grey}, 3))
			<< want[i] << " is not frame " << c.frames[i];
		EXPECT_TRUE(near(at(2, 2), picture_blue, 6)) << want[i];
	}
}

INSTANTIATE_TEST_SUITE_P(cases, preview_video, ::testing::ValuesIn(video_cases),
			 [](const ::testing::TestParamInfo<video_case> &info) {
				 // The name becomes part of the test's name, so each row needs a unique one made
				 // of letters, digits and underscores.
				 return std::string(info.param.name);
			 });

struct error_case {
	const char *name;
	std::vector<std::string> args; /* @ stands for the work dir */
	const char *env;
	// 2 for a usage error, 1 for a failure after the arguments were accepted.
	int status;
	// A pattern without a final $ checks only how stderr begins.
	const char *err; /* regex for the whole of stderr */
};

/* Usage errors give the GNU-style two lines; every failure after that one
 * line on stderr. */
const error_case error_cases[] = {
	{"no_operands",
	 {},
	 "",
	 2,
	 "^tessaline-preview: missing INPUT and OUTPUT\nTry "
	 "'tessaline-preview --help' for more information\\.\n$"},
	{"unknown_option",
	 {"--frobnicate", "@/camera.png", "@/o.png"},
	 "",
	 2,
	 "^tessaline-preview: unknown option '--frobnicate'\nTry "},
	{"every_zero",
	 {"--every", "0", "@/camera.png", "@/o.png"},
	 "",
	 2,
	 "^tessaline-preview: invalid --every '0'"},
	{"bad_size",
	 {"--size", "100", "@/camera.png", "@/o.png"},
	 "",
	 2,
	 "^tessaline-preview: invalid --size '100'"},
	/* What obs_reset_video refuses, or draws at another size. */
	{"size_2x2",
	 {"--size", "2x2", "@/camera.png", "@/o.png"},
	 "",
	 2,
	 "^tessaline-preview: invalid --size '2x2': want WIDTHxHEIGHT, width 4 "
	 "to 16384 in steps of 4, height 2 to 16384 even\nTry "},
	{"size_3x3",
	 {"--size", "3x3", "@/camera.png", "@/o.png"},
	 "",
	 2,
	 "^tessaline-preview: invalid --size '3x3'"},
	{"size_2x100",
	 {"--size", "2x100", "@/camera.png", "@/o.png"},
	 "",
	 2,
	 "^tessaline-preview: invalid --size '2x100'"},
	{"size_width_not_a_multiple_of_4",
	 {"--size", "6x6", "@/camera.png", "@/o.png"},
	 "",
	 2,
	 "^tessaline-preview: invalid --size '6x6'"},
	{"size_too_wide",
	 {"--size", "16388x4", "@/camera.png", "@/o.png"},
	 "",
	 2,
	 "^tessaline-preview: invalid --size '16388x4'"},
	{"missing_value",
	 {"@/camera.png", "@/o.png", "--module"},
	 "",
	 2,
	 "^tessaline-preview: option '--module' needs a value\n"},
	{"missing_input",
	 {"@/nothing.png", "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot read input '.*/nothing\\.png': No such "
	 "file or directory\n$"},
	{"input_is_a_directory",
	 {"@", "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot read input '.*': it is a directory\n$"},
	{"input_is_a_fifo",
	 {"@/fifo.png", "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot read input '.*/fifo\\.png': it is not a "
	 "regular file\n$"},
	{"input_not_a_picture",
	 {"@/junk.png", "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot decode '.*/junk\\.png' as a picture: "
	 ".+\n$"},
	{"input_not_a_video",
	 {"@/junk.mp4", "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot decode '.*/junk\\.mp4' as a video: "
	 "Invalid data found when processing input\n$"},
	{"input_3_pixels_wide",
	 {"@/narrow.png", "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot show '.*/narrow\\.png' at its own size "
	 "3x10: libobs draws at least 4x2; give a larger --size\n$"},
	{"input_1_pixel_high",
	 {"@/flat.png", "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot show '.*/flat\\.png' at its own size "
	 "40x1: libobs draws at least 4x2; give a larger --size\n$"},
	{"input_too_wide",
	 {"--size", "64x36", "@/wide.png", "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot show '.*/wide\\.png': it is 17000x4, and "
	 "libobs takes at most 16384 pixels a side\n$"},
	{"output_folder_missing",
	 {"@/camera.png", "@/no/such/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot write '.*/no/such/o\\.png': No such file "
	 "or directory\n$"},
	{"module_missing",
	 {"--module", "@/none.so", "@/camera.png", "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot read module '.*/none\\.so': No such file "
	 "or directory\n$"},
	{"module_not_a_library",
	 {"--module", "@/junk.so", "--data", "<data>", "@/camera.png",
	  "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot load the module '.*/junk\\.so': "
	 ".*junk\\.so: .+\n$"},
	{"module_without_the_filter",
	 {"--module", "/usr/lib/x86_64-linux-gnu/obs-plugins/obs-filters.so",
	  "--data", "<data>", "@/camera.png", "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: the module '.*obs-filters\\.so' has no "
	 "green_screen_filter\n$"},
	{"data_dir_missing",
	 {"--module", "<module>", "--data", "@/none", "@/camera.png",
	  "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: the data directory '.*/none' does not exist\n$"},
	{"data_dir_without_effect",
	 {"--module", "<module>", "--data", "@/empty", "@/camera.png",
	  "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: the module's data directory '.*/empty' has no "
	 "chromakey\\.effect\n$"},
	{"effect_does_not_parse",
	 {"--module", "<module>", "--data", "@/broken", "@/camera.png",
	  "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: the effect '.*/broken/chromakey\\.effect' does "
	 "not compile: .*\n$"},
	{"no_picture",
	 {"--module", "<module>", "--data", "<data>", "@/camera.png",
	  "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: no background picture at '<picture>': the "
	 "filter reads its picture from there; put an image \\(PNG, JPEG, "
	 "\\.\\.\\.\\) at that path\n$"},
	{"picture_not_an_image",
	 {"--module", "<module>", "--data", "<data>", "@/camera.png",
	  "@/o.png"},
	 "",
	 1,
	 "^tessaline-preview: cannot read the background picture "
	 "'<picture>': libobs's image loader rejects it\n$"},
	{"not_installed",
	 {"@/camera.png", "@/o.png"},
	 "-u OBS_PLUGINS_PATH -u XDG_CONFIG_HOME HOME=@",
	 1,
	 "^tessaline-preview: obs-tessaline-plugin is not installed \\(looked "
	 "in /usr/lib/x86_64-linux-gnu/obs-plugins, .*/bin/64bit\\); install "
	 "it or give --module FILE\n$"},
	{"no_display_no_xvfb_run",
	 {"--module", "<module>", "--data", "<data>", "@/camera.png",
	  "@/o.png"},
	 "-u DISPLAY PATH=@/empty",
	 1,
	 "^tessaline-preview: no X display \\(DISPLAY is unset\\) and "
	 "xvfb-run cannot run: No such file or directory; install the xvfb "
	 "and xauth packages or set DISPLAY\n$"},
};

void PrintTo(const error_case &c, std::ostream *os)
{
	*os << c.name;
}

// Adds the placeholders that let the static table name paths known only when a case runs.
class preview_error : public preview,
		      public ::testing::WithParamInterface<error_case> {
      protected:
	std::string expand(std::string s)
	{
		// Replaces until the key is gone, so a value must not contain its own key or the loop
		// would not end. "@" is put in last and would also be replaced inside the paths already
		// put in, so those must not contain one.
		auto put = [&](const std::string &key, const std::string &v) {
			for (size_t at;
			     (at = s.find(key)) != std::string::npos;)
				s.replace(at, key.size(), v);
		};
		put("<module>", module_path());
		put("<data>", source_data_dir());
		put("<picture>", picture_path());
		put("@", dir_);
		return s;
	}
};

TEST_P(preview_error, fails_with_one_clear_line)
{
	const error_case &c = GetParam();
	std::string name = c.name;
	// This case expects the search of the system's plug-in folder to find nothing, which cannot
	// hold where the module is installed.
	if (name == "not_installed" &&
	    fs::exists("/usr/lib/x86_64-linux-gnu/obs-plugins/"
		       "obs-tessaline-plugin.so")) {
		GTEST_SKIP() << "the module is installed on this system";
	}

	{
		// The bad inputs are made for every case, whether or not its row names them. The block
		// closes the stream so that the copies below get the full text.
		std::ofstream junk(dir_ + "/junk.png");
		junk << "not a picture at all\n";
	}
	// The same bytes under another extension: the .png is reported as a bad picture and this one
	// as a bad video.
	fs::copy_file(dir_ + "/junk.png", dir_ + "/junk.mp4");
	// Nothing ever writes to this fifo, so a preview that simply opened it for reading would block
	// until the timeout.
	ASSERT_EQ(mkfifo((dir_ + "/fifo.png").c_str(), 0600), 0);
	// One frame is under the least width of 4 and the next under the least height of 2, each with
	// its other side large enough, so each limit is tested alone.
	ASSERT_TRUE(write_png(dir_ + "/narrow.png", camera_frame(3, 10)));
	ASSERT_TRUE(write_png(dir_ + "/flat.png", camera_frame(40, 1)));
	// 17000 is over the limit of 16384. The row also gives a small --size, which shows that the
	// limit holds for the input and not just for the canvas.
	if (name == "input_too_wide") {
		ASSERT_TRUE(
			write_png(dir_ + "/wide.png", camera_frame(17000, 4)));
	}
	fs::copy_file(dir_ + "/junk.png", dir_ + "/junk.so");
	// Serves twice: as a data directory without the effect, and as a PATH on which xvfb-run cannot
	// be found.
	fs::create_directories(dir_ + "/empty");
	fs::create_directories(dir_ + "/broken");
	{
		// Neither brace is closed, so the effect cannot parse.
		std::ofstream effect(dir_ + "/broken/chromakey.effect");
		effect << "technique Draw { pass {\n";
	}
	if (name == "no_picture")
		fs::remove(picture_path());
	// SetUp has already put the blue picture there, and copy_file would throw without
	// overwrite_existing.
	if (name == "picture_not_an_image")
		fs::copy_file(dir_ + "/junk.png", picture_path(),
			      fs::copy_options::overwrite_existing);

	std::vector<std::string> args;
	for (const std::string &a : c.args)
		args.push_back(expand(a));
	// Arguments, environment and the wanted pattern all go through expand, so they name the same
	// work directory.
	run_result r = run(args, expand(c.env));
	EXPECT_EQ(r.status, c.status) << r.err;
	std::string want = expand(c.err);
	EXPECT_TRUE(std::regex_search(r.err, std::regex(want)))
		<< "stderr: " << r.err << "want: " << want;
	// Usage errors are left out because they print a second line that points to --help.
	if (c.status == 1) {
		EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
	}
	// A failed run must not leave an output file behind.
	EXPECT_FALSE(fs::exists(dir_ + "/o.png"));
}

INSTANTIATE_TEST_SUITE_P(cases, preview_error, ::testing::ValuesIn(error_cases),
			 [](const ::testing::TestParamInfo<error_case> &info) {
				 return std::string(info.param.name);
			 });

TEST_F(preview, help_follows_the_conventions)
{
	run_result r = run({"--help"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	// rfind with position 0 can match only at the start, so this asks that the help begin with the
	// usage line.
	EXPECT_EQ(r.out.rfind("Usage: tessaline-preview [OPTION]... INPUT "
			      "OUTPUT.png\n",
			      0),
		  0u)
		<< r.out;
	for (const char *opt : {"--module", "--data", "--every", "--size",
				"--fps", "--quiet", "--help", "--version"})
		EXPECT_NE(r.out.find(opt), std::string::npos) << opt;

	r = run({"--version"});
	EXPECT_EQ(r.status, 0);
	// regex_match covers the whole output, so text before or after the one version line fails,
	// unlike the searches above.
	EXPECT_TRUE(std::regex_match(
		r.out,
		std::regex("tessaline-preview [0-9]+\\.[0-9]+\\.[0-9]+\n")))
		<< r.out;
}

} // namespace
} // namespace tessaline::test
