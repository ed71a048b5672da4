/*
 * Gathers presets from a registry and from stored banks, lists them and activates the chosen one.
 * initChilds subscribes to both sources and does the first bank read; later changes arrive through
 * onRegistryUpdate and onSharedBanksUpdate, which replace the held data and announce a new list.
 * getItems and onActivatePreset must agree on how list ids and item numbers map to presets, so a
 * change to one needs the matching change to the other.
 */
#include "UI/CDynListPresets.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAppData.h"

namespace qel {

CDynListPresets::CDynListPresets() = default;

CDynListPresets::~CDynListPresets()
{
    m_storeListener.listen(nullptr);
    m_userStoreListener.listen(nullptr);
    m_client.reset();
}

void CDynListPresets::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER_PARAMS(info, "activate-preset", CDynListPresets, onActivatePreset);
    QEL_EVENT_HANDLER(info, "shared-banks-update", CDynListPresets, onSharedBanksUpdate);
}

CError* CDynListPresets::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.required = true;
    m_isCheckRoutingCompat = getAttrBool("is-check-routing-compatibility");
    m_isGlobalData = getAttrBool("is-global-data");
    m_isMidSide = getAttrBool("is-mid-side");
    m_isSidechain = getAttrBool("is-sidechain");
    m_isShowBanks = getAttrBool("is-show-banks");
    return nullptr;
}

CError* CDynListPresets::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    const CString& registry = getAttrString("param-registry");
    // Without a registry name or a client m_listenId stays -1, which leaves the session and
    // factory lists empty and makes activation do nothing.
    if (!registry.isEmpty())
        if (CAudioInterfaceClient* client = m_client.resolve()) m_listenId = client->listenRegistry(registry, this);
    CAppData* store = CUserBankStore::storeFor(m_isGlobalData);
    m_storeName = getAttrString("store-name");
    m_storeListener.follow(this, store, m_storeName);
    // Banks mode leaves m_userStoreName empty, and loadBanks treats an empty name as nothing to
    // read.
    if (!m_isShowBanks) {
        m_userStoreName = getAttrString("store-name-user");
        m_userStoreListener.follow(this, store, m_userStoreName);
    }
    // The first read comes last because it depends on the store names set above.
    return onSharedBanksUpdate();
}

void CDynListPresets::uninit()
{
    m_storeListener.listen(nullptr);
    m_userStoreListener.listen(nullptr);
    if (m_listenId != -1) {
        if (CAudioInterfaceClient* client = m_client.resolve()) client->unlistenRegistry(m_listenId);
        // Resetting the id makes listeningClient return null from here on and keeps a repeated
        // uninit from unlistening twice.
        m_listenId = -1;
    }
    CObject::uninit();
}

CAudioInterfaceClient* CDynListPresets::listeningClient()
{
    return m_listenId == -1 ? nullptr : m_client.resolve();
}

void CDynListPresets::onRegistryUpdate(bool factory, const CString&, const CStringArray& names, int32_t current)
{
    if (factory) {
        m_factoryNames.assign(names);
    } else {
        // The current program belongs to the session names, so a factory update leaves it
        // untouched.
        m_programNames.assign(names);
        m_currentProgram = current;
    }
    if (CError* e = notifyListUpdated()) CError::report(QEL_PASS(e, getFullName()));
}

int32_t CDynListPresets::getSelectedItem(int32_t listId)
{
    return m_isShowBanks && listId == kSessionList ? m_currentProgram : -1;
}

int32_t CDynListPresets::getChildListId(int32_t parentListId, int32_t parentItem)
{
    if (parentListId == -1) return kTopList;
    // Top-list items are offset by one from the lists they open: item 0 opens list 1 (session),
    // item 1 opens list 2 (factory) and item 2 opens list 3, the first user bank.
    if (m_isShowBanks && parentListId == kTopList) return parentItem + 1;
    return -1;
}

void CDynListPresets::listPresets(int32_t listId, const CAudioPresetBank* bank, CStringArray& texts)
{
    if (!bank) return;
    for (int i = 0; i < bank->count(); ++i) {
        bool notAvailable = false;
        const CString text =
            CUserBankStore::listedName(*bank->preset(i), m_isCheckRoutingCompat, m_isMidSide, m_isSidechain, &notAvailable);
        // The flag belongs to the place the item takes among everything listed before it.
        if (notAvailable) itemSlot(listId, texts.count()).notAvailable = true;
        texts.add(text);
    }
}

void CDynListPresets::getItems(int32_t listId, CStringArray& texts)
{
    if (m_isShowBanks) {
        if (listId == kTopList) {
            texts.addCStr("Session Bank");
            texts.addCStr("Factory ROM");
            for (int i = 0; i < m_banks.count(); ++i) texts.add(m_banks.bank(i)->name);
        } else if (listId >= kFirstUserList) {
            // List 5, for instance, shows user bank 2.
            const int k = listId - kFirstUserList;
            if (k < m_banks.count()) {
                listPresets(listId, m_banks.bank(k), texts);
            } else {
                // A consumer may still hold the id of a bank that has since gone; it gets a single
                // unavailable item naming the bad id.
                texts.clear();
                texts.add(CString::concatCStrFirst("Invalid list identifier ", CString::fromInt(listId)));
                itemSlot(listId, 0).notAvailable = true;
            }
        } else if ((listId == kSessionList || listId == kFactoryList) && m_listenId != -1) {
            const CStringArray& names = listId == kFactoryList ? m_factoryNames : m_programNames;
            for (int i = 0; i < names.count(); ++i) texts.add(CUserBankStore::displayName(names[i]));
        }
        return;
    }
    if (listId != kTopList || m_banks.count() == 0) return;
    listPresets(listId, m_banks.bank(0), texts);
    // The separator is added only when presets follow it. It takes up an item number itself: after
    // 4 presets it is item 4, and the second bank starts at item 5.
    if (!m_userStoreName.isEmpty() && m_userBanks.count() > 0 && m_userBanks.bank(0)->count() > 0) {
        texts.addCStr(kSeparatorItem);
        listPresets(listId, m_userBanks.bank(0), texts);
    }
}

void CDynListPresets::activate(const CAudioPreset* preset)
{
    if (!preset) return;
    if (CAudioInterfaceClient* client = listeningClient()) client->activatePreset(m_listenId, *preset, -1);
}

CError* CDynListPresets::onActivatePreset(CAttrMap& params)
{
    CAudioInterfaceClient* client = listeningClient();
    if (!client) return nullptr;
    bool ok = false;
    int32_t index = 0;
    if (CAttrValue* v = params.findValue("index")) index = v->getInt(&ok);
    // A missing or unreadable index falls back to the first item, whereas in banks mode a missing
    // or unreadable list-id below drops the request.
    if (!ok) index = 0;
    if (m_isShowBanks) {
        CAttrValue* listValue = params.findValue("list-id");
        if (!listValue) return nullptr;
        const int32_t list = listValue->getInt(&ok);
        if (!ok) return nullptr;
        if (list == kSessionList) {
            client->setCurrentProgram(m_listenId, index);
        } else if (list == kFactoryList) {
            client->activateFactoryPreset(m_listenId, index);
        } else if (list >= kFirstUserList) {
            const CAudioPresetBank* bank = m_banks.bank(list - kFirstUserList);
            if (bank && index >= 0) activate(bank->preset(index));
        }
        return nullptr;
    }
    if (m_banks.count() == 0 || index < 0) return nullptr;
    const int n = m_banks.bank(0)->count();
    // Undoes the flat numbering of getItems. With n = 4, index 3 is the last preset of the first
    // bank, index 4 is the separator and activates nothing, and index 5 becomes 5 - 4 - 1 = 0 in
    // the second bank.
    if (index < n)
        activate(m_banks.bank(0)->preset(index));
    else if (index > n && m_userBanks.count() > 0)
        activate(m_userBanks.bank(0)->preset(index - n - 1));
    return nullptr;
}

CError* CDynListPresets::loadBanks(const CString& itemName, CAudioPresetBankList& list)
{
    // An empty name means that no store item was configured, which counts as success.
    if (itemName.isEmpty()) return nullptr;
    bool hasData = false;
    CError* e = CUserBankStore::load(CUserBankStore::storeFor(m_isGlobalData), itemName, false, list, &hasData);
    if (e) return QEL_PASS(e, getFullName());
    // Consumers are notified only after a read that brought data.
    if (!hasData) return nullptr;
    if (CError* notifyError = notifyListUpdated()) return QEL_PASS(notifyError, getFullName());
    return nullptr;
}

CError* CDynListPresets::onSharedBanksUpdate()
{
    // Each item is read on its own and errors are reported instead of returned, so a failed first
    // read does not hold back the second or fail initChilds.
    if (CError* e = loadBanks(m_storeName, m_banks)) CError::report(e);
    if (CError* e = loadBanks(m_userStoreName, m_userBanks)) CError::report(e);
    return nullptr;
}

}  // namespace qel
