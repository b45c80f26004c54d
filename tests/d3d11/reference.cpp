/* tessaline-d3d11-reference: the OpenGL side of the Direct3D 11 check, in
 * the real, headless libobs on this machine.
 *
 *   prepare DIR MODULE PICTURE CAMERA BACKGROUND key|colour|alpha
 *     For each case draws the camera through our filter with libobs, the
 *     filter's effect being DIR/data-MODE/chromakey.effect: with "key" the
 *     effect under test (NAME.key.bgra), and the record of what the filter
 *     is handed, the picture as the filter loads it (NAME.target.raw:
 *     libobs's loader, premultiplied as the filter premultiplies it) and
 *     the list of cases for tessaline-d3d11-draw (cases.txt); with
 *     "colour" and "alpha" a small effect of our own in its place that
 *     draws the source's texture as libobs hands it to the filter, its
 *     colour or its alpha, opaque so that nothing is blended away
 *     (NAME.colour.bgra, NAME.alpha.bgra). One process a mode: libobs
 *     keeps a compiled effect by its path for the process's lifetime.
 *     PICTURE is MODULE's built-in picture path.
 *     With "key" it also writes, for the Windows libobs check, each case's
 *     camera and picture (NAME.camera.png, NAME.picture.png), two more
 *     cases, a picture transparent all over (transparent_picture) and none
 *     (missing_picture), and the list of them all (libobs-cases.txt).
 *   compare DIR libobs [CASE=OPENGL_CASE]...
 *     Holds NAME.libobs.bgra, drawn by the Windows libobs through the DLL,
 *     against NAME.key.bgra for every case of libobs-cases.txt, with the
 *     tolerance below; CASE against OPENGL_CASE's frame instead.
 *   compare DIR
 *     First writes NAME.image.rgba, the source's texture, from the colour
 *     and alpha frames (for tessaline-d3d11-draw); with NAME.d3d11.bgra
 *     present, holds it against NAME.key.bgra pixel by pixel, for every
 *     case; exit 1 unless all match. They match when equal, or when at
 *     most one pixel in 10000 is off, by one level: the two sides run
 *     the same arithmetic through different compilers (libobs's GLSL
 *     through Mesa; D3DCompile's bytecode through Wine's translation),
 *     which order and fuse it differently, so a value within a rounding
 *     hair of half a level can land on the other side (3 of 921600
 *     pixels, one level, when this was written). A wrong binding, a
 *     wrong sampler or a step that reads otherwise moves more. */

#include "obs-host.hpp"
#include "png-io.hpp"

#include <graphics/image-file.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tessaline;

namespace {

const char *probe_effect(const char *expression)
{
	static std::string text;
	text = R"(uniform float4x4 ViewProj;
uniform texture2d image;
sampler_state near_sampler {
	Filter   = Point;
	AddressU = Clamp;
	AddressV = Clamp;
};
struct VertData {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
};
VertData VSDefault(VertData v_in)
{
	VertData vert_out;
	vert_out.pos = mul(float4(v_in.pos.xyz, 1.0), ViewProj);
	vert_out.uv  = v_in.uv;
	return vert_out;
}
float4 PSProbe(VertData v_in) : TARGET
{
	float4 s = image.Sample(near_sampler, v_in.uv);
	return float4()" + std::string(expression) +
	       R"(, 1.0);
}
technique Draw
{
	pass
	{
		vertex_shader = VSDefault(v_in);
		pixel_shader  = PSProbe(v_in);
	}
}
)";
	return text.c_str();
}

bool write_file(const std::string &path, const void *data, size_t size)
{
	std::ofstream out(path, std::ios::binary);
	out.write(static_cast<const char *>(data), std::streamsize(size));
	return bool(out);
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

struct test_case {
	std::string name;
	rgba_image camera, picture; /* no picture: none at the path */
	bool libobs_only = false;   /* not for tessaline-d3d11-draw */
};

/* The cases: the sample frame over the sample picture; the picture with
 * alpha of its own (a ramp across, 0 to 255); a camera with alpha of its
 * own (a ramp down, the top rows fully transparent); a picture of another
 * size and aspect, stretched and filtered over the frame. */
std::vector<test_case> make_cases(const rgba_image &camera,
				  const rgba_image &background)
{
	std::vector<test_case> cases;
	cases.push_back({"sample", camera, background});

	rgba_image translucent = background;
	for (uint32_t y = 0; y < translucent.height; y++)
		for (uint32_t x = 0; x < translucent.width; x++)
			translucent.rgba[(size_t(y) * translucent.width + x) *
						 4 +
					 3] = uint8_t(x * 255 /
						      (translucent.width - 1));
	cases.push_back({"translucent_picture", camera, translucent});

	rgba_image see_through = camera;
	for (uint32_t y = 0; y < see_through.height; y++) {
		int a = std::clamp(int(y) * 320 / int(see_through.height) - 32,
				   0, 255);
		for (uint32_t x = 0; x < see_through.width; x++)
			see_through.rgba[(size_t(y) * see_through.width + x) *
						 4 +
					 3] = uint8_t(a);
	}
	cases.push_back({"camera_alpha", see_through, background});

	rgba_image small;
	small.width = background.width * 3 / 8 + 1;
	small.height = background.height * 5 / 8 + 1;
	small.rgba.resize(size_t(small.width) * small.height * 4);
	for (uint32_t y = 0; y < small.height; y++)
		for (uint32_t x = 0; x < small.width; x++)
			memcpy(&small.rgba[(size_t(y) * small.width + x) * 4],
			       &background.rgba[(size_t(y * 8 / 5) *
							 background.width +
						 x * 8 / 3) *
						4],
			       4);
	cases.push_back({"stretched_picture", camera, small});
	return cases;
}

/* The filter's own premultiply (src/green-screen-filter.cpp). */
void premultiply(gs_image_file_t *image)
{
	uint8_t *p = image->texture_data;
	for (size_t i = 0; i < size_t(image->cx) * image->cy; i++, p += 4)
		for (int c = 0; c < 3; c++)
			p[c] = uint8_t((p[c] * p[3] + 127) / 255);
}

int prepare(const std::string &dir, const std::string &module,
	    const std::string &picture, const std::string &camera_path,
	    const std::string &background_path, const std::string &mode)
{
	rgba_image camera, background;
	if (!read_png(camera_path, &camera) ||
	    !read_png(background_path, &background)) {
		std::cerr << "cannot read " << camera_path << " or "
			  << background_path << "\n";
		return 2;
	}
	const std::string data = dir + "/data-" + mode;
	if (mode == "colour" || mode == "alpha") {
		const char *text = probe_effect(mode == "colour" ? "s.rgb"
								 : "s.aaa");
		if (!write_file(data + "/chromakey.effect", text,
				strlen(text))) {
			std::cerr << "cannot write into " << data << "\n";
			return 2;
		}
	} else if (mode != "key") {
		std::cerr << "no mode " << mode << "\n";
		return 2;
	}
	if (read_file(data + "/chromakey.effect").empty()) {
		std::cerr << "no effect at " << data << "/chromakey.effect\n";
		return 2;
	}

	host h;
	host_options options;
	options.width = camera.width;
	options.height = camera.height;
	std::string error;
	if (!h.start(options, &error) ||
	    !h.load_system_module("image-source", &error) ||
	    !h.load_module(module, data, &error)) {
		std::cerr << error << "\n";
		return 1;
	}

	std::ofstream list, libobs_list;
	if (mode == "key") {
		list.open(dir + "/cases.txt");
		libobs_list.open(dir + "/libobs-cases.txt");
	}
	int rc = 0, sources = 0;
	std::vector<test_case> cases = make_cases(camera, background);
	if (mode == "key") {
		/* A picture transparent all over, and none: Direct3D 11 reads
		 * an unbound texture as transparent black, OpenGL as opaque
		 * black. */
		rgba_image clear;
		clear.width = clear.height = 16;
		clear.rgba.assign(16 * 16 * 4, 0);
		cases.push_back({"transparent_picture", camera, clear, true});
		cases.push_back({"missing_picture", camera, {}, true});
	}
	for (const test_case &c : cases) {
		if (c.picture.width == 0)
			std::remove(picture.c_str());
		else if (!write_png(picture, c.picture)) {
			std::cerr << "cannot write " << picture << "\n";
			rc = 1;
			break;
		}
		/* One frame of the camera with the filter on it. */
		std::string name = mode + std::to_string(sources++);
		std::string file = dir + "/" + name + ".png";
		obs_source_t *source = write_png(file, c.camera)
			? create_image_source(name.c_str(), file) : nullptr;
		obs_source_t *filter = obs_source_create(
			"green_screen_filter", "key", nullptr, nullptr);
		frame f;
		if (source && filter) {
			obs_source_filter_add(source, filter);
			obs_sceneitem_t *item = add_fullscreen(
				h.scene(), source, h.width(), h.height());
			f = h.next_frame(6);
			obs_sceneitem_remove(item);
			obs_source_filter_remove(source, filter);
		}
		obs_source_release(filter);
		obs_source_release(source);
		if (f.width != h.width()) {
			std::cerr << c.name << ": no frame from libobs\n";
			rc = 1;
			break;
		}
		if (!write_file(dir + "/" + c.name + "." + mode + ".bgra",
				f.bgra.data(), f.bgra.size())) {
			std::cerr << "cannot write into " << dir << "\n";
			rc = 1;
			break;
		}
		if (mode != "key")
			continue;
		/* The case for the Windows libobs check's host, which draws
		 * the same camera with the same picture through the DLL. */
		const bool has_picture = c.picture.width != 0;
		libobs_list << c.name << " " << f.width << " " << f.height
			    << (has_picture ? " picture\n" : " none\n");
		if (!write_png(dir + "/" + c.name + ".camera.png", c.camera) ||
		    (has_picture &&
		     !write_png(dir + "/" + c.name + ".picture.png",
				c.picture))) {
			std::cerr << "cannot write into " << dir << "\n";
			rc = 1;
			break;
		}
		if (c.libobs_only)
			continue;

		gs_image_file_t loaded;
		gs_image_file_init(&loaded, picture.c_str());
		if (!loaded.loaded || !loaded.texture_data ||
		    (loaded.format != GS_RGBA && loaded.format != GS_BGRA)) {
			std::cerr << c.name << ": libobs did not load "
				  << picture << " as 8-bit RGBA\n";
			gs_image_file_free(&loaded);
			rc = 1;
			break;
		}
		premultiply(&loaded);
		bool ok = write_file(dir + "/" + c.name + ".target.raw",
				     loaded.texture_data,
				     size_t(loaded.cx) * loaded.cy * 4);
		list << c.name << " " << f.width << " " << f.height << " "
		     << f.width << " " << f.height << " " << loaded.cx << " "
		     << loaded.cy << " "
		     << (loaded.format == GS_BGRA ? "bgra" : "rgba") << "\n";
		gs_image_file_free(&loaded);
		if (!ok) {
			std::cerr << "cannot write into " << dir << "\n";
			rc = 1;
			break;
		}
	}
	h.shutdown();
	return rc;
}

/* NAME.image.rgba, the source's texture as libobs hands it to the filter,
 * from the colour and alpha frames, for tessaline-d3d11-draw. */
bool write_image(const std::string &dir, const std::string &name, unsigned w,
		 unsigned h, const std::string &gl)
{
	std::string colour = read_file(dir + "/" + name + ".colour.bgra");
	std::string alpha = read_file(dir + "/" + name + ".alpha.bgra");
	if (gl.size() != size_t(w) * h * 4 || colour.size() != gl.size() ||
	    alpha.size() != gl.size()) {
		std::cout << name << ": no OpenGL frames of " << w << "x" << h
			  << "\n";
		return false;
	}
	std::string image(gl.size(), '\0');
	for (size_t i = 0; i < image.size(); i += 4) {
		image[i + 0] = colour[i + 2];
		image[i + 1] = colour[i + 1];
		image[i + 2] = colour[i + 0];
		image[i + 3] = alpha[i + 1];
	}
	if (!write_file(dir + "/" + name + ".image.rgba", image.data(),
			image.size())) {
		std::cout << "cannot write into " << dir << "\n";
		return false;
	}
	return true;
}

/* SIDE is "d3d11" (NAME.d3d11.bgra for the cases of cases.txt), "libobs"
 * (NAME.libobs.bgra, from the Windows libobs, for those of
 * libobs-cases.txt), or empty for NAME.image.rgba alone. */
int compare(const std::string &dir, const std::string &side,
	    const std::map<std::string, std::string> &against = {})
{
	const bool libobs = side == "libobs";
	const std::string list = libobs ? "libobs-cases.txt" : "cases.txt";
	const char *other = libobs ? "Windows libobs" : "Direct3D 11";
	std::stringstream cases(read_file(dir + "/" + list));
	std::string line;
	int total = 0, failed = 0, exact = 0;
	long long total_pixels = 0, total_off = 0;
	while (std::getline(cases, line)) {
		std::stringstream s(line);
		std::string name;
		unsigned w = 0, h = 0;
		s >> name >> w >> h;
		auto other_case = against.find(name);
		const std::string reference =
			other_case == against.end() ? name : other_case->second;
		std::string gl = read_file(dir + "/" + reference + ".key.bgra");
		if (!libobs && !write_image(dir, name, w, h, gl))
			return 1;
		if (side.empty())
			continue;
		std::string dx =
			read_file(dir + "/" + name + "." + side + ".bgra");
		total++;
		if (gl.size() != size_t(w) * h * 4 || dx.size() != gl.size()) {
			std::cout << name << ": FAIL, no " << other
				  << " frame of " << w << "x" << h << "\n";
			failed++;
			continue;
		}
		long differ = 0;
		int worst = 0;
		std::string first;
		for (size_t i = 0; i < gl.size(); i += 4) {
			int d = 0;
			for (int c = 0; c < 4; c++)
				d = std::max(d, std::abs(int(uint8_t(gl[i + c])) -
							 int(uint8_t(dx[i + c]))));
			if (!d)
				continue;
			if (differ++ < 5) {
				size_t p = i / 4;
				char buf[160];
				snprintf(buf, sizeof(buf),
					 "\n  (%zu, %zu): OpenGL BGRA %d %d "
					 "%d %d, %s %d %d %d %d",
					 p % w, p / w, uint8_t(gl[i]),
					 uint8_t(gl[i + 1]), uint8_t(gl[i + 2]),
					 uint8_t(gl[i + 3]), other,
					 uint8_t(dx[i]), uint8_t(dx[i + 1]),
					 uint8_t(dx[i + 2]),
					 uint8_t(dx[i + 3]));
				first += buf;
			}
			worst = std::max(worst, d);
		}
		total_pixels += long(w) * h;
		total_off += differ;
		const bool ok = worst <= 1 && differ <= long(w) * h / 10000;
		std::cout << name << " (" << w << "x" << h
			  << (reference == name
				      ? ""
				      : ", against OpenGL's " + reference)
			  << "): "
			  << (!differ ? "equal, "
			      : ok    ? "within tolerance, "
				      : "FAIL, ")
			  << differ << " pixels differ, by up to " << worst
			  << " levels" << first << "\n";
		if (!ok)
			failed++;
		else if (!differ)
			exact++;
	}
	if (side.empty())
		return 0;
	if (!total) {
		std::cout << "no cases in " << dir << "/" << list << "\n";
		return 1;
	}
	std::cout << other << " against OpenGL: " << total - failed << " of "
		  << total << " cases match, " << exact
		  << " equal pixel for pixel; " << total_off << " of "
		  << total_pixels
		  << " pixels differ (tolerance: one level, on one pixel in "
		     "10000 of a case)\n";
	return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 8 && strcmp(argv[1], "prepare") == 0)
		return prepare(argv[2], argv[3], argv[4], argv[5], argv[6],
			       argv[7]);
	if (argc == 3 && strcmp(argv[1], "compare") == 0)
		return compare(argv[2], "d3d11");
	if (argc >= 4 && strcmp(argv[1], "compare") == 0 &&
	    strcmp(argv[3], "libobs") == 0) {
		std::map<std::string, std::string> against;
		for (int i = 4; i < argc; i++) {
			const char *eq = strchr(argv[i], '=');
			if (!eq)
				return 2;
			against[std::string(argv[i], size_t(eq - argv[i]))] =
				eq + 1;
		}
		return compare(argv[2], "libobs", against);
	}
	if (argc == 3 && strcmp(argv[1], "image") == 0)
		return compare(argv[2], "");
	std::cerr << "usage: tessaline-d3d11-reference prepare DIR MODULE "
		     "PICTURE CAMERA BACKGROUND key|colour|alpha\n"
		     "       tessaline-d3d11-reference image DIR\n"
		     "       tessaline-d3d11-reference compare DIR "
		     "[libobs [CASE=OPENGL_CASE]...]\n";
	return 2;
}
