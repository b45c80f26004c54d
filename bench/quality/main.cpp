/* Key quality benchmark: synthetic green-screen cases with ground truth,
 * keyed side by side in one real libobs by our filter, by the host's own
 * chroma key over an image source (what an OBS user sets up instead) and by
 * a naive one-line colour-difference key. */

#include "generator.hpp"
#include "keyers.hpp"
#include "metrics.hpp"
#include "obs-host.hpp"
#include "png-io.hpp"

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
			k.over_picture = render(h, keyers[ki], cam, pic,
						TESSALINE_BENCH_PICTURE);
			k.over_black = render(h, keyers[ki], cam, black,
					      TESSALINE_BENCH_PICTURE);
			k.over_white = render(h, keyers[ki], cam, white,
					      TESSALINE_BENCH_PICTURE);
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
