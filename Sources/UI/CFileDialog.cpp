#include "UI/CFileDialog.h"

#include "UI/CView.h"

#include "Core/CAppData.h"
#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CListenerRegistry.h"
#include "Core/CMainLoop.h"
#include "Core/CMemPool.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutex.h"
#include "Core/CObject.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/CDialogProgram.h"

namespace qel {

namespace {

constexpr uint32_t kFolderItemId = qelFourCC("adat");

struct CFiledRequest {
    CFileDialogRequest request;
    CString requesterName;
    int32_t treeId = 0;
    // The user's answer, kept until it has been handed to the requester: the answer event's
    // parameters. A request holding one is no longer a dialog that can be ended.
    bool answered = false;
    CAttrMap answer;
};

struct CDialogState {
    pthread_mutex_t mutex = QEL_RECURSIVE_MUTEX_INIT;
    CMap<int32_t, CFiledRequest> requests;
    int32_t nextId = 1;
    // A chooser's answer is being taken for a requester or a tree that goes: its caller hands
    // the answer over (the UI thread's alone).
    bool taking = false;
};

CDialogState& state()
{
    static CDialogState s;
    return s;
}

// The store of a folder key and the item's name in it.
CAppData* folderStore(const CString& key, CString& itemName)
{
    if (key.charAt(0) == '/') {
        itemName = CString::substring(key, 1);
        return CAppData::global();
    }
    itemName = key;
    return CAppData::local();
}

bool copyFiled(int32_t id, CFiledRequest& out)
{
    CMutexLock lock(state().mutex);
    auto* node = state().requests.find(id);
    if (!node) return false;
    out = node->value;
    return true;
}

// Whether `name` ends in "." and `ext`, in any case ("Lead.CPF" is a preset file too).
bool endsWithExt(const CString& name, const CString& ext)
{
    if (ext.isEmpty() || name.length() <= ext.length()) return false;
    const int at = name.length() - ext.length();
    return name.charAt(at - 1) == '.' && CString::toLower(CString::substring(name, at)) == CString::toLower(ext);
}

bool hasOfferedExt(const CString& name, const CFileDialogRequest& r)
{
    if (endsWithExt(name, r.defaultExt)) return true;
    for (auto& f : r.filters)
        if (endsWithExt(name, f.key)) return true;
    return false;
}

// A name to save under gets the default extension unless it ends in one the dialog offers: a
// dot inside a name ("Lead v1.2") is no extension, and a file saved without its own would be
// missing from the dialogs that list that kind. A file chosen to open is taken as it is
// named, but for a name without any extension.
CString withDefaultExt(const CString& name, const CFileDialogRequest& r)
{
    if (name.isEmpty() || r.defaultExt.isEmpty() || hasOfferedExt(name, r)) return name;
    if (r.mode == CFileDialogRequest::kOpen && !CSystem::getFileExt(name).isEmpty()) return name;
    CString out = name;
    out.appendChar('.');
    out.append(r.defaultExt);
    return out;
}

// A choice that found no memory on its way is not delivered in part: the user is told.
void reportUndelivered(const CStringArray& chosen)
{
    CError::report(QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CFileDialog_deliverResult_NoMemory Out of memory: what was chosen in the file dialog "
                             "('%1') could not be taken.",
                             chosen.count() > 0 ? chosen[0] : CString::empty()));
}

// Takes the answer of a request out of the table; false when it holds none. A copy that found
// no memory in part is not handed over (an answer without its file names another file, or
// none): the user is told.
bool takeAnswered(int32_t id, CFiledRequest& out)
{
    bool whole = true;
    {
        CMutexLock lock(state().mutex);
        auto* node = state().requests.find(id);
        if (!node || !node->value.answered) return false;
        const uint64_t refused = CMemPool::refusedAllocations();
        out = node->value;
        whole = CMemPool::refusedAllocations() == refused;
        state().requests.erase(id);
    }
    if (!whole)
        CError::report(QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CFileDialog_handOver_NoMemory Out of memory: what was chosen in the file "
                                 "dialog could not be taken."));
    return whole;
}

// Raises the answer event in the requester's name in `tree`: its listeners on this thread
// carry it out before this returns (a post would leave it to a turn the requester may not
// live to see), those of other threads hear it through their bridges.
void handOver(CListenerRegistry* tree, CFiledRequest& filed)
{
    if (!tree) return;
    if (CError* e = tree->dispatch(filed.requesterName, filed.request.resultEvent, filed.answer, false))
        CError::report(e);
}

// The same, the requester's tree found by its id. The table's lock is not held while handlers
// run (they read and write files): an editor's tree goes only on the thread that holds the
// UI's lock, which every turn of the loop holds.
void handOverNow(int32_t id)
{
    CFiledRequest filed;
    if (!takeAnswered(id, filed)) return;
    CListenerRegistry::lockTrees();
    CListenerRegistry* tree = CListenerRegistry::findTree(filed.treeId);
    CListenerRegistry::unlockTrees();
    handOver(tree, filed);
}

void onPostedAnswer(void*, uint64_t id) { handOverNow(int32_t(id)); }

void onChooserDone(void*, uint64_t tag, bool ok, const CStringArray& chosen)
{
    const int32_t id = int32_t(tag);
    const uint64_t refused = CMemPool::refusedAllocations();
    CFiledRequest filed;
    if (!copyFiled(id, filed)) return;
    // The answer's list: one full path, or the folder followed by the names.
    CStringArray list;
    if (ok && chosen.count() > 0) {
        if (filed.request.mode == CFileDialogRequest::kOpen && filed.request.isMultiSelect) {
            for (int i = 0; i < chosen.count(); ++i) {
                const int slash = chosen[i].findLast("/");
                if (i == 0) list.add(slash < 0 ? CString() : CString::substring(chosen[i], 0, slash));
                list.add(slash < 0 ? CString() : CString::substring(chosen[i], slash + 1));
            }
        } else {
            list.add(chosen[0]);
        }
    }
    if (CMemPool::refusedAllocations() != refused)
        reportUndelivered(chosen);
    else
        CFileDialog::deliverResult(id, list);
    // A turn of the loop, not inside the requester: the answer is carried out now. Taken for a
    // requester that goes, it is its caller's to hand over.
    if (!state().taking) handOverNow(id);
    CFileDialog::onClose(id);
}

void onPostedOpen(void*, uint64_t id)
{
    if (CError* e = CFileDialog::handleEvent(int32_t(id))) {
        CError::report(e);
        CFileDialog::onClose(int32_t(id));
    }
}

}  // namespace

CError* CFileDialog::open(CObject* requester, const CFileDialogRequest& request)
{
    if (!requester)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CFileDialog_open_NoRequester No object asked for the file dialog.");
    // Said now, to the user who pressed the button, rather than when the dialog should open.
    // (A search that found no memory may have looked at a folder's name, not a program's.)
    const uint64_t searched = CMemPool::refusedAllocations();
    const bool found = !CDialogProgram::findProgram().isEmpty();
    if (CMemPool::refusedAllocations() != searched)
        return QEL_ERROR(nullptr, requester->getFullName(), "@qelstr_CFileDialog_open_NoMemory Out of memory.");
    if (!found)
        return QEL_ERROR(nullptr, requester->getFullName(),
                         "@qelstr_CFileDialog_open_NoProgram No file dialog is available: install zenity or kdialog.");
    CMainLoop* loop = CMainLoop::installed();
    if (!loop)
        return QEL_ERROR(nullptr, requester->getFullName(), "@qelstr_CFileDialog_open_NoLoop No user-interface loop.");

    CFiledRequest filed;
    filed.request = request;
    filed.requesterName = requester->getFullName();
    filed.treeId = requester->getTreeId();
    CFileDialogRequest& r = filed.request;
    if (r.mode == CFileDialogRequest::kSave) {
        // Characters no file name of the desktop's file systems may hold, or that choosers
        // take for a path; a colon is allowed.
        static const char* const kBad[] = {"|", "\\", "/", "*", "\"", ">", "<", "?"};
        for (const char* bad : kBad) r.fileName.replaceAllInPlace(bad, " ");
    }
    if (r.defaultExt.isEmpty())
        if (auto* first = r.filters.first()) r.defaultExt = first->key;
    // The name offered for saving is the whole name the file gets: the user sees it, and the
    // chooser asks before it writes over a file of that name.
    if (r.mode == CFileDialogRequest::kSave) r.fileName = withDefaultExt(r.fileName, r);
    if (!r.folderKey.isEmpty()) {
        CString itemName;
        if (CAppData* store = folderStore(r.folderKey, itemName)) {
            CByteBuffer data;
            store->load(itemName, data, kFolderItemId, true);
            if (data.length() > 0) {
                CMemoryReader reader(data.data(), data.length());
                CString folder;
                if (CError* e = reader.readString(folder)) return QEL_PASS(e, requester->getFullName());
                r.folder = folder;
            }
        }
    }
    int32_t id;
    {
        CMutexLock lock(state().mutex);
        id = state().nextId++;
        const uint64_t refused = CMemPool::refusedAllocations();
        auto* node = state().requests.findOrInsert(id);
        if (node) node->value = filed;
        // A request filed in part (its answer's event or its requester's name lost) would never
        // be answered: it is not filed at all.
        if (!node || CMemPool::refusedAllocations() != refused) {
            if (node) state().requests.erase(id);
            return QEL_ERROR(nullptr, requester->getFullName(), "@qelstr_CFileDialog_open_NoMemory Out of memory.");
        }
    }
    loop->post(&onPostedOpen, nullptr, uint64_t(uint32_t(id)));
    return nullptr;
}

CError* CFileDialog::openOrShow(CView* requester, const CFileDialogRequest& request, const char* title)
{
    CError* e = open(requester, request);
    if (e && requester && requester->showError(e, CString(title), true)) return nullptr;
    return e;
}

CError* CFileDialog::handleEvent(int32_t id)
{
    const uint64_t refused = CMemPool::refusedAllocations();
    CFiledRequest filed;
    if (!copyFiled(id, filed)) return nullptr;
    const CFileDialogRequest& r = filed.request;
    if (r.mode != CFileDialogRequest::kOpen && r.mode != CFileDialogRequest::kSave && r.mode != CFileDialogRequest::kFolder)
        return QEL_ERROR(nullptr, filed.requesterName, "@qelstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode.");
    CDialogProgram::CRequest program;
    program.mode = r.mode;
    program.folder = r.folder;
    program.fileName = r.fileName;
    program.multiSelect = r.isMultiSelect;
    program.title = r.title;
    for (auto& f : r.filters) {
        program.filterExtensions.add(f.key);
        program.filterDescriptions.add(f.value);
    }
    if (CMemPool::refusedAllocations() != refused)
        return QEL_ERROR(nullptr, filed.requesterName,
                         "@qelstr_CFileDialog_handleEvent_NoMemory Out of memory: the file dialog was not opened.");
    if (CError* e = CDialogProgram::start(program, &onChooserDone, nullptr, uint64_t(uint32_t(id))))
        return QEL_PASS(e, filed.requesterName);
    return nullptr;
}

void CFileDialog::deliverResult(int32_t id, const CStringArray& paths)
{
    const uint64_t refused = CMemPool::refusedAllocations();
    CFiledRequest filed;
    if (!copyFiled(id, filed)) return;
    if (paths.count() == 0 || paths[0].isEmpty()) return;
    const CFileDialogRequest& r = filed.request;
    CString path = paths[0];
    CAttrMap params = r.eventParams;
    if (paths.count() == 1) {
        CString name;
        if (r.mode != CFileDialogRequest::kFolder) {
            const int slash = path.findLast("/");
            if (slash < 0) {
                name = path;
                path = CString();
            } else {
                name = CString::substring(path, slash + 1);
                path = CString::substring(path, 0, slash + 1);
            }
            name = withDefaultExt(name, r);
        }
        if (r.isMultiSelect) {
            params.setInt("count", 1);
            params.setText("0", name);
        } else {
            params.setText("filename", name);
        }
    } else {
        path.appendChar('/');
        int32_t n = 0;
        for (int i = 1; i < paths.count(); ++i) {
            if (paths[i].isEmpty()) continue;
            const CString key = CString::fromInt(n++);
            params.getOrAddStr(key).setText(withDefaultExt(paths[i], r));
        }
        params.setInt("count", n);
    }
    params.setText("path", path);
    if (CMemPool::refusedAllocations() != refused) {
        reportUndelivered(paths);
        return;
    }

    if (!r.folderKey.isEmpty()) {
        CString itemName;
        if (CAppData* store = folderStore(r.folderKey, itemName)) {
            CWriteSeqBuffer buffer;
            CByteBuffer data;
            CError* e = buffer.writeString(path);
            if (!e) e = buffer.moveTo(data);
            if (!e) e = store->save(itemName, data, &state(), kFolderItemId);
            if (e) CError::report(e);
        }
    }

    // Kept with the request until it is handed over, never inside here: by the turn of the loop
    // that read the chooser, or, when the requester or its tree goes first, by what takes it.
    bool kept = false;
    {
        CMutexLock lock(state().mutex);
        auto* node = state().requests.find(id);
        if (!node) return;
        const uint64_t before = CMemPool::refusedAllocations();
        node->value.answer = params;
        kept = CMemPool::refusedAllocations() == before;
        if (kept)
            node->value.answered = true;
        else
            node->value.answer.clear();
    }
    if (!kept) reportUndelivered(paths);
}

void CFileDialog::onClose(int32_t id)
{
    CMutexLock lock(state().mutex);
    auto* node = state().requests.find(id);
    if (node && !node->value.answered) state().requests.erase(id);
}

namespace {

// The answer of a chooser the user has answered and the loop has not read yet, filed with its
// request (not handed over); false while the chooser is still open.
bool takeChooserAnswer(int32_t id)
{
    state().taking = true;
    const bool finished = CDialogProgram::takeAnswer(&onChooserDone, nullptr, uint64_t(uint32_t(id)));
    state().taking = false;
    return finished;
}

// The ids of the filed requests `matches` takes, with or without an answer.
template <class F>
void findMatching(F matches, bool answered, CArray<int32_t, 4>& ids)
{
    CMutexLock lock(state().mutex);
    for (auto& node : state().requests)
        if (node.value.answered == answered && matches(node.value)) ids.append(node.key);
}

// Ends the choosers of the filed requests `matches` takes and forgets the requests. An answer
// already given, read or not, stays to be handed over on the loop's next turn: only a dialog
// still open ends unanswered.
template <class F>
void closeMatching(F matches)
{
    CArray<int32_t, 4> ids;
    findMatching(matches, false, ids);
    // Outside the lock: ending a chooser, or waiting for one on its way out, waits for its
    // process.
    for (int32_t id : ids) {
        if (takeChooserAnswer(id)) {
            // Heard on the loop's next turn, not inside what closes.
            if (CMainLoop* loop = CMainLoop::installed()) loop->post(&onPostedAnswer, nullptr, uint64_t(uint32_t(id)));
            continue;
        }
        {
            CMutexLock lock(state().mutex);
            state().requests.erase(id);
        }
        CDialogProgram::cancel(&onChooserDone, nullptr, uint64_t(uint32_t(id)));
    }
}

bool isRequester(const CFiledRequest& filed, int32_t treeId, const CString& name)
{
    return filed.treeId == treeId && filed.requesterName == name;
}

}  // namespace

void CFileDialog::deliverAnswersNow(const CObject* requester)
{
    if (!requester || pendingCount() == 0) return;
    const int32_t treeId = requester->getTreeId();
    const CString name = requester->getFullName();
    auto mine = [&](const CFiledRequest& filed) { return isRequester(filed, treeId, name); };
    // Choosers the user has answered whose answer the loop has not read yet.
    CArray<int32_t, 4> open;
    findMatching(mine, false, open);
    for (int32_t id : open) takeChooserAnswer(id);
    CArray<int32_t, 4> answered;
    findMatching(mine, true, answered);
    for (int32_t id : answered) {
        CFiledRequest filed;
        if (takeAnswered(id, filed)) handOver(requester->listenerRegistry(), filed);
    }
}

void CFileDialog::closeTree(int32_t treeId)
{
    if (treeId < 0) return;
    closeMatching([treeId](const CFiledRequest& filed) { return filed.treeId == treeId; });
}

void CFileDialog::closeRequester(const CObject* requester)
{
    // Most objects go with no dialog open: their names are not built for nothing.
    if (!requester || pendingCount() == 0) return;
    const int32_t treeId = requester->getTreeId();
    const CString& name = requester->getFullName();
    closeMatching([&](const CFiledRequest& filed) { return isRequester(filed, treeId, name); });
}

CError* CFileDialog::initGlobals()
{
    CMutexLock lock(state().mutex);
    state().requests.clear();
    return nullptr;
}

int32_t CFileDialog::pendingCount()
{
    CMutexLock lock(state().mutex);
    return state().requests.count();
}

CFileDialogRequest CFileDialog::filedRequest(int32_t id)
{
    CFiledRequest filed;
    copyFiled(id, filed);
    return filed.request;
}

int32_t CFileDialog::nextId()
{
    CMutexLock lock(state().mutex);
    return state().nextId;
}

}  // namespace qel
