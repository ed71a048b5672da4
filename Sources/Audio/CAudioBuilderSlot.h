// Holds one thing a module needs that only a thread allowed to wait or allocate may make
// (FFT plans, working memory sized by parameters): asked for on the audio thread, made by the
// instance's builder while it defers (in place otherwise), picked up in a later block, and
// retired through the builder again. T provides `static T* make(int64_t key)`, `static void
// destroy(T*)` and `bool fits(int64_t key) const`. Audio thread of the instance; the
// destructor on whichever thread destroys the module.
#pragma once

#include "Audio/CAudioProcessBuilder.h"
#include "Audio/CAudioProcessContext.h"

namespace qel {

template <class T>
class CAudioBuilderSlot {
public:
    CAudioBuilderSlot() = default;
    // A request still queued is given up; a finished one and the current T are destroyed.
    ~CAudioBuilderSlot()
    {
        if (CMakeRequest* r = m_request) {
            m_request = nullptr;
            if (!r->abandon()) {
                T::destroy(r->result);
                delete r;
            }
        }
        T::destroy(m_current);
    }
    CAudioBuilderSlot(const CAudioBuilderSlot&) = delete;
    CAudioBuilderSlot& operator=(const CAudioBuilderSlot&) = delete;

    T* get() const { return m_current; }
    bool isPending() const { return m_request != nullptr; }

    // True when the current T fits `key`. Otherwise one is asked for: made here when the
    // builder does not defer (a failure leaves none), else queued for the builder (one request
    // at a time; `collect` takes it over) and false is returned meanwhile.
    bool want(CAudioProcessContext* context, int64_t key)
    {
        if (m_current && m_current->fits(key)) return true;
        if (!CAudioProcessBuilder::isDeferred(context)) {
            T* made = T::make(key);
            T::destroy(m_current);
            m_current = made;
            return made != nullptr;
        }
        // A size that could not be made is not asked for again until the key changes.
        if (m_request || (m_failed && key == m_failedKey)) return false;
        if (auto* r = new CMakeRequest(key)) {
            m_request = r;
            context->builder->submit(r);
        }
        return false;
    }

    // Takes over what the builder finished: true when a T fitting `key` came into place (the
    // previous one is retired). One made for an older key is retired and asked for again.
    bool collect(CAudioProcessContext* context, int64_t key)
    {
        CMakeRequest* r = m_request;
        if (!r || !r->isDone()) return false;
        m_request = nullptr;
        T* made = r->result;
        const int64_t madeKey = r->key;
        delete r;
        m_failed = !made;
        m_failedKey = madeKey;
        if (!made) return false;
        if (!made->fits(key)) {
            retire(context, made);
            want(context, key);
            return false;
        }
        retire(context, m_current);
        m_current = made;
        return true;
    }

private:
    class CMakeRequest : public CAudioProcessBuilder::CRequest {
    public:
        explicit CMakeRequest(int64_t k) : key(k) {}
        void fulfil() override { result = T::make(key); }
        void discard() override
        {
            T::destroy(result);
            result = nullptr;
        }
        int64_t key;
        T* result = nullptr;
    };
    class CRetireRequest : public CAudioProcessBuilder::CRequest {
    public:
        explicit CRetireRequest(T* old) : item(old) { isOneWay = true; }
        void fulfil() override { T::destroy(item); }
        T* item;
    };

    // Destroys a T the module no longer uses: on the builder's thread while it defers.
    static void retire(CAudioProcessContext* context, T* old)
    {
        if (!old) return;
        if (CAudioProcessBuilder::isDeferred(context)) {
            if (auto* r = new CRetireRequest(old)) {
                context->builder->submit(r);
                return;
            }
        }
        T::destroy(old);
    }

    T* m_current = nullptr;
    CMakeRequest* m_request = nullptr;
    bool m_failed = false;
    int64_t m_failedKey = 0;
};

}  // namespace qel
