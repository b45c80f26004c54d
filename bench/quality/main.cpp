/* Key quality benchmark: synthetic green-screen cases with ground truth,
 * keyed side by side in one real libobs by our filter, by the host's own
 * chroma key over an image source (what an OBS user sets up instead) and by
 * a naive one-line colour-difference key. */

#include "generator.hpp"
#include "metrics.hpp"
#include "obs-host.hpp"
#include "png-io.hpp"

#include <graphics/image-file.h>
#include <obs-module.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tessaline;
using namespace tessaline::bench;

namespace {

/* Small enough for llvmpipe to key every case in seconds; --size changes
 * it, to check that the constants hold at camera sizes. */
int frame_width = 640;
int frame_height = 360;

/* A filter of the benchmark's own that draws any effect file exactly as our
 * filter draws chromakey.effect: no sRGB flag, so "image" arrives encoded,
 * and the picture bound as sRGB. It runs the naive key and effect variants
 * without a second copy of our module. */
struct effect_filter {
	obs_source_t *context;
	gs_effect_t *effect;
	gs_image_file_t image;
};

const char *effect_filter_name(void *)
{
	return "Benchmark effect";
}

void *effect_filter_create(obs_data_t *settings, obs_source_t *source)
{
	auto *f = static_cast<effect_filter *>(bzalloc(sizeof(effect_filter)));
	f->context = source;
	gs_image_file_init(&f->image, obs_data_get_string(settings, "picture"));
	obs_enter_graphics();
	gs_image_file_init_texture(&f->image);
	f->effect = gs_effect_create_from_file(
		obs_data_get_string(settings, "effect"), nullptr);
	obs_leave_graphics();
	return f;
}

void effect_filter_destroy(void *data)
{
	auto *f = static_cast<effect_filter *>(data);
	obs_enter_graphics();
	gs_effect_destroy(f->effect);
	gs_image_file_free(&f->image);
	obs_leave_graphics();
	bfree(f);
}

void effect_filter_render(void *data, gs_effect_t *)
{
	auto *f = static_cast<effect_filter *>(data);
	if (!f->effect) {
		obs_source_skip_video_filter(f->context);
		return;
	}
	gs_eparam_t *target = gs_effect_get_param_by_name(f->effect, "target");
	if (target)
		gs_effect_set_texture_srgb(target, f->image.texture);
	if (!obs_source_process_filter_begin(f->context, GS_RGBA,
					     OBS_ALLOW_DIRECT_RENDERING))
		return;
	obs_source_process_filter_end(f->context, f->effect, 0, 0);
}

void register_effect_filter()
{
	static obs_source_info info = {};
	info.id = "tessaline_bench_effect_filter";
	info.type = OBS_SOURCE_TYPE_FILTER;
	info.output_flags = OBS_SOURCE_VIDEO;
	info.get_name = effect_filter_name;
	info.create = effect_filter_create;
	info.destroy = effect_filter_destroy;
	info.video_render = effect_filter_render;
	obs_register_source(&info);
}

enum class kind { ours, peer, effect };

struct keyer {
	std::string name;
	kind how;
	std::string effect; /* for kind::effect */
};

/* Draws one case's camera frame through a keyer over `picture`, then takes
 * the scene down again. */
frame render(host &h, const keyer &k, const std::string &camera_file,
	     const std::string &picture_file)
{
	std::vector<obs_source_t *> sources;
	obs_source_t *camera = create_image_source("camera", camera_file);
	obs_source_t *filter = nullptr;
	if (k.how == kind::ours) {
		/* Our filter reads its built-in picture when created. */
		fs::copy_file(picture_file, TESSALINE_BENCH_PICTURE,
			      fs::copy_options::overwrite_existing);
		filter = obs_source_create("green_screen_filter", "ours",
					   nullptr, nullptr);
	} else if (k.how == kind::peer) {
		obs_source_t *below =
			create_image_source("picture", picture_file);
		add_fullscreen(h.scene(), below, h.width(), h.height());
		sources.push_back(below);
		/* At its defaults: the green key an OBS user starts from. */
		filter = obs_source_create("chroma_key_filter_v2", "peer",
					   nullptr, nullptr);
	} else {
		obs_data_t *settings = obs_data_create();
		obs_data_set_string(settings, "effect", k.effect.c_str());
		obs_data_set_string(settings, "picture", picture_file.c_str());
		filter = obs_source_create("tessaline_bench_effect_filter",
					   k.name.c_str(), settings, nullptr);
		obs_data_release(settings);
	}
	obs_source_filter_add(camera, filter);
	add_fullscreen(h.scene(), camera, h.width(), h.height());
	sources.push_back(camera);

	frame f = h.next_frame(5);

	obs_source_filter_remove(camera, filter);
	obs_source_release(filter);
	for (obs_source_t *s : sources) {
		obs_sceneitem_t *item = obs_scene_find_source(
			h.scene(), obs_source_get_name(s));
		if (item)
			obs_sceneitem_remove(item);
		obs_source_release(s);
	}
	h.next_frame(1);
	return f;
}

rgba_image solid(int w, int h, uint8_t v)
{
	rgba_image img{uint32_t(w), uint32_t(h), {}};
	img.rgba.assign(size_t(w) * h * 4, v);
	for (size_t i = 0; i < size_t(w) * h; i++)
		img.rgba[i * 4 + 3] = 255;
	return img;
}

rgba_image from_frame(const frame &f)
{
	rgba_image img{f.width, f.height, {}};
	img.rgba.resize(f.bgra.size());
	for (size_t i = 0; i < size_t(f.width) * f.height; i++) {
		img.rgba[i * 4 + 0] = f.bgra[i * 4 + 2];
		img.rgba[i * 4 + 1] = f.bgra[i * 4 + 1];
		img.rgba[i * 4 + 2] = f.bgra[i * 4 + 0];
		img.rgba[i * 4 + 3] = 255;
	}
	return img;
}

/* Side by side, a few cases a row: camera, ours, peer, expected, each a
 * crop around the foreground's edge at full resolution. */
bool write_comparison(const std::string &file,
		      const std::vector<quality_case> &cases,
		      const std::vector<std::vector<keyed>> &results,
		      const std::vector<std::string> &names)
{
	constexpr int tw = 168, th = 126, gap = 2;
	std::vector<size_t> rows;
	for (const std::string &n : names)
		for (size_t i = 0; i < cases.size(); i++)
			if (cases[i].name == n)
				rows.push_back(i);
	int W = 4 * tw + 3 * gap,
	    H = int(rows.size()) * th + (int(rows.size()) - 1) * gap;
	rgba_image out = solid(W, H, 255);
	for (size_t r = 0; r < rows.size(); r++) {
		const quality_case &c = cases[rows[r]];
		int w = int(c.camera.width), h = int(c.camera.height);
		/* Centre the crop on the soft part of the alpha. */
		double sx = 0, sy = 0, n = 0;
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				float a = c.alpha[size_t(y) * w + x];
				if (a > 0.02f && a < 0.98f) {
					sx += x;
					sy += y;
					n++;
				}
			}
		int cx = n ? int(sx / n) : w / 2, cy = n ? int(sy / n) : h / 2;
		int x0 = std::clamp(cx - tw / 2, 0, w - tw);
		int y0 = std::clamp(cy - th / 2, 0, h - th);
		rgba_image tiles[4] = {
			c.camera, from_frame(results[0][rows[r]].over_picture),
			from_frame(results[1][rows[r]].over_picture),
			c.expected};
		for (int t = 0; t < 4; t++)
			for (int y = 0; y < th; y++)
				for (int x = 0; x < tw; x++) {
					size_t s =
						(size_t(y0 + y) * w + x0 + x) *
						4;
					size_t d = (size_t(int(r) * (th + gap) +
							   y) *
							    W +
						    t * (tw + gap) + x) *
						   4;
					memcpy(&out.rgba[d], &tiles[t].rgba[s],
					       4);
				}
	}
	return write_png(file, out);
}

std::string fmt(double v, int precision = 2)
{
	if (std::isnan(v))
		return "-";
	char buf[32];
	snprintf(buf, sizeof(buf), "%.*f", precision, v);
	return buf;
}

double overall(const std::vector<case_metrics> &m, double case_metrics::*field)
{
	double sum = 0;
	int n = 0;
	for (const case_metrics &c : m)
		if (!std::isnan(c.*field)) {
			sum += c.*field;
			n++;
		}
	return n ? sum / n : NAN;
}

void usage()
{
	fprintf(stderr,
		"usage: tessaline-bench-quality [--out DIR] [--effect "
		"FILE]...\n"
		"       [--comparison FILE.png] [--save] [--size WxH]\n"
		"Keys every case with our filter, the host's chroma key and a\n"
		"naive colour-difference key (plus any --effect variant, "
		"drawn\n"
		"as our filter draws its effect) and prints the metrics.\n");
}

} // namespace

int main(int argc, char **argv)
{
	std::string out_dir = TESSALINE_BENCH_OUT;
	std::string comparison;
	bool save = false;
	std::vector<keyer> keyers = {
		{"ours", kind::ours, ""},
		{"peer", kind::peer, ""},
		{"naive", kind::effect, TESSALINE_BENCH_NAIVE},
	};
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i];
		if (a == "--out" && i + 1 < argc)
			out_dir = argv[++i];
		else if (a == "--effect" && i + 1 < argc) {
			std::string file = argv[++i];
			keyers.push_back({fs::path(file).stem().string(),
					  kind::effect,
					  fs::absolute(file).string()});
		} else if (a == "--comparison" && i + 1 < argc)
			comparison = argv[++i];
		else if (a == "--size" && i + 1 < argc &&
			 sscanf(argv[i + 1], "%dx%d", &frame_width,
				&frame_height) == 2 &&
			 frame_width >= 320 && frame_height >= 180)
			i++;
		else if (a == "--save")
			save = true;
		else {
			usage();
			return 2;
		}
	}

	std::string error;
	std::vector<quality_case> cases = make_cases(
		frame_width, frame_height, TESSALINE_BENCH_STAMPS, &error);
	if (cases.empty()) {
		fprintf(stderr, "cannot make the cases: %s\n", error.c_str());
		return 1;
	}
	fs::create_directories(out_dir);
	fs::create_directories(fs::path(TESSALINE_BENCH_PICTURE).parent_path());
	std::string black = out_dir + "/black.png",
		    white = out_dir + "/white.png";
	write_png(black, solid(64, 64, 0));
	write_png(white, solid(64, 64, 255));
	std::vector<std::vector<bool>> bands;
	for (const quality_case &c : cases) {
		write_png(out_dir + "/" + c.name + "-camera.png", c.camera);
		write_png(out_dir + "/" + c.name + "-picture.png", c.picture);
		write_png(out_dir + "/" + c.name + "-expected.png", c.expected);
		bands.push_back(edge_band(c));
	}

	host h;
	host_options options;
	options.width = frame_width;
	options.height = frame_height;
	if (!h.start(options, &error) ||
	    !h.load_system_module("image-source", &error) ||
	    !h.load_system_module("obs-filters", &error) ||
	    !h.load_module(TESSALINE_BENCH_MODULE, TESSALINE_BENCH_DATA,
			   &error)) {
		fprintf(stderr, "cannot start the host: %s\n", error.c_str());
		return 1;
	}
	register_effect_filter();
	h.clear_logs();

	std::vector<std::vector<keyed>> results(keyers.size());
	std::vector<std::vector<case_metrics>> metrics(keyers.size());
	/* Keyers interleaved case by case, so they meet the same host. */
	for (size_t ci = 0; ci < cases.size(); ci++) {
		const quality_case &c = cases[ci];
		std::string cam = out_dir + "/" + c.name + "-camera.png";
		std::string pic = out_dir + "/" + c.name + "-picture.png";
		for (size_t ki = 0; ki < keyers.size(); ki++) {
			keyed k;
			k.over_picture = render(h, keyers[ki], cam, pic);
			k.over_black = render(h, keyers[ki], cam, black);
			k.over_white = render(h, keyers[ki], cam, white);
			if (k.over_picture.width != uint32_t(frame_width) ||
			    k.over_black.width != uint32_t(frame_width) ||
			    k.over_white.width != uint32_t(frame_width)) {
				fprintf(stderr, "no frame from libobs\n");
				return 1;
			}
			metrics[ki].push_back(measure(c, bands[ci], k));
			if (save)
				write_png(out_dir + "/" + c.name + "-" +
						  keyers[ki].name + ".png",
					  from_frame(k.over_picture));
			results[ki].push_back(std::move(k));
		}
	}
	std::vector<log_line> problems = h.problems();
	h.shutdown();
	for (const log_line &line : problems)
		fprintf(stderr, "libobs: %s\n", line.text.c_str());

	printf("Key quality, %zu cases at %dx%d, errors in 8-bit sRGB levels\n"
	       "(ours / peer / naive; peer = host chroma key at its defaults "
	       "over an image source)\n\n",
	       cases.size(), frame_width, frame_height);
	for (const quality_case &c : cases)
		printf("%-19s %s\n", c.name.c_str(), c.about.c_str());
	printf("\n| case | whole-frame MAE | edge-band MAE | residual spill | "
	       "unreplaced screen %% | holes %% |\n"
	       "|---|---|---|---|---|---|\n");
	auto triple = [&](size_t ci, double case_metrics::*field, int prec) {
		return fmt(metrics[0][ci].*field, prec) + " / " +
		       fmt(metrics[1][ci].*field, prec) + " / " +
		       fmt(metrics[2][ci].*field, prec);
	};
	for (size_t ci = 0; ci < cases.size(); ci++) {
		printf("| %s | %s | %s | %s | %s | %s |\n",
		       cases[ci].name.c_str(),
		       triple(ci, &case_metrics::mae, 2).c_str(),
		       triple(ci, &case_metrics::edge_mae, 2).c_str(),
		       triple(ci, &case_metrics::spill, 2).c_str(),
		       triple(ci, &case_metrics::unreplaced, 3).c_str(),
		       triple(ci, &case_metrics::holes, 3).c_str());
	}

	printf("\nOverall (mean over the cases that have the measure):\n\n"
	       "| keyer | whole-frame MAE | edge-band MAE | residual spill | "
	       "unreplaced screen %% | holes %% | whole / peer | edge / peer "
	       "|\n|---|---|---|---|---|---|---|---|\n");
	double peer_mae = overall(metrics[1], &case_metrics::mae);
	double peer_edge = overall(metrics[1], &case_metrics::edge_mae);
	for (size_t ki = 0; ki < keyers.size(); ki++) {
		double mae = overall(metrics[ki], &case_metrics::mae);
		double edge = overall(metrics[ki], &case_metrics::edge_mae);
		printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n",
		       keyers[ki].name.c_str(), fmt(mae).c_str(),
		       fmt(edge).c_str(),
		       fmt(overall(metrics[ki], &case_metrics::spill)).c_str(),
		       fmt(overall(metrics[ki], &case_metrics::unreplaced), 3)
			       .c_str(),
		       fmt(overall(metrics[ki], &case_metrics::holes), 3)
			       .c_str(),
		       fmt(mae / peer_mae, 3).c_str(),
		       fmt(edge / peer_edge, 3).c_str());
	}

	if (keyers.size() > 3) {
		printf("\nWhole-frame / edge-band MAE of every keyer:\n\n| "
		       "case |");
		for (const keyer &k : keyers)
			printf(" %s |", k.name.c_str());
		printf("\n|---|");
		for (size_t ki = 0; ki < keyers.size(); ki++)
			printf("---|");
		printf("\n");
		for (size_t ci = 0; ci < cases.size(); ci++) {
			printf("| %s |", cases[ci].name.c_str());
			for (size_t ki = 0; ki < keyers.size(); ki++)
				printf(" %s / %s |",
				       fmt(metrics[ki][ci].mae, 3).c_str(),
				       fmt(metrics[ki][ci].edge_mae).c_str());
			printf("\n");
		}
		printf("\n");
	}

	int worse = 0;
	for (size_t ci = 0; ci < cases.size(); ci++)
		if (metrics[0][ci].mae > metrics[1][ci].mae ||
		    metrics[0][ci].edge_mae > metrics[1][ci].edge_mae) {
			printf("ours is worse than the peer on %s (%s / %s "
			       "against %s / %s)\n",
			       cases[ci].name.c_str(),
			       fmt(metrics[0][ci].mae, 3).c_str(),
			       fmt(metrics[0][ci].edge_mae, 3).c_str(),
			       fmt(metrics[1][ci].mae, 3).c_str(),
			       fmt(metrics[1][ci].edge_mae, 3).c_str());
			worse++;
		}
	printf("\ncases where ours is worse than the peer: %d\n", worse);

	if (!comparison.empty()) {
		if (!write_comparison(comparison, cases, results,
				      {"hair_420", "white_feathers_420",
				       "greenish_objects", "motion_blur"})) {
			fprintf(stderr, "cannot write %s\n",
				comparison.c_str());
			return 1;
		}
		printf("comparison picture: %s\n", comparison.c_str());
	}
	return problems.empty() ? 0 : 1;
}
