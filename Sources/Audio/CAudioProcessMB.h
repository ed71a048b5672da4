// Multiband process: one copy of its definition per band, each port of a band filtered by
// low-pass, high-pass and "pre" processes; the band count follows its parameters, limited to
// the rising crossovers below Nyquist; the band processes are its output children. Made where
// graph construction runs, everything else on the audio thread (arrivals wired then).
#pragma once

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"

namespace qel {

class CAudioProcessMB : public CAudioProcessBase {
public:
    using CProcessRequest = CAudioProcessBuilder::CProcessRequest;

    // How a band's port is wired, fixed when it is connected so that it is undone the same way.
    enum class CPortKind : uint8_t {
        kNone,
        kPassThrough,  // a "multiband-pt-ports" port: straight into the band process
        kUnfiltered,   // a lone band, or the last band after the high-pass chain
        kCrossover,    // low-pass (then "pre") into the band, high-pass on to the next band
        kBandFilter,   // no high-pass definition: the low-pass alone picks the band
    };

    struct CBand : CCheckedObject {
        int32_t index = 0;
        CArray<uint8_t, 64> portActive;
        CArray<CPortKind, 64> portKind;
        CArray<uint8_t, 64> portWired;
        CArray<CAudioProcessBase*, 8> preProcesses;  // by port id; owned
        CArray<CAudioProcessBase*, 8> lpProcesses;
        CArray<CAudioProcessBase*, 8> hpProcesses;
        CArray<CProcessRequest*, 8> preRequests;
        CArray<CProcessRequest*, 8> lpRequests;
        CArray<CProcessRequest*, 8> hpRequests;
        CAudioProcessBase* mod = nullptr;  // owned
        CProcessRequest* modRequest = nullptr;
        bool isModOutput = false;
    };

    CAudioProcessMB();
    // Destroys every band with its processes.
    ~CAudioProcessMB() override;

    CError* init() override;
    void reset() override;
    void update() override;
    void process() override;
    void unlinkAll() override;
    void releasePoolBlocks() override;

    // The band count for a wanted count and the crossover frequencies: the leading
    // crossovers that rise and lie below half the rate, at most `wanted` - 1 of them.
    static int32_t countBands(int32_t wanted, const double* crossovers, int32_t crossoverCount, double rate);

    CString lpName;
    CString hpName;
    CString preName;
    CString modName;
    const CAudioParamStorage* crossoverValues = nullptr;
    int32_t crossoverChangedMask = 0;
    const CAudioParamStorage* bandCountValues = nullptr;
    int32_t bandCountChangedMask = 0;
    CArray<CAudioProcessBase*, 8> children;  // null-terminated; run order
    CArray<uint8_t, 64> portMap;
    CArray<CBand*, 8> bands;  // owned
    CAudioProcessDefBase* preDef = nullptr;
    CAudioProcessDefBase* lpDef = nullptr;
    CAudioProcessDefBase* hpDef = nullptr;
    CArray<int32_t, 16> passThroughPorts;

private:
    int32_t wantedBands();
    void readCrossovers(CArray<double, 16>& out);
    void syncBandPorts(CBand* band, bool last, const CArray<uint8_t, 64>& map);
    void connectBandPort(CBand* band, int32_t port, bool last);
    void disconnectBandPort(CBand* band, int32_t port);
    bool wireBandPort(CBand* band, int32_t port);
    void unwireBandPort(CBand* band, int32_t port);
    void setBandCount(int32_t n);
    void addBand(bool last);
    void takeDownLastBand();
    // `inputLinks`: the links wiring makes into it, made with it by the builder.
    void makeBandProcess(CAudioProcessDefBase* definition, const CString* processName, CBand* band,
                         CAudioProcessBase** slot, CProcessRequest** request, int32_t inputLinks);
    bool growPlaces(CBand* band, int32_t count);
    bool collectDeliveries();
    void rebuildBandChildren();
    CAudioProcessBase* previousHighPass(const CBand* band, int32_t port) const;
};

}  // namespace qel
