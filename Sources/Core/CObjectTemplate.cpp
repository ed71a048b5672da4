/*
 * Makes objects from stored template bodies. A constant table of three callbacks is handed to
 * CObject, which then reaches the records through it; each callback finds its record with `of`.
 * Attributes and children are built in separate passes over the same body. The record either
 * points at the caller's bytes or at its own copy, and it holds a counted reference to the strings
 * the body is read with.
 */
#include "Core/CObjectTemplate.h"

#include "Core/CError.h"
#include "Core/CXMLData.h"

namespace qel {

namespace {

// The result refers into the record, so it is valid only as long as the record; an object without
// one gives the empty string, not an error.
const CString& baseTypeKey(const CObject* templateObject)
{
    const CObjectTemplate* record = CObjectTemplate::of(templateObject);
    return record ? record->baseKey() : CString::empty();
}

CError* build(CObject* object, const CObject* templateObject, bool attributes)
{
    const CObjectTemplate* record = CObjectTemplate::of(templateObject);
    if (!record)
        return QEL_ERROR(nullptr, object->getFullName(),
                         "@qelstr_CObjectTemplate_build_NoRecord Object '%1' is not a run-time template.",
                         templateObject->getFullName());
    // The cursor is a local copy, so the record keeps its start for the next pass.
    const uint8_t* cursor = record->body();
    // A copied body may be freed with its template: templates nested in it copy theirs too.
    CError* e = CObject::buildFromDefinition(object, cursor, record->body() + record->bodyLength(), record->data(),
                                             record->isBodyBorrowed(), false, true, !attributes, attributes);
    return e ? QEL_PASS(e, object->getFullName()) : nullptr;
}

CError* buildAttrs(CObject* object, const CObject* templateObject) { return build(object, templateObject, true); }
CError* buildChilds(CObject* object, const CObject* templateObject) { return build(object, templateObject, false); }

// The entries are positional, and the last two have the same signature: swapping them would still
// compile.
constexpr CObject::CTemplateBuilder kBuilder = {baseTypeKey, buildAttrs, buildChilds};

}  // namespace

CObjectTemplate::~CObjectTemplate()
{
    if (m_data) m_data->release();
}

void CObjectTemplate::setData(CXMLData* data)
{
    // The new reference is taken first: if the same data is set again and this record holds its
    // only reference, releasing first would free it.
    if (data) data->addRef();
    if (m_data) m_data->release();
    m_data = data;
}

void CObjectTemplate::borrowBody(const uint8_t* body, uint32_t length)
{
    m_buffer.resize(0);
    m_bodyBorrowed = true;
    m_body = body;
    m_bodyLength = length;
}

void CObjectTemplate::copyBody(const uint8_t* body, uint32_t length)
{
    m_buffer.assignBytes(body, int(length));
    m_bodyBorrowed = false;
    // Taken after the copy, because assigning may move the buffer's storage.
    m_body = m_buffer.data();
    m_bodyLength = length;
}

CObjectTemplate* CObjectTemplate::of(const CObject* templateObject)
{
    // A null object, an object without a record and a record of another class all give null.
    return templateObject ? dynamic_cast<CObjectTemplate*>(templateObject->templateRecord()) : nullptr;
}

const CObject::CTemplateBuilder& CObjectTemplate::builder() { return kBuilder; }

void CObjectTemplate::installBuilder() { CObject::setTemplateBuilder(&kBuilder); }

}  // namespace qel
