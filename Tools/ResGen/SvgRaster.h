// Renders the generator's SVG art with librsvg: a whole document or one element of it, the
// part inside a box of design units (the documents' user units), at the layer scale of the
// shipped images. Documents may hold ${name} placeholders: a render fills those it has values
// for (each must occur in the document) and takes the others as 0. Host tool code, one
// thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Picture.h"

typedef struct _RsvgHandle RsvgHandle;

namespace qeltools {

// A rectangle in design units.
struct UnitBox {
    double x = 0, y = 0, width = 0, height = 0;
};

using SvgVars = std::vector<std::pair<std::string, double>>;

class SvgRaster {
public:
    // Pixels per design unit of every picture made here.
    static constexpr double kScale = 2.0;

    SvgRaster() = default;
    SvgRaster(const SvgRaster&) = delete;
    SvgRaster& operator=(const SvgRaster&) = delete;
    ~SvgRaster();

    // The document's width and height in design units.
    bool documentSize(const std::string& path, UnitBox& size, std::string& error);
    // `id` empty: the whole document. The picture is box × kScale pixels (the box's edges
    // must fall on whole pixels) and not premultiplied.
    bool render(const std::string& path, const std::string& id, const SvgVars& vars, const UnitBox& box, Picture& out,
                std::string& error);

private:
    struct Document {
        std::string text;
        RsvgHandle* handle = nullptr;  // of the text with every placeholder at 0
        double width = 0, height = 0;
    };

    Document* document(const std::string& path, std::string& error);
    RsvgHandle* handleFor(const std::string& path, Document& doc, const SvgVars& vars, std::string& error);

    std::map<std::string, Document> m_documents;
    // The last document with filled placeholders: the layers of one frame share it.
    std::string m_filledKey;
    RsvgHandle* m_filled = nullptr;
};

}  // namespace qeltools
