// Helpers of the value-store and change tests: change records over std::vector values,
// stores with a layout, a numeric parser for default texts, and a readable dump of a
// store's groups ("1 2,3 4;5 6"; strings quoted).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "AudioStreamBytes.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueParser.h"
#include "Core/CString.h"

namespace qeltest {

inline qel::CAudioParamLayout layoutOf(int32_t elementSize, int32_t dataType = 0)
{
    qel::CAudioParamLayout l;
    l.elementSize = elementSize;
    l.dataType = dataType;
    return l;
}

// The one-number and one-string layouts most format tests use.
inline const qel::CAudioParamLayout kDouble1 = layoutOf(1);
inline const qel::CAudioParamLayout kString1 = layoutOf(1, qel::CAudioParamLayout::kString);

// A record over `values` (which must outlive it): elements = values / element size.
inline qel::CAudioParamChange changeOf(int32_t group, int32_t offset, const std::vector<double>& values,
                                       const qel::CAudioParamLayout& layout, bool replacing = false,
                                       const qel::CAudioParamData* data = nullptr)
{
    qel::CAudioParamChange c;
    c.group = group;
    c.elementOffset = offset;
    c.elementCount = layout.elementSize ? int32_t(values.size()) / layout.elementSize : 0;
    c.isReplacing = replacing;
    c.setLayout(layout);
    c.values = values.empty() ? nullptr : values.data();
    c.data = data;
    return c;
}

inline std::string number(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

inline std::string dump(const qel::CAudioParamStorage& s)
{
    std::string out;
    for (int32_t g = 0; g < s.groupCount; ++g) {
        if (g) out += ';';
        for (int32_t e = 0; e < s.elementCount(g); ++e) {
            if (e) out += ',';
            for (int32_t k = 0; k < s.elementSize; ++k) {
                if (k) out += ' ';
                if (s.dataType == qel::CAudioParamLayout::kString)
                    out += "'" + text(s.getString(g, e)) + "'";
                else if (s.dataType == qel::CAudioParamLayout::kRaw)
                    out += "<" + std::to_string(s.getRaw(g, e).length()) + ">";
                else
                    out += number(s.value(g, e, k));
            }
        }
    }
    return out;
}

inline std::string dumpTemplate(const qel::CAudioParamStorage& s)
{
    std::string out;
    for (int i = 0; i < s.groupTemplate.count(); ++i) {
        if (i) out += ' ';
        if (s.dataType == qel::CAudioParamLayout::kString)
            out += "'" + text(s.data.getString(qel::CAudioParamData::roundIndex(s.groupTemplate[i]))) + "'";
        else
            out += number(s.groupTemplate[i]);
    }
    return out;
}

// Decimal numbers only; anything else fails, as a converter reports a text it cannot read.
class NumberParser : public qel::CAudioParamValueParser {
public:
    double parseComponent(int32_t component, const qel::CString& text, bool* ok) const override
    {
        components.push_back(component);
        bool good = false;
        const double v = qel::strToDouble(text.cstr(), &good);
        if (ok) *ok = good;
        return good ? v : -1.0;
    }
    mutable std::vector<int32_t> components;
};

// A string change: the texts go into `table` and the values name them.
inline std::vector<double> stringValues(qel::CAudioParamData& table, std::initializer_list<const char*> texts)
{
    std::vector<double> values;
    for (const char* t : texts) values.push_back(double(table.addString(t)));
    return values;
}

}  // namespace qeltest
