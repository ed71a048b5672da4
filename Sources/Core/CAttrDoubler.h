// Object ("core:attr-doubler") that copies its own "value" to one named attribute of each of
// its target objects whenever "value" is applied. Targets are kept as paths and looked up on
// every copy, so a target released meanwhile is never touched. Runs on its tree's thread.
#pragma once

#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CAttrDoubler : public CObject {
public:
    CAttrDoubler() = default;
    ~CAttrDoubler() override;

    static void registerHandlers(CClassInfo* info);

    // Reads "target" (paths separated by blanks, each must resolve now) and "attr".
    CError* init() override;
    // The "value" handler: sets "attr" of each target, in order, to this object's "value".
    virtual CError* attrValue(CAttrValue& value);

    int targetCount() const { return m_targets.count(); }
    const CString& targetAttr() const { return m_targetAttr; }

private:
    CStringArray m_targets;  // the paths of "target", resolved again on each copy
    CString m_targetAttr;
};

}  // namespace qel
