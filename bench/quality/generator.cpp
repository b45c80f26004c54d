/* The still cases in the order of the benchmark's tables, each made in the
 * file of its family, and the colour conversions every file uses. Filming
 * is in film.cpp, the sweep in cases-screens.cpp, the camera pipeline's own
 * subjects in cases-camera.cpp. */

#include "cases.hpp"

#include <cmath>

namespace tessaline::bench {

namespace {

const gen::case_maker still_cases[] = {
	/* cases-strands.cpp */
	gen::make_person,
	gen::make_hair_420,
	/* cases-photographs.cpp */
	gen::make_thin_legs_cords,
	gen::make_white_feathers_420,
	/* cases-motion.cpp */
	gen::make_motion_blur,
	/* cases-glass-smoke.cpp */
	gen::make_semi_transparent,
	/* cases-photographs.cpp */
	gen::make_greenish_objects,
	/* cases-screens.cpp */
	gen::make_pure_screen,
	gen::make_pure_screen_420,
	gen::make_yellowish_screen,
	gen::make_dark_screen_420,
	gen::make_teal_screen,
	gen::make_cast_shadow,
	/* pictures.cpp */
	gen::make_sharp_picture_43,
	gen::make_sharp_picture_169,
	gen::make_sharp_picture_916,
	/* cases-motion.cpp */
	gen::make_dark_walk_edge,
	gen::make_dark_limbs_edges,
	gen::make_dark_legs_smudge,
	gen::make_dark_legs_teal,
};

} // namespace

// Turns an encoded 8-bit colour into the linear triple that screens, shapes and pictures work
// with; arguments are expected in 0 to 255.
rgb3 lin(int r, int g, int b)
{
	return {srgb_to_linear(r / 255.0f), srgb_to_linear(g / 255.0f),
		srgb_to_linear(b / 255.0f)};
}

// Decodes one sRGB channel in 0 to 1. The straight part near black meets the power curve at the
// limit, and 0.04045 / 12.92 is 0.0031308, the limit in linear_to_srgb, so the two undo each
// other.
float srgb_to_linear(float c)
{
	return c <= 0.04045f ? c / 12.92f
			     : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Callers clamp to 0 to 1 first. A value above 1 would encode to more than 1, and negative ones
// stay on the straight part.
float linear_to_srgb(float c)
{
	return c <= 0.0031308f ? c * 12.92f
			       : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

std::vector<scene> make_scenes(int w, int h, const std::string &stamps,
			       std::string *error)
{
	gen::scene_list l{stamps, error, {}};
	for (gen::case_maker make : still_cases)
		if (!make(l, w, h))
			return {};
	return std::move(l.scenes);
}

// Films every scene in list order. If a stamp fails to load, the scene list is empty, so the
// result is empty too and *error tells why.
std::vector<quality_case> make_cases(int w, int h, const std::string &stamps,
				     std::string *error)
{
	std::vector<quality_case> cases;
	for (const scene &sc : make_scenes(w, h, stamps, error))
		cases.push_back(film(sc));
	return cases;
}

} // namespace tessaline::bench
