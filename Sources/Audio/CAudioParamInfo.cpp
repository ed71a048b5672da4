/*
 * Fills a parameter description either from declaration texts or from a binary data set, and
 * answers questions about its switches and stepped components. Saving and loading walk the same
 * fields in the same order, so a change to one side needs the matching change on the other. Ranges
 * and default values are read through each component's converter, so the layout fields and the
 * converters must be in place before those texts are parsed. The installed bank list loader is
 * shared by all descriptions; it supplies the bytes when state names come from a bank list.
 */
#include "Audio/CAudioParamInfo.h"

#include <atomic>
#include <cmath>

#include "Audio/CAudioParamValueParser.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Converters/CAudioParamConverterRound.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/COutputStream.h"

namespace qel {

namespace {

// Atomic, so that a loader can be swapped while another thread is parsing state names; null until
// one is installed.
std::atomic<CAudioParamInfo::CBankListLoader> s_bankListLoader{nullptr};

// These helpers pass a number's bytes as they lie in memory, with no byte-order conversion here,
// and a flag takes four bytes like an integer.
CError* writeInt(COutputStream& stream, int32_t value) { return stream.write(&value, 4); }
CError* writeBool(COutputStream& stream, bool value) { return writeInt(stream, value ? 1 : 0); }
CError* writeDouble(COutputStream& stream, double value) { return stream.write(&value, 8); }
CError* readInt(CInputStream& stream, int32_t& value) { return stream.read(&value, 4); }
CError* readDouble(CInputStream& stream, double& value) { return stream.read(&value, 8); }
// Any nonzero word counts as true. When the read fails, the target keeps its former value.
CError* readBool(CInputStream& stream, bool& value)
{
    int32_t v = 0;
    if (CError* e = readInt(stream, v)) return e;
    value = v != 0;
    return nullptr;
}

// The default-value parser reads numbers the way the component's converter reads texts.
class CInfoValueParser : public CAudioParamValueParser {
public:
    // Keeps only a reference, so the description must outlive the parser.
    explicit CInfoValueParser(const CAudioParamInfo& info) : m_info(info) {}
    double parseComponent(int32_t component, const CString& text, bool* ok) const override
    {
        const CAudioParamConverter* converter = m_info.converter(component);
        // A component without a converter reads as 0 and is flagged as failed; the flag pointer
        // may be null.
        if (!converter) {
            if (ok) *ok = false;
            return 0.0;
        }
        return converter->textToValue(m_info, component, text, ok);
    }

private:
    const CAudioParamInfo& m_info;
};

}  // namespace

// Swaps in one atomic step, so the caller gets exactly the loader it displaced and can put it back
// later.
CAudioParamInfo::CBankListLoader CAudioParamInfo::setBankListLoader(CBankListLoader loader)
{
    return s_bankListLoader.exchange(loader);
}

// ---- Data set ----------------------------------------------------------------------------

CError* CAudioParamInfo::save(COutputStream& stream) const
{
    // Each step runs only while no error is set: the first failure skips the rest and is the one
    // returned, but what was written before it stays in the stream.
    CError* e = writeInt(stream, kDataSetVersion);
    if (!e) e = writeBool(stream, isGlobal);
    if (!e) e = writeBool(stream, isStorable);
    if (!e) e = writeBool(stream, isPersistent);
    if (!e) e = stream.writeString(visualName);
    if (!e) e = stream.writeString(fullName);
    if (!e) e = stream.writeString(registryPath);
    if (!e) e = writeInt(stream, elementSize);
    if (!e) e = writeInt(stream, dataType);
    if (!e) e = writeBool(stream, isSingleGroup);
    if (!e) e = writeBool(stream, isSingleElement);
    for (int32_t i = 0; !e && i < elementSize; ++i) {
        // A description always holds element-size names and limits; a short list would
        // otherwise be read past.
        e = stream.writeString(i < converterNames.count() ? converterNames[i] : CString::empty());
        if (!e) e = writeDouble(stream, i < minValues.count() ? minValues[i] : 0.0);
        if (!e) e = writeDouble(stream, i < maxValues.count() ? maxValues[i] : 0.0);
    }
    // The count comes from the full names alone. A missing short name is written as an empty text,
    // because loading reads a pair for each counted state.
    if (!e) e = writeInt(stream, stateNames.count());
    for (int i = 0; !e && i < stateNames.count(); ++i) {
        e = stream.writeString(stateNames[i]);
        if (!e) e = stream.writeString(i < stateShortNames.count() ? stateShortNames[i] : CString::empty());
    }
    // Same scheme as the states: the values set the count and a missing name is written empty.
    if (!e) e = writeInt(stream, switchValues.count());
    for (int i = 0; !e && i < switchValues.count(); ++i) {
        e = writeDouble(stream, switchValues[i]);
        if (!e) e = stream.writeString(i < switchNames.count() ? switchNames[i] : CString::empty());
    }
    if (!e) e = defaultValues.save(stream, -1);
    return e ? QEL_PASS(e, fullName) : nullptr;
}

// Reads one name, minimum and maximum per component, so the element size must be loaded first.
// After a failure the three lists can differ in length, as when a name was read but its minimum
// was not.
CError* CAudioParamInfo::readComponents(CInputStream& stream)
{
    converterNames.clear();
    minValues.clear();
    maxValues.clear();
    for (int32_t i = 0; i < elementSize; ++i) {
        if (CError* e = stream.readString(converterNames.addNew())) return e;
        double v = 0.0;
        if (CError* e = readDouble(stream, v)) return e;
        minValues.add(v);
        if (CError* e = readDouble(stream, v)) return e;
        maxValues.add(v);
    }
    return nullptr;
}

CError* CAudioParamInfo::load(CInputStream& stream)
{
    int32_t version = 0;
    // The version is checked before any field is touched, so an unsupported data set leaves the
    // description as it was.
    if (CError* e = readInt(stream, version)) return QEL_PASS(e, fullName);
    if (version != kDataSetVersion)
        return QEL_ERROR(nullptr, fullName, "@qelstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.",
                         CString::fromInt(version));

    CError* e = readBool(stream, isGlobal);
    if (!e) e = readBool(stream, isStorable);
    if (!e) e = readBool(stream, isPersistent);
    if (!e) e = stream.readString(visualName);
    if (!e) e = stream.readString(fullName);
    if (!e) e = stream.readString(registryPath);
    if (!e) e = readInt(stream, elementSize);
    if (!e) e = readInt(stream, dataType);
    if (!e) e = readBool(stream, isSingleGroup);
    if (!e) e = readBool(stream, isSingleElement);
    if (e) return QEL_PASS(e, fullName);
    // Shapes no declaration can produce would reach the value store's layout; refuse them
    // here rather than size anything from them.
    if (elementSize < 0 || dataType < kDataNumeric || dataType > kDataRaw)
        return QEL_ERROR(nullptr, fullName,
                         "@qelstr_CAudioParamInfo_load_LayoutError Unsupported parameter layout (esize=%1, dtype=%2).",
                         CString::fromInt(elementSize), CString::fromInt(dataType));

    if (CError* ce = readComponents(stream)) return QEL_PASS(ce, fullName);
    // Resolving the names appends to this list, so without the clearing a reload would leave the
    // former converters in front and component lookups would still find them.
    converters.clear();
    if (CError* ce = parseConverterNames()) return QEL_PASS(ce, fullName);

    stateNames.clear();
    stateShortNames.clear();
    int32_t count = 0;
    if (CError* ce = readInt(stream, count)) return QEL_PASS(ce, fullName);
    for (int32_t i = 0; i < count; ++i) {
        if (CError* ce = stream.readString(stateNames.addNew())) return QEL_PASS(ce, fullName);
        if (CError* ce = stream.readString(stateShortNames.addNew())) return QEL_PASS(ce, fullName);
    }

    switchValues.clear();
    switchNames.clear();
    if (CError* ce = readInt(stream, count)) return QEL_PASS(ce, fullName);
    for (int32_t i = 0; i < count; ++i) {
        double v = 0.0;
        if (CError* ce = readDouble(stream, v)) return QEL_PASS(ce, fullName);
        switchValues.add(v);
        if (CError* ce = stream.readString(switchNames.addNew())) return QEL_PASS(ce, fullName);
    }

    // The store must take its shape from the fields read above before its values are read.
    defaultValues.resetLayout(layout());
    if (CError* ce = defaultValues.load(stream)) return QEL_PASS(ce, fullName);
    defaultValues.setTemplateFromFirstGroup();
    return nullptr;
}

CError* CAudioParamInfo::loadNew(COwnedPtr<CAudioParamInfo>& holder, CInputStream& stream)
{
    // A description already held is refilled in place, so pointers to it stay valid after a
    // successful load.
    if (!holder) {
        holder.reset(new CAudioParamInfo());
        if (!holder)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioParamInfo_loadNew_NoMemory Out of memory.");
    }
    if (CError* e = holder->load(stream)) {
        holder.reset();
        return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

// ---- Declaration texts -------------------------------------------------------------------

CError* CAudioParamInfo::parseConverterNames()
{
    const CObject* root = CObject::sharedRoot();
    for (int i = 0; i < converterNames.count(); ++i) {
        const CString& name = converterNames[i];
        // A missing root, an empty name, an unknown name and an object that is no converter all
        // end in the same error below.
        CObject* found = root && !name.isEmpty() ? root->findObject(name) : nullptr;
        CAudioParamConverter* converter = dynamic_cast<CAudioParamConverter*>(found);
        if (!converter)
            return QEL_ERROR(nullptr, fullName,
                             "@qelstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter converter '%1' not found.",
                             name);
        converters.add(converter);
    }
    // Only too few is an error: two names for three components fail, while surplus names are
    // resolved and kept as well.
    if (converters.count() < elementSize)
        return QEL_ERROR(nullptr, fullName,
                         "@qelstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters defined %1 (should be %2).",
                         CString::fromInt(converters.count()), CString::fromInt(elementSize));
    return nullptr;
}

CError* CAudioParamInfo::parseMinMaxValues(const CString& minText, const CString& maxText)
{
    minValues.clear();
    maxValues.clear();
    // The texts are not looked at for string and raw data, so they may be empty there.
    if (!isNumeric()) {
        for (int32_t i = 0; i < elementSize; ++i) {
            minValues.add(0.0);
            maxValues.add(kItemIndexMax);
        }
        return nullptr;
    }

    // Pieces that do not parse give the converter's fallback: no success flag is asked for.
    auto parse = [this](int32_t component, const CString& piece) {
        // The limits are still being built here, so the text must be converted without clamping to
        // them. A missing converter gives 0 for both limits, which the zero-range check below then
        // refuses.
        const CAudioParamConverter* c = converter(component);
        return c ? c->textToValueUnclamped(*this, component, piece, nullptr) : 0.0;
    };

    CStringArray pieces;
    minText.split(' ', pieces, true, true);
    // Surplus pieces are ignored: with two components, "0 1 2" uses 0 and 1, while "0" alone
    // fails.
    if (pieces.count() < elementSize)
        return QEL_ERROR(nullptr, fullName,
                         "@qelstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMin Not enough minimum values defined %1 (should be %2).",
                         CString::fromInt(pieces.count()), CString::fromInt(elementSize));
    for (int32_t i = 0; i < elementSize; ++i) minValues.add(parse(i, pieces[i]));

    maxText.split(' ', pieces, true, true);
    if (pieces.count() < elementSize)
        return QEL_ERROR(nullptr, fullName,
                         "@qelstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMax Not enough maximum values defined %1 (should be %2).",
                         CString::fromInt(pieces.count()), CString::fromInt(elementSize));
    for (int32_t i = 0; i < elementSize; ++i) {
        maxValues.add(parse(i, pieces[i]));
        // Only an exactly empty range is refused. A minimum of 10 with a maximum of 0 differs by
        // -10 and passes, so a range may run downwards.
        if (maxValues[i] - minValues[i] == 0)
            return QEL_ERROR(nullptr, fullName,
                             "@qelstr_CAudioParamInfo_parseMinMaxValues_Zero Zero default min-max values difference detected in element %1.",
                             CString::fromInt(i));
    }
    return nullptr;
}

void CAudioParamInfo::addState(const CString& name, const CString* shortSource)
{
    CString trimmed = CString::trim(name);
    // Without a short-name source the name itself is cut, so "Resonance" becomes "Resonan". An
    // explicit short name is cut to the same length.
    const CString shortName =
        CString::substring(shortSource ? CString::trim(*shortSource) : trimmed, 0, kShortNameLength);
    // Both lists grow together, because a state's name and short name are matched by index.
    stateNames.add(trimmed);
    stateShortNames.add(shortName);
}

CError* CAudioParamInfo::parseStateNames(const CString& text)
{
    // An empty text keeps the present states, unlike a ';' list, which replaces them.
    if (text.isEmpty()) return nullptr;
    if (text.charAt(0) == '@') {
        if (CError* e = readStateNamesFromBankList(text)) return QEL_PASS(e, fullName);
        return nullptr;
    }

    CStringArray names;
    // For example, "Off;On|1" gives the states "Off" and "On" with the short names "Off" and "1".
    text.split(';', names, true, true);
    stateNames.clear();
    stateShortNames.clear();
    CStringArray pieces;
    for (int i = 0; i < names.count(); ++i) {
        // Empty pieces are dropped before they are counted, so "|Low" has one piece and "Low"
        // becomes the name, not the short name.
        names[i].split('|', pieces, true, true);
        if (pieces.isEmpty()) {
            // Nothing but bars: the name stays as written, without a short name.
            stateNames.add(names[i]);
            stateShortNames.addNew();
        } else {
            addState(pieces[0], pieces.count() >= 2 ? &pieces[1] : nullptr);
        }
    }
    return nullptr;
}

CError* CAudioParamInfo::readStateNamesFromBankList(const CString& text)
{
    // "@/Waves" reads the item "Waves" from the global store, "@Waves" reads it from the other
    // one.
    const bool globalStore = text.length() > 1 && text.charAt(1) == '/';
    const CString itemName = CString::substring(text, globalStore ? 2 : 1);
    CByteBuffer bytes;
    // With no loader installed the buffer stays empty, which gives the same error as a missing
    // item.
    if (CBankListLoader loader = s_bankListLoader.load()) loader(globalStore, itemName, bytes);
    if (bytes.isEmpty())
        return QEL_ERROR(nullptr, fullName, "@qelstr_CAudioParamInfo_parseStateNames_NoData No state names data available in '%1'.",
                         text);

    CMemoryReader reader(bytes.data(), bytes.length());
    int32_t bankCount = 0;
    if (CError* e = readInt(reader, bankCount)) return QEL_PASS(e, fullName);
    // The data begins with its number of banks. None is not an error and adds no states; of
    // several, only the first is read.
    if (bankCount <= 0) return nullptr;

    CAudioPresetBank bank;
    if (CError* e = bank.load(reader)) return QEL_PASS(e, fullName);
    CStringArray pieces;
    for (int i = 0; i < bank.count(); ++i) {
        const CString& presetName = bank.preset(i)->name;
        // Everything up to the first colon is left out: a preset named "Osc:Sine;Sin" gives the
        // state "Sine" with the short name "Sin".
        const int colon = presetName.findChar(':');
        const CString namePart = colon < 0 ? presetName : CString::substring(presetName, colon + 1);
        namePart.split(';', pieces, true, true);
        // A preset without a usable name still adds an empty state, so that later states keep the
        // same offset as their presets.
        if (pieces.isEmpty()) {
            stateNames.addNew();
            stateShortNames.addNew();
        } else if (pieces.count() == 1) {
            addState(namePart, nullptr);
        } else {
            addState(pieces[0], &pieces[1]);
        }
    }
    return nullptr;
}

// Shares the reader of hand-written values, so both kinds of text follow the same rules. The
// layout fields and converters must be set by then.
CError* CAudioParamInfo::parseDefaultValues(const CString& text) { return parseValues(text, defaultValues); }

CError* CAudioParamInfo::parseValues(const CString& text, CAudioParamStorage& out) const
{
    CInfoValueParser parser(*this);
    if (CError* e = out.parseDefValues(text, layout(), &parser)) return QEL_PASS(e, fullName);
    return nullptr;
}

// ---- Switches ----------------------------------------------------------------------------

bool CAudioParamInfo::findSwitchValue(const CString& text, double* value) const
{
    if (switchValues.isEmpty() || switchNames.isEmpty()) return false;
    if (text != switchNames[0]) return false;
    *value = switchValues[0];
    return true;
}

bool CAudioParamInfo::findSwitchName(double value, CString* name) const
{
    // On every false return the caller's text is left untouched.
    if (switchValues.isEmpty() || switchNames.isEmpty()) return false;
    const double s = switchValues[0];
    const double d = std::fabs(value - s);
    // The tolerance is the larger of 0.005 and 0.5% of the switch value: a switch at 100 matches
    // 99.6 but not 99.4, and for switch values up to 1 the fixed 0.005 decides. Written as a
    // negation, the test also turns away a NaN, for which both comparisons are false.
    if (!(d < 0.005 * s || d < 0.005)) return false;
    *name = switchNames[0];
    return true;
}

bool CAudioParamInfo::isStepped(int32_t component) const
{
    // The cast of a null converter is null too, so a component without one counts as not stepped.
    return isNumeric() && dynamic_cast<const CAudioParamConverterRound*>(converter(component)) != nullptr;
}

void CAudioParamInfo::snapToSteps(double* values, int64_t count) const
{
    // The size is also the stride of the inner loop, which would never advance with a stride of
    // zero.
    const int32_t size = elementSize > 0 ? elementSize : 1;
    for (int32_t k = 0; k < size; ++k) {
        if (!isStepped(k)) continue;
        // Components are interleaved, so with two per element component 1 sits at indices 1, 3, 5.
        // There 2.5 becomes 3, -2.5 becomes -3 and -0.3 becomes plain 0, while infinities and NaNs
        // stay as they are.
        for (int64_t i = k; i < count; i += size)
            // Plus zero: a step of zero reached from below is -0 until then.
            if (std::isfinite(values[i])) values[i] = std::round(values[i]) + 0.0;
    }
}

}  // namespace qel
