// Spectrum import and export of a spectrum display ("ui:spectrum-importer", an invisible view
// beside the display's container): asks for files ("import-spectrum", "export-spectrum"),
// takes files dropped on the display ("drop-files"), reads spectrum files and CSV tables and
// analyses audio files (behind a progress window) on a thread of its own, so that the editor
// goes on drawing, and shows each result in a static slot of the container; "clear-imported"
// hides them again. Failures open an error window, and so does what a damaged audio file's
// headers got wrong beside its curve; a cancelled analysis keeps nothing. UI thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CByteBuffer;
class CProgressBar;
class CSpectrumImportThread;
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
    // Follows a running import: progress, cancel, result.
    virtual CError* onImportTick();

    // By its extension: a CSV table, a spectrum file, else an audio file to analyse. Starts the
    // import; its result shows (or its failure is told) on a later turn of the loop.
    CError* importFile(const CString& path);
    // The live curve as shown, or with `imported` the last imported curve as it was stored.
    CError* exportFile(const CString& path, bool imported);
    bool isImporting() const { return m_import != nullptr; }
    // The progress window of an audio file's analysis; null for the other imports.
    CProgressBar* progressWindow();

    static void registerHandlers(CClassInfo* info);

private:
    CError* show(const CByteBuffer& block, const CString& path);
    CError* openExportDialog(const char* resultEvent, const char* title);
    CError* startImport(const CString& path, int32_t kind);
    CError* endImport();
    // The error window over the editor; true when there was a failure to show.
    bool report(CError* error, const char* title);

    CTarget<CSpectrumContainer*> m_container;
    CSpectrumImportThread* m_import = nullptr;
    CString m_progressName;
    bool m_ticking = false;
    CObject* m_timer = nullptr;
};

}  // namespace qel
