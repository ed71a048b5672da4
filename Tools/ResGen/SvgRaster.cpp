/*
 * Renders an SVG document, or one element of it, into a picture through librsvg and cairo.
 * document loads and parses a file on first use and keeps its text, size and handle; handleFor
 * supplies that handle or one parsed anew with placeholder values filled in; render draws the
 * wanted box with it and converts the pixels. The handles belong to the raster, which releases
 * them in its destructor, so users of handleFor must not unref them.
 */
#include "SvgRaster.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "cairo's pixel words are read as bytes");

namespace qeltools {

namespace {

RsvgHandle* parse(const std::string& text, const std::string& path, std::string& error)
{
    GError* gerror = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), gsize(text.size()), &gerror);
    if (!handle) {
        error = path + ": error: not a readable SVG document: " + (gerror ? gerror->message : "?");
        if (gerror) g_error_free(gerror);
        return nullptr;
    }
    // At 96 dots per inch one CSS pixel equals one user unit, so sizes given in physical units
    // convert to the same design units.
    rsvg_handle_set_dpi(handle, 96.0);
    return handle;
}

std::string number(double v)
{
    char buf[40];
    // Fixed notation with six decimals, used both in the SVG text and in the cache key; values
    // that print alike therefore share one parsed document.
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

bool whole(double v)
{
    // Scaled coordinates may miss an integer by a rounding error of floating point; the tolerance
    // accepts those and still refuses real fractions.
    return std::fabs(v - std::round(v)) < 1e-9;
}

// Built anew rather than replaced in place: a value is never searched again, and GCC 12 warns
// falsely (-Wrestrict) on an inlined in-place replace in a Release build.
void fillPlaceholders(std::string& text, const char* value)
{
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find("${", from)) != std::string::npos;) {
        const size_t end = text.find('}', at);
        // A placeholder that is never closed stays in the text as written, together with all that
        // follows it.
        if (end == std::string::npos) break;
        out.append(text, from, at - from).append(value);
        from = end + 1;
    }
    out.append(text, from, std::string::npos);
    text.swap(out);
}

}  // namespace

SvgRaster::~SvgRaster()
{
    for (auto& [path, doc] : m_documents)
        if (doc.handle) g_object_unref(doc.handle);
    if (m_filled) g_object_unref(m_filled);
}

SvgRaster::Document* SvgRaster::document(const std::string& path, std::string& error)
{
    auto found = m_documents.find(path);
    // A document is not read again once loaded, so later changes to the file have no effect on
    // this raster. Failed loads are not remembered.
    if (found != m_documents.end()) return &found->second;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": error: cannot open";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    Document doc;
    // Kept with its placeholders intact, because handleFor fills in new values from it for each
    // frame.
    doc.text = text.str();
    // Images drawn without values take every placeholder as 0 (an element that uses none is
    // drawn as written); the document's size comes from that form too.
    std::string probe = doc.text;
    fillPlaceholders(probe, "0");
    RsvgHandle* handle = parse(probe, path, error);
    if (!handle) return nullptr;
    gdouble w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || w <= 0 || h <= 0) {
        error = path + ": error: the document needs a width and a height in user units";
        // The handle is not yet in the map, so the destructor would not release it.
        g_object_unref(handle);
        return nullptr;
    }
    doc.width = w;
    doc.height = h;
    doc.handle = handle;
    return &m_documents.emplace(path, std::move(doc)).first->second;
}

RsvgHandle* SvgRaster::handleFor(const std::string& path, Document& doc, const SvgVars& vars, std::string& error)
{
    if (vars.empty()) return doc.handle;
    // Path and values together identify a filled document, for instance the path followed by a
    // line angle=22.500000.
    std::string key = path;
    for (const auto& [name, value] : vars) key += "\n" + name + "=" + number(value);
    // One filled document is kept, which spares a second parse when several layers of a sequence
    // frame use the same file and values.
    if (m_filled && key == m_filledKey) return m_filled;

    std::string text = doc.text;
    for (const auto& [name, value] : vars) {
        const std::string token = "${" + name + "}";
        // Turns a misspelt variable in the manifest into an error instead of a sequence of
        // identical frames.
        if (text.find(token) == std::string::npos) {
            error = path + ": error: the document has no placeholder " + token;
            return nullptr;
        }
        // Ends because the inserted text is a plain number and cannot contain the token.
        for (size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), number(value));
    }
    // Placeholders that got no value become 0, as in the form drawn without values.
    fillPlaceholders(text, "0");
    RsvgHandle* handle = parse(text, path, error);
    if (!handle) return nullptr;
    // The old handle goes only after the new text has parsed, so a failure leaves the cached
    // handle and its key matching.
    if (m_filled) g_object_unref(m_filled);
    m_filled = handle;
    m_filledKey = key;
    return handle;
}

bool SvgRaster::documentSize(const std::string& path, UnitBox& size, std::string& error)
{
    Document* doc = document(path, error);
    if (!doc) return false;
    size = UnitBox{0, 0, doc->width, doc->height};
    return true;
}

bool SvgRaster::render(const std::string& path, const std::string& id, const SvgVars& vars, const UnitBox& box,
                       Picture& out, std::string& error)
{
    Document* doc = document(path, error);
    if (!doc) return false;
    // The box must fall on whole pixels, or the art would be resampled at its edges. At two pixels
    // per unit, a width of 10.5 units gives 21 pixels and passes, while 10.25 gives 20.5 and
    // fails.
    const double px = box.x * kScale, py = box.y * kScale, pw = box.width * kScale, ph = box.height * kScale;
    if (!whole(px) || !whole(py) || !whole(pw) || !whole(ph) || pw < 1 || ph < 1) {
        error = path + ": error: a box must be at least half a unit and lie on half units";
        return false;
    }
    RsvgHandle* handle = handleFor(path, *doc, vars, error);
    if (!handle) return false;
    const std::string ref = id.empty() ? std::string() : "#" + id;
    // librsvg expects the id with its leading hash, both here and when drawing.
    if (!ref.empty() && !rsvg_handle_has_sub(handle, ref.c_str())) {
        error = path + ": error: no element with id \"" + id + "\"";
        return false;
    }

    const int w = int(std::lround(pw)), h = int(std::lround(ph));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    // The viewport is the whole document at full scale, shifted so that the corner of the box
    // lands on pixel 0,0: a box starting at pixel 10 puts the document at -10. What lies outside
    // the surface is clipped.
    const RsvgRectangle viewport{-px, -py, doc->width * kScale, doc->height * kScale};
    GError* gerror = nullptr;
    // render_layer draws the element at its place in the document rather than fitting it to the
    // viewport, so the same box serves elements and whole documents.
    const gboolean ok = ref.empty() ? rsvg_handle_render_document(handle, cr, &viewport, &gerror)
                                    : rsvg_handle_render_layer(handle, cr, ref.c_str(), &viewport, &gerror);
    cairo_destroy(cr);
    // Cairo requires the flush before its pixel memory is read directly.
    cairo_surface_flush(surface);
    if (!ok) {
        error = path + ": error: rendering " + (ref.empty() ? "the document" : ref) +
                " failed: " + (gerror ? gerror->message : "?");
        if (gerror) g_error_free(gerror);
        cairo_surface_destroy(surface);
        return false;
    }

    // Cairo keeps premultiplied native-endian ARGB words: blue, green, red, alpha in memory
    // on this little-endian host, which is the order the layers take.
    out = Picture(w, h);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so they are stepped by the stride, while the picture's rows are
    // packed.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* s = data + size_t(y) * size_t(stride) + size_t(x) * 4;
            uint8_t* d = out.at(x, y);
            const unsigned a = s[3];
            d[3] = uint8_t(a);
            // Divides the alpha back out with rounding: a stored 64 at alpha 128 gives (16320 +
            // 64) / 128 = 128. Zero alpha gives black and avoids the division; the minimum keeps
            // the result within a byte.
            for (int c = 0; c < 3; ++c) d[c] = a ? uint8_t(std::min(255u, (s[c] * 255u + a / 2) / a)) : 0;
        }
    cairo_surface_destroy(surface);
    return true;
}

}  // namespace qeltools
