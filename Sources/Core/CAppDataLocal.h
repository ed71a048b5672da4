// The store for this product's own data: "<maker>/Audio Plug-Ins/<product>/", with a
// "<product>/" folder beside the bundle as a further source. Built once by the module
// start-up; any thread may use it (see CAppData).
#pragma once

#include "Core/CAppData.h"

namespace qel {

class CAppDataLocal : public CAppData {
public:
    // The name prefix of this store's embedded defaults.
    static constexpr const char* kResourcePrefix = "AppDataLocal_";

    CAppDataLocal(const CString& maker, const CString& pluginsFolder, const CString& product)
        : CAppData(joined(maker, pluginsFolder, product), CString::concat(product, "/"), kResourcePrefix)
    {
    }

private:
    static CString joined(const CString& maker, const CString& pluginsFolder, const CString& product)
    {
        CString folder = CString::concat(maker, "/");
        folder.append(pluginsFolder);
        folder.appendChar('/');
        folder.append(product);
        folder.appendChar('/');
        return folder;
    }
};

}  // namespace qel
