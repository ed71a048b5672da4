// The host's audio thread while its editor is open: blocks of a signal processed through an
// instance at real-time pace, each block when its time comes, as a host's audio callback
// does. start and stop: the host's main thread; the fill runs on the feed's own thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace host {

class RealtimeFeed {
public:
    // Writes `frames` samples into each channel (the vectors hold at least that many).
    using Fill = std::function<void(std::vector<std::vector<float>>& channels, int frames)>;

    RealtimeFeed() = default;
    ~RealtimeFeed() { stop(); }
    RealtimeFeed(const RealtimeFeed&) = delete;
    RealtimeFeed& operator=(const RealtimeFeed&) = delete;

    // Sets the instance up for `rate` and `block` frames, activates it and starts the thread
    // (buses as negotiated: `channels` in and out). False when the instance refuses.
    bool start(Steinberg::Vst::IComponent* component, Steinberg::Vst::IAudioProcessor* processor, double rate,
               int channels, int block, Fill fill);
    // Joins the thread, then stops and deactivates the instance. Idempotent.
    void stop();

    bool running() const { return m_thread.joinable(); }
    // A host that suspends an idle track: no more blocks, the instance stays active.
    void setPaused(bool paused) { m_paused.store(paused, std::memory_order_relaxed); }
    long blocks() const { return m_blocks.load(std::memory_order_relaxed); }
    // Blocks whose time had passed before the previous one was done (the machine fell behind).
    long lateBlocks() const { return m_late.load(std::memory_order_relaxed); }
    // The CPU time the feed's thread has used so far (the host's audio work and the
    // instance's processing), in seconds; 0 while it does not run. The host's main thread.
    double cpuSeconds();

private:
    void run();

    Steinberg::Vst::IComponent* m_component = nullptr;
    Steinberg::Vst::IAudioProcessor* m_processor = nullptr;
    double m_rate = 48000.0;
    int m_channels = 2;
    int m_block = 512;
    Fill m_fill;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<long> m_blocks{0};
    std::atomic<long> m_late{0};
};

}  // namespace host
