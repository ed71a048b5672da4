/*
 * Parses the line-based manifest of an image set into ranges and entries. readSetManifest splits
 * each line into tokens, chooses by the first word, and checks numbers and options with the small
 * converters above it. State carries over from line to line: the default SVG document applies to
 * the references after it, and a layer line extends the entry before it. The first bad line ends
 * the reading with a message that holds its line number, and out may then be partly filled.
 */
#include "SetManifest.h"

#include <cstdlib>
#include <fstream>

namespace qeltools {

namespace {

// Blank-separated tokens; a token in double quotes may be empty or hold blanks. A line whose
// first token starts with '#' is a comment ('#' elsewhere is part of element references).
bool tokenize(const std::string& line, std::vector<std::string>& tokens)
{
    tokens.clear();
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#' && tokens.empty()) {
            // Tested only while no token has been stored, so a reference such as #id later in the
            // line is kept as a token.
            break;
        } else if (c == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            // Stored without the quotes, and even when nothing stands between them, so the caller
            // has to cope with empty tokens.
            tokens.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
            tokens.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

bool toInt(const std::string& s, int& out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Trailing characters fail, as in 12x. A number too large for long is clamped by strtol and
    // then fails the upper limit, so the narrowing to int below cannot lose anything.
    if (*end || v < 0 || v > 0x10FFFF) return false;
    out = int(v);
    return true;
}

bool toDouble(const std::string& s, double& out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    // The output is written even when the text turns out to be bad; use it only after a true
    // result.
    out = std::strtod(s.c_str(), &end);
    return !*end;
}

// "a,b,c" into exactly n numbers.
bool toDoubles(const std::string& s, double* out, size_t n)
{
    size_t start = 0;
    for (size_t k = 0; k < n; ++k) {
        const size_t comma = s.find(',', start);
        // A comma must follow each number but the last. For n = 4, the text 1,2,3 fails at the
        // third number, which has no comma; for n = 2 it fails at the second, which has one.
        if ((comma == std::string::npos) != (k + 1 == n)) return false;
        if (!toDouble(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start), out[k]))
            return false;
        start = comma + 1;
    }
    return true;
}

}  // namespace

bool readSetManifest(const std::string& dir, const std::string& name, SetManifest& out, std::string& error)
{
    out = SetManifest{};
    out.name = name;
    out.path = dir + "/manifest.txt";
    std::ifstream in(out.path);
    if (!in) {
        error = out.path + ": error: cannot open the manifest of image set \"" + name + "\"";
        return false;
    }
    std::string defaultSvg = dir + "/" + name + ".svg";
    std::string text;
    std::vector<std::string> t;
    int number = 0;
    // Captures the line counter by reference, so the message carries the line being read at the
    // time of the call. Returning false lets callers write return fail(...).
    auto fail = [&](const std::string& what) {
        error = out.path + ":" + std::to_string(number) + ": error: " + what;
        return false;
    };
    // "file.svg#id", "#id" (the default document) or "file.svg" (the whole document).
    auto source = [&](const std::string& ref, LayerSource& layer) {
        const size_t hash = ref.find('#');
        // Without a hash, substr takes the whole reference as the file name.
        const std::string file = ref.substr(0, hash);
        layer.file = file.empty() ? defaultSvg : dir + "/" + file;
        layer.id = hash == std::string::npos ? std::string() : ref.substr(hash + 1);
        // Refuses an empty reference and one that ends in the hash, since an empty id would
        // otherwise silently mean the whole document.
        return !ref.empty() && (hash == std::string::npos || hash + 1 < ref.size());
    };

    while (std::getline(in, text)) {
        ++number;
        if (!tokenize(text, t)) return fail("unterminated quotes");
        // Blank lines and comments both arrive here without tokens; t[0] below relies on this
        // check.
        if (t.empty()) continue;
        const std::string& word = t[0];
        if (word == "bpp") {
            if (t.size() != 2 || (t[1] != "2" && t[1] != "4")) return fail("expected \"bpp 2\" or \"bpp 4\"");
            out.bytesPerPixel = t[1][0] - '0';
        } else if (word == "svg") {
            if (t.size() != 2) return fail("expected \"svg <file>\"");
            // References are resolved as they are read, so this changes the default for the
            // following lines and leaves earlier layers alone.
            defaultSvg = dir + "/" + t[1];
        } else if (word == "range") {
            SetRange r;
            r.line = number;
            if (t.size() != 4 || !toInt(t[2], r.first) || !toInt(t[3], r.last) || r.last < r.first)
                return fail("expected \"range <name> <first> <last>\" with first <= last");
            r.name = t[1];
            out.ranges.push_back(r);
        } else if (word == "layer") {
            // The layer joins the latest entry and shares its box, origin, trim, alignment and
            // shade; only the reference and the slot are its own.
            if (out.entries.empty()) return fail("\"layer\" before any image");
            LayerSource layer;
            if (t.size() < 2 || t.size() > 3 || !source(t[1], layer))
                return fail("expected \"layer <ref> [slot=<k>]\"");
            // rfind with position 0 can match only at the start, which makes it a prefix test; the
            // 5 skips the prefix.
            if (t.size() == 3 && (t[2].rfind("slot=", 0) != 0 || !toInt(t[2].substr(5), layer.slot)))
                return fail("expected \"slot=<k>\"");
            out.entries.back().layers.push_back(layer);
        } else if (word == "image" || word == "sequence" || word == "frame9") {
            SetEntry e;
            e.line = number;
            size_t next;
            if (word == "image") {
                e.kind = SetEntry::Kind::Image;
                if (t.size() < 3 || !toInt(t[1], e.first)) return fail("expected \"image <number> <ref> [options]\"");
                e.last = e.first;
                next = 2;
            } else if (word == "sequence") {
                e.kind = SetEntry::Kind::Sequence;
                if (t.size() < 4 || !toInt(t[1], e.first) || !toInt(t[2], e.last) || e.last < e.first)
                    return fail("expected \"sequence <first> <last> <ref> [options]\"");
                next = 3;
            } else {
                e.kind = SetEntry::Kind::Frame9;
                if (t.size() < 3 || !toInt(t[1], e.first)) return fail("expected \"frame9 <first> <ref> edges=...\"");
                // Nine pieces take nine numbers: a frame at 100 occupies 100 to 108.
                e.last = e.first + 8;
                next = 2;
            }
            LayerSource layer;
            // The size checks above guarantee that t[next] exists.
            if (!source(t[next], layer)) return fail("bad reference \"" + t[next] + "\"");
            bool hasEdges = false;
            // Each branch tests the key and its value together, so a known key with a bad value
            // falls through to the later branches and normally ends in the error. The slot and
            // shade branches are empty because toInt has already stored the value inside the
            // condition.
            for (size_t k = next + 1; k < t.size(); ++k) {
                const std::string& opt = t[k];
                const size_t eq = opt.find('=');
                const std::string key = opt.substr(0, eq), value = eq == std::string::npos ? "" : opt.substr(eq + 1);
                double v[4];
                if (opt == "trim") {
                    e.trim = true;
                } else if (key == "slot" && toInt(value, layer.slot)) {
                } else if (key == "shade" && toInt(value, e.shade) && e.shade <= 255) {
                } else if (key == "box" && toDoubles(value, v, 4) && v[2] > 0 && v[3] > 0) {
                    e.hasBox = true;
                    // The order is x, y, width, height; the condition has made sure that the size
                    // is positive.
                    e.box = UnitBox{v[0], v[1], v[2], v[3]};
                } else if (key == "origin" && toDoubles(value, v, 2)) {
                    e.originX = v[0];
                    e.originY = v[1];
                } else if (key == "align" && toDoubles(value, v, 2) && v[0] >= 0 && v[0] <= 2 && v[1] >= 0 &&
                           v[1] <= 2) {
                    e.alignH = int(v[0]);
                    e.alignV = int(v[1]);
                } else if (key == "edges" && e.kind == SetEntry::Kind::Frame9 && toDoubles(value, e.edges, 4) &&
                           e.edges[0] > 0 && e.edges[1] > 0 && e.edges[2] > 0 && e.edges[3] > 0) {
                    // Remembered separately because the edges are required for a frame, which is
                    // checked after all options are read.
                    hasEdges = true;
                } else if (e.kind == SetEntry::Kind::Sequence && eq != std::string::npos && key.size() &&
                           value.find(':') != std::string::npos && toDouble(value.substr(0, value.find(':')), v[0]) &&
                           toDouble(value.substr(value.find(':') + 1), v[1])) {
                    // Reached after the fixed option names, so any other key in a sequence names a
                    // placeholder: angle=0:90 runs the placeholder angle from 0 to 90.
                    e.vars.push_back(SetEntry::Var{key, v[0], v[1]});
                } else {
                    return fail("unknown or bad option \"" + opt + "\"");
                }
            }
            if (e.kind == SetEntry::Kind::Frame9 && !hasEdges) return fail("a frame needs edges=<l>,<t>,<r>,<b>");
            // Added only now because a slot option may have changed the layer since its reference
            // was read.
            e.layers.push_back(layer);
            out.entries.push_back(std::move(e));
        } else {
            return fail("unknown directive \"" + word + "\"");
        }
    }
    // Also catches a manifest of nothing but comments, settings or ranges.
    if (out.entries.empty()) {
        error = out.path + ": error: no images";
        return false;
    }
    return true;
}

}  // namespace qeltools
