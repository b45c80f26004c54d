/* Drawing the foregrounds: premultiplied layers in linear light made of
 * signed-distance shapes, hair strands and photographic stamps with their
 * own alpha, blurred by motion where they move; the person most cases film;
 * and the list the case makers add their scenes to. */

#include "cases.hpp"

#include <algorithm>
#include <cmath>

namespace tessaline::bench::gen {

namespace {

/* 1D area resampling: exact box filter for any scale. */
std::vector<float> resample_axis(const std::vector<float> &src, int n_in,
				 int channels, int n_out, bool along_x,
				 int other)
{
	// The layout stays row-major in both directions. Along x, other is the number of rows; along y
	// it is the row width, so it also serves as the stride. Swapping the two would scramble the
	// picture.
	std::vector<float> out(size_t(n_out) * other * channels, 0.0f);
	float scale = float(n_in) / n_out;
	for (int o = 0; o < other; o++)
		for (int i = 0; i < n_out; i++) {
			// Output pixel i covers the source span a to b, and each source pixel counts by its
			// overlap with it. Going from 5 to 2, scale is 2.5 and the first pixel takes weights
			// 1, 1 and 0.5, which the division by scale brings to a sum of 1. When enlarging, the
			// span may lie within a single source pixel.
			float a = i * scale, b = (i + 1) * scale;
			for (int j = int(a);
			     j < std::min(int(std::ceil(b)), n_in); j++) {
				float w = std::min(b, float(j + 1)) -
					  std::max(a, float(j));
				for (int c = 0; c < channels; c++) {
					size_t si =
						along_x ? (size_t(o) * n_in + j)
							: (size_t(j) * other +
							   o);
					size_t di =
						along_x ? (size_t(o) * n_out +
							   i)
							: (size_t(i) * other +
							   o);
					out[di * channels + c] +=
						src[si * channels + c] * w /
						scale;
				}
			}
		}
	return out;
}

/* A stamp scaled to `height` pixels, premultiplied linear RGBA. */
bool load_stamp(const std::string &file, int height, plane *out,
		std::string *error)
{
	rgba_image img;
	if (!read_png(file, &img)) {
		*error = "cannot read stamp " + file;
		return false;
	}
	int w = int(img.width), h = int(img.height);
	std::vector<float> px(size_t(w) * h * 4);
	// Colours are made linear and multiplied by alpha before resampling, so that hidden colours in
	// transparent pixels cannot bleed into the edges when neighbours are averaged.
	for (size_t i = 0; i < size_t(w) * h; i++) {
		float a = img.rgba[i * 4 + 3] / 255.0f;
		for (int c = 0; c < 3; c++)
			px[i * 4 + c] =
				srgb_to_linear(img.rgba[i * 4 + c] / 255.0f) *
				a;
		px[i * 4 + 3] = a;
	}
	// The width follows the file's proportions but never drops below one pixel: a 300 x 400 stamp
	// at height 100 becomes 75 wide.
	int ow = std::max(1, int(std::lround(float(w) * height / h)));
	// The passes depend on each other: the first leaves ow columns by h rows, so the second must
	// be given ow as its other axis.
	std::vector<float> tmp = resample_axis(px, w, 4, ow, true, h);
	std::vector<float> fin = resample_axis(tmp, h, 4, height, false, ow);
	*out = plane(ow, height);
	for (size_t i = 0; i < size_t(ow) * height; i++) {
		for (int c = 0; c < 3; c++)
			out->rgb[i * 3 + c] = fin[i * 4 + c];
		// Rounding in the weighted sums can carry alpha slightly past 1, which would make the 1 -
		// alpha in paste negative.
		out->alpha[i] = std::clamp(fin[i * 4 + 3], 0.0f, 1.0f);
	}
	return true;
}

} // namespace

float smoothstep(float a, float b, float x)
{
	// The clamp holds the result at 0 before a and 1 beyond b; a quarter of the way between them
	// gives 0.15625.
	float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
	return t * t * (3 - 2 * t);
}

void over(plane &fg, int x, int y, rgb3 c, float a)
{
	// Pixels off the layer are dropped here, which lets strand walk its boxes without clipping
	// them.
	if (x < 0 || y < 0 || x >= fg.width || y >= fg.height || a <= 0)
		return;
	size_t i = size_t(y) * fg.width + x;
	// The colour comes in unmultiplied and is weighted by a here, so the layer stays
	// premultiplied. Half coverage over an alpha of 0.5 leaves 0.75.
	float k = 1.0f - a;
	fg.rgb[i * 3 + 0] = c.r * a + fg.rgb[i * 3 + 0] * k;
	fg.rgb[i * 3 + 1] = c.g * a + fg.rgb[i * 3 + 1] * k;
	fg.rgb[i * 3 + 2] = c.b * a + fg.rgb[i * 3 + 2] * k;
	fg.alpha[i] = a + fg.alpha[i] * k;
}

void fill_shape(plane &fg, int x0, int y0, int x1, int y1,
		const std::function<float(float, float)> &sdf,
		const std::function<rgb3(float, float)> &colour, float opacity)
{
	// The box is clipped to the layer, with x1 and y1 exclusive. Whatever part of the shape lies
	// outside the box is not drawn.
	for (int y = std::max(y0, 0); y < std::min(y1, fg.height); y++)
		for (int x = std::max(x0, 0); x < std::min(x1, fg.width); x++) {
			int inside = 0;
			// Only the sign of sdf is used, so a shape function need not return a true distance,
			// merely be negative inside.
			for (int sy = 0; sy < 4; sy++)
				for (int sx = 0; sx < 4; sx++)
					inside += sdf(x + (sx + 0.5f) / 4,
						      y + (sy + 0.5f) / 4) < 0;
			// The colour is taken once, at the pixel's centre, and coverage moves in sixteenths: 6
			// samples inside give 0.375 times the opacity.
			if (inside)
				over(fg, x, y, colour(x + 0.5f, y + 0.5f),
				     opacity * inside / 16.0f);
		}
}

float capsule(float x, float y, float ax, float ay, float bx, float by, float r)
{
	float dx = bx - ax, dy = by - ay;
	// The nearest point's place along the segment, 0 at a and 1 at b. Clamping it is what rounds
	// the ends.
	float t = std::clamp(((x - ax) * dx + (y - ay) * dy) /
				     (dx * dx + dy * dy),
			     0.0f, 1.0f);
	return std::hypot(x - ax - t * dx, y - ay - t * dy) - r;
}

std::vector<std::pair<float, float>>
curling_path(float x, float y, float dir, float len, float curl, int steps)
{
	std::vector<std::pair<float, float>> pts;
	// This yields steps + 1 points, the start included. The turn comes before the move, so even
	// the first segment is already turned by curl; 12 steps at 0.05 turn 0.6 radians in all.
	for (int k = 0; k <= steps; k++) {
		pts.emplace_back(x, y);
		dir += curl;
		x += std::cos(dir) * len / steps;
		y += std::sin(dir) * len / steps;
	}
	return pts;
}

void strand(plane &fg, const std::vector<std::pair<float, float>> &pts,
	    float width, rgb3 c, float opacity)
{
	for (size_t s = 0; s + 1 < pts.size(); s++) {
		auto [ax, ay] = pts[s];
		auto [bx, by] = pts[s + 1];
		// The margin of 2 has to contain the coverage's reach, max(width, 1) / 2 + 0.5 from the
		// line. It suffices for widths up to 2; wider strands would need a larger one.
		int x0 = int(std::floor(std::min(ax, bx) - 2));
		int x1 = int(std::ceil(std::max(ax, bx) + 2));
		int y0 = int(std::floor(std::min(ay, by) - 2));
		int y1 = int(std::ceil(std::max(ay, by) + 2));
		float dx = bx - ax, dy = by - ay;
		// The lower bound keeps the division below defined when two points coincide.
		float len2 = std::max(dx * dx + dy * dy, 1e-6f);
		for (int y = y0; y <= y1; y++)
			for (int x = x0; x <= x1; x++) {
				float px = x + 0.5f - ax, py = y + 0.5f - ay;
				float t = std::clamp((px * dx + py * dy) / len2,
						     0.0f, 1.0f);
				/* Segment ends overlap: skip the shared end. */
				if (s > 0 && t <= 0.0f)
					continue;
				float ex = px - t * dx, ey = py - t * dy;
				float d = std::sqrt(ex * ex + ey * ey);
				/* Roughly a box-filtered line: under a pixel
				 * wide it covers part of the pixel. */
				float cover =
					std::min(width, 1.0f) *
					std::clamp(std::max(width, 1.0f) / 2 +
							   0.5f - d,
						   0.0f, 1.0f);
				// At width 0.4, a pixel centred on the line gets a cover of 0.4, one half a pixel
				// away 0.2, and one a full pixel away 0, which over ignores.
				over(fg, x, y, c, cover * opacity);
			}
	}
}

void paste(plane &fg, const plane &src, int x0, int y0)
{
	for (int y = 0; y < src.height; y++)
		for (int x = 0; x < src.width; x++) {
			int fx = x + x0, fy = y + y0;
			if (fx < 0 || fy < 0 || fx >= fg.width ||
			    fy >= fg.height)
				continue;
			size_t s = size_t(y) * src.width + x;
			size_t d = size_t(fy) * fg.width + fx;
			// Unlike in over, the source colour is already multiplied by its alpha, so it is added
			// as it stands.
			float k = 1.0f - src.alpha[s];
			for (int c = 0; c < 3; c++)
				fg.rgb[d * 3 + c] = src.rgb[s * 3 + c] +
						    fg.rgb[d * 3 + c] * k;
			fg.alpha[d] = src.alpha[s] + fg.alpha[d] * k;
		}
}

plane motion_blur(const plane &src, float dx, float dy)
{
	plane out(src.width, src.height);
	// About two samples for each pixel of path, to leave no gaps: a move of (3, 4) is 5 long and
	// takes 10.
	int steps = std::max(2, int(std::ceil(std::hypot(dx, dy) * 2)));
	for (int y = 0; y < src.height; y++)
		for (int x = 0; x < src.width; x++) {
			float acc[4] = {0, 0, 0, 0};
			for (int s = 0; s < steps; s++) {
				// The path is centred on the pixel, so the blur spreads equally both ways and the
				// object keeps its place. With 10 steps t runs from -0.45 to 0.45.
				float t = (s + 0.5f) / steps - 0.5f;
				int sx = int(std::lround(x + t * dx));
				int sy = int(std::lround(y + t * dy));
				// Samples off the layer count as transparent, since the sum is still divided by
				// steps.
				if (sx < 0 || sy < 0 || sx >= src.width ||
				    sy >= src.height)
					continue;
				size_t i = size_t(sy) * src.width + sx;
				for (int c = 0; c < 3; c++)
					acc[c] += src.rgb[i * 3 + c];
				acc[3] += src.alpha[i];
			}
			size_t i = size_t(y) * src.width + x;
			for (int c = 0; c < 3; c++)
				out.rgb[i * 3 + c] = acc[c] / steps;
			out.alpha[i] = acc[3] / steps;
		}
	return out;
}

rgb3 dark_hair()
{
	return lin(45, 30, 22);
}

void draw_person(plane &fg, float cx, float scale, rgb3 hair, random &rng,
		 int strands, rgb3 shirt)
{
	int w = fg.width, h = fg.height;
	// Sizes follow the frame's height, so proportions hold in upright frames too. At 720 high and
	// scale 1, rx is about 79 and ry 108. The parts are painted back to front, each covering the
	// last.
	float hy = h * 0.42f, rx = 0.11f * h * scale, ry = 0.15f * h * scale;
	/* Shoulders and shirt. */
	fill_shape(
		fg, 0, int(hy), w, h,
		[&](float x, float y) {
			// A box with rounded shoulders and no lower side, so the shirt runs on to the bottom
			// of the frame.
			float dx = std::abs(x - cx) - 0.28f * h * scale;
			float dy = (hy + ry * 1.25f) - y;
			float r = 0.12f * h * scale;
			float qx = std::max(dx + r, 0.0f),
			      qy = std::max(dy + r, 0.0f);
			return std::hypot(qx, qy) +
			       std::min(std::max(dx + r, dy + r), 0.0f) - r;
		},
		[&](float x, float y) {
			float f =
				0.85f + 0.15f * std::sin(x * 0.15f + y * 0.05f);
			return rgb3{shirt.r * f, shirt.g * f, shirt.b * f};
		});
	/* Neck and face. */
	rgb3 skin = lin(224, 172, 140);
	// The neck reaches down to 1.4 ry while the shirt starts at 1.25 ry; the overlap leaves no gap
	// between them.
	fill_shape(
		fg, int(cx - rx), int(hy), int(cx + rx), int(hy + ry * 1.4f),
		[&](float x, float) { return std::abs(x - cx) - rx * 0.45f; },
		[&](float, float) {
			return rgb3{skin.r * 0.8f, skin.g * 0.8f,
				    skin.b * 0.8f};
		});
	fill_shape(
		fg, int(cx - rx - 2), int(hy - ry - 2), int(cx + rx + 2),
		int(hy + ry + 2),
		[&](float x, float y) {
			float u = (x - cx) / rx, v = (y - hy) / ry;
			return (std::sqrt(u * u + v * v) - 1) * rx;
		},
		[&](float x, float y) {
			// The shading darkens towards the sides and the chin: 1 at the centre, 0.75 at the
			// cheeks' edge, 0.9 at the chin and 1.1 at the top.
			float f = 1.0f - 0.25f * std::abs(x - cx) / rx -
				  0.1f * (y - hy) / ry;
			return rgb3{skin.r * f, skin.g * f, skin.b * f};
		});
	/* Hair cap over the top of the head. */
	fill_shape(
		fg, int(cx - rx * 1.2f), int(hy - ry * 1.2f),
		int(cx + rx * 1.2f), int(hy),
		[&](float x, float y) {
			float u = (x - cx) / (rx * 1.08f),
			      v = (y - hy + ry * 0.1f) / (ry * 1.08f);
			float d = (std::sqrt(u * u + v * v) - 1) * rx;
			// The larger of the two values keeps only what is inside both: the ellipse and the
			// region above the hairline.
			return std::max(d, y - (hy - ry * 0.45f));
		},
		[&](float x, float y) {
			float f = 0.8f + 0.2f * std::sin(x * 1.3f + y * 0.2f);
			return rgb3{hair.r * f, hair.g * f, hair.b * f};
		});
	/* Loose strands leaving the cap. */
	for (int i = 0; i < strands; i++) {
		// As y grows downwards, negative angles point up; this range fans from upper left to upper
		// right. The draws share one generator, so adding or reordering one changes the strands
		// after it.
		float a = rng.range(-2.6f, -0.5f);
		// Roots lie at 1.02 of the radii, inside the cap's 1.08, so the strands grow out of the
		// hair without a gap.
		float px = cx + std::cos(a) * rx * 1.02f;
		float py = hy - ry * 0.1f + std::sin(a) * ry * 1.02f;
		float dir = a + rng.range(-0.5f, 0.5f);
		float len = rng.range(0.04f, 0.14f) * h * scale;
		float curl = rng.range(-0.05f, 0.05f);
		std::vector<std::pair<float, float>> pts =
			curling_path(px, py, dir, len, curl, 12);
		float f = rng.range(0.7f, 1.3f);
		strand(fg, pts, rng.range(0.4f, 1.3f),
		       {hair.r * f, hair.g * f, hair.b * f},
		       rng.range(0.6f, 0.95f));
	}
}

void scene_list::add(const char *name, const char *about, plane &fg,
		     const screen_setup &s, int pic_w, int pic_h, uint64_t seed)
{
	scenes.push_back({name, about, std::move(fg), s, pic_w, pic_h, seed});
}

bool scene_list::stamp(plane &fg, const char *file, float height, float cx,
		       float bottom)
{
	int w = fg.width, h = fg.height;
	plane p;
	if (!load_stamp(stamps + "/" + file, int(height * h), &p, error))
		return false;
	// paste wants the top-left corner, so the stamp's size is taken off: in a frame 600 high,
	// height 0.5 and bottom 0.75 put its top at 450 - 300 = 150. Parts beyond the frame are cut
	// off.
	paste(fg, p, int(cx * w - p.width / 2.0f), int(bottom * h) - p.height);
	return true;
}

} // namespace tessaline::bench::gen
