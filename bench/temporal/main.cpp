/* Temporal key benchmark: short sequences of the quality benchmark's scenes
 * where only the sensor noise is redrawn from frame to frame, or where the
 * subject also moves about a pixel a frame, keyed frame by frame in one real
 * libobs by our filter, the host's chroma key over an image source and the
 * naive key. It measures how much the output flickers beyond what the truth
 * does (dtSSD, after Erofeev et al. 2015), and the edge error. */

#include "camera.hpp"
#include "generator.hpp"
#include "keyers.hpp"
#include "metrics.hpp"
#include "obs-host.hpp"
#include "png-io.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tessaline;
using namespace tessaline::bench;

namespace {

struct sequence {
	const char *name;
	const char *scene; /* from make_scenes or camera_scenes */
	float dx, dy;      /* subject motion, pixels a frame */
	const char *about;
	/* With --camera: the camera's chroma smoothing (camera_setup). */
	float chroma_smooth = 0.0f;
};

const sequence sequences[] = {
	{"hair", "hair_420", 0, 0, "blond strands, 4:2:0, noise only"},
	{"motion_blur", "motion_blur", 0, 0, "blur tails, noise only"},
	{"person", "person", 0, 0, "person edge, dark hair, noise only"},
	{"semi_transparent", "semi_transparent", 0, 0,
	 "glass and smoke, noise only"},
	{"cast_shadow", "cast_shadow", 0, 0,
	 "person and her shadow on the screen, noise only"},
	{"person_moving", "person", 0.9f, 0.35f,
	 "person moving (0.9, 0.35) px a frame"},
	{"hair_moving", "hair_420", -0.7f, 0.6f,
	 "blond strands moving (-0.7, 0.6) px a frame"},
	{"screen", "sharp_picture_169", 0, 0,
	 "screen only before a picture of grain, noise only"},
	{"dark_walk", "dark_walk_edge", 1.2f, 0,
	 "dark animal walking at the lower edge, 1.2 px a frame"},
	{"dark_limbs", "dark_limbs_edges", 0, 0,
	 "dark blurred limbs at every edge, noise only"},
	{"dark_legs", "dark_legs_smudge", 1.2f, 0,
	 "dark animal's blurred legs before a darker floor, 1.2 px a frame"},
	{"red_bleed", "red_shirt", 0, 0,
	 "red shirt, auburn hair, dark vignetted screen, noise only; with "
	 "--camera, a camera that smooths chroma",
	 0.008f},
	{"red_bleed_moving", "red_shirt", 0.8f, -0.3f,
	 "the same moving (0.8, -0.3) px a frame", 0.008f},
};

/* Pixels whose true alpha is between these: strands and blur tails, where
 * a keyer's alpha is most exposed to noise. */
constexpr float soft_lo = 0.2f, soft_hi = 0.8f;

/* The edge band's flicker is also split by true alpha, to show where it
 * comes from: screen beside the edge, faint coverage, dense coverage and
 * opaque foreground. */
constexpr int parts = 4;
const char *const part_names[parts] = {"screen, alpha <= 0.02",
				       "faint, 0.02-0.5", "dense, 0.5-0.98",
				       "opaque, >= 0.98"};

int part_of(float a)
{
	return a <= 0.02f ? 0 : a < 0.5f ? 1 : a < 0.98f ? 2 : 3;
}

/* Sums over one sequence for one keyer. */
struct totals {
	double dt_whole = 0, dt_edge = 0,
	       dt_soft = 0; /* sums of per-pair RMS */
	int pairs = 0, soft_pairs = 0;
	double edge_mae = 0, mae = 0; /* sums of per-frame MAE */
	/* Sums of each part's share of the band's mean square. */
	double edge_ms[parts] = {};
	int frames = 0;
	/* Clean screen: pixels more than 4 and 8 levels off, the worst, and
	 * pixels clean in both frames of a pair that changed by more than 8
	 * levels beyond the truth's change (a twinkle). */
	size_t clean_n = 0, over4 = 0, over8 = 0, clean_pairs_n = 0,
	       twinkles = 0;
	int worst = 0, worst_change = 0;
};

struct result {
	double dt_whole, dt_edge, dt_soft, edge_mae, mae;
	double edge_ms[parts];
	double clean_over4, clean_over8, clean_worst, twinkle, twinkles,
		worst_change;
};

result finish(const totals &t)
{
	result r = {t.pairs ? t.dt_whole / t.pairs : NAN,
		    t.pairs ? t.dt_edge / t.pairs : NAN,
		    t.soft_pairs ? t.dt_soft / t.soft_pairs : NAN,
		    t.frames ? t.edge_mae / t.frames : NAN,
		    t.frames ? t.mae / t.frames : NAN,
		    {}};
	for (int p = 0; p < parts; p++)
		r.edge_ms[p] = t.pairs ? t.edge_ms[p] / t.pairs : NAN;
	r.clean_over4 = t.clean_n ? 100.0 * t.over4 / t.clean_n : NAN;
	r.clean_over8 = t.clean_n ? 100.0 * t.over8 / t.clean_n : NAN;
	r.clean_worst = t.clean_n ? t.worst : NAN;
	r.twinkle = t.clean_pairs_n ? 100.0 * t.twinkles / t.clean_pairs_n
				    : NAN;
	r.twinkles = t.pairs ? double(t.twinkles) / t.pairs : NAN;
	r.worst_change = t.clean_pairs_n ? t.worst_change : NAN;
	return r;
}

/* Output channel c of pixel i, 8-bit sRGB. */
int level(const frame &f, size_t i, int c)
{
	return f.bgra[i * 4 + 2 - c];
}

/* One frame's errors against the truth, and the flicker against the last
 * frame: the RMS over pixels (and channels) of the output's change minus
 * the truth's change. */
void add_frame(totals &t, const quality_case &now, const frame &out,
	       const std::vector<bool> &band, const std::vector<bool> &clean,
	       const quality_case *before, const frame *out_before,
	       const std::vector<bool> *band_before,
	       const std::vector<bool> *clean_before)
{
	size_t n = size_t(now.camera.width) * now.camera.height;
	double sum = 0, band_sum = 0;
	size_t band_n = 0;
	for (size_t i = 0; i < n; i++) {
		int err = 0;
		for (int c = 0; c < 3; c++)
			err += std::abs(level(out, i, c) -
					int(now.expected.rgba[i * 4 + c]));
		sum += err;
		if (band[i]) {
			band_sum += err;
			band_n++;
		}
		if (clean[i]) {
			int ce = channel_error(out, now.expected, i);
			t.clean_n++;
			t.over4 += ce > 4;
			t.over8 += ce > 8;
			t.worst = std::max(t.worst, ce);
		}
	}
	t.mae += sum / (3.0 * n);
	t.edge_mae += band_n ? band_sum / (3.0 * band_n) : 0;
	t.frames++;
	if (!before)
		return;
	double sq = 0, band_sq = 0, soft_sq = 0, part_sq[parts] = {};
	size_t dband_n = 0, soft_n = 0;
	for (size_t i = 0; i < n; i++) {
		double d2 = 0;
		int change = 0;
		for (int c = 0; c < 3; c++) {
			int d = (level(out, i, c) - level(*out_before, i, c)) -
				(int(now.expected.rgba[i * 4 + c]) -
				 int(before->expected.rgba[i * 4 + c]));
			d2 += double(d) * d;
			change = std::max(change, std::abs(d));
		}
		if (clean[i] && (*clean_before)[i]) {
			t.clean_pairs_n++;
			t.twinkles += change > 8;
			t.worst_change = std::max(t.worst_change, change);
		}
		sq += d2;
		if (band[i] || (*band_before)[i]) {
			band_sq += d2;
			part_sq[part_of(std::max(now.alpha[i],
						 before->alpha[i]))] += d2;
			dband_n++;
		}
		auto soft = [](float a) { return a > soft_lo && a < soft_hi; };
		if (soft(now.alpha[i]) || soft(before->alpha[i])) {
			soft_sq += d2;
			soft_n++;
		}
	}
	t.dt_whole += std::sqrt(sq / (3.0 * n));
	t.dt_edge += dband_n ? std::sqrt(band_sq / (3.0 * dband_n)) : 0;
	for (int p = 0; p < parts; p++)
		t.edge_ms[p] += dband_n ? part_sq[p] / (3.0 * dband_n) : 0;
	t.pairs++;
	if (soft_n) {
		t.dt_soft += std::sqrt(soft_sq / (3.0 * soft_n));
		t.soft_pairs++;
	}
}

std::string fmt(double v, int precision = 2)
{
	if (std::isnan(v))
		return "-";
	char buf[32];
	snprintf(buf, sizeof(buf), "%.*f", precision, v);
	return buf;
}

void print_table(const std::vector<std::string> &names,
		 const std::vector<result> &r)
{
	printf("| keyer | dtSSD whole frame | dtSSD edge band | dtSSD soft "
	       "alpha | edge-band MAE | whole-frame MAE |\n"
	       "|---|---|---|---|---|---|\n");
	for (size_t k = 0; k < names.size(); k++)
		printf("| %s | %s | %s | %s | %s | %s |\n", names[k].c_str(),
		       fmt(r[k].dt_whole).c_str(), fmt(r[k].dt_edge).c_str(),
		       fmt(r[k].dt_soft).c_str(), fmt(r[k].edge_mae).c_str(),
		       fmt(r[k].mae).c_str());
	/* Rows 0, 1 and 3 are ours, the host's and the floor. */
	auto ratio = [&](const char *label, size_t d) {
		printf("| ours / %s | %s | %s | %s | %s | %s |\n", label,
		       fmt(r[0].dt_whole / r[d].dt_whole, 3).c_str(),
		       fmt(r[0].dt_edge / r[d].dt_edge, 3).c_str(),
		       fmt(r[0].dt_soft / r[d].dt_soft, 3).c_str(),
		       fmt(r[0].edge_mae / r[d].edge_mae, 3).c_str(),
		       fmt(r[0].mae / r[d].mae, 3).c_str());
	};
	ratio("host", 1);
	ratio("floor", 3);
	printf("\n");
}

/* Marks on the clean screen (at least clean_margin pixels from any true
 * coverage): over all frames, the share off by more than 4 and 8 levels
 * and the worst pixel; over frame pairs, the share (and the count a pair)
 * of pixels clean in both that changed by more than 8 levels beyond the
 * truth, and the largest such change. */
void print_clean(const std::vector<std::string> &names,
		 const std::vector<result> &r)
{
	printf("| keyer | clean > 4 %% | clean > 8 %% | worst | twinkle > 8 "
	       "%% | twinkles a pair | largest change |\n"
	       "|---|---|---|---|---|---|---|\n");
	for (size_t k = 0; k < names.size(); k++)
		printf("| %s | %s | %s | %s | %s | %s | %s |\n",
		       names[k].c_str(), fmt(r[k].clean_over4, 4).c_str(),
		       fmt(r[k].clean_over8, 4).c_str(),
		       fmt(r[k].clean_worst, 0).c_str(),
		       fmt(r[k].twinkle, 4).c_str(),
		       fmt(r[k].twinkles, 1).c_str(),
		       fmt(r[k].worst_change, 0).c_str());
	printf("\n");
}

/* Where the edge band's flicker comes from: each part's share of the
 * band's mean square change, in squared levels; the four add up to it. */
void print_parts(const std::vector<std::string> &names,
		 const std::vector<result> &r)
{
	printf("Edge-band flicker by true alpha (mean square, levels^2, "
	       "the parts add up\nto the band's):\n\n| keyer |");
	for (const char *p : part_names)
		printf(" %s |", p);
	printf("\n|---|---|---|---|---|\n");
	for (size_t k = 0; k < names.size(); k++) {
		printf("| %s |", names[k].c_str());
		for (int p = 0; p < parts; p++)
			printf(" %s |", fmt(r[k].edge_ms[p]).c_str());
		printf("\n");
	}
	printf("\n");
}

result mean(const std::vector<result> &rs)
{
	result m = {0, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0};
	for (const result &r : rs) {
		m.clean_over4 += r.clean_over4 / rs.size();
		m.clean_over8 += r.clean_over8 / rs.size();
		m.twinkle += r.twinkle / rs.size();
		m.twinkles += r.twinkles / rs.size();
		/* The worst of all, not a mean. */
		m.clean_worst = std::max(m.clean_worst, r.clean_worst);
		m.worst_change = std::max(m.worst_change, r.worst_change);
		for (int p = 0; p < parts; p++)
			m.edge_ms[p] += r.edge_ms[p] / rs.size();
		m.dt_whole += r.dt_whole / rs.size();
		m.dt_edge += r.dt_edge / rs.size();
		/* A screen-only sequence has no soft alpha. */
		size_t soft_n = 0;
		for (const result &q : rs)
			soft_n += !std::isnan(q.dt_soft);
		if (!std::isnan(r.dt_soft))
			m.dt_soft += r.dt_soft / soft_n;
		m.edge_mae += r.edge_mae / rs.size();
		m.mae += r.mae / rs.size();
	}
	return m;
}

void usage()
{
	fprintf(stderr,
		"usage: tessaline-bench-temporal [--size WxH] [--frames N]\n"
		"       [--effect FILE]... [--only NAME]... [--out DIR] "
		"[--save]\n       [--camera]\n"
		"Keys short sequences frame by frame with our filter, the "
		"host's\n"
		"chroma key and a naive key (plus any --effect variant, drawn "
		"as\n"
		"our filter draws its effect) and prints flicker and error.\n"
		"With --camera, the frames go through the camera-like "
		"pipeline\n"
		"of the quality benchmark (ffmpeg with libx264).\n");
}

} // namespace

int main(int argc, char **argv)
{
	int width = 1280, height = 720, frames = 16;
	std::string out_dir = TESSALINE_BENCH_OUT;
	bool save = false, camera = false;
	std::vector<std::string> only;
	std::vector<keyer> keyers = {
		{"ours", kind::ours, ""},
		{"host chroma key", kind::peer, ""},
		{"naive", kind::effect, TESSALINE_BENCH_NAIVE},
	};
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i];
		if (a == "--size" && i + 1 < argc &&
		    sscanf(argv[i + 1], "%dx%d", &width, &height) == 2 &&
		    width >= 320 && height >= 180)
			i++;
		else if (a == "--frames" && i + 1 < argc &&
			 (frames = atoi(argv[i + 1])) >= 3)
			i++;
		else if (a == "--effect" && i + 1 < argc) {
			std::string file = argv[++i];
			keyers.push_back({fs::path(file).stem().string(),
					  kind::effect,
					  fs::absolute(file).string()});
		} else if (a == "--only" && i + 1 < argc)
			only.push_back(argv[++i]);
		else if (a == "--out" && i + 1 < argc)
			out_dir = argv[++i];
		else if (a == "--save")
			save = true;
		else if (a == "--camera")
			camera = true;
		else {
			usage();
			return 2;
		}
	}

	std::string error;
	std::vector<scene> scenes =
		make_scenes(width, height, TESSALINE_BENCH_STAMPS, &error);
	if (scenes.empty()) {
		fprintf(stderr, "cannot make the scenes: %s\n", error.c_str());
		return 1;
	}
	for (scene &sc : camera_scenes(width, height))
		scenes.push_back(std::move(sc));
	fs::create_directories(out_dir);
	fs::create_directories(fs::path(TESSALINE_BENCH_PICTURE).parent_path());

	host h;
	if (!start_bench_host(h, width, height, TESSALINE_BENCH_MODULE,
			      TESSALINE_BENCH_DATA, &error)) {
		fprintf(stderr, "cannot start the host: %s\n", error.c_str());
		return 1;
	}
	auto fail = [&](const std::string &why) {
		fprintf(stderr, "%s\n", why.c_str());
		return 1;
	};

	/* The names of the table rows: the keyers, then the floor third. */
	std::vector<std::string> names;
	for (size_t k = 0; k < keyers.size(); k++) {
		names.push_back(keyers[k].name);
		if (k == 2)
			names.push_back("floor (true alpha)");
	}
	auto row = [&](size_t k) { return k < 3 ? k : k + 1; };
	const size_t floor_row = 3;

	struct done {
		const sequence *seq;
		std::vector<result> rows;
	};
	std::vector<done> all;
	for (const sequence &seq : sequences) {
		if (!only.empty() &&
		    std::find(only.begin(), only.end(), seq.name) == only.end())
			continue;
		const scene *sc = nullptr;
		for (const scene &s : scenes)
			if (s.name == seq.scene)
				sc = &s;
		if (!sc) {
			fprintf(stderr, "no scene %s\n", seq.scene);
			return 1;
		}
		fprintf(stderr, "%s: %d frames\n", seq.name, frames);
		std::vector<totals> t(names.size());
		quality_case before;
		std::vector<bool> band_before, clean_before;
		std::vector<frame> out_before(names.size());
		std::vector<float> stretched;
		std::string pic = out_dir + "/" + seq.name + "-picture.png";
		auto fg_at = [&](int f) {
			return seq.dx == 0 && seq.dy == 0
				       ? sc->fg
				       : shift(sc->fg, f * seq.dx, f * seq.dy);
		};
		auto noise_seed = [&](int f) {
			return sc->seed * 1000 + uint64_t(f) + 1;
		};
		/* Through the camera pipeline the frames are one clip, made
		 * before any is keyed. */
		std::vector<quality_case> filmed;
		if (camera) {
			camera_clip clip;
			camera_setup setup;
			setup.chroma_smooth = seq.chroma_smooth;
			if (!clip.open(width, height, setup,
				       out_dir + "/" + seq.name + ".mp4",
				       &error))
				return fail(error);
			for (int f = 0; f < frames; f++) {
				std::vector<float> radiance;
				filmed.push_back(film_frame(*sc, fg_at(f), 0,
							    &radiance));
				if (!clip.add(radiance, noise_seed(f), &error))
					return fail(error);
			}
			std::vector<rgba_image> decoded;
			if (!clip.decode(&decoded, &error))
				return fail(error);
			for (int f = 0; f < frames; f++)
				filmed[f].camera = std::move(decoded[f]);
		}
		for (int f = 0; f < frames; f++) {
			quality_case now = camera ? std::move(filmed[f])
						  : film_frame(*sc, fg_at(f),
							       noise_seed(f));
			if (f == 0) {
				write_png(pic, now.picture);
				stretched = stretch_linear(now.picture, width,
							   height);
			}
			std::vector<bool> band = edge_band(now);
			std::vector<bool> clean = clean_screen(now);
			char tag[16];
			snprintf(tag, sizeof(tag), "-%03d", f);
			std::string base = out_dir + "/" + seq.name + tag;
			std::string cam = base + "-camera.png";
			write_png(cam, now.camera);
			if (save) {
				/* The true alpha and the truth, for looking
				 * at flicker by coverage. */
				write_png(base + "-alpha.png",
					  alpha_image(now));
				write_png(base + "-truth.png", now.expected);
			}
			std::vector<frame> outs(names.size());
			for (size_t k = 0; k < keyers.size(); k++) {
				outs[row(k)] = render(h, keyers[k], cam, pic,
						      TESSALINE_BENCH_PICTURE);
				if (outs[row(k)].width != uint32_t(width)) {
					fprintf(stderr, "no frame from "
							"libobs\n");
					return 1;
				}
			}
			outs[floor_row] = true_alpha_composite(now, stretched);
			for (size_t r = 0; r < names.size(); r++) {
				add_frame(t[r], now, outs[r], band, clean,
					  f ? &before : nullptr,
					  f ? &out_before[r] : nullptr,
					  f ? &band_before : nullptr,
					  f ? &clean_before : nullptr);
				if (save) {
					std::string n = names[r];
					n = n.substr(0, n.find(' '));
					write_png(base + "-" + n + ".png",
						  from_frame(outs[r]));
				}
			}
			before = std::move(now);
			band_before = std::move(band);
			clean_before = std::move(clean);
			out_before = std::move(outs);
		}
		done d{&seq, {}};
		for (const totals &x : t)
			d.rows.push_back(finish(x));
		all.push_back(std::move(d));
	}
	std::vector<log_line> problems = h.problems();
	h.shutdown();
	for (const log_line &line : problems)
		fprintf(stderr, "libobs: %s\n", line.text.c_str());

	printf("Temporal key quality, %d frames a sequence at %dx%d%s, 8-bit "
	       "sRGB levels\n"
	       "dtSSD: per frame pair, the RMS over pixels of the output's "
	       "change\nminus the truth's, averaged over the pairs; soft "
	       "alpha: %.1f < alpha < %.1f\n\n",
	       frames, width, height,
	       camera ? " through the camera pipeline" : "", soft_lo, soft_hi);
	for (const done &d : all) {
		printf("%s: %s\n\n", d.seq->name, d.seq->about);
		print_table(names, d.rows);
		print_clean(names, d.rows);
	}
	auto group = [&](const char *title, int moving) {
		std::vector<std::vector<result>> by_row(names.size());
		for (const done &d : all) {
			bool m = d.seq->dx != 0 || d.seq->dy != 0;
			if (moving >= 0 && m != bool(moving))
				continue;
			for (size_t r = 0; r < names.size(); r++)
				by_row[r].push_back(d.rows[r]);
		}
		if (by_row[0].empty())
			return;
		std::vector<result> rows;
		for (const auto &rs : by_row)
			rows.push_back(mean(rs));
		printf("%s (mean over %zu sequences):\n\n", title,
		       by_row[0].size());
		print_table(names, rows);
		print_clean(names, rows);
		print_parts(names, rows);
	};
	group("Noise only", 0);
	group("Moving", 1);
	group("Overall", -1);
	return problems.empty() ? 0 : 1;
}
