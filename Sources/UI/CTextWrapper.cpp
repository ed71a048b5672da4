/*
 * Breaks marked-up paragraphs into lines of glyph images and stacks those lines vertically. Edits
 * and setters do no layout themselves: they list paragraphs in m_dirtyParagraphs, or raise
 * m_metricsDirty to rewrap everything or m_positionsDirty to restack the lines. updateLayout then
 * settles this, calling wrapParagraph for the horizontal work and positionLines for the vertical
 * work. Paragraphs own their lines, while m_lineIndex, m_firstLine and m_lastLine merely point at
 * them, so these are emptied before lines are deleted during editing or rewrapping.
 */
#include "UI/CTextWrapper.h"

#include <cmath>

#include "Core/CError.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CTextUndoStep.h"
#include "UI/CTextWrapperOwner.h"
#include "UI/CViewNumbers.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace qel {

// wrapParagraph compares a paragraph's whole text with this, and findTagImage recognises the same
// set and image names, so the three have to change together.
const char* const CTextWrapper::kRuleRowText = "[IMG=is.button#HR:Action]";

namespace {


const CImageLayer* firstLayer(const CImage* image)
{
    return image && image->layerCount() > 0 ? image->layer(0) : nullptr;
}

// The glyph of a character code, with the replacement glyph 164 of full fonts; null when the
// face has neither or the image has no layer.
CImage* charImage(const CFont* face, uint32_t code)
{
    // Both lookups are bounds-checked: a code of 200 in a face of 165 images falls back to image
    // 164, while a face of 100 images gives null. A non-null result has a first layer, which lets
    // wrapParagraph call layer(0) on it without a test.
    if (!face) return nullptr;
    const int32_t count = face->imageCount();
    CImage* image = code < uint32_t(count) ? face->image(int32_t(code)) : nullptr;
    if (!image && count >= 165) image = face->image(164);
    return firstLayer(image) ? image : nullptr;
}

// Mark-up states; they carry across line breaks within a paragraph.
struct CMarkup {
    bool bold = false;
    bool italic = false;
    bool colour1 = false;
    bool colour2 = false;
    bool superscript = false;
};

// Applies a state tag; false for any other name.
bool applyStateTag(const CString& name, CMarkup& state)
{
    static const struct {
        const char* name;
        bool CMarkup::*flag;
        bool on;
    } kTags[] = {
        {"B", &CMarkup::bold, true},          {"/B", &CMarkup::bold, false},
        {"I", &CMarkup::italic, true},        {"/I", &CMarkup::italic, false},
        {"C1", &CMarkup::colour1, true},      {"/C1", &CMarkup::colour1, false},
        {"C2", &CMarkup::colour2, true},      {"/C2", &CMarkup::colour2, false},
        {"SUP", &CMarkup::superscript, true}, {"/SUP", &CMarkup::superscript, false},
    };
    for (const auto& tag : kTags)
        if (name.equalsCStr(tag.name)) {
            state.*tag.flag = tag.on;
            return true;
        }
    return false;
}

// "IMG=" set "#" image [":" variant]: the image (null when not found) and the variant.
CImage* findTagImage(const CString& name, CString& variant, bool& isRule)
{
    // The colon is split off first, so a '#' behind it belongs to the variant.
    // "IMG=is.button#HR:Action" gives the set "is.button", the image "HR" and the variant
    // "Action", and sets isRule. The caller has already checked the four-character "IMG=" prefix.
    const CString body = CString::substring(name, 4);
    const int colon = body.findChar(':');
    const CString first = colon < 0 ? body : CString::substring(body, 0, colon);
    variant = colon < 0 ? CString() : CString::substring(body, colon + 1);
    const int hash = first.findChar('#');
    const CString setPath = hash < 0 ? first : CString::substring(first, 0, hash);
    const CString imageName = hash < 0 ? CString() : CString::substring(first, hash + 1);
    isRule = setPath.equalsCStr("is.button") && imageName.equalsCStr("HR");
    return CImageSetObject::findImage(setPath, imageName, true);
}

void destroyLineList(CPtrArray& lines)
{
    // The array holds untyped pointers, so the cast is needed for delete to run the CLine
    // destructor.
    for (int i = lines.count() - 1; i >= 0; --i) delete static_cast<CTextWrapper::CLine*>(lines[i]);
    lines.clear();
}

}  // namespace

CTextWrapper::CParagraph::~CParagraph() { destroyLineList(lines); }

CTextWrapper::CTextWrapper(CTextWrapperOwner* owner) : m_owner(owner) {}

CTextWrapper::~CTextWrapper()
{
    resizeUndoHistory(0);
    for (int i = m_paragraphs.count() - 1; i >= 0; --i) delete paragraphAt(i);
}

double CTextWrapper::windowScale() const { return m_owner ? m_owner->getTextWindowScale() : 1.0; }

// Half of the line height modifier in scaled units, rounded; positionLines adds it twice per line
// and wrapParagraph moves glyphs down by it once. Rounding the half keeps both sides equal: a
// modifier of 3 at scale 1 gives 2, so lines grow by 4.
double CTextWrapper::modifierOffset(double scale) const { return roundHalfAway(m_lineHeightModifier * 0.5 * scale); }

// ---- Paragraph list ------------------------------------------------------------------------

void CTextWrapper::assignText(CParagraph& paragraph, int32_t index, const CString& text)
{
    // The text is kept here with its mark and at full length, so that setParagraphText recognises
    // the same input again even when the stored text was stripped or cut.
    paragraph.originalText = text;
    paragraph.notAvailable = false;
    if (text.length() >= 5 && CString::substring(text, 0, 5).equalsCStr("[N/A]")) {
        paragraph.notAvailable = true;
        paragraph.text = CString::substring(text, 5);
    } else {
        paragraph.text = text;
    }
    if (m_maxParagraphLength > 0 && paragraph.text.length() > m_maxParagraphLength)
        paragraph.text.resize(m_maxParagraphLength, true);
    // An index may end up listed twice here; that costs a second wrap of the paragraph but gives
    // the same lines.
    m_dirtyParagraphs.append(index);
}

void CTextWrapper::markDirty(int32_t index)
{
    // The index is not range-checked, because wrapParagraph ignores one that names no paragraph.
    if (!m_dirtyParagraphs.contains(index)) m_dirtyParagraphs.append(index);
}

void CTextWrapper::renumberLines(int32_t fromParagraph)
{
    // Each line stores the index of its paragraph, which goes stale for all later paragraphs when
    // one is inserted or removed.
    for (int32_t p = fromParagraph; p < m_paragraphs.count(); ++p) {
        CParagraph& paragraph = *paragraphAt(p);
        for (int32_t l = 0; l < paragraph.lines.count(); ++l) paragraph.line(l)->paragraph = p;
    }
}

// Lines are about to be destroyed: the index must not keep them until the next position pass
// (drawing reads it without running the layout).
void CTextWrapper::dropLineIndex()
{
    m_lineIndex.clear();
    m_firstLine = m_lastLine = nullptr;
    m_lineCount = 0;
}

int32_t CTextWrapper::addParagraph(const CString& text)
{
    const int32_t index = m_paragraphs.count();
    insertParagraph(index, text);
    return index;
}

void CTextWrapper::insertParagraph(int32_t index, const CString& text)
{
    auto* paragraph = new CParagraph();
    if (!paragraph) return;
    const int32_t before = m_paragraphs.count();
    m_paragraphs.insert(index, paragraph);
    // An unchanged count means the array could not take the entry, so the paragraph is still owned
    // here and has to be deleted.
    if (m_paragraphs.count() == before) {
        delete paragraph;
        return;
    }
    // Listed indices follow their paragraphs.
    for (int32_t& dirty : m_dirtyParagraphs)
        if (dirty >= index) ++dirty;
    // This has to follow the shift above, or the new index would be moved as well. With 1 and 3
    // listed, inserting at 2 turns the list into 1 and 4, and then 2 is appended.
    assignText(*paragraph, index, text);
    renumberLines(index + 1);
    m_positionsDirty = true;
}

void CTextWrapper::removeParagraph(int32_t index)
{
    if (index < 0 || index >= m_paragraphs.count()) return;
    // The lines go with the paragraph's destructor, so the pointers to them are cleared first.
    dropLineIndex();
    delete paragraphAt(index);
    m_paragraphs.removeAt(index);
    // Running backwards lets entries be removed without skipping any, and visiting the whole list
    // catches an index that is listed twice. Removing paragraph 2 turns 1, 2, 4 into 1, 3.
    for (int32_t i = m_dirtyParagraphs.count() - 1; i >= 0; --i) {
        if (m_dirtyParagraphs[i] == index)
            m_dirtyParagraphs.removeAt(i);
        else if (m_dirtyParagraphs[i] > index)
            --m_dirtyParagraphs[i];
    }
    renumberLines(index);
    m_positionsDirty = true;
}

bool CTextWrapper::setParagraphText(int32_t index, const CString& text)
{
    if (index < 0 || index >= m_paragraphs.count()) return false;
    CParagraph& paragraph = *paragraphAt(index);
    // The shown text without the not-available mark still has to make the row available.
    if (text == paragraph.originalText || (text == paragraph.text && !paragraph.notAvailable)) return false;
    // No position flag is needed here, as wrapParagraph raises it once the listed paragraph is
    // laid out.
    assignText(paragraph, index, text);
    return true;
}

void CTextWrapper::clearParagraphs()
{
    dropLineIndex();
    for (int i = m_paragraphs.count() - 1; i >= 0; --i) delete paragraphAt(i);
    m_paragraphs.clear();
    m_dirtyParagraphs.clear();
    m_positionsDirty = true;
    m_metricsDirty = true;
}

void CTextWrapper::setActiveParagraph(int32_t index)
{
    if (index == m_activeParagraph) return;
    // Both paragraphs change, because m_activeParagraphPrefix is put before the text of the active
    // one only: the old one loses it and the new one gains it.
    markDirty(m_activeParagraph);
    markDirty(index);
    m_activeParagraph = index;
    if (m_owner) m_owner->requestTextAreaUpdate();
}

// ---- Settings ------------------------------------------------------------------------------

CError* CTextWrapper::setFontObject(const CFontObject* fontObject)
{
    if (!fontObject)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CTextWrapper_setFontObject_NoFontObject Font object is empty.");
    for (int32_t i = 0; i < kFaceCount; ++i) {
        const CFont* face = fontObject->face(i);
        // A style without a face of its own uses the regular face, so bold text still shows when
        // the font has no bold face.
        if (!face) face = fontObject->face(kRegular);
        if (face != m_faces[i]) {
            m_faces[i] = face;
            m_metricsDirty = true;
        }
    }
    return nullptr;
}

void CTextWrapper::setTextWrapped(bool wrapped)
{
    if (wrapped == m_textWrapped) return;
    m_textWrapped = wrapped;
    m_metricsDirty = true;
}

void CTextWrapper::setLineHeightModifier(double modifier)
{
    if (!CViewNumbers::differs(m_lineHeightModifier, modifier)) return;
    m_lineHeightModifier = modifier;
    m_positionsDirty = true;
}

void CTextWrapper::setParagraphSpacing(double spacing)
{
    if (!CViewNumbers::differs(m_paragraphSpacing, spacing)) return;
    m_paragraphSpacing = spacing;
    // Spacing matters only when lines are stacked, so the existing lines are kept and just
    // positioned again.
    m_positionsDirty = true;
}

void CTextWrapper::setTextAlignment(int32_t alignment)
{
    if (alignment == m_alignment) return;
    m_alignment = alignment;
    // The x of a line and its extra space for justified text are worked out while wrapping, so
    // restacking alone would not apply a new alignment.
    m_metricsDirty = true;
}

void CTextWrapper::setTextAlignmentV(int32_t alignment)
{
    if (alignment == m_alignmentV) return;
    m_alignmentV = alignment;
    m_metricsDirty = true;
}

void CTextWrapper::setWidth(double width)
{
    if (!CViewNumbers::differs(m_width, width)) return;
    m_width = width;
    m_metricsDirty = true;
}

void CTextWrapper::setHeight(double height)
{
    if (!CViewNumbers::differs(m_availableHeight, height)) return;
    m_availableHeight = height;
    // Wrapping does not use the height; only vertical centring depends on it.
    if (m_alignmentV == kAlignVCenter) m_metricsDirty = true;
}

void CTextWrapper::setInsets(double left, double right, double top, double bottom)
{
    m_insetLeft = left;
    m_insetRight = right;
    m_insetTop = top;
    m_insetBottom = bottom;
}

const CFont* CTextWrapper::faceFor(bool bold, bool italic, bool superscript) const
{
    // Superscript has a single face, so it overrides bold and italic.
    if (superscript) return m_faces[kSuperscript];
    if (bold) return m_faces[italic ? kBoldItalic : kBold];
    return m_faces[italic ? kItalic : kRegular];
}

// ---- Layout --------------------------------------------------------------------------------

void CTextWrapper::updateLayout()
{
    // Unless m_allowNoParagraphs is set, at least one paragraph exists after this, and it gets
    // laid out below because addParagraph lists it as dirty.
    while (m_paragraphs.count() == 0 && !m_allowNoParagraphs) {
        addParagraph(CString());
        if (m_paragraphs.count() == 0) break;  // out of memory
    }
    const double s = windowScale();
    const CFont* regular = m_faces[kRegular];
    // Without a regular face the flag stays raised, so the full rewrap takes place on the first
    // call after a face is set. The metrics have to be stored before the loop, since wrapParagraph
    // reads them.
    if (m_metricsDirty && regular) {
        m_metricsDirty = false;
        m_ascent = regular->ascent * s * 0.9998;
        m_descent = regular->descent * s;
        m_fontHeight = regular->centerHeight * s;
        for (int32_t p = 0; p < m_paragraphs.count(); ++p) wrapParagraph(p);
    } else {
        for (int32_t i = 0; i < m_dirtyParagraphs.count(); ++i) wrapParagraph(m_dirtyParagraphs[i]);
    }
    m_dirtyParagraphs.clear();
    if (m_positionsDirty) positionLines();
}

void CTextWrapper::getTextSize(double& width, double& height)
{
    // The size is valid only after pending changes are laid out. It leaves out the insets, but the
    // height includes paragraph spacing and the rounding up of each line.
    updateLayout();
    width = m_maxLineWidth;
    height = m_textHeight;
}

// Rebuilds the lines of one paragraph in a single pass over its characters. Glyphs collect in a
// buffer that becomes a CLine at each line end; on overflow the pass goes back to the last space
// and reads on from there. Vertical positions are left to positionLines.
void CTextWrapper::wrapParagraph(int32_t index)
{
    if (index < 0 || index >= m_paragraphs.count()) return;
    const double s = windowScale();
    CParagraph& paragraph = *paragraphAt(index);
    // Glyphs refer to variants by their index in this list, so it is rebuilt together with them.
    paragraph.variantNames.clear();
    dropLineIndex();
    destroyLineList(paragraph.lines);
    m_positionsDirty = true;

    const double avail = m_width - m_insetLeft - m_insetRight;
    // With no usable width the paragraph keeps no lines at all and gets a height of 0 in
    // positionLines.
    if (m_textWrapped && avail < 1.0) return;

    CString t;
    if (m_isPassword) {
        // One '*' per character keeps character indices equal to those of the real text, and hides
        // tags from the parser.
        for (int i = 0; i < paragraph.text.length(); ++i) t.appendChar('*');
    } else {
        t = paragraph.text;
    }
    if (index == m_activeParagraph && !m_activeParagraphPrefix.isEmpty()) {
        CString prefixed = m_activeParagraphPrefix;
        // The prefix is added after masking, so it stays readable and its tags take effect. From
        // here on, firstChar and charIndex count from the start of the prefix.
        prefixed.append(t);
        t = prefixed;
    }

    const double natural = m_ascent + m_descent;
    const double r = modifierOffset(s);
    // Centring uses the full width and ignores the insets. For a width of 200, a line of 80, scale
    // 1 and a right inset of 4, centred x is 60 and right-aligned x is 200 - 80 - 2 - 4 = 114.
    auto alignedX = [&](double lineWidth) {
        switch (m_alignment) {
        case kAlignCenter: return (m_width - lineWidth) * 0.5;
        case kAlignRight: return m_width - lineWidth - 2.0 * s - m_insetRight;
        default: return m_insetLeft;
        }
    };
    auto newLine = [&](int32_t firstChar) -> CLine* {
        auto* line = new CLine();
        if (!line) return nullptr;
        const int before = paragraph.lines.count();
        paragraph.lines.append(line);
        // A line that the array did not take is deleted here; callers then skip filling it but
        // carry on with the text.
        if (paragraph.lines.count() == before) {
            delete line;
            return nullptr;
        }
        line->firstChar = firstChar;
        line->paragraph = index;
        return line;
    };

    // An empty paragraph still gets one line without glyphs, so it takes up the height of a text
    // row.
    if (t.isEmpty()) {
        if (CLine* line = newLine(0)) {
            line->naturalHeight = natural;
            line->x = alignedX(0.0);
        }
        return;
    }

    CArray<CGlyph, 32> buffer;
    const int32_t length = t.length();
    double pen = 0.0;
    // A paragraph that is nothing but the rule starts at height 0, so its row becomes as high as
    // the image instead of at least as high as text.
    double lineHeight = t.equalsCStr(kRuleRowText) ? 0.0 : natural;
    double baselineShift = 0.0;
    bool rule = false;
    int32_t spaces = 0;
    int32_t lineStart = 0;
    CMarkup state;
    // What a wrap break at the last space returns to.
    CMarkup savedState;
    double savedLineHeight = natural;
    double savedBaselineShift = 0.0;
    double savedPen = 0.0;
    int32_t lastSpace = 0;
    bool previousAddedGlyph = false;

    int32_t i = 0;
    while (i <= length) {
        // The pass runs one step past the end with a made-up newline, so the last line is closed
        // by the same code as the others. Text that ends in a newline therefore gets an extra
        // empty line.
        uint32_t ch = i < length ? t.charAt(i) : 10;
        int32_t next = i + 1;
        enum { kChar, kTag, kBreak, kImage } kind = kChar;
        CImage* image = nullptr;
        int32_t variant = -1;
        double imageHeight = 0.0;

        if (ch == 32) {
            ++spaces;
            lastSpace = i;
            // A break at this space drops it and everything after it, so the values are saved
            // before the space is added to the line.
            savedLineHeight = lineHeight;
            savedBaselineShift = baselineShift;
            savedPen = previousAddedGlyph ? pen + 1.0 : pen;
            savedState = state;
        } else if (ch == '[') {
            const int32_t close = t.findChar(']', i + 1);
            // A '[' without a closing bracket, with an unknown tag name or with an image that is
            // not found stays an ordinary character and is drawn. An image that is found but has
            // no layer is swallowed without a glyph.
            if (close > i) {
                const CString name = CString::substring(t, i + 1, close - i - 1);
                if (applyStateTag(name, state)) {
                    kind = kTag;
                } else if (name.equalsCStr("BR")) {
                    kind = kBreak;
                    ch = 10;
                } else if (name.length() >= 4 && CString::substring(name, 0, 4).equalsCStr("IMG=")) {
                    CString variantName;
                    bool isRule = false;
                    if (CImage* found = findTagImage(name, variantName, isRule)) {
                        kind = kImage;
                        if (!variantName.isEmpty()) {
                            variant = paragraph.variantNames.count();
                            paragraph.variantNames.add(variantName);
                        }
                        if (const CImageLayer* layer = firstLayer(found)) {
                            image = found;
                            imageHeight = double(layer->height + layer->offsetY) * layer->inverseScale * s;
                            // An image higher than the line so far raises the line height. With an
                            // ascent of 12, a font height of 8 and an image of 30, baselineShift
                            // is 4 + 15 - 12 = 7 and the line height 30.
                            if (imageHeight > lineHeight) {
                                baselineShift = m_fontHeight * 0.5 + imageHeight * 0.5 - m_ascent;
                                lineHeight = imageHeight;
                            }
                        }
                        // The rule flag lasts until the line ends, so later glyphs on the same
                        // line are marked isRule too.
                        if (isRule) {
                            baselineShift = 0.0;
                            rule = true;
                        }
                    }
                }
                if (kind != kChar) next = close + 1;
            }
        }

        // Codes below 32 get no image, so they take up no width and add no glyph.
        if (kind == kChar && ch >= 32) image = charImage(faceFor(state.bold, state.italic, state.superscript), ch);

        double advance = 0.0;
        double right = pen;
        if (image) {
            const CImageLayer* layer = image->layer(0);
            if (kind == kChar) {
                const double a = layer->advance * layer->inverseScale * s;
                const uint32_t following = i + 1 < length ? t.charAt(i + 1) : 10;
                // Advances are rounded down, except before a newline or the end of the text: 7.6
                // counts as 7 inside a line and as 8 there. A following "[BR]" is not seen as a
                // newline here.
                advance = following == 10 ? roundHalfAway(a) : std::floor(a);
            } else if (!rule) {
                advance = std::trunc(double(layer->width + layer->offsetX) * layer->inverseScale * s);
            }
            right = pen + advance;
        }

        bool lineEnd = (kind == kChar && ch == 10) || kind == kBreak;
        bool wrapped = false;
        // With avail 45 and advances of 10, "ab cd" overflows at 'd', where right is 50. The space
        // is at buffer index 2, so "ab" is kept, the width becomes the saved 20 + 1, and the next
        // line starts at character 3.
        if (m_textWrapped && image && right > avail) {
            int32_t keep = 0;
            if (kind == kChar && ch == 32) {
                // A space that overflows is itself the break: the whole buffer stays and the space
                // is dropped.
                keep = buffer.count();
            } else {
                // Index 0 is left out, since breaking there would leave an empty line. If no space
                // is found, keep stays 0 and a long word runs past the available width.
                for (int32_t k = buffer.count() - 1; k >= 1; --k)
                    if (buffer[k].isSpace) {
                        keep = k;
                        break;
                    }
            }
            if (keep > 0) {
                buffer.resize(keep);
                next = lastSpace + 1;
                --spaces;
                lineHeight = savedLineHeight;
                baselineShift = savedBaselineShift;
                pen = right = savedPen;
                // The characters after the space are read again, including their tags, so the
                // mark-up has to return to what it was there. In "a [B]word" breaking inside
                // "word", bold is off again until the tag is reread.
                state = savedState;
                wrapped = lineEnd = true;
            }
        }

        if (lineEnd) {
            if (CLine* line = newLine(lineStart)) {
                line->glyphs.reserve(buffer.count());
                for (const CGlyph& glyph : buffer) line->glyphs.append(glyph);
                line->naturalHeight = lineHeight;
                line->baselineShift = baselineShift;
                line->width = pen > right ? pen : right;
                // Rule lines are not aligned; they keep the x that a new CLine starts with.
                if (!rule) {
                    line->x = alignedX(line->width);
                    // Only lines broken by wrapping are stretched, not the last one or one ended
                    // by a break. With avail 100, a width of 91 and 3 remaining spaces, each space
                    // gets 3 more.
                    if (m_alignment == kAlignJustify && wrapped && spaces > 0)
                        line->spaceExtra = (avail - line->width) / spaces;
                }
            }
            buffer.clear();
            pen = 0.0;
            lineHeight = natural;
            baselineShift = 0.0;
            rule = false;
            spaces = 0;
            lineStart = next;
            previousAddedGlyph = false;
            i = next;
            continue;
        }

        previousAddedGlyph = false;
        if (image) {
            CGlyph* glyph = buffer.addNew();
            if (glyph) {
                const bool isChar = kind == kChar;
                glyph->colourIndex = state.colour2 ? 2 : (state.colour1 ? 1 : 0);
                glyph->image = image;
                glyph->variant = variant;
                glyph->advance = advance;
                // Characters and images without a variant take the text colour; an image with a
                // named variant does not.
                glyph->usesTextColour = isChar || variant < 0;
                glyph->isChar = isChar;
                glyph->isRule = rule;
                glyph->isSpace = isChar && ch == 32;
                glyph->charIndex = i;
                double shift = r;
                // Characters move down by the rounded ascent: with an ascent of 11.6, a descent of
                // 3.2 and r of 1 the shift is 1 + 15 - 4 = 12. Superscript sits half a font height
                // higher. Images are centred on the natural text height, so an image of 30 on a
                // height of 16 gets -7 plus r.
                if (isChar)
                    shift += (state.superscript ? -m_fontHeight * 0.5 : 0.0) + std::ceil(m_ascent + m_descent) -
                             std::ceil(m_descent);
                else if (!rule)
                    shift += (m_ascent + m_descent) * 0.5 - imageHeight * 0.5;
                glyph->shiftY = shift;
                previousAddedGlyph = true;
            }
            pen = right;
        }
        i = next;
    }
}

// Stacks all lines from the top down, links them through prev and next, and rebuilds the index and
// the text size. It needs wrapped lines, because it reads their natural heights and widths.
void CTextWrapper::positionLines()
{
    m_positionsDirty = false;
    m_lineIndex.clear();
    m_maxLineWidth = 0.0;
    m_firstLine = m_lastLine = nullptr;
    m_lineCount = 0;
    const double s = windowScale();
    const double r = modifierOffset(s);
    double y = 0.0;
    CLine* prev = nullptr;
    for (int32_t p = 0; p < m_paragraphs.count(); ++p) {
        CParagraph& paragraph = *paragraphAt(p);
        paragraph.top = y;
        paragraph.height = 0.0;
        // The spacing is added after top is stored, so it lies between the paragraph's top and its
        // first line and is not part of paragraph.height. The first paragraph gets none.
        if (p > 0) y += m_paragraphSpacing * s;
        for (int32_t l = 0; l < paragraph.lines.count(); ++l) {
            CLine* line = paragraph.line(l);
            line->prev = prev;
            const double u = 2.0 * r + line->naturalHeight;
            // Rows take whole units and the glyph area is centred in the rounded row. With r of 1
            // and a natural height of 14.8, u is 16.8, h is 17, top lies 0.1 below y and the next
            // row starts 17 further down.
            const double h = std::ceil(u);
            line->height = h;
            line->top = y + (h - u) * 0.5;
            line->key = y;
            if (prev)
                prev->next = line;
            else
                m_firstLine = line;
            m_lineIndex[y] = line;
            y += h;
            paragraph.height += h;
            if (line->width > m_maxLineWidth) m_maxLineWidth = line->width;
            prev = line;
            ++m_lineCount;
        }
    }
    if (prev) prev->next = nullptr;
    m_lastLine = prev;
    // A layout without lines still reports the height of one text row.
    m_textHeight = m_lineCount > 0 ? y : m_ascent + m_descent;

    m_alignOffsetY = 0.0;
    if (m_alignmentV == kAlignVCenter && m_paragraphs.count() > 0) {
        // The offset is negative when the text is higher than the area: 100 available and 140 of
        // text give -20. Only the top values move; line keys and m_lineIndex stay in uncentred
        // coordinates, and m_alignOffsetY holds the difference.
        const double d = (m_availableHeight - m_textHeight) * 0.5;
        m_alignOffsetY = d;
        for (int32_t p = 0; p < m_paragraphs.count(); ++p) {
            CParagraph& paragraph = *paragraphAt(p);
            paragraph.top += d;
            for (int32_t l = 0; l < paragraph.lines.count(); ++l) paragraph.line(l)->top += d;
        }
    }
}

// Writes the layout as text, one value per entry, and adds nothing when there is no regular face.
// The font values come straight from the face, while the sizes and positions are read after
// updateLayout has settled pending changes.
void CTextWrapper::dumpLayout(CStringArray& lines)
{
    const CFont* regular = m_faces[kRegular];
    if (!regular) return;
    const double s = windowScale();
    // Values are rounded to whole hundredths first, so 3.14159 is passed on as 314 with two
    // decimals.
    auto num = [](double v) { return CString::formatFixed(int64_t(roundHalfAway(v * 100.0)), 2); };
    auto add = [&](const char* label, double v) {
        CString line(label);
        line.append(num(v));
        lines.add(line);
    };
    add("FontAscent ", regular->ascent * s * 0.9998);
    add("FontDescent ", regular->descent * s);
    add("FontHeight ", regular->centerHeight * s);
    CString modifier("LineHeightModifier ");
    // The figure is the whole growth of a line, both rounded halves together, followed by the raw
    // modifier and the scale it came from.
    modifier.append(num(2.0 * modifierOffset(s)));
    modifier.appendCStr(" (original ");
    modifier.append(num(m_lineHeightModifier));
    modifier.appendCStr(", winscale ");
    modifier.append(num(s));
    modifier.appendCStr(")");
    lines.add(modifier);
    updateLayout();
    CString size("TextSize ");
    size.append(num(m_maxLineWidth));
    size.appendCStr(" x ");
    size.append(num(m_textHeight));
    lines.add(size);
    add("AvailableHeight ", m_availableHeight);
    add("AlignOffsetY ", m_alignmentV != kAlignVCenter ? 0.0 : (m_availableHeight - m_textHeight) * 0.5);
    for (int32_t p = 0; p < m_paragraphs.count(); ++p) {
        const CParagraph& paragraph = *paragraphAt(p);
        CString prefix("Paragraph[");
        prefix.append(CString::fromInt(p));
        prefix.appendCStr("]");
        CString line = prefix;
        line.appendCStr(".StartY ");
        line.append(num(paragraph.top));
        lines.add(line);
        for (int32_t l = 0; l < paragraph.lines.count(); ++l) {
            const CLine& record = *paragraph.line(l);
            CString linePrefix = prefix;
            linePrefix.appendCStr(".Line[");
            linePrefix.append(CString::fromInt(l));
            linePrefix.appendCStr("]");
            CString top = linePrefix;
            top.appendCStr(".StartY ");
            top.append(num(record.top));
            lines.add(top);
            CString height = linePrefix;
            height.appendCStr(".Height ");
            height.append(num(record.height));
            lines.add(height);
            for (int32_t c = 0; c < record.glyphs.count(); ++c) {
                CString glyph = linePrefix;
                glyph.appendCStr(".Char[");
                glyph.append(CString::fromInt(c));
                glyph.appendCStr("].ShiftY ");
                glyph.append(num(record.glyphs[c].shiftY));
                lines.add(glyph);
            }
        }
    }
}

}  // namespace qel
