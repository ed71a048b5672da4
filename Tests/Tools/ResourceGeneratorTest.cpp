// The fonts and image sets that qel_resgen generates and the build embeds: read back in
// place through the product's reader, drawn at every scale the editor can run at, checked
// against what the controls and the text layout expect of them, and made again to show that
// the same sources give the same bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageTexture.h"
#include "Other/CImageTexturePage.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"

namespace qel {
extern const CResourceEntry embeddedResourceTable[];
}

namespace {

namespace fs = std::filesystem;
using qel::CString;

const char* const kFonts[] = {"base_b",   "base",      "compact",  "compact-small", "micro",
                              "micro-lg", "micro-sm2", "micro-sm", "small",         "title"};
const char* const kSets[] = {"autoscroll",  "button",       "buttonab",  "checkbox",    "colorpicker", "csurface",
                             "csurfacebg2", "csurfacebg2b", "editbox",   "frame",       "framedecor",  "framex1",
                             "framex2",     "groupcaption", "knob3",     "knob4",       "knoblabels",  "multichange",
                             "popup2",      "popup",        "ruler",     "screenshots", "scroller",    "shadow",
                             "shadowhard",  "shadowknob",   "statusbar", "texture",     "kestrum"};

std::string fontName(const std::string& f)
{
    return "../../../Gfx/Fonts/" + f + ".fnt";
}
std::string setName(const std::string& s)
{
    return "../../../Gfx/Imagesets/" + s + ".is";
}

// Total scales of an editor window: the scale selector's steps (80% to 175%) on displays of
// backing scale 1 and 2.
std::vector<double> editorScales()
{
    std::vector<double> out;
    for (double backing : {1.0, 2.0})
        for (double visual : {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75}) out.push_back(visual * backing);
    return out;
}

std::string errorText(qel::CError* e)
{
    const std::string text = e ? qel::CError::getText(e).cstr() : "";
    qel::CError::release(e);
    return text;
}

// Every generated resource, read from the embedded table in place, once per process.
class Generated : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qel::CResourceReader::registerTable(qel::embeddedResourceTable);
        for (const char* f : kFonts) {
            auto font = std::make_unique<qel::CFont>();
            s_errors[fontName(f)] = errorText(font->loadFromResource(CString(fontName(f).c_str())));
            s_sets[fontName(f)] = std::move(font);
        }
        for (const char* s : kSets) {
            auto set = std::make_unique<qel::CImageSet>();
            s_errors[setName(s)] = errorText(set->loadFromResource(CString(setName(s).c_str())));
            s_sets[setName(s)] = std::move(set);
        }
    }
    static void TearDownTestSuite()
    {
        s_sets.clear();
        qel::CImageLayer::releaseScaleCache();
    }

    static const qel::CImageSet& set(const std::string& name) { return *s_sets.at(setName(name)); }
    static const qel::CFont& font(const std::string& name)
    {
        return static_cast<const qel::CFont&>(*s_sets.at(fontName(name)));
    }
    // The range's first and last image; {0, -1} when the set has no such range.
    static qel::CImageSet::CRange range(const qel::CImageSet& s, const char* name)
    {
        const auto* node = s.ranges().find(CString(name));
        return node ? node->value : qel::CImageSet::CRange{};
    }
    static bool hasImage(const qel::CImageSet& s, int n)
    {
        return n >= 0 && n < s.imageCount() && s.image(n) && s.image(n)->layerCount() > 0;
    }

    static std::map<std::string, std::unique_ptr<qel::CImageSet>> s_sets;
    static std::map<std::string, std::string> s_errors;
};

std::map<std::string, std::unique_ptr<qel::CImageSet>> Generated::s_sets;
std::map<std::string, std::string> Generated::s_errors;

TEST_F(Generated, EveryResourceReadsBackInPlaceWithItsLayersInTexturePagesAtScaleTwo)
{
    for (const auto& [name, data] : s_sets) {
        SCOPED_TRACE(name);
        EXPECT_EQ(s_errors[name], "");
        const qel::CImageTexture* texture = data->texture();
        ASSERT_NE(texture, nullptr);
        EXPECT_GT(texture->pageCount(), 0);
        int layers = 0;
        for (int n = 0; n < data->imageCount(); ++n) {
            const qel::CImage* image = data->image(n);
            if (!image) continue;
            ASSERT_GT(image->layerCount(), 0) << "image " << n << " has no layer, so it counts as missing";
            for (int i = 0; i < image->layerCount(); ++i, ++layers) {
                const qel::CImageLayer& l = *image->layer(i);
                EXPECT_EQ(l.scale, 2.0) << "image " << n;
                ASSERT_GE(l.texturePage, 0) << "image " << n;
                const qel::CImageTexturePage* page = data->getTexturePage(l.texturePage);
                ASSERT_NE(page, nullptr);
                EXPECT_EQ(page->bytesPerPixel, l.bytesPerPixel) << "image " << n;
                EXPECT_LE(l.pageX + l.width, page->width) << "image " << n;
                EXPECT_LE(l.pageY + l.height, page->height) << "image " << n;
            }
        }
        EXPECT_GT(layers, 0);
    }
}

// True when some pixel of the layer's texture rectangle has a coverage of 64 or more.
bool isVisible(const qel::CImageSet& set, const qel::CImageLayer& layer)
{
    const qel::CImageTexturePage* page = set.getTexturePage(layer.texturePage);
    const int bpp = page->bytesPerPixel;
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x)
            if (page->data()[size_t(layer.pageY + y) * size_t(page->stride()) + size_t(layer.pageX + x) * size_t(bpp) +
                             size_t(bpp - 1)] >= 64)
                return true;
    return false;
}

// At every scale each layer gets a run-length copy of the size its geometry promises, and the
// copy draws: a layer with visible pixels changes a bitmap it is drawn into.
TEST_F(Generated, EveryLayerIsDrawnAtEveryEditorScale)
{
    struct Layer {
        std::string where;
        qel::CImageLayer* layer;
        bool visible;
    };
    std::vector<Layer> layers;
    for (const auto& [name, data] : s_sets)
        for (int n = 0; n < data->imageCount(); ++n)
            for (int i = 0; data->image(n) && i < data->image(n)->layerCount(); ++i) {
                qel::CImageLayer* l = data->image(n)->layer(i);
                // Blank layers exist on purpose (a space glyph, the hollow middle of an outline
                // frame); the others must show.
                layers.push_back(
                    {name + " image " + std::to_string(n) + " layer " + std::to_string(i), l, isVisible(*data, *l)});
            }
    qel::CColor tint;
    qel::CColor::buildRamp(tint, 255, 255, 255);
    qel::CLinearBitmap bitmap;
    const auto start = std::chrono::steady_clock::now();
    for (double scale : editorScales()) {
        SCOPED_TRACE(scale);
        for (const Layer& entry : layers) {
            qel::CImageLayer& layer = *entry.layer;
            const qel::CScaledLayerGeometry g = layer.getScaledGeometry(scale);
            qel::CImageLayer* copy = layer.getScaled(scale);
            ASSERT_NE(copy, nullptr);
            ASSERT_NE(copy, &layer) << entry.where << ": a texture layer is drawn from a copy";
            ASSERT_EQ(copy->texturePage, -1);
            EXPECT_EQ(copy->width, g.width) << entry.where;
            EXPECT_EQ(copy->height, g.height) << entry.where;
            EXPECT_EQ(copy->offsetX, g.offsetX) << entry.where;
            EXPECT_EQ(copy->offsetY, g.offsetY) << entry.where;
            ASSERT_GT(g.width, 0) << entry.where;
            ASSERT_GT(g.height, 0) << entry.where;
            if (!entry.visible) continue;

            // Drawn on black at full opacity over its own box: anything visible shows.
            if (bitmap.width() < g.width || bitmap.height() < g.height) {
                ASSERT_EQ(errorText(bitmap.resize(std::max(bitmap.width(), g.width),
                                                  std::max(bitmap.height(), g.height), false)),
                          "");
            }
            for (int y = 0; y < g.height; ++y) std::fill(bitmap.row(y), bitmap.row(y) + g.width, 0u);
            qel::CPreparedImage rec;
            qel::CLinearBitmap::prepareImage(rec, *copy, tint, false, 1.0, scale);
            bitmap.drawImage(rec, -g.offsetX, -g.offsetY, bitmap.bounds());
            bool drawn = false;
            for (int y = 0; y < g.height && !drawn; ++y)
                for (int x = 0; x < g.width && !drawn; ++x) drawn = (bitmap.pixel(x, y) & 0xFFFFFF) != 0;
            EXPECT_TRUE(drawn) << entry.where;
        }
        qel::CImageLayer::releaseRetiredCopies();
    }
    std::printf("%zu layers at %zu scales: %.2f s\n", layers.size(), editorScales().size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

TEST_F(Generated, FontsHoldTheShippedGlyphsInOnePageOfCoverage)
{
    for (const char* name : kFonts) {
        SCOPED_TRACE(name);
        const qel::CFont& f = font(name);
        EXPECT_EQ(f.imageCount(), 256);
        int glyphs = 0;
        for (int code = 0; code < f.imageCount(); ++code) {
            const bool shipped = (code >= 32 && code <= 126) || (code >= 161 && code <= 255);
            EXPECT_EQ(hasImage(f, code), shipped) << code;
            if (!hasImage(f, code)) continue;
            ++glyphs;
            const qel::CImageLayer& l = *f.image(code)->layer(0);
            EXPECT_EQ(l.bytesPerPixel, 1) << code;
            EXPECT_GT(l.advance, 0.0) << code;
            EXPECT_EQ(l.texturePage, 0) << code;
        }
        EXPECT_EQ(glyphs, 190);
        EXPECT_TRUE(hasImage(f, 164)) << "the replacement glyph";
        EXPECT_EQ(f.texture()->pageCount(), 1);
        EXPECT_GT(f.ascent, 0.0);
        EXPECT_GT(f.descent, 0.0);
        EXPECT_GT(f.centerHeight, 0.0);
    }
    const qel::CFont& base = font("base");
    EXPECT_EQ(base.ascent, 14.5);
    EXPECT_EQ(base.descent, 3.25);
    EXPECT_EQ(base.extra, 3.0);
    EXPECT_EQ(base.centerHeight, 10.5);
}

// The text layout puts a line's baseline ceil(ascent + descent) - ceil(descent) below its top
// and makes the line ascent + descent high: every glyph, accents and descenders included,
// stays inside that box, and the digits share one advance (numbers do not jitter).
TEST_F(Generated, GlyphsFitTheLineBoxTheirMetricsPromise)
{
    for (const char* name : kFonts) {
        SCOPED_TRACE(name);
        const qel::CFont& f = font(name);
        const double top = std::ceil(f.ascent + f.descent) - std::ceil(f.descent);
        const double bottom = std::ceil(f.descent);
        for (int code = 33; code < f.imageCount(); ++code) {
            if (!hasImage(f, code)) continue;
            const qel::CImageLayer& l = *f.image(code)->layer(0);
            EXPECT_GE(-l.offsetY * l.inverseScale, -top - 0.5) << "glyph " << code << " rises above the line";
            EXPECT_LE((l.offsetY + l.height) * l.inverseScale, bottom + 0.5) << "glyph " << code << " sinks below it";
        }
        for (int d = '1'; d <= '9'; ++d)
            EXPECT_EQ(f.image(d)->layer(0)->advance, f.image('0')->layer(0)->advance) << char(d);
    }
}

// Images and ranges that the controls, the text mark-up and the definitions name.
TEST_F(Generated, NamedImagesAndRangesExist)
{
    struct Named {
        const char* set;
        const char* range;
        int first, last;  // -1: the range only has to exist and cover existing images
    };
    const Named named[] = {
        {"button", "", 1, 9},
        {"button", "Active", -1, -1},
        {"button", "Pushed", -1, -1},
        {"button", "GlyphClose", -1, -1},
        {"button", "GlyphUndo", -1, -1},
        {"button", "GlyphRedo", -1, -1},
        {"button", "HR", -1, -1},
        {"button", "Color", -1, -1},
        {"button", "IconCMD", -1, -1},
        {"button", "DynListCircle", -1, -1},
        {"button", "DynListArrow", -1, -1},
        {"buttonab", "B", -1, -1},
        {"knob3", "BG", 0, 0},
        {"knob3", "Base", 1, 1},
        {"knob3", "Hairlines", 3, 3},
        {"knob3", "ColorHover", 4, 4},
        {"knob3", "Indicator", 5, 125},
        {"knob3", "LED", 126, 246},
        {"knob4", "KnobPointer", 0, 125},
        {"knob4", "KnobLight", 126, 251},
        {"knob4", "KnobTeeth", 252, 257},
        {"knob4", "KnobStatic", 258, 258},
        {"knob4", "KnobStaticColor", 259, 259},
        {"knoblabels", "LabelBG", -1, -1},
        {"csurface", "HSlider", -1, -1},
        {"scroller", "HBar", -1, -1},
        {"scroller", "VBar", -1, -1},
        {"scroller", "HBase", -1, -1},
        {"scroller", "VBase", -1, -1},
        {"scroller", "Pan", -1, -1},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(std::string(n.set) + " \"" + n.range + "\"");
        const qel::CImageSet& s = set(n.set);
        const auto r = range(s, n.range);
        ASSERT_LE(r.first, r.last) << "missing range";
        if (n.first >= 0) {
            EXPECT_EQ(r.first, n.first);
            EXPECT_EQ(r.last, n.last);
        }
        for (int i = r.first; i <= r.last; ++i) EXPECT_TRUE(hasImage(s, i)) << i;
    }
    // The layered knob has no "Color" range: its absence is what the knob checks.
    EXPECT_EQ(set("knob3").ranges().find(CString("Color")), nullptr);
    // Ranges of a fixed number of images: bar thumbs, slider parts, frames of buttons.
    EXPECT_EQ(range(set("scroller"), "HBar").last - range(set("scroller"), "HBar").first, 4);
    EXPECT_EQ(range(set("scroller"), "VBar").last - range(set("scroller"), "VBar").first, 4);
    EXPECT_EQ(range(set("csurface"), "HSlider").last - range(set("csurface"), "HSlider").first, 5);
    EXPECT_EQ(range(set("button"), "Active").last - range(set("button"), "Active").first, 8);
    EXPECT_EQ(range(set("button"), "Pushed").last - range(set("button"), "Pushed").first, 8);
    // The control surface's own numbers: points by kind, outlines, selection edges, sliders.
    for (int n : {0,   10,  20,  30,  40,  50,  60,  70,  300, 310, 320, 400, 410,
                  420, 100, 101, 102, 103, 104, 105, 200, 201, 202, 203, 204, 205})
        EXPECT_TRUE(hasImage(set("csurface"), n)) << "csurface image " << n;
    // The pan button's glyph takes the button's second colour slot ("Glyph").
    const qel::CImage* pan = set("scroller").image(range(set("scroller"), "Pan").first);
    ASSERT_EQ(pan->layerCount(), 2);
    EXPECT_EQ(pan->layer(0)->colorSlot(), 0);
    EXPECT_EQ(pan->layer(1)->colorSlot(), 1);
}

TEST_F(Generated, PicturesWithTheirOwnColoursUseFourBytesAndTintedSetsTwo)
{
    for (const char* name : kSets) {
        const bool ownColours = std::string(name) == "colorpicker" || std::string(name) == "screenshots";
        const qel::CImageSet& s = set(name);
        for (int n = 0; n < s.imageCount(); ++n) {
            if (!hasImage(s, n)) continue;
            for (int i = 0; i < s.image(n)->layerCount(); ++i)
                EXPECT_EQ(s.image(n)->layer(i)->bytesPerPixel, ownColours ? 4 : 2) << name << " image " << n;
        }
    }
}

// A frame repeats its edge pieces along the sides and its centre piece both ways, each at its
// size in whole pixels: the drawn copy must be exactly that size at every scale, or repeated
// copies overlap (translucent edges darken in stripes) or leave gaps.
TEST_F(Generated, FrameEdgesRepeatWithoutOverlapOrGapAtEveryScale)
{
    for (const char* name : kSets) {
        const qel::CImageSet& s = set(name);
        for (const auto& r : s.ranges()) {
            if (r.value.last - r.value.first != 8) continue;  // nine pieces: a frame
            const int f = r.value.first;
            SCOPED_TRACE(std::string(name) + " \"" + r.key.cstr() + "\"");
            for (double scale : editorScales()) {
                // Bottom and top edges repeat across, left and right edges down, the centre both ways.
                for (const auto& [piece, across, down] : {std::tuple{0, true, false},
                                                          {3, true, false},
                                                          {1, false, true},
                                                          {2, false, true},
                                                          {8, true, true}}) {
                    qel::CImageLayer& l = *s.image(f + piece)->layer(0);
                    const int w = int(l.inverseScale * scale * (l.width + l.extraWidth));
                    const int h = int(l.inverseScale * scale * (l.height + l.extraHeight));
                    const qel::CImageLayer* copy = l.getScaled(scale);
                    if (across) {
                        EXPECT_EQ(copy->width, w) << "piece " << piece << " at " << scale;
                    }
                    if (down) {
                        EXPECT_EQ(copy->height, h) << "piece " << piece << " at " << scale;
                    }
                }
                qel::CImageLayer::releaseRetiredCopies();
            }
        }
    }
}

std::vector<uint8_t> fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The generator run again into a fresh folder writes byte for byte what the build embedded.
TEST(ResourceGenerator, RunningAgainGivesTheSameBytes)
{
    const fs::path out = fs::temp_directory_path() / ("qel_resgen_test_" + std::to_string(::getpid()));
    fs::remove_all(out);
    const std::string command = std::string("\"") + QEL_RESGEN_PATH + "\" \"" + QEL_SOURCE_DIR +
                                "/Data/Resources.list\" \"" + QEL_SOURCE_DIR + "\" \"" + out.string() + "\" \"" +
                                QEL_FONT_DIR + "\" > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> files;
    for (const char* f : kFonts) files.push_back(std::string("Gfx/Fonts/") + f + ".fnt");
    for (const char* s : kSets) files.push_back(std::string("Gfx/Imagesets/") + s + ".is");
    for (const std::string& rel : files) {
        const auto bytes = fileBytes(out / rel);
        EXPECT_FALSE(bytes.empty()) << rel;
        EXPECT_EQ(bytes, fileBytes(fs::path(QEL_BINARY_DIR) / rel)) << rel;
    }
    fs::remove_all(out);
}

}  // namespace
