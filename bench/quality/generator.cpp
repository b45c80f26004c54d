#include "generator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

namespace tessaline::bench {

namespace {

float smoothstep(float a, float b, float x)
{
	float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
	return t * t * (3 - 2 * t);
}

/* Premultiplied "over" of one pixel onto the foreground layer. */
void over(plane &fg, int x, int y, rgb3 c, float a)
{
	if (x < 0 || y < 0 || x >= fg.width || y >= fg.height || a <= 0)
		return;
	size_t i = size_t(y) * fg.width + x;
	float k = 1.0f - a;
	fg.rgb[i * 3 + 0] = c.r * a + fg.rgb[i * 3 + 0] * k;
	fg.rgb[i * 3 + 1] = c.g * a + fg.rgb[i * 3 + 1] * k;
	fg.rgb[i * 3 + 2] = c.b * a + fg.rgb[i * 3 + 2] * k;
	fg.alpha[i] = a + fg.alpha[i] * k;
}

/* Coverage of a signed-distance shape: 4x4 samples a pixel. */
void fill_shape(plane &fg, int x0, int y0, int x1, int y1,
		const std::function<float(float, float)> &sdf,
		const std::function<rgb3(float, float)> &colour,
		float opacity = 1.0f)
{
	for (int y = std::max(y0, 0); y < std::min(y1, fg.height); y++)
		for (int x = std::max(x0, 0); x < std::min(x1, fg.width); x++) {
			int inside = 0;
			for (int sy = 0; sy < 4; sy++)
				for (int sx = 0; sx < 4; sx++)
					inside += sdf(x + (sx + 0.5f) / 4,
						      y + (sy + 0.5f) / 4) < 0;
			if (inside)
				over(fg, x, y, colour(x + 0.5f, y + 0.5f),
				     opacity * inside / 16.0f);
		}
}

/* The points of a curling strand: from (x, y) in `steps` equal steps of
 * len / steps, its direction turning by `curl` before each. */
std::vector<std::pair<float, float>>
curling_path(float x, float y, float dir, float len, float curl, int steps)
{
	std::vector<std::pair<float, float>> pts;
	for (int k = 0; k <= steps; k++) {
		pts.emplace_back(x, y);
		dir += curl;
		x += std::cos(dir) * len / steps;
		y += std::sin(dir) * len / steps;
	}
	return pts;
}

/* A hair-like strand: a thin polyline whose coverage falls off with the
 * distance to it, so strands under a pixel wide stay partly transparent. */
void strand(plane &fg, const std::vector<std::pair<float, float>> &pts,
	    float width, rgb3 c, float opacity)
{
	for (size_t s = 0; s + 1 < pts.size(); s++) {
		auto [ax, ay] = pts[s];
		auto [bx, by] = pts[s + 1];
		int x0 = int(std::floor(std::min(ax, bx) - 2));
		int x1 = int(std::ceil(std::max(ax, bx) + 2));
		int y0 = int(std::floor(std::min(ay, by) - 2));
		int y1 = int(std::ceil(std::max(ay, by) + 2));
		float dx = bx - ax, dy = by - ay;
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
				over(fg, x, y, c, cover * opacity);
			}
	}
}

/* 1D area resampling: exact box filter for any scale. */
std::vector<float> resample_axis(const std::vector<float> &src, int n_in,
				 int channels, int n_out, bool along_x,
				 int other)
{
	std::vector<float> out(size_t(n_out) * other * channels, 0.0f);
	float scale = float(n_in) / n_out;
	for (int o = 0; o < other; o++)
		for (int i = 0; i < n_out; i++) {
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
	for (size_t i = 0; i < size_t(w) * h; i++) {
		float a = img.rgba[i * 4 + 3] / 255.0f;
		for (int c = 0; c < 3; c++)
			px[i * 4 + c] =
				srgb_to_linear(img.rgba[i * 4 + c] / 255.0f) *
				a;
		px[i * 4 + 3] = a;
	}
	int ow = std::max(1, int(std::lround(float(w) * height / h)));
	std::vector<float> tmp = resample_axis(px, w, 4, ow, true, h);
	std::vector<float> fin = resample_axis(tmp, h, 4, height, false, ow);
	*out = plane(ow, height);
	for (size_t i = 0; i < size_t(ow) * height; i++) {
		for (int c = 0; c < 3; c++)
			out->rgb[i * 3 + c] = fin[i * 4 + c];
		out->alpha[i] = std::clamp(fin[i * 4 + 3], 0.0f, 1.0f);
	}
	return true;
}

/* Premultiplied layer `src` over `fg` with its top-left at (x0, y0). */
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
			float k = 1.0f - src.alpha[s];
			for (int c = 0; c < 3; c++)
				fg.rgb[d * 3 + c] = src.rgb[s * 3 + c] +
						    fg.rgb[d * 3 + c] * k;
			fg.alpha[d] = src.alpha[s] + fg.alpha[d] * k;
		}
}

/* Motion blur of a premultiplied layer: the average along a straight path,
 * as an object moving during the exposure leaves it. */
plane motion_blur(const plane &src, float dx, float dy)
{
	plane out(src.width, src.height);
	int steps = std::max(2, int(std::ceil(std::hypot(dx, dy) * 2)));
	for (int y = 0; y < src.height; y++)
		for (int x = 0; x < src.width; x++) {
			float acc[4] = {0, 0, 0, 0};
			for (int s = 0; s < steps; s++) {
				float t = (s + 0.5f) / steps - 0.5f;
				int sx = int(std::lround(x + t * dx));
				int sy = int(std::lround(y + t * dy));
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

/* Separable box blur, a few passes for a near-Gaussian. */
std::vector<float> blur(const std::vector<float> &v, int w, int h, int r)
{
	std::vector<float> a = v, b(v.size());
	for (int pass = 0; pass < 3; pass++) {
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				float s = 0;
				for (int k = -r; k <= r; k++)
					s += a[size_t(y) * w +
					       std::clamp(x + k, 0, w - 1)];
				b[size_t(y) * w + x] = s / (2 * r + 1);
			}
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				float s = 0;
				for (int k = -r; k <= r; k++)
					s += b[size_t(std::clamp(y + k, 0,
								 h - 1)) *
						       w +
					       x];
				a[size_t(y) * w + x] = s / (2 * r + 1);
			}
	}
	return a;
}

/* The lit screen: a broad light falloff plus a hot spot, normalised to the
 * wanted +/- range, times the shading of a few soft folds. */
std::vector<float> screen_light(int w, int h, const screen_setup &s,
				random &rng)
{
	std::vector<float> light(size_t(w) * h);
	float gx = rng.range(-1, 1), gy = rng.range(-1, 1);
	float hx = rng.range(0.2f, 0.8f) * w, hy = rng.range(0.2f, 0.8f) * h;
	float hr = rng.range(0.3f, 0.6f) * w;
	float lo = 1e9f, hi = -1e9f;
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float u = float(x) / w - 0.5f, v = float(y) / h - 0.5f;
			float d2 = ((x - hx) * (x - hx) + (y - hy) * (y - hy)) /
				   (hr * hr);
			float l = gx * u + gy * v + 1.2f * std::exp(-d2) -
				  0.6f * (u * u + v * v);
			light[size_t(y) * w + x] = l;
			lo = std::min(lo, l);
			hi = std::max(hi, l);
		}
	struct fold {
		float nx, ny, off, width, depth;
	};
	std::vector<fold> folds;
	for (int i = 0; i < 7; i++) {
		float a = rng.range(-0.6f, 0.6f) + (i % 2) * pi / 2;
		folds.push_back({std::cos(a), std::sin(a), rng.range(0, 1) * w,
				 rng.range(4, 18), rng.range(0.4f, 1.0f)});
	}
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float l = light[size_t(y) * w + x];
			l = 1.0f +
			    s.unevenness * (2 * (l - lo) / (hi - lo) - 1);
			float shade = 0;
			for (const fold &f : folds) {
				float d =
					(x * f.nx + y * f.ny - f.off) / f.width;
				/* A fold: lit on one side, shadowed on the
				 * other. */
				shade += f.depth * d * std::exp(-d * d);
			}
			light[size_t(y) * w + x] =
				s.exposure * l * (1.0f + s.wrinkles * shade);
		}
	return light;
}

/* The screen's light with the subject's own shadow on it: its outline cast
 * to one side and softened, as a lamp beside the camera throws it. */
std::vector<float> lit_screen(const plane &fg, const screen_setup &s,
			      random &rng)
{
	int w = fg.width, h = fg.height;
	std::vector<float> light = screen_light(w, h, s, rng);
	if (s.floor > 0)
		for (int y = 0; y < h; y++) {
			float cove = s.floor * smoothstep(s.floor_line - 0.05f,
							  s.floor_line + 0.05f,
							  float(y) / h);
			for (int x = 0; x < w; x++)
				light[size_t(y) * w + x] *= 1.0f - cove;
		}
	if (s.shadow <= 0)
		return light;
	int ox = int(0.18f * w), oy = int(0.03f * h);
	std::vector<float> cast(size_t(w) * h, 0.0f);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			int sx = x - ox, sy = y - oy;
			if (sx >= 0 && sy >= 0)
				cast[size_t(y) * w + x] =
					fg.alpha[size_t(sy) * w + sx];
		}
	cast = blur(cast, w, h, std::max(1, int(0.015f * w)));
	for (size_t i = 0; i < light.size(); i++)
		light[i] *= 1.0f - s.shadow * cast[i];
	return light;
}

void to_ycbcr_420(rgba_image &img)
{
	int w = int(img.width), h = int(img.height);
	std::vector<float> y(size_t(w) * h), cb(size_t(w) * h),
		cr(size_t(w) * h);
	for (size_t i = 0; i < size_t(w) * h; i++) {
		float r = img.rgba[i * 4], g = img.rgba[i * 4 + 1],
		      b = img.rgba[i * 4 + 2];
		/* BT.709, full range. */
		y[i] = 0.2126f * r + 0.7152f * g + 0.0722f * b;
		cb[i] = (b - y[i]) / 1.8556f;
		cr[i] = (r - y[i]) / 1.5748f;
	}
	int cw = (w + 1) / 2, ch = (h + 1) / 2;
	std::vector<float> scb(size_t(cw) * ch), scr(size_t(cw) * ch);
	for (int j = 0; j < ch; j++)
		for (int i = 0; i < cw; i++) {
			float sb = 0, sr = 0;
			int n = 0;
			for (int dy = 0; dy < 2; dy++)
				for (int dx = 0; dx < 2; dx++) {
					int x = std::min(2 * i + dx, w - 1);
					int yy = std::min(2 * j + dy, h - 1);
					sb += cb[size_t(yy) * w + x];
					sr += cr[size_t(yy) * w + x];
					n++;
				}
			scb[size_t(j) * cw + i] = sb / n;
			scr[size_t(j) * cw + i] = sr / n;
		}
	/* Back up with bilinear chroma, as a GPU converter samples it. */
	for (int yy = 0; yy < h; yy++)
		for (int x = 0; x < w; x++) {
			float fx = std::clamp((x + 0.5f) / 2 - 0.5f, 0.0f,
					      float(cw - 1));
			float fy = std::clamp((yy + 0.5f) / 2 - 0.5f, 0.0f,
					      float(ch - 1));
			int x0 = int(fx), y0 = int(fy);
			int x1 = std::min(x0 + 1, cw - 1),
			    y1 = std::min(y0 + 1, ch - 1);
			float tx = fx - x0, ty = fy - y0;
			auto bil = [&](const std::vector<float> &p) {
				float a = p[size_t(y0) * cw + x0] * (1 - tx) +
					  p[size_t(y0) * cw + x1] * tx;
				float b = p[size_t(y1) * cw + x0] * (1 - tx) +
					  p[size_t(y1) * cw + x1] * tx;
				return a * (1 - ty) + b * ty;
			};
			size_t i = size_t(yy) * w + x;
			float b_ = bil(scb), r_ = bil(scr);
			float r = y[i] + 1.5748f * r_;
			float b = y[i] + 1.8556f * b_;
			float g = (y[i] - 0.2126f * r - 0.0722f * b) / 0.7152f;
			img.rgba[i * 4 + 0] =
				uint8_t(std::clamp(std::lround(r), 0L, 255L));
			img.rgba[i * 4 + 1] =
				uint8_t(std::clamp(std::lround(g), 0L, 255L));
			img.rgba[i * 4 + 2] =
				uint8_t(std::clamp(std::lround(b), 0L, 255L));
		}
}

uint8_t encode8(float linear)
{
	return uint8_t(std::clamp(
		std::lround(linear_to_srgb(std::clamp(linear, 0.0f, 1.0f)) *
			    255.0f),
		0L, 255L));
}

/* A background picture: sky, sun, hills and a row of soft coloured
 * blocks, smooth enough that the way a renderer stretches it hardly
 * matters, detailed enough that a wrong key shows. */
rgba_image make_picture(int w, int h, random &rng)
{
	rgba_image img{uint32_t(w), uint32_t(h), {}};
	img.rgba.resize(size_t(w) * h * 4);
	rgb3 sky_top = lin(int(rng.range(20, 90)), int(rng.range(60, 140)),
			   int(rng.range(150, 230)));
	rgb3 sky_low = lin(int(rng.range(180, 250)), int(rng.range(150, 220)),
			   int(rng.range(120, 200)));
	rgb3 hill = lin(int(rng.range(60, 140)), int(rng.range(40, 90)),
			int(rng.range(30, 80)));
	rgb3 sun = lin(255, 230, 150);
	float sx = rng.range(0.2f, 0.8f), sy = rng.range(0.15f, 0.4f);
	float f1 = rng.range(3, 7), f2 = rng.range(8, 15), ph = rng.range(0, 6);
	std::vector<rgb3> blocks;
	for (int i = 0; i < 6; i++)
		blocks.push_back(lin(int(rng.range(30, 240)),
				     int(rng.range(20, 200)),
				     int(rng.range(30, 240))));
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
			float t = v;
			rgb3 c = {sky_top.r + (sky_low.r - sky_top.r) * t,
				  sky_top.g + (sky_low.g - sky_top.g) * t,
				  sky_top.b + (sky_low.b - sky_top.b) * t};
			float ds = std::hypot((u - sx) * w / h, v - sy);
			float sun_a = 1.0f - smoothstep(0.06f, 0.075f, ds);
			c = {c.r + (sun.r - c.r) * sun_a,
			     c.g + (sun.g - c.g) * sun_a,
			     c.b + (sun.b - c.b) * sun_a};
			float ridge = 0.62f + 0.06f * std::sin(u * f1 + ph) +
				      0.02f * std::sin(u * f2 * 3 + ph * 2);
			float hill_a =
				smoothstep(ridge - 0.004f, ridge + 0.004f, v);
			float shade = 0.75f + 0.25f * std::sin(u * 20 + v * 9);
			c = {c.r + (hill.r * shade - c.r) * hill_a,
			     c.g + (hill.g * shade - c.g) * hill_a,
			     c.b + (hill.b * shade - c.b) * hill_a};
			/* Blocks along the bottom. */
			int bi = std::min(int(u * 6), 5);
			float bu = u * 6 - bi;
			float block_a = smoothstep(0.84f, 0.845f, v) *
					smoothstep(0.05f, 0.07f, bu) *
					(1 - smoothstep(0.93f, 0.95f, bu));
			const rgb3 &b = blocks[bi];
			c = {c.r + (b.r - c.r) * block_a,
			     c.g + (b.g - c.g) * block_a,
			     c.b + (b.b - c.b) * block_a};
			size_t i = size_t(y) * w + x;
			img.rgba[i * 4 + 0] = encode8(c.r);
			img.rgba[i * 4 + 1] = encode8(c.g);
			img.rgba[i * 4 + 2] = encode8(c.b);
			img.rgba[i * 4 + 3] = 255;
		}
	return img;
}

/* A picture to stretch: hard-edged bands of two colours, lines one and two
 * pixels wide, a one-pixel checkerboard, per-pixel grain and strokes like
 * small print, all at full contrast, so that filtering it the wrong way
 * (mixing encoded values, nearest texel) shows by many levels. */
rgba_image make_sharp_picture(int w, int h, random &rng)
{
	rgba_image img{uint32_t(w), uint32_t(h), {}};
	img.rgba.resize(size_t(w) * h * 4);
	auto colour = [&] {
		return std::array<int, 3>{int(rng.range(0, 255)),
					  int(rng.range(0, 255)),
					  int(rng.range(0, 255))};
	};
	std::array<int, 3> a = colour(), b = colour(), ink = colour();
	int pitch = std::max(6, int(rng.range(0.02f, 0.05f) * w));
	float slope = rng.range(0.3f, 1.5f);
	auto set = [&](int x, int y, const std::array<int, 3> &c) {
		size_t i = size_t(y) * w + x;
		for (int k = 0; k < 3; k++)
			img.rgba[i * 4 + k] = uint8_t(c[k]);
		img.rgba[i * 4 + 3] = 255;
	};
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float u = float(x) / w, v = float(y) / h;
			/* Hard diagonal bands of the two colours. */
			bool band = int(std::floor((x + slope * y) /
						   (2.5f * pitch))) %
					    2 ==
				    0;
			std::array<int, 3> c = band ? a : b;
			if (v > 0.35f && v < 0.65f && u < 0.5f) {
				/* A one-pixel checkerboard, black and
				 * white. */
				int k = ((x + y) & 1) ? 255 : 0;
				c = {k, k, k};
			} else if (v > 0.35f && v < 0.65f) {
				/* Grain: each pixel its own. */
				for (int &ch : c)
					ch = std::clamp(
						ch + int(rng.range(-60, 60)), 0,
						255);
			} else if (x % pitch == 0 ||
				   (y % pitch <= 1 && v < 0.35f)) {
				/* Lines one pixel wide across, two along. */
				c = ink;
			}
			set(x, y, c);
		}
	/* Small print along the bottom: strokes of one to three pixels. */
	for (int n = 0; n < w / 3; n++) {
		int x0 = int(rng.range(0, float(w - 8)));
		int y0 = int(rng.range(0.72f * h, float(h - 8)));
		bool across = rng.uniform() < 0.5f;
		int len = int(rng.range(3, 8)), thick = int(rng.range(1, 3.99f));
		for (int i = 0; i < len; i++)
			for (int t = 0; t < thick; t++)
				set(across ? x0 + i : x0 + t,
				    across ? y0 + t : y0 + i, {250, 250, 245});
	}
	return img;
}

/* The light reaching the camera: the foreground (premultiplied, linear)
 * in front of the lit screen, with spill. */
std::vector<float> expose(const plane &fg, const screen_setup &s,
			  const std::vector<float> &light)
{
	int w = fg.width, h = fg.height;
	/* Spill: light bounced off the screen onto the foreground, strongest
	 * near its outline, where it faces more of the screen. It is reflected
	 * light, so it scales with the surface's own colour: a white shirt
	 * turns green, a red flower hardly changes. */
	std::vector<float> near_edge = blur(fg.alpha, w, h, 4);
	std::vector<float> cam(size_t(w) * h * 3);
	for (size_t i = 0; i < size_t(w) * h; i++) {
		float a = fg.alpha[i];
		float l = light[i];
		const float sc[3] = {s.colour.r * l, s.colour.g * l,
				     s.colour.b * l};
		float spill = s.spill * (0.25f + 0.75f * (1 - near_edge[i]));
		for (int c = 0; c < 3; c++) {
			float f = fg.rgb[i * 3 + c];
			cam[i * 3 + c] = f * (1 + spill * sc[c] / s.colour.g) +
					 (1 - a) * sc[c];
		}
	}
	return cam;
}

/* Gaussian sensor noise on the encoded values, partly shared by the three
 * channels, then 8-bit. */
rgba_image noisy_frame(const std::vector<float> &cam, int w, int h,
		       const screen_setup &s, random &rng)
{
	rgba_image out{uint32_t(w), uint32_t(h), {}};
	out.rgba.resize(size_t(w) * h * 4);
	for (size_t i = 0; i < size_t(w) * h; i++) {
		float luma_noise = rng.gauss();
		for (int c = 0; c < 3; c++) {
			float e = linear_to_srgb(std::clamp(cam[i * 3 + c],
							    0.0f, 1.0f)) *
				  255.0f;
			e += s.noise * (0.6f * luma_noise + 0.8f * rng.gauss());
			out.rgba[i * 4 + c] =
				uint8_t(std::clamp(std::lround(e), 0L, 255L));
		}
		out.rgba[i * 4 + 3] = 255;
	}
	if (s.chroma_420)
		to_ycbcr_420(out);
	return out;
}

/* The case's truth: the clean foreground over the stretched picture. */
void compose_truth(const plane &fg, quality_case &out)
{
	int w = fg.width, h = fg.height;
	out.alpha = fg.alpha;
	std::vector<float> stretched = stretch_linear(out.picture, w, h);
	out.expected = {uint32_t(w), uint32_t(h), {}};
	out.expected.rgba.resize(size_t(w) * h * 4);
	for (size_t i = 0; i < size_t(w) * h; i++) {
		float a = out.alpha[i];
		for (int c = 0; c < 3; c++)
			out.expected.rgba[i * 4 + c] =
				encode8(fg.rgb[i * 3 + c] +
					(1 - a) * stretched[i * 3 + c]);
		out.expected.rgba[i * 4 + 3] = 255;
	}
}

/* A person: shaded skin, a shirt (white unless told), dark hair with loose
 * strands. */
void draw_person(plane &fg, float cx, float scale, rgb3 hair, random &rng,
		 int strands, rgb3 shirt = lin(236, 236, 230))
{
	int w = fg.width, h = fg.height;
	float hy = h * 0.42f, rx = 0.11f * h * scale, ry = 0.15f * h * scale;
	/* Shoulders and shirt. */
	fill_shape(
		fg, 0, int(hy), w, h,
		[&](float x, float y) {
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
			return std::max(d, y - (hy - ry * 0.45f));
		},
		[&](float x, float y) {
			float f = 0.8f + 0.2f * std::sin(x * 1.3f + y * 0.2f);
			return rgb3{hair.r * f, hair.g * f, hair.b * f};
		});
	/* Loose strands leaving the cap. */
	for (int i = 0; i < strands; i++) {
		float a = rng.range(-2.6f, -0.5f);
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

/* A capsule: the points within `r` of the segment from a to b. */
float capsule(float x, float y, float ax, float ay, float bx, float by, float r)
{
	float dx = bx - ax, dy = by - ay;
	float t = std::clamp(((x - ax) * dx + (y - ay) * dy) /
				     (dx * dx + dy * dy),
			     0.0f, 1.0f);
	return std::hypot(x - ax - t * dx, y - ay - t * dy) - r;
}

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

rgb3 lin(int r, int g, int b)
{
	return {srgb_to_linear(r / 255.0f), srgb_to_linear(g / 255.0f),
		srgb_to_linear(b / 255.0f)};
}

float srgb_to_linear(float c)
{
	return c <= 0.04045f ? c / 12.92f
			     : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float c)
{
	return c <= 0.0031308f ? c * 12.92f
			       : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

std::vector<float> stretch_linear(const rgba_image &picture, int width,
				  int height)
{
	int pw = int(picture.width), ph = int(picture.height);
	std::vector<float> lin_px(size_t(pw) * ph * 3);
	for (size_t i = 0; i < size_t(pw) * ph; i++)
		for (int c = 0; c < 3; c++)
			lin_px[i * 3 + c] = srgb_to_linear(
				picture.rgba[i * 4 + c] / 255.0f);
	std::vector<float> out(size_t(width) * height * 3);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			float fx = (x + 0.5f) / width * pw - 0.5f;
			float fy = (y + 0.5f) / height * ph - 0.5f;
			fx = std::clamp(fx, 0.0f, float(pw - 1));
			fy = std::clamp(fy, 0.0f, float(ph - 1));
			int x0 = int(fx), y0 = int(fy);
			int x1 = std::min(x0 + 1, pw - 1),
			    y1 = std::min(y0 + 1, ph - 1);
			float tx = fx - x0, ty = fy - y0;
			for (int c = 0; c < 3; c++) {
				auto at = [&](int xx, int yy) {
					return lin_px[(size_t(yy) * pw + xx) *
							      3 +
						      c];
				};
				float a =
					at(x0, y0) * (1 - tx) + at(x1, y0) * tx;
				float b =
					at(x0, y1) * (1 - tx) + at(x1, y1) * tx;
				out[(size_t(y) * width + x) * 3 + c] =
					a * (1 - ty) + b * ty;
			}
		}
	return out;
}

quality_case film(const scene &sc)
{
	random rng(sc.seed);
	const plane &fg = sc.fg;
	std::vector<float> light = lit_screen(fg, sc.screen, rng);
	quality_case out;
	out.name = sc.name;
	out.about = sc.about;
	out.camera = noisy_frame(expose(fg, sc.screen, light), fg.width,
				 fg.height, sc.screen, rng);
	out.picture = sc.sharp_picture ? make_sharp_picture(sc.picture_width,
							  sc.picture_height, rng)
				       : make_picture(sc.picture_width,
						      sc.picture_height, rng);
	compose_truth(fg, out);
	return out;
}

quality_case film_frame(const scene &sc, const plane &fg, uint64_t noise_seed,
			std::vector<float> *radiance)
{
	random rng(sc.seed);
	std::vector<float> light = lit_screen(fg, sc.screen, rng);
	quality_case out;
	out.name = sc.name;
	out.about = sc.about;
	out.picture = sc.sharp_picture ? make_sharp_picture(sc.picture_width,
							  sc.picture_height, rng)
				       : make_picture(sc.picture_width,
						      sc.picture_height, rng);
	std::vector<float> cam = expose(fg, sc.screen, light);
	if (radiance) {
		*radiance = std::move(cam);
	} else {
		random noise(noise_seed);
		out.camera =
			noisy_frame(cam, fg.width, fg.height, sc.screen, noise);
	}
	compose_truth(fg, out);
	return out;
}

plane shift(const plane &src, float dx, float dy)
{
	plane out(src.width, src.height);
	int ix = int(std::floor(dx)), iy = int(std::floor(dy));
	float tx = dx - ix, ty = dy - iy;
	auto at = [&](int x, int y, int c) {
		if (x < 0 || y < 0 || x >= src.width || y >= src.height)
			return 0.0f;
		size_t i = size_t(y) * src.width + x;
		return c < 3 ? src.rgb[i * 3 + c] : src.alpha[i];
	};
	for (int y = 0; y < src.height; y++)
		for (int x = 0; x < src.width; x++) {
			int sx = x - ix, sy = y - iy;
			size_t i = size_t(y) * src.width + x;
			for (int c = 0; c < 4; c++) {
				/* Bilinear on premultiplied values: the layer
				 * itself moved by (dx, dy). */
				float v = (at(sx, sy, c) * (1 - tx) +
					   at(sx - 1, sy, c) * tx) *
						  (1 - ty) +
					  (at(sx, sy - 1, c) * (1 - tx) +
					   at(sx - 1, sy - 1, c) * tx) *
						  ty;
				if (c < 3)
					out.rgb[i * 3 + c] = v;
				else
					out.alpha[i] =
						std::clamp(v, 0.0f, 1.0f);
			}
		}
	return out;
}

std::vector<scene> make_scenes(int w, int h, const std::string &stamps,
			       std::string *error)
{
	std::vector<scene> scenes;
	auto add = [&](const char *name, const char *about, plane &fg,
		       const screen_setup &s, int pic_w, int pic_h,
		       uint64_t seed) {
		scenes.push_back(
			{name, about, std::move(fg), s, pic_w, pic_h, seed});
	};
	auto stamp = [&](plane &fg, const char *file, float height, float cx,
			 float bottom) {
		plane p;
		if (!load_stamp(stamps + "/" + file, int(height * h), &p,
				error))
			return false;
		paste(fg, p, int(cx * w - p.width / 2.0f),
		      int(bottom * h) - p.height);
		return true;
	};
	const rgb3 dark_hair = lin(45, 30, 22), blond = lin(200, 160, 100);

	{
		random rng(101);
		plane fg(w, h);
		draw_person(fg, 0.5f * w, 1.0f, dark_hair, rng, 140);
		screen_setup s;
		s.spill = 0.25f;
		add("person", "skin, white shirt, dark hair", fg, s, 1280, 720,
		    1);
	}
	{
		random rng(102);
		plane fg(w, h);
		draw_person(fg, 0.4f * w, 1.3f, blond, rng, 260);
		screen_setup s;
		s.chroma_420 = true;
		add("hair_420", "blond strands, 4:2:0 chroma", fg, s, 800, 600,
		    2);
	}
	{
		plane fg(w, h);
		if (!stamp(fg, "animals/birds/helmeted_guineafowl.png", 0.8f,
			   0.3f, 0.95f) ||
		    !stamp(fg, "military/paratrooper.png", 0.75f, 0.72f, 0.85f))
			return {};
		screen_setup s;
		add("thin_legs_cords", "feathers, thin legs, parachute cords",
		    fg, s, 1260, 540, 3);
	}
	{
		plane fg(w, h);
		if (!stamp(fg, "animals/birds/albino_peahen.png", 0.7f, 0.5f,
			   0.9f))
			return {};
		screen_setup s;
		s.spill = 0.3f;
		s.chroma_420 = true;
		add("white_feathers_420",
		    "white bird in grass, heavy spill, 4:2:0", fg, s, 600, 600,
		    4);
	}
	{
		plane a(w, h), b(w, h);
		if (!stamp(a, "plants/flowers/anemone_red.png", 0.6f, 0.3f,
			   0.8f) ||
		    !stamp(b, "town/monuments/inukshuk-photo.png", 0.75f, 0.72f,
			   0.9f))
			return {};
		plane fg = motion_blur(a, 24, 0);
		paste(fg, motion_blur(b, 10, 14), 0, 0);
		screen_setup s;
		add("motion_blur", "objects moving fast", fg, s, 360, 640, 5);
	}
	{
		plane fg(w, h);
		/* A tinted pane, its opacity rising left to right, and a
		 * soft puff of smoke. */
		fill_shape(
			fg, int(0.1f * w), int(0.2f * h), int(0.5f * w),
			int(0.8f * h),
			[&](float x, float y) {
				return std::max(
					std::abs(x - 0.3f * w) - 0.18f * w,
					std::abs(y - 0.5f * h) - 0.28f * h);
			},
			[&](float, float) { return lin(170, 200, 235); }, 1.0f);
		for (int y = int(0.2f * h); y < int(0.8f * h); y++)
			for (int x = int(0.1f * w); x < int(0.5f * w); x++) {
				size_t i = size_t(y) * w + x;
				float k = 0.25f +
					  0.5f * (x - 0.1f * w) / (0.4f * w);
				for (int c = 0; c < 3; c++)
					fg.rgb[i * 3 + c] *= k;
				fg.alpha[i] *= k;
			}
		for (int y = 0; y < h; y++)
			for (int x = int(0.5f * w); x < w; x++) {
				float d = std::hypot(x - 0.75f * w,
						     (y - 0.5f * h) * 1.4f);
				float a = 0.7f *
					  std::exp(-d * d /
						   (2 * 0.1f * w * 0.1f * w));
				over(fg, x, y, lin(200, 200, 205), a);
			}
		screen_setup s;
		s.spill = 0.1f;
		add("semi_transparent", "glass pane and smoke", fg, s, 1280,
		    720, 6);
	}
	{
		plane fg(w, h);
		/* Greenish things that are not the screen. */
		fill_shape(
			fg, int(0.05f * w), int(0.3f * h), int(0.35f * w), h,
			[&](float x, float y) {
				return std::max(std::abs(x - 0.2f * w) -
							0.13f * w,
						std::abs(y - 0.68f * h) -
							0.36f * h) -
				       0.0f;
			},
			[&](float x, float y) {
				float f = 0.8f + 0.2f * std::sin(x * 0.3f) *
							 std::sin(y * 0.21f);
				rgb3 olive = lin(112, 120, 48);
				return rgb3{olive.r * f, olive.g * f,
					    olive.b * f};
			});
		fill_shape(
			fg, int(0.38f * w), int(0.45f * h), int(0.56f * w),
			int(0.9f * h),
			[&](float x, float y) {
				float u = (x - 0.47f * w) / (0.08f * w),
				      v = (y - 0.67f * h) / (0.2f * h);
				return (std::sqrt(u * u + v * v) - 1) * 0.08f *
				       w;
			},
			[&](float x, float) {
				float f =
					1.1f - 0.4f * std::abs(x - 0.45f * w) /
						       (0.08f * w);
				rgb3 teal = lin(0, 128, 128);
				return rgb3{teal.r * f, teal.g * f, teal.b * f};
			});
		if (!stamp(fg, "food/fruit/apple_granny_smith.png", 0.35f, 0.7f,
			   0.6f) ||
		    !stamp(fg, "food/fruit/avocado.png", 0.25f, 0.85f, 0.95f))
			return {};
		screen_setup s;
		s.spill = 0.15f;
		add("greenish_objects",
		    "olive cloth, teal vase, green apple, "
		    "avocado",
		    fg, s, 800, 600, 7);
	}
	{
		plane fg(w, h);
		screen_setup s;
		add("pure_screen", "screen only, uneven light, folds", fg, s,
		    1280, 720, 8);
	}
	{
		plane fg(w, h);
		screen_setup s;
		s.colour = lin(30, 150, 85);
		s.exposure = 0.8f;
		s.unevenness = 0.35f;
		s.noise = 3.0f;
		s.chroma_420 = true;
		add("pure_screen_420", "dim bluish screen only, 4:2:0", fg, s,
		    600, 600, 9);
	}
	{
		random rng(110);
		plane fg(w, h);
		draw_person(fg, 0.6f * w, 0.9f, dark_hair, rng, 120);
		screen_setup s;
		s.colour = lin(95, 185, 55);
		s.spill = 0.25f;
		add("yellowish_screen",
		    "person before a yellowish green screen", fg, s, 360, 640,
		    10);
	}
	{
		plane fg(w, h);
		if (!stamp(fg, "animals/birds/helmeted_guineafowl.png", 0.85f,
			   0.55f, 0.98f))
			return {};
		screen_setup s;
		s.exposure = 0.5f;
		s.noise = 3.5f;
		s.chroma_420 = true;
		add("dark_screen_420", "underexposed, noisy, 4:2:0", fg, s,
		    1260, 540, 11);
	}
	{
		random rng(112);
		plane fg(w, h);
		draw_person(fg, 0.35f * w, 1.1f, dark_hair, rng, 100);
		if (!stamp(fg, "plants/flowers/anemone_red.png", 0.4f, 0.78f,
			   0.95f))
			return {};
		screen_setup s;
		s.colour = lin(20, 160, 110);
		s.unevenness = 0.3f;
		add("teal_screen",
		    "person and flower before a bluish green "
		    "screen",
		    fg, s, 1280, 720, 12);
	}
	{
		random rng(113);
		plane fg(w, h);
		draw_person(fg, 0.4f * w, 1.0f, dark_hair, rng, 140);
		screen_setup s;
		s.shadow = 0.45f;
		add("cast_shadow", "person and her soft shadow on the screen",
		    fg, s, 1280, 720, 13);
	}
	/* Pictures of hard lines and fine texture, of three aspects, each
	 * stretched over the frame by its own factors. */
	{
		random rng(114);
		plane fg(w, h);
		draw_person(fg, 0.62f * w, 0.9f, dark_hair, rng, 120);
		screen_setup s;
		add("sharp_picture_43", "person, a 4:3 picture of hard lines",
		    fg, s, 1024, 768, 14);
		scenes.back().sharp_picture = true;
	}
	{
		plane fg(w, h);
		screen_setup s;
		add("sharp_picture_169", "screen only, a 16:9 picture of grain",
		    fg, s, 1600, 900, 15);
		scenes.back().sharp_picture = true;
	}
	{
		plane fg(w, h);
		if (!stamp(fg, "animals/mammals/equines/horse.png", 0.5f, 0.4f,
			   0.97f))
			return {};
		screen_setup s;
		add("sharp_picture_916", "horse, a 9:16 picture of hard lines",
		    fg, s, 720, 1280, 16);
		scenes.back().sharp_picture = true;
	}
	/* A dark animal walking out of the frame's lower edge, its legs
	 * blurred by the motion. */
	{
		plane a(w, h);
		if (!stamp(a, "animals/mammals/bovines/bison.png", 0.55f, 0.45f,
			   1.04f))
			return {};
		plane fg = motion_blur(a, 0.035f * w, 0);
		screen_setup s;
		add("dark_walk_edge", "dark animal walking, legs at the edge",
		    fg, s, 1280, 720, 17);
	}
	/* Dark limbs reaching in from each edge of the frame, each blurred
	 * across its length as it moves. */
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
			{0.30f, 1.05f, 0.32f, 0.75f, 0.020f, 0.05f, 0,
			 lin(25, 22, 20)},
			{0.38f, 1.05f, 0.36f, 0.75f, 0.020f, 0.05f, 0,
			 lin(25, 22, 20)},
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
					float f = 0.8f +
						  0.2f * std::sin(x * 0.2f);
					return rgb3{l.colour.r * f,
						    l.colour.g * f,
						    l.colour.b * f};
				});
			paste(fg, motion_blur(p, l.mx * w, l.my * h), 0, 0);
		}
		screen_setup s;
		add("dark_limbs_edges", "dark blurred limbs from every edge",
		    fg, s, 1260, 540, 18);
	}
	/* A dark animal trotting across a brightly, unevenly lit screen whose
	 * floor, below a soft cove, has a quarter less light than the wall:
	 * legs 25-35 pixels wide at 720p, blurred sideways by the motion,
	 * strands of hair, heavy spill, 4:2:0. */
	{
		random rng(119);
		plane a(w, h);
		draw_dark_animal(a, 0.47f * w, 0.95f * h, 0.042f,
				 lin(80, 66, 56), rng, 160);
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
		add("dark_legs_smudge",
		    "dark animal, blurred legs, bright uneven screen, 4:2:0",
		    fg, s, 1280, 720, 19);
	}
	/* A smaller one, further off, before a bluish screen lit from one
	 * side. */
	{
		random rng(120);
		plane a(w, h);
		draw_dark_animal(a, 0.4f * w, 0.9f * h, 0.035f,
				 lin(70, 62, 58), rng, 120);
		plane fg = motion_blur(a, -8.0f / 1280 * w, 0);
		screen_setup s;
		s.colour = lin(30, 160, 100);
		s.exposure = 1.1f;
		s.wrinkles = 0.1f;
		s.noise = 3.0f;
		s.spill = 0.45f;
		s.floor = 0.22f;
		s.floor_line = 0.66f;
		add("dark_legs_teal",
		    "smaller dark animal, blurred legs, bluish screen", fg, s,
		    800, 600, 20);
	}
	return scenes;
}

std::vector<scene> camera_scenes(int w, int h)
{
	std::vector<scene> scenes;
	auto add = [&](const char *name, const char *about, plane &fg,
		       const screen_setup &s, int pic_w, int pic_h,
		       uint64_t seed) {
		scenes.push_back(
			{name, about, std::move(fg), s, pic_w, pic_h, seed});
	};
	/* Each before a dark, vignetted screen whose red is under 20 levels:
	 * what the camera bleeds into it stands out most. */
	{
		random rng(201);
		plane fg(w, h);
		draw_person(fg, 0.45f * w, 1.1f, lin(140, 55, 30), rng, 200,
			    lin(200, 30, 28));
		screen_setup s;
		s.colour = lin(18, 185, 85);
		s.exposure = 0.85f;
		s.unevenness = 0.5f;
		add("red_shirt", "red shirt, auburn hair, dark vignetted screen",
		    fg, s, 1280, 720, 201);
	}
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
		add("orange_skin",
		    "orange top, bare arm, ginger hair, dark vignetted screen",
		    fg, s, 800, 600, 202);
	}
	return scenes;
}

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

std::vector<quality_case> make_cases(int w, int h, const std::string &stamps,
				     std::string *error)
{
	std::vector<quality_case> cases;
	for (const scene &sc : make_scenes(w, h, stamps, error))
		cases.push_back(film(sc));
	return cases;
}

} // namespace tessaline::bench
