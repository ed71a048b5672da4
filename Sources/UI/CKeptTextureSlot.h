// A view's tinted texture kept across frames for one repeated image (CTintedTexture): reset on
// the UI thread by prepareDraw, then checked against the frame's record by the first render
// worker that draws it, the others waiting on its lock; read by every worker after that.
#pragma once

#include <atomic>
#include <memory>

#include "Core/CSpinLock.h"
#include "Other/CTintedTexture.h"

namespace qel {

struct CPreparedImageLayers;

class CKeptTextureSlot {
public:
    // Whether this frame may draw from the kept texture: a layer of a shipped set's texture
    // (its scaled copies never change while they live) prepared alone. UI thread.
    void reset(bool eligible) { m_state.store(eligible ? kUnchecked : kRecord, std::memory_order_release); }
    // The kept texture for this frame's record when its copies, repeated across and down, abut
    // (each pixel set once); null to draw the record. Render workers.
    const CTintedTexture* forFrame(const CPreparedImageLayers& prepared);
    // The texture last kept (null before any); tests look at it.
    const CTintedTexture* texture() const { return m_texture.get(); }

    // Whether views draw from kept textures (on unless a test compares with the records).
    static bool keeps() { return s_keeps.load(std::memory_order_relaxed); }
    static void setKeeps(bool on) { s_keeps.store(on, std::memory_order_relaxed); }

private:
    enum : int32_t { kUnchecked, kKept, kRecord };

    std::unique_ptr<CTintedTexture> m_texture;
    CSpinLock m_lock;
    std::atomic<int32_t> m_state{kRecord};
    static inline std::atomic<bool> s_keeps{true};
};

}  // namespace qel
