// The frame-rate row ("ui:selector-fps"): one button per rate of its title list, the one equal
// to its "value" (bound to the shared frame rate) marked; a click stores the clicked title as
// the shared rate, which every window's render timer follows. User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/Controls/CSelector.h"

namespace qel {

class CSharedAttribute;

class CSelectorFPS : public CSelector {
public:
    CSelectorFPS() = default;
    ~CSelectorFPS() override;

    CError* initChilds() override;
    CError* setActiveButton(int32_t index, bool byUser) override;
    virtual CError* attrValue(CAttrValue& value);

    static void registerHandlers(CClassInfo* info);

    // Marks the first button whose title reads as "value"; none when no title does.
    CError* updateActiveFromValue();

private:
    CTarget<CSharedAttribute*> m_sharedAttribute;
};

}  // namespace qel
