/* The filter in a Flatpak-like sandbox (sandbox.sh, bubblewrap): the preview
 * draws a camera frame through the module there, with one picture where the
 * system's copy is seen from inside a Flatpak (under /run/host) and another
 * at the module's built-in path, and the PNG it writes shows which one the
 * filter read. */

#include "fixture.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace tessaline::test {
namespace {

constexpr rgb host_magenta = {200, 40, 160}; /* at /run/host + the path */
constexpr rgb plain_blue = picture_blue;     /* at the built-in path */

struct module_build {
	const char *binary;
	const char *picture; /* its built-in picture path */
};

/* The default build's path, in the system's /usr, and one in the build
 * tree, which stands for a path of the user's (/home keeps its paths in a
 * Flatpak with --filesystem=host, as the build tree does here). */
const module_build usr_module = {TESSALINE_USR_MODULE, TESSALINE_USR_PICTURE};
const module_build tree_module = {TESSALINE_TREE_MODULE,
				  TESSALINE_TREE_PICTURE};

enum class shown { host_copy, plain_copy, none };

struct sandbox_case {
	const char *name;
	bool flatpak; /* /.flatpak-info in the sandbox */
	const module_build *module;
	bool host_copy;  /* a picture at /run/host + the built-in path */
	bool plain_copy; /* a picture at the built-in path */
	shown want;
	const char *read_from; /* the path the filter reads ("" = built-in) */
};

const sandbox_case cases[] = {
	{"flatpak_reads_the_system_picture_under_run_host", true, &usr_module,
	 true, true, shown::host_copy, "/run/host" TESSALINE_USR_PICTURE},
	{"outside_a_flatpak_the_built_in_path_as_before", false, &usr_module,
	 true, true, shown::plain_copy, ""},
	/* The runtime's /usr is no fallback: a picture there is none of the
	 * user's. */
	{"flatpak_without_the_system_picture_shows_none", true, &usr_module,
	 false, true, shown::none, "/run/host" TESSALINE_USR_PICTURE},
	{"outside_a_flatpak_run_host_is_not_read", false, &usr_module, true,
	 false, shown::none, ""},
	{"flatpak_reads_a_path_outside_usr_where_it_is", true, &tree_module,
	 true, true, shown::plain_copy, ""},
};

void PrintTo(const sandbox_case &c, std::ostream *os)
{
	*os << c.name;
}

class flatpak_sandbox : public ::testing::TestWithParam<sandbox_case> {
      protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/tessaline-flatpak-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		fs::create_directories(dir_ + "/home");
		ASSERT_TRUE(
			write_png(dir_ + "/camera.png", camera_frame(w_, h_)));
		ASSERT_TRUE(write_png(dir_ + "/host.png",
				      solid_image(64, 36, host_magenta)));
		ASSERT_TRUE(write_png(dir_ + "/plain.png",
				      solid_image(64, 36, plain_blue)));
		/* A mount point for the sandbox's picture; nothing is
		 * written there. */
		fs::create_directories(
			fs::path(TESSALINE_TREE_PICTURE).parent_path());

		if (run({"--", "true"}) == 0)
			return;
		if (getenv("CI") && std::string(getenv("CI")) == "true")
			FAIL() << "cannot make the sandbox: " << err_;
		GTEST_SKIP() << "cannot make the sandbox here: " << err_;
	}

	void TearDown() override { fs::remove_all(dir_); }

	/* sandbox.sh with `args`; its exit status, its output in out_/err_. */
	int run(const std::vector<std::string> &args)
	{
		std::string cmd =
			"timeout 60 env HOME=" + quote(dir_ + "/home") +
			" bash " + quote(TESSALINE_FLATPAK_SANDBOX);
		for (const std::string &a : args)
			cmd += " " + quote(a);
		cmd += " >" + quote(dir_ + "/out.txt") + " 2>" +
		       quote(dir_ + "/err.txt") + " </dev/null";
		int rc = system(cmd.c_str());
		out_ = slurp(dir_ + "/out.txt");
		err_ = slurp(dir_ + "/err.txt");
		return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
	}

	std::string dir_, out_, err_;
	uint32_t w_ = 192, h_ = 108;
};

TEST_P(flatpak_sandbox, preview_shows_the_picture_read)
{
	const sandbox_case &c = GetParam();
	const std::string picture = c.module->picture;
	const std::string host_path = "/run/host" + picture;
	const std::string shot = dir_ + "/shot.png";

	std::vector<std::string> args;
	if (c.flatpak)
		args.push_back("--flatpak");
	args.insert(args.end(), {"--bind", dir_, dir_});
	/* Each picture's folder under a tmpfs, so only the one bound in is
	 * there (the system's /usr/share/backgrounds is hidden anyway). */
	args.insert(args.end(), {"--tmpfs", fs::path(picture).parent_path()});
	if (c.plain_copy)
		args.insert(args.end(),
			    {"--ro-bind", dir_ + "/plain.png", picture});
	if (c.host_copy)
		args.insert(args.end(),
			    {"--ro-bind", dir_ + "/host.png", host_path});
	/* --verbose: libobs's log, and its allocation count at exit. */
	args.insert(args.end(),
		    {"--", TESSALINE_PREVIEW, "--verbose", "--module",
		     c.module->binary, "--data", source_data_dir(),
		     dir_ + "/camera.png", shot});
	int rc = run(args);
	SCOPED_TRACE("out: " + out_ + "\nerr: " + err_);
	/* The filter's lifecycle in the sandbox leaks nothing, whichever
	 * path it read its picture from. */
	EXPECT_TRUE(err_.find("libobs allocations left at exit: 0\n") !=
		    std::string::npos)
		<< "libobs allocations leaked, or no count was shown";

	if (c.want == shown::none) {
		/* The preview names the path the filter failed to read. */
		const std::string read_from =
			*c.read_from ? c.read_from : picture;
		EXPECT_EQ(rc, 1);
		EXPECT_NE(err_.find("no background picture at '" + read_from +
				    "'"),
			  std::string::npos);
		return;
	}
	ASSERT_EQ(rc, 0);
	rgba_image image;
	ASSERT_TRUE(read_png(shot, &image));
	ASSERT_EQ(image.width, w_);
	ASSERT_EQ(image.height, h_);
	auto at = [&](uint32_t x, uint32_t y) {
		const uint8_t *p = &image.rgba[(size_t(y) * w_ + x) * 4];
		return rgb{p[0], p[1], p[2]};
	};
	const rgb want = c.want == shown::host_copy ? host_magenta : plain_blue;
	EXPECT_TRUE(near(at(2, 2), want, 6));
	EXPECT_TRUE(near(at(w_ - 3, h_ - 3), want, 6));
	EXPECT_TRUE(near(at(w_ / 2, h_ / 2), skin, 6));
}

INSTANTIATE_TEST_SUITE_P(cases, flatpak_sandbox, ::testing::ValuesIn(cases),
			 [](const auto &info) {
				 return std::string(info.param.name);
			 });

} // namespace
} // namespace tessaline::test
