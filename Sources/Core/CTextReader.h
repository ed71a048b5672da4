// Reads a whole text file (UTF-8, 8-bit, 16-bit or 32-bit units) into memory and hands it
// out character by character with line and column, plus a small tokenizer: "//" and
// "/* */" comments, "//$" directive lines, backslash escapes, identifiers and strings.
// A reader belongs to one thread at a time.
#pragma once

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Core/CTextPos.h"

namespace qel {

class CError;
class CFileReader;

class CTextReader : public CCheckedObject {
public:
    enum : int32_t { kEncodingUTF8 = 0, kEncoding16 = 1, kEncoding32 = 2, kEncoding8 = 3 };

    CTextReader() = default;
    CTextReader(const CTextReader&) = delete;
    CTextReader& operator=(const CTextReader&) = delete;
    ~CTextReader() override = default;

    // Reads the rest of the file (from its current position) and starts over at line 1
    // with line breaks dropped. Encoding 0 UTF-8, 2 32-bit units, 3 8-bit units, any other
    // value 16-bit units (units in the machine's byte order).
    CError* open(CFileReader& file, bool noComments, int32_t encoding);

    // The next raw character, 0 at the end: carriage returns and indentation dropped,
    // line breaks dropped or kept by the two line-break flags.
    int32_t fetchChar();
    // The next character after comments, directive lines and escapes; 0 at the end.
    CError* readChar(int32_t& c);
    // The rest of a block comment opened at start.
    CError* skipCommentBlock(const CTextPos& start);
    // digits 4 or 8: exactly that many hex digits; -1: as many as follow, at least one.
    CError* readHex(int32_t digits, uint32_t& value, const CTextPos& escape);
    // Letters, '_', the two extra characters (0 for none), and digits after the first.
    CError* parseId(CString& out, CTextPos* pos, int32_t extra1, int32_t extra2);
    // One or more adjacent quoted parts with the same quote character, joined; with
    // allowUnquoted a bare word is taken too.
    CError* parseStr(CString& out, CTextPos* pos, bool allowUnquoted);
    // Letters, digits, '-' and '_' up to any other character; may be empty.
    CError* parseUnquoted(CString& out, CTextPos* pos);

    // Hands c back; the next fetch returns it with this line and column.
    void pushBack(int32_t c, int32_t line, int32_t column);

    // A reader that must see every line break clears both after `open`.
    bool dropNextLineBreak = true;
    bool lineBreakDefault = true;

    const CString& name() const { return m_name; }
    int32_t line() const { return m_line; }
    int32_t column() const { return m_column; }
    CTextPos position() const { return CTextPos{m_line, m_column, &m_name}; }
    bool lastFromEscape() const { return m_lastFromEscape; }

protected:
    // Called right after "//$" with line breaks visible and comments off. The default
    // drops the rest of the line.
    virtual CError* readDirective();

private:
    struct CPushBack {
        int32_t c;
        int32_t line;
        int32_t column;
        int32_t unused;
    };

    int32_t decode();
    void setLineBreaks(bool drop) { dropNextLineBreak = lineBreakDefault = drop; }
    // A message of the form "... (file '%1', line %2, pos %3)." located at sourceLine.
    CError* fail(int sourceLine, const char* message, const CTextPos& at) const;

    bool m_atLineStart = true;
    bool m_noComments = false;
    CString m_name;
    int32_t m_encoding = kEncodingUTF8;
    CByteBuffer m_data;
    const uint8_t* m_cursor = nullptr;
    int32_t m_remaining = 0;
    int32_t m_line = 1;
    int32_t m_column = 0;
    bool m_lineBreakPending = false;
    bool m_inDirective = false;
    bool m_lastFromEscape = false;
    CArray<CPushBack, 4> m_pushBack;
};

}  // namespace qel
