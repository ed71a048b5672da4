// The user bank store: bank lists ("alst") kept as application-data items that every
// instance of the process shares and that outlive host projects. Reads and writes whole
// lists, keeps a damaged item file aside (never overwritten by the next save) and reports
// it, and tells the objects that follow an item of each save with a posted
// "shared-banks-update". Any thread may save; loads and the listener's owner are the UI
// thread's.
#pragma once

#include "Core/CAppDataListener.h"
#include "Core/CObject.h"

namespace qel {

class CAppData;
class CAudioPreset;
class CAudioPresetBankList;
class CError;

class CUserBankStore {
public:
    static constexpr const char* kUpdateEvent = "shared-banks-update";

    // The global store (data shared by the maker's products) or this product's local one.
    static CAppData* storeFor(bool global);

    // Reads the item into `banks`. `hasData` false: the item is missing or empty and `banks`
    // is unchanged. A file that holds no readable bank list is renamed to
    // "<name>.damaged-<time>" beside it and the returned error names both files; `banks`
    // then holds what a copy further down (an older folder, the embedded default) gave, if
    // any, else stays unchanged.
    static CError* load(CAppData* store, const CString& name, bool reload, CAudioPresetBankList& banks,
                        bool* hasData);
    // Writes the whole list (temporary file, flushed, renamed over the item); every
    // follower of the item hears of it, the saver too.
    static CError* save(CAppData* store, const CString& name, const CAudioPresetBankList& banks, void* sender);

    // How lists show a stored preset: the display name (the text after the first colon, the
    // whole name without one), marked "(n/a) " and `notAvailable` set when `checkRouting`
    // and its stored routing does not fit mid/side pairs and side-chain as given.
    static CString displayName(const CString& presetName);
    static CString listedName(const CAudioPreset& preset, bool checkRouting, bool midSide, bool sideChain,
                              bool* notAvailable);

    // Follows one item for its owner: each save of it posts "shared-banks-update" (no
    // parameters) to the owner through the owner's event bridge, whatever thread saved.
    class CListener : public CAppDataListener<CObject> {
    public:
        ~CListener() override { listen(nullptr); }
        void onUpdate(const CUpdateInfo* update) override;
        // Attaches to `name` of the store (detaching first); an empty name only detaches.
        void follow(CObject* owner, CAppData* store, const CString& name);
    };
};

}  // namespace qel
