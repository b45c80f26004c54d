/* Key quality benchmark: synthetic green-screen cases with ground truth,
 * keyed side by side in one real libobs by our filter, by the host's own
 * chroma key over an image source (what an OBS user sets up instead) and by
 * a naive one-line colour-difference key. */

#include "camera.hpp"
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
#include <fstream>
#include <sstream>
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
	// A sheet row is 4 * 168 + 3 * 2 = 678 pixels wide. The crop has to fit inside the frame for
	// the clamps below to have a valid range; the 320x180 minimum on frame sizes sees to that.
	constexpr int tw = 168, th = 126, gap = 2;
	// Rows follow the order of `names`, not of the cases. A name without a case is skipped, so a
	// run narrowed by --only gives a shorter sheet.
	std::vector<size_t> rows;
	for (const std::string &n : names)
		for (size_t i = 0; i < cases.size(); i++)
			if (cases[i].name == n)
				rows.push_back(i);
	// Stops here before `results` is indexed, since it has no rows when no still case was keyed.
	if (rows.empty())
		return false;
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
				// Solid foreground and bare screen are left out of the mean, or large areas of
				// either would pull the crop away from the edge. With no soft pixel at all, n
				// stays 0 and the crop falls back to the middle of the frame.
				if (a > 0.02f && a < 0.98f) {
					sx += x;
					sy += y;
					n++;
				}
			}
		int cx = n ? int(sx / n) : w / 2, cy = n ? int(sy / n) : h / 2;
		// Keeps the whole crop inside the frame. In a 640 pixel wide frame a centre at 600 would
		// start the crop at 516; the clamp moves it to 640 - 168 = 472.
		int x0 = std::clamp(cx - tw / 2, 0, w - tw);
		int y0 = std::clamp(cy - th / 2, 0, h - th);
		// Rows 0 and 1 of the results are ours and the peer, by the order of the keyer list in
		// main.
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
					// Tile t starts at column t * 170 and row r at line r * 128, so the gaps are
					// never written and keep the white of the initial fill.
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

// NaN stands for a measure a case does not have and prints as "-". read_recorded turns "-" back
// into NaN, so recorded figures survive a round trip.
std::string fmt(double v, int precision = 2)
{
	if (std::isnan(v))
		return "-";
	char buf[32];
	snprintf(buf, sizeof(buf), "%.*f", precision, v);
	return buf;
}

// Mean of one measure, picked by member pointer, over the cases that have it. A case with NaN
// counts in neither the sum nor the divisor; if no case has the measure the result is NaN, which
// fmt prints as "-".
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

/* Keys every case with every keyer, interleaved case by case so they meet
 * the same host; a keyer of kind::effect with `per_case_screen` takes the
 * case's true screen colour. Rows beyond the keyers, from `extra`, are
 * drawn on the CPU. False when libobs drew nothing. */
bool key_all(host &h, const std::string &out_dir,
	     const std::vector<quality_case> &cases,
	     const std::vector<std::vector<bool>> &bands,
	     const std::vector<std::vector<bool>> &cleans,
	     std::vector<keyer> keyers, const std::vector<rgb3> *screens,
	     size_t screen_keyer, bool save,
	     std::vector<std::vector<keyed>> *results,
	     std::vector<std::vector<case_metrics>> *metrics)
{
	// The draws below refer to files by name: main writes these two and write_case_files the
	// camera and picture files, so both must have run with the same out_dir before this.
	std::string black = out_dir + "/black.png",
		    white = out_dir + "/white.png";
	// Both tables are indexed [keyer][case]. The reports and the comparison rely on that order.
	results->assign(keyers.size(), {});
	metrics->assign(keyers.size(), {});
	for (size_t ci = 0; ci < cases.size(); ci++) {
		const quality_case &c = cases[ci];
		std::string cam = out_dir + "/" + c.name + "-camera.png";
		std::string pic = out_dir + "/" + c.name + "-picture.png";
		// The colours go into this function's own copy of the keyers, so the caller's list keeps
		// no screen colour. `screens` needs one entry per case, in the order of the cases, and
		// `screen_keyer` must be a valid index.
		if (screens) {
			keyer &k = keyers[screen_keyer];
			k.has_screen = true;
			k.screen[0] = (*screens)[ci].r;
			k.screen[1] = (*screens)[ci].g;
			k.screen[2] = (*screens)[ci].b;
		}
		// The same camera frame is drawn over the picture, over black and over white, and measure
		// gets the three draws together.
		for (size_t ki = 0; ki < keyers.size(); ki++) {
			keyed k;
			k.over_picture = render(h, keyers[ki], cam, pic,
						TESSALINE_BENCH_PICTURE);
			k.over_black = render(h, keyers[ki], cam, black,
					      TESSALINE_BENCH_PICTURE);
			k.over_white = render(h, keyers[ki], cam, white,
					      TESSALINE_BENCH_PICTURE);
			// A frame of another width counts as not drawn and ends the whole run. The tables are
			// then only partly filled, so callers must not report them.
			if (k.over_picture.width != uint32_t(frame_width) ||
			    k.over_black.width != uint32_t(frame_width) ||
			    k.over_white.width != uint32_t(frame_width)) {
				fprintf(stderr, "no frame from libobs\n");
				return false;
			}
			(*metrics)[ki].push_back(
				measure(c, bands[ci], cleans[ci], k));
			// Of the three draws only the one over the picture is saved.
			if (save)
				write_png(out_dir + "/" + c.name + "-" +
						  keyers[ki].name + ".png",
					  from_frame(k.over_picture));
			(*results)[ki].push_back(std::move(k));
		}
	}
	return true;
}

// Writes the files key_all later draws from and appends one edge band and one clean-screen mask
// per case. The masks are found again by case index, so the vectors should come in empty and the
// cases must keep their order.
void write_case_files(const std::string &out_dir,
		      const std::vector<quality_case> &cases,
		      std::vector<std::vector<bool>> *bands,
		      std::vector<std::vector<bool>> *cleans)
{
	for (const quality_case &c : cases) {
		write_png(out_dir + "/" + c.name + "-camera.png", c.camera);
		write_png(out_dir + "/" + c.name + "-picture.png", c.picture);
		write_png(out_dir + "/" + c.name + "-expected.png", c.expected);
		write_png(out_dir + "/" + c.name + "-alpha.png",
			  alpha_image(c));
		bands->push_back(edge_band(c));
		cleans->push_back(clean_screen(c));
	}
}

/* Marks on the clean screen, per case and overall: the share of it more
 * than 4 and 8 levels off, and the worst pixel. Overall, the shares are
 * the mean and the largest over the cases, the worst pixel the largest. */
void report_clean(const std::vector<quality_case> &cases,
		  const std::vector<std::string> &names,
		  const std::vector<std::vector<case_metrics>> &metrics,
		  size_t shown)
{
	printf("\nClean screen (at least %d pixels from any true coverage): "
	       "%% of it off by\nmore than 4 / more than 8 levels in a "
	       "channel, worst pixel in levels\n\n| case |",
	       clean_margin);
	for (size_t ki = 0; ki < shown; ki++)
		printf(" %s |", names[ki].c_str());
	printf("\n|---|");
	for (size_t ki = 0; ki < shown; ki++)
		printf("---|");
	printf("\n");
	for (size_t ci = 0; ci < cases.size(); ci++) {
		printf("| %s |", cases[ci].name.c_str());
		for (size_t ki = 0; ki < shown; ki++) {
			const case_metrics &m = metrics[ki][ci];
			printf(" %s / %s / %s |", fmt(m.clean_over4, 3).c_str(),
			       fmt(m.clean_over8, 3).c_str(),
			       fmt(m.clean_worst, 0).c_str());
		}
		printf("\n");
	}
	printf("\n| keyer | mean > 4 %% | mean > 8 %% | largest > 8 %% | "
	       "cases over 0.01%% | worst pixel |\n|---|---|---|---|---|---|\n");
	for (size_t ki = 0; ki < shown; ki++) {
		double top8 = 0, worst = 0;
		int over = 0;
		// A case without a clean-screen measure is left out, as in overall. If all are left out,
		// the largest values print as 0 while the means print as "-".
		for (const case_metrics &m : metrics[ki])
			if (!std::isnan(m.clean_over8)) {
				top8 = std::max(top8, m.clean_over8);
				worst = std::max(worst, m.clean_worst);
				// The comparison adds 1 or 0. The limit is in percent: if the clean screen filled
				// a whole 640x360 frame, 0.01% would be 23 of its 230400 pixels.
				over += m.clean_over8 > 0.01;
			}
		printf("| %s | %s | %s | %s | %d | %s |\n", names[ki].c_str(),
		       fmt(overall(metrics[ki], &case_metrics::clean_over4), 4)
			       .c_str(),
		       fmt(overall(metrics[ki], &case_metrics::clean_over8), 4)
			       .c_str(),
		       fmt(top8, 4).c_str(), over, fmt(worst, 0).c_str());
	}
}

/* The tables for one set of cases. The per-case table shows the first
 * `shown` rows (row 1 is the peer, what the ratios divide by); a table of
 * every row follows when there are more. */
void report(const std::vector<quality_case> &cases,
	    const std::vector<std::string> &names,
	    const std::vector<std::vector<case_metrics>> &metrics, size_t shown)
{
	printf("\n| case | whole-frame MAE | edge-band MAE | residual spill | "
	       "unreplaced screen %% | holes %% |\n"
	       "|---|---|---|---|---|---|\n");
	// Puts one measure of the first `shown` keyers into a single cell, for example "1.20 / 2.35 /
	// 4.10" for ours, peer and naive.
	auto joined = [&](size_t ci, double case_metrics::*field, int prec) {
		std::string out;
		for (size_t ki = 0; ki < shown; ki++)
			out += (ki ? " / " : "") +
			       fmt(metrics[ki][ci].*field, prec);
		return out;
	};
	for (size_t ci = 0; ci < cases.size(); ci++) {
		printf("| %s | %s | %s | %s | %s | %s |\n",
		       cases[ci].name.c_str(),
		       joined(ci, &case_metrics::mae, 2).c_str(),
		       joined(ci, &case_metrics::edge_mae, 2).c_str(),
		       joined(ci, &case_metrics::spill, 2).c_str(),
		       joined(ci, &case_metrics::unreplaced, 3).c_str(),
		       joined(ci, &case_metrics::holes, 3).c_str());
	}

	printf("\nOverall (mean over the cases that have the measure):\n\n"
	       "| keyer | whole-frame MAE | edge-band MAE | residual spill | "
	       "unreplaced screen %% | holes %% | whole / peer | edge / peer "
	       "|\n|---|---|---|---|---|---|---|---|\n");
	// The ratios divide the mean of a keyer by the mean of the peer; they are not means of
	// per-case ratios. With means of 2.0 and 4.0 the column shows 0.500, and below 1 is closer to
	// the truth than the peer.
	double peer_mae = overall(metrics[1], &case_metrics::mae);
	double peer_edge = overall(metrics[1], &case_metrics::edge_mae);
	for (size_t ki = 0; ki < shown; ki++) {
		double mae = overall(metrics[ki], &case_metrics::mae);
		double edge = overall(metrics[ki], &case_metrics::edge_mae);
		printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n",
		       names[ki].c_str(), fmt(mae).c_str(), fmt(edge).c_str(),
		       fmt(overall(metrics[ki], &case_metrics::spill)).c_str(),
		       fmt(overall(metrics[ki], &case_metrics::unreplaced), 3)
			       .c_str(),
		       fmt(overall(metrics[ki], &case_metrics::holes), 3)
			       .c_str(),
		       fmt(mae / peer_mae, 3).c_str(),
		       fmt(edge / peer_edge, 3).c_str());
	}

	// True when --effect added variants. They appear here and in the clean-screen tables, but not
	// in the two tables above.
	if (names.size() > shown) {
		printf("\nWhole-frame / edge-band MAE of every keyer:\n\n| "
		       "case |");
		for (const std::string &n : names)
			printf(" %s |", n.c_str());
		printf("\n|---|");
		for (size_t ki = 0; ki < names.size(); ki++)
			printf("---|");
		printf("\n");
		for (size_t ci = 0; ci < cases.size(); ci++) {
			printf("| %s |", cases[ci].name.c_str());
			for (size_t ki = 0; ki < names.size(); ki++)
				printf(" %s / %s |",
				       fmt(metrics[ki][ci].mae, 3).c_str(),
				       fmt(metrics[ki][ci].edge_mae).c_str());
			printf("\n");
		}
		printf("| overall |");
		for (size_t ki = 0; ki < names.size(); ki++)
			printf(" %s / %s |",
			       fmt(overall(metrics[ki], &case_metrics::mae), 3)
				       .c_str(),
			       fmt(overall(metrics[ki],
					   &case_metrics::edge_mae))
				       .c_str());
		printf("\n\n");
	}

	// Passes the full count as `shown`, so the clean-screen tables cover the --effect variants
	// too.
	report_clean(cases, names, metrics, names.size());

	// A case counts once, whether one or both of its errors are larger. Comparisons with NaN are
	// false, so a missing measure never counts against us.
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
}

/* Figures recorded for a few cases, for --check and --record: the frame size,
 * how much worse than recorded a measure may be (a share, 0.03 = 3%), and a
 * line "<case> <whole-frame MAE> <edge-band MAE>" a case. Lines starting with
 * '#' are comments; --record keeps them and rewrites the case lines. */
struct recorded_case {
	std::string name;
	double mae = NAN, edge = NAN;
};

// The defaults are values read_recorded rejects, so a file without a size or tolerance line is
// noticed after parsing.
struct recorded {
	std::vector<std::string> comments; /* in order, before the figures */
	int width = 0, height = 0;
	double tolerance = NAN;
	std::vector<recorded_case> cases;
};

// Appends to the comments and cases of `out`, so it expects a fresh one. On false, `error` names
// the file, and for a bad line its number too, and `out` may be half filled.
bool read_recorded(const std::string &file, recorded *out, std::string *error)
{
	std::ifstream in(file);
	if (!in) {
		*error = "cannot read " + file;
		return false;
	}
	std::string line;
	int n = 0;
	while (std::getline(in, line)) {
		n++;
		// Blank lines are kept along with the comments. Their position is not: write_recorded puts
		// them all ahead of the figures, so a comment between two case lines moves to the top.
		if (line.empty() || line[0] == '#') {
			out->comments.push_back(line);
			continue;
		}
		std::istringstream words(line);
		std::string first;
		words >> first;
		bool ok;
		// "size" and "tolerance" are reserved first words; anything else is taken as a case name.
		if (first == "size") {
			std::string size;
			ok = bool(words >> size) &&
			     sscanf(size.c_str(), "%dx%d", &out->width,
				    &out->height) == 2;
		} else if (first == "tolerance") {
			ok = bool(words >> out->tolerance);
		} else {
			recorded_case c;
			c.name = first;
			/* "-" for a case recorded before it was measured. */
			std::string mae, edge;
			ok = bool(words >> mae >> edge);
			if (ok) {
				// NaN marks a figure not recorded yet. check_recorded lets such a figure pass, so
				// a new case can be listed with "-" for both and filled in by --record.
				c.mae = mae == "-" ? NAN : atof(mae.c_str());
				c.edge = edge == "-" ? NAN : atof(edge.c_str());
			}
			out->cases.push_back(c);
		}
		if (!ok) {
			*error = file + ":" + std::to_string(n) +
				 ": cannot read \"" + line + "\"";
			return false;
		}
	}
	// The same minimum as for --size. It is tested after the loop because the lines may come in
	// any order.
	if (out->width < 320 || out->height < 180 ||
	    std::isnan(out->tolerance) || out->cases.empty()) {
		*error = file + ": needs a size (320x180 or more), a tolerance "
				"and at least one case";
		return false;
	}
	return true;
}

// Figure i is written to case i, so `measured` must hold at least as many entries as r.cases and
// in the same order. Size and tolerance go back as they were read.
bool write_recorded(const std::string &file, const recorded &r,
		    const std::vector<case_metrics> &measured)
{
	std::ofstream out(file);
	for (const std::string &line : r.comments)
		out << line << "\n";
	out << "size " << r.width << "x" << r.height << "\n";
	out << "tolerance " << r.tolerance << "\n";
	for (size_t i = 0; i < r.cases.size(); i++)
		out << r.cases[i].name << " " << fmt(measured[i].mae, 4) << " "
		    << fmt(measured[i].edge_mae, 4) << "\n";
	return bool(out);
}

/* Prints recorded against measured; false when a measure is worse than
 * recorded by more than the tolerance, or a recorded one is missing. */
bool check_recorded(const recorded &r, const std::vector<case_metrics> &m,
		    const std::string &keyer)
{
	printf("Recorded figures against %s at %dx%d (worse by more than "
	       "%.0f%% fails)\n\n| case | whole-frame MAE, recorded / now | "
	       "edge-band MAE, recorded / now | verdict |\n|---|---|---|---|\n",
	       keyer.c_str(), r.width, r.height, r.tolerance * 100);
	bool ok = true;
	// Only a recorded figure can fail. With 2.00 recorded and a tolerance of 0.03 the limit is
	// 2.06: 2.05 passes and 2.07 fails. A figure that was recorded but can no longer be measured
	// fails as well.
	auto worse = [&](double was, double now) {
		if (std::isnan(was))
			return false;
		return std::isnan(now) || now > was * (1 + r.tolerance);
	};
	for (size_t i = 0; i < r.cases.size(); i++) {
		const recorded_case &c = r.cases[i];
		bool bad = worse(c.mae, m[i].mae) || worse(c.edge, m[i].edge_mae);
		// Collects the verdict without leaving the loop, so the table shows every case even after
		// a failure.
		ok &= !bad;
		printf("| %s | %s / %s | %s / %s | %s |\n", c.name.c_str(),
		       fmt(c.mae, 3).c_str(), fmt(m[i].mae, 3).c_str(),
		       fmt(c.edge, 3).c_str(), fmt(m[i].edge_mae, 3).c_str(),
		       bad ? "WORSE" : "ok");
	}
	return ok;
}

void usage()
{
	fprintf(stderr,
		"usage: tessaline-bench-quality [--out DIR] [--effect "
		"FILE]...\n"
		"       [--comparison FILE.png] [--save] [--size WxH] "
		"[--camera]\n"
		"       [--sweep] [--only NAME[,NAME]...]... [--check FILE]\n"
		"       [--record FILE]\n"
		"Keys every case with our filter, the host's chroma key and a\n"
		"naive colour-difference key (plus any --effect variant, "
		"drawn\n"
		"as our filter draws its effect) and prints the metrics. With\n"
		"--camera, camera-like cases follow (ffmpeg with libx264).\n"
		"With --sweep, a few subjects before other screens replace "
		"the cases.\n"
		"--only keeps the named cases (still cases, the sweep's as\n"
		"SUBJECT@SCREEN, camera-like ones, which it films without\n"
		"--camera). --check FILE keys the cases listed in FILE\n"
		"at its size with our filter (or the last --effect) alone and\n"
		"exits 1 when a whole-frame or edge-band MAE is worse than\n"
		"recorded there by more than its tolerance; --record FILE\n"
		"writes the figures measured now into it instead.\n");
}

} // namespace

// Chooses and films the cases, writes their files, keys them in one host, shuts it down and then
// prints. Exits with 2 for bad options, an unreadable figures file or an unknown case, and with 1
// when a step fails, a check finds worse figures or libobs logged a problem.
int main(int argc, char **argv)
{
	std::string out_dir = TESSALINE_BENCH_OUT;
	std::string comparison;
	bool save = false, camera = false, sweep = false;
	std::vector<std::string> only;
	std::string check_file, record_file;
	// The positions matter: the reports take row 0 as ours and row 1 as the peer, and the number 3
	// further down means these built-in keyers. --effect variants go behind them. Adding a
	// built-in keyer means changing those indices as well.
	std::vector<keyer> keyers = {
		{"ours", kind::ours, ""},
		{"peer", kind::peer, ""},
		{"naive", kind::effect, TESSALINE_BENCH_NAIVE},
	};
	for (int i = 1; i < argc; i++) {
		// An option whose value is missing fails its condition and falls through to the usage
		// text. So does a --size that does not parse or is below 320x180.
		std::string a = argv[i];
		if (a == "--out" && i + 1 < argc)
			out_dir = argv[++i];
		else if (a == "--effect" && i + 1 < argc) {
			std::string file = argv[++i];
			// The file name without folder and extension becomes the keyer's name in the tables
			// and in the files of --save.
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
		else if (a == "--camera")
			camera = true;
		else if (a == "--sweep")
			sweep = true;
		else if (a == "--only" && i + 1 < argc) {
			/* NAME or NAME,NAME,... */
			std::stringstream names(argv[++i]);
			// Repeated --only options add up, and empty parts are dropped: "a,,b" gives a and b.
			for (std::string n; std::getline(names, n, ',');)
				if (!n.empty())
					only.push_back(n);
		} else if (a == "--check" && i + 1 < argc)
			check_file = argv[++i];
		else if (a == "--record" && i + 1 < argc)
			record_file = argv[++i];
		else {
			usage();
			return 2;
		}
	}

	std::string error;
	// At most one of the two may be set. When both are, this picks the check file, but the test
	// below ends the run before it is read.
	const std::string &guard_file =
		check_file.empty() ? record_file : check_file;
	recorded guard;
	if (!guard_file.empty()) {
		if (!check_file.empty() && !record_file.empty()) {
			usage();
			return 2;
		}
		if (!read_recorded(guard_file, &guard, &error)) {
			fprintf(stderr, "%s\n", error.c_str());
			return 2;
		}
		// The recorded figures hold for one frame size and one list of cases, so the file
		// overrides --size and --only. This has to happen before the scenes are made at that size.
		frame_width = guard.width;
		frame_height = guard.height;
		only.clear();
		for (const recorded_case &c : guard.cases)
			only.push_back(c.name);
		camera = false;
	}
	// An empty result means failure, with the reason in `error`. It is reported further down, once
	// it is clear that there are no cases to work with.
	std::vector<scene> scenes = make_scenes(frame_width, frame_height,
						TESSALINE_BENCH_STAMPS, &error);
	std::vector<scene> swept;
	// A name with "@" belongs to the sweep, so asking for one builds the sweep scenes even without
	// --sweep.
	bool any_swept = std::any_of(only.begin(), only.end(), [](auto &n) {
		return n.find('@') != std::string::npos;
	});
	if (sweep || any_swept)
		swept = sweep_scenes(scenes);
	std::vector<quality_case> cases;
	/* Camera-like cases named in --only; a name of one films it. */
	std::vector<std::string> only_camera;
	const std::vector<std::string> camera_names = camera_case_names();
	if (only.empty()) {
		for (const scene &sc : sweep ? swept : scenes)
			cases.push_back(film(sc));
	} else {
		/* In the order asked for, each from the still cases, the
		 * sweep or the camera-like cases. */
		for (const std::string &n : only) {
			// Points into `scenes` or `swept`, neither of which may change while it is in use. A
			// scene found there takes precedence over a camera-like case of the same name.
			const scene *found = nullptr;
			for (const auto *list : {&scenes, &swept})
				for (const scene &sc : *list)
					if (sc.name == n)
						found = &sc;
			if (!found &&
			    std::find(camera_names.begin(), camera_names.end(),
				      n) != camera_names.end()) {
				only_camera.push_back(n);
				camera = true;
				continue;
			}
			// When no scenes could be made, every still name would look unknown. The message is
			// held back then, so that the real reason is printed below.
			if (!found && !scenes.empty()) {
				fprintf(stderr, "no case named %s\n",
					n.c_str());
				return 2;
			}
			if (found)
				cases.push_back(film(*found));
		}
	}
	// Having no still cases is fine when --only named camera-like ones alone, provided the scenes
	// they are made from exist.
	if (cases.empty() && (only_camera.empty() || scenes.empty())) {
		fprintf(stderr, "cannot make the cases: %s\n", error.c_str());
		return 1;
	}
	fs::create_directories(out_dir);
	fs::create_directories(fs::path(TESSALINE_BENCH_PICTURE).parent_path());
	// key_all draws over these two files by name, so they must exist before it runs.
	write_png(out_dir + "/black.png", solid(64, 64, 0));
	write_png(out_dir + "/white.png", solid(64, 64, 255));
	std::vector<std::vector<bool>> bands, cleans;
	write_case_files(out_dir, cases, &bands, &cleans);

	std::vector<quality_case> cam_cases;
	std::vector<rgb3> screens;
	std::vector<std::vector<bool>> cam_bands, cam_cleans;
	/* With --only, the camera-like cases it names and no others. */
	if (!only.empty() && only_camera.empty())
		camera = false;
	if (camera) {
		// Camera-like cases are made from the still scenes plus the subjects kept for the camera;
		// `only_camera`, when not empty, holds the names asked for.
		std::vector<scene> subjects = scenes;
		for (scene &sc : camera_scenes(frame_width, frame_height))
			subjects.push_back(std::move(sc));
		// `screens` receives the true screen colours, which key_all reads by case index for the
		// true-screen key.
		cam_cases = make_camera_cases(subjects, out_dir, &screens,
					      &error, only_camera);
		if (cam_cases.empty()) {
			fprintf(stderr, "cannot make the camera cases: %s\n",
				error.c_str());
			return 1;
		}
		write_case_files(out_dir, cam_cases, &cam_bands,
				 &cam_cleans);
	}

	// Started only after all case files are made, so a failure there ends the run without a host
	// to shut down.
	host h;
	if (!start_bench_host(h, frame_width, frame_height,
			      TESSALINE_BENCH_MODULE, TESSALINE_BENCH_DATA,
			      &error)) {
		fprintf(stderr, "cannot start the host: %s\n", error.c_str());
		return 1;
	}

	std::vector<std::vector<keyed>> results, cam_results;
	std::vector<std::vector<case_metrics>> metrics, cam_metrics;
	if (!guard_file.empty()) {
		/* Our filter alone, or the effect variant given last. */
		keyer k = keyers.size() > 3 ? keyers.back() : keyers[0];
		// With a single keyer the figures are in metrics[0], whichever keyer was chosen.
		if (!key_all(h, out_dir, cases, bands, cleans, {k}, nullptr, 0,
			     save,
			     &results, &metrics))
			return 1;
		// The logged problems are copied out before the host is shut down, and printed after it.
		std::vector<log_line> problems = h.problems();
		h.shutdown();
		for (const log_line &line : problems)
			fprintf(stderr, "libobs: %s\n", line.text.c_str());
		if (!record_file.empty()) {
			if (!write_recorded(record_file, guard, metrics[0])) {
				fprintf(stderr, "cannot write %s\n",
					record_file.c_str());
				return 1;
			}
			printf("recorded in %s:\n", record_file.c_str());
			// `guard` still holds the figures read at the start, so this prints old against new.
			// The verdict is ignored: recording worse figures is allowed, and only a libobs
			// problem makes the exit code 1.
			check_recorded(guard, metrics[0], k.name);
			return problems.empty() ? 0 : 1;
		}
		bool ok = check_recorded(guard, metrics[0], k.name);
		// Good figures are not enough: a problem logged by libobs fails the check too.
		return ok && problems.empty() ? 0 : 1;
	}
	if (!cases.empty() && !key_all(h, out_dir, cases, bands, cleans, keyers,
				       nullptr, 0, save, &results, &metrics))
		return 1;
	/* On the camera cases, two references follow the naive key: the
	 * colour-difference key told the true screen colour, and the floor. */
	std::vector<keyer> cam_keyers = keyers;
	// Goes in at index 3, ahead of any --effect variant. That index is what key_all gets below as
	// `screen_keyer`.
	cam_keyers.insert(
		cam_keyers.begin() + 3,
		{"true-screen key", kind::effect, TESSALINE_BENCH_TRUESCREEN});
	if (camera) {
		if (!key_all(h, out_dir, cam_cases, cam_bands, cam_cleans,
			     cam_keyers,
			     &screens, 3, save, &cam_results, &cam_metrics))
			return 1;
		// The floor is not drawn by the host: the true alpha is applied on the CPU and measured
		// like a keyer. Its row goes in after key_all, which sizes the table by its keyers. The
		// rows are then ours, peer, naive, true-screen key, floor and any variants.
		std::vector<case_metrics> floor;
		for (size_t ci = 0; ci < cam_cases.size(); ci++)
			floor.push_back(
				measure(cam_cases[ci], cam_bands[ci],
					cam_cleans[ci],
					true_alpha_keyed(cam_cases[ci])));
		cam_metrics.insert(cam_metrics.begin() + 4, floor);
	}
	std::vector<log_line> problems = h.problems();
	h.shutdown();
	for (const log_line &line : problems)
		fprintf(stderr, "libobs: %s\n", line.text.c_str());

	if (!cases.empty()) {
		printf("Key quality, %zu cases at %dx%d, errors in 8-bit sRGB "
		       "levels\n(ours / peer / naive; peer = host chroma key "
		       "at its defaults over an image source)\n\n",
		       cases.size(), frame_width, frame_height);
		for (const quality_case &c : cases)
			printf("%-19s %s\n", c.name.c_str(), c.about.c_str());
		std::vector<std::string> names;
		for (const keyer &k : keyers)
			names.push_back(k.name);
		report(cases, names, metrics, 3);
	}

	if (camera) {
		printf("\nCamera-like cases, %zu at %dx%d: shot and read "
		       "noise, "
		       "Bayer mosaic,\nsharpening, H.264 4:2:0 (libx264 crf "
		       "%d); the truth is the clean foreground\nover the "
		       "picture (ours / peer / naive / true-screen key / "
		       "floor; the\nfloor is the true alpha applied to the "
		       "camera's frame)\n\n",
		       cam_cases.size(), frame_width, frame_height,
		       camera_setup{}.crf);
		for (const quality_case &c : cam_cases)
			printf("%-19s %s\n", c.name.c_str(), c.about.c_str());
		std::vector<std::string> cam_names;
		for (const keyer &k : cam_keyers)
			cam_names.push_back(k.name);
		// Must go in at the same index as the floor's row in `cam_metrics`, or the names from
		// there on would label the wrong figures.
		cam_names.insert(cam_names.begin() + 4, "floor");
		report(cam_cases, cam_names, cam_metrics, 5);
		/* The camera's blur and sharpening spread the foreground past
		 * its true edge, which the floor, told the true alpha, never
		 * shows: how much of each keyer's edge error lies there. */
		printf("\nOf the edge-band MAE, the part on the screen side of "
		       "the true edge\n(true alpha <= 0.02), mean over the "
		       "cases:\n\n| keyer | edge-band MAE | of it, screen "
		       "side |\n|---|---|---|\n");
		for (size_t k = 0; k < cam_names.size(); k++)
			printf("| %s | %s | %s |\n", cam_names[k].c_str(),
			       fmt(overall(cam_metrics[k],
					   &case_metrics::edge_mae))
				       .c_str(),
			       fmt(overall(cam_metrics[k],
					   &case_metrics::edge_screen))
				       .c_str());
	}

	// Built from the still cases and their results, never the camera-like ones. If --only left
	// none of the four named cases, there is nothing to draw and the run exits with 1.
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
	// The tables are printed either way, but a problem logged by libobs still makes the run count
	// as failed.
	return problems.empty() ? 0 : 1;
}
