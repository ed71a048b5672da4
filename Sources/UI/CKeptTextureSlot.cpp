#include "UI/CKeptTextureSlot.h"

#include <new>

#include "Other/CPreparedImage.h"
#include "UI/CPreparedImageLayers.h"

namespace qel {

const CTintedTexture* CKeptTextureSlot::forFrame(const CPreparedImageLayers& prepared)
{
    int32_t state = m_state.load(std::memory_order_acquire);
    if (state == kUnchecked) {
        CSpinLock::CGuard guard(m_lock);
        state = m_state.load(std::memory_order_relaxed);
        if (state == kUnchecked) {
            // The record is finished by the window's prepare pass, after prepareDraw.
            const CPreparedImage* record =
                prepared.layerCount == 1 && prepared.layers.count() > 0 ? prepared.layers[0] : nullptr;
            int32_t w = 0, h = 0;
            if (record) CTintedTexture::drawnSize(*record, &w, &h);
            const bool abutting = w > 0 && w == prepared.width && h == prepared.height &&
                                  record->geometry.offsetX == 0 && record->geometry.offsetY == 0;
            if (abutting && !m_texture) m_texture.reset(new (std::nothrow) CTintedTexture());
            state = abutting && m_texture && m_texture->update(*record) ? kKept : kRecord;
            m_state.store(state, std::memory_order_release);
        }
    }
    return state == kKept ? m_texture.get() : nullptr;
}

}  // namespace qel
