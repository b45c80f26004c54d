#include "camera.hpp"

#include "generator.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>

namespace tessaline::bench {

namespace {

/* [1 2 1] / 4 along both axes, clamped at the border. */
void binomial(std::vector<float> &v, int w, int h, int channels)
{
	// The horizontal pass goes into a copy because each output needs its unmodified neighbours;
	// the vertical pass then reads the copy and overwrites v. Weights sum to 1, so flat areas keep
	// their value. At x = 0 the clamp makes the pixel its own left neighbour, giving it 0.75 and
	// the next pixel 0.25.
	std::vector<float> t(v.size());
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			for (int c = 0; c < channels; c++) {
				auto at = [&](int xx) {
					xx = std::clamp(xx, 0, w - 1);
					return v[(size_t(y) * w + xx) *
							 channels +
						 c];
				};
				t[(size_t(y) * w + x) * channels + c] =
					0.25f * at(x - 1) + 0.5f * at(x) +
					0.25f * at(x + 1);
			}
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			for (int c = 0; c < channels; c++) {
				auto at = [&](int yy) {
					yy = std::clamp(yy, 0, h - 1);
					return t[(size_t(yy) * w + x) *
							 channels +
						 c];
				};
				v[(size_t(y) * w + x) * channels + c] =
					0.25f * at(y - 1) + 0.5f * at(y) +
					0.25f * at(y + 1);
			}
}

/* A separable Gaussian of `sigma` pixels over one channel, clamped at the
 * border. */
void gaussian(std::vector<float> &v, int w, int h, float sigma)
{
	int r = int(std::ceil(3 * sigma));
	std::vector<float> k(size_t(2 * r + 1));
	float sum = 0;
	for (int i = -r; i <= r; i++)
		sum += k[size_t(i + r)] =
			std::exp(-0.5f * i * i / (sigma * sigma));
	for (float &x : k)
		x /= sum;
	std::vector<float> t(v.size());
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float s = 0;
			for (int i = -r; i <= r; i++)
				s += k[size_t(i + r)] *
				     v[size_t(y) * w +
				       std::clamp(x + i, 0, w - 1)];
			t[size_t(y) * w + x] = s;
		}
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float s = 0;
			for (int i = -r; i <= r; i++)
				s += k[size_t(i + r)] *
				     t[size_t(std::clamp(y + i, 0, h - 1)) * w +
				       x];
			v[size_t(y) * w + x] = s;
		}
}

/* Chroma noise reduction as image processors do it on encoded values:
 * BT.709 chroma blurred, luma kept, so the colour of a subject spreads into
 * the screen beside it while the screen's brightness stays. */
void smooth_chroma(std::vector<float> &rgb, int w, int h, float sigma)
{
	size_t n = size_t(w) * h;
	std::vector<float> luma(n), cb(n), cr(n);
	for (size_t i = 0; i < n; i++) {
		float r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
		luma[i] = 0.2126f * r + 0.7152f * g + 0.0722f * b;
		cb[i] = (b - luma[i]) / 1.8556f;
		cr[i] = (r - luma[i]) / 1.5748f;
	}
	gaussian(cb, w, h, sigma);
	gaussian(cr, w, h, sigma);
	for (size_t i = 0; i < n; i++) {
		float r = luma[i] + 1.5748f * cr[i];
		float b = luma[i] + 1.8556f * cb[i];
		rgb[i * 3] = r;
		rgb[i * 3 + 1] =
			(luma[i] - 0.2126f * r - 0.0722f * b) / 0.7152f;
		rgb[i * 3 + 2] = b;
	}
}

/* RGGB: which channel the sensor sees at a pixel. */
int bayer(int x, int y)
{
	return (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
}

struct variant {
	const char *name, *scene, *about;
	rgb3 colour;
	float exposure, unevenness;
	camera_setup setup = {};
};

std::vector<variant> variants()
{
	/* A small sensor in dim light: fewer electrons, more read noise, and
	 * a stream squeezed harder. */
	camera_setup dim_sensor;
	dim_sensor.full_well = 500.0f;
	dim_sensor.read_noise = 6.0f;
	dim_sensor.crf = 30;
	/* A webcam's image processor that smooths chroma against noise. */
	camera_setup smoothing;
	smoothing.chroma_smooth = 0.008f;
	camera_setup dim_smoothing = dim_sensor;
	dim_smoothing.chroma_smooth = 0.008f;
	/* The still cases' subjects before screens of other greens and
	 * saturations, some in shadow; the last two of the subjects filmed
	 * only through the camera. */
	return {
		{"cam_person", "person", "person, chroma green",
		 lin(40, 170, 75), 1.0f, 0.3f},
		{"cam_hair_lime", "hair_420", "blond strands, lime screen",
		 lin(120, 200, 50), 1.0f, 0.3f},
		{"cam_blur_shadow", "motion_blur",
		 "blur tails, pale screen in shadow", lin(70, 135, 85), 0.6f,
		 0.3f},
		{"cam_glass_emerald", "semi_transparent",
		 "glass and smoke, deep emerald screen", lin(15, 125, 70), 0.9f,
		 0.3f},
		{"cam_cords_pastel", "thin_legs_cords",
		 "thin legs and cords, pastel screen", lin(110, 190, 125), 1.0f,
		 0.3f},
		{"cam_greenish_dim", "greenish_objects",
		 "greenish objects, dim chroma green", lin(40, 170, 75), 0.65f,
		 0.3f},
		{"cam_screen_shadow", "pure_screen",
		 "screen only, greyish green in shadow", lin(85, 150, 95),
		 0.75f, 0.35f},
		{"cam_teal", "teal_screen", "person and flower, bluish green",
		 lin(25, 150, 110), 1.0f, 0.3f},
		{"cam_shadow_pale", "cast_shadow",
		 "person's soft shadow, paler green screen", lin(75, 165, 95),
		 0.85f, 0.3f},
		{"cam_dark_walk", "dark_walk_edge",
		 "dark animal walking at the edge, chroma green",
		 lin(40, 170, 75), 0.9f, 0.3f},
		{"cam_limbs_dim", "dark_limbs_edges",
		 "dark limbs at every edge, small sensor, crf 30",
		 lin(50, 160, 80), 0.8f, 0.3f, dim_sensor},
		{"cam_sharp_916", "sharp_picture_916",
		 "horse, 9:16 picture of hard lines", lin(35, 165, 90), 1.0f,
		 0.3f},
		{"cam_screen_dim", "sharp_picture_169",
		 "screen only, picture of grain, small sensor, crf 30",
		 lin(40, 170, 75), 0.7f, 0.35f, dim_sensor},
		{"cam_legs_smudge", "dark_legs_smudge",
		 "dark animal's blurred legs, floor darker than the wall",
		 lin(45, 175, 70), 1.2f, 0.3f},
		{"cam_red_bleed", "red_shirt",
		 "red shirt, auburn hair, dark vignetted screen",
		 lin(18, 185, 85), 0.85f, 0.5f, smoothing},
		{"cam_orange_dim", "orange_skin",
		 "orange top, bare arm, ginger hair, small sensor, crf 30",
		 lin(25, 175, 105), 0.75f, 0.55f, dim_smoothing},
	};
}

} // namespace

camera_clip::~camera_clip()
{
	// Reached with a live encoder when decode() was never called, such as after a failed add();
	// pclose also waits for the child, so no process is left behind.
	if (encoder_)
		pclose(encoder_);
}

bool camera_clip::open(int width, int height, const camera_setup &setup,
		       const std::string &file, std::string *error)
{
	width_ = width;
	height_ = height;
	setup_ = setup;
	file_ = file;
	frames_ = 0;
	/* A failing ffmpeg is reported, not a reason to die. */
	signal(SIGPIPE, SIG_IGN);
	/* BT.709 limited range 4:2:0 as webcams send it; no B-frames, as a
	 * live encoder runs. */
	std::string cmd =
		"ffmpeg -hide_banner -loglevel error -y -f rawvideo "
		"-pix_fmt rgb24 -s " +
		std::to_string(width) + "x" + std::to_string(height) +
		" -r 30 -i - -vf "
		"scale=out_color_matrix=bt709:out_range=tv:flags=bilinear+"
		"accurate_rnd+full_chroma_int,format=yuv420p -c:v libx264 "
		"-preset veryfast -tune zerolatency -threads 2 -crf " +
		std::to_string(setup.crf) +
		" -color_range tv -colorspace bt709 -color_primaries bt709 "
		"-color_trc bt709 '" +
		file + "'";
	// popen succeeds once the shell starts, so a missing or failing ffmpeg shows up only later, as
	// a short write in add() or a bad exit status in decode().
	encoder_ = popen(cmd.c_str(), "w");
	if (!encoder_) {
		*error = "cannot run ffmpeg";
		return false;
	}
	return true;
}

bool camera_clip::add(const std::vector<float> &radiance, uint64_t noise_seed,
		      std::string *error)
{
	int w = width_, h = height_;
	size_t n = size_t(w) * h;
	random rng(noise_seed);

	/* The lens: a little blur before the mosaic. */
	std::vector<float> lens = radiance;
	binomial(lens, w, h, 3);

	/* The sensor: one channel a pixel, photo-electrons with their shot
	 * noise plus read noise, a 10-bit converter. */
	std::vector<float> raw(n);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			size_t i = size_t(y) * w + x;
			float e = std::max(lens[i * 3 + bayer(x, y)], 0.0f) *
				  setup_.full_well;
			float sigma = std::sqrt(e + setup_.read_noise *
							    setup_.read_noise);
			float v = (e + sigma * rng.gauss()) / setup_.full_well;
			raw[i] = std::round(std::clamp(v, 0.0f, 1.0f) * 1023) /
				 1023;
		}

	/* Bilinear demosaic: each missing channel the mean of its nearest
	 * neighbours that have it. */
	std::vector<float> rgb(n * 3);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			float sum[3] = {0, 0, 0};
			int count[3] = {0, 0, 0};
			int own = bayer(x, y);
			for (int dy = -1; dy <= 1; dy++)
				for (int dx = -1; dx <= 1; dx++) {
					int xx = x + dx, yy = y + dy;
					if (xx < 0 || yy < 0 || xx >= w ||
					    yy >= h)
						continue;
					int c = bayer(xx, yy);
					/* Green has 4 direct neighbours:
					 * leave out its diagonals. */
					if (c == 1 && dx != 0 && dy != 0)
						continue;
					sum[c] += raw[size_t(yy) * w + xx];
					count[c]++;
				}
			size_t i = size_t(y) * w + x;
			for (int c = 0; c < 3; c++)
				rgb[i * 3 + c] = c == own   ? raw[i]
						 : count[c] ? sum[c] / count[c]
							    : 0.0f;
		}

	/* Encoded, its chroma smoothed where the setup says so, then
	 * sharpened the way webcams do: luma pushed away from its blur, which
	 * leaves a bright and a dark halo along edges. */
	for (size_t i = 0; i < n * 3; i++)
		rgb[i] = linear_to_srgb(std::clamp(rgb[i], 0.0f, 1.0f));
	if (setup_.chroma_smooth > 0)
		smooth_chroma(rgb, w, h, setup_.chroma_smooth * h);
	std::vector<float> luma(n);
	for (size_t i = 0; i < n; i++)
		luma[i] = 0.2126f * rgb[i * 3] + 0.7152f * rgb[i * 3 + 1] +
			  0.0722f * rgb[i * 3 + 2];
	std::vector<float> soft = luma;
	binomial(soft, w, h, 1);
	binomial(soft, w, h, 1);
	std::vector<uint8_t> out(n * 3);
	for (size_t i = 0; i < n; i++) {
		float boost = setup_.sharpen * (luma[i] - soft[i]);
		for (int c = 0; c < 3; c++)
			out[i * 3 + c] = uint8_t(std::clamp(
				std::lround((rgb[i * 3 + c] + boost) * 255.0f),
				0L, 255L));
	}
	if (fwrite(out.data(), 1, out.size(), encoder_) != out.size()) {
		*error = "ffmpeg stopped taking frames";
		return false;
	}
	frames_++;
	return true;
}

bool camera_clip::decode(std::vector<rgba_image> *frames, std::string *error)
{
	// Closing the pipe is what tells ffmpeg the input has ended, and waiting for its exit ensures
	// the mp4 is complete before it is read. The pointer is cleared so the destructor cannot close
	// it twice; calling decode() again, or without open(), takes the -1 path and fails.
	int status = encoder_ ? pclose(encoder_) : -1;
	encoder_ = nullptr;
	if (status != 0) {
		*error = "ffmpeg could not encode " + file_;
		return false;
	}
	std::string cmd =
		"ffmpeg -hide_banner -loglevel error -i '" + file_ +
		"' -vf scale=in_color_matrix=bt709:in_range=tv:out_range=pc:"
		"flags=bilinear+accurate_rnd+full_chroma_int,format=rgb24 "
		"-f rawvideo -pix_fmt rgb24 -";
	FILE *decoder = popen(cmd.c_str(), "r");
	if (!decoder) {
		*error = "cannot run ffmpeg";
		return false;
	}
	size_t n = size_t(width_) * height_;
	std::vector<uint8_t> buf(n * 3);
	frames->clear();
	while (fread(buf.data(), 1, buf.size(), decoder) == buf.size()) {
		rgba_image img{uint32_t(width_), uint32_t(height_), {}};
		img.rgba.resize(n * 4);
		for (size_t i = 0; i < n; i++) {
			for (int c = 0; c < 3; c++)
				img.rgba[i * 4 + c] = buf[i * 3 + c];
			img.rgba[i * 4 + 3] = 255;
		}
		frames->push_back(std::move(img));
	}
	// pclose comes first so the decoder is reaped even if the count is wrong. The count must match
	// what add() wrote, which catches dropped or duplicated frames; on this failure the output may
	// hold part of the clip.
	if (pclose(decoder) != 0 || int(frames->size()) != frames_) {
		*error = "ffmpeg could not decode " + file_;
		return false;
	}
	return true;
}

std::vector<std::string> camera_case_names()
{
	std::vector<std::string> names;
	for (const variant &v : variants())
		names.push_back(v.name);
	return names;
}

std::vector<quality_case>
make_camera_cases(const std::vector<scene> &scenes, const std::string &work_dir,
		  std::vector<rgb3> *screens, std::string *error,
		  const std::vector<std::string> &only)
{
	/* A still is the last of a few frames: what a stream mostly shows is
	 * predicted from the frames before it. */
	constexpr int clip_frames = 3;
	std::vector<quality_case> cases;
	screens->clear();
	for (const variant &v : variants()) {
		if (!only.empty() &&
		    std::find(only.begin(), only.end(), v.name) == only.end())
			continue;
		const scene *base = nullptr;
		for (const scene &s : scenes)
			if (s.name == v.scene)
				base = &s;
		if (!base) {
			*error = std::string("no scene ") + v.scene;
			return {};
		}
		scene sc = *base;
		sc.name = v.name;
		sc.about = v.about;
		sc.screen.colour = v.colour;
		sc.screen.exposure = v.exposure;
		sc.screen.unevenness = v.unevenness;
		std::vector<float> radiance;
		quality_case c = film_frame(sc, sc.fg, 0, &radiance);
		camera_clip clip;
		std::vector<rgba_image> frames;
		if (!clip.open(sc.fg.width, sc.fg.height, v.setup,
			       work_dir + "/" + sc.name + ".mp4", error))
			return {};
		for (int f = 0; f < clip_frames; f++)
			if (!clip.add(radiance, sc.seed * 100 + uint64_t(f),
				      error))
				return {};
		if (!clip.decode(&frames, error))
			return {};
		c.camera = std::move(frames.back());
		cases.push_back(std::move(c));
		screens->push_back({v.colour.r * v.exposure,
				    v.colour.g * v.exposure,
				    v.colour.b * v.exposure});
	}
	return cases;
}

} // namespace tessaline::bench
