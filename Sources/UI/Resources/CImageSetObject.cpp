/*
 * Loads an image set when the "file" attribute is handled and gives out images from sets found by
 * path. attrFile swaps the owned set after the new one has loaded completely, and findImage
 * returns a pointer into the set without passing ownership.
 */
#include "UI/Resources/CImageSetObject.h"

#include "Core/CAttrValue.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Other/CImageSet.h"

namespace qel {

CImageSetObject::~CImageSetObject() { delete m_imageSet; }

void CImageSetObject::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "file", CImageSetObject, attrFile);
}

CError* CImageSetObject::attrFile(CAttrValue& value)
{
    if (isReadOnly()) return nullptr;
    const CString name = value.getString();
    // An empty name counts as success and leaves the current set in place.
    if (name.isEmpty()) return nullptr;
    auto* loaded = new CImageSet();
    if (!loaded)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CImageSetObject_attrFile_NoMemory No memory for image set '%1'.", name);
    if (CError* e = loaded->loadFromResource(name)) {
        delete loaded;
        return QEL_ERROR(e, getFullName(), "@qelstr_CImageSetObject_attrFile_LoadError Unable to load image set '%1'.",
                         name);
    }
    delete m_imageSet;
    m_imageSet = loaded;
    return nullptr;
}

CImage* CImageSetObject::findImage(const CString& path, const CString& rangeName, bool fallback)
{
    CObject* shared = sharedRoot();
    auto* object = shared ? dynamic_cast<CImageSetObject*>(shared->findObject(path)) : nullptr;
    if (!object || !object->m_imageSet) return nullptr;
    const CImageSet& set = *object->m_imageSet;
    const int32_t index = set.getRangeIndex(rangeName);
    // An index below 0, past the end or on an empty slot falls through: with 4 slots, index 4
    // gives slot 0 if fallback is set, else null.
    if (index >= 0 && index < set.imageCount() && set.image(index)) return set.image(index);
    return fallback && set.imageCount() > 0 ? set.image(0) : nullptr;
}

}  // namespace qel
