#pragma once

/* What the generator's files share: the drawing helpers (draw.cpp), the
 * pictures and filming (pictures.cpp, film.cpp) and the makers of the still
 * cases, one a case, each in the file of its family. generator.cpp lists
 * the cases in their order. */

#include "generator.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessaline::bench::gen {

/* The list the makers add their scenes to. */
struct scene_list {
	std::string stamps; /* the stamps' folder */
	std::string *error;
	std::vector<scene> scenes;

	/* A scene of `fg` (moved from) before the screen `s`, with a picture
	 * of pic_w x pic_h drawn from `seed`. */
	void add(const char *name, const char *about, plane &fg,
		 const screen_setup &s, int pic_w, int pic_h, uint64_t seed);
	/* The stamp `file` pasted over `fg`, `height` of the frame tall,
	 * centred on `cx` with its bottom at `bottom` (shares of the frame);
	 * false, with `error` set, when it cannot be read. */
	bool stamp(plane &fg, const char *file, float height, float cx,
		   float bottom);
};

/* A still case's maker: adds its scene to the list for a frame of w x h;
 * false when a stamp is missing. */
using case_maker = bool (*)(scene_list &l, int w, int h);

/* cases-strands.cpp */
bool make_person(scene_list &l, int w, int h);
bool make_hair_420(scene_list &l, int w, int h);
/* cases-photographs.cpp */
bool make_thin_legs_cords(scene_list &l, int w, int h);
bool make_white_feathers_420(scene_list &l, int w, int h);
bool make_greenish_objects(scene_list &l, int w, int h);
/* cases-motion.cpp */
bool make_motion_blur(scene_list &l, int w, int h);
bool make_dark_walk_edge(scene_list &l, int w, int h);
bool make_dark_limbs_edges(scene_list &l, int w, int h);
bool make_dark_legs_smudge(scene_list &l, int w, int h);
bool make_dark_legs_teal(scene_list &l, int w, int h);
/* cases-glass-smoke.cpp */
bool make_semi_transparent(scene_list &l, int w, int h);
/* cases-screens.cpp */
bool make_pure_screen(scene_list &l, int w, int h);
bool make_pure_screen_420(scene_list &l, int w, int h);
bool make_yellowish_screen(scene_list &l, int w, int h);
bool make_dark_screen_420(scene_list &l, int w, int h);
bool make_teal_screen(scene_list &l, int w, int h);
bool make_cast_shadow(scene_list &l, int w, int h);
/* pictures.cpp */
bool make_sharp_picture_43(scene_list &l, int w, int h);
bool make_sharp_picture_169(scene_list &l, int w, int h);
bool make_sharp_picture_916(scene_list &l, int w, int h);

/* draw.cpp */

float smoothstep(float a, float b, float x);

/* Premultiplied "over" of one pixel onto the foreground layer. */
void over(plane &fg, int x, int y, rgb3 c, float a);

/* Coverage of a signed-distance shape: 4x4 samples a pixel. */
void fill_shape(plane &fg, int x0, int y0, int x1, int y1,
		const std::function<float(float, float)> &sdf,
		const std::function<rgb3(float, float)> &colour,
		float opacity = 1.0f);

/* A capsule: the points within `r` of the segment from a to b. */
float capsule(float x, float y, float ax, float ay, float bx, float by,
	      float r);

/* The points of a curling strand: from (x, y) in `steps` equal steps of
 * len / steps, its direction turning by `curl` before each. */
std::vector<std::pair<float, float>>
curling_path(float x, float y, float dir, float len, float curl, int steps);

/* A hair-like strand: a thin polyline whose coverage falls off with the
 * distance to it, so strands under a pixel wide stay partly transparent. */
void strand(plane &fg, const std::vector<std::pair<float, float>> &pts,
	    float width, rgb3 c, float opacity);

/* Premultiplied layer `src` over `fg` with its top-left at (x0, y0). */
void paste(plane &fg, const plane &src, int x0, int y0);

/* Motion blur of a premultiplied layer: the average along a straight path,
 * as an object moving during the exposure leaves it. */
plane motion_blur(const plane &src, float dx, float dy);

/* The hair of most people in the cases. */
rgb3 dark_hair();

/* A person: shaded skin, a shirt (white unless told), dark hair with loose
 * strands. */
void draw_person(plane &fg, float cx, float scale, rgb3 hair, random &rng,
		 int strands, rgb3 shirt = lin(236, 236, 230));

/* pictures.cpp */

/* Linear light to 8-bit sRGB. */
uint8_t encode8(float linear);

/* A background picture: sky, sun, hills and a row of soft coloured
 * blocks, smooth enough that the way a renderer stretches it hardly
 * matters, detailed enough that a wrong key shows. */
rgba_image make_picture(int w, int h, random &rng);

/* A picture to stretch: hard-edged bands of two colours, lines one and two
 * pixels wide, a one-pixel checkerboard, per-pixel grain and strokes like
 * small print, all at full contrast, so that filtering it the wrong way
 * (mixing encoded values, nearest texel) shows by many levels. */
rgba_image make_sharp_picture(int w, int h, random &rng);

} // namespace tessaline::bench::gen
