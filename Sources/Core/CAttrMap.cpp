#include "Core/CAttrMap.h"

namespace qel {

namespace {

// The order of CString::compare, against the bytes of a C string, so that lookups by a
// literal name need no temporary string.
int compareKey(const CString& key, const char* name)
{
    const auto* p = reinterpret_cast<const uint8_t*>(name);
    const int n = key.length();
    if (!key.isWide()) {
        const uint8_t* k = key.data8();
        for (int i = 0;; ++i) {
            if (i == n) return p[i] ? -1 : 0;
            if (k[i] != p[i]) return k[i] < p[i] ? -1 : 1;  // a terminator in name is smaller
        }
    }
    const uint32_t* k = key.data32();
    for (int i = 0;; ++i) {
        if (i == n) return p[i] ? -1 : 0;
        if (!p[i]) return 1;
        if (k[i] != p[i]) return k[i] < p[i] ? -1 : 1;
    }
}

}  // namespace

CAttrValue& CAttrMap::getOrAdd(const char* name)
{
    if (CAttrValue* v = findValue(name)) return *v;
    // Out of memory: a stand-in nobody keeps (the map's own).
    return (*this)[CString(name)];
}

CAttrValue& CAttrMap::getOrAddStr(const CString& name) { return (*this)[name]; }

CAttrValue* CAttrMap::findValue(const char* name) const
{
    Node* n = root();
    while (n) {
        int c = compareKey(n->key, name);
        if (c == 0) return &n->value;
        n = c > 0 ? n->left : n->right;
    }
    return nullptr;
}

CAttrValue* CAttrMap::findValue(const CString& name) const
{
    Node* n = find(name);
    return n ? &n->value : nullptr;
}

const CString& CAttrMap::getString(const char* name) const
{
    CAttrValue* v = findValue(name);
    return v ? v->getString() : CString::empty();
}

int32_t CAttrMap::getInt(const char* name, int32_t defaultValue) const
{
    CAttrValue* v = findValue(name);
    bool ok = false;
    int32_t n = v ? v->getInt(&ok) : 0;
    return ok ? n : defaultValue;
}

double CAttrMap::getDouble(const char* name, double defaultValue) const
{
    CAttrValue* v = findValue(name);
    bool ok = false;
    double d = v ? v->getDouble(&ok) : 0.0;
    return ok ? d : defaultValue;
}

bool CAttrMap::getBool(const char* name, bool defaultValue) const
{
    CAttrValue* v = findValue(name);
    bool ok = false;
    bool b = v ? v->getBool(&ok) : false;
    return ok ? b : defaultValue;
}

}  // namespace qel
