// The scale record of a ruler: the value range (linear or logarithmic, bent by a power curve),
// the screen coordinates of its ends, and the ticks, labels and label values of the last
// layout; with the value-to-position mapping that meters and graphs share with the ruler, the
// tick and label generator and the label formatter. UI thread only; `mapValueToPos` and the
// static mappings are pure and may be called anywhere.
#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CTarget.h"

namespace qel {

class CUIParam;
class CValueList;

struct CRulerTick {
    double position;
    bool minor;
};

struct CRulerLabel {
    double position;
    CString text;
};

// One stepping choice: minor, middle and major step, each absolute or a fraction of the range.
struct CRulerSteppingOption {
    bool isPercent[3];
    double step[3];
    double fraction[3];
};

class CRulerScale {
public:
    using CTickArray = CArray<CRulerTick, 4>;
    using CTickMap = CMap<int32_t, CTickArray>;
    using CSteppingArray = CArray<CRulerSteppingOption, 1>;

    static constexpr double kEpsilon = 0x1p-52;
    // Candidates one step pass examines at most: a step far finer than the axis ends its
    // pass there instead of walking for ever.
    static constexpr int32_t kMaxStepCandidates = 100000;

    CRulerScale() = default;
    ~CRulerScale();
    CRulerScale(const CRulerScale&) = delete;
    CRulerScale& operator=(const CRulerScale&) = delete;

    // ---- Shared mappings ----------------------------------------------------------------
    // The exponent a range's power curve really uses: one that is not positive and finite
    // (a range without "scale-power" holds 0) bends nothing.
    static double curvePower(double power);
    static bool hasCurve(double power);
    // 0 at `min`, 1 at `max`: the log or linear fraction, 0 for a degenerate range; without
    // `curve` values outside the range extrapolate.
    static double fraction(double v, double min, double max, bool isLog);
    // The fraction through the power curve: negative or not-a-number gives 0.
    static double bend(double t, double power);
    // The value at fraction t (0 .. 1) of a range; `power` undoes the curve.
    static double valueAt(double t, double min, double max, bool isLog, double power);

    // ---- The ruler's mapping -------------------------------------------------------------
    // The coordinate of a value; relative to the lower end of the covered extent unless
    // `absolute`; `invert` flips the fraction after the power curve.
    double mapValueToPos(double value, bool invert, bool absolute) const;

    // Rebuilds ticks, labels and values from the settings and geometry.
    void layoutTicks();
    CString formatLabel(double v);
    // printf of one double (a format that is not exactly one floating conversion prints
    // with "%g"), "k" for values above 999.9 with `kilo`; with a list, its item at the
    // value's place between lo and hi.
    static CString formatRulerValue(const CString& format, CValueList* list, double v, double kilo, double lo,
                                    double hi);
    // "minor/middle/major" options separated by blanks ("x/y" means "x/x/y", "N%" a fraction
    // of the range); false (and `out` empty) for an option of another shape.
    static bool parseStepping(const CString& text, CSteppingArray& out);

    void clearLabels();
    int32_t labelCount() const { return m_labels.count(); }
    CRulerLabel& label(int32_t i) const { return *static_cast<CRulerLabel*>(m_labels[i]); }

    // ---- Settings --------------------------------------------------------------------------
    double pos0 = 0.0;  // where `max` lies
    double pos1 = 0.0;
    CTickMap ticks;
    bool hideOverlappingLabels = false;
    bool labelsLinear = false;
    bool isLog = false;
    bool isWaveform = false;
    CString labelFormat;
    double labelSize = 0.0;
    int32_t lineCount = 0;
    CUIParam* lineCountParam = nullptr;
    CUIParam* rulerScaleParam = nullptr;
    CSteppingArray stepping;
    double labelSpacing = 0.0;
    double power = 1.0;
    CTarget<CValueList*> titles;
    double min = 0.0;
    double max = 1.0;
    double visibleLo = 0.0;
    double visibleHi = 0.0;
    double windowScale = 1.0;
    double low = 0.0;
    CDoubleArray values;
    double extent = 0.0;

private:
    double relative(double v) const;
    void addTick(int32_t level, double position, bool minor);
    void addLabel(double position, const CString& text);
    static void keepLabel(CPtrArray& labels, double position, const CString& text);
    void addEndMarks();
    void addStepTicks(bool major, int32_t option, bool minorPass);
    void mergeDuplicateLabels(int32_t protectedCount);
    // False when the line mode ended because the lines would not fit.
    bool addLineCountTicks(int32_t level, double start, double step);
    void addTitleLabels();
    bool containsZero() const;

    CPtrArray m_labels;  // CRulerLabel*, owned
};

}  // namespace qel
