// Spectrum import and export of a spectrum display ("ui:spectrum-importer", an invisible view
// beside the display's container): asks for files ("import-spectrum", "export-spectrum"),
// takes files dropped on the display ("drop-files"), reads spectrum files and CSV tables,
// analyses audio files on a thread of its own behind a progress window, and shows each result
// in a static slot of the container; "clear-imported" hides them again. Failures open an error
// window; a cancelled analysis keeps nothing. UI thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CByteBuffer;
class CProgressBar;
class CSpectrumAnalysisThread;
class CSpectrumContainer;

class CSpectrumImporter : public CView {
public:
    CSpectrumImporter();
    ~CSpectrumImporter() override;

    CError* init() override;
    void detach() override;

    virtual CError* onImportSpectrum();
    // "export-spectrum": the live curve; "export-imported-spectrum": the last imported one.
    virtual CError* onExportSpectrum();
    virtual CError* onExportImportedSpectrum();
    virtual CError* onClearImported();
    // The display's menu by the row's "index": 0 import, 1 export the live curve, 2 export the
    // last imported curve, 3 clear.
    virtual CError* onSpectrumMenu(CAttrMap& params);
    virtual CError* onImportFile(CAttrMap& params);
    virtual CError* onExportFile(CAttrMap& params);
    virtual CError* onExportImportedFile(CAttrMap& params);
    CError* onDropFiles(CAttrMap& params) override;
    // Follows a running analysis: progress, cancel, result.
    virtual CError* onAnalysisTick();

    // By its extension: a CSV table, a spectrum file, else an audio file to analyse.
    CError* importFile(const CString& path);
    // The live curve as shown, or with `imported` the last imported curve as it was stored.
    CError* exportFile(const CString& path, bool imported);
    bool isAnalysing() const { return m_analysis != nullptr; }
    CProgressBar* progressWindow();

    static void registerHandlers(CClassInfo* info);

private:
    CError* show(const CByteBuffer& block, const CString& path);
    CError* openExportDialog(const char* resultEvent, const char* title);
    CError* startAnalysis(const CString& path);
    CError* endAnalysis();
    // The error window over the editor; true when there was a failure to show.
    bool report(CError* error, const char* title);

    CTarget<CSpectrumContainer*> m_container;
    CSpectrumAnalysisThread* m_analysis = nullptr;
    CString m_progressName;
    bool m_ticking = false;
    CObject* m_timer = nullptr;
};

}  // namespace qel
