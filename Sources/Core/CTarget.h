// Typed reference from an owner object to another object of its tree, named by a path and
// looked up again on every use, so a replaced or renamed object is noticed at the next call.
// A member of its owner; used on the owner tree's thread only. Instantiate for a pointer type.
#pragma once

#include "Core/CObject.h"
#include "Core/CTargetBase.h"

namespace qel {

template <typename P>
class CTarget;

template <typename T>
class CTarget<T*> : public CTargetBase {
public:
    // `receiver` (default: the owner) runs `changeEvent` whenever the object found changes,
    // and once here. With an attribute name the path is that attribute of the owner, else
    // `defaultPath`. May be called again when the path changes: the listens move along.
    void init(CObject* owner, const CString& defaultPath, const CString& changeEvent = CString::empty(),
              CObject* receiver = nullptr, const CString& attrName = CString::empty())
    {
        m_target = nullptr;
        setTargetObject(nullptr);
        bind(owner, defaultPath, changeEvent, receiver, attrName);
    }

    // Looks the object up now; anything that is not a T counts as not found.
    T* resolve()
    {
        if (!owner()) {
            if (required) logNotFound();
            return nullptr;
        }
        CObject* found = lookUp();
        T* typed = found ? dynamic_cast<T*>(found) : nullptr;
        if (typed != m_target) {
            m_target = typed;
            setTargetObject(typed ? found : nullptr);
            onTargetChanged();
        }
        if (required && !m_target) logNotFound();
        return m_target;
    }

    // `resolve`, with a logged complaint when there is nothing; the caller must cope with null.
    T* get()
    {
        if (T* t = resolve()) return t;
        logNullUsage();
        return nullptr;
    }

    // The result of the last resolution; it may have been released since.
    T* cached() const { return m_target; }

    void reset()
    {
        CTargetBase::reset();
        m_target = nullptr;
    }

private:
    T* m_target = nullptr;
};

}  // namespace qel
