/*
 * Connects the key of a user-interface class to the code that creates it and the function that
 * registers its handlers. The three sit together in the rows of a constant table, closed by a row
 * with a null creator. bindUIClasses walks the table from the top and hands the rows to
 * CCreatorTables::bind until it meets that closing row or an error. A once flag lets a single call
 * do the walk, and an error goes back to that call alone. One class may serve several keys, as
 * CFrame does for "ui:frame-base" and "ui:shadow".
 */
#include "UI/UIClasses.h"

#include <mutex>

#include "Core/CCreatorTables.h"
#include "Core/CError.h"
#include "UI/CColorSwatch.h"
#include "UI/CControlArray.h"
#include "UI/CDynListAudio.h"
#include "UI/CDynListAudioExportSlots.h"
#include "UI/CDynListColorSwatch.h"
#include "UI/CDynListPresets.h"
#include "UI/CDynListValueList.h"
#include "UI/CDynListWhatsNew.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CFilterResponse.h"
#include "UI/CGlobalSettings.h"
#include "UI/CIntervalTimer.h"
#include "UI/CLevelMeterBase.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CPluginControl.h"
#include "UI/CPresetManager.h"
#include "UI/CQuickPresetSelector.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CStateSwitch.h"
#include "UI/CStdEventBridge.h"
#include "UI/CStyle.h"
#include "UI/CTextView.h"
#include "UI/CTextViewAutoScroll.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamConverter.h"
#include "UI/CURLOpener.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CValueList.h"
#include "UI/CValueListAudio.h"
#include "UI/CView.h"
#include "UI/CViewColorSlot.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowResizer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CButtonOK.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CGraph.h"
#include "UI/Controls/CGraphLogLines.h"
#include "UI/Controls/CGraphSampleRate.h"
#include "UI/Controls/CGroupLabel.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CPluginInfoList.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CScrollerPan.h"
#include "UI/Controls/CSelectorFPS.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CSelectorGroupMinimal.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "UI/Controls/CSpectrumImporter.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CStatusLineController.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace qel {

namespace {

// A class that lands here also turns its row of the creator tables into a bound row.
const CCreatorTableEntry kUIClasses[] = {
    {"font", QEL_CREATOR(CFontObject), CFontObject::registerHandlers},
    {"imageset", QEL_CREATOR(CImageSetObject), CImageSetObject::registerHandlers},
    {"ui:button-ab", QEL_CREATOR(CButtonAB), CButtonAB::registerHandlers},
    {"ui:button-base", QEL_CREATOR(CButton), CButton::registerHandlers},
    {"ui:button-ok", QEL_CREATOR(CButtonOK), CButtonOK::registerHandlers},
    {"ui:caption", QEL_CREATOR(CCaption), CCaption::registerHandlers},
    {"ui:color-fill", QEL_CREATOR(CColorFill), CView::registerHandlers},
    {"ui:color-picker", QEL_CREATOR(CColorPicker), CColorPicker::registerHandlers},
    {"ui:color-swatch", QEL_CREATOR(CColorSwatch), CObject::registerHandlers},
    {"ui:control-array", QEL_CREATOR(CControlArray), CControlArray::registerHandlers},
    {"ui:control-surface", QEL_CREATOR(CControlSurface), CControlSurface::registerHandlers},
    {"ui:control-surface-layer", QEL_CREATOR(CControlSurfaceLayer), CControlSurfaceLayer::registerHandlers},
    {"ui:dynamic-color", QEL_CREATOR(CDynamicColor), CDynamicColor::registerHandlers},
    {"ui:dynamic-palette", QEL_CREATOR(CDynamicPalette), CObject::registerHandlers},
    {"ui:dynlist-audio", QEL_CREATOR(CDynListAudio), CObject::registerHandlers},
    {"ui:dynlist-audio-export-slots", QEL_CREATOR(CDynListAudioExportSlots), CDynListAudioExportSlots::registerHandlers},
    {"ui:dynlist-color-swatch", QEL_CREATOR(CDynListColorSwatch), CObject::registerHandlers},
    {"ui:dynlist-presets", QEL_CREATOR(CDynListPresets), CDynListPresets::registerHandlers},
    {"ui:dynlist-value-list", QEL_CREATOR(CDynListValueList), CDynListValueList::registerHandlers},
    {"ui:dynlist-whats-new", QEL_CREATOR(CDynListWhatsNew), CObject::registerHandlers},
    {"ui:filter-response", QEL_CREATOR(CFilterResponse), CFilterResponse::registerHandlers},
    {"ui:frame-base", QEL_CREATOR(CFrame), CFrame::registerHandlers},
    {"ui:global-settings", QEL_CREATOR(CGlobalSettings), CGlobalSettings::registerHandlers},
    {"ui:gradient-base", QEL_CREATOR(CGradientBase), CView::registerHandlers},
    {"ui:graph", QEL_CREATOR(CGraph), CGraph::registerHandlers},
    {"ui:graph-log-lines", QEL_CREATOR(CGraphLogLines), CGraphLogLines::registerHandlers},
    {"ui:graph-sample-rate", QEL_CREATOR(CGraphSampleRate), CGraphSampleRate::registerHandlers},
    {"ui:group-label", QEL_CREATOR(CGroupLabel), CGroupLabel::registerHandlers},
    {"ui:history", QEL_CREATOR(CHistory), CHistory::registerHandlers},
    {"ui:interval-timer", QEL_CREATOR(CIntervalTimer), CIntervalTimer::registerHandlers},
    {"ui:knob", QEL_CREATOR(CKnob), CKnob::registerHandlers},
    {"ui:knob-labels", QEL_CREATOR(CKnobLabels), CKnobLabels::registerHandlers},
    {"ui:last-check-date", QEL_CREATOR(CLastCheckDate), CLastCheckDate::registerHandlers},
    {"ui:level-meter", QEL_CREATOR(CLevelMeter), CLevelMeter::registerHandlers},
    {"ui:level-meter-base", QEL_CREATOR(CLevelMeterBase), CLevelMeterBase::registerHandlers},
    {"ui:level-meter-listener", QEL_CREATOR(CLevelMeterListener), CLevelMeterListener::registerHandlers},
    {"ui:min-max", QEL_CREATOR(CMinMax), CMinMax::registerHandlers},
    {"ui:mouse-move-notifier", QEL_CREATOR(CMouseMoveNotifier), CView::registerHandlers},
    {"ui:multichange-display", QEL_CREATOR(CMultiChangeDisplay), CMultiChangeDisplay::registerHandlers},
    {"ui:multichange-display-item", QEL_CREATOR(CView), CView::registerHandlers},
    {"ui:param-bridge", QEL_CREATOR(CParamBridge), CParamBridge::registerHandlers},
    {"ui:param-group-controller", QEL_CREATOR(CParamGroupController), CParamGroupController::registerHandlers},
    {"ui:param-group-selector", QEL_CREATOR(CParamGroupSelector), CParamGroupSelector::registerHandlers},
    {"ui:picture", QEL_CREATOR(CPicture), CView::registerHandlers},
    {"ui:plugin-control", QEL_CREATOR(CPluginControl), CPluginControl::registerHandlers},
    {"ui:plugin-infolist", QEL_CREATOR(CPluginInfoList), CPluginInfoList::registerHandlers},
    {"ui:preset-manager", QEL_CREATOR(CPresetManager), CPresetManager::registerHandlers},
    {"ui:quick-preset-selector", QEL_CREATOR(CQuickPresetSelector), CQuickPresetSelector::registerHandlers},
    {"ui:readout", QEL_CREATOR(CReadOut), CReadOut::registerHandlers},
    {"ui:ruler", QEL_CREATOR(CRuler), CRuler::registerHandlers},
    {"ui:ruler-area", QEL_CREATOR(CRulerArea), CView::registerHandlers},
    {"ui:sample-rate-monitor", QEL_CREATOR(CSampleRateMonitor), CSampleRateMonitor::registerHandlers},
    {"ui:scroller-bar", QEL_CREATOR(CScrollerBar), CScrollerBar::registerHandlers},
    {"ui:scroller-pan", QEL_CREATOR(CScrollerPan), CButton::registerHandlers},
    {"ui:selector-fps", QEL_CREATOR(CSelectorFPS), CSelectorFPS::registerHandlers},
    {"ui:selector-group", QEL_CREATOR(CSelectorGroup), CSelectorGroup::registerHandlers},
    {"ui:selector-group-minimal2", QEL_CREATOR(CSelectorGroupMinimal), CSelectorGroupMinimal::registerHandlers},
    {"ui:selector-scale", QEL_CREATOR(CSelectorScale), CSelectorScale::registerHandlers},
    {"ui:shadow", QEL_CREATOR(CFrame), CFrame::registerHandlers},
    {"ui:simple-slider", QEL_CREATOR(CSimpleSlider), CSimpleSlider::registerHandlers},
    {"ui:spectrum", QEL_CREATOR(CSpectrum), CSpectrum::registerHandlers},
    {"ui:spectrum-container", QEL_CREATOR(CSpectrumContainer), CSpectrumContainer::registerHandlers},
    {"ui:spectrum-importer", QEL_CREATOR(CSpectrumImporter), CSpectrumImporter::registerHandlers},
    {"ui:spotlight-base", QEL_CREATOR(CSpotlightBase), CView::registerHandlers},
    {"ui:state-switch", QEL_CREATOR(CStateSwitch), CObject::registerHandlers},
    {"ui:status-line-controller", QEL_CREATOR(CStatusLineController), CFrame::registerHandlers},
    {"ui:style", QEL_CREATOR(CStyle), CStyle::registerHandlers},
    {"ui:textview", QEL_CREATOR(CTextView), CTextView::registerHandlers},
    {"ui:textview-auto-scroll", QEL_CREATOR(CTextViewAutoScroll), CTextViewAutoScroll::registerHandlers},
    {"ui:ui-event-bridge", QEL_CREATOR(CStdEventBridge), CStdEventBridge::registerHandlers},
    {"ui:ui-param", QEL_CREATOR(CUIParam), CUIParam::registerHandlers},
    {"ui:ui-param-controller", QEL_CREATOR(CUIParamController), CUIParamController::registerHandlers},
    {"ui:ui-param-converter", QEL_CREATOR(CUIParamConverter), CObject::registerHandlers},
    {"ui:update-timer", QEL_CREATOR(CUpdateTimer), CUpdateTimer::registerHandlers},
    {"ui:update-timer-group", QEL_CREATOR(CUpdateTimerGroup), CUpdateTimerGroup::registerHandlers},
    {"ui:url-opener", QEL_CREATOR(CURLOpener), CURLOpener::registerHandlers},
    {"ui:value-list", QEL_CREATOR(CValueListAudio), CValueListAudio::registerHandlers},
    {"ui:value-list-manual", QEL_CREATOR(CValueList), CValueList::registerHandlers},
    {"ui:view", QEL_CREATOR(CView), CView::registerHandlers},
    {"ui:view-color-slot", QEL_CREATOR(CViewColorSlot), CObject::registerHandlers},
    {"ui:view-command", QEL_CREATOR(CViewCommand), CObject::registerHandlers},
    {"ui:view-state", QEL_CREATOR(CViewState), CObject::registerHandlers},
    {"ui:win-error-message", QEL_CREATOR(CWinErrorMessage), CWinErrorMessage::registerHandlers},
    {"ui:win-progress", QEL_CREATOR(CProgressBar), CProgressBar::registerHandlers},
    {"ui:window-closer", QEL_CREATOR(CWindowCloser), CWindowCloser::registerHandlers},
    {"ui:window-drag", QEL_CREATOR(CWinDrag), CFrame::registerHandlers},
    {"ui:window-opener", QEL_CREATOR(CWindowOpener), CWindowOpener::registerHandlers},
    {"ui:window-renderer", QEL_CREATOR(CWindowRenderer), CWindowRenderer::registerHandlers},
    {"ui:window-resizer", QEL_CREATOR(CWindowResizer), CWindowResizer::registerHandlers},
    {"ui:window-shared-data", QEL_CREATOR(CWindowSharedData), CObject::registerHandlers},
    {"", nullptr, nullptr},
};

}  // namespace

// A new class needs its header included above and a row placed before the closing one. The row
// must name the right registration function, as nothing here looks for a more derived one:
// "ui:window-drag" names CFrame's, which is enough while CWinDrag adds no handlers of its own.
// "ui:win-error-message" names its own, which calls CFrame's and then adds "copy-to-clipboard";
// with CFrame's in that row, the window would be created but the copy event would stay
// unregistered.
CError* bindUIClasses()
{
    // Static, so that calls share one flag; a local flag would let a second call bind the table
    // again. It is constant-initialized, so it is ready before the first call whichever thread
    // makes it. If two threads arrive together, one runs the walk and the other waits in call_once
    // until it has ended, so neither returns while rows are still being bound. An error does not
    // reopen the flag: the lambda has returned normally, and that marks the work as done.
    static std::once_flag once;
    // Local to the call, unlike the flag, and null from the start. A call that finds the flag set
    // skips the lambda and returns this null, which is what makes later calls succeed. If the
    // first call fails, it returns the error and a second call returns null, so the first caller
    // has to act on the result. Making this static would hand the same error pointer to later
    // callers too.
    CError* error = nullptr;
    // The error travels through the captured reference because call_once discards what its
    // callable returns. The reference stays valid, since the lambda runs inside this call and is
    // not kept after it. An exception leaving the lambda would be different from an error: the
    // flag would stay unset, and the next call would start again from the first row, including
    // rows that were already bound.
    std::call_once(once, [&error] {
        // The null creator ends the walk, not the empty key, so a row with a null creator in the
        // middle of the table would silently cut off those below it. The first error ends it too,
        // and nothing already bound is undone: if "ui:button-ab", the third row, fails, "font" and
        // "imageset" stay bound and "ui:button-base" is not tried. The step to the next row comes
        // before the test, but even after an error on the last real row the pointer still rests on
        // the closing row, inside the array.
        for (const CCreatorTableEntry* entry = kUIClasses; entry->creator && !error; ++entry)
            error = CCreatorTables::bind(entry->key, entry->creator, entry->registration);
    });
    // Null has two meanings: this call bound the whole table, or an earlier call had already made
    // its attempt. A caller cannot tell them apart, so null from a later call does not prove that
    // the rows are bound. A non-null result comes from the row that stopped the walk and is
    // returned as bind gave it, without the row's key being added here.
    return error;
}

}  // namespace qel
