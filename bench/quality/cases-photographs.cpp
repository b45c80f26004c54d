/* Photographs with true alpha: tuxpaint's photographic stamps, their own
 * alpha the truth, and things of hues near the screen's. They stress fine
 * natural edges (feathers, a bird's thin legs, parachute cords), white
 * feathers under heavy spill in 4:2:0, and colours the key must keep though
 * they are close to the screen's: olive cloth, a teal vase, a green apple
 * and an avocado. */

#include "cases.hpp"

#include <algorithm>
#include <cmath>

namespace tessaline::bench::gen {

bool make_thin_legs_cords(scene_list &l, int w, int h)
{
	plane fg(w, h);
	if (!l.stamp(fg, "animals/birds/helmeted_guineafowl.png", 0.8f, 0.3f,
		     0.95f) ||
	    !l.stamp(fg, "military/paratrooper.png", 0.75f, 0.72f, 0.85f))
		return false;
	screen_setup s;
	l.add("thin_legs_cords", "feathers, thin legs, parachute cords", fg, s,
	      1260, 540, 3);
	return true;
}

bool make_white_feathers_420(scene_list &l, int w, int h)
{
	plane fg(w, h);
	if (!l.stamp(fg, "animals/birds/albino_peahen.png", 0.7f, 0.5f, 0.9f))
		return false;
	screen_setup s;
	s.spill = 0.3f;
	s.chroma_420 = true;
	l.add("white_feathers_420", "white bird in grass, heavy spill, 4:2:0",
	      fg, s, 600, 600, 4);
	return true;
}

bool make_greenish_objects(scene_list &l, int w, int h)
{
	plane fg(w, h);
	/* Greenish things that are not the screen. */
	fill_shape(
		fg, int(0.05f * w), int(0.3f * h), int(0.35f * w), h,
		[&](float x, float y) {
			return std::max(std::abs(x - 0.2f * w) - 0.13f * w,
					std::abs(y - 0.68f * h) - 0.36f * h) -
			       0.0f;
		},
		[&](float x, float y) {
			float f = 0.8f + 0.2f * std::sin(x * 0.3f) *
						 std::sin(y * 0.21f);
			rgb3 olive = lin(112, 120, 48);
			return rgb3{olive.r * f, olive.g * f, olive.b * f};
		});
	fill_shape(
		fg, int(0.38f * w), int(0.45f * h), int(0.56f * w),
		int(0.9f * h),
		[&](float x, float y) {
			float u = (x - 0.47f * w) / (0.08f * w),
			      v = (y - 0.67f * h) / (0.2f * h);
			return (std::sqrt(u * u + v * v) - 1) * 0.08f * w;
		},
		[&](float x, float) {
			float f = 1.1f -
				  0.4f * std::abs(x - 0.45f * w) / (0.08f * w);
			rgb3 teal = lin(0, 128, 128);
			return rgb3{teal.r * f, teal.g * f, teal.b * f};
		});
	if (!l.stamp(fg, "food/fruit/apple_granny_smith.png", 0.35f, 0.7f,
		     0.6f) ||
	    !l.stamp(fg, "food/fruit/avocado.png", 0.25f, 0.85f, 0.95f))
		return false;
	screen_setup s;
	s.spill = 0.15f;
	l.add("greenish_objects",
	      "olive cloth, teal vase, green apple, "
	      "avocado",
	      fg, s, 800, 600, 7);
	return true;
}

} // namespace tessaline::bench::gen
