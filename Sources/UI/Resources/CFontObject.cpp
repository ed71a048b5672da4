/*
 * Turns the style children into loaded faces kept in a fixed row of slots. initChilds runs the
 * base class step first, then fits the array to kFaceCount and picks a slot by matching the
 * child's name against a table. The array owns the faces, so a replaced face is deleted at once
 * and the destructor deletes the rest.
 */
#include "UI/Resources/CFontObject.h"

#include "Core/CError.h"
#include "Other/CFont.h"

namespace qel {

namespace {

// In the order of the Face enum, since the position found here is the slot: "italic" sits at 2,
// which is kItalic.
const char* const kStyleNames[CFontObject::kFaceCount] = {"bold", "bold-italic", "italic", "regular", "superscript"};

}  // namespace

CFontObject::~CFontObject()
{
    for (int i = m_faces.count() - 1; i >= 0; --i) delete face(i);
}

CError* CFontObject::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    while (m_faces.count() > kFaceCount) {
        delete face(m_faces.count() - 1);
        m_faces.removeAt(m_faces.count() - 1);
    }
    while (m_faces.count() < kFaceCount) {
        // A count that did not grow is how a failed append shows; without the test this loop would
        // not end.
        const int before = m_faces.count();
        m_faces.append(nullptr);
        if (m_faces.count() == before)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CFontObject_initChilds_NoMemory No memory for the font faces.");
    }
    for (int i = 0; i < childCount(); ++i) {
        const CObject* child = childAt(i);
        if (!child->getAttrBool("is-font-style")) continue;
        const CString style = child->getShortName();
        int32_t index = -1;
        for (int32_t s = 0; s < kFaceCount && index < 0; ++s)
            if (style.equalsCStr(kStyleNames[s])) index = s;
        if (index < 0)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.", style);
        const CString& file = child->getAttrString("file");
        auto* loaded = new CFont();
        if (!loaded)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CFontObject_initChilds_NoMemory No memory for the font faces.");
        // Loaded aside: a face that fails halfway must not replace a working one.
        if (CError* e = loaded->loadFromResource(file)) {
            delete loaded;
            return QEL_ERROR(e, getFullName(), "@qelstr_CFontObject_initChilds_LoadError Unable to load font '%1'.",
                             file);
        }
        // Null for a slot still empty, which delete accepts.
        delete face(index);
        m_faces[index] = loaded;
    }
    return nullptr;
}

}  // namespace qel
