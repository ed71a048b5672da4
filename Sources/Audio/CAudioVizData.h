// Base of the visualisation records: one measurement that a module fills on the audio thread
// and the collector carries to the user interface (and to other instances through export
// slots), with the framed record reader and the copy. A record is written by one thread
// before it is posted; after that only the collector touches refCount, next, time and
// sourceSlot, under the locks of the collector and the export slot table.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CMemPool.h"
#include "Core/QelDefs.h"

namespace qel {

class CError;
class CInputStream;
class COutputStream;

class CAudioVizData : public CCheckedObject {
public:
    enum : int32_t { kTypeMeter = 0, kTypeInfo = 1, kTypePlain = 2, kTypeSpectrum = 3, kTypeVScope = 4, kTypeLoudness = 5 };
    static constexpr int32_t kBaseBodyBytes = 24;
    static constexpr int32_t kGroupCount = 8;

    // Records are the audio thread's droppable work: there a record comes from the memory
    // pool's kept blocks or not at all (null: it goes unpublished), never from the system
    // allocator.
    static void* operator new(std::size_t size) noexcept { return CMemPool::allocKept(size); }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* block) noexcept
    {
        if (block) CMemPool::free(block);
    }
    static void operator delete(void*, void*) noexcept {}

    CAudioVizData() : CAudioVizData(kTypePlain) {}
    ~CAudioVizData() override = default;
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;

    // The body: every class writes the base fields first, then its own.
    virtual CError* write(COutputStream& stream) const;
    virtual CError* read(CInputStream& stream);

    // A new record of the class of a type code (refCount 1); null for a code without a class
    // of its own (2 and unknown codes) or when out of memory.
    static CAudioVizData* create(int32_t typeCode);
    // A copy of every field with refCount 1 and no link; a class this code does not know
    // gives a plain record (type code 2) with the base fields. Null when out of memory.
    static CAudioVizData* clone(const CAudioVizData& source);

    // Type code, body length, body: the body goes through a temporary buffer first, so the
    // length is exact.
    static CError* writeFramed(COutputStream& stream, const CAudioVizData& record);
    // Reads one framed record. The body must be exactly as long as its declared length and
    // its counts must fit in it. On success `slot` holds the new record, or null for a type
    // code without a class (its body skipped); the record it held before is destroyed. On
    // failure `slot` keeps what it held.
    static CError* readRecord(CInputStream& stream, CAudioVizData*& slot);

    // Reference counting: a record starts with one reference. `dropRef` gives one up and
    // tells whether it was the last (the caller then destroys the record); shared records
    // change their count only under the lock of their export slot.
    void addRef() { ++refCount; }
    bool dropRef()
    {
        if (refCount < 2) return true;
        --refCount;
        return false;
    }

    int32_t typeCode;
    int32_t channel = 0;
    int32_t group = 0;
    int32_t position = 0;
    double time = 0.0;
    int32_t sourceSlot = -1;
    int32_t refCount = 1;
    CAudioVizData* next = nullptr;

protected:
    explicit CAudioVizData(int32_t code) : typeCode(code) {}
    // Copies the fields of a source of the same class (base fields here); false when the
    // copy's storage cannot be had.
    virtual bool copyFrom(const CAudioVizData& source);
};

}  // namespace qel
