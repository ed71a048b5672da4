// Buffered line reader for text files in UTF-8, 8-bit, 16-bit or 32-bit units: the file
// is read through one buffer refilled with `readSome`, and handed out line by line, none
// longer than a bound. A reader belongs to one thread at a time.
#pragma once

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CFileReader.h"
#include "Core/CString.h"

namespace qel {

class CError;
class CInputStream;

class CTextReaderLine : public CCheckedObject {
public:
    enum : int32_t { kEncodingUTF8 = 0, kEncoding8 = 1, kEncoding16 = 2, kEncoding32 = 3 };
    // Far beyond any line of the tables and lists read this way: a file without line feeds
    // is refused after this much, not held whole in memory.
    static constexpr int32_t kDefaultMaxLineLength = 1 << 20;

    // The interface of the four line readers.
    class CLineReaderBase : public CCheckedObject {
    public:
        ~CLineReaderBase() override = default;
        // The next getChar fills the buffer (its length is the capacity) from the stream.
        virtual CError* setSource(CInputStream* stream, CByteBuffer* buffer) = 0;
        // One line without its line feed, carriage returns dropped; the terminator is
        // 10 after a line feed and 0 when the data ended or a zero character came. A line
        // of more than the bound's characters (carriage returns counted) fails: the line
        // holds its first characters, and reading on goes on inside it.
        virtual CError* readLine(CString& line, int32_t& terminator) = 0;

        // A bound below 1 is the default.
        void setMaxLength(int32_t characters) { m_maxLength = characters > 0 ? characters : kDefaultMaxLineLength; }
        int32_t maxLength() const { return m_maxLength; }
        // After a failed readLine: whether the line was longer than the bound.
        bool lineTooLong() const { return m_tooLong; }
        // After the terminator 0: whether a zero character ended the line, not the end of the data.
        bool stoppedAtZero() const { return m_stoppedAtZero; }

    protected:
        int32_t m_maxLength = kDefaultMaxLineLength;
        bool m_tooLong = false;
        bool m_stoppedAtZero = false;
    };

    // Decoding state shared by the four character readers; the stream and the buffer
    // belong to the owner.
    class CCharReader {
    public:
        CError* fillBuffer();

    protected:
        // Refills until at least n bytes are buffered or the stream has no more; false
        // when fewer than n remain.
        CError* ensure(int32_t n, bool& enough);

        CInputStream* m_stream = nullptr;
        CByteBuffer* m_buffer = nullptr;
        const uint8_t* m_cursor = nullptr;
        int32_t m_remaining = 0;
        // A read of the stream that returned nothing: the data ended.
        bool m_ended = false;
        // The last getChar gave 0 for the end of the data, not for a zero in it.
        bool m_atEnd = false;
    };

    // Bytes as 8-bit characters (0..255).
    class CCharReaderASCII : public CCharReader {
    public:
        CError* getChar(int32_t& c);
    };
    // 16-bit units in the machine's byte order, taken unsigned.
    class CCharReader16 : public CCharReader {
    public:
        CError* getChar(int32_t& c);
    };
    // 32-bit units in the machine's byte order.
    class CCharReader32 : public CCharReader {
    public:
        CError* getChar(int32_t& c);
    };
    // Lenient UTF-8: continuation bits untested, stray bytes skipped; sequences that
    // straddle two fills decode whole.
    class CCharReaderUTF8 : public CCharReader {
    public:
        CError* getChar(int32_t& c);

    private:
        // The code, 0 for a zero byte, -1 when the buffer holds too little.
        int32_t decode();
    };

    template <typename TCharReader>
    class CLineReader : public CLineReaderBase, public TCharReader {
    public:
        CError* setSource(CInputStream* stream, CByteBuffer* buffer) override;
        CError* readLine(CString& line, int32_t& terminator) override;
    };

    class CLineReaderUTF8 : public CLineReader<CCharReaderUTF8> {};
    class CLineReaderASCII : public CLineReader<CCharReaderASCII> {};
    class CLineReader16 : public CLineReader<CCharReader16> {};
    class CLineReader32 : public CLineReader<CCharReader32> {};

    CTextReaderLine() = default;
    CTextReaderLine(const CTextReaderLine&) = delete;
    CTextReaderLine& operator=(const CTextReaderLine&) = delete;
    // Closes the file; a failure of the close is logged and dropped.
    ~CTextReaderLine() override;

    // Encoding 0 UTF-8, 1 8-bit, 2 16-bit, any other value 32-bit. The line reader is
    // replaced only when the encoding changes. Lines are bounded as `setMaxLength` says.
    CError* open(const CString& path, int32_t encoding, int32_t bufferSize,
                 int32_t maxLineLength = kDefaultMaxLineLength);
    // Reads until the terminator is 0.
    CError* readLine(CString& line, int32_t& terminator);

    CLineReaderBase* lineReader() const { return m_lineReader; }
    CFileReader& file() { return m_file; }

private:
    int32_t m_encoding = -1;
    CByteBuffer m_buffer;
    CFileReader m_file;
    CLineReaderBase* m_lineReader = nullptr;
};

extern template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReaderUTF8>;
extern template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReaderASCII>;
extern template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReader16>;
extern template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReader32>;

}  // namespace qel
