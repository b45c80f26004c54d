/* The filter in a real libobs: lifecycle and what it draws. */

#include "fixture.hpp"

#include <util/bmem.h>
#include <util/platform.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iostream>

using namespace tessaline;
using namespace tessaline::test;

namespace {

/* Every 8th pixel, split into screen and foreground. */
struct regions {
	std::vector<std::pair<uint32_t, uint32_t>> screen, foreground;
};

regions sample_regions(uint32_t w, uint32_t h)
{
	regions r;
	for (uint32_t y = 4; y < h; y += 8)
		for (uint32_t x = 4; x < w; x += 8) {
			/* Keep off the block's edge, where the key blends. */
			bool inside = in_foreground_block(w, h, x, y);
			bool near_edge =
				inside != in_foreground_block(w, h, x - 3,
							      y - 3) ||
				inside !=
					in_foreground_block(w, h, x + 3, y + 3);
			if (near_edge)
				continue;
			(inside ? r.foreground : r.screen).emplace_back(x, y);
		}
	return r;
}

/* Four quadrants, to show the picture is stretched over the frame. */
const rgb quadrant_colours[4] = {
	{200, 40, 40}, {40, 40, 200}, {220, 200, 40}, {200, 40, 200}};

rgba_image quadrant_picture(uint32_t w, uint32_t h)
{
	rgba_image image = solid_image(w, h, {0, 0, 0});
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++) {
			const rgb &c = quadrant_colours[(y >= h / 2) * 2 +
							(x >= w / 2)];
			for (int i = 0; i < 3; i++)
				image.rgba[(size_t(y) * w + x) * 4 + i] =
					uint8_t(c[i]);
		}
	return image;
}

rgb quadrant_at(uint32_t w, uint32_t h, uint32_t x, uint32_t y)
{
	return quadrant_colours[(y >= h / 2) * 2 + (x >= w / 2)];
}

/* A filter effect that only inverts its source. */
const char *const inverting_effect = R"(
uniform float4x4 ViewProj;
uniform texture2d image;
sampler_state s { Filter = Point; AddressU = Clamp; AddressV = Clamp; };
struct V { float4 pos : POSITION; float2 uv : TEXCOORD0; };
V VS(V v) { V o; o.pos = mul(float4(v.pos.xyz, 1.0), ViewProj); o.uv = v.uv; return o; }
float4 PS(V v) : TARGET { float4 c = image.Sample(s, v.uv); return float4(c.a - c.rgb, c.a); }
technique Draw { pass { vertex_shader = VS(v); pixel_shader = PS(v); } }
)";

/* A screen of one colour under sensor noise of `sigma` levels: fixed,
 * portable noise, a sum of four uniforms from a seeded generator. */
rgba_image noisy_screen(uint32_t w, uint32_t h, rgb colour, double sigma,
			uint32_t seed)
{
	rgba_image image = solid_image(w, h, colour);
	uint32_t state = seed;
	auto uniform = [&state] {
		state = state * 1664525u + 1013904223u;
		return double(state >> 8) / double(1u << 24) - 0.5;
	};
	for (size_t i = 0; i < size_t(w) * h; i++)
		for (int c = 0; c < 3; c++) {
			double n = (uniform() + uniform() + uniform() +
				    uniform()) *
				   sigma * 1.7320508;
			int v = int(colour[c] + n + 0.5 + 256) - 256;
			image.rgba[i * 4 + c] = uint8_t(std::clamp(v, 0, 255));
		}
	return image;
}

} // namespace

class filter_test : public real_host_test {
      protected:
	void expect_keyed_over_picture(const frame &f)
	{
		regions r = sample_regions(f.width, f.height);
		for (auto [x, y] : r.foreground)
			ASSERT_TRUE(near(pixel(f, x, y), skin, 3))
				<< "foreground at " << x << "," << y;
		for (auto [x, y] : r.screen) {
			/* Quadrant borders blend under bilinear sampling. */
			if (std::abs(int(x) - int(f.width / 2)) < 12 ||
			    std::abs(int(y) - int(f.height / 2)) < 12)
				continue;
			ASSERT_TRUE(near(pixel(f, x, y),
					 quadrant_at(f.width, f.height, x, y),
					 3))
				<< "screen at " << x << "," << y;
		}
	}

	void expect_passed_through(const frame &f)
	{
		regions r = sample_regions(f.width, f.height);
		for (auto [x, y] : r.foreground)
			ASSERT_TRUE(near(pixel(f, x, y), skin, 2));
		for (auto [x, y] : r.screen)
			ASSERT_TRUE(near(pixel(f, x, y), screen_green, 2));
	}
};

TEST_F(filter_test, replaces_the_screen_with_the_stretched_picture)
{
	/* A square picture on a 16:9 frame: stretched, not fitted. */
	write_picture(quadrant_picture(64, 64));
	obs_source_t *camera = add_camera(camera_frame(256, 144));
	expect_passed_through(next_frame());

	add_filter(camera);
	expect_keyed_over_picture(next_frame());
}

TEST_F(filter_test, without_a_picture_the_key_still_draws)
{
	/* libobs says once per instance that the file is missing. */
	expect_clean_log_ = false;
	obs_source_t *camera = add_camera(camera_frame(256, 144));
	add_filter(camera);
	frame f = next_frame();
	regions r = sample_regions(f.width, f.height);
	for (auto [x, y] : r.foreground)
		ASSERT_TRUE(near(pixel(f, x, y), skin, 3));
	/* The screen is keyed out: nothing of the green is left. */
	for (auto [x, y] : r.screen)
		ASSERT_LE(pixel(f, x, y)[1], 8) << x << "," << y;
	next_frame();
	for (const log_line &line : host_.problems())
		EXPECT_NE(line.text.find(picture_path()), std::string::npos)
			<< line.text;
	EXPECT_LE(host_.problems().size(), 2u);
}

/* A sharpened 4:2:0 camera leaves the outermost columns of a bright subject
 * greener and brighter than the screen could make them: (201, 244, 201) on
 * the border of a (214, 230, 204) shirt before a (0, 177, 64) screen. No mix
 * of that screen and a foreground no brighter than white is that light in
 * red and blue, so those columns must keep most of their light, not turn
 * into a dark outline. */
TEST_F(filter_test, bright_edge_bled_green_keeps_its_light)
{
	const uint32_t w = 256, h = 144, x0 = 96, x1 = 160, y0 = 36, y1 = 108;
	const rgb shirt = {214, 230, 204}, bled = {201, 244, 201};
	rgba_image camera = solid_image(w, h, screen_green);
	for (uint32_t y = y0; y < y1; y++)
		for (uint32_t x = x0; x < x1; x++) {
			bool border = x < x0 + 2 || x >= x1 - 2 || y < y0 + 2 ||
				      y >= y1 - 2;
			const rgb &c = border ? bled : shirt;
			for (int i = 0; i < 3; i++)
				camera.rgba[(size_t(y) * w + x) * 4 + i] =
					uint8_t(c[i]);
		}
	write_picture(solid_image(16, 16, {0, 0, 0}));
	add_filter(add_camera(camera));
	frame f = next_frame();

	/* The middle is further from the screen than the screen samples
	 * reach (20 pixels in this frame): with nothing in reach as green
	 * as a screen, the shirt is opaque there, green held to its red. */
	rgb middle = pixel(f, (x0 + x1) / 2, (y0 + y1) / 2);
	EXPECT_GE(middle[0], shirt[0] - 3);
	EXPECT_GE(middle[2], shirt[2] - 3);
	EXPECT_LE(middle[1], shirt[0] + 1);

	/* The border keeps most of the shirt's light (a key that takes it
	 * for screen drew it at 147), and is not green. */
	for (uint32_t y = y0 + 4; y < y1 - 4; y += 4)
		for (uint32_t x : {x0, x0 + 1, x1 - 2, x1 - 1}) {
			rgb got = pixel(f, x, y);
			EXPECT_GE(got[0], shirt[0] - 30) << x << "," << y;
			EXPECT_GE(got[2], shirt[2] - 30) << x << "," << y;
			EXPECT_LE(got[1], std::max(got[0], got[2]) + 1)
				<< x << "," << y;
		}
}

/* A white shirt under heavy spill, (224, 238, 221), beside the screen: as
 * green for its light as a mix of 85% shirt and screen would be. It is
 * opaque all the same, near the screen (where the screen samples reach it,
 * 20 pixels in this frame) as in its middle; a key that took the spill for
 * screen drew the near part about 15% see-through, the blue picture showing
 * in it as (224, 224, 231), with a seam where the samples stop reaching. */
TEST_F(filter_test, heavily_spilled_shirt_is_opaque_to_its_edge)
{
	const uint32_t w = 256, h = 144, x0 = 96;
	const rgb lit = {40, 170, 75}, shirt = {224, 238, 221};
	rgba_image camera = solid_image(w, h, lit);
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = x0; x < w; x++)
			std::copy(shirt.begin(), shirt.end(),
				  &camera.rgba[(size_t(y) * w + x) * 4]);
	write_picture(solid_image(16, 16, {40, 40, 200}));
	add_filter(add_camera(camera));
	frame f = next_frame();
	for (uint32_t y = 4; y < h - 4; y += 4) {
		/* Its green held to its red, no picture in it. */
		rgb middle = pixel(f, 200, y);
		ASSERT_TRUE(near(middle, {224, 224, 221}, 3)) << "y " << y;
		for (uint32_t x = x0 + 4; x < 200; x += 2)
			ASSERT_TRUE(near(pixel(f, x, y), middle, 3))
				<< x << "," << y;
	}
}

/* The subject's own shadow on the screen: the same green, its light cut to
 * about 60%, in shapes narrower than the screen samples reach across (a
 * strip, a head on shoulders), so that its pixels also see lit screen. It
 * is screen all the same: the picture shows there, not a grey ghost of the
 * shadow (a key that normalised it by the lit screen left it about 30%
 * opaque, the picture drawn at (33, 33, 170)). So it is where the subject
 * that casts it is in reach too: a strip below a skin-toned block, where
 * the sample straight up lands on the block, and a head on shoulders beside
 * the dark person casting it, whose samples land on the person's head. The
 * person is no screen in shadow, only the samples of the shadow's own hue
 * are. Each of these left patches of the shadow at (32, 32, 171): a key
 * that let the person's dark pixels pass for the shadow's hue (a hue gate
 * not scaled to the cross's green), one that tested the sample straight
 * down by another sample's hue, and one that counted no sample as darker
 * when the first was off the hue (below the block). */
TEST_F(filter_test, cast_shadow_on_the_screen_is_replaced)
{
	const uint32_t w = 256, h = 144;
	const rgb shade = {0, 143, 52}, blue = {40, 40, 200};
	struct shape {
		const char *name;
		/* The shadow, shrunk by `margin` pixels and kept `margin`
		 * pixels off the subject. */
		bool (*inside)(int x, int y, int margin);
		/* The subject casting it, if in the frame, and its colour. */
		bool (*subject)(int x, int y);
		rgb colour;
	};
	/* A head of radius 25 centred on column `cx`, on shoulders 56 wide. */
	static const auto head_and_shoulders = [](int x, int y, int cx, int m) {
		int dx = x - cx, dy = y - 60;
		return dx * dx + dy * dy < (25 - m) * (25 - m) ||
		       (y >= 85 + m && x >= cx - 28 + m && x < cx + 28 - m);
	};
	const shape shapes[] = {
		{"strip",
		 [](int x, int, int m) { return x >= 180 + m && x < 210 - m; },
		 nullptr,
		 {}},
		{"head and shoulders",
		 [](int x, int y, int m) {
			 int dx = x - 128, dy = y - 50;
			 return dx * dx + dy * dy < (14 - m) * (14 - m) ||
				(y >= 60 + m && x >= 100 + m && x < 156 - m);
		 },
		 nullptr,
		 {}},
		{"strip below a skin-toned block",
		 [](int x, int y, int m) {
			 return x >= 110 + m && x < 140 - m && y >= 50 + m &&
				y < 110 - m;
		 },
		 [](int x, int y) {
			 return x >= 100 && x < 156 && y >= 10 && y < 50;
		 },
		 skin},
		{"head and shoulders beside the dark person casting it",
		 [](int x, int y, int m) {
			 return head_and_shoulders(x, y, 140, m) &&
				!head_and_shoulders(x, y, 100, -m);
		 },
		 [](int x, int y) { return head_and_shoulders(x, y, 100, 0); },
		 {30, 24, 20}},
	};
	for (const shape &s : shapes) {
		rgba_image camera = solid_image(w, h, screen_green);
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++) {
				const rgb *c = nullptr;
				if (s.subject && s.subject(int(x), int(y)))
					c = &s.colour;
				else if (s.inside(int(x), int(y), 0))
					c = &shade;
				if (c)
					std::copy(c->begin(), c->end(),
						  &camera.rgba[(size_t(y) * w +
								x) *
							       4]);
			}
		/* Each camera is drawn keyed over an opaque picture,
		 * so it covers the one before. */
		write_picture(solid_image(16, 16, blue));
		add_filter(add_camera(camera));
		frame f = next_frame();
		for (uint32_t y = 1; y < h; y += 2)
			for (uint32_t x = 1; x < w; x += 2) {
				if (!s.inside(int(x), int(y), 2))
					continue;
				ASSERT_TRUE(near(pixel(f, x, y), blue, 3))
					<< s.name << " at " << x << "," << y;
			}
	}
}

/* A dark limb moving fast, blurred across its width, reaching in from an
 * edge of the frame beside a lit screen: its blurred sides are of the
 * screen's hue, darker, like a shadow. They are not the screen in shadow:
 * a ring radius (20 pixels in this frame) beside the limb, where one
 * screen sample lands on its side, the picture shows as it is, not a
 * darker or greyer patch of the limb's shape. */
TEST_F(filter_test, screen_beside_a_dark_blurred_limb_stays_clean)
{
	const uint32_t w = 256, h = 144;
	const rgb dark = {30, 24, 20}, grey = {128, 128, 128};
	struct limb {
		const char *name;
		bool across; /* reaches in from the left or right */
		uint32_t from, to; /* its extent along the edge */
		bool far_edge;     /* from the bottom or right edge */
		rgb screen;
	};
	const limb limbs[] = {
		{"from the bottom", false, 120, 132, true, {40, 170, 75}},
		{"from the top", false, 60, 72, false, {40, 170, 75}},
		{"from the left", true, 60, 72, false, {40, 170, 75}},
		{"from the right", true, 70, 82, true, {40, 170, 75}},
		{"pale, from the bottom", false, 120, 132, true,
		 {110, 190, 125}},
		{"bluish, from the bottom", false, 180, 192, true,
		 {25, 150, 110}},
	};
	auto to_linear = [](int v) {
		double c = v / 255.0;
		return c <= 0.04045 ? c / 12.92
				    : std::pow((c + 0.055) / 1.055, 2.4);
	};
	auto to_srgb = [](double c) {
		double v = c <= 0.0031308 ? c * 12.92
					  : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
		return int(std::lround(255 * std::clamp(v, 0.0, 1.0)));
	};
	const int blur = 8, reach = 56;
	/* A pixel's place: along the limb's edge, and in from that edge. */
	auto place = [&](const limb &l, uint32_t x, uint32_t y) {
		int along = l.across ? int(y) : int(x);
		int depth = l.across ? int(x) : int(y);
		if (l.far_edge)
			depth = int(l.across ? w : h) - 1 - depth;
		return std::pair<int, int>(along, depth);
	};
	for (const limb &l : limbs) {
		rgba_image camera = solid_image(w, h, l.screen);
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++) {
				/* Across its width the coverage ramps over
				 * `blur` pixels each side; along its length it
				 * reaches `reach` pixels in from the edge. */
				auto [along, depth] = place(l, x, y);
				if (depth >= reach)
					continue;
				double lo = std::clamp(
					(along - (int(l.from) - blur) + 0.5) /
						blur,
					0.0, 1.0);
				double hi = std::clamp(
					((int(l.to) + blur) - along - 0.5) /
						blur,
					0.0, 1.0);
				double cover = std::min(lo, hi);
				if (cover <= 0)
					continue;
				for (int c = 0; c < 3; c++)
					camera.rgba[(size_t(y) * w + x) * 4 +
						    c] = uint8_t(to_srgb(
						cover * to_linear(dark[c]) +
						(1 - cover) *
							to_linear(l.screen[c])));
			}
		/* Each camera is drawn keyed over an opaque picture, so it
		 * covers the one before. */
		write_picture(solid_image(16, 16, grey));
		add_filter(add_camera(camera));
		frame f = next_frame();
		/* Every pixel of the screen 4 pixels or more from the limb, in
		 * the band of the frame it reaches into and a ring radius
		 * further. */
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++) {
				auto [along, depth] = place(l, x, y);
				bool beside =
					along < int(l.from) - blur - 4 ||
					along >= int(l.to) + blur + 4;
				if (depth >= reach + 24 || !beside)
					continue;
				ASSERT_TRUE(near(pixel(f, x, y), grey, 2))
					<< l.name << " at " << x << "," << y;
			}
	}
}

/* A wall lit more than the floor below it, and a dark leg standing on the
 * floor: floor pixels just below the wall see the brighter wall above them
 * (20 pixels up in this frame) and, down and to one side, the leg. The
 * floor is the screen in less light, as a shadow is; the leg, darker still
 * but of its own hue, must not keep the key from seeing the floor beside
 * the pixel, or the floor there comes out as a darker patch with straight
 * edges where the sample crosses onto the leg. */
TEST_F(filter_test, floor_beside_a_dark_leg_below_a_brighter_wall_stays_clean)
{
	const uint32_t w = 256, h = 144, floor_y = 60, leg_x0 = 100,
		       leg_x1 = 110;
	const rgb wall = {40, 200, 80}, floor = {36, 178, 71},
		  leg = {60, 75, 60}, grey = {128, 128, 128};
	rgba_image camera = solid_image(w, h, wall);
	for (uint32_t y = floor_y; y < h; y++)
		for (uint32_t x = 0; x < w; x++) {
			bool on_leg = x >= leg_x0 && x < leg_x1;
			const rgb &c = on_leg ? leg : floor;
			std::copy(c.begin(), c.end(),
				  &camera.rgba[(size_t(y) * w + x) * 4]);
		}
	write_picture(solid_image(16, 16, grey));
	add_filter(add_camera(camera));
	frame f = next_frame();
	/* The floor 4 pixels and more below the wall and right of the leg,
	 * as far as the lower left sample lands on the leg. */
	for (uint32_t y = floor_y + 4; y < floor_y + 20; y++)
		for (uint32_t x = leg_x1 + 4; x < leg_x1 + 22; x++)
			ASSERT_TRUE(near(pixel(f, x, y), grey, 3))
				<< x << "," << y;
}

/* Strands one and two pixels wide hanging down the screen from near the
 * top, and one pixel wide lying across it at gaps of 14 to 24 rows (a
 * fringe combed sideways), over a white picture. Each keeps its own light:
 * neither lost to the picture nor drawn darker than it is. A strand half
 * covered by black hair has the screen's hue and is darker, like a shadow,
 * but only along its length; half covered, it would show at 188, and the
 * key shows it at 212 to 214, neither as screen (255) nor as a dark line.
 * The cross around the pixel tells it from a shadow: its change to the
 * neighbouring pixels' crosses, across and down, shows a one-pixel strand,
 * the difference of its own two reads a strand as wide as a block of two
 * pixels, where the neighbours' crosses are alike; without either, that
 * strand was drawn at 255, and with the change across only, the strands
 * lying across at 252. Neutral strands keep their own level: their key is
 * read from the cross around them, mostly screen, and kept within 0.1 of
 * the pixel's own; unclamped, greys of 40, 90, 150 and 220 came out at 99,
 * 154, 210 and 241. */
TEST_F(filter_test, one_pixel_strands_keep_their_light)
{
	const uint32_t w = 256, h = 144;
	/* Even columns: a two-pixel strand fills a block of two. */
	const uint32_t xs[] = {60, 100, 140, 180};
	const uint32_t ys[] = {20, 34, 50, 68, 88, 110, 134};
	struct {
		const char *name;
		rgb strand;
		uint32_t width;
		bool across;     /* lying across at ys, else hanging at xs */
		int least, most; /* every channel within these */
	} cases[] = {
		{"dark strand of the screen's hue",
		 {0, 129, 44},
		 1,
		 false,
		 150,
		 230},
		{"two-pixel dark strand of the screen's hue",
		 {0, 129, 44},
		 2,
		 false,
		 150,
		 230},
		{"dark strands of the screen's hue lying across",
		 {0, 129, 44},
		 1,
		 true,
		 150,
		 230},
		{"grey 40", {40, 40, 40}, 1, false, 36, 75},
		{"grey 90", {90, 90, 90}, 1, false, 86, 125},
		{"grey 150", {150, 150, 150}, 1, false, 146, 180},
		{"grey 220", {220, 220, 220}, 1, false, 216, 233},
	};
	write_picture(solid_image(16, 16, {255, 255, 255}));
	for (const auto &c : cases) {
		auto on_strand = [&](uint32_t x, uint32_t y) {
			if (c.across)
				return std::find(std::begin(ys), std::end(ys),
						 y) != std::end(ys);
			for (uint32_t x0 : xs)
				if (y >= 20 && x >= x0 && x < x0 + c.width)
					return true;
			return false;
		};
		rgba_image camera = solid_image(w, h, screen_green);
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++)
				if (on_strand(x, y))
					std::copy(c.strand.begin(),
						  c.strand.end(),
						  &camera.rgba[(size_t(y) * w +
								x) *
							       4]);
		/* Each camera covers the one before: the key over the
		 * picture is opaque. */
		add_filter(add_camera(camera));
		frame f = next_frame();
		/* Every 4th pixel along each strand, from row 60 down (from
		 * the second strand lying across), off the frame's edges. */
		int brightest = 0, darkest = 255;
		for (uint32_t y = c.across ? ys[1] : 60; y < h - 4; y++)
			for (uint32_t x = 4; x < w - 4; x++) {
				if (!on_strand(x, y) ||
				    (c.across ? x : y) % 4 != 0)
					continue;
				rgb got = pixel(f, x, y);
				brightest =
					std::max(brightest,
						 *std::max_element(got.begin(),
								   got.end()));
				darkest = std::min(
					darkest, *std::min_element(got.begin(),
								   got.end()));
			}
		std::cout << c.name << ": " << darkest << " to " << brightest
			  << "\n";
		EXPECT_LE(brightest, c.most) << c.name;
		EXPECT_GE(darkest, c.least) << c.name;
	}
}

/* A webcam in dim light: a lit screen, (40, 170, 75), under 6 levels of
 * sensor noise. Each pixel and each screen sample the key reads is noisy;
 * the picture must still show nearly everywhere, not a speckle of screen
 * here and there. A key that took single texels for its screen samples
 * left 168 of these pixels more than 12 levels off (34 more than 16); two
 * texels a sample left 46 (13); the key leaves 26. */
TEST_F(filter_test, noisy_screen_leaves_few_speckles)
{
	const uint32_t w = 256, h = 144;
	const rgb lit = {40, 170, 75}, blue = {40, 40, 200};
	rgba_image camera = noisy_screen(w, h, lit, 6.0, 12345);
	write_picture(solid_image(16, 16, blue));
	add_filter(add_camera(camera));
	frame f = next_frame();
	/* More than 12 levels off: speckles of screen. More than 4: the
	 * faint veil that noise leaves on the screen where alpha is under
	 * 0.1; 446 with alpha's cube below 0.1, 705 without it. */
	struct {
		int levels, most;
	} cases[] = {{12, 40}, {4, 520}};
	for (auto [levels, most] : cases) {
		int off = 0;
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++)
				off += !near(pixel(f, x, y), blue, levels);
		std::cout << off << " more than " << levels << " levels off\n";
		EXPECT_LE(off, most)
			<< "more than " << levels << " levels off, of " << w * h;
	}
}

/* A soft puff of pale smoke, (200, 200, 205) at up to 40% and 70% cover,
 * over a lit screen, (40, 170, 75), over a black picture. The key takes its
 * thin rim for screen; the light the smoke adds in red and blue, more than
 * a mix of that screen and white could hold at a smaller cover, gives the
 * rim its coverage back: where the smoke covers 10% to 25% of the screen
 * it shows with about half the light the host shows for it (the smoke at
 * its cover over black, light added up in red and blue), 49% and 56%. With
 * 1 / (1 - x) taken as 1 - x, not 1 + x, for the screen's red and blue in
 * that bound, 43% and 51%. */
TEST_F(filter_test, smoke_over_the_screen_keeps_its_light)
{
	const uint32_t w = 256, h = 144;
	const rgb lit = {40, 170, 75}, smoke = {200, 200, 205};
	auto to_linear = [](int v) {
		double c = v / 255.0;
		return c <= 0.04045 ? c / 12.92
				    : std::pow((c + 0.055) / 1.055, 2.4);
	};
	auto to_srgb = [](double c) {
		double v = c <= 0.0031308
				   ? c * 12.92
				   : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
		return int(std::lround(255 * std::clamp(v, 0.0, 1.0)));
	};
	struct {
		double cover; /* at the puff's middle */
		double least; /* share of the rim's light shown */
	} cases[] = {{0.4, 0.46}, {0.7, 0.535}};
	write_picture(solid_image(16, 16, {0, 0, 0}));
	for (auto [cover, least] : cases) {
		auto cover_at = [&, cover = cover](uint32_t x, uint32_t y) {
			double dx = x + 0.5 - w / 2.0;
			double dy = (y + 0.5 - h / 2.0) * 1.4;
			return cover * std::exp(-(dx * dx + dy * dy) /
						(2 * 26.0 * 26.0));
		};
		rgba_image camera = solid_image(w, h, lit);
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++) {
				double k = cover_at(x, y);
				uint8_t *p =
					&camera.rgba[(size_t(y) * w + x) * 4];
				for (int c = 0; c < 3; c++)
					p[c] = uint8_t(to_srgb(
						k * to_linear(smoke[c]) +
						(1 - k) * to_linear(lit[c])));
			}
		/* Each camera covers the one before: the key over the
		 * picture is opaque. */
		add_filter(add_camera(camera));
		frame f = next_frame();
		double shown = 0, truth = 0;
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++) {
				double k = cover_at(x, y);
				if (k < 0.1 || k > 0.25)
					continue;
				rgb got = pixel(f, x, y);
				for (int c : {0, 2}) {
					shown += to_linear(got[c]);
					truth += k * to_linear(smoke[c]);
				}
			}
		std::cout << "cover " << cover << ": " << shown / truth
			  << " of the rim's light\n";
		EXPECT_GE(shown / truth, least) << "cover " << cover;
	}
}

/* A pale screen at a third of its light, (42, 88, 55), under 3 levels of
 * sensor noise: its difference of green over red and blue, about 0.06 in
 * linear light, is under the least the key once normalised by (0.08),
 * which kept it about 13% opaque, a grey veil over the picture: 18357 of
 * these 29696 pixels more than 8 levels off; 1025 with the floor at 0.06,
 * single pixels where noise takes the key under the white point. */
TEST_F(filter_test, dim_pale_screen_is_replaced)
{
	const uint32_t w = 256, h = 144;
	const rgb pale = {42, 88, 55}, blue = {40, 40, 200};
	rgba_image camera = noisy_screen(w, h, pale, 3.0, 777);
	write_picture(solid_image(16, 16, blue));
	add_filter(add_camera(camera));
	frame f = next_frame();
	int off = 0;
	for (uint32_t y = 28; y < h; y++)
		for (uint32_t x = 0; x < w; x++)
			off += !near(pixel(f, x, y), blue, 8);
	std::cout << off << " more than 8 levels off\n";
	EXPECT_LE(off, 1200) << "more than 8 levels off, of " << w * (h - 28);
}

TEST_F(filter_test, picture_is_read_once_at_creation)
{
	write_picture(quadrant_picture(32, 32));
	obs_source_t *camera = add_camera(camera_frame(256, 144));
	obs_source_t *filter = add_filter(camera);
	expect_keyed_over_picture(next_frame());

	/* Neither a changed file nor updates reload the picture. */
	write_picture(solid_image(32, 32, {255, 255, 255}));
	obs_data_t *settings = obs_data_create();
	obs_data_set_string(settings, "file", "/elsewhere.png");
	obs_source_update(filter, settings);
	obs_source_update(filter, settings);
	obs_data_release(settings);
	expect_keyed_over_picture(next_frame());
}

TEST_F(filter_test, update_after_the_effect_is_removed_passes_through)
{
	write_picture(quadrant_picture(32, 32));
	obs_source_t *camera = add_camera(camera_frame(256, 144));
	obs_source_t *filter = add_filter(camera);
	expect_keyed_over_picture(next_frame());

	std::filesystem::remove(data_file("chromakey.effect"));
	obs_source_update(filter, nullptr);
	host_.clear_logs();
	for (int i = 0; i < 3; i++)
		expect_passed_through(next_frame());
	/* No line per frame (nor any other) about the missing effect. */
	EXPECT_TRUE(host_.problems().empty());
}

TEST_F(filter_test, effect_without_target_is_drawn_without_a_bind)
{
	/* A filter effect that only inverts: no "target" to bind to. */
	std::ofstream(data_file("chromakey.effect")) << inverting_effect;
	write_picture(quadrant_picture(32, 32));
	obs_source_t *camera =
		add_camera(solid_image(256, 144, {255, 255, 255}));
	add_filter(camera);
	frame f = next_frame();
	EXPECT_TRUE(near(pixel(f, 10, 10), {0, 0, 0}, 2));
}

TEST_F(filter_test, edited_effect_receives_the_picture_decoded)
{
	/* An effect that shows "target" as it reads it: through an sRGB view
	 * a mid grey of 128 comes back as its linear value, 55 of 255. */
	std::ofstream(data_file("chromakey.effect")) << R"(
uniform float4x4 ViewProj;
uniform texture2d image;
uniform texture2d target;
sampler_state s { Filter = Linear; AddressU = Clamp; AddressV = Clamp; };
struct V { float4 pos : POSITION; float2 uv : TEXCOORD0; };
V VS(V v) { V o; o.pos = mul(float4(v.pos.xyz, 1.0), ViewProj); o.uv = v.uv; return o; }
float4 PS(V v) : TARGET { return float4(target.Sample(s, v.uv).rgb, image.Sample(s, v.uv).a); }
technique Draw { pass { vertex_shader = VS(v); pixel_shader = PS(v); } }
)";
	write_picture(solid_image(16, 16, {128, 128, 128}));
	obs_source_t *camera = add_camera(camera_frame(256, 144));
	add_filter(camera);
	frame f = next_frame();
	EXPECT_TRUE(near(pixel(f, 10, 10), {55, 55, 55}, 1));
}

TEST_F(filter_test, stretched_picture_is_filtered_in_linear_light)
{
	/* Black beside white, stretched over a pure screen: halfway between
	 * the two texels' centres the mix is half the light, 188 in sRGB, not
	 * the 128 of a mix of encoded values nor either texel as a nearest
	 * read would give it. */
	rgba_image picture = solid_image(2, 1, {0, 0, 0});
	for (int i = 0; i < 3; i++)
		picture.rgba[4 + i] = 255;
	write_picture(picture);
	obs_source_t *camera = add_camera(solid_image(256, 144, screen_green));
	add_filter(camera);
	frame f = next_frame();
	struct {
		uint32_t x;
		int want;
	} cases[] = {{20, 0}, {127, 188}, {128, 189}, {236, 255}};
	for (auto [x, want] : cases)
		EXPECT_TRUE(near(pixel(f, x, 72), {want, want, want}, 3))
			<< "at x " << x;
}

/* Pictures of hard lines, stretched over a pure screen by factors that are
 * not whole: each output pixel is the picture filtered in linear light at
 * its centre, as a bilinear read through an sRGB view gives it. A picture
 * filtered as stored, its encoded values mixed, is darker across every
 * line: halfway from a white texel to a black one it shows 128, not 188. */
TEST_F(filter_test, stretched_sharp_picture_matches_linear_filtering)
{
	const uint32_t w = 256, h = 144;
	struct picture {
		const char *name;
		uint32_t pw, ph;
		/* The texel at (x, y). */
		rgb (*texel)(uint32_t x, uint32_t y);
	};
	const picture pictures[] = {
		{"white line on grey, 4:3", 12, 9,
		 [](uint32_t x, uint32_t) {
			 return x == 5 ? rgb{255, 255, 255} : rgb{64, 64, 64};
		 }},
		{"red and blue bands, 9:16", 9, 16,
		 [](uint32_t x, uint32_t y) {
			 return (x / 2 + y / 3) % 2 ? rgb{230, 20, 20}
						    : rgb{20, 40, 230};
		 }},
		{"checkerboard, 16:9", 16, 9,
		 [](uint32_t x, uint32_t y) {
			 return (x + y) % 2 ? rgb{250, 250, 250}
					    : rgb{10, 10, 10};
		 }},
	};
	auto to_linear = [](int v) {
		double c = v / 255.0;
		return c <= 0.04045 ? c / 12.92
				    : std::pow((c + 0.055) / 1.055, 2.4);
	};
	auto to_srgb = [](double c) {
		double v = c <= 0.0031308 ? c * 12.92
					  : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
		return 255 * std::clamp(v, 0.0, 1.0);
	};
	for (const picture &p : pictures) {
		rgba_image image = solid_image(p.pw, p.ph, {0, 0, 0});
		for (uint32_t y = 0; y < p.ph; y++)
			for (uint32_t x = 0; x < p.pw; x++) {
				rgb c = p.texel(x, y);
				for (int i = 0; i < 3; i++)
					image.rgba[(size_t(y) * p.pw + x) * 4 +
						   i] = uint8_t(c[i]);
			}
		write_picture(image);
		/* The picture is read when the filter is made: one filter a
		 * picture, each camera covering the one before. */
		add_filter(add_camera(solid_image(w, h, screen_green)));
		frame f = next_frame();
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++) {
				double fx = std::clamp((x + 0.5) / w * p.pw -
							       0.5,
						       0.0, p.pw - 1.0);
				double fy = std::clamp((y + 0.5) / h * p.ph -
							       0.5,
						       0.0, p.ph - 1.0);
				uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
				uint32_t x1 = std::min(x0 + 1, p.pw - 1),
					 y1 = std::min(y0 + 1, p.ph - 1);
				double tx = fx - x0, ty = fy - y0;
				rgb got = pixel(f, x, y);
				for (int i = 0; i < 3; i++) {
					auto at = [&](uint32_t xx, uint32_t yy) {
						return to_linear(
							p.texel(xx, yy)[i]);
					};
					double lin =
						(at(x0, y0) * (1 - tx) +
						 at(x1, y0) * tx) *
							(1 - ty) +
						(at(x0, y1) * (1 - tx) +
						 at(x1, y1) * tx) *
							ty;
					/* Within 2 levels; where the curve
					 * is steepest, near black, a texture
					 * unit's 8-bit weights move the
					 * result by more than the filtering
					 * under test. */
					double want = to_srgb(lin);
					int tol = want < 40 ? 6 : 2;
					int err = int(std::lround(
						std::abs(got[i] - want)));
					ASSERT_LE(err, tol)
						<< p.name << " at " << x << ","
						<< y << " channel " << i;
				}
			}
	}
}

/* libobs keeps every effect file it has compiled, by its path, until it
 * shuts down: an update compiles the file again only in that a file gone
 * missing gives no effect (update_after_the_effect_is_removed_passes_through)
 * and one put back gives the kept one again. An edited effect is drawn from
 * the next start of libobs, not before: not after an update, nor by a new
 * filter once every other one is gone; until then every frame is the key's,
 * pixel for pixel, and updates hold no more memory. From the restart the
 * module draws the edited file, the whole frame through it. */
TEST_F(filter_test, edited_effect_is_drawn_from_the_next_libobs_start)
{
	const uint32_t w = 256, h = 144;
	const rgba_image camera_image = camera_frame(w, h);
	write_picture(solid_image(16, 16, picture_blue));
	std::string file = work_dir_ + "/own-camera.png";
	ASSERT_TRUE(write_png(file, camera_image));
	/* Sources of this test's own: they must go before libobs restarts. */
	obs_source_t *camera = nullptr, *filter = nullptr;
	auto show = [&] {
		camera = create_image_source("own-camera", file);
		add_fullscreen(host_.scene(), camera, w, h);
		filter = obs_source_create("green_screen_filter", "k", nullptr,
					   nullptr);
		obs_source_filter_add(camera, filter);
	};
	auto take_down = [&] {
		obs_source_filter_remove(camera, filter);
		obs_source_release(filter);
		obs_sceneitem_remove(obs_scene_find_source(
			host_.scene(), obs_source_get_name(camera)));
		obs_source_release(camera);
	};
	/* Every pixel within `tolerance` of what `want` gives for it. */
	auto expect_frame = [&](const frame &f, auto want, int tolerance,
				const char *when) {
		ASSERT_EQ(f.width, w);
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++)
				ASSERT_TRUE(near(pixel(f, x, y), want(x, y),
						 tolerance))
					<< when << ", at " << x << "," << y;
	};

	show();
	const frame keyed = next_frame();
	ASSERT_TRUE(near(pixel(keyed, 10, 10), picture_blue, 3));
	ASSERT_TRUE(near(pixel(keyed, w / 2, h / 2), skin, 3));
	auto as_keyed = [&](uint32_t x, uint32_t y) {
		return pixel(keyed, x, y);
	};
	long before = settled_allocs();

	std::ofstream(data_file("chromakey.effect")) << inverting_effect;
	for (int i = 0; i < 3; i++)
		obs_source_update(filter, nullptr);
	expect_frame(next_frame(), as_keyed, 0, "after updates");
	EXPECT_EQ(settled_allocs(), before);

	take_down();
	settled_allocs();
	show();
	expect_frame(next_frame(), as_keyed, 0,
		     "a new filter, all others gone");
	take_down();

	std::unique_ptr<Display, int (*)(Display *)> keep_x(
		XOpenDisplay(nullptr), XCloseDisplay);
	ASSERT_EQ(host_.shutdown(), 0);
	std::string error;
	ASSERT_TRUE(host_.start(host_options_, &error)) << error;
	ASSERT_NE(host_.load_system_module("image-source", &error), nullptr)
		<< error;
	module_ = host_.load_module(module_path(), data_dir_, &error);
	ASSERT_NE(module_, nullptr) << error;
	show();
	auto inverted = [&](uint32_t x, uint32_t y) {
		const uint8_t *c = &camera_image.rgba[(size_t(y) * w + x) * 4];
		return rgb{255 - c[0], 255 - c[1], 255 - c[2]};
	};
	expect_frame(next_frame(), inverted, 1, "after libobs restarted");
	take_down();
}

namespace {

/* An asynchronous source that the test hands frames, like a camera that can
 * stop sending them. */
const char *test_get_name(void *)
{
	return "test";
}

void *test_create(obs_data_t *, obs_source_t *source)
{
	return source;
}

void test_destroy(void *) {}

/* A filter that shows what it filters at a size of its own, as scaling
 * filters do: the source is drawn even while it has no size. */
uint32_t fixed_width(void *)
{
	return 256;
}

uint32_t fixed_height(void *)
{
	return 144;
}

void fixed_render(void *data, gs_effect_t *)
{
	obs_source_skip_video_filter(static_cast<obs_source_t *>(data));
}

void output_camera_frame(obs_source_t *source, const rgba_image &image)
{
	std::vector<uint8_t> bgra(image.rgba.size());
	for (size_t i = 0; i < bgra.size(); i += 4) {
		bgra[i + 0] = image.rgba[i + 2];
		bgra[i + 1] = image.rgba[i + 1];
		bgra[i + 2] = image.rgba[i + 0];
		bgra[i + 3] = image.rgba[i + 3];
	}
	struct obs_source_frame f = {};
	f.data[0] = bgra.data();
	f.linesize[0] = image.width * 4;
	f.width = image.width;
	f.height = image.height;
	f.format = VIDEO_FORMAT_BGRA;
	f.full_range = true;
	f.timestamp = os_gettime_ns();
	obs_source_output_video(source, &f);
}

} // namespace

TEST_F(filter_test, pass_that_cannot_begin_draws_nothing_and_logs_nothing)
{
	struct obs_source_info camera = {};
	camera.id = "test_async_camera";
	camera.type = OBS_SOURCE_TYPE_INPUT;
	camera.output_flags = OBS_SOURCE_ASYNC_VIDEO;
	camera.get_name = test_get_name;
	camera.create = test_create;
	camera.destroy = test_destroy;
	obs_register_source(&camera);
	struct obs_source_info sized = camera;
	sized.id = "test_fixed_size_filter";
	sized.type = OBS_SOURCE_TYPE_FILTER;
	sized.output_flags = OBS_SOURCE_VIDEO;
	sized.get_width = fixed_width;
	sized.get_height = fixed_height;
	sized.video_render = fixed_render;
	obs_register_source(&sized);

	write_picture(quadrant_picture(32, 32));
	obs_source_t *source =
		obs_source_create("test_async_camera", "cam", nullptr, nullptr);
	obs_source_set_async_unbuffered(source, true);
	obs_source_t *filter =
		obs_source_create("green_screen_filter", "k", nullptr, nullptr);
	obs_source_filter_add(source, filter);
	obs_source_t *outer = obs_source_create("test_fixed_size_filter",
						"sized", nullptr, nullptr);
	obs_source_filter_add(source, outer);
	add_fullscreen(host_.scene(), source, 256, 144);

	output_camera_frame(source, camera_frame(256, 144));
	expect_keyed_over_picture(next_frame());

	/* The camera stops: it has no size, so the filter's pass cannot
	 * begin, while the filter keeps what it drew into its texture. */
	obs_source_output_video(source, nullptr);
	host_.clear_logs();
	for (int i = 0; i < 3; i++) {
		frame f = next_frame();
		for (auto [x, y] : sample_regions(f.width, f.height).screen)
			ASSERT_TRUE(near(pixel(f, x, y), {0, 0, 0}, 0))
				<< x << "," << y;
	}
	EXPECT_TRUE(host_.logs().empty());

	obs_source_filter_remove(source, outer);
	obs_source_release(outer);
	obs_source_filter_remove(source, filter);
	obs_source_release(filter);
	obs_source_remove(source);
	obs_source_release(source);
}

/* Each instance holds its own picture and effect: two cameras side by side,
 * each keyed by a filter of its own made while a different picture lay at
 * the built-in path, each show their own; taking one filter away leaves the
 * other drawing its picture. Over rounds of three filters made and freed,
 * libobs's allocation count comes back. */
TEST_F(filter_test, instances_are_independent_and_release_everything)
{
	const rgb red = {200, 40, 40};
	obs_source_t *cameras[2];
	obs_source_t *filters[2];
	const rgb pictures[2] = {picture_blue, red};
	for (int i = 0; i < 2; i++) {
		cameras[i] = add_camera(camera_frame(256, 144));
		obs_sceneitem_t *item = obs_scene_find_source(
			host_.scene(), obs_source_get_name(cameras[i]));
		struct vec2 pos = {float(128 * i), 0.0f};
		struct vec2 bounds = {128.0f, 144.0f};
		obs_sceneitem_set_pos(item, &pos);
		obs_sceneitem_set_bounds(item, &bounds);
		write_picture(solid_image(16, 16, pictures[i]));
		filters[i] = obs_source_create("green_screen_filter", "k",
					       nullptr, nullptr);
		obs_source_filter_add(cameras[i], filters[i]);
	}
	/* Screen pixels of each half: its top rows, off the block. */
	auto expect_halves = [&](const frame &f, const rgb (&want)[2]) {
		for (uint32_t i = 0; i < 2; i++)
			for (uint32_t x = 128 * i + 8; x < 128 * i + 120;
			     x += 8)
				ASSERT_TRUE(near(pixel(f, x, 10), want[i], 3))
					<< "half " << i << " at x " << x;
	};
	expect_halves(next_frame(), pictures);

	obs_source_filter_remove(cameras[1], filters[1]);
	obs_source_release(filters[1]);
	settled_allocs();
	expect_halves(next_frame(), {picture_blue, screen_green});
	obs_source_filter_remove(cameras[0], filters[0]);
	obs_source_release(filters[0]);
	obs_sceneitem_remove(obs_scene_find_source(
		host_.scene(), obs_source_get_name(cameras[1])));

	write_picture(quadrant_picture(32, 32));
	obs_source_t *camera = cameras[0];
	obs_sceneitem_t *item = obs_scene_find_source(
		host_.scene(), obs_source_get_name(camera));
	struct vec2 full = {256.0f, 144.0f};
	obs_sceneitem_set_bounds(item, &full);
	/* libobs keeps compiled effect files cached until it shuts down:
	 * count from after the first round. */
	long before = 0;
	for (int round = 0; round < 4; round++) {
		/* From round 1 on, libobs's caches are warm. */
		long now = settled_allocs();
		if (round == 1)
			before = now;
		obs_source_t *chain[3];
		for (obs_source_t *&filter : chain) {
			filter = obs_source_create("green_screen_filter", "k",
						   nullptr, nullptr);
			obs_source_filter_add(camera, filter);
		}
		expect_keyed_over_picture(next_frame());
		for (obs_source_t *filter : chain) {
			obs_source_filter_remove(camera, filter);
			obs_source_release(filter);
		}
		expect_passed_through(next_frame());
	}
	EXPECT_EQ(settled_allocs(), before);
}

/* A webcam's noise on a dim screen, over a black picture: where the noise
 * takes a pixel's key a little under the white point, alpha is small, and
 * over black what it leaves is the screen's own colour at that alpha, a
 * faint veil of speckles. Alpha falls off fast below a tenth, so nearly
 * nothing is left: over these screens (the lit one of the speckle test
 * above and three dimmer ones, each under noise of its own seeds) 27 of
 * 737280 pixels are more than 2 levels off; with alpha's square below a
 * tenth 65, with alpha as it is 125. */
TEST_F(filter_test, noise_on_a_dim_screen_leaves_nothing_over_black)
{
	const uint32_t w = 256, h = 144;
	const rgb black = {0, 0, 0};
	write_picture(solid_image(16, 16, black));
	struct {
		rgb screen;
		double sigma;
	} cases[] = {{{40, 170, 75}, 3.0},
		     {{34, 145, 64}, 2.5},
		     {{30, 128, 56}, 2.5},
		     {{26, 111, 49}, 2.0}};
	int off = 0;
	for (auto [screen, sigma] : cases)
		for (uint32_t seed : {4242u, 1u, 99u, 31337u, 5u}) {
			/* Each camera covers the one before: the key over
			 * the picture is opaque. */
			add_filter(add_camera(
				noisy_screen(w, h, screen, sigma, seed)));
			frame f = next_frame();
			for (uint32_t y = 0; y < h; y++)
				for (uint32_t x = 0; x < w; x++)
					off += !near(pixel(f, x, y), black, 2);
		}
	std::cout << off << " pixels more than 2 levels off\n";
	EXPECT_LE(off, 40);
}

/* A pale screen, (110, 190, 125), under 3 levels of sensor noise, with the
 * subject's shadow on it (a strip and a head on shoulders at 81% of its
 * levels), over a black picture. Beside the shadow, the lit screen's pixels
 * see a darker sample of their hue, and the key takes the screen in shadow
 * for theirs; noise takes them a little brighter than that in red and blue.
 * The light a pixel must keep as its own is measured against the lit
 * screen, not its shadow, so that this is not light of its own: over five
 * seeds of noise, 170 of the lit screen's pixels are more than 8 levels
 * off; measured against the screen in shadow, 277. */
TEST_F(filter_test, noise_beside_a_shadow_is_no_light_of_its_own)
{
	const uint32_t w = 256, h = 144;
	const rgb pale = {110, 190, 125}, black = {0, 0, 0};
	auto in_shadow = [](int x, int y) {
		int dx = x - 170, dy = y - 50;
		return (x >= 60 && x < 90) || dx * dx + dy * dy < 196 ||
		       (y >= 60 && x >= 142 && x < 198);
	};
	rgb shade;
	for (int c = 0; c < 3; c++)
		shade[c] = int(std::lround(pale[c] * 0.81));
	write_picture(solid_image(16, 16, black));
	int off = 0;
	for (uint32_t seed : {4242u, 1u, 99u, 31337u, 5u}) {
		rgba_image camera = noisy_screen(w, h, pale, 3.0, seed);
		rgba_image shaded = noisy_screen(w, h, shade, 3.0, seed + 1);
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++)
				if (in_shadow(int(x), int(y)))
					std::copy_n(
						&shaded.rgba[(size_t(y) * w +
							      x) *
							     4],
						3,
						&camera.rgba[(size_t(y) * w +
							      x) *
							     4]);
		/* Each camera covers the one before: the key over the
		 * picture is opaque. */
		add_filter(add_camera(camera));
		frame f = next_frame();
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++)
				if (!in_shadow(int(x), int(y)))
					off += !near(pixel(f, x, y), black, 8);
	}
	std::cout << off << " lit pixels more than 8 levels off\n";
	EXPECT_LE(off, 215);
}

/* Near-black things with a slight green cast, a dark jumper or hair in
 * shadow, beside a dim screen (where the screen samples reach them, 20
 * pixels in this frame) over a white picture. Their difference of green
 * over red and blue is tiny, yet as tiny a share of their own green: they
 * are not screen, and nothing of the picture shows through them (a key that
 * normalised them by their own green drew them as the picture, 240 levels
 * off). */
TEST_F(filter_test, near_black_subject_beside_a_dim_screen_is_opaque)
{
	const uint32_t w = 256, h = 144, x0 = 128, band = 36;
	const rgb white = {255, 255, 255};
	const rgb subjects[] = {
		{12, 14, 10}, {15, 33, 22}, {8, 12, 8}, {22, 30, 20}};
	const rgb screens[] = {{26, 111, 49}, {42, 88, 55}, {20, 80, 40}};
	write_picture(solid_image(16, 16, white));
	for (const rgb &screen : screens) {
		/* The screen on the left, the subjects in bands on the
		 * right. Each camera covers the one before. */
		rgba_image camera = solid_image(w, h, screen);
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = x0; x < w; x++) {
				const rgb &c = subjects[y / band];
				std::copy(
					c.begin(), c.end(),
					&camera.rgba[(size_t(y) * w + x) * 4]);
			}
		add_filter(add_camera(camera));
		frame f = next_frame();
		for (uint32_t y = 0; y < h; y++) {
			if (y % band < 3 || y % band >= band - 3)
				continue;
			const rgb &c = subjects[y / band];
			for (uint32_t x = x0 + 2; x < x0 + 40; x++) {
				/* Its own red and blue; green at most its own,
				 * as the despill may take some. */
				rgb got = pixel(f, x, y);
				ASSERT_TRUE(
					near({got[0], std::max(got[1], c[1]),
					      got[2]},
					     c, 3))
					<< "subject (" << c[0] << ", " << c[1]
					<< ", " << c[2] << ") beside screen ("
					<< screen[0] << ", " << screen[1]
					<< ", " << screen[2] << ") at " << x
					<< "," << y << ": (" << got[0] << ", "
					<< got[1] << ", " << got[2] << ")";
			}
		}
	}
}
