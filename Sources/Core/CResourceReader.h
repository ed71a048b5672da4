// Input stream over a named resource: a blob of the embedded resource table, read in place,
// or else the file of that path. Also holds the process-wide map of resource names, filled
// at start-up on the loading thread and only read afterwards; a reader is one thread's.
#pragma once

#include "Core/CPosInputStream.h"
#include "Core/CString.h"

namespace qel {

// One entry of a resource table: the blob is a u32 little-endian size S, then S bytes; the
// name is the exact name the resource is opened by. A table ends with a null blob.
struct CResourceEntry {
    const uint8_t* blob;
    const char* name;
};

// The build's own table, generated into the library qel_resources: only code that links
// that library (the plug-in's start-up) may refer to it.
extern const CResourceEntry embeddedResourceTable[];

class CResourceReader : public CPosInputStream {
public:
    CResourceReader() = default;
    CResourceReader(const CResourceReader&) = delete;
    CResourceReader& operator=(const CResourceReader&) = delete;
    ~CResourceReader() override;

    // Opens the embedded resource of that exact name, else the file of that path (read
    // only). The previous inner stream is discarded first.
    CError* open(const CString& name);

    // The unread bytes of an embedded resource (pointing into the blob itself); null for
    // a file, at the end of the data, and before `open`.
    const uint8_t* getDirectData() override { return m_inner ? m_inner->getDirectData() : nullptr; }
    CError* skip(int32_t n) override { return m_inner ? pass(m_inner->skip(n)) : notOpen(); }
    CError* read(void* dest, int32_t n) override { return m_inner ? pass(m_inner->read(dest, n)) : notOpen(); }
    CError* readSome(void* dest, int32_t* count) override
    {
        return m_inner ? pass(m_inner->readSome(dest, count)) : notOpen();
    }
    CError* getPosition(int64_t& pos) override { return m_inner ? pass(m_inner->getPosition(pos)) : notOpen(); }
    CError* setPosition(int64_t pos) override { return m_inner ? pass(m_inner->setPosition(pos)) : notOpen(); }
    CError* getSize(int64_t& size) override { return m_inner ? pass(m_inner->getSize(size)) : notOpen(); }

    // ---- Resource map --------------------------------------------------------------------
    // Enters every entry of the table up to its null blob: name -> (blob + 4, size). A name
    // entered again keeps its last blob. A null table enters nothing.
    static void registerTable(const CResourceEntry* table);
    // The bytes and size of an embedded resource; false when the name is not in the map.
    static bool findResource(const CString& name, const uint8_t** data, int32_t* size);
    // Empties the map and frees it (unloading; tests). The next registration makes a new one.
    static void clearResources();
    // The table the start-up registers. The module initialiser, which links the generated
    // resources, sets it before the application starts, so that Core needs no generated code.
    static void setEmbeddedTable(const CResourceEntry* table);
    static const CResourceEntry* embeddedTable();

private:
    // Adds the reader's location line to an inner failure; null passes through.
    static CError* pass(CError* error) { return QEL_UNLIKELY(error != nullptr) ? passOn(error) : nullptr; }
    static CError* passOn(CError* error);
    static CError* notOpen();

    CPosInputStream* m_inner = nullptr;
};

}  // namespace qel
