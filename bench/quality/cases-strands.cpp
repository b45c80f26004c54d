/* Strands: a person with dark hair and one with a blond head of hair, loose
 * strands leaving the head, many under a pixel wide. They stress coverage
 * thinner than a pixel, where the screen shows through each strand and its
 * green must go while the strand stays; spill on skin and a white shirt;
 * and, for the blond hair, 4:2:0 chroma smeared across the strands. The
 * person (draw.cpp) stands in other families' cases too. */

#include "cases.hpp"

namespace tessaline::bench::gen {

bool make_person(scene_list &l, int w, int h)
{
	random rng(101);
	plane fg(w, h);
	draw_person(fg, 0.5f * w, 1.0f, dark_hair(), rng, 140);
	screen_setup s;
	s.spill = 0.25f;
	l.add("person", "skin, white shirt, dark hair", fg, s, 1280, 720, 1);
	return true;
}

bool make_hair_420(scene_list &l, int w, int h)
{
	random rng(102);
	plane fg(w, h);
	draw_person(fg, 0.4f * w, 1.3f, lin(200, 160, 100), rng, 260);
	screen_setup s;
	s.chroma_420 = true;
	l.add("hair_420", "blond strands, 4:2:0 chroma", fg, s, 800, 600, 2);
	return true;
}

} // namespace tessaline::bench::gen
