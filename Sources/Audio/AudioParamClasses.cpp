/*
 * Ties the tags of the audio definitions to the code that creates and registers the matching
 * classes, and supplies the bytes behind state names that come from a bank list.
 * bindAudioParamClasses walks a constant table once per process, hands each row to
 * CCreatorTables::bind, and then installs loadBankList as a callback in CAudioParamInfo. The
 * callback runs later, when a bank list is wanted, and decides at that moment between an
 * application-data store and the embedded resource. The only state kept here is the once flag; the
 * bindings and the callback live in the classes that receive them.
 */
#include "Audio/AudioParamClasses.h"

#include <mutex>

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilterBypassGroupSoloDef.h"
#include "Audio/CAudioParamFilterBypassMSDef.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioPresetBankList.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CVizExchange.h"
#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Filters/CAudioFilterBypassGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Processes/CModBypassDef.h"
#include "Audio/Processes/CModFilterIIRDef.h"
#include "Audio/Processes/CModMSCoderDef.h"
#include "Audio/Processes/CModMeterCorrDef.h"
#include "Audio/Processes/CModMeterDef.h"
#include "Audio/Processes/CModNodeDef.h"
#include "Audio/Processes/CModOutputDef.h"
#include "Audio/Processes/CModRouterDef.h"
#include "Audio/Processes/CModSpectrumDef.h"
#include "Audio/Processes/CModStatsPeakDef.h"
#include "Audio/Processes/CModStatsRMSDef.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CCreatorTables.h"
#include "Core/CError.h"
#include "Core/CResourceReader.h"

namespace qel {

namespace {

// Each row holds the tag, the function that creates the object and the function that registers its
// handlers. The last row has a null creator and ends the walk in bindAudioParamClasses, so a new
// class must go above it. Many rows name a base class for the registration: the converters other
// than "audio:cvt-enum" share that of CAudioParamConverter, the bypass and Magnus generators that
// of CAudioFilterGen, and the "audio:mod..." rows that of CAudioProcessDefBase. A class with
// handlers of its own needs its own function here, as "audio:cvt-enum" has.
const CCreatorTableEntry kAudioParamClasses[] = {
    {"audio:param", QEL_CREATOR(CAudioParamDef), CAudioParamDef::registerHandlers},
    {"audio:audio-env", QEL_CREATOR(CAudioEnv), CAudioEnv::registerHandlers},
    {"audio:cctable", QEL_CREATOR(CAudioCCTable), CAudioCCTable::registerHandlers},
    {"audio:ext-param", QEL_CREATOR(CAudioExtParam), CAudioExtParam::registerHandlers},
    {"audio:ext-param-list", QEL_CREATOR(CAudioExtParamList), CAudioExtParamList::registerHandlers},
    {"audio:param-alloc", QEL_CREATOR(CAudioParamAllocDef), CAudioParamAllocDef::registerHandlers},
    {"audio:param-collector", QEL_CREATOR(CAudioParamCollector), CAudioParamCollector::registerHandlers},
    {"audio:param-filter-bypass-group-solo", QEL_CREATOR(CAudioParamFilterBypassGroupSoloDef),
     CAudioParamFilterBypassGroupSoloDef::registerHandlers},
    {"audio:param-filter-bypass-ms", QEL_CREATOR(CAudioParamFilterBypassMSDef),
     CAudioParamFilterBypassMSDef::registerHandlers},
    {"audio:param-remap", QEL_CREATOR(CAudioParamRemapDef), CAudioParamRemapDef::registerHandlers},
    {"audio:param-shared-storage", QEL_CREATOR(CAudioParamSharedStorage), CAudioParamSharedStorage::registerHandlers},
    {"audio:param-registry", QEL_CREATOR(CAudioParamRegistry), CAudioParamRegistry::registerHandlers},
    {"audio:process-def", QEL_CREATOR(CAudioProcessDef), CAudioProcessDef::registerHandlers},
    {"audio:process-bypass-state", QEL_CREATOR(CAudioProcessBypassStateDef),
     CAudioProcessBypassStateDef::registerHandlers},
    {"audio:process-link", QEL_CREATOR(CAudioProcessLinkDef), CAudioProcessLinkDef::registerHandlers},
    {"audio:viz-collector", QEL_CREATOR(CAudioVizCollector), CAudioVizCollector::registerHandlers},
    {"audio:interface-base", QEL_CREATOR(CAudioInterfaceBase), CAudioInterfaceBase::registerHandlers},
    {"audio:interface-client", QEL_CREATOR(CAudioInterfaceClient), CAudioInterfaceClient::registerHandlers},
    {"ui:viz-exchange", QEL_CREATOR(CVizExchange), CVizExchange::registerHandlers},
    {"audio:cvt-bw", QEL_CREATOR(CAudioParamConverterBW), CAudioParamConverter::registerHandlers},
    {"audio:cvt-enum", QEL_CREATOR(CAudioParamConverterEnum), CAudioParamConverterEnum::registerHandlers},
    {"audio:cvt-freq", QEL_CREATOR(CAudioParamConverterFreq), CAudioParamConverter::registerHandlers},
    {"audio:cvt-gain", QEL_CREATOR(CAudioParamConverterGain), CAudioParamConverter::registerHandlers},
    {"audio:cvt-percent", QEL_CREATOR(CAudioParamConverterPercent), CAudioParamConverter::registerHandlers},
    {"audio:cvt-real", QEL_CREATOR(CAudioParamConverterReal), CAudioParamConverter::registerHandlers},
    {"audio:cvt-text", QEL_CREATOR(CAudioParamConverterText), CAudioParamConverter::registerHandlers},
    {"audio:cvt-time", QEL_CREATOR(CAudioParamConverterTime), CAudioParamConverter::registerHandlers},
    {"audio:fltgen-array", QEL_CREATOR(CAudioFilterGenArray), CAudioFilterGenArray::registerHandlers},
    {"audio:fltgen-array-item", QEL_CREATOR(CAudioFilterGenArrayItem), CAudioFilterGenArrayItem::registerHandlers},
    {"audio:fltgen-bypass", QEL_CREATOR(CAudioFilterBypassGen), CAudioFilterGen::registerHandlers},
    {"audio:fltgen-magnus", QEL_CREATOR(CAudioFilterMagnusGen), CAudioFilterGen::registerHandlers},
    {"audio:modBypass", QEL_CREATOR(CModBypassDef), CAudioProcessDefBase::registerHandlers},
    {"audio:modFilterIIR", QEL_CREATOR(CModFilterIIRDef), CAudioProcessDefBase::registerHandlers},
    {"audio:modMSCoder", QEL_CREATOR(CModMSCoderDef), CAudioProcessDefBase::registerHandlers},
    {"audio:modMeter", QEL_CREATOR(CModMeterDef), CAudioProcessDefBase::registerHandlers},
    {"audio:modMeterCorr", QEL_CREATOR(CModMeterCorrDef), CAudioProcessDefBase::registerHandlers},
    {"audio:modNode", QEL_CREATOR(CModNodeDef), CAudioProcessDefBase::registerHandlers},
    {"audio:modOutput", QEL_CREATOR(CModOutputDef), CAudioProcessDefBase::registerHandlers},
    {"audio:modRouter", QEL_CREATOR(CModRouterDef), CAudioProcessDefBase::registerHandlers},
    {"audio:modSpectrum", QEL_CREATOR(CModSpectrumDef), CAudioProcessDefBase::registerHandlers},
    {"audio:modStatsPeak", QEL_CREATOR(CModStatsPeakDef), CAudioProcessDefBase::registerHandlers},
    {"audio:modStatsRMS", QEL_CREATOR(CModStatsRMSDef), CAudioProcessDefBase::registerHandlers},
    {"", nullptr, nullptr},
};

// State names taken from a bank list ("@item") read the application-data stores. Before the
// stores exist (a program that starts only the application) the embedded default is all
// there is.
void loadBankList(bool globalStore, const CString& itemName, CByteBuffer& out)
{
    // The store is looked up on every call and not when the loader is installed, so the loader can
    // be set before the stores exist and uses them once they do. When there is one, the embedded
    // resource is not consulted here, whatever the store's load yields.
    if (CAppData* store = globalStore ? CAppData::global() : CAppData::local()) {
        store->load(itemName, out, CAudioPresetBankList::kBlockId, false);
        return;
    }
    CResourceReader resource;
    // The prefix keeps the two kinds apart: the same item name leads to one resource for the
    // global store and to another for the local one.
    CString name(globalStore ? CAppDataGlobal::kResourcePrefix : CAppDataLocal::kResourcePrefix);
    name.append(itemName);
    CError* e = resource.open(name);
    // Read only after a successful open, so e holds the first failure. The block id is the same
    // one the store path uses, which means both sources deliver the same kind of block.
    if (!e) e = resource.readCompressedData(out, CAudioPresetBankList::kBlockId);
    if (e) {
        CError::release(e);
        // The function has no way to return an error, so a failure shows as an empty buffer.
        // Assigning a new one also drops anything a read that broke off may have left in it.
        out = CByteBuffer();
    }
}

}  // namespace

CError* bindAudioParamClasses()
{
    // Shared by all callers: if two threads arrive together, the second waits in call_once until
    // the first has finished, and so never returns before the binding has been done.
    static std::once_flag once;
    // Belongs to the single call. The lambda may capture it by reference because call_once runs it
    // before returning; a call that finds the work done leaves it null. A failure is thus handed
    // to the one caller that did the binding, and that caller has to deal with it.
    CError* error = nullptr;
    std::call_once(once, [&error] {
        // Ends at the row with the null creator or at the first error. In the second case the rows
        // before the failing one stay bound and those after it are not tried, and the once flag
        // means that no later call resumes the walk.
        for (const CCreatorTableEntry* entry = kAudioParamClasses; entry->creator && !error; ++entry)
            error = CCreatorTables::bind(entry->key, entry->creator, entry->registration);
        // Stands outside the loop, so the loader is installed even if a row failed to bind.
        // Installing it reads nothing yet.
        CAudioParamInfo::setBankListLoader(&loadBankList);
    });
    return error;
}

}  // namespace qel
