// Feeds arbitrary text and edit sequences to the text wrapper with a small font: mark-up,
// wrapping at odd widths and scales, paragraph edits, pointer and keys, clipboard text,
// undo and redo. The layout must stay consistent after every step (lines numbered with their
// paragraph, one chain through them, the caret inside its paragraph's text).
// Bytes: 4 header bytes of settings (missing ones read as zero; the first's top bit leaves the
// wrapper without a font), the text up to a zero byte (paragraphs split at 0x01;
// it is also the clipboard text), then pairs of (operation, argument).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CClassInfo.h"
#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CTextWrapper.h"
#include "UI/CTextWrapperOwner.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

using namespace qel;

namespace {

class COwner : public CTextWrapperOwner {
public:
    double getTextWindowScale() const override { return scale; }
    void requestTextAreaUpdate() override {}
    void invalidateTextRect(double, double, double, double) override {}
    void invalidateAllText() override {}
    double scale = 1.0;
};

class CFuzzClipboard : public CClipboard {
public:
    void readText(CString& target) override { target = text; }
    void writeText(const CByteBuffer& utf8) override { text.setUTF8(utf8.data(), utf8.length()); }
    CString text;
};

// A resource blob (u32 size, then the bytes), kept for the life of the process.
const uint8_t* blob(CDataSet& set)
{
    static std::vector<std::vector<uint8_t>> blobs;
    CByteBuffer out;
    if (CError* e = set.saveToBuffer(out)) {
        CError::release(e);
        abort();
    }
    std::vector<uint8_t>& bytes = blobs.emplace_back(4 + size_t(out.length()));
    const uint32_t n = uint32_t(out.length());
    std::memcpy(bytes.data(), &n, 4);
    std::memcpy(bytes.data() + 4, out.data(), n);
    return bytes.data();
}

void addLayer(CImage* image, int w, int h, double advance, double scale, int ox, int oy)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 255);
    CError* e = image->addLayer()->setBitmap(0, px.data(), w, h, 32, advance, scale, ox, oy, 0, 0, 0, 1, false, 0, 128);
    if (e) abort();
}

CFontObject* g_font = nullptr;
constexpr int32_t kPrefixLength = 2;
CFuzzClipboard g_clipboard;

CObject* child(CObject* owner, const char* key, const char* name)
{
    CObject* made = nullptr;
    if (CError* e = owner->addChild(&made, CString(key), CString(name), false)) {
        CError::release(e);
        abort();
    }
    return made;
}

void setUp()
{
    static const CCreatorTableEntry table[] = {
        {"fuzz:object", QEL_CREATOR(CObject), CObject::registerHandlers},
        {"fuzz:font", QEL_CREATOR(CFontObject), CFontObject::registerHandlers},
        {"fuzz:imageset", QEL_CREATOR(CImageSetObject), CImageSetObject::registerHandlers},
        {"", nullptr, nullptr},
    };
    if (CError* e = CClassInfo::registerCreators(table)) {
        CError::release(e);
        abort();
    }
    static const char* const kStyles[] = {"bold", "bold-italic", "italic", "regular", "superscript"};
    static const double kAdvances[] = {8.5, 9.5, 7.25, 7.5, 5.5};
    static std::vector<CResourceEntry> entries;
    static char names[5][16];
    for (int f = 0; f < 5; ++f) {
        CFont font;
        for (int code = 32; code <= 126; ++code) addLayer(font.createImage(code), 6, 10, kAdvances[f], 1.0, 0, -10);
        addLayer(font.createImage(164), 6, 10, kAdvances[f], 1.0, 0, -10);
        font.ascent = 14.5;
        font.descent = 3.25;
        font.centerHeight = 10.5;
        std::snprintf(names[f], sizeof names[f], "fuzz-%d.fnt", f);
        entries.push_back({blob(font), names[f]});
    }
    CImageSet button;
    addLayer(button.createImage(0), 80, 3, 0.0, 1.0, 0, 0);
    button.setRange(CString("HR"), 0, 0);
    entries.push_back({blob(button), "fuzz-button.is"});
    CImageSet icons;
    addLayer(icons.createImage(0), 26, 48, 0.0, 2.0, 1, 0);
    entries.push_back({blob(icons), "fuzz-icons.is"});
    entries.push_back({nullptr, ""});
    CResourceReader::registerTable(entries.data());

    auto* shared = new CObject();
    shared->initAsRoot(nullptr);
    CObject::setSharedRoot(shared);
    CObject* is = child(shared, "fuzz:object", "is");
    CError::release(child(is, "fuzz:imageset", "button")->setAttr(CString("file"), CString("fuzz-button.is"), true));
    CError::release(child(is, "fuzz:imageset", "icons")->setAttr(CString("file"), CString("fuzz-icons.is"), true));
    g_font = static_cast<CFontObject*>(child(shared, "fuzz:font", "font"));
    for (int f = 0; f < 5; ++f) {
        CObject* style = child(g_font, "fuzz:object", kStyles[f]);
        CError::release(style->setAttr(CString("is-font-style"), CString("true"), true));
        CError::release(style->setAttr(CString("file"), CString(names[f]), true));
    }
    if (CError* e = g_font->initChilds()) {
        CError::release(e);
        abort();
    }
    CClipboard::install(&g_clipboard);
}

void check(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    abort();
}

// Lines numbered with their paragraph and chained in order; the caret inside its text.
void checkLayout(CTextWrapper& w)
{
    w.updateLayout();
    const CTextWrapper::CLine* expected = w.firstLine();
    int32_t lines = 0;
    for (int32_t p = 0; p < w.paragraphCount(); ++p) {
        const CTextWrapper::CParagraph& para = w.paragraph(p);
        for (int32_t l = 0; l < para.lines.count(); ++l) {
            const CTextWrapper::CLine* line = para.line(l);
            check(line == expected && line->paragraph == p, "line chain and numbering");
            for (const CTextWrapper::CGlyph& g : line->glyphs) check(g.image != nullptr && g.charIndex >= 0, "glyph");
            expected = line->next;
            ++lines;
        }
    }
    check(expected == nullptr && lines == w.lineCount() && w.lineIndex().count() <= lines, "line count");
    // Paragraph changes from outside leave the caret's index as it was until the view
    // re-places it; the active paragraph's glyphs count the prefix in their indices.
    w.refreshCaret();
    if (const CTextWrapper::CLine* line = w.lineOf(w.caret())) {
        const int32_t limit = w.paragraph(line->paragraph).text.length() + kPrefixLength;
        check(w.caret().index >= 0 && w.caret().index <= limit, "caret index");
    }
    check(w.undoCount() <= CTextWrapper::kMaxUndoSteps && w.undoIndex() < w.undoCount(), "undo history");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    uint8_t header[4] = {};
    for (size_t i = 0; i < size && i < 4; ++i) header[i] = data[i];
    COwner owner;
    static const double kScales[] = {1.0, 1.5, 2.0, 0.75};
    owner.scale = kScales[header[3] & 3];
    CTextWrapper w(&owner);
    // Without a font nothing can be measured, yet every operation must stay safe.
    if (!(header[0] & 0x80)) CError::release(w.setFontObject(g_font));
    w.setTextWrapped(header[0] & 1);
    w.setPassword(header[0] & 2);
    w.setTextAlignment((header[0] >> 2) & 3);
    w.setTextAlignmentV((header[0] >> 4) & 1);
    w.setReadOnly(header[0] & 0x20);
    w.setAllowNoParagraphs(header[0] & 0x40);
    w.setWidth(double(header[1]) * 2.0);
    w.setHeight(double(header[2]));
    w.setMaxParagraphLength(header[3] >> 4);
    w.setLineHeightModifier(double((header[3] >> 2) & 3));
    w.setParagraphHoverable(true);
    w.setParagraphSelectable(true);
    w.setActiveParagraphPrefix(CString("> "));

    size_t pos = 4;
    const size_t textStart = pos;
    while (pos < size && data[pos] != 0) ++pos;
    CString text;
    text.setUTF8(data + textStart, int(pos - textStart));
    g_clipboard.text = text;
    CStringArray paragraphs;
    text.split(1, paragraphs, false, true);
    for (int32_t i = 0; i < paragraphs.count(); ++i) w.addParagraph(paragraphs[i]);
    checkLayout(w);
    w.showCaret(true, false);
    ++pos;

    for (; pos + 1 < size; pos += 2) {
        const uint8_t op = data[pos];
        const uint8_t arg = data[pos + 1];
        const double x = double(arg & 15) * 13.0 - 10.0;
        const double y = double(arg >> 4) * 9.0 - 5.0;
        bool endEdit = false;
        switch (op % 12) {
        case 0: w.processKey(arg < 128 ? arg : 0xE001 + (arg & 31), (op & 16) != 0, (op & 32) != 0, endEdit); break;
        case 1: w.processKey(arg, false, false, endEdit); break;
        case 2: w.clickAt((op & 16) != 0, x, y); break;
        case 3: w.trackPointer((op & 16) != 0, x, y); break;
        case 4: w.selectParagraphAt(x, y); break;
        case 5: w.setParagraphText(arg % 5, CString::substring(text, arg >> 3, 5)); break;
        case 6:
            if (arg % 5 <= w.paragraphCount()) w.insertParagraph(arg % 5, CString("[B]a[IMG=is.icons#x] b"));
            break;
        case 7:
            if (arg % 5 < w.paragraphCount()) w.removeParagraph(arg % 5);
            break;
        case 8:
            if (op & 16)
                CError::release(w.setFontObject(g_font));  // a late font
            else
                w.setWidth(double(arg) * 1.5);
            break;
        case 9: w.setActiveParagraph(int32_t(arg % 6) - 1); break;
        case 10: w.showCaret((op & 16) != 0, (op & 32) != 0); break;
        case 11:
            if (op & 16)
                w.hideCaret();
            else
                w.refreshCaret();
            break;
        }
        checkLayout(w);
    }
    CStringArray dump;
    w.dumpLayout(dump);
    return 0;
}
