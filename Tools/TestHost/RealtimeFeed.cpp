#include "RealtimeFeed.h"

#include <pthread.h>
#include <time.h>

#include <chrono>

#include "HostCalls.h"

namespace host {

using namespace Steinberg;
using namespace Steinberg::Vst;

bool RealtimeFeed::start(IComponent* component, IAudioProcessor* processor, double rate, int channels, int block,
                         Fill fill)
{
    stop();
    if (!component || !processor || rate <= 0.0 || channels < 1 || block < 1 || !fill) return false;
    ProcessSetup setup{kRealtime, kSample32, block, rate};
    if (processor->setupProcessing(setup) != kResultOk) return false;
    if (component->setActive(true) != kResultOk) return false;
    processor->setProcessing(true);
    m_component = component;
    m_processor = processor;
    m_rate = rate;
    m_channels = channels;
    m_block = block;
    m_fill = std::move(fill);
    m_stop = false;
    m_paused = false;
    m_blocks = 0;
    m_late = 0;
    m_thread = std::thread([this] { run(); });
    return true;
}

void RealtimeFeed::stop()
{
    if (!m_thread.joinable()) return;
    m_stop = true;
    m_thread.join();
    m_processor->setProcessing(false);
    m_component->setActive(false);
    m_fill = nullptr;
}

double RealtimeFeed::cpuSeconds()
{
    if (!m_thread.joinable()) return 0.0;
    clockid_t clock;
    timespec ts;
    if (pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0.0;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void RealtimeFeed::run()
{
    const std::vector<float> silence(static_cast<size_t>(m_block), 0.0f);
    std::vector<std::vector<float>> in(static_cast<size_t>(m_channels), silence);
    std::vector<std::vector<float>> out(static_cast<size_t>(m_channels), silence);
    std::vector<float*> inPtr(static_cast<size_t>(m_channels)), outPtr(static_cast<size_t>(m_channels));
    for (int c = 0; c < m_channels; ++c) {
        inPtr[static_cast<size_t>(c)] = in[static_cast<size_t>(c)].data();
        outPtr[static_cast<size_t>(c)] = out[static_cast<size_t>(c)].data();
    }
    ProcessCall call(inPtr.data(), outPtr.data(), m_channels);
    call.setTransport(m_rate);

    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(m_block / m_rate));
    auto due = clock::now();
    while (!m_stop.load(std::memory_order_relaxed)) {
        if (m_paused.load(std::memory_order_relaxed)) {
            due = clock::now() + period;
            std::this_thread::sleep_until(due);
            continue;
        }
        m_fill(in, m_block);
        call.process(m_processor, m_block, int64(m_blocks.load(std::memory_order_relaxed)) * m_block);
        m_blocks.fetch_add(1, std::memory_order_relaxed);
        due += period;
        const auto now = clock::now();
        if (now > due) {
            // Behind: a host drops the lost time rather than catching up in a burst.
            m_late.fetch_add(1, std::memory_order_relaxed);
            due = now;
        } else {
            std::this_thread::sleep_until(due);
        }
    }
}

}  // namespace host
