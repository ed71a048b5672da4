// One instance of the shipped plug-in for the benchmarks: the module entered once in a private
// settings folder, an instance set up as a host sets it up (stereo 48 kHz, active) with every
// analyser the editor shows listened to. Benchmark code; one thread.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Audio/CAudioVizCollector.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/CModuleSteps.h"
#include "../../Support/BenchSupport.h"
#include "Core/CSystem.h"

namespace qelbench {

class CBenchWrapper : public qel::CAudioWrapper {
public:
    void onExtParamChanged(int32_t, double) override {}
    void notifyProgramChange(const qel::CUpdateInfo*) override {}
    void hostBeginEdit(int32_t) override {}
    void hostEndEdit(int32_t) override {}
};

inline void enterModule()
{
    static bool entered = [] {
        useOwnSettingsFolder("qel-wrapper-bench");
        return qel::CModuleSteps::enter();
    }();
    (void)entered;
}

inline std::unique_ptr<CBenchWrapper> makeInstance()
{
    std::unique_ptr<CBenchWrapper> w(new CBenchWrapper());
    check(w->init(), "the instance's init");
    w->startProcessing();
    w->setSampleRate(48000.0);
    w->setChannelCounts(2, 0, 2);
    w->setInputFormat(false, false);
    w->setOutputFormat(false, false);
    qel::CStringArray names;
    names.add(qel::CString("L"));
    names.add(qel::CString("R"));
    w->setHostChannelNames(names, qel::CStringArray());
    w->activate();
    return w;
}

// The analysers the editor listens to.
inline void listenAsTheEditor(qel::CAudioWrapper& w)
{
    qel::CAudioVizCollector* viz = w.vizCollector();
    for (const char* name : {"plugin.modMain.modSpectrum", "plugin.modMain.modMeterOut", "plugin.modMain.modMeterIODiff",
                             "plugin.modMain.modCorrelation.modMeterRLDiff",
                             "plugin.modMain.modCorrelation.modMeterCorr", "plugin.modMain.modVIRN.modStatsPeak",
                             "plugin.modMain.modVIRN.modStatsRMS"})
        viz->addOwnListener(viz->getVizEntry(qel::CString(name)));
}

}  // namespace qelbench
