/*
 * Builds, searches and takes apart a tree of named objects. addChild picks a creator by template
 * or type key and links the new child into its owner. The virtual steps init, initAttrs and
 * initChilds then fill it, in that order, with a template builder supplying what a run-time
 * template defines. Lookups walk paths through the base-name and index maps, while full names are
 * kept as an attribute that removal, messages and descent tests read back. Nodes share their
 * root's listener registry, and release tears a subtree down before the node itself is deleted.
 */
#include "Core/CObject.h"

#include <atomic>
#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CListenerRegistry.h"
#include "Core/CMemPool.h"

namespace qel {

namespace {

// Stored with release and loaded with acquire, so a thread that sees the root also sees the tree
// built before it was published. Null has a meaning of its own: initChilds takes it as "still
// starting up".
constinit std::atomic<CObject*> s_sharedRoot{nullptr};
constinit std::atomic<const CObject::CTemplateBuilder*> s_templateBuilder{nullptr};

bool startsWith(const CString& text, const char* prefix)
{
    // The length test comes before charAt, so a text shorter than the prefix gives false without
    // reading past its end.
    for (int i = 0; prefix[i]; ++i)
        if (i >= text.length() || text.charAt(i) != uint8_t(prefix[i])) return false;
    return true;
}

// Log lines carry the low byte of every character.
CString narrow(const CString& text)
{
    CString n;
    n.toNarrow(text);
    return n;
}

}  // namespace

CObject::CObject() = default;

CObject::~CObject()
{
    // Children copy the root's registry pointer, so the root alone may free it. In release the
    // children go before the root is deleted, so their uninit can still use the registry.
    if (m_root == this) delete m_listenerRegistry;
    delete m_templateRecord;
}

// ---- Process-wide ------------------------------------------------------------------------

CObject* CObject::sharedRoot() { return s_sharedRoot.load(std::memory_order_acquire); }
void CObject::setSharedRoot(CObject* root) { s_sharedRoot.store(root, std::memory_order_release); }

void CObject::setTemplateBuilder(const CTemplateBuilder* builder)
{
    // The pointer is kept, not a copy of the table, so the builder must outlive its use by init,
    // initAttrs and addChild.
    s_templateBuilder.store(builder, std::memory_order_release);
}
const CObject::CTemplateBuilder* CObject::templateBuilder() { return s_templateBuilder.load(std::memory_order_acquire); }

// ---- Structure ---------------------------------------------------------------------------

void CObject::setClassInfo(CClassInfo* info)
{
    m_classInfo = info;
    // Points into the class info rather than at a copy, so the info must outlive the object or be
    // replaced through this method, which keeps both fields in step.
    m_eventHandlers = info ? &info->eventHandlers : nullptr;
}

void CObject::setTemplateRecord(CCheckedObject* record)
{
    // Giving the same record again must do nothing: deleting it first would leave the slot
    // pointing at freed memory.
    if (record == m_templateRecord) return;
    delete m_templateRecord;
    m_templateRecord = record;
}

// A later template of the same name takes over the entry. The map holds plain pointers and frees
// no template object; removeChild takes the entry out when the template goes.
void CObject::addTemplate(const CString& name, CObject* templateObject)
{
    // Out of memory the template is missing, as one never defined.
    if (auto* node = m_templates.findOrInsert(name)) node->value = templateObject;
}

void CObject::initAsRoot(CListenerRegistry* registry)
{
    m_owner = nullptr;
    // Being its own root is what makes this object the one that deletes the registry in its
    // destructor, so the registry passed in becomes owned here.
    m_root = this;
    m_templateSource = nullptr;
    m_creationAttrs = nullptr;
    setClassInfo(CClassInfo::objectClassInfo());
    m_pending = nullptr;
    setListenerRegistry(registry);
}

void CObject::setListenerRegistry(CListenerRegistry* registry)
{
    m_listenerRegistry = registry;
    // Each call draws a new id from the registry, so an object must not be given its registry
    // again while others still know it by the old id.
    m_listenerId = registry ? registry->nextListenerId() : -1;
}

// Splits "item#3" into base "item", index 3 and index text "3". A plain "item" gives index 0 with
// hasHash false, so it shares the slot of "item#0" but can still be told apart from it.
void CObject::splitIndex(const CString& name, CString* base, int32_t* index, bool* hasHash, CString* indexText)
{
    const int hash = name.findChar('#');
    *hasHash = hash >= 0;
    if (hash < 0) {
        *base = name;
        *index = 0;
        if (indexText) indexText->clear();
        return;
    }
    *base = CString::substring(name, 0, hash);
    CString rest = CString::substring(name, hash + 1);
    *index = rest.toInt(0);
    if (indexText) *indexText = rest;
}

CError* CObject::addChild(CObject** out, const CString& tag, const CString& name, bool templatesAllowed)
{
    // initChilds sets this flag on objects built before the shared root exists; from then on they
    // take no more children.
    if (m_readOnly)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CObject_addChild_ReadOnly Error adding child to read-only object.");

    // A child whose making or naming met no memory (whatever its parts did about it) is not
    // added: the caller gets the error and releases it.
    const uint64_t refusedBefore = CMemPool::refusedAllocations();
    CObject* child = nullptr;
    CObject* templateSource = nullptr;
    CString childTag = tag;
    const CString* loggedKey = nullptr;
    CObjectCreator creator = nullptr;
    CClassInfo* info = nullptr;

    // Templates are looked up first, so a template hides a registered class with the same key.
    CObject* templateObject = templatesAllowed ? findTemplate(tag) : nullptr;
    if (templateObject) {
        const CTemplateBuilder* builder = templateBuilder();
        const CString& baseKey = builder ? builder->baseTypeKey(templateObject) : CString::empty();
        templateSource = templateObject;
        if (CClassInfo::findCreator(baseKey, &creator, &info)) {
            child = creator();
            // The child is tagged with the base type key, not with the name of the template it was
            // made from; the template itself stays reachable through m_templateSource.
            childTag = baseKey;
        } else {
            child = new CObject();
            info = CClassInfo::objectClassInfo();
            if (!baseKey.equalsCStr("template") && !baseKey.equalsCStr("content")) loggedKey = &baseKey;
        }
    } else if (CClassInfo::findCreator(tag, &creator, &info)) {
        child = creator();
    } else {
        child = new CObject();
        info = CClassInfo::objectClassInfo();
        if (!tag.equalsCStr("template") && !tag.equalsCStr("content")) loggedKey = &tag;
    }
    // Nothing is linked yet, so there is nothing to undo.
    if (!child)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CObject_addChild_NoMemory Unable to create object '%1' (tag '%2').",
                         name, tag);
    child->setClassInfo(info);

    if (loggedKey) {
        char line[1024];
        // Long names are cut, not overrun. The narrowed copies live to the end of the statement,
        // which is as long as snprintf needs them.
        snprintf(line, sizeof line, "Creating CObject '%s' (tag '%s')", narrow(name).cstr(), narrow(*loggedKey).cstr());
        const CString& full = getFullName();
        if (full.isEmpty()) {
            CConsole::print(line, true);
        } else {
            // Room for a full line of 1023 characters, the four of " // " and 252 of the owner's
            // name before the cut.
            char withName[1280];
            snprintf(withName, sizeof withName, "%s // %s", line, narrow(full).cstr());
            CConsole::print(withName, true);
        }
    }

    child->m_owner = this;
    child->setListenerRegistry(m_listenerRegistry);
    child->m_root = m_root;
    child->m_tag = childTag;
    child->m_templateSource = templateSource;
    child->m_creationAttrs = nullptr;
    *out = child;

    // A requested index that is taken becomes the largest present + 1, never a freed one.
    CString base;
    int32_t index = 0;
    bool hasHash = false;
    splitIndex(name, &base, &index, &hasHash, nullptr);
    auto* named = m_namedChildren.findOrInsert(base);
    CIndexMap* indices = named ? &named->value : nullptr;
    // With "item" and "item#2" present, a second request for "item" finds index 0 taken and gets 2
    // + 1, so the child is named "item#3".
    if (indices && indices->find(index)) index = indices->last()->key + 1;
    auto* slot = indices ? indices->findOrInsert(index) : nullptr;
    if (slot) slot->value = child;
    CString childName = base;
    // Index 0 is left out of the name, so "item#0" and "item" are both stored as "item".
    if (index != 0) {
        childName.appendChar('#');
        childName.append(CString::fromInt(index));
    }

    const CString& full = getFullName();
    CString childFull;
    // Under an owner without a name the child's name stands alone, with no leading dot: "main",
    // then "main.item#3" one level down.
    if (full.isEmpty()) {
        childFull = childName;
    } else {
        childFull = full;
        childFull.appendChar('.');
        childFull.append(childName);
    }
    // Must be set before the child can be removed in the ordinary way, since removeChild finds the
    // map slot through the short name taken from this attribute.
    child->m_attrs.getOrAdd("full-name").setText(childFull);

    // The counter catches allocations refused anywhere since the start of the call, such as one
    // inside the child's constructor or its name, even when both links succeeded.
    if (!slot || !m_children.append(child) || CMemPool::refusedAllocations() != refusedBefore) {
        // Unlinked by what was linked (its name may be the part that failed), then gone.
        const int at = m_children.indexOf(child);
        if (at >= 0) m_children.removeAt(at);
        if (slot) indices->removeAndFree(slot);
        // Siblings with the same base name may still be in the map, so the base entry goes only
        // when its last index has gone.
        if (named && indices->isEmpty()) m_namedChildren.removeAndFree(named);
        // Without an owner, the detach inside release does nothing. Otherwise it would call
        // removeChild for a child that is already unlinked, may have no name and was not announced
        // through onAddChild.
        child->m_owner = nullptr;
        *out = nullptr;
        child->release();
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CObject_addChild_NoMemory Unable to create object '%1' (tag '%2').",
                         name, tag);
    }

    // A failure here differs from the one above: the child stays attached and in `out`, and the
    // caller decides what becomes of it.
    if (CError* e = onAddChild(child)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CObject::onAddChild(CObject*) { return nullptr; }

// Unlinks the child from the array, the name map and the templates but does not delete it; release
// does that afterwards. The child's full name must still be intact here.
void CObject::removeChild(CObject* child)
{
    const int at = m_children.indexOf(child);
    if (at >= 0) m_children.removeAt(at);

    const CString shortName = child->getShortName();
    CString base;
    int32_t index = 0;
    bool hasHash = false;
    splitIndex(shortName, &base, &index, &hasHash, nullptr);
    if (auto* named = m_namedChildren.find(base)) {
        auto* slot = named->value.find(index);
        // The slot is freed only if it holds this very child, so a different object found under
        // that name keeps its place.
        if (slot && slot->value == child) named->value.removeAndFree(slot);
        if (named->value.isEmpty()) m_namedChildren.removeAndFree(named);
    }
    // Only this child's own entry: a later template of the same name keeps its place. The
    // definition reader files a template under the name its definition gives, which differs
    // from the short name when a sibling already had it ("t" for "t#1"): look by value then.
    if (child->m_templateRecord) {
        auto* t = m_templates.find(shortName);
        if (!t || t->value != child) {
            t = nullptr;
            for (auto* n = m_templates.first(); n; n = decltype(m_templates)::next(n))
                if (n->value == child) {
                    t = n;
                    break;
                }
        }
        if (t) m_templates.removeAndFree(t);
    }
}

void CObject::uninit()
{
    if (m_listenerRegistry) {
        // The registry links go first because the map is the record of what was registered;
        // clearing it earlier would leave the registry with links to a dead object.
        for (auto& sender : m_listenMap)
            for (auto& event : sender.value) m_listenerRegistry->removeLink(this, sender.key, event.key);
    }
    m_listenMap.clear();
    unbindAll();
}

void CObject::detach()
{
    if (m_owner) m_owner->removeChild(this);
}

// The object must come from new and must not be touched after this call. The virtual uninit and
// detach run here rather than in the destructor, where a subclass's overrides would no longer be
// reached.
void CObject::release()
{
    uninit();
    // A copy: each child's detach removes it from the array meanwhile. Without memory for the
    // copy the children go from the array itself, last first.
    CPtrArray children;
    if (children.assign(m_children)) {
        for (int i = children.count() - 1; i >= 0; --i) static_cast<CObject*>(children[i])->release();
    } else {
        while (!m_children.isEmpty()) {
            const int before = m_children.count();
            static_cast<CObject*>(m_children.last())->release();
            // A child normally removes itself through detach. If an override did not, the count
            // stays the same and the entry is dropped here, or the loop would not end.
            if (m_children.count() == before) m_children.removeAt(before - 1);
        }
    }
    detach();
    delete this;
}

// ---- Lifecycle ---------------------------------------------------------------------------

CError* CObject::init()
{
    if (m_templateSource) {
        const CTemplateBuilder* builder = templateBuilder();
        if (!builder)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CObject_init_NoTemplateBuilder No definition reader to build template '%1'.", m_tag);
        // Template values go in before the creation attributes, so a creation attribute of the
        // same name wins. Both leave their handlers queued until initAttrs runs them.
        if (CError* e = builder->buildAttrs(this, m_templateSource)) return QEL_PASS(e, getFullName());
    }
    if (m_creationAttrs) {
        if (CError* e = setAttrs(*m_creationAttrs, false)) return QEL_PASS(e, getFullName());
    }
    m_state = kInitDone;
    return nullptr;
}

CError* CObject::initAttrs()
{
    if (CError* e = applyPendingAttrs()) return QEL_PASS(e, getFullName());
    // Set before the children are built, so they find their owner with its attributes applied. If
    // building them fails, the object stays in this state.
    m_state = kAttrsDone;
    if (m_templateSource) {
        const CTemplateBuilder* builder = templateBuilder();
        if (!builder)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CObject_initAttrs_NoTemplateBuilder No definition reader to build template '%1'.", m_tag);
        if (CError* e = builder->buildChilds(this, m_templateSource)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CObject::initChilds()
{
    // Only trees built before start-up publishes the shared root are frozen.
    m_readOnly = sharedRoot() == nullptr;
    m_state = kChildsDone;
    return nullptr;
}

// ---- Lookup ------------------------------------------------------------------------------

CObject* CObject::findChild(const CString& name) const
{
    // With indices 0 and 2 present, "item" gives the first (0), "item#" the last (2), "item#2"
    // that exact one, and "item#1" or a suffix that is no number gives null.
    const int hash = name.findChar('#');
    if (hash < 0) {
        auto* named = m_namedChildren.find(name);
        if (!named || named->value.isEmpty()) return nullptr;
        return named->value.first()->value;
    }
    auto* named = m_namedChildren.find(CString::substring(name, 0, hash));
    if (!named || named->value.isEmpty()) return nullptr;
    if (hash == name.length() - 1) return named->value.last()->value;
    bool ok = false;
    const int32_t index = CString::substring(name, hash + 1).toInt(0, &ok);
    if (!ok) return nullptr;
    auto* slot = named->value.find(index);
    return slot ? slot->value : nullptr;
}

// A path starting with '.' or '^' begins at this object, one with "shared::" at the shared root,
// any other at the tree's root, with a leading '/' skipped. From "main.x", "^.y" climbs to main
// and finds "main.y"; "." alone gives the object itself.
CObject* CObject::findObject(const CString& path) const
{
    const int len = path.length();
    if (len == 0) return nullptr;
    const CObject* cur;
    int pos = 0;
    const uint32_t first = path.charAt(0);
    if (first == '.' || first == '^') {
        cur = this;
    } else if (startsWith(path, "shared::")) {
        cur = sharedRoot();
        // The length of "shared::".
        pos = 8;
    } else {
        cur = m_root;
        if (first == '/') pos = 1;
    }
    if (!cur) return nullptr;

    int segStart = pos;
    for (int i = pos; i < len; ++i) {
        const uint32_t c = path.charAt(i);
        if (c == '^') {
            // The text before a '^' is not looked up, so a name needs its dot first: "a.^b" finds
            // a, climbs back to its owner and looks for b there. Climbing past the root gives
            // null.
            cur = cur->m_owner;
            if (i == len - 1 || !cur) return const_cast<CObject*>(cur);
            segStart = i + 1;
        } else if (c == '.') {
            // Empty segments are skipped, so "a..b" reads as "a.b", and the dot after a '^' is
            // optional.
            if (i > segStart) {
                cur = cur->findChild(CString::substring(path, segStart, i - segStart));
                if (!cur) return nullptr;
            }
            segStart = i + 1;
        }
    }
    if (len > segStart) cur = cur->findChild(segStart == 0 ? path : CString::substring(path, segStart));
    return const_cast<CObject*>(cur);
}

// Follows a path as far as objects exist and joins the unfound rest as text, so that messages can
// name a missing object. From "main.x", "^.y.z" without a y under main gives "main.y.z".
CString CObject::resolveFullName(const CString& path) const
{
    const int len = path.length();
    const CObject* cur;
    int pos = 0;
    if (startsWith(path, "shared::")) {
        cur = sharedRoot();
        if (!cur) return CString();
        pos = 8;
    } else if (len > 0 && (path.charAt(0) == '.' || path.charAt(0) == '^')) {
        cur = this;
    } else {
        cur = m_root;
    }
    if (!cur) return CString();

    auto joined = [](const CObject* o, const CString& rest) {
        CString text = o->getFullName();
        text.appendChar('.');
        text.append(rest);
        return text;
    };

    int segStart = pos;
    for (int i = pos; i < len; ++i) {
        const uint32_t c = path.charAt(i);
        if (c == '/') {
            // A '/' restarts at the root wherever it stands in the path, dropping what was walked
            // before it.
            cur = m_root;
            if (!cur) return CString();
            segStart = i + 1;
        } else if (c == '^') {
            cur = cur->m_owner;
            if (!cur) return CString();
            if (i == len - 1) return cur->getFullName();
            segStart = i + 1;
        } else if (c == '.') {
            if (i > segStart) {
                const CObject* child = cur->findChild(CString::substring(path, segStart, i - segStart));
                if (!child) return joined(cur, CString::substring(path, segStart));
                cur = child;
            }
            if (i == len - 1) return cur->getFullName();
            segStart = i + 1;
        }
    }
    // Nothing is left to look up, as for an empty path, "/" or "shared::" alone; the result is an
    // empty name. Paths ending in '.' or '^' have returned above.
    if (segStart >= len) return CString();
    const CString last = CString::substring(path, segStart);
    const CObject* child = cur->findChild(last);
    return child ? child->getFullName() : joined(cur, last);
}

CString CObject::getFullNameOf(const CString& path) const
{
    CObject* found = findObject(path);
    return found ? found->getFullName() : CString();
}

// The reference points into the attribute, so copy it before anything may change "full-name". An
// unnamed object gives the empty string.
const CString& CObject::getFullName() const
{
    CAttrValue* v = m_attrs.findValue("full-name");
    return v ? v->getString() : CString::empty();
}

CString CObject::getShortName() const
{
    const CString& full = getFullName();
    const int dot = full.findLast(CString("."));
    // Keeps the index: "main.item#3" gives "item#3".
    return dot < 0 ? full : CString::substring(full, dot + 1);
}

bool CObject::isDescendantOf(const CString& fullName) const
{
    if (fullName.isEmpty()) return true;
    const CString& own = getFullName();
    const int n = fullName.length();
    // The dot after the prefix is what counts: "main.item" lies under "main", while "mainly" and
    // "main" itself do not. The length test also keeps charAt(n) inside the text.
    if (own.length() <= n || own.charAt(n) != '.') return false;
    for (int i = 0; i < n; ++i)
        if (own.charAt(i) != fullName.charAt(i)) return false;
    return true;
}

bool CObject::isSelfOrDescendantOf(const CString& fullName) const
{
    if (fullName.isEmpty() || fullName == getFullName()) return true;
    return isDescendantOf(fullName);
}

CObject* CObject::findTemplate(const CString& name) const
{
    // The nearest definition wins: this object's own, then each owner's going up, and the shared
    // root's last.
    for (const CObject* o = this; o; o = o->m_owner) {
        if (auto* node = o->m_templates.find(name)) return node->value;
    }
    if (const CObject* shared = sharedRoot()) {
        if (auto* node = shared->m_templates.find(name)) return node->value;
    }
    return nullptr;
}

bool CObject::hasTemplate(const CString& name) const { return findTemplate(name) != nullptr; }

int32_t CObject::getTreeId() const { return m_listenerRegistry ? m_listenerRegistry->treeId() : -1; }

CError* CObject::findObjectByAttr(CObject** out, const CString& attrName, bool required)
{
    CAttrValue* value = findAttr(attrName);
    const CString& text = value ? value->getString() : CString::empty();
    // A missing attribute counts as an empty one: success with a null object unless it is
    // required. A name that is given but finds nothing is an error even when optional, and `out`
    // is then left unchanged.
    if (text.isEmpty()) {
        *out = nullptr;
        if (required)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CObject_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be empty.", attrName);
        return nullptr;
    }
    CObject* found = findObject(text);
    if (!found)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CObject_findObjectByAttr_FindError Name attribute '%1' refers to a non-existent object '%2' ('%3')",
                         attrName, text, resolveFullName(text));
    *out = found;
    return nullptr;
}

}  // namespace qel
