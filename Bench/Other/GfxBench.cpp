// The pixel core's throughput: solid fill, blend, anti-aliased stroke (a 1,000-point curve
// across 1280 pixels), gradient area, and a whole 1280 × 800 spectrum scene (grid, two
// gradient areas, two strokes) drawn at once and in 240 × 144 tiles, each beside the same
// drawing made with cairo when the build has it. A table of medians, megapixels per second
// and ratios follows the run. Typical use:
//   taskset -c 3 bench_GfxBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPolyFill.h"

#if QEL_BENCH_CAIRO
#include <cairo.h>
#endif

namespace {

using namespace qel;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// 1280 x 800 does not divide evenly into these tiles: it takes 6 columns and 6 rows, and the last
// of each has only 80 pixels inside the window.
constexpr int kTileWidth = 240;
constexpr int kTileHeight = 144;

struct Rgb {
    int r, g, b;
};
constexpr Rgb kBackground{16, 18, 26};
constexpr Rgb kGrid{70, 78, 96};
constexpr Rgb kMain{40, 170, 255};
constexpr Rgb kSide{255, 130, 60};
constexpr double kGridOpacity = 0.35;
constexpr double kMainArea = 0.8;   // area opacity; brightness 1.35 at the top, 0.85 at the bottom
constexpr double kSidePeak = 0.6;   // opacity area: 0 at the top, this at the bottom
constexpr double kMainWidth = 1.5;
constexpr double kSideWidth = 2.0;

// One point per column, shaped like a spectrum.
std::vector<CPolyPoint> spectrumCurve(double base, double phase)
{
    // The three waves add up to at most 230 either way, so base 330 stays within 100 to 560 and
    // base 470 within 240 to 700, both inside the 800 rows.
    std::vector<CPolyPoint> p;
    for (int i = 0; i < kWidth; ++i)
        p.push_back({double(i), base + 180 * std::sin(i * 0.011 + phase) + 40 * std::sin(i * 0.137 + phase) +
                                    10 * std::sin(i * 0.9)});
    return p;
}

// 1,000 points across the width: the general polyline stroke.
std::vector<CPolyPoint> polylineCurve()
{
    std::vector<CPolyPoint> p;
    for (int i = 0; i < 1000; ++i) {
        // 1,000 points make 999 intervals, so the last point lands exactly on column 1279 and
        // neighbours are about 1.28 pixels apart. The x values are therefore mostly fractional,
        // unlike those of spectrumCurve.
        const double x = i * (kWidth - 1) / 999.0;
        p.push_back({x, 400 + 250 * std::sin(x * 0.009) + 30 * std::sin(x * 0.21)});
    }
    return p;
}

// Holds the curves, the colour ramps and the fills built from them. The fills keep raw pointers
// into this same object, so a copied or moved Scene would have fills that still point into the old
// one, and a curve must not be resized once its fill exists. The curves have default initialisers
// and are therefore complete before the constructor body takes their addresses.
struct Scene {
    CColor background, main, side, solid;
    std::vector<CPolyPoint> mainCurve = spectrumCurve(330, 0.0);
    std::vector<CPolyPoint> sideCurve = spectrumCurve(470, 1.7);
    std::vector<CPolyPoint> polyline = polylineCurve();
    CPolyFill mainArea, sideArea, mainStroke, sideStroke, polylineStroke;

    Scene()
    {
        CColor::buildRamp(background, kBackground.r, kBackground.g, kBackground.b);
        CColor::buildRamp(main, kMain.r, kMain.g, kMain.b);
        CColor::buildRamp(side, kSide.r, kSide.g, kSide.b);
        mainArea = area(mainCurve, &main, kMainArea, 1.35, 0.85, false);
        sideArea = area(sideCurve, &side, 1.0, 0.0, kSidePeak, true);
        mainStroke = stroke(mainCurve, &main, kMainWidth, true);
        sideStroke = stroke(sideCurve, &side, kSideWidth, true);
        polylineStroke = stroke(polyline, &main, kMainWidth, false);
    }
    // The meaning of edge and peak depends on opacityMode: the main area passes brightness factors
    // (1.35 and 0.85), the side area opacities (0 and 0.6). The view is the full window height
    // even when a tile is drawn, so that the gradient belongs to the window and does not start
    // again in each tile.
    static CPolyFill area(const std::vector<CPolyPoint>& points, const CColor* c, double opacity, double edge,
                          double peak, bool opacityMode)
    {
        CPolyFill f;
        f.points = points.data();
        f.count = int32_t(points.size());
        f.color = c;
        f.opacity = opacity;
        f.viewTop = 0;
        f.viewHeight = kHeight;
        f.gradientEdge = edge;
        f.gradientPeak = peak;
        f.gradientSplit = 1.0;
        f.opacityGradient = opacityMode;
        f.selectKernel(false, true, true);
        return f;
    }
    // Strokes set no gradient or view. perColumn is true for the curves with one point at each
    // whole column and false for the 1,000-point polyline, whose points do not fall on columns.
    static CPolyFill stroke(const std::vector<CPolyPoint>& points, const CColor* c, double width, bool perColumn)
    {
        CPolyFill f;
        f.points = points.data();
        f.count = int32_t(points.size());
        f.color = c;
        f.brush = CBrush::getForRadius(width);
        f.selectKernel(true, perColumn, false);
        return f;
    }

    // The whole scene on one bitmap region: `origin` is the region's place in the window.
    void draw(CLinearBitmap& b, int ox, int oy, const CPixelRect& clip) const
    {
        // The background is laid at full opacity over the clip first, which covers the previous
        // pass's picture; everything after it blends on top.
        b.fillRect(clip, background, 255, 1.0);
        // Opacity as a fixed-point number where 32768 is 1.0: 0.35 gives 11468.8, rounded to
        // 11469.
        const int32_t op = int32_t(std::lround(kGridOpacity * 32768));
        for (int y = 40; y < kHeight; y += 72) {
            // Grid positions are window coordinates and are shifted into the bitmap. For the tile
            // row at oy = 144, the line at y = 184 falls on bitmap row 40, while the one at y =
            // 112 becomes -32 and is skipped. The clip's bottom and right are exclusive, hence the
            // - 1 where a last pixel is passed.
            const int ty = y - oy;
            if (ty >= clip.y && ty < clip.bottom())
                b.drawHLine(clip.x, clip.right() - 1, ty, uint8_t(kGrid.r), uint8_t(kGrid.g), uint8_t(kGrid.b), op);
        }
        for (int x = 20; x < kWidth; x += 40) {
            const int tx = x - ox;
            if (tx >= clip.x && tx < clip.right())
                b.drawVLine(tx, clip.y, clip.bottom() - 1, uint8_t(kGrid.r), uint8_t(kGrid.g), uint8_t(kGrid.b), op);
        }
        // The negative offset moves window coordinates into the bitmap, as for the grid. The order
        // matters because the layers blend: both areas lie under both strokes, and the side curve
        // lies under the main one. cairoScene keeps the same order.
        sideArea.run(b, -ox, -oy, clip);
        mainArea.run(b, -ox, -oy, clip);
        sideStroke.run(b, -ox, -oy, clip);
        mainStroke.run(b, -ox, -oy, clip);
    }
};

Scene& scene()
{
    // Built on the first call and shared by all the benchmarks. main makes that call before
    // anything runs, so the set-up never falls into a timed loop.
    static Scene s;
    return s;
}

// Pixels a drawing changes on a fresh frame: the measure of its megapixels.
int64_t changedPixels(void (*draw)(CLinearBitmap&))
{
    CLinearBitmap b;
    b.resize(kWidth, kHeight, false);
    b.fillRect(b.bounds(), scene().background, 255, 1.0);
    // Copies the frame before drawing and compares it pixel by pixel afterwards. The rows are read
    // as one run starting at row 0, which needs them to lie back to back without padding. A pixel
    // that is drawn but ends with the background's value is not counted.
    std::vector<uint32_t> before(b.row(0), b.row(0) + int64_t(kWidth) * kHeight);
    draw(b);
    int64_t n = 0;
    for (int64_t i = 0; i < int64_t(kWidth) * kHeight; ++i) n += b.row(0)[i] != before[size_t(i)];
    return n;
}

// This and drawArea are plain functions so that the timed loop and changedPixels run the very same
// drawing.
void drawStroke(CLinearBitmap& b) { scene().polylineStroke.run(b, 0, 0, b.bounds()); }
void drawArea(CLinearBitmap& b) { scene().mainArea.run(b, 0, 0, b.bounds()); }

void setPixels(benchmark::State& state, int64_t pixels)
{
    // kIsRate makes the library divide the total by the measured time. A full frame is 1.024
    // megapixels, so 1,000 passes in 2 seconds give 512 Mpx/s. It must be called after the loop,
    // when the iteration count is final.
    state.counters["Mpx/s"] =
        benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void qelFill(benchmark::State& state)
{
    CLinearBitmap b;
    b.resize(kWidth, kHeight, false);
    for (auto _ : state) {
        b.fillRect(b.bounds(), scene().main, 255, 1.0);
        // Makes the compiler treat the pixels as read, so the writes cannot be dropped as unused;
        // the other loops do the same.
        benchmark::ClobberMemory();
    }
    setPixels(state, int64_t(kWidth) * kHeight);
}

void qelBlend(benchmark::State& state)
{
    CLinearBitmap b;
    b.resize(kWidth, kHeight, true);
    for (auto _ : state) {
        // The frame is not reset between passes, so each one blends over the result of the last.
        b.fillRect(b.bounds(), scene().main, 255, 0.5);
        benchmark::ClobberMemory();
    }
    setPixels(state, int64_t(kWidth) * kHeight);
}

void qelStroke(benchmark::State& state)
{
    CLinearBitmap b;
    b.resize(kWidth, kHeight, true);
    for (auto _ : state) {
        drawStroke(b);
        benchmark::ClobberMemory();
    }
    // The count is taken after the loop, so its own bitmap and drawing are not timed.
    setPixels(state, changedPixels(drawStroke));
}

void qelGradientArea(benchmark::State& state)
{
    CLinearBitmap b;
    b.resize(kWidth, kHeight, true);
    for (auto _ : state) {
        drawArea(b);
        benchmark::ClobberMemory();
    }
    setPixels(state, changedPixels(drawArea));
}

void qelScene(benchmark::State& state)
{
    CLinearBitmap b;
    b.resize(kWidth, kHeight, false);
    for (auto _ : state) {
        scene().draw(b, 0, 0, b.bounds());
        benchmark::ClobberMemory();
    }
    setPixels(state, int64_t(kWidth) * kHeight);
}

// As the window paints: one bitmap per tile, each drawn with its offset.
void qelSceneTiled(benchmark::State& state)
{
    // The bitmaps are made once, before timing, and reused in every pass. The timed loops below
    // visit the tiles in this same order, which is what makes tiles[i++] the right one.
    std::vector<CLinearBitmap*> tiles;
    for (int y = 0; y < kHeight; y += kTileHeight)
        for (int x = 0; x < kWidth; x += kTileWidth) {
            tiles.push_back(new CLinearBitmap());
            tiles.back()->resize(kTileWidth, kTileHeight, false);
        }
    for (auto _ : state) {
        size_t i = 0;
        for (int y = 0; y < kHeight; y += kTileHeight)
            for (int x = 0; x < kWidth; x += kTileWidth) {
                CLinearBitmap& t = *tiles[i++];
                // Every bitmap has the full tile size, but the clip stops at the window's edge:
                // the tile at x = 1200, y = 720 draws only 80 x 80 pixels. The clips thus cover
                // the window exactly once, and the rate below can use the plain frame size.
                scene().draw(t, x, y, {0, 0, std::min(kTileWidth, kWidth - x), std::min(kTileHeight, kHeight - y)});
            }
        benchmark::ClobberMemory();
    }
    for (CLinearBitmap* t : tiles) delete t;
    setPixels(state, int64_t(kWidth) * kHeight);
}

#if QEL_BENCH_CAIRO

void setSource(cairo_t* cr, Rgb c, double alpha)
{
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

// Owns a surface and the context drawing on it. The surface must stay declared first, because the
// context's initialiser uses it. A copy would destroy both twice.
struct CairoFrame {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    ~CairoFrame()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// The same curve as a path through the pixel centres (the rasteriser centres a point's
// brush on its pixel's centre).
void curvePath(cairo_t* cr, const std::vector<CPolyPoint>& p)
{
    // Reads the first point unchecked, so the curve must not be empty. The path stays open and
    // current in the context for the caller to stroke or to close and fill.
    cairo_move_to(cr, p[0].x + 0.5, p[0].y + 0.5);
    for (size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x + 0.5, p[i].y + 0.5);
}

void cairoStrokeCurve(cairo_t* cr, const std::vector<CPolyPoint>& p, Rgb c, double width)
{
    curvePath(cr, p);
    setSource(cr, c, 1.0);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Stroking also clears the path, so the next curve starts afresh.
    cairo_stroke(cr);
}

void cairoArea(cairo_t* cr, const std::vector<CPolyPoint>& p, cairo_pattern_t* gradient)
{
    curvePath(cr, p);
    // Closes the curve along the bottom edge. The path's points sit at pixel centres, from 0.5 to
    // 1279.5, so the corners go out to 1280 and 0 to reach the window's sides.
    cairo_line_to(cr, p.back().x + 1, kHeight);
    cairo_line_to(cr, p.front().x, kHeight);
    cairo_close_path(cr);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
}

cairo_pattern_t* mainGradient()
{
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kHeight);
    // Scales the colour as the main area's brightness gradient does and cuts each channel at 255:
    // at the top, 255 * 1.35 is limited to 255 and 170 * 1.35 gives 229.5. The caller must destroy
    // the returned pattern.
    auto stop = [&](double at, double factor) {
        auto ch = [&](int v) { return std::min(255.0, v * factor) / 255.0; };
        cairo_pattern_add_color_stop_rgba(g, at, ch(kMain.r), ch(kMain.g), ch(kMain.b), kMainArea);
    };
    stop(0, 1.35);
    stop(1, 0.85);
    return g;
}

cairo_pattern_t* sideGradient()
{
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kHeight);
    // Only the alpha changes from top to bottom, the counterpart of the side area's opacity mode.
    // The caller owns this pattern too.
    cairo_pattern_add_color_stop_rgba(g, 0, kSide.r / 255.0, kSide.g / 255.0, kSide.b / 255.0, 0.0);
    cairo_pattern_add_color_stop_rgba(g, 1, kSide.r / 255.0, kSide.g / 255.0, kSide.b / 255.0, kSidePeak);
    return g;
}

void cairoFill(benchmark::State& state)
{
    CairoFrame f;
    for (auto _ : state) {
        // cairo_fill consumes the path, so the rectangle has to be added again in each pass.
        cairo_rectangle(f.cr, 0, 0, kWidth, kHeight);
        setSource(f.cr, kMain, 1.0);
        cairo_fill(f.cr);
        // Completes any pending drawing on the surface, so that its cost falls inside the timed
        // loop.
        cairo_surface_flush(f.surface);
    }
    setPixels(state, int64_t(kWidth) * kHeight);
}

void cairoBlend(benchmark::State& state)
{
    CairoFrame f;
    for (auto _ : state) {
        cairo_rectangle(f.cr, 0, 0, kWidth, kHeight);
        setSource(f.cr, kMain, 0.5);
        cairo_fill(f.cr);
        cairo_surface_flush(f.surface);
    }
    setPixels(state, int64_t(kWidth) * kHeight);
}

void cairoStroke(benchmark::State& state)
{
    CairoFrame f;
    for (auto _ : state) {
        cairoStrokeCurve(f.cr, scene().polyline, kMain, kMainWidth);
        cairo_surface_flush(f.surface);
    }
    // Uses the pixel count of the qel drawing, not one of cairo's own, so both rates rest on the
    // same number of pixels and differ only by time.
    setPixels(state, changedPixels(drawStroke));
}

void cairoGradientArea(benchmark::State& state)
{
    CairoFrame f;
    // The gradient is made once outside the loop, as the fills in Scene are.
    cairo_pattern_t* g = mainGradient();
    for (auto _ : state) {
        cairoArea(f.cr, scene().mainCurve, g);
        cairo_surface_flush(f.surface);
    }
    cairo_pattern_destroy(g);
    setPixels(state, changedPixels(drawArea));
}

void cairoScene(benchmark::State& state)
{
    CairoFrame f;
    cairo_pattern_t* main = mainGradient();
    cairo_pattern_t* side = sideGradient();
    const Scene& s = scene();
    for (auto _ : state) {
        cairo_rectangle(f.cr, 0, 0, kWidth, kHeight);
        setSource(f.cr, kBackground, 1.0);
        cairo_fill(f.cr);
        for (int y = 40; y < kHeight; y += 72) {
            // A line of width 1 centred on y + 0.5 covers exactly row y; on a whole number it
            // would spread at half strength over two rows.
            cairo_move_to(f.cr, 0, y + 0.5);
            cairo_line_to(f.cr, kWidth, y + 0.5);
        }
        for (int x = 20; x < kWidth; x += 40) {
            cairo_move_to(f.cr, x + 0.5, 0);
            cairo_line_to(f.cr, x + 0.5, kHeight);
        }
        setSource(f.cr, kGrid, kGridOpacity);
        // The context keeps its line width between passes. Without this, every pass after the
        // first would draw the grid with the main curve's 1.5.
        cairo_set_line_width(f.cr, 1.0);
        // All grid lines form one path and are stroked together, so a crossing is blended once.
        cairo_stroke(f.cr);
        cairoArea(f.cr, s.sideCurve, side);
        cairoArea(f.cr, s.mainCurve, main);
        cairoStrokeCurve(f.cr, s.sideCurve, kSide, kSideWidth);
        cairoStrokeCurve(f.cr, s.mainCurve, kMain, kMainWidth);
        cairo_surface_flush(f.surface);
    }
    cairo_pattern_destroy(main);
    cairo_pattern_destroy(side);
    setPixels(state, int64_t(kWidth) * kHeight);
}

#endif

// Keeps the console output and collects each benchmark's median (over repetitions, or of
// the single run) for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: a log gets the plain table.
    TableReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    // Stores single runs as samples and, of the aggregates the library adds for repetitions, only
    // the median. Times arrive in the unit the benchmark was registered with, here microseconds.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            const auto mpx = run.counters.find("Mpx/s");
            if (run.run_type == Run::RT_Iteration) {
                samples[name].push_back(run.GetAdjustedCPUTime());
                if (mpx != run.counters.end()) rates[name].push_back(mpx->second.value);
            } else if (run.aggregate_name == "median") {
                medians[name] = run.GetAdjustedCPUTime();
            }
        }
    }

    void printTable() const
    {
        std::printf("\n%-14s %12s %10s %12s %10s %7s\n", "drawing", "qel ms", "qel Mpx/s", "cairo ms", "cairo Mpx/s",
                    "ratio");
        // The second and third columns are the lookup keys and must match the names registered in
        // main. The tiled scene has no cairo counterpart and is set against cairo's whole scene.
        const char* rows[][3] = {{"fill", "qelFill", "cairoFill"},
                                 {"blend", "qelBlend", "cairoBlend"},
                                 {"stroke", "qelStroke", "cairoStroke"},
                                 {"gradient area", "qelGradientArea", "cairoGradientArea"},
                                 {"scene", "qelScene", "cairoScene"},
                                 {"scene, tiles", "qelSceneTiled", "cairoScene"}};
        for (const auto& row : rows) {
            const double q = median(row[1], samples), c = median(row[2], samples);
            // A qel drawing without samples, for instance one filtered out on the command line,
            // gets no row. A missing cairo result keeps its row, with zeros for its time, rate and
            // ratio.
            if (q <= 0) continue;
            // Prefers the library's own median and otherwise uses the one worked out from the
            // samples.
            const double qm = medians.count(row[1]) ? medians.at(row[1]) : q;
            const double cm = medians.count(row[2]) ? medians.at(row[2]) : c;
            // Microseconds become milliseconds here. A ratio below 1 means qel was faster: 1,500
            // against 3,000 prints 0.50.
            std::printf("%-14s %12.3f %10.0f %12.3f %10.0f %7.2f\n", row[0], qm / 1e3, median(row[1], rates), cm / 1e3,
                        median(row[2], rates), cm > 0 ? qm / cm : 0.0);
        }
        std::printf("(ratio = qel time / cairo time; goal: the scene in at most 2 ms on one core)\n");
    }

private:
    static double median(const std::string& name, const std::map<std::string, std::vector<double>>& from)
    {
        auto it = from.find(name);
        if (it == from.end() || it->second.empty()) return 0.0;
        // Sorts a copy, since the stored samples are const here. An odd count gives the middle
        // value, an even one the mean of the middle two: 1, 2, 3, 10 gives 2.5. An unknown name
        // gives 0, which printTable takes as not measured.
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t h = v.size() / 2;
        return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
    }
    std::map<std::string, std::vector<double>> samples, rates;
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv)
{
    scene();
    const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
        {"qelFill", qelFill},
        {"qelBlend", qelBlend},
        {"qelStroke", qelStroke},
        {"qelGradientArea", qelGradientArea},
        {"qelScene", qelScene},
        {"qelSceneTiled", qelSceneTiled},
#if QEL_BENCH_CAIRO
        {"cairoFill", cairoFill},
        {"cairoBlend", cairoBlend},
        {"cairoStroke", cairoStroke},
        {"cairoGradientArea", cairoGradientArea},
        {"cairoScene", cairoScene},
#endif
    };
    // The unit is more than display: printTable divides by 1e3 on the assumption that times are in
    // microseconds.
    for (const auto& [name, fn] : runs) benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond);
    // Initialize removes the benchmark flags it knows from argv, so whatever remains is reported
    // as an error and ends the program before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
