// Named attribute values ordered by name: an object's attribute table and the parameter
// record of an event. Not synchronised: one thread at a time (an event's parameters belong to
// one dispatch at a time).
#pragma once

#include "Core/CAttrValue.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

class CAttrMap : public CMap<CString, CAttrValue> {
public:
    CAttrMap() = default;
    CAttrMap(const CAttrMap& other) = default;
    CAttrMap& operator=(const CAttrMap& other) = default;

    CAttrValue& getOrAdd(const char* name);
    CAttrValue& getOrAddStr(const CString& name);
    CAttrValue* findValue(const char* name) const;
    CAttrValue* findValue(const CString& name) const;

    // Event-parameter helpers: store a typed value under a name.
    void setText(const char* name, const CString& text) { getOrAdd(name).setText(text); }
    void setString(const char* name, const CString& text) { getOrAdd(name).setString(text); }
    void setInt(const char* name, int32_t value) { getOrAdd(name).setInt(value); }
    void setDouble(const char* name, double value) { getOrAdd(name).setDouble(value); }
    void setBool(const char* name, bool value) { getOrAdd(name).setBool(value); }
    void setPtr(const char* name, void* value) { getOrAdd(name).setPtr(value); }

    // Readers give the default when the name is absent or does not convert.
    const CString& getString(const char* name) const;
    int32_t getInt(const char* name, int32_t defaultValue = 0) const;
    double getDouble(const char* name, double defaultValue = 0.0) const;
    bool getBool(const char* name, bool defaultValue = false) const;
};

}  // namespace qel
