#pragma once

/* What a frame of the standard camera (green screen, skin block) looks like
 * through the filter, judged on a grid of pixels off the block's edge. */

#include "fixture.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tessaline::test {

enum class look { passed_through, keyed, other };

struct samples {
	std::vector<std::pair<uint32_t, uint32_t>> screen, foreground;
};

inline samples sample_grid(uint32_t w, uint32_t h)
{
	samples s;
	for (uint32_t y = 4; y < h; y += 8)
		for (uint32_t x = 4; x < w; x += 8) {
			bool inside = in_foreground_block(w, h, x, y);
			bool edge = inside != in_foreground_block(w, h, x - 3,
								  y - 3) ||
				    inside != in_foreground_block(w, h, x + 3,
								  y + 3);
			if (!edge)
				(inside ? s.foreground : s.screen)
					.emplace_back(x, y);
		}
	return s;
}

inline bool is_near(rgb a, rgb b, int tolerance)
{
	for (int c = 0; c < 3; c++)
		if (std::abs(a[c] - b[c]) > tolerance)
			return false;
	return true;
}

/* Keyed: the foreground kept and no green left on the screen; with
 * `picture`, the screen shows that colour. */
inline look classify(const frame &f, std::optional<rgb> picture,
		     int tolerance = 8)
{
	if (f.width == 0)
		return look::other;
	samples s = sample_grid(f.width, f.height);
	bool fg_kept = true, screen_green_all = true, screen_keyed = true;
	for (auto [x, y] : s.foreground)
		fg_kept &= is_near(pixel(f, x, y), skin, tolerance);
	for (auto [x, y] : s.screen) {
		rgb p = pixel(f, x, y);
		screen_green_all &= is_near(p, screen_green, tolerance);
		bool green_left = p[1] > std::max(p[0], p[2]) + 24;
		screen_keyed &=
			picture ? is_near(p, *picture, tolerance) : !green_left;
	}
	if (!fg_kept)
		return look::other;
	if (screen_green_all)
		return look::passed_through;
	return screen_keyed ? look::keyed : look::other;
}

inline const char *look_name(look l)
{
	switch (l) {
	case look::passed_through:
		return "passed through";
	case look::keyed:
		return "keyed";
	default:
		return "other";
	}
}

inline std::ostream &operator<<(std::ostream &os, look l)
{
	return os << look_name(l);
}

} // namespace tessaline::test
