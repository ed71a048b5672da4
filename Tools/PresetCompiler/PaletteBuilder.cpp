/*
 * Takes the palette element out of an editor definition, turns it back into source text, compiles
 * that in memory and lets the runtime's loader build live objects from it. The classes have to be
 * bound before load, and load has to succeed before a value or cache is asked for, since both work
 * on the palette it found. Each of these two requests first puts the colours back to their
 * defaults, so settings from an earlier request do not carry over. Runtime errors arrive as CError
 * objects and leave as text through errorMessage, which also releases them.
 */
#include "PaletteBuilder.h"

#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CCreatorTables.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CWriteSeqBuffer.h"
#include "DefCompiler.h"
#include "PresetCompiler.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CValueList.h"

namespace qeltools {

namespace {

// Searches depth first, a node before its children, so with several palettes the first in document
// order wins. The result points into the caller's tree and is valid as long as that tree is.
const SourceNode* findPalette(const SourceNode& node)
{
    if (node.tag == "ui:dynamic-palette") return &node;
    for (const auto& child : node.children)
        if (const SourceNode* found = findPalette(*child)) return found;
    return nullptr;
}

// Appends to `out` and does not clear it. For example `a<b` is appended as `a&lt;b`. An apostrophe
// needs no escape because writeElement puts values in double quotes.
void escaped(const std::string& text, std::string& out)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

// The element again as source text, without "ui:ui-param" children.
void writeElement(const SourceNode& node, std::string& out)
{
    out += "<" + node.tag;
    for (const auto& [name, value] : node.attrs) {
        out += " " + name + "=\"";
        escaped(value, out);
        out += "\"";
    }
    out += ">";
    // The filter runs at each level of the recursion, so a parameter binding is dropped from
    // nested colours as well as from the palette itself.
    for (const auto& child : node.children)
        if (child->tag != "ui:ui-param") writeElement(*child, out);
    out += "</" + node.tag + ">";
}

}  // namespace

qel::CError* PaletteBuilder::bindClasses()
{
    qel::CError* e = qel::CCreatorTables::bind("ui:dynamic-palette", QEL_CREATOR(qel::CDynamicPalette),
                                               qel::CObject::registerHandlers);
    // Each bind runs only if those before it succeeded, so the first error is the one returned and
    // is not overwritten.
    if (!e) e = qel::CCreatorTables::bind("ui:dynamic-color", QEL_CREATOR(qel::CDynamicColor),
                                          qel::CDynamicColor::registerHandlers);
    if (!e) e = qel::CCreatorTables::bind("ui:value-list-manual", QEL_CREATOR(qel::CValueList),
                                          qel::CValueList::registerHandlers);
    return e;
}

PaletteBuilder::~PaletteBuilder()
{
    // The palette hangs below this root, so m_palette is a borrowed pointer and gets no release of
    // its own. The root is null when load never reached its creation.
    if (m_root) m_root->release();
}

bool PaletteBuilder::load(const std::string& path, std::string& error)
{
    std::string source;
    if (!readSourceFile(path, source, error)) return false;
    std::unique_ptr<SourceNode> document = parseSource(source, path, error);
    if (!document) return false;
    const SourceNode* palette = findPalette(*document);
    if (!palette) {
        error = path + ": error: no <ui:dynamic-palette> element";
        return false;
    }
    // The compiler treats the document element as the object being loaded into, so the palette
    // needs a wrapper around it to become a child object. The wrapper's tag is free.
    std::string text = "<palette-source>";
    writeElement(*palette, text);
    text += "</palette-source>";
    std::vector<uint8_t> compiled;
    if (!compileDefinition(text, path, compiled, error)) return false;

    qel::CObject* ui = nullptr;
    qel::CError* e = qel::CApplication::initRootObject(&m_root, qel::CString());
    if (!e) e = m_root->createChild(&ui, qel::CString("core:object"), qel::CString("ui"), false, nullptr, nullptr);
    if (!e) {
        // The reader is given the vector's storage, so `compiled` has to stay alive and unchanged
        // while the stream is loaded.
        qel::CMemoryReader reader(compiled.data(), int32_t(compiled.size()));
        e = ui->loadXMLDataStream(&reader, qel::CString("palette"), false);
    }
    if (e) {
        error = path + ":" + std::to_string(palette->line) + ": error: " + errorMessage(e);
        return false;
    }
    // The lookup uses the object's name, so the element needs name="palette". A missing child and
    // a child of another class both end as null here and give the same error.
    m_palette = dynamic_cast<qel::CDynamicPalette*>(ui->findChild(qel::CString("palette")));
    if (!m_palette) {
        error = path + ":" + std::to_string(palette->line) + ": error: the palette was not built";
        return false;
    }
    return true;
}

bool PaletteBuilder::applyDefaults(std::string& error)
{
    // A value of the terminator alone: every editable colour takes its defaults.
    qel::CWriteSeqBuffer stream;
    qel::CByteBuffer value;
    // Start and end are written with no colour between them, then the bytes are moved out and
    // applied like any palette value. The first failing step skips the rest.
    qel::CError* e = qel::CDynamicPalette::writeValueStart(stream);
    if (!e) e = qel::CDynamicPalette::writeValueEnd(stream);
    if (!e) e = stream.moveTo(value);
    if (!e) e = m_palette->applyPaletteValue(value);
    if (e) {
        error = errorMessage(e);
        return false;
    }
    return true;
}

bool PaletteBuilder::makeValue(const std::vector<Setting>& settings, qel::CByteBuffer& out, std::string& error)
{
    // Cleared first, so a failure while applying defaults or writing the result is not blamed on a
    // setting of an earlier call.
    m_errorLine = 0;
    if (!applyDefaults(error)) return false;
    for (const Setting& s : settings) {
        auto* node = m_palette->colorsByName().find(qel::CString(s.color.c_str()));
        if (!node) {
            m_errorLine = s.line;
            error = "no colour '" + s.color + "' in the palette";
            return false;
        }
        const qel::CDynamicColor* c = node->value;
        // An attribute name outside these four matches no case and is refused as not editable, so
        // the code below deals with known names only.
        const bool editable = (s.attribute == "tone" && c->editTone) ||
                              (s.attribute == "brightness" && c->editBrightness) ||
                              (s.attribute == "contrast" && c->editContrast) ||
                              (s.attribute == "opacity" && c->editOpacity);
        if (!editable) {
            m_errorLine = s.line;
            error = "the " + s.attribute + " of '" + s.color + "' is not editable";
            return false;
        }
        bool valid = false;
        const qel::CString text(s.value.c_str());
        // The length test refuses short forms such as "fff" before the hex digits are parsed; a
        // negative result means bad digits. For the other attributes the number itself is
        // discarded, as only its validity matters here and setAttr gets the text.
        if (s.attribute == "tone")
            valid = s.value.size() == 6 && qel::parseHexColor(text) >= 0;
        else
            text.toDouble(&valid);
        if (!valid) {
            m_errorLine = s.line;
            error = "'" + s.value + "' is no " +
                    (s.attribute == "tone" ? "six-digit hex colour" : "number");
            return false;
        }
        // Settings are applied in the order given, so when one attribute of a colour is set twice,
        // the later call comes last.
        if (qel::CError* e = node->value->setAttr(qel::CString(s.attribute.c_str()), qel::CString(s.value.c_str()), true)) {
            m_errorLine = s.line;
            error = errorMessage(e);
            return false;
        }
    }
    if (qel::CError* e = m_palette->makePaletteValue(out)) {
        error = errorMessage(e);
        return false;
    }
    return true;
}

bool PaletteBuilder::makeCache(qel::CByteBuffer& out, std::string& error)
{
    if (!applyDefaults(error)) return false;
    if (qel::CError* e = m_palette->makeCacheData(out)) {
        error = errorMessage(e);
        return false;
    }
    return true;
}

}  // namespace qeltools
