// Real-time FFT analyser of one channel: windowed frames every hop, bin magnitudes folded
// into a main and an optional second curve by their averaging modes, published at the user
// interface's frame rate. Hosted by the "audio:modSpectrum" process; audio thread (see
// CAudioModule). The plan, window and arrays of an FFT size and window type are made off the
// audio thread while the builder defers; until they arrive the module publishes nothing.
#pragma once

#include <atomic>

#include "Audio/CAudioBuilderSlot.h"
#include "Audio/CAudioModule.h"
#include "Audio/CAudioVizCollector.h"

namespace qel {

struct CFFTPlan;
class CAudioVizDataSpectrum;

// Fills n values of window `type` (0 Hann, 1 Blackman, 2 Hi-Res, 3 Dome; others as Hann),
// scaled so that a sinusoid of amplitude a centred on a bin reads about a / sqrt(2).
void makeFFTWindow(int32_t type, double* w, int32_t n);

class CModSpectrumModule : public CAudioModule {
public:
    enum : int32_t { kBlockSize, kWindow, kOverlap, kAvgTime, kType, kReset, kSecType, kSecEnable, kParamCount };
    enum : int32_t { kModeRtAvg, kModeMax, kModeAvg, kModeRtMax, kModeRtSigma };
    static constexpr int32_t kMinOrder = 6;
    static constexpr int32_t kMaxOrder = 16;
    // Spectrum records of one size kept ready for the audio thread, whose storage is large.
    static constexpr int kRecordReserve = 16;

    // Where a frame is transformed and its magnitudes made.
    struct CWork {
        double* frame;       // size
        double* magnitudes;  // bins
    };
    // A frame and its magnitudes of one order, shared by the stores of that order. Taken on the
    // audio threads by whoever gets `busy` first; made and let go only where stores are.
    struct CSharedWork {
        CSharedWork* next;
        int64_t key;  // the order
        int32_t users;
        std::atomic<bool> busy;
        CWork work;
    };
    // The plan, the window and the arrays of one FFT order and window type in one memory
    // block (the window and the shared work apart); any thread but the audio thread makes and
    // destroys it, computing the window and clearing the arrays there, so that a restart on a
    // fresh store has nothing of size n to do.
    struct CStore {
        int32_t order;
        int32_t size;
        int32_t windowType;
        bool fresh;  // as made: window computed, arrays cleared; the first set-up takes it as is
        CFFTPlan* plan;
        double* frame;       // size: the transform's scratch while the shared one is taken
        const double* window;  // size; shared by the stores of this order and window type
        double* ring;        // the newest size samples; a frame is read across the ring's end
        double* acc;         // bins
        double* mean;        // bins
        double* secAcc;      // bins
        double* secMean;     // bins
        double* magnitudes;  // bins, likewise
        // frame and magnitudes of the order, shared by every store of it: whoever transforms
        // first takes it, the others meanwhile work in their own (see takeWork)
        CSharedWork* shared;

        // What a store is asked for by: its order and window type.
        static int64_t key(int32_t order, int32_t windowType) { return int64_t(windowType) * 256 + order; }
        // Null when the plan or the memory cannot be had.
        static CStore* make(int64_t key);
        static void destroy(CStore* store);
        bool fits(int64_t wanted) const { return key(order, windowType) == wanted; }
        // The shared frame and magnitudes when nobody holds them, else the store's own; never
        // waits. A stereo analyser's channels transform one after the other in one area that
        // stays in the caches instead of two. Hand the area back with giveWork.
        CWork takeWork();
        void giveWork(const CWork& work);
    };

    CModSpectrumModule() = default;
    // Returns the plan to the pool and frees the arrays; a set-up still queued is given up.
    ~CModSpectrumModule() override = default;

    void init() override;
    void prepare() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // Plan, window and cleared arrays for the current order and window; requests them from
    // the builder when the pair has none yet.
    void setupFFT();
    // Folds the current frame's magnitudes of bins [begin, end) into one curve; with `out`,
    // writes the curve as published there in the same pass (times `scale`: a plain average
    // divided by its frame count).
    void accumulate(double* curve, int32_t curveMode, double scale, double* runningMean, const double* magnitudes,
                    double* out, int32_t begin, int32_t end);
    // A record of the main or second curve's settings with room for its bins; null when the
    // kept blocks have none now or nobody would receive it (the frame then goes unpublished).
    CAudioVizDataSpectrum* makeRecord(bool second);

    // Whether frames can be analysed: the store of the current order and window is in place.
    bool isReady() const { return store && store->fits(storeKey()); }
    bool isSetupPending() const { return setup.isPending(); }

    CParamSlot params[kParamCount];
    int32_t fftOrder = 11;
    int32_t blockSize = 2048;
    int32_t windowType = 0;
    double hopFraction = 0.5;
    double avgTime = 0.3;
    double time = 0.0;
    double resetTime = 0.0;
    int32_t frameCount = 0;
    int32_t framesPerPublish = 0;
    int32_t mode = 0;
    bool secEnabled = false;
    int32_t secMode = 0;
    CAudioVizCollector::CVizEntry* vizEntry = nullptr;
    CAudioVizCollector::CVizEntry* secVizEntry = nullptr;
    CAudioBuilderSlot<CStore> setup;
    CStore* store = nullptr;  // setup's current one
    int32_t hop = 1024;
    int32_t hopCountdown = 0;
    int32_t ringPos = 0;
    int32_t binCount = 1025;
    double alpha = 0.0;
    double alpha2 = 0.0;
    int32_t avgCount = 0;
    int32_t secAvgCount = 0;
    bool isConfigured = false;  // after the first full update

private:
    int64_t storeKey() const { return CStore::key(fftOrder, windowType); }
    void restart();
    void analyseFrame();
    double param(int32_t index, double builtIn) const { return readParam(params[index].values, builtIn); }
};

}  // namespace qel
