// The editor's palette built at build time from its definition source, the way the editor
// builds it, for the shipped colour defaults: the palette parameter value of a scheme and the
// cache of built colour records. Host tool code, one thread; needs the shared tree loaded.
#pragma once

#include <string>
#include <vector>

#include "Core/CByteBuffer.h"

namespace qel {
class CDynamicPalette;
class CError;
class CObject;
}  // namespace qel

namespace qeltools {

class PaletteBuilder {
public:
    // One attribute ("tone", "brightness", "contrast" or "opacity") of a colour, by its
    // palette name, as a scheme sets it.
    struct Setting {
        std::string color, attribute, value;
        unsigned long line = 0;
    };

    // Binds the palette's classes (and only those: the shared tree's fonts and images stay
    // plain objects a tool need not read). Before the creator tables are registered.
    static qel::CError* bindClasses();

    PaletteBuilder() = default;
    PaletteBuilder(const PaletteBuilder&) = delete;
    PaletteBuilder& operator=(const PaletteBuilder&) = delete;
    ~PaletteBuilder();

    // Builds the "ui:dynamic-palette" element of the editor's definition source at `path`
    // (without its parameter binding, which needs an instance) under an object "ui".
    bool load(const std::string& path, std::string& error);
    // On failure of the two below, `error` says what and `errorLine` the setting's line (0 when
    // no setting is to blame).
    // Every colour at its defaults, then `settings`; the palette parameter value that results.
    // A setting the colour does not let the user edit is an error: the editor would drop it.
    bool makeValue(const std::vector<Setting>& settings, qel::CByteBuffer& out, std::string& error);
    // Every colour at its defaults; the cache of the records built from them.
    bool makeCache(qel::CByteBuffer& out, std::string& error);

    unsigned long errorLine() const { return m_errorLine; }

private:
    bool applyDefaults(std::string& error);

    qel::CObject* m_root = nullptr;
    qel::CDynamicPalette* m_palette = nullptr;
    unsigned long m_errorLine = 0;
};

}  // namespace qeltools
