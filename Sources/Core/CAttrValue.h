// A typed attribute value (bool, double, int, text, pointer or empty) that converts on demand
// between bool, double, int and text and caches each converted form. Not synchronised: reads
// write the cache, so a value is used by one thread at a time (its object tree's thread).
#pragma once

#include "Core/CClassInfo.h"
#include "Core/CString.h"
#include "Core/QelDefs.h"

namespace qel {

class CAttrValue {
public:
    enum Type : uint8_t { kBool = 0, kDouble = 1, kInt = 2, kText = 3, kPointer = 4, kEmpty = 5 };
    enum Flag : uint8_t {
        kHasBool = 0x01,
        kHasDouble = 0x02,
        kHasInt = 0x04,
        kHasText = 0x08,
        kHasPointer = 0x10,
        kQueued = 0x20,
        kResolved = 0x40,
    };

    CAttrValue() = default;
    // A new value takes the type and every valid form; its handler and queue state start clear.
    CAttrValue(const CAttrValue& other);
    // Assignment copies the type and forms; the queue link, handler and their bits stay.
    CAttrValue& operator=(const CAttrValue& other);
    ~CAttrValue() = default;

    // Text that reads back exactly as a decimal int becomes an int, "true"/"false" a bool,
    // other non-empty text stays text, the empty text makes the value empty.
    void setString(const CString& text);
    void setText(const CString& text);  // text as it is, whatever it looks like
    void setBool(bool value);
    void setInt(int32_t value);
    void setDouble(double value);
    void setPtr(void* value);
    void setEmpty();

    Type type() const { return Type(m_type); }
    uint8_t flags() const { return m_flags; }
    bool isEmpty() const { return m_type == kEmpty; }

    // Each reader converts once and caches; `ok` is cleared when the value does not convert
    // and the default (false, 0, 0.0, empty text, null) comes back.
    bool getBool(bool* ok = nullptr) const;
    int32_t getInt(bool* ok = nullptr) const;
    double getDouble(bool* ok = nullptr) const;
    const CString& getString(bool* ok = nullptr) const;
    void* getPtr() const;

    // Handler cache and the owning object's pending list.
    bool isResolved() const { return (m_flags & kResolved) != 0; }
    bool isQueued() const { return (m_flags & kQueued) != 0; }
    CAttrHandler handler() const { return m_handler; }
    void setHandler(CAttrHandler handler)
    {
        m_handler = handler;
        m_flags |= kResolved;
    }
    void setQueued(bool queued) { m_flags = queued ? (m_flags | kQueued) : (m_flags & ~kQueued); }
    CAttrValue* nextQueued() const { return m_next; }
    void setNextQueued(CAttrValue* next) { m_next = next; }

private:
    static constexpr uint8_t kFormBits = kHasBool | kHasDouble | kHasInt | kHasText | kHasPointer;
    void store(Type type, uint8_t formBit)
    {
        m_type = type;
        m_flags = uint8_t((m_flags & ~kFormBits) | formBit);
    }
    void copyForms(const CAttrValue& other);

    CAttrValue* m_next = nullptr;
    CAttrHandler m_handler = nullptr;  // null with kResolved set: the class has none
    mutable double m_double = 0.0;
    void* m_ptr = nullptr;
    mutable int32_t m_int = 0;
    mutable CString m_text;
    mutable bool m_bool = false;
    uint8_t m_type = kEmpty;
    mutable uint8_t m_flags = 0;
};

}  // namespace qel
