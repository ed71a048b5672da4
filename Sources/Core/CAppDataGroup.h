// The store for data the maker's audio plug-ins share: "<maker>/Audio Plug-Ins/".
// Built once by the module start-up; any thread may use it (see CAppData).
#pragma once

#include "Core/CAppData.h"

namespace qel {

class CAppDataGroup : public CAppData {
public:
    CAppDataGroup(const CString& maker, const CString& pluginsFolder)
        : CAppData(joined(maker, pluginsFolder), CString(), "AppDataGroup_")
    {
    }

private:
    static CString joined(const CString& maker, const CString& pluginsFolder)
    {
        CString folder = CString::concat(maker, "/");
        folder.append(pluginsFolder);
        folder.appendChar('/');
        return folder;
    }
};

}  // namespace qel
