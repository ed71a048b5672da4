/*
 * Backs a button that offers the presets of two stored lists, hands the chosen one to the
 * interface client, and loads or saves single presets as files. Initialisation registers with the
 * parameter registry and keeps the listen id, without which listeningClient() gives nothing and no
 * preset can be activated or requested. Popup choices and next/previous steps meet in
 * onPopupResult(), which turns an index into a preset of the first bank of one list. The file
 * dialogs answer later through events. Saving takes one more round: the path waits in
 * m_pendingSaves under a request id until onPresetData() brings the preset to write.
 */
#include "UI/CQuickPresetSelector.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CParamInterfaceClientConnector.h"
#include "Core/CConsole.h"
#include "Core/CSystem.h"
#include "UI/CFileDialog.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace qel {

CQuickPresetSelector::CQuickPresetSelector() = default;

CQuickPresetSelector::~CQuickPresetSelector()
{
    m_storeListener.listen(nullptr);
    m_userStoreListener.listen(nullptr);
    m_client.reset();
}

void CQuickPresetSelector::registerHandlers(CClassInfo* info)
{
    CButton::registerHandlers(info);
    // Both attributes share one handler because updateTitle() works the caption out from the two
    // together.
    QEL_VIEW_ATTR_HANDLER(info, "forced-title", CQuickPresetSelector, attrForcedTitle);
    QEL_VIEW_ATTR_HANDLER(info, "forced-title-filter", CQuickPresetSelector, attrForcedTitle);
    QEL_VIEW_EVENT_HANDLER(info, "load-preset", CQuickPresetSelector, onLoadPreset);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "perform-load-preset", CQuickPresetSelector, performLoadPreset);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "perform-save-preset", CQuickPresetSelector, performSavePreset);
    QEL_VIEW_EVENT_HANDLER(info, "save-preset", CQuickPresetSelector, onSavePreset);
    QEL_VIEW_EVENT_HANDLER(info, "shared-banks-update", CQuickPresetSelector, onSharedBanksUpdate);
}

CError* CQuickPresetSelector::init()
{
    if (CError* e = CButton::init()) return QEL_PASS(e, getFullName());
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.required = true;
    // Without a title parameter the button still works; the caption is then the forced one.
    setAbsentAllowed(true);
    // A slot index of 0 or more also tells attrForcedTitle() that the title can now be worked out.
    m_titleSlot = addUIParam(CString(".ui-param-title"), true);
    m_isGlobalData = getAttrBool("is-global-data");
    // openFileDialog() names these "on-..." events as its result events; listening to this
    // object's own full name leads the dialog's answer to the perform handlers.
    listenObject(getFullName(), CString("on-load-preset"), CString("perform-load-preset"));
    listenObject(getFullName(), CString("on-save-preset"), CString("perform-save-preset"));
    return nullptr;
}

CError* CQuickPresetSelector::initChilds()
{
    if (CError* e = CButton::initChilds()) return QEL_PASS(e, getFullName());
    const CString& registry = getAttrString("param-registry");
    // With no registry name or no client the id stays -1: the lists still load, but choosing a
    // preset then ends quietly in onPopupResult().
    if (!registry.isEmpty())
        if (CAudioInterfaceClient* client = m_client.resolve()) m_listenId = client->listenRegistry(registry, this);
    // Both items live in the same store, picked by the flag that init() read, so init() has to run
    // first.
    CAppData* store = CUserBankStore::storeFor(m_isGlobalData);
    m_storeListener.follow(this, store, getAttrString("store-name"));
    m_userStoreListener.follow(this, store, getAttrString("store-name-user"));
    // Load errors are reported rather than returned, so an unreadable item keeps neither the other
    // list nor the title from being set up.
    if (CError* e = loadBanks(getAttrString("store-name"), m_banks, m_presetNames, true)) CError::report(e);
    if (CError* e = loadBanks(getAttrString("store-name-user"), m_userBanks, m_userPresetNames, true)) CError::report(e);
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CQuickPresetSelector::uninit()
{
    // A file the user chose before the editor went is still loaded or written: the answer now,
    // and a preset to write taken from the registry now rather than at a later poll.
    CFileDialog::deliverAnswersNow(this);
    // This has to come before the id is dropped below: listeningClient() needs it, and the poll is
    // what lets onPresetData() write the waiting files.
    if (m_pendingSaves.count() > 0)
        if (CAudioInterfaceClient* client = listeningClient())
            if (CParamInterfaceClientConnector* connector = client->connector()) CError::report(connector->poll());
    m_storeListener.listen(nullptr);
    m_userStoreListener.listen(nullptr);
    if (m_listenId != -1) {
        if (CAudioInterfaceClient* client = m_client.resolve()) client->unlistenRegistry(m_listenId);
        // From here on listeningClient() returns null, so a late event cannot use the ended
        // registration.
        m_listenId = -1;
    }
    CButton::uninit();
}

CAudioInterfaceClient* CQuickPresetSelector::listeningClient()
{
    return m_listenId == -1 ? nullptr : m_client.resolve();
}

// Null when the slot, the indexing or the parameter itself is not active. Callers must expect
// that: the caption falls back to the forced title, while choosing and stepping return an error.
CUIParam* CQuickPresetSelector::titleParam()
{
    if (m_titleSlot < 0 || !isIndexed() || !isUIParamActive()) return nullptr;
    CUIParam* p = slotParam(m_titleSlot);
    return p && p->isActive() ? p : nullptr;
}

// The parameter's text wins unless a forced title is set and the text matches the filter. With
// forced title "Theme" and filter "Init*", the text "Init 1" shows "Theme" and "Dark" shows
// "Dark". Without a title parameter the forced title is shown, even when empty.
CError* CQuickPresetSelector::updateTitle()
{
    const CString forced = getAttrString("forced-title");
    CString title = forced;
    if (CUIParam* p = titleParam()) {
        CString text;
        p->getValueText(0, text);
        if (forced.isEmpty() || !CSystem::matchWildcard(text, getAttrString("forced-title-filter"))) title = text;
    }
    if (getAttrString("title") == title) return nullptr;
    if (CError* e = setAttr(CString("title"), title, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::attrForcedTitle(CAttrValue&)
{
    // Attributes set before the slots exist wait for initChilds.
    if (m_titleSlot < 0) return nullptr;
    return updateTitle();
}

CError* CQuickPresetSelector::onIndexedUIParamUpdate(const CUpdate& update)
{
    if (CError* e = CButton::onIndexedUIParamUpdate(update)) return QEL_PASS(e, getFullName());
    if (update.slot == m_titleSlot)
        if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::onPopupResult(CAttrMap& params)
{
    if (CError* e = CButton::onPopupResult(params)) return QEL_PASS(e, getFullName());
    CUIParam* title = titleParam();
    if (!title)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CQuickPresetSelector_onPopupResult_NoParam No 'title' parameter.");
    // A popup of the combined list answers with the item's place (the separator counting);
    // a step answers with the part and the place in it.
    bool user = false;
    int32_t index = -1;
    // This form is tested first because a step sends "index" as well, and that one counts without
    // the separator: with 3 names in the first list, a step to the first user preset has index 3,
    // which the branch below would take for the separator.
    if (params.findValue("selected-list")) {
        user = params.getString("selected-list").equalsCStr("preset-list-user");
        bool ok = false;
        if (CAttrValue* v = params.findValue("selected-index")) index = v->getString().toInt(-1, &ok);
        if (!ok) index = -1;
    } else if (CAttrValue* v = params.findValue("index")) {
        bool ok = false;
        index = v->getInt(&ok);
        if (!ok) index = -1;
        // With 3 names in the first list, 0 to 2 are its presets, 3 is the separator and becomes
        // -1, and 4 becomes 4 - (3 + 1) = 0, the first user preset.
        const int32_t n = m_presetNames.count();
        if (index > n) {
            user = true;
            index -= n + 1;
        } else if (index == n) {
            index = -1;
        }
    }
    const CAudioPresetBankList& part = user ? m_userBanks : m_banks;
    CAudioInterfaceClient* client = listeningClient();
    // Unreadable indexes and the separator arrive here as -1 and end without an error. The count
    // test must precede bank(0), since a list may hold no banks.
    if (!client || part.count() == 0 || index < 0 || index >= part.bank(0)->count()) return nullptr;
    // A parameter with one value for every group is set for all of them.
    const bool singleGroup = title->bridge() && title->bridge()->isSingleGroup();
    client->activatePreset(m_listenId, *part.bank(0)->preset(index), singleGroup ? -1 : title->group());
    return nullptr;
}

// Steps through both lists as one ring, starting from the preset whose name the title parameter
// shows, and sends the result down the same path as a popup choice.
CError* CQuickPresetSelector::stepSelectedItem(int32_t step, bool combine)
{
    CStringArray combined;
    combined.assign(m_presetNames);
    for (int i = 0; i < m_userPresetNames.count(); ++i) combined.add(m_userPresetNames[i]);
    const int32_t n = combined.count();
    CUIParam* title = titleParam();
    if (!title)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CQuickPresetSelector_selectNextItem_NoParam No 'title' parameter.");
    CString text;
    title->getValueText(0, text);
    // The last place is kept while its name still matches, so equal names do not trap the
    // stepping. If items 1 and 4 share a name and 4 was reached last, a step of 1 goes on to 5; a
    // search by name would find 1 and go to 2. A text found nowhere counts as item 0.
    int32_t k = m_lastIndex;
    if (k < 0 || k >= n || !(combined[k] == text)) {
        k = 0;
        for (int32_t i = 0; i < n; ++i)
            if (combined[i] == text) {
                k = i;
                break;
            }
    }
    k += step;
    // With 5 items, 4 + 1 wraps to 0 and 0 - 1 wraps to 4. With none, k ends as -1 or 0, and
    // onPopupResult() turns both away.
    if (k < 0) k = n - 1;
    if (k >= n) k = 0;
    m_lastIndex = k;
    const int32_t first = m_presetNames.count();
    CAttrMap params;
    params.setInt("index", k);
    params.setInt("combine-changes", combine ? 1 : 0);
    // With 3 names in the first list, k = 4 becomes index 1 of the user list.
    params.setString("selected-list", CString(k < first ? "preset-list" : "preset-list-user"));
    params.setString("selected-index", CString::fromInt(k < first ? k : k - first));
    if (CError* e = runEvent(CString("popup-result"), params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Refreshes one list and its display names. Names follow the order of the presets in bank 0, and
// onPopupResult() relies on this when it uses a name's place as a preset index. Other banks of the
// item are not offered. An empty item name, or a load that brings no data, leaves the names as
// they are and sends no event.
CError* CQuickPresetSelector::loadBanks(const CString& itemName, CAudioPresetBankList& list, CStringArray& names,
                                        bool forced)
{
    if (itemName.isEmpty()) return nullptr;
    bool hasData = false;
    CError* e = CUserBankStore::load(CUserBankStore::storeFor(m_isGlobalData), itemName, forced, list, &hasData);
    if (e) return QEL_PASS(e, getFullName());
    if (!hasData) return nullptr;
    // An item without banks empties the names too: stepping and choosing must not offer
    // presets that are gone.
    names.clear();
    if (list.count() > 0)
        for (int i = 0; i < list.bank(0)->count(); ++i) names.add(CUserBankStore::displayName(list.bank(0)->preset(i)->name));
    if (CError* sendError = sendEvent(CString("dynamic-list-updated"))) return QEL_PASS(sendError, getFullName());
    return nullptr;
}

// Does not ask which item changed: both are loaded without force, and the one that brings no data
// keeps its names. An error in the first does not stop the second.
CError* CQuickPresetSelector::onSharedBanksUpdate()
{
    if (CError* e = loadBanks(getAttrString("store-name"), m_banks, m_presetNames, false)) CError::report(e);
    if (CError* e = loadBanks(getAttrString("store-name-user"), m_userBanks, m_userPresetNames, false))
        CError::report(e);
    return nullptr;
}

// Only opens the dialog. The chosen file comes back later through resultEvent, so nothing is
// loaded or written here.
CError* CQuickPresetSelector::openFileDialog(int32_t mode, const char* resultEvent, const CString& fileName)
{
    CFileDialogRequest request;
    request.mode = mode;
    request.fileName = fileName;
    request.filters[getAttrString("preset-file-ext")] = getAttrString("preset-file-descr");
    request.resultEvent = CString(resultEvent);
    request.folderKey = getAttrString("preset-file-defpath");
    // "Load color scheme": the kind of preset this selector offers, else a preset.
    const CString& kind = getAttrString("preset-file-kind");
    request.title = CString(mode == CFileDialogRequest::kSave ? "Save " : "Load ");
    request.title.append(kind.isEmpty() ? CString("preset") : kind);
    if (CError* e = CFileDialog::openOrShow(this, request, "Preset files")) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::onLoadPreset() { return openFileDialog(CFileDialogRequest::kOpen, "on-load-preset", CString()); }

CError* CQuickPresetSelector::onSavePreset()
{
    // The current title is proposed as the file name; without a title parameter the proposal is
    // empty.
    CString name;
    if (CUIParam* title = titleParam()) title->getValueText(0, name);
    return openFileDialog(CFileDialogRequest::kSave, "on-save-preset", name);
}

CError* CQuickPresetSelector::performLoadPreset(CAttrMap& params)
{
    const CString& fileName = params.getString("filename");
    if (fileName.isEmpty()) return nullptr;
    CString path = params.getString("path");
    // The parts are joined as they come, so "path" has to end with its own separator.
    path.append(fileName);
    CAudioPreset preset;
    if (CError* e = preset.loadFile(path)) return QEL_PASS(e, getFullName());
    CAudioInterfaceClient* client = listeningClient();
    // A preset from a file goes out with group -1, whereas a choice from the list may go to the
    // title's group alone. A refused preset is noted on the console and is not returned as an
    // error.
    if (client && !client->activatePreset(m_listenId, preset, -1)) {
        CConsole::printNamed(CString("Error loading preset"), getFullName());
    }
    return nullptr;
}

CError* CQuickPresetSelector::performSavePreset(CAttrMap& params)
{
    const CString& fileName = params.getString("filename");
    if (fileName.isEmpty()) return nullptr;
    CString path = params.getString("path");
    path.append(fileName);
    // Each request gets its own id, so several saves can wait at once without mixing up their
    // paths.
    const int32_t id = m_requestCounter++;
    // The path is stored before the request goes out, so that an answer finds its entry however
    // soon it arrives.
    m_pendingSaves[id] = path;
    if (CAudioInterfaceClient* client = listeningClient()) client->requestPreset(m_listenId, id, false, -1, -1);
    return nullptr;
}

CError* CQuickPresetSelector::onPresetData(int32_t requestId, const CAudioPreset& preset)
{
    // An id with no waiting path belongs to no save of this button and is ignored.
    auto* pending = m_pendingSaves.find(requestId);
    if (!pending) return nullptr;
    if (CError* e = preset.saveFile(pending->value)) return QEL_PASS(e, getFullName());
    // pending points into the map, so the entry may go only after its path has been used for
    // writing.
    m_pendingSaves.erase(requestId);
    return nullptr;
}

}  // namespace qel
