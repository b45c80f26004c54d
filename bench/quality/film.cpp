/* Filming a scene: the screen's light (a broad falloff, a hot spot, soft
 * folds, a floor below a cove, the subject's cast shadow), spill on the
 * foreground, sensor noise and 4:2:0 chroma in the camera frame, and the
 * truth: the clean foreground over the stretched picture. */

#include "cases.hpp"

#include <algorithm>
#include <cmath>

namespace tessaline::bench {

using namespace gen;

namespace {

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

} // namespace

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
	out.picture = sc.sharp_picture
			      ? make_sharp_picture(sc.picture_width,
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
	out.picture = sc.sharp_picture
			      ? make_sharp_picture(sc.picture_width,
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

} // namespace tessaline::bench
