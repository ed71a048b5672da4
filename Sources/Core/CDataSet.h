// Base of objects loaded and saved as a whole through streams (fonts, image sets, stored
// spectra), with ready-made loading from a resource or a byte buffer and saving to a file
// or a byte buffer. A data set belongs to one thread at a time.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/QelDefs.h"

namespace qel {

class CByteBuffer;
class CError;
class CInputStream;
class COutputStream;
class CString;

class CDataSet : public CCheckedObject {
public:
    ~CDataSet() override = default;

    // Four-character identifier whose little-endian bytes spell the kind ("font", "imgs",
    // "aspc"; see qelFourCC).
    virtual uint32_t getTypeId() const = 0;
    virtual CError* load(CInputStream& stream) = 0;
    virtual CError* save(COutputStream& stream) = 0;

    // An embedded resource of that name, else the file of that path.
    CError* loadFromResource(const CString& name);
    CError* loadFromBuffer(const CByteBuffer& buffer);
    // Writes a temporary file beside the target and renames it over the target only when
    // the whole save succeeded: a failed save leaves an existing file as it was.
    CError* saveToFile(const CString& path);
    // On failure the buffer is left unchanged.
    CError* saveToBuffer(CByteBuffer& out);
};

}  // namespace qel
