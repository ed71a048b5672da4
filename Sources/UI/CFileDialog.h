// The process's file dialog service: a requester files a request and returns at once; on a
// later turn of the UI loop the desktop's chooser runs (Platform/CDialogProgram), and its
// answer comes back as the request's event raised in the requester's name on a later turn,
// with "path" and "filename" (or numbered names and "count"). A cancelled chooser sends
// nothing. The last folder of each kind of request is kept in the application data. A
// request's chooser still open goes with the view that asked (its window closed) and with its
// tree; an answer given is kept until the requester has heard it.
// UI thread; the request table is guarded by one recursive mutex.
#pragma once

#include "Core/CStringArray.h"
#include "UI/CFileDialogRequest.h"

namespace qel {

class CView;

class CError;
class CObject;

class CFileDialog {
public:
    // Files the request for `requester`. An error, and nothing filed, when no chooser program
    // exists or the remembered folder cannot be read.
    static CError* open(CObject* requester, const CFileDialogRequest& request);
    // The same for a view whose handler's errors only reach the log: a failure (no chooser
    // installed) is shown in the view's error window under `title` instead.
    static CError* openOrShow(CView* requester, const CFileDialogRequest& request, const char* title);
    // The open step of a filed request: starts the chooser.
    static CError* handleEvent(int32_t id);
    // The answer (empty: cancelled): remembers the folder and keeps the answer event for the
    // requester, raised on the loop's next turn.
    static void deliverResult(int32_t id, const CStringArray& paths);
    // Removes a filed request that holds no answer.
    static void onClose(int32_t id);
    // The tree of an editor that goes or hides: the choosers still open end and are reaped
    // before this returns, and their requests go unanswered. An answer already given is not
    // taken back.
    static void closeTree(int32_t treeId);
    // The same for the requests of one object that goes (a view whose window closes): a chooser
    // left open would take an answer that nothing is there to carry out.
    static void closeRequester(const CObject* requester);
    // For a requester about to go: every answer the user has given to its dialogs and it has not
    // heard yet, a chooser's not yet read included, is raised now, so that it is carried out
    // before this returns (by listeners on this thread) whatever closes next.
    static void deliverAnswersNow(const CObject* requester);
    // The application start: forgets every filed request.
    static CError* initGlobals();

    // Requests filed and not closed yet.
    static int32_t pendingCount();
    // A copy of the filed request (the default request when `id` is not filed); for tests.
    static CFileDialogRequest filedRequest(int32_t id);
    // The id the next request gets.
    static int32_t nextId();
};

}  // namespace qel
