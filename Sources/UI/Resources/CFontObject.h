// Tree object ("font") holding up to five faces of a bitmap font, one per style child
// (a child with "is-font-style" true, named after its style, whose "file" names the font
// resource). Built on the user-interface thread; drawing threads read the faces.
#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace qel {

class CFont;

class CFontObject : public CObject {
public:
    enum Face : int32_t { kBold = 0, kBoldItalic = 1, kItalic = 2, kRegular = 3, kSuperscript = 4, kFaceCount = 5 };

    CFontObject() = default;
    ~CFontObject() override;

    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // Loads a face for every style child, in child order; a later child of the same style
    // replaces an earlier face. Stops at the first unknown style or failing load; a face
    // that fails to load keeps the slot's previous face.
    CError* initChilds() override;

    // Exactly kFaceCount entries after initChilds; null where no style supplied a face.
    const CPtrArray& faces() const { return m_faces; }
    CFont* face(int32_t index) const
    {
        return index >= 0 && index < m_faces.count() ? static_cast<CFont*>(m_faces[index]) : nullptr;
    }

private:
    CPtrArray m_faces;  // owned CFont
};

}  // namespace qel
