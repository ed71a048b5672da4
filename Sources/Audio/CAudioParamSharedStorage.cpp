/*
 * Checks a storage declaration when it is initialised: both names must be non-empty, and the
 * storage type text selects the application-data store that the object points to afterwards.
 */
#include "Audio/CAudioParamSharedStorage.h"

#include "Core/CAppData.h"
#include "Core/CError.h"

namespace qel {

CError* CAudioParamSharedStorage::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    if (param().isEmpty())
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamSharedStorage_init_InvalidName Invalid parameter name specified.");
    if (dataName().isEmpty())
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamSharedStorage_init_InvalidDataName Invalid shared data name specified.");
    // There is no default type: text other than these three is an error and assigns no store. The
    // names are checked first, so their errors win over a wrong type.
    const CString& type = getAttrString("storage-type");
    if (type.equalsCStr("local"))
        m_store = CAppData::local();
    else if (type.equalsCStr("group"))
        m_store = CAppData::group();
    else if (type.equalsCStr("global"))
        m_store = CAppData::global();
    else
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamSharedStorage_init_InvalidType Invalid storage type \"%1\" specified.", type);
    return nullptr;
}

}  // namespace qel
