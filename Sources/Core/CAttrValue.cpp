/*
 * Holds one attribute value in the type it was set with and converts it to other types on request.
 * A setter writes its field and records type and form through store. A getter first looks at its
 * form's flag; if that is unset it converts from the field named by m_type, then sets the flag so
 * the next call reuses the result. The type itself does not change on reading, so conversions
 * start from the value as set, not from an earlier conversion. The const getters write these
 * cached fields, so even reads need one thread at a time.
 */
#include "Core/CAttrValue.h"

#include <cmath>

#include "Core/QelMath.h"

namespace qel {

namespace {

// Values outside the target range saturate; NaN does not convert.
bool toInt32(double x, int32_t* out)
{
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    // Out of range still counts as converted: 3e9 gives INT32_MAX and true.
    if (std::isnan(x)) return false;
    double r = roundHalfAway(x);
    if (r >= 2147483647.0)
        *out = INT32_MAX;
    else if (r <= -2147483648.0)
        *out = INT32_MIN;
    else
        *out = int32_t(r);
    return true;
}

bool toInt64(double x, int64_t* out)
{
    if (std::isnan(x)) return false;
    double r = roundHalfAway(x);
    // This literal has no exact double and rounds up to 2^63, so >= also catches 2^63 itself,
    // which would overflow the cast.
    if (r >= 9223372036854775807.0)
        *out = INT64_MAX;
    else if (r <= -9223372036854775808.0)
        *out = INT64_MIN;
    else
        *out = int64_t(r);
    return true;
}

}  // namespace

CAttrValue::CAttrValue(const CAttrValue& other) { copyForms(other); }

CAttrValue& CAttrValue::operator=(const CAttrValue& other)
{
    if (this != &other) copyForms(other);
    return *this;
}

void CAttrValue::copyForms(const CAttrValue& other)
{
    m_type = other.m_type;
    // Only the form bits come from the other value; the remaining flag bits stay this object's
    // own.
    m_flags = uint8_t((m_flags & ~kFormBits) | (other.m_flags & kFormBits));
    m_double = other.m_double;
    m_ptr = other.m_ptr;
    m_int = other.m_int;
    m_bool = other.m_bool;
    if (other.m_flags & kHasText)
        m_text = other.m_text;
    else
        m_text.clear();
}

void CAttrValue::setString(const CString& text)
{
    bool ok = false;
    int32_t n = text.toInt(0, &ok);
    // Only text that the int reproduces exactly becomes an int: "42" does, while "007" would come
    // back as "7" and so stays text.
    if (ok && CString::fromInt(n) == text) {
        setInt(n);
        // The text is exactly what the int would give; keep it rather than format it again.
        m_text = text;
        m_flags |= kHasText;
        return;
    }
    if (text.equalsCStr("true")) {
        setBool(true);
        return;
    }
    if (text.equalsCStr("false")) {
        setBool(false);
        return;
    }
    if (!text.isEmpty()) {
        setText(text);
        return;
    }
    // Empty text becomes the empty type, which reads as false, 0 or 0.0 with ok true.
    setEmpty();
}

void CAttrValue::setText(const CString& text)
{
    m_text = text;
    store(kText, kHasText);
}

void CAttrValue::setBool(bool value)
{
    m_bool = value;
    store(kBool, kHasBool);
}

void CAttrValue::setInt(int32_t value)
{
    m_int = value;
    store(kInt, kHasInt);
}

void CAttrValue::setDouble(double value)
{
    m_double = value;
    store(kDouble, kHasDouble);
}

void CAttrValue::setPtr(void* value)
{
    m_ptr = value;
    store(kPointer, kHasPointer);
}

void CAttrValue::setEmpty()
{
    m_text.clear();
    store(kEmpty, 0);
}

bool CAttrValue::getBool(bool* ok) const
{
    bool valid = true;
    if (!(m_flags & kHasBool)) {
        switch (m_type) {
        case kInt: m_bool = m_int != 0; break;
        case kText: m_bool = m_text.toBool(false, &valid); break;
        case kEmpty: m_bool = false; break;
        default: valid = false; break;  // double and pointer have no bool form
        }
        // A failed conversion sets no flag, so it is tried again, and fails again, on the next
        // call.
        if (valid) m_flags |= kHasBool;
    }
    if (ok) *ok = valid;
    return valid ? m_bool : false;
}

int32_t CAttrValue::getInt(bool* ok) const
{
    bool valid = true;
    if (!(m_flags & kHasInt)) {
        switch (m_type) {
        case kBool: m_int = m_bool ? 1 : 0; break;
        case kDouble: valid = toInt32(m_double, &m_int); break;
        case kText: m_int = m_text.toInt(0, &valid); break;
        case kEmpty: m_int = 0; break;
        default: valid = false; break;
        }
        if (valid) m_flags |= kHasInt;
    }
    if (ok) *ok = valid;
    return valid ? m_int : 0;
}

double CAttrValue::getDouble(bool* ok) const
{
    bool valid = true;
    if (!(m_flags & kHasDouble)) {
        switch (m_type) {
        case kInt: m_double = m_int; break;
        case kText:
            m_double = m_text.isWide() ? strToDoubleWide(m_text.data32(), &valid) : strToDouble(m_text.cstr(), &valid);
            if (!valid) m_double = 0.0;
            break;
        case kEmpty: m_double = 0.0; break;
        default: valid = false; break;  // bool and pointer have no double form
        }
        if (valid) m_flags |= kHasDouble;
    }
    if (ok) *ok = valid;
    return valid ? m_double : 0.0;
}

const CString& CAttrValue::getString(bool* ok) const
{
    bool valid = true;
    if (!(m_flags & kHasText)) {
        switch (m_type) {
        case kBool: m_text.assignCStr(m_bool ? "true" : "false"); break;
        case kDouble: {
            int64_t fixed = 0;
            // Text carries four decimals: 1.23456 scales to 12345.6 and rounds to 12346 before
            // formatting. Magnitudes beyond about 9.2e14 saturate in toInt64, and NaN yields no
            // text.
            valid = toInt64(m_double * 10000.0, &fixed);
            if (valid) m_text = CString::formatFixed(fixed, 4);
            break;
        }
        case kInt: m_text = CString::fromInt(m_int); break;
        case kEmpty: m_text.clear(); break;
        default: valid = false; break;
        }
        if (valid) m_flags |= kHasText;
    }
    if (ok) *ok = valid;
    // The reference points at the cached text, so it must not be used after this value is set
    // again or destroyed.
    return valid ? m_text : CString::empty();
}

// Pointers take no part in conversion; null means either another type or a stored null.
void* CAttrValue::getPtr() const { return m_type == kPointer ? m_ptr : nullptr; }

}  // namespace qel
