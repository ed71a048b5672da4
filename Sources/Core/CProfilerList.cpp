/*
 * Keeps a two-way table of names and numbers that `open` loads from a text file, `getIndex`
 * extends in memory and `save` writes back. `m_names` owns the strings, while `m_numbers` points
 * at its keys, so the two must be changed together through `enter` and `clearTables`. With a
 * non-negative wait, the list file stays open between `open` and `save`, and `save` then writes
 * through it.
 */
#include "Core/CProfilerList.h"

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CTextReader.h"
#include "Core/CTextWriter.h"

namespace qel {

namespace {
constexpr int32_t kLockPauseMs = 10;
}

CProfilerList::CProfilerList(const CString& path) : m_path(path) {}

CProfilerList::~CProfilerList()
{
    delete m_listFile;  // closes and unlocks
    clearTables();
}

void CProfilerList::clearTables()
{
    // Numbers point into the names' keys: they go first.
    m_numbers.clear();
    m_names.clear();
    m_highest = -1;
}

const CString* CProfilerList::nameOf(int32_t number) const
{
    auto* node = m_numbers.find(number);
    return node ? node->value : nullptr;
}

void CProfilerList::enter(const CString& name, int32_t number)
{
    auto* nameNode = m_names.findOrInsert(name);
    if (!nameNode) return;
    // A name entered again takes the new number. The address of the map's own key is stored below,
    // not that of `name`, which may be a caller's temporary.
    nameNode->value = number;
    auto* numberNode = m_numbers.findOrInsert(number);
    if (numberNode) numberNode->value = &nameNode->key;
    if (number > m_highest) m_highest = number;
}

CError* CProfilerList::closeListFile()
{
    // The error is held before the reader is deleted, so the member is reset whether or not
    // closing worked. Needs a non-null `m_listFile`.
    CError* e = m_listFile->close();
    delete m_listFile;
    m_listFile = nullptr;
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CError* CProfilerList::open(int32_t waitMs)
{
    clearTables();
    delete m_listFile;
    m_listFile = new CFileReader();
    if (!m_listFile)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CProfilerList_open_NoMemory Out of memory.");
    if (CError* e = m_listFile->open(m_path, true)) return QEL_PASS(e, CString::empty());

    bool locked = false;
    if (CError* e = m_listFile->lock(locked, waitMs, kLockPauseMs)) return QEL_PASS(e, CString::empty());
    // No error but no lock either: the wait ran out.
    if (!locked) {
        if (CError* e = closeListFile()) return QEL_PASS(e, CString::empty());
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CProfilerList_open File was not locked.");
    }

    CTextReader reader;
    if (CError* e = reader.open(*m_listFile, false, CTextReader::kEncodingUTF8)) return QEL_PASS(e, CString::empty());
    reader.dropNextLineBreak = false;
    reader.lineBreakDefault = false;

    CString token;
    CString name;
    int32_t number = 0;
    int32_t fields = 0;
    for (;;) {
        const int32_t c = reader.fetchChar();
        // A field ends at ';', at a line break or at 0, the end of the text. For "3;abc" and a
        // line break, ';' stores 3 as the number, and the break stores "abc" as the name and
        // enters the pair.
        if (c != ';' && c != '\n' && c != 0) {
            token.appendCodePoint(uint32_t(c));
            continue;
        }
        // An empty token counts only before ';', so blank lines add no field and no entry. Fields
        // after the second are counted but ignored.
        if (!token.isEmpty() || c == ';') {
            if (fields == 0)
                number = token.toInt(0);
            else if (fields == 1)
                name = token;
            ++fields;
        }
        if ((c == '\n' || c == 0) && fields > 0) {
            enter(name, number);
            name.clear();
            fields = 0;
        }
        token.clear();
        // Tested last, so a final line without a line break is still entered.
        if (c == 0) break;
    }

    if (waitMs < 0)
        if (CError* e = closeListFile()) return QEL_PASS(e, CString::empty());
    return nullptr;
}

int32_t CProfilerList::getIndex(const CString& name)
{
    if (auto* node = m_names.find(name)) return node->value;
    // Gaps are not filled: with 0 and 5 in use, the next name gets 6.
    const int32_t number = m_highest + 1;
    enter(name, number);
    return number;
}

CError* CProfilerList::save()
{
    CTextWriter writer("\n");
    // A file still held from `open` is handed to the writer; otherwise the path is opened anew.
    if (m_listFile) {
        if (CError* e = writer.openInherited(*m_listFile)) return QEL_PASS(e, CString::empty());
    } else {
        if (CError* e = writer.open(m_path)) return QEL_PASS(e, CString::empty());
    }
    for (auto& node : m_numbers) {
        // Builds the form that `open` parses, such as "3;abc".
        CString line = CString::fromInt(node.key);
        line.appendChar(';');
        line.append(*node.value);
        if (CError* e = writer.writeLine(line, true)) return QEL_PASS(e, CString::empty());
    }
    if (CError* e = writer.close(true)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
