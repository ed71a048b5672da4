// Value converter: turns one numeric component of a parameter between its plain, normalised
// (0..1), display and text forms. Objects of the shared tree, configured while the tree
// initialises and read-only afterwards: every conversion may run on any thread at once.
#pragma once

#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "Core/QelMath.h"

namespace qel {

class CAudioParamData;
class CAudioParamInfo;

class CAudioParamConverter : public CObject {
public:
    // Text modes of valueToText; a converter treats a mode it does not tell apart as normal.
    enum TextMode : int32_t { kTextNormal = 0, kTextShort = 1, kTextHost = 2, kTextPrecise = 3 };

    CAudioParamConverter() = default;
    ~CAudioParamConverter() override = default;

    CError* initChilds() override;

    // Text to plain value, clamped into the component's range. `ok` (may be null) receives
    // whether the text was understood; otherwise the converter's fallback comes back.
    virtual double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                               bool* ok) const = 0;
    // The same without the clamp: range texts of declarations are read through it.
    virtual double textToValueUnclamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                                        bool* ok) const = 0;
    // `data` is the parameter's data table (may be null: string items then read empty).
    virtual CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* data,
                                int32_t mode, double value) const = 0;
    // Linear in the base; neither direction clamps.
    virtual double normalizedToValue(const CAudioParamInfo& info, int32_t component, double normalized) const;
    virtual double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const;
    // Display equals plain value in the base.
    virtual double normalizedToDisplay(const CAudioParamInfo& info, int32_t component, double normalized) const;
    // Clamps the display value into the range first.
    virtual double displayToNormalized(const CAudioParamInfo& info, int32_t component, double display) const;

    // ---- What a user types into the editor ------------------------------------------------
    // A unit a typed number may carry after it, and how many display units one of it makes.
    struct CTypedUnit {
        CString name;
        double displayUnits = 1.0;
    };
    static constexpr int32_t kMaxTypedUnits = 8;
    // "typed-units" names at most this many (the converters' own units take the rest).
    static constexpr int32_t kMaxDeclaredUnits = 4;
    // What a user typed, read as the editor reads it: the converter's own text (a number in
    // display units, a name it shows), else a number followed by one of `typedUnits` (in any
    // case, blanks between allowed), clamped as textToValue clamps. Text that is neither is
    // refused with a message that says what is taken; `value` is then left alone. The host's
    // texts keep to textToValue.
    virtual CError* readTypedText(const CAudioParamInfo& info, int32_t component, const CString& text,
                                  double& value) const;
    // The units a typed number may carry, the display unit first: in the base the label, when
    // there is one, then those "typed-units" names (';' between them, each worth one display
    // unit: "dBFS" for a level in dB, "dB/oct" for a slope). Returns how many of `units` (room
    // for kMaxTypedUnits) it filled.
    virtual int32_t typedUnits(CTypedUnit* units) const;
    // The longest of `typedUnits` that ends `lowered` (a lower-cased text) with something before
    // it, -1 when none does; `units` and `count` as typedUnits filled them.
    static int32_t unitEnding(const CString& lowered, const CTypedUnit* units, int32_t count);
    // What a refusal tells the user to type ("type a number in dB, or with dB after it").
    virtual CString typedTextHint(const CAudioParamInfo& info, int32_t component) const;

    const CString& label() const { return m_label; }
    bool isDiscrete() const { return m_isDiscrete; }

    // ---- Numeric helpers shared by the converters and the parameter model ---------------
    // Halves away from zero: floor(x + 0.5) from 0 up, -floor(0.5 - x) below.
    // R(x) as an integer. Out-of-range values saturate and NaN gives 0, so no input makes
    // the conversion undefined.
    static int64_t roundToInt64(double x);
    static int32_t roundToInt32(double x);
    // x with `decimals` digits after the point (0..10; 0 gives the integer text).
    static CString formatDecimals(double x, int32_t decimals);
    // Minimum and maximum of a component; a component the description does not hold
    // reads as 0..1 instead of reading past the lists.
    static void getRange(const CAudioParamInfo& info, int32_t component, double* lo, double* hi);
    // Into [lo, hi] in either orientation; NaN passes unchanged.
    static double clampToRange(double x, double lo, double hi);
    static double clampToRange(const CAudioParamInfo& info, int32_t component, double x);
    // strToDouble of the whole text, read in the text's own width.
    static double parseNumber(const CString& text, bool* ok);
    // The number of the text, or `fallback` when it is not one; `ok` (optional) tells which.
    static double parseNumberOr(const CString& text, double fallback, bool* ok);
    // The value of a switch named by the text, if there is one; `ok` is then set.
    static bool findSwitch(const CAudioParamInfo& info, const CString& text, double* value, bool* ok);

    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

protected:
    // Adds `name` (worth `displayUnits`) unless a unit of that name is there already or there
    // is no room; returns the new count.
    static int32_t addTypedUnit(CTypedUnit* units, int32_t count, const CString& name, double displayUnits);
    // The "typed-units" names after the `count` units a converter gave first (its own win).
    int32_t addDeclaredUnits(CTypedUnit* units, int32_t count) const;

private:
    CString m_label;
    bool m_isDiscrete = false;
    CStringArray m_declaredUnits;
};

}  // namespace qel
