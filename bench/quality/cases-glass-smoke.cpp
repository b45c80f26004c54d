/* Glass and smoke: a tinted pane whose opacity rises across it and a soft
 * puff of smoke. They stress wide areas of partial alpha with no edge to
 * find, where the screen's light must go and the pane's tint and the
 * smoke's grey stay. */

#include "cases.hpp"

#include <algorithm>
#include <cmath>

namespace tessaline::bench::gen {

bool make_semi_transparent(scene_list &l, int w, int h)
{
	plane fg(w, h);
	/* A tinted pane, its opacity rising left to right, and a
	 * soft puff of smoke. */
	fill_shape(
		fg, int(0.1f * w), int(0.2f * h), int(0.5f * w), int(0.8f * h),
		[&](float x, float y) {
			return std::max(std::abs(x - 0.3f * w) - 0.18f * w,
					std::abs(y - 0.5f * h) - 0.28f * h);
		},
		[&](float, float) { return lin(170, 200, 235); }, 1.0f);
	for (int y = int(0.2f * h); y < int(0.8f * h); y++)
		for (int x = int(0.1f * w); x < int(0.5f * w); x++) {
			size_t i = size_t(y) * w + x;
			float k = 0.25f + 0.5f * (x - 0.1f * w) / (0.4f * w);
			for (int c = 0; c < 3; c++)
				fg.rgb[i * 3 + c] *= k;
			fg.alpha[i] *= k;
		}
	for (int y = 0; y < h; y++)
		for (int x = int(0.5f * w); x < w; x++) {
			float d = std::hypot(x - 0.75f * w,
					     (y - 0.5f * h) * 1.4f);
			float a = 0.7f *
				  std::exp(-d * d / (2 * 0.1f * w * 0.1f * w));
			over(fg, x, y, lin(200, 200, 205), a);
		}
	screen_setup s;
	s.spill = 0.1f;
	l.add("semi_transparent", "glass pane and smoke", fg, s, 1280, 720, 6);
	return true;
}

} // namespace tessaline::bench::gen
