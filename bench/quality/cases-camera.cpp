/* Subjects filmed only through the camera pipeline (camera.cpp): a red
 * shirt, and an orange top with a bare arm, under auburn and ginger hair,
 * each before a dark, vignetted screen whose red is under 20 levels. They
 * stress the camera's own bleeding of a subject's colour into the screen
 * (demosaicing, sharpening, H.264's 4:2:0), which stands out most there. */

#include "cases.hpp"

#include <algorithm>
#include <cmath>

namespace tessaline::bench {

using namespace gen;

namespace {

void make_red_shirt(scene_list &l, int w, int h)
{
	random rng(201);
	plane fg(w, h);
	draw_person(fg, 0.45f * w, 1.1f, lin(140, 55, 30), rng, 200,
		    lin(200, 30, 28));
	screen_setup s;
	s.colour = lin(18, 185, 85);
	s.exposure = 0.85f;
	s.unevenness = 0.5f;
	l.add("red_shirt", "red shirt, auburn hair, dark vignetted screen", fg,
	      s, 1280, 720, 201);
}

void make_orange_skin(scene_list &l, int w, int h)
{
	random rng(202);
	plane fg(w, h);
	const rgb3 skin = lin(224, 172, 140);
	float cx = 0.6f * w;
	draw_person(fg, cx, 0.85f, lin(175, 75, 35), rng, 160,
		    lin(235, 120, 35));
	/* A bare forearm raised beside the head, the hand open. */
	float ax = cx - 0.33f * h, ay = 0.95f * h, bx = cx - 0.3f * h,
	      by = 0.38f * h, r = 0.035f * h;
	fill_shape(
		fg, int(std::min(ax, bx) - 2 * r), int(by - 2.5f * r),
		int(std::max(ax, bx) + 2 * r), int(ay + r),
		[&](float x, float y) {
			float arm = capsule(x, y, ax, ay, bx, by, r);
			float u = (x - bx) / (1.3f * r),
			      v = (y - by + 0.8f * r) / (1.7f * r);
			float hand = (std::sqrt(u * u + v * v) - 1) * r;
			return std::min(arm, hand);
		},
		[&](float x, float) {
			float f = 0.8f + 0.2f * (x - ax + r) / (2 * r);
			return rgb3{skin.r * f, skin.g * f, skin.b * f};
		});
	screen_setup s;
	s.colour = lin(25, 175, 105);
	s.exposure = 0.75f;
	s.unevenness = 0.55f;
	l.add("orange_skin",
	      "orange top, bare arm, ginger hair, dark vignetted screen", fg, s,
	      800, 600, 202);
}

} // namespace

std::vector<scene> camera_scenes(int w, int h)
{
	gen::scene_list l{"", nullptr, {}};
	make_red_shirt(l, w, h);
	make_orange_skin(l, w, h);
	return std::move(l.scenes);
}

} // namespace tessaline::bench
