/* Screens and their light: the screen alone, screens of other greens
 * (yellowish, bluish, dim, underexposed, some 4:2:0), a person's soft
 * shadow cast on the screen, and the sweep, which puts a few subjects
 * before screens unlike their own. They stress how the key tells the
 * screen from what is before it however the screen is painted and lit:
 * all of the screen must go, its folds, noise and shadow included. */

#include "cases.hpp"

namespace tessaline::bench::gen {

bool make_pure_screen(scene_list &l, int w, int h)
{
	plane fg(w, h);
	screen_setup s;
	l.add("pure_screen", "screen only, uneven light, folds", fg, s, 1280,
	      720, 8);
	return true;
}

bool make_pure_screen_420(scene_list &l, int w, int h)
{
	plane fg(w, h);
	screen_setup s;
	s.colour = lin(30, 150, 85);
	s.exposure = 0.8f;
	s.unevenness = 0.35f;
	s.noise = 3.0f;
	s.chroma_420 = true;
	l.add("pure_screen_420", "dim bluish screen only, 4:2:0", fg, s, 600,
	      600, 9);
	return true;
}

bool make_yellowish_screen(scene_list &l, int w, int h)
{
	random rng(110);
	plane fg(w, h);
	draw_person(fg, 0.6f * w, 0.9f, dark_hair(), rng, 120);
	screen_setup s;
	s.colour = lin(95, 185, 55);
	s.spill = 0.25f;
	l.add("yellowish_screen", "person before a yellowish green screen", fg,
	      s, 360, 640, 10);
	return true;
}

bool make_dark_screen_420(scene_list &l, int w, int h)
{
	plane fg(w, h);
	if (!l.stamp(fg, "animals/birds/helmeted_guineafowl.png", 0.85f, 0.55f,
		     0.98f))
		return false;
	screen_setup s;
	s.exposure = 0.5f;
	s.noise = 3.5f;
	s.chroma_420 = true;
	l.add("dark_screen_420", "underexposed, noisy, 4:2:0", fg, s, 1260, 540,
	      11);
	return true;
}

bool make_teal_screen(scene_list &l, int w, int h)
{
	random rng(112);
	plane fg(w, h);
	draw_person(fg, 0.35f * w, 1.1f, dark_hair(), rng, 100);
	if (!l.stamp(fg, "plants/flowers/anemone_red.png", 0.4f, 0.78f, 0.95f))
		return false;
	screen_setup s;
	s.colour = lin(20, 160, 110);
	s.unevenness = 0.3f;
	l.add("teal_screen",
	      "person and flower before a bluish green "
	      "screen",
	      fg, s, 1280, 720, 12);
	return true;
}

bool make_cast_shadow(scene_list &l, int w, int h)
{
	random rng(113);
	plane fg(w, h);
	draw_person(fg, 0.4f * w, 1.0f, dark_hair(), rng, 140);
	screen_setup s;
	s.shadow = 0.45f;
	l.add("cast_shadow", "person and her soft shadow on the screen", fg, s,
	      1280, 720, 13);
	return true;
}

} // namespace tessaline::bench::gen

namespace tessaline::bench {

std::vector<scene> sweep_scenes(const std::vector<scene> &scenes)
{
	struct condition {
		const char *name, *about;
		void (*apply)(screen_setup &);
	};
	const condition conditions[] = {
		{"bright", "overexposed, green clipped in the light",
		 [](screen_setup &s) { s.exposure = 2.4f; }},
		{"led", "vivid green",
		 [](screen_setup &s) { s.colour = lin(10, 215, 40); }},
		{"forest", "dark green paint",
		 [](screen_setup &s) {
			 s.colour = lin(30, 110, 50);
			 s.exposure = 0.8f;
		 }},
		{"vignette", "light falling off by 60% across",
		 [](screen_setup &s) { s.unevenness = 0.6f; }},
		{"noisy", "sensor noise of 6 levels",
		 [](screen_setup &s) { s.noise = 6.0f; }},
		{"spill", "heavy spill",
		 [](screen_setup &s) { s.spill = 0.55f; }},
		{"pale_420", "pale green, 4:2:0",
		 [](screen_setup &s) {
			 s.colour = lin(120, 185, 130);
			 s.chroma_420 = true;
		 }},
		{"dim_420", "a third of the light, noisy, 4:2:0",
		 [](screen_setup &s) {
			 s.exposure = 0.35f;
			 s.noise = 4.0f;
			 s.chroma_420 = true;
		 }},
	};
	const char *subjects[] = {"person", "hair_420", "thin_legs_cords",
				  "motion_blur"};
	std::vector<scene> out;
	for (const char *name : subjects)
		for (const scene &sc : scenes)
			if (sc.name == name)
				for (const condition &c : conditions) {
					scene v = sc;
					v.name = sc.name + "@" + c.name;
					v.about = c.about;
					c.apply(v.screen);
					out.push_back(std::move(v));
				}
	return out;
}

} // namespace tessaline::bench
