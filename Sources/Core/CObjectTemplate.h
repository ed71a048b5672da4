// The stored body of a run-time template: the template's element, borrowed in place from
// definition data that lives as long as the program or copied, with its base type key and a
// reference to the definition's strings. Made by the definition reader; afterwards only read,
// so objects may be made from one template on several threads.
#pragma once

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace qel {

class CXMLData;

class CObjectTemplate : public CCheckedObject {
public:
    CObjectTemplate() = default;
    ~CObjectTemplate() override;
    CObjectTemplate(const CObjectTemplate&) = delete;
    CObjectTemplate& operator=(const CObjectTemplate&) = delete;

    // Takes a reference to the strings.
    void setData(CXMLData* data);
    void setBaseKey(const CString& key) { m_baseKey = key; }
    // The body stays where it is: the caller vouches that it outlives the record.
    void borrowBody(const uint8_t* body, uint32_t length);
    // Inline up to 64 bytes, a pool block beyond.
    void copyBody(const uint8_t* body, uint32_t length);

    CXMLData* data() const { return m_data; }
    const CString& baseKey() const { return m_baseKey; }
    const uint8_t* body() const { return m_body; }
    uint32_t bodyLength() const { return m_bodyLength; }
    bool isBodyBorrowed() const { return m_bodyBorrowed; }
    bool isBodyInline() const { return !m_bodyBorrowed && m_buffer.isInline(); }

    // The record held by a template object; null for any other object.
    static CObjectTemplate* of(const CObject* templateObject);

    // The builder through which the object tree makes objects from these records; start-up
    // installs it, and so does the reader when it stores a record and none is installed.
    static const CObject::CTemplateBuilder& builder();
    static void installBuilder();

private:
    CByteBuffer m_buffer;
    bool m_bodyBorrowed = false;
    const uint8_t* m_body = nullptr;
    CString m_baseKey;
    CXMLData* m_data = nullptr;
    uint32_t m_bodyLength = 0;
};

}  // namespace qel
