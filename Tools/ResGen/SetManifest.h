// The manifest of one image set's art (Gfx/Imagesets/<set>/manifest.txt): its format, named
// ranges, and the images with the SVG elements their layers are drawn from. See
// Gfx/README.md for the language. Host tool code.
#pragma once

#include <string>
#include <vector>

#include "SvgRaster.h"

namespace qeltools {

struct LayerSource {
    std::string file;  // path of the SVG document
    std::string id;    // element id; empty for the whole document
    int slot = 0;      // colour slot that tints the layer
};

struct SetEntry {
    enum class Kind { Image, Sequence, Frame9 };
    struct Var {
        std::string name;
        double from = 0, to = 0;
    };

    Kind kind = Kind::Image;
    int line = 0;
    int first = 0, last = 0;  // image numbers; a nine-piece frame takes first..first + 8
    std::vector<LayerSource> layers;
    bool hasBox = false;
    UnitBox box;                      // design units; default: the whole document
    double originX = 0, originY = 0;  // drawing point inside the box, design units
    bool trim = false;
    int alignH = 0, alignV = 0;
    int shade = -1;                  // -1: from the pixels
    double edges[4] = {0, 0, 0, 0};  // frames: left, top, right, bottom, design units
    std::vector<Var> vars;           // sequences: placeholders from the first to the last frame
};

struct SetRange {
    std::string name;
    int first = 0, last = 0;
    int line = 0;
};

struct SetManifest {
    std::string name;
    std::string path;  // of the manifest, for messages
    int bytesPerPixel = 2;
    std::vector<SetRange> ranges;
    std::vector<SetEntry> entries;
};

// Reads <dir>/manifest.txt; "file:line: error: ..." on failure.
bool readSetManifest(const std::string& dir, const std::string& name, SetManifest& out, std::string& error);

}  // namespace qeltools
