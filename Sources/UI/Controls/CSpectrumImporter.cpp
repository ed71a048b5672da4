/*
 * Moves spectra between files and the spectrum container. An import starts from a dialog's answer
 * or a drop, goes through importFile and startImport to a CSpectrumImportThread, and is then
 * polled by onImportTick, which takes the finished block and hands it to show. Exports run at once
 * in exportFile, which asks the container for a block and writes it. A non-null m_import means
 * that an import is running, and it makes startImport refuse another. The progress window is held
 * by name and looked up again at each use, since the user may have closed it.
 */
#include "UI/Controls/CSpectrumImporter.h"

#include "Core/CMemPool.h"
#include "UI/CFileDialog.h"
#include "UI/CFileDialogRequest.h"
#include "UI/CSpectrumFile.h"
#include "UI/CSpectrumImportThread.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CSpectrumContainer.h"

namespace qel {

namespace {

// These fill the open dialog's filters and do not limit what is imported: importFile sends any
// extension other than "csv" and "aspc" to the audio analysis.
constexpr const char* kAudioExtensions[] = {"wav", "wave", "bwf", "w64", "rf64", "aif", "aiff", "aifc"};

// The text after the last '/'; and the part of it before its last '.', and after it (lower case).
void splitFilePath(const CString& path, CString* fileName, CString* base, CString* extension)
{
    // For "/a.b/Take.1.WAV" the loop ends with slash = 4 and dot = 11, which gives the name
    // "Take.1.WAV", the base "Take.1" (6 characters from index 5) and the extension "wav".
    int slash = -1, dot = -1;
    for (int i = 0; i < path.length(); ++i) {
        // A slash forgets the dots before it, so a dot in a folder name is not taken for the start
        // of an extension.
        if (path.charAt(i) == '/') slash = i, dot = -1;
        if (path.charAt(i) == '.') dot = i;
    }
    const CString name = CString::substring(path, slash + 1);
    if (fileName) *fileName = name;
    // The dot must come after the name's first character: ".csv" is all base and has no extension,
    // as is a name without a dot.
    if (base) *base = dot > slash + 1 ? CString::substring(path, slash + 1, dot - slash - 1) : name;
    if (extension) *extension = dot > slash + 1 ? CString::toLower(CString::substring(path, dot + 1)) : CString();
}

// The chosen file's path; false when it found no memory (part of a path names another file).
bool chosenPath(const CAttrMap& params, CString& path)
{
    // The string calls here return no error, so a failed one shows only in the pool's count of
    // refused allocations. The two counts must enclose both the read and the append.
    const uint64_t refused = CMemPool::refusedAllocations();
    path = params.getString("path");
    // The two parts are joined with nothing between them, so "path" has to bring its own closing
    // slash.
    path.append(params.getString("filename"));
    return CMemPool::refusedAllocations() == refused;
}

CError* noMemoryForPath(const CString& fullName)
{
    return QEL_ERROR(nullptr, fullName, "@qelstr_CSpectrumImporter_chosenPath_NoMemory Out of memory: the file was not taken.");
}

}  // namespace

CSpectrumImporter::CSpectrumImporter() = default;

CSpectrumImporter::~CSpectrumImporter()
{
    // After detach() has run this passes null, as it does when no import was started.
    CSpectrumImportThread::abandon(m_import);
    m_container.reset();
}

// The names registered here must match the strings used elsewhere in this class: the dialogs'
// resultEvent values, the answers listened to in init(), and "analysis-tick", to which startImport
// ties the timer's "tick".
void CSpectrumImporter::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "import-spectrum", CSpectrumImporter, onImportSpectrum);
    QEL_VIEW_EVENT_HANDLER(info, "export-spectrum", CSpectrumImporter, onExportSpectrum);
    QEL_VIEW_EVENT_HANDLER(info, "export-imported-spectrum", CSpectrumImporter, onExportImportedSpectrum);
    QEL_VIEW_EVENT_HANDLER(info, "clear-imported", CSpectrumImporter, onClearImported);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "on-import-file", CSpectrumImporter, onImportFile);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "on-export-file", CSpectrumImporter, onExportFile);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "on-export-imported-file", CSpectrumImporter, onExportImportedFile);
    QEL_VIEW_EVENT_HANDLER(info, "analysis-tick", CSpectrumImporter, onImportTick);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "spectrum-menu", CSpectrumImporter, onSpectrumMenu);
}

CError* CSpectrumImporter::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_container.init(this, CString(), CString(), nullptr, CString("spectrum-container"));
    m_container.required = true;
    // The file dialog answers in this object's name, to whoever listens.
    for (const char* answer : {"on-import-file", "on-export-file", "on-export-imported-file"})
        listenObject(getFullName(), CString(answer), CString(answer));
    return nullptr;
}

void CSpectrumImporter::detach()
{
    // The editor goes: a running import stops and keeps nothing, and the editor does not wait
    // for a file the system holds.
    CSpectrumImportThread::abandon(m_import);
    // With m_import null, a late tick returns at once and the destructor does not abandon the same
    // thread a second time.
    m_import = nullptr;
    CView::detach();
}

// Takes null as "no error", so callers can pass a call's result straight in. True only when there
// was an error and showError returned true.
bool CSpectrumImporter::report(CError* error, const char* title)
{
    return error && showError(error, CString(title), true);
}

// Only opens the dialog. The chosen file comes back later as "on-import-file", which onImportFile
// handles.
CError* CSpectrumImporter::onImportSpectrum()
{
    CFileDialogRequest request;
    request.mode = CFileDialogRequest::kOpen;
    request.filters[CString("aspc")] = CString("Spectrum files");
    request.filters[CString("csv")] = CString("Comma-separated values file");
    for (const char* ext : kAudioExtensions) request.filters[CString(ext)] = CString("Audio files");
    request.resultEvent = CString("on-import-file");
    request.folderKey = CString("defpath-spectrum");
    request.title = CString("Import spectrum");
    if (CError* e = CFileDialog::openOrShow(this, request, "Spectrum files")) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Shared by both exports, which differ in the title and in the event that brings the answer back;
// that event decides which curve is written.
CError* CSpectrumImporter::openExportDialog(const char* resultEvent, const char* title)
{
    CFileDialogRequest request;
    request.mode = CFileDialogRequest::kSave;
    request.filters[CString("aspc")] = CString("Spectrum files");
    request.filters[CString("csv")] = CString("Comma-separated values file");
    request.defaultExt = CString("aspc");
    request.fileName = CString("Spectrum.aspc");
    request.resultEvent = CString(resultEvent);
    request.folderKey = CString("defpath-spectrum");
    request.title = CString(title);
    if (CError* e = CFileDialog::openOrShow(this, request, "Spectrum files")) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSpectrumImporter::onExportSpectrum() { return openExportDialog("on-export-file", "Export spectrum"); }

CError* CSpectrumImporter::onExportImportedSpectrum() { return openExportDialog("on-export-imported-file", "Export imported spectrum"); }

CError* CSpectrumImporter::onClearImported()
{
    CSpectrumContainer* container = m_container.resolve();
    if (!container) return nullptr;
    if (CError* e = container->clearStaticSlots()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// The index is the entry's position in the menu, so the cases must stay in the menu's order. Other
// values do nothing.
CError* CSpectrumImporter::onSpectrumMenu(CAttrMap& params)
{
    switch (params.getInt("index")) {
    case 0: return onImportSpectrum();
    case 1: return onExportSpectrum();
    case 2: return onExportImportedSpectrum();
    case 3: return onClearImported();
    default: return nullptr;
    }
}

// An answer without a file name does nothing. Failures are shown to the user here and null is
// returned, so the sender of the event does not see them; the two export handlers and onDropFiles
// do the same.
CError* CSpectrumImporter::onImportFile(CAttrMap& params)
{
    if (params.getString("filename").isEmpty()) return nullptr;
    CString path;
    report(chosenPath(params, path) ? importFile(path) : noMemoryForPath(getFullName()), "Importing a spectrum");
    return nullptr;
}

CError* CSpectrumImporter::onExportFile(CAttrMap& params)
{
    if (params.getString("filename").isEmpty()) return nullptr;
    CString path;
    report(chosenPath(params, path) ? exportFile(path, false) : noMemoryForPath(getFullName()), "Exporting the spectrum");
    return nullptr;
}

CError* CSpectrumImporter::onExportImportedFile(CAttrMap& params)
{
    if (params.getString("filename").isEmpty()) return nullptr;
    CString path;
    report(chosenPath(params, path) ? exportFile(path, true) : noMemoryForPath(getFullName()), "Exporting the spectrum");
    return nullptr;
}

CError* CSpectrumImporter::onDropFiles(CAttrMap& params)
{
    // One file at a time: the first that was dropped. One whose name opens no file is told.
    if (params.getInt("count") < 1) {
        // Reached only when no dropped file can be opened. With several such names the first alone
        // is told.
        if (params.getInt("unopenable-count") > 0)
            report(QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CSpectrumImporter_onDropFiles_Unopenable '%1' was not imported: its name is not "
                             "UTF-8 text (shown here as Latin-1), and files are opened by UTF-8 names only.",
                             params.getString("unopenable-0")),
                   "Importing a spectrum");
        return nullptr;
    }
    // The same check as in chosenPath, for a single string: without it a path lost for want of
    // memory could pass for an empty one and be dropped without a word at the test below.
    const uint64_t refused = CMemPool::refusedAllocations();
    const CString path = params.getString("0");
    if (CMemPool::refusedAllocations() != refused) {
        report(noMemoryForPath(getFullName()), "Importing a spectrum");
        return nullptr;
    }
    if (path.isEmpty()) return nullptr;
    report(importFile(path), "Importing a spectrum");
    return nullptr;
}

// Chooses the reader by extension alone. The extension is already in lower case, so "A.CSV" is
// read as a table; a file without an extension is treated as audio.
CError* CSpectrumImporter::importFile(const CString& path)
{
    CString extension;
    splitFilePath(path, nullptr, nullptr, &extension);
    const CSpectrumImportThread::CKind kind = extension == "csv"    ? CSpectrumImportThread::kTable
                                              : extension == "aspc" ? CSpectrumImportThread::kSpectrumFile
                                                                    : CSpectrumImportThread::kAudioFile;
    if (CError* e = startImport(path, kind)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// With `imported` set, writes the last static slot shown, otherwise the main curve as displayed.
CError* CSpectrumImporter::exportFile(const CString& path, bool imported)
{
    CSpectrumContainer* container = m_container.resolve();
    CByteBuffer block;
    if (container && imported)
        container->lastStaticSpectrum(block);
    else if (container)
        if (CError* e = container->saveMainSpectrum(block)) return QEL_PASS(e, getFullName());
    // An empty block stands for several cases: no container, no static slot shown, or no main
    // curve yet. Testing it before the writers are called keeps an empty export from touching the
    // chosen file.
    if (block.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrumImporter_exportFile_NoSpectrum There is no spectrum to export yet.");
    // The kind of file the name asks for: a table for ".csv", else the spectrum file.
    CString extension;
    splitFilePath(path, nullptr, nullptr, &extension);
    CError* e = extension == "csv" ? CSpectrumFile::writeCSV(path, block) : CSpectrumFile::write(path, block);
    if (e) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Runs once the import has ended. The slot is named after the file without folder or extension:
// "/music/Take 1.wav" appears as "Take 1".
CError* CSpectrumImporter::show(const CByteBuffer& block, const CString& path)
{
    CSpectrumContainer* container = m_container.resolve();
    if (!container) return nullptr;
    CString base;
    splitFilePath(path, nullptr, &base, nullptr);
    int32_t slot = -1;
    if (CError* e = container->importToStaticSlot(block, base, &slot)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Null when the import has no window (tables and spectrum files) or when the window is gone. A
// stored pointer could not tell the second case and would be left dangling.
CProgressBar* CSpectrumImporter::progressWindow()
{
    return m_progressName.isEmpty() ? nullptr : dynamic_cast<CProgressBar*>(findObject(m_progressName));
}

// Prepares the timer, then the window for an audio file, and only then creates and starts the
// thread. A failure at any step leaves m_import null, so that a later import is not refused as
// busy.
CError* CSpectrumImporter::startImport(const CString& path, int32_t kind)
{
    if (m_import)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CSpectrumImporter_startImport_Busy '%1' was not imported: '%2' is being imported, one "
                         "file at a time.",
                         path, m_import->path());
    CSpectrumImportThread::reapAbandoned();
    CSpectrumFileAnalysis settings;
    settings.mode = getAttrInt("analysis-type");
    settings.blockSize = getAttrInt("analysis-block-size");
    settings.windowType = getAttrInt("analysis-window");
    settings.overlap = getAttrDouble("analysis-overlap");
    // The timer is made at the first import and kept for later ones. Between imports its ticks end
    // at the first test in onImportTick.
    if (!m_timer) {
        CAttrMap creation;
        creation.setDouble("interval", 0.05);
        CObject* timer = nullptr;
        if (CError* e = createChild(&timer, getAttrString("interval-timer-tag"), CString("analysis-timer"), false, &creation, nullptr))
            return QEL_PASS(e, getFullName());
        m_timer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("analysis-tick"));
    }
    // Tables and spectrum files are read in moments: only an analysis shows its progress.
    CProgressBar* bar = nullptr;
    if (kind == CSpectrumImportThread::kAudioFile) {
        CString fileName;
        splitFilePath(path, &fileName, nullptr, nullptr);
        CString title("Analysing ");
        title.append(fileName);
        if (CError* e = CProgressBar::create(this, &bar, title, true, false)) return QEL_PASS(e, getFullName());
        // Without its name the window could not be found again: the analysis would pass for
        // cancelled and the window stay.
        m_progressName = bar->getFullName();
        if (m_progressName.isEmpty()) {
            m_progressName.clear();
            CError::report(bar->close());
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrumImporter_startImport_NoMemory Out of memory.");
        }
        CError::report(bar->setCurrentCaption(CString("Reading the audio file")));
    }
    // m_import is set only after the window's name is stored. A tick that saw an analysis without
    // its window would take it for cancelled.
    m_import = new CSpectrumImportThread(path, CSpectrumImportThread::CKind(kind), settings);
    CError* started = m_import ? m_import->runThread()
                               : QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrumImporter_startImport_NoMemory Out of memory.");
    // A null from new and a thread that did not start share this cleanup; deleting null is
    // harmless. An error from closing the window is reported separately, so that the one that
    // stopped the import is returned.
    if (CError* e = started) {
        delete m_import;
        m_import = nullptr;
        m_progressName.clear();
        if (bar) CError::report(bar->close());
        return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// Used for finished and cancelled imports alike. The window is looked up before its name is
// cleared, and m_import is null before the window closes, so a tick arriving during the close
// finds nothing to do. What is still needed from the thread must be taken before this call.
CError* CSpectrumImporter::endImport()
{
    delete m_import;
    m_import = nullptr;
    CProgressBar* bar = progressWindow();
    m_progressName.clear();
    if (bar)
        if (CError* e = bar->close()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSpectrumImporter::onImportTick()
{
    // Reporting progress runs pending events, this timer's next tick among them.
    if (!m_import || m_ticking) return nullptr;
    const bool analysing = m_import->kind() == CSpectrumImportThread::kAudioFile;
    CProgressBar* bar = progressWindow();
    // A closed progress window cancels as its Cancel button does.
    if (analysing && (!bar || bar->isCancelled())) {
        m_import->cancel();
        if (CError* e = endImport()) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    // The pause button is polled: its state is passed to the thread at each tick, so a change
    // takes effect at the next one.
    if (bar) m_import->setPaused(bar->isPaused());
    if (!m_import->isFinished()) {
        if (!bar) return nullptr;
        // Without this flag a nested tick could end the import and close the window while its own
        // setProgress is still running.
        m_ticking = true;
        CError* e = bar->setProgress(m_import->progress());
        m_ticking = false;
        if (e) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    CByteBuffer block;
    // The result, the warning and the path are all taken out here because endImport deletes the
    // thread object.
    CError* failure = m_import->takeResult(block);
    CError* warning = m_import->takeWarning();
    const CString path = m_import->path();
    // One error can be returned, so when the window fails to close the other two are released and
    // the block is not shown.
    if (CError* e = endImport()) {
        CError::release(failure);
        CError::release(warning);
        return QEL_PASS(e, getFullName());
    }
    const char* title = analysing ? "Analysing an audio file" : "Importing a spectrum";
    // A failure to show the block becomes the import's failure, and the test below then drops the
    // warning as well.
    if (!failure && !block.isEmpty()) failure = show(block, path);
    // A damaged file that still gave its curve says what was wrong with it; one that gave none
    // says why, and that is enough.
    if (failure || block.isEmpty()) {
        CError::release(warning);
        warning = nullptr;
    }
    report(failure ? QEL_PASS(failure, getFullName()) : nullptr, title);
    report(warning, title);
    return nullptr;
}

}  // namespace qel
