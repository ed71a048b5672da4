/*
 * Turns a text file held in memory into characters, names and strings for a parser. `decode` takes
 * one code point from the bytes, `fetchChar` adds pushed-back characters, line and column counting
 * and the dropping of indentation and line breaks, and `readChar` removes comments and resolves
 * escapes; `parseId`, `parseStr` and `parseUnquoted` build on that. Code 0 stands for the end of
 * the text at each level. `open` must succeed first. The layers share a push-back stack, which
 * hands the character after a token to the next call, and the line break setting, which the
 * parsers switch while they work.
 */
#include "Core/CTextReader.h"

#include <cstring>

#include "Core/CError.h"
#include "Core/CFileReader.h"

namespace qel {

namespace {

// The underscore counts as a letter; letters outside ASCII do not, so they end a name unless given
// to `parseId` as an extra character.
inline bool isLetter(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline bool isDigit(int32_t c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything but a hex digit, code 0 included, so the end of the text also ends a run
// of digits.
inline int32_t hexValue(int32_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// `sourceLine` is the place in this code that raised the error, `at` the place in the text. Name,
// line and column fill %1, %2 and %3 in that order, so messages must use them that way.
CError* CTextReader::fail(int sourceLine, const char* message, const CTextPos& at) const
{
    return CError::add(nullptr, QEL_SOURCE_PATH, sourceLine, CString::empty(), message, m_name,
                       CString::fromInt(at.line), CString::fromInt(at.column));
}

CError* CTextReader::open(CFileReader& file, bool noComments, int32_t encoding)
{
    m_name = file.name();
    m_noComments = noComments;
    // An unknown encoding value is read as `kEncoding16`.
    m_encoding = encoding == kEncodingUTF8 || encoding == kEncoding32 || encoding == kEncoding8 ? encoding
                                                                                                 : kEncoding16;
    int32_t size = 0;
    if (CError* e = file.getSizeInt(size)) return QEL_PASS(e, CString::empty());
    // The size counts from the start; a file already read from holds less.
    int64_t pos = 0;
    if (CError* e = file.getPosition(pos)) return QEL_PASS(e, CString::empty());
    // Example: 100 bytes with 30 already read leave 70; a position at or past the end leaves 0.
    if (pos > 0) size = pos < size ? size - int32_t(pos) : 0;

    m_data.resize(0);
    m_data.resize(size);
    // A failed allocation shows only here: as a wrong length, or as data still inline although the
    // size exceeds the inline space.
    if (m_data.length() != size || (size > CByteBuffer::kInlineBytes && m_data.isInline())) {
        m_data.resize(0);
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CTextReader_open_NoMemory Out of memory reading file '%1' (%2 bytes).", m_name,
                         CString::fromInt(size));
    }
    m_cursor = m_data.data();
    // Stays zero until the read succeeds, so that a failed read leaves no bytes for `decode` to
    // hand out.
    m_remaining = 0;
    if (CError* e = file.read(m_data.data(), size)) return QEL_PASS(e, CString::empty());
    m_remaining = size;
    m_atLineStart = true;
    m_line = 1;
    // `fetchChar` counts up before it returns a character, so the first one stands at column 1.
    m_column = 0;
    m_lineBreakPending = false;
    m_inDirective = false;
    m_lastFromEscape = false;
    setLineBreaks(true);
    return nullptr;
}

// A zero character, a character cut short and the end of the bytes all return 0 without moving
// past that point, so further calls give 0 again.
int32_t CTextReader::decode()
{
    const uint8_t* p = m_cursor;
    switch (m_encoding) {
    case kEncoding8:
        if (m_remaining < 1 || p[0] == 0) return 0;
        ++m_cursor;
        --m_remaining;
        return p[0];
    case kEncoding32: {
        if (m_remaining < 4) return 0;
        int32_t c;
        // memcpy takes the bytes in the machine's own order and asks for no alignment of the
        // cursor.
        std::memcpy(&c, p, 4);
        if (c == 0) return 0;
        m_cursor += 4;
        m_remaining -= 4;
        return c;
    }
    case kEncoding16: {
        if (m_remaining < 2) return 0;
        // Units are taken unsigned: code points up to 0xFFFF, never a negative code.
        uint16_t u;
        std::memcpy(&u, p, 2);
        if (u == 0) return 0;
        m_cursor += 2;
        m_remaining -= 2;
        return u;
    }
    default:
        break;
    }
    for (;;) {
        if (m_remaining < 1) return 0;
        p = m_cursor;
        const uint32_t lead = p[0];
        int32_t need;
        int32_t c;
        if (lead < 0x80) {
            if (lead == 0) return 0;
            need = 1;
            c = int32_t(lead);
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            need = 2;
            if (m_remaining < need) return 0;
            // Example: bytes C3 A9 give 3 << 6 | 0x29 = 0xE9.
            c = int32_t((lead & 0x1F) << 6 | (p[1] & 0x3Fu));
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 3;
            if (m_remaining < need) return 0;
            c = int32_t((lead & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu));
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            need = 4;
            if (m_remaining < need) return 0;
            c = int32_t((lead & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu));
        } else {
            // A stray continuation byte or an impossible lead: skipped.
            ++m_cursor;
            --m_remaining;
            continue;
        }
        m_cursor += need;
        m_remaining -= need;
        return c;
    }
}

// Last in, first out. The character keeps its own position, so that messages stay right when it is
// read again.
void CTextReader::pushBack(int32_t c, int32_t line, int32_t column)
{
    if (CPushBack* slot = m_pushBack.addNew()) *slot = CPushBack{c, line, column, 0};
}

int32_t CTextReader::fetchChar()
{
    for (;;) {
        int32_t c;
        // The position comes from the entry, not from counting, but the character passes the blank
        // and line break tests below again, under the settings now in force.
        if (m_pushBack.count() > 0) {
            const CPushBack entry = m_pushBack.last();
            m_pushBack.removeAt(m_pushBack.count() - 1);
            c = entry.c;
            m_line = entry.line;
            m_column = entry.column;
        } else {
            c = decode();
            if (c == 0) return 0;
            // The line number moves on only with the first character after a break, so the break
            // itself still belongs to the line it ends.
            if (m_lineBreakPending) {
                ++m_line;
                m_column = 1;
                m_lineBreakPending = false;
            } else {
                ++m_column;
            }
        }
        // Carriage returns vanish, so CR LF arrives as a single 10.
        if (c == 13) continue;
        if (c == 9) {
            // Rounds the column up to a multiple of 4: 5 becomes 5 + 3 = 8, while 8 stays 8, so a
            // pushed-back tab keeps its column when read again.
            m_column += (-m_column) & 3;
            if (m_atLineStart) continue;
            return c;
        }
        if (c == 10) {
            m_lineBreakPending = true;
            m_atLineStart = true;
            // `dropNextLineBreak` holds for one break and then falls back to the default. The next
            // line's indentation goes as well: with the break dropped, "ab" and an indented "cd"
            // read as abcd.
            const bool drop = dropNextLineBreak;
            dropNextLineBreak = lineBreakDefault;
            if (drop) continue;
            return c;
        }
        // The flag lasts through the leading blanks and ends at the first other character. Parsers
        // set it by hand to skip blanks before a token.
        if (m_atLineStart) {
            if (c == 32) continue;
            m_atLineStart = false;
        }
        return c;
    }
}

CError* CTextReader::readDirective()
{
    // Line breaks must be switched on by the caller, as `readChar` does; otherwise the loop would
    // run on to the end of the text.
    for (int32_t c = fetchChar(); c != 0 && c != 10; c = fetchChar()) {
    }
    return nullptr;
}

// Loops until a character is left after comments and continuations. A plain end of the text comes
// out as 0 without an error, so callers must test for it.
CError* CTextReader::readChar(int32_t& out)
{
    for (;;) {
        int32_t c = fetchChar();
        if (c == '/' && !m_noComments && !m_inDirective) {
            const CTextPos slash = position();
            const bool savedDefault = lineBreakDefault;
            // The break has to be visible here: if it were dropped, a line comment would run on
            // over the next line.
            setLineBreaks(false);
            const int32_t c2 = fetchChar();
            if (c2 == '/') {
                int32_t c3 = fetchChar();
                if (c3 == '$') {
                    m_inDirective = true;
                    if (CError* e = readDirective()) return QEL_PASS(e, CString::empty());
                    m_inDirective = false;
                } else {
                    while (c3 != 10 && c3 != 0) c3 = fetchChar();
                }
                setLineBreaks(savedDefault);
                continue;
            }
            if (c2 == '*') {
                if (CError* e = skipCommentBlock(slash)) return QEL_PASS(e, CString::empty());
                setLineBreaks(savedDefault);
                continue;
            }
            setLineBreaks(savedDefault);
            // A lone slash: the character read ahead goes back with its own position, and the
            // current position returns to the slash, so that `position()` fits the character
            // handed out.
            pushBack(c2, m_line, m_column);
            m_line = slash.line;
            m_column = slash.column;
            m_lastFromEscape = false;
            out = '/';
            return nullptr;
        }
        if (c != '\\') {
            m_lastFromEscape = false;
            out = c;
            return nullptr;
        }

        const CTextPos backslash = position();
        const bool savedDefault = lineBreakDefault;
        setLineBreaks(false);
        const int32_t e = fetchChar();
        setLineBreaks(savedDefault);
        // Lets `parseStr` tell an escaped quote or line feed, which is content, from a real one.
        m_lastFromEscape = true;
        switch (e) {
        case 0:
            return fail(__LINE__, "@qelstr_CTextReader_readChar_PrematureEOF Premature end of file (file '%1', line %2, pos %3).",
                        backslash);
        case ' ':
        case '\t':
        case 10:
            // A continuation: the line break ending the next line goes too.
            dropNextLineBreak = true;
            continue;
        case 'b':
            out = 8;
            return nullptr;
        case 'n':
            out = 10;
            return nullptr;
        case 'r':
            out = 13;
            return nullptr;
        case 't':
            out = 9;
            return nullptr;
        case 'u':
        case 'U':
        case 'x': {
            uint32_t value = 0;
            if (CError* err = readHex(e == 'u' ? 4 : e == 'U' ? 8 : -1, value, backslash))
                return QEL_PASS(err, CString::empty());
            out = int32_t(value);
            return nullptr;
        }
        // Any other character stands for itself, such as a quote or a second backslash.
        default:
            out = e;
            return nullptr;
        }
    }
}

CError* CTextReader::skipCommentBlock(const CTextPos& start)
{
    // Starts at 0 because the opening star is already consumed: a slash right after it does not
    // close the comment.
    int32_t prev = 0;
    for (;;) {
        const int32_t c = fetchChar();
        if (c == 0)
            return fail(__LINE__,
                "@qelstr_CTextReader_skipCommentBlock_UnfinishedComment Unfinished comment (file '%1', line %2, pos %3).",
                start);
        if (prev == '*' && c == '/') break;
        prev = c;
    }
    // Blanks after the comment are skipped like indentation.
    m_atLineStart = true;
    return nullptr;
}

CError* CTextReader::readHex(int32_t digits, uint32_t& value, const CTextPos& escape)
{
    uint32_t v = 0;
    int32_t count = 0;
    for (;;) {
        const int32_t c = fetchChar();
        const int32_t d = hexValue(c);
        if (d < 0) {
            // A fixed count allows no shorter run. With -1 the first other character ends the
            // number and goes back for the next read.
            if (digits > 0)
                return fail(__LINE__,
                    "@qelstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file '%1', line %2, pos %3).",
                    escape);
            pushBack(c, m_line, m_column);
            if (count == 0)
                return fail(__LINE__, "@qelstr_CTextReader_readHex_EmptyHexValue Empty hexadecimal value (file '%1', line %2, pos %3).",
                            escape);
            value = v;
            return nullptr;
        }
        // Example: digits 4 and 1 give 0 * 16 + 4 = 4, then 4 * 16 + 1 = 65.
        v = v * 16 + uint32_t(d);
        if (++count == digits) {
            value = v;
            return nullptr;
        }
    }
}

// Reads through `readChar`, so comments and blanks before the name are skipped and `pos` receives
// the place of its first character. Digits are accepted from the second character on.
CError* CTextReader::parseId(CString& out, CTextPos* pos, int32_t extra1, int32_t extra2)
{
    out.clear();
    const bool savedDefault = lineBreakDefault;
    setLineBreaks(false);
    m_atLineStart = true;
    for (;;) {
        int32_t c = 0;
        if (CError* e = readChar(c)) return QEL_PASS(e, CString::empty());
        // The test against 0 keeps the end of the text from matching an extra character of 0,
        // which would extend the name without end.
        const bool idChar = isLetter(c) || (c != 0 && (c == extra1 || c == extra2));
        if (out.isEmpty()) {
            if (pos) *pos = position();
            if (idChar) {
                out.appendCodePoint(uint32_t(c));
                continue;
            }
            if (isDigit(c))
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CTextReader_parseId_InvalidChar Invalid character '%1' encountered (file '%2', line %3, pos %4).",
                                 CString::fromInt(c), m_name, CString::fromInt(m_line), CString::fromInt(m_column));
            return fail(__LINE__, "@qelstr_CTextReader_parseId_prematureEOF Premature end of file (file '%1', line %2, pos %3).",
                        position());
        }
        if (idChar || isDigit(c)) {
            out.appendCodePoint(uint32_t(c));
            continue;
        }
        // The character after the name goes back for the next read. A line break does so only if
        // the caller wants to see breaks; otherwise it is used up here.
        if (!(c == 10 && savedDefault)) pushBack(c, m_line, m_column);
        setLineBreaks(savedDefault);
        return nullptr;
    }
}

// Joins adjacent quoted parts into one text, so "ab" "cd" gives abcd. Later parts must use the
// quote character of the first; comments may stand between them.
CError* CTextReader::parseStr(CString& out, CTextPos* pos, bool allowUnquoted)
{
    out.clear();
    const bool savedNoComments = m_noComments;
    const bool savedDefault = lineBreakDefault;
    setLineBreaks(false);
    int32_t quote = '"';
    int32_t parts = 0;
    for (;;) {
        // Skips blanks before a part. Reading the opening quote clears the flag, so blanks right
        // after that quote are kept.
        m_atLineStart = true;
        int32_t c = 0;
        if (CError* e = readChar(c)) return QEL_PASS(e, CString::empty());
        // An escaped quote is an ordinary character here: it neither opens nor joins a part.
        if ((c == '"' || c == '\'') && (parts == 0 || c == quote) && !m_lastFromEscape) {
            quote = c;
            if (parts == 0 && pos) *pos = position();
            // Slashes inside quotes are content, so comments are off until the closing quote.
            m_noComments = true;
            ++parts;
            for (;;) {
                if (CError* e = readChar(c)) return QEL_PASS(e, CString::empty());
                // Must come before the tests below: an escaped quote would otherwise end the part,
                // and an escaped line feed would count as an unfinished line.
                if (m_lastFromEscape) {
                    out.appendCodePoint(uint32_t(c));
                    continue;
                }
                if (c == quote) break;
                if (c == 10)
                    return fail(__LINE__,
                        "@qelstr_CTextReader_parseStr_UnfinishedLine Unfinished line when reading string (file '%1', line %2, pos %3).",
                        position());
                if (c == 0)
                    return fail(__LINE__,
                        "@qelstr_CTextReader_parseStr_PrematureEOF Premature end of file when reading string (file '%1', line %2, pos %3).",
                        position());
                out.appendCodePoint(uint32_t(c));
            }
            m_noComments = savedNoComments;
            continue;
        }
        if (parts > 0) {
            // Where the caller ignores line breaks, the next part may stand on a later line;
            // otherwise the break ends the string and goes back.
            if (c == 10 && savedDefault) continue;
            pushBack(c, m_line, m_column);
            break;
        }
        if (!allowUnquoted)
            return fail(__LINE__,
                "@qelstr_CTextReader_parseStr_StringStartExpected String's starting quote expected (file '%1', line %2, pos %3).",
                position());
        // `parseUnquoted` starts from the beginning, so it has to see this character again.
        pushBack(c, m_line, m_column);
        if (CError* e = parseUnquoted(out, pos)) return QEL_PASS(e, CString::empty());
        break;
    }
    setLineBreaks(savedDefault);
    return nullptr;
}

// Takes letters, digits, underscores and '-', so 1.5 gives "1" and leaves ".5" unread. If the
// first character does not fit, the result is empty and no error is raised. It does not arrange
// for leading blanks to be skipped; `parseStr` has done that before the call.
CError* CTextReader::parseUnquoted(CString& out, CTextPos* pos)
{
    out.clear();
    const bool savedDefault = lineBreakDefault;
    setLineBreaks(false);
    bool first = true;
    for (;;) {
        int32_t c = 0;
        if (CError* e = readChar(c)) return QEL_PASS(e, CString::empty());
        if (first && pos) *pos = position();
        first = false;
        // A line break that ends the word is consumed; other ending characters go back below.
        if (c == 0 || c == 10) break;
        if (isLetter(c) || isDigit(c) || c == '-') {
            out.appendCodePoint(uint32_t(c));
            continue;
        }
        pushBack(c, m_line, m_column);
        break;
    }
    setLineBreaks(savedDefault);
    return nullptr;
}

}  // namespace qel
