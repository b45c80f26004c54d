/* Motion blur: layers averaged along their path through the exposure, so
 * that they fade into the screen over many pixels: objects moving fast, a
 * dark animal walking out of the frame's lower edge, dark limbs reaching in
 * from every edge, and dark animals trotting, their legs blurred, before
 * bright uneven screens with a darker floor. They stress wide soft edges,
 * whose faint tails must stay, and dark subjects, where a dim screen and a
 * dark blurred tail are close in colour, at the frame's edges too. */

#include "cases.hpp"

#include <algorithm>
#include <cmath>

namespace tessaline::bench::gen {

namespace {

/* A dark four-legged animal seen from the side, centred on `cx` with its
 * hooves on the row `ground` (pixels): a body, a neck and head, four legs
 * `leg` wide (a share of the frame's height), shaded fur of `coat`, and
 * dark strands hanging from its belly and down its legs. */
void draw_dark_animal(plane &fg, float cx, float ground, float leg, rgb3 coat,
		      random &rng, int strands)
{
	int w = fg.width, h = fg.height;
	float body_y = ground - 0.52f * h, body_rx = 0.2f * w,
	      body_ry = 0.13f * h;
	auto fur = [&](float x, float y) {
		float f = 0.85f + 0.15f * std::sin(x * 0.37f + y * 0.11f) *
					  std::sin(y * 0.29f - x * 0.05f);
		return rgb3{coat.r * f, coat.g * f, coat.b * f};
	};
	/* Legs: two pairs, each leg a little apart from its neighbour, the
	 * pairs wider apart, tapering slightly towards the hooves. */
	const float legs_x[4] = {-0.15f, -0.07f, 0.08f, 0.16f};
	for (int i = 0; i < 4; i++) {
		float lx = cx + legs_x[i] * w;
		float r = 0.5f * leg * h * rng.range(0.9f, 1.1f);
		float top = body_y + 0.5f * body_ry,
		      foot_x = lx + rng.range(-0.01f, 0.01f) * w;
		fill_shape(
			fg, int(std::min(lx, foot_x) - r - 2), int(top - r - 2),
			int(std::max(lx, foot_x) + r + 3), int(ground + r + 3),
			[&](float x, float y) {
				float taper = 1.0f - 0.15f * (y - top) /
							     (ground - top);
				return capsule(x, y, lx, top, foot_x, ground,
					       r * taper);
			},
			fur);
	}
	fill_shape(
		fg, int(cx - body_rx - 2), int(body_y - body_ry - 2),
		int(cx + body_rx + 2), int(body_y + body_ry + 2),
		[&](float x, float y) {
			float u = (x - cx) / body_rx,
			      v = (y - body_y) / body_ry;
			return (std::sqrt(u * u + v * v) - 1) * body_ry;
		},
		fur);
	float head_x = cx + 1.15f * body_rx, head_y = body_y - 1.4f * body_ry;
	fill_shape(
		fg, int(cx + 0.6f * body_rx), int(head_y - 0.1f * h),
		int(head_x + 0.12f * w), int(body_y + 0.3f * body_ry),
		[&](float x, float y) {
			float neck = capsule(x, y, cx + 0.8f * body_rx, body_y,
					     head_x, head_y, 0.06f * h);
			float head = capsule(x, y, head_x, head_y,
					     head_x + 0.06f * w,
					     head_y + 0.05f * h, 0.045f * h);
			return std::min(neck, head);
		},
		fur);
	/* Strands hanging from the belly and down the legs' sides. */
	for (int i = 0; i < strands; i++) {
		float px, py;
		if (i % 3 == 0) {
			px = cx + legs_x[rng.next() % 4] * w +
			     rng.range(-0.6f, 0.6f) * leg * h;
			py = rng.range(body_y + body_ry, ground - 0.1f * h);
		} else {
			px = cx + rng.range(-0.9f, 0.9f) * body_rx;
			float u = (px - cx) / body_rx;
			py = body_y + body_ry * std::sqrt(1 - u * u) - 2;
		}
		float dir = pi / 2 + rng.range(-0.5f, 0.5f);
		float len = rng.range(0.02f, 0.09f) * h;
		float curl = rng.range(-0.04f, 0.04f);
		std::vector<std::pair<float, float>> pts =
			curling_path(px, py, dir, len, curl, 10);
		float f = rng.range(0.7f, 1.1f);
		strand(fg, pts, rng.range(0.5f, 1.4f),
		       {coat.r * f, coat.g * f, coat.b * f},
		       rng.range(0.6f, 0.95f));
	}
}

} // namespace

bool make_motion_blur(scene_list &l, int w, int h)
{
	plane a(w, h), b(w, h);
	if (!l.stamp(a, "plants/flowers/anemone_red.png", 0.6f, 0.3f, 0.8f) ||
	    !l.stamp(b, "town/monuments/inukshuk-photo.png", 0.75f, 0.72f,
		     0.9f))
		return false;
	plane fg = motion_blur(a, 24, 0);
	paste(fg, motion_blur(b, 10, 14), 0, 0);
	screen_setup s;
	l.add("motion_blur", "objects moving fast", fg, s, 360, 640, 5);
	return true;
}

/* A dark animal walking out of the frame's lower edge, its legs
 * blurred by the motion. */
bool make_dark_walk_edge(scene_list &l, int w, int h)
{
	plane a(w, h);
	if (!l.stamp(a, "animals/mammals/bovines/bison.png", 0.55f, 0.45f,
		     1.04f))
		return false;
	plane fg = motion_blur(a, 0.035f * w, 0);
	screen_setup s;
	l.add("dark_walk_edge", "dark animal walking, legs at the edge", fg, s,
	      1280, 720, 17);
	return true;
}

/* Dark limbs reaching in from each edge of the frame, each blurred
 * across its length as it moves. */
bool make_dark_limbs_edges(scene_list &l, int w, int h)
{
	plane fg(w, h);
	struct limb {
		float ax, ay, bx, by, radius, mx, my;
		rgb3 colour;
	};
	const limb limbs[] = {
		{-0.05f, 0.35f, 0.22f, 0.45f, 0.035f, 0, 0.05f,
		 lin(30, 24, 20)},
		{0.55f, -0.05f, 0.60f, 0.30f, 0.030f, 0.05f, 0,
		 lin(20, 20, 28)},
		{1.05f, 0.70f, 0.80f, 0.60f, 0.040f, 0.03f, 0.03f,
		 lin(45, 32, 25)},
		{0.30f, 1.05f, 0.32f, 0.75f, 0.020f, 0.05f, 0, lin(25, 22, 20)},
		{0.38f, 1.05f, 0.36f, 0.75f, 0.020f, 0.05f, 0, lin(25, 22, 20)},
	};
	for (const limb &l : limbs) {
		plane p(w, h);
		float ax = l.ax * w, ay = l.ay * h, bx = l.bx * w,
		      by = l.by * h, r = l.radius * h;
		fill_shape(
			p, int(std::min(ax, bx) - r - 1),
			int(std::min(ay, by) - r - 1),
			int(std::max(ax, bx) + r + 2),
			int(std::max(ay, by) + r + 2),
			[&](float x, float y) {
				float dx = bx - ax, dy = by - ay;
				float t = std::clamp(
					((x - ax) * dx + (y - ay) * dy) /
						(dx * dx + dy * dy),
					0.0f, 1.0f);
				return std::hypot(x - ax - t * dx,
						  y - ay - t * dy) -
				       r;
			},
			[&](float x, float) {
				float f = 0.8f + 0.2f * std::sin(x * 0.2f);
				return rgb3{l.colour.r * f, l.colour.g * f,
					    l.colour.b * f};
			});
		paste(fg, motion_blur(p, l.mx * w, l.my * h), 0, 0);
	}
	screen_setup s;
	l.add("dark_limbs_edges", "dark blurred limbs from every edge", fg, s,
	      1260, 540, 18);
	return true;
}

/* A dark animal trotting across a brightly, unevenly lit screen whose
 * floor, below a soft cove, has a quarter less light than the wall:
 * legs 25-35 pixels wide at 720p, blurred sideways by the motion,
 * strands of hair, heavy spill, 4:2:0. */
bool make_dark_legs_smudge(scene_list &l, int w, int h)
{
	random rng(119);
	plane a(w, h);
	draw_dark_animal(a, 0.47f * w, 0.95f * h, 0.042f, lin(80, 66, 56), rng,
			 160);
	plane fg = motion_blur(a, 10.0f / 1280 * w, 0);
	screen_setup s;
	s.colour = lin(45, 175, 70);
	s.exposure = 1.2f;
	s.wrinkles = 0.1f;
	s.noise = 3.0f;
	s.spill = 0.55f;
	s.floor = 0.25f;
	s.floor_line = 0.7f;
	s.chroma_420 = true;
	l.add("dark_legs_smudge",
	      "dark animal, blurred legs, bright uneven screen, 4:2:0", fg, s,
	      1280, 720, 19);
	return true;
}

/* A smaller one, further off, before a bluish screen lit from one
 * side. */
bool make_dark_legs_teal(scene_list &l, int w, int h)
{
	random rng(120);
	plane a(w, h);
	draw_dark_animal(a, 0.4f * w, 0.9f * h, 0.035f, lin(70, 62, 58), rng,
			 120);
	plane fg = motion_blur(a, -8.0f / 1280 * w, 0);
	screen_setup s;
	s.colour = lin(30, 160, 100);
	s.exposure = 1.1f;
	s.wrinkles = 0.1f;
	s.noise = 3.0f;
	s.spill = 0.45f;
	s.floor = 0.22f;
	s.floor_line = 0.66f;
	l.add("dark_legs_teal",
	      "smaller dark animal, blurred legs, bluish screen", fg, s, 800,
	      600, 20);
	return true;
}

} // namespace tessaline::bench::gen
