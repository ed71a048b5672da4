// The store for data the maker's programs share: "<maker>/" below the settings folders.
// Built once by the module start-up; any thread may use it (see CAppData).
#pragma once

#include "Core/CAppData.h"

namespace qel {

class CAppDataGlobal : public CAppData {
public:
    // The name prefix of this store's embedded defaults.
    static constexpr const char* kResourcePrefix = "AppDataGlobal_";

    CAppDataGlobal(const CString& maker, const CString& pluginsFolder)
        : CAppData(CString::concat(maker, "/"), CString(), kResourcePrefix)
    {
        (void)pluginsFolder;
    }
};

}  // namespace qel
