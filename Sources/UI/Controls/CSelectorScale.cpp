/*
 * Lets the user choose the editor's scale and explains in a note when the stored scale is not the
 * one shown. A chosen step goes through parseStep() to applyScale(), which asks the editor host
 * whether the scale fits, stores it in a shared attribute and rescales the windows in two calls
 * around that. updateTitle() puts the "scale" attribute on the drop-down button, while
 * updateSteps() disables the steps that do not fit the screen and writes the note. Without a host,
 * no step is refused.
 */
#include "UI/Controls/CSelectorScale.h"

#include <cmath>

#include "Core/CAppData.h"
#include "Core/CSharedAttribute.h"
#include "Core/QelMath.h"
#include "UI/CEditorHost.h"
#include "UI/CValueList.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CButton.h"

namespace qel {

CSelectorScale::~CSelectorScale()
{
    m_shared2.reset();
    m_shared.reset();
    m_button.reset();
}

void CSelectorScale::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "scale", CSelectorScale, attrScale);
    QEL_VIEW_ATTR_HANDLER(info, "scale2", CSelectorScale, attrScale2);
    QEL_VIEW_ATTR_HANDLER(info, "scale-usesr", CSelectorScale, attrScaleUsesr);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "select-scale", CSelectorScale, onSelectScale);
    QEL_VIEW_EVENT_HANDLER(info, "window-scale-changed", CSelectorScale, onWindowScaleChanged);
}

CError* CSelectorScale::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    m_button.init(this, CString(), CString(), nullptr, CString("dropdown-button-path"));
    m_shared.init(this, CString(), CString(), nullptr, CString("shared-attribute"));
    m_shared2.init(this, CString(), CString(), nullptr, CString("shared-attribute2"));
    // The note depends on the scale the window really shows, not only on "scale", so the window's
    // own event refreshes it too.
    if (CWindowRenderer* window = getWindow())
        listenObject(window->getFullName(), CString("scale-changed"), CString("window-scale-changed"));
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    if (CError* e = updateSteps()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::attrScale(CAttrValue&)
{
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    // The attribute can be set before the children exist. updateSteps() walks the children, so it
    // waits until they are made; initChilds() runs it at its end.
    if (state() >= kChildsDone)
        if (CError* e = updateSteps()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::onWindowScaleChanged()
{
    if (CError* e = updateSteps()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::attrScale2(CAttrValue&)
{
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::attrScaleUsesr(CAttrValue&)
{
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    // Takes the scale from "scale", not from the value just set, and applies it the way a chosen
    // step is applied.
    if (CError* e = applyScale(getAttrDouble("scale"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

// A scale of 1.25 gives "125%". updateTitle() compares this text with the titles of the list, so a
// change of format here would stop them matching.
CString CSelectorScale::percentTitle(double scale)
{
    CString title = CString::fromInt(int32_t(roundHalfAway(scale * 100.0)));
    title.append("%");
    return title;
}

// Expects two parts, a title and a number: "125%;1.25" gives 1.25. The output is written only on
// success, so the caller's value survives a refused text.
bool CSelectorScale::parseStep(const CString& text, double* scale)
{
    CStringArray parts;
    text.split(';', parts, false, true);
    if (parts.count() != 2) return false;
    bool ok = false;
    const double value = strToDouble(parts[1].cstr(), &ok);
    // A step that is no positive number would make the editor unusable: it is ignored.
    if (!ok || !(value > 0.0) || !std::isfinite(value)) return false;
    *scale = value;
    return true;
}

CError* CSelectorScale::updateTitle()
{
    CButton* button = m_button.resolve();
    if (!button) return nullptr;
    const CString title = percentTitle(getAttrDouble("scale"));
    if (CError* e = button->setAttr(CString("title"), title, true)) return QEL_PASS(e, getFullName());
    auto* list = dynamic_cast<CValueList*>(findObject(CString(".ui-scale-titles")));
    if (!list) return nullptr;
    for (int32_t i = 0; i < list->count(); ++i) {
        const CString& item = list->entries()[i];
        const int at = item.findLast(CString(";"));
        // The part before the last ';' must equal the title exactly: "125%;1.25" is the item for
        // "125%". When no item matches, "selected-item" keeps its earlier value.
        if (at < 0 || !(CString::substring(item, 0, at) == title)) continue;
        if (CError* e = button->setAttrInt(CString("selected-item"), i)) return QEL_PASS(e, getFullName());
        break;
    }
    return nullptr;
}

CError* CSelectorScale::onSelectScale(CAttrMap& params)
{
    double scale = 0.0;
    // A text that is no step is dropped without an error, and the scale stays as it is.
    if (!parseStep(params.getString("text"), &scale)) return nullptr;
    if (CError* e = applyScale(scale)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::setNote(const CString& text)
{
    const CString& path = getAttrString("note-path");
    CObject* note = path.isEmpty() ? nullptr : findObject(path);
    // A selector without a note object is no error. Text that is already shown is not written
    // again.
    if (!note || note->getAttrString("title") == text) return nullptr;
    if (CError* e = note->setAttr(CString("title"), text, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Returns 0.0 when there is no usable stored scale; updateSteps() asks for a value above zero
// before it compares. The shared attribute's default is handed to the lookup as the fallback.
double CSelectorScale::storedScale()
{
    CSharedAttribute* shared = m_shared.resolve();
    if (!shared || !shared->store()) return 0.0;
    bool ok = false;
    const double scale = CAppData::getString(shared->store(), shared->dataName(), shared->defaultValue()).toDouble(&ok);
    return ok && std::isfinite(scale) ? scale : 0.0;
}

CError* CSelectorScale::updateSteps()
{
    CEditorHost* host = CWindowRenderer::editorHostOf(this);
    bool anyRefused = false;
    for (int32_t i = 0; i < childCount(); ++i) {
        auto* step = dynamic_cast<CButton*>(childAt(i));
        CObject* value = step ? step->findObject(CString(".params.p")) : nullptr;
        double scale = 0.0;
        // Children that are no buttons, or whose parameter holds no readable step, are passed over
        // and keep their state.
        if (!value || !parseStep(value->getAttrString("value"), &scale)) continue;
        // A step that fits the screen stays offered wherever the host's window stands now: the
        // user may move it before choosing.
        const bool offered = !host || host->scaleFit(scale) != CEditorHost::CScaleFit::kNotOnScreen;
        // Counted before the test below, so that a step disabled on an earlier run still leads to
        // the note about larger scales.
        anyRefused |= !offered;
        if (step->getAttrBool("is-disabled") == !offered) continue;
        if (CError* e = step->setAttrInt(CString("is-disabled"), offered ? 0 : 1)) return QEL_PASS(e, getFullName());
    }
    CString note;
    const double shown = root() ? root()->getAttrDouble("VisualScale") : 0.0;
    const double stored = storedScale();
    // A difference between stored and shown scale takes precedence over the general note. The
    // tolerance lets tiny differences pass: 1.25 against 1.2500001 differs by about 1e-7 and
    // counts as equal.
    if (host && shown > 0.0 && stored > 0.0 && std::fabs(stored - shown) > 1e-6) {
        note = percentTitle(stored);
        // Most reasons end by naming the scale shown.
        bool namesShown = true;
        // With 2.0 stored, 1.5 shown and kNotOnScreen, the pieces join to "200% does not fit on
        // this screen: the editor shows 150%."
        switch (host->whyNotShown(stored)) {
        case CEditorHost::CScaleShown::kNotOnScreen:
            note.append(" does not fit on this screen: the editor shows ");
            break;
        case CEditorHost::CScaleShown::kNotInPlace:
            note.append(" would reach past the screen where the host's window is: the editor shows ");
            break;
        case CEditorHost::CScaleShown::kHostKeepsSize:
            // Asked, and refused: no promise of the next opening.
            note.append(" does not apply: the host keeps its window at ");
            break;
        case CEditorHost::CScaleShown::kNextOpening:
            note.append(" applies when the editor is opened again: the host keeps its size.");
            namesShown = false;
            break;
        case CEditorHost::CScaleShown::kFitsNow:
            note.append(" fits where the host's window is now: choose it to show it.");
            namesShown = false;
            break;
        }
        if (namesShown) {
            note.append(percentTitle(shown));
            note.append(".");
        }
    } else if (anyRefused) {
        note = CString("Larger scales do not fit on this screen.");
    }
    // An empty note is set as well, which clears one left from an earlier run.
    if (CError* e = setNote(note)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::applyScale(double scale)
{
    CSharedAttribute* shared = m_shared.resolve();
    // Both shared attributes must be found before anything is applied, although only the first is
    // written here.
    if (!shared || !m_shared2.resolve()) return nullptr;
    // attrScaleUsesr() comes here without the checks of parseStep(), so zero, negative, infinite
    // and NaN scales are dropped at this point too.
    if (!(scale > 0.0) || !std::isfinite(scale)) return nullptr;
    const double visual = root() ? root()->getAttrDouble("VisualScale") : 0.0;
    // True for a finite "VisualScale" other than zero: for 1.5 the limit is about 3.3e-16, while
    // for 0.0 the test is 0 > 0 and fails. Only when it is true is a host looked up and asked.
    const bool hostScaled = std::fabs(visual) > std::ldexp(std::fabs(visual), -52);
    CEditorHost* host = hostScaled ? CWindowRenderer::editorHostOf(this) : nullptr;
    const CEditorHost::CScaleFit fit = host ? host->scaleFit(scale) : CEditorHost::CScaleFit::kFits;
    // The editor never grows past its screen; the step was not offered.
    if (fit == CEditorHost::CScaleFit::kNotOnScreen) return updateSteps();
    // Nor past the work area from where the host's window stands: the choice is kept for the
    // next opening, and the note says why it is not shown.
    const bool inPlace = fit == CEditorHost::CScaleFit::kFits;
    // This first call comes before the new scale is stored and the second one after it. If
    // "VisualScale" is set but no host is found, neither is made and the scale is only stored. The
    // second also needs the host to accept the scale.
    if (inPlace && (!hostScaled || host))
        if (CError* e = CWindowRenderer::rescaleWindows(this, 1)) return QEL_PASS(e, getFullName());
    // A scale that could not be stored is the process's all the same (the store keeps it and
    // the editor tells the user it was not saved).
    if (CError* e = shared->setValue(CWindowRenderer::uiScaleText(scale))) CError::report(QEL_PASS(e, getFullName()));
    // Where the host keeps the editor's size, the windows stay at the scale it holds and the
    // note says when the new one comes.
    if (inPlace && (!hostScaled || (host && host->applyScale(scale))))
        if (CError* e = CWindowRenderer::rescaleWindows(this, 2)) return QEL_PASS(e, getFullName());
    // Comes last because the note compares the stored scale with the shown one, and both may just
    // have changed.
    if (CError* e = updateSteps()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
