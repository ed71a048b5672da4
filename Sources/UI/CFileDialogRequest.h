// What a user-interface object asks the file dialog for: an open, save or folder choice,
// the extensions offered, the answer event and the key under which the last folder is
// remembered. Plain data, built by the requester on the UI thread and copied by the dialog.
#pragma once

#include "Core/CAttrMap.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

struct CFileDialogRequest {
    enum : int32_t { kOpen = 0, kSave = 1, kFolder = 2 };

    int32_t mode = kOpen;
    // Replaced by the remembered folder when one is stored under `folderKey`.
    CString folder = CString(".");
    CString fileName;
    // Added to a chosen name without extension; empty: the smallest key of `filters`.
    CString defaultExt;
    CStringMap filters;  // extension without the dot -> description
    bool isMultiSelect = false;
    CString resultEvent;
    CAttrMap eventParams;
    // Application-data item of the last folder; a leading "/" selects the global store.
    CString folderKey;
    // The dialog window's title: what it asks the user for ("Load bank").
    CString title;
};

}  // namespace qel
