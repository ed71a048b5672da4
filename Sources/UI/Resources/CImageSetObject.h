// Tree object ("imageset") holding one image set, loaded from the resource its "file"
// attribute names (embedded first, else a file). Created, loaded and released on the
// user-interface thread; drawing threads read the set it holds.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CImage;
class CImageSet;

class CImageSetObject : public CObject {
public:
    CImageSetObject() = default;
    ~CImageSetObject() override;

    static void registerHandlers(CClassInfo* info);

    // The "file" handler: loads the named set; on failure the previous set stays.
    virtual CError* attrFile(CAttrValue& value);

    // Null until a set was loaded.
    CImageSet* imageSet() const { return m_imageSet; }

    // The image of the named range in the set at `path` (from the shared root); with
    // `fallback`, slot 0 when the range's first number holds no image. Null when there is
    // no such set or image.
    static CImage* findImage(const CString& path, const CString& rangeName, bool fallback);

private:
    CImageSet* m_imageSet = nullptr;
};

}  // namespace qel
