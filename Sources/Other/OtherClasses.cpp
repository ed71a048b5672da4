#include "Other/OtherClasses.h"

#include <mutex>

#include "Core/CCreatorTables.h"
#include "Core/CError.h"
#include "Other/CParamInterfaceBaseConnectorUni.h"
#include "Other/CParamInterfaceClientConnectorUni.h"

namespace qel {

namespace {

// A class that lands here also turns its row of the creator tables into a bound row.
const CCreatorTableEntry kOtherClasses[] = {
    {"other:param-interface-base-connector-uni", QEL_CREATOR(CParamInterfaceBaseConnectorUni),
     CParamInterfaceBaseConnectorUni::registerHandlers},
    {"other:param-interface-client-connector-uni", QEL_CREATOR(CParamInterfaceClientConnectorUni),
     CParamInterfaceClientConnectorUni::registerHandlers},
    {"", nullptr, nullptr},
};

}  // namespace

CError* bindOtherClasses()
{
    static std::once_flag once;
    CError* error = nullptr;
    std::call_once(once, [&error] {
        for (const CCreatorTableEntry* entry = kOtherClasses; entry->creator && !error; ++entry)
            error = CCreatorTables::bind(entry->key, entry->creator, entry->registration);
    });
    return error;
}

}  // namespace qel
