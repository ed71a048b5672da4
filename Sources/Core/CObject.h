// Node of an object tree: children named by base name and index, full names and paths,
// attributes with handlers, brace references and live bindings, named events and listening.
// A tree has no lock: it belongs to one thread at a time; other threads reach it through the
// event bridge above the target object (`postEventBridged`, `releaseBridged`, `sendEvent`).
#pragma once

#include <pthread.h>

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CCheckedObject.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/QelDefs.h"

namespace qel {

class CInputStream;
class CPosInputStream;
class CListenerRegistry;
class CObjectEventBridge;
class CXMLData;

class CObject : public CCheckedObject {
public:
    // Builds objects made from a run-time template. The definition reader installs it; until
    // then objects can be made from templates only when a test installs its own.
    struct CTemplateBuilder {
        // The base type key of a template object's record.
        const CString& (*baseTypeKey)(const CObject* templateObject);
        // Sets the template's attributes on the object (handlers queued).
        CError* (*buildAttrs)(CObject* object, const CObject* templateObject);
        // Builds the template's children under the object.
        CError* (*buildChilds)(CObject* object, const CObject* templateObject);
    };

    enum State : int32_t { kCreated = 0, kInitDone = 1, kAttrsDone = 2, kChildsDone = 3, kBuilt = 4 };

    CObject();
    ~CObject() override;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Lifecycle hooks; overrides call the base version.
    virtual CError* init();
    virtual CError* initAttrs();
    virtual CError* initChilds();
    virtual CError* onAddChild(CObject* child);
    virtual void removeChild(CObject* child);
    virtual void uninit();
    virtual void detach();
    // Changes carried by live bindings and schemes arrive here, so a subclass may intercept them.
    virtual CError* setAttrValueVirtual(CObject* source, const CString& name, const CAttrValue& value);
    virtual CError* onReleaseChildBridged(CAttrMap& params);

    // The registration of plain objects ("release-child-bridged"); a subclass's registration
    // calls its base's first, then registers its own handlers.
    static void registerHandlers(CClassInfo* info) { CClassInfo::registerDefault(info); }

    // ---- Structure ------------------------------------------------------------------------
    // Creates a child by type key or template and attaches it; runs no `init`. The child is
    // stored in `out` as soon as it is attached and stays there when a later step fails.
    CError* addChild(CObject** out, const CString& tag, const CString& name, bool templatesAllowed);
    void initAsRoot(CListenerRegistry* registry);
    void setListenerRegistry(CListenerRegistry* registry);
    // Uninitialises, releases the children last first, detaches and deletes the object.
    void release();
    // Asks the owner to release this object later on the owner's bridge thread.
    void releaseBridged();

    // ---- Lookup ---------------------------------------------------------------------------
    CObject* findObject(const CString& path) const;
    CObject* findChild(const CString& name) const;
    CString resolveFullName(const CString& path) const;
    CString getFullNameOf(const CString& path) const;
    const CString& getFullName() const;
    CString getShortName() const;
    bool isDescendantOf(const CString& fullName) const;
    bool isSelfOrDescendantOf(const CString& fullName) const;
    bool hasTemplate(const CString& name) const;
    // The template object of that name here, in an owner, or in the shared root; null if none.
    CObject* findTemplate(const CString& name) const;
    int32_t getTreeId() const;
    CError* findObjectByAttr(CObject** out, const CString& attrName, bool required);

    template <class T>
    CError* findObjectChecked(T** out, const CString& path);
    template <class T>
    CError* findObjectByAttr(T** out, const CString& attrName, bool required);
    template <class T>
    CError* createChild(T** out, const CString& tag, const CString& name, bool templateRequired,
                        CAttrMap* creationAttrs, CAttrMap* attrs);

    // ---- Fields ---------------------------------------------------------------------------
    CObject* owner() const { return m_owner; }
    CObject* root() const { return m_root; }
    int childCount() const { return m_children.count(); }
    CObject* childAt(int i) const { return static_cast<CObject*>(m_children[i]); }
    int32_t state() const { return m_state; }
    void setState(int32_t state) { m_state = state; }
    bool isReadOnly() const { return m_readOnly; }
    const CString& tag() const { return m_tag; }
    CClassInfo* classInfo() const { return m_classInfo; }
    void setClassInfo(CClassInfo* info);
    int32_t listenerId() const { return m_listenerId; }
    CListenerRegistry* listenerRegistry() const { return m_listenerRegistry; }
    CAttrMap& attrs() { return m_attrs; }
    const CAttrMap& attrs() const { return m_attrs; }
    CAttrValue* findAttr(const char* name) const { return m_attrs.findValue(name); }
    CAttrValue* findAttr(const CString& name) const { return m_attrs.findValue(name); }

    // Template support for the definition reader: the record slot (owned, freed with the
    // object; giving a new record frees the old one), the template source, the creation
    // attributes and the templates defined directly under this object.
    CCheckedObject* templateRecord() const { return m_templateRecord; }
    void setTemplateRecord(CCheckedObject* record);
    CObject* templateSource() const { return m_templateSource; }
    CAttrMap* creationAttrs() const { return m_creationAttrs; }
    void setCreationAttrs(CAttrMap* attrs) { m_creationAttrs = attrs; }
    void addTemplate(const CString& name, CObject* templateObject);
    static void setTemplateBuilder(const CTemplateBuilder* builder);
    static const CTemplateBuilder* templateBuilder();

    // Definition reader entry points, defined with the reader (CObjectDefinition.cpp).
    // `loadXMLData` opens a resource by name (a file when no resource has that name).
    CError* loadXMLData(const CString& name, bool init);
    // The same from an open stream; the name only labels the log line. Data that a stream
    // hands out in place (an embedded resource) is read in place and lends template bodies.
    CError* loadXMLDataStream(CPosInputStream* stream, const CString& name, bool init);
    // Reads one element at the cursor and advances it. Nothing is read at or beyond `end`:
    // definitions may come from files, so indices, counts and lengths are checked.
    static CError* buildFromDefinition(CObject* object, const uint8_t*& cursor, const uint8_t* end, CXMLData* data,
                                       bool borrowed, bool init, bool skipKey, bool skipAttributes, bool skipChildren);
    static CError* readXMLDataStream(CXMLData* data, CInputStream* stream);
    // Deeper element nesting (template builds included) fails instead of exhausting the stack.
    static constexpr int kMaxDefinitionDepth = 256;

    // The root of the shared tree: null until start-up publishes it.
    static CObject* sharedRoot();
    static void setSharedRoot(CObject* root);

    // ---- Attributes -----------------------------------------------------------------------
    bool getAttrBool(const char* name) const;
    int32_t getAttrInt(const char* name) const;
    double getAttrDouble(const char* name) const;
    // Valid until the attribute changes.
    const CString& getAttrString(const char* name) const;

    CError* setAttr(const CString& name, const CString& text, bool immediate);
    CError* setAttrValue(const CString& name, const CAttrValue& value, bool immediate);
    CError* setAttrs(const CAttrMap& map, bool runQueue);
    CError* storeAttrInt(const CString& name, int32_t value, bool immediate);
    CError* storeAttrDouble(const CString& name, double value, bool immediate);
    CError* storeAttrPtr(const CString& name, void* value, bool immediate);
    CError* setAttrInt(const CString& name, int32_t value, bool immediate = true)
    {
        CError* e = storeAttrInt(name, value, immediate);
        return e ? QEL_PASS(e, getFullName()) : nullptr;
    }
    CError* setAttrDouble(const CString& name, double value, bool immediate = true)
    {
        CError* e = storeAttrDouble(name, value, immediate);
        return e ? QEL_PASS(e, getFullName()) : nullptr;
    }
    CError* setAttrPtr(const CString& name, void* value, bool immediate = true)
    {
        CError* e = storeAttrPtr(name, value, immediate);
        return e ? QEL_PASS(e, getFullName()) : nullptr;
    }
    CError* applyAttrHandler(const CString& name, CAttrValue& value, bool immediate);
    CError* applyPendingAttrs();

    // Brace references. `getAttrRef` reads the attribute a reference names (default when none);
    // `bindAttr` records a live binding of this object's attribute to a source attribute and
    // returns the source's current text; `updateBoundAttrs` passes a change to bound targets.
    CString getAttrRef(const CString& reference, const CString& attrName, const CString& defaultText,
                       bool thisObjectOnly) const;
    CString bindAttr(const CString& attrName, const CString& reference);
    CError* updateBoundAttrs(const CString& name, const CAttrValue& value);
    static void replaceRange(CString& text, int start, int length, const CString& replacement);
    CError* processSchemeAttribute(const CString& value, bool immediate);

    // Brace expansion gives up after this many replacements: a reference whose value brings
    // back the reference would otherwise repeat without end.
    static constexpr int kMaxBracePasses = 1000;
    // ... or once its text grows past this many characters (the shipped definitions need a
    // few hundred): "{}" brings back the earlier value, so a text of two of them doubles the
    // attribute each time it is set.
    static constexpr int kMaxExpandedLength = 1 << 16;
    // Longest chain of live bindings that one change may travel.
    static constexpr int kMaxBindingDepth = 64;

    // ---- Events ---------------------------------------------------------------------------
    CError* runEvent(const CString& name);
    CError* runEvent(const CString& name, CAttrMap& params);
    CError* sendEvent(const CString& name, bool forcePost = false);
    CError* sendEvent(const CString& name, CAttrMap& params, bool forcePost = false);
    void listenObject(const CString& sender, const CString& event, const CString& handlerName);
    void unlistenObject(const CString& sender, const CString& event);
    void postEventBridged(const CString& sender, const CString& handlerName, CAttrMap& params);
    // The first object from this one up whose no-event-bridge flag is clear, with its bridge
    // and bridge thread; null when there is none.
    CObject* findEventBridge(pthread_t* thread, CObjectEventBridge** bridge) const;
    CObjectEventBridge* eventBridge() const { return m_eventBridge; }
    bool hasNoEventBridge() const { return m_noEventBridge; }
    pthread_t bridgeThread() const { return m_bridgeThread; }

protected:
    // For bridge objects: the bridge (not owned here) and the thread that runs its posts.
    void setEventBridge(CObjectEventBridge* bridge, pthread_t thread);

private:
    using CIndexMap = CMap<int32_t, CObject*>;
    using CAttrNameMap = CMap<CString, CString>;
    using CListenEvents = CMap<CString, CEventHandlerEntry>;

    CError* storeValue(const CString& name, const CAttrValue* typed, const CString* text, bool immediate);
    CError* noMemoryFor(const CString& name) const;
    CError* expandBraces(const CString& attrName, CString& text, bool* replaced);
    CError* passBoundChange(CObject* target, const CString& name, const CAttrValue& value);
    CObject* findBindingSource(const CString& word) const;
    CObject* findChildInNamed(const CString& base, const CString* indexText, bool hasHash) const;
    void unbindAll();
    // Both sides of a binding to `source`, or neither (out of memory: null): uninit of either
    // object removes what the other holds of it.
    CAttrNameMap* linkBindingSource(CObject* source);
    static void splitIndex(const CString& name, CString* base, int32_t* index, bool* hasHash, CString* indexText);

    CClassInfo* m_classInfo = nullptr;
    CAttrMap m_attrs;
    CAttrValue* m_pending = nullptr;
    CPtrArray m_children;
    CObjectEventBridge* m_eventBridge = nullptr;
    const CMap<CString, CEventHandlerEntry>* m_eventHandlers = nullptr;
    int32_t m_state = kCreated;
    bool m_readOnly = false;
    CCheckedObject* m_templateRecord = nullptr;
    CAttrMap* m_creationAttrs = nullptr;
    CObject* m_templateSource = nullptr;
    CMap<CString, CIndexMap> m_namedChildren;
    CMap<CString, CListenEvents> m_listenMap;
    CListenerRegistry* m_listenerRegistry = nullptr;
    CObject* m_owner = nullptr;
    CObject* m_root = nullptr;
    int32_t m_listenerId = -1;
    CString m_tag;
    CMap<CString, CObject*> m_templates;
    pthread_t m_bridgeThread{};
    bool m_noEventBridge = true;
    CMap<CObject*, CAttrNameMap> m_boundTargets;
    CMap<CObject*, uint8_t> m_bindingSources;
};

// ---- Typed lookups and creation -------------------------------------------------------------

template <class T>
CError* CObject::findObjectChecked(T** out, const CString& path)
{
    CObject* found = findObject(path);
    if (!found)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CObject_findObjectChecked_FindError Unable to find object '%1' ('%2')",
                         path, resolveFullName(path));
    T* typed = dynamic_cast<T*>(found);
    if (!typed)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CObject_findObjectChecked_CastError Incompatible type of object '%1' ('%2')",
                         path, resolveFullName(path));
    *out = typed;
    return nullptr;
}

template <class T>
CError* CObject::findObjectByAttr(T** out, const CString& attrName, bool required)
{
    CObject* found = nullptr;
    if (CError* e = findObjectByAttr(&found, attrName, required)) return QEL_PASS(e, getFullName());
    if (!found) {
        *out = nullptr;
        return nullptr;
    }
    T* typed = dynamic_cast<T*>(found);
    if (!typed) {
        CAttrValue* value = findAttr(attrName);
        const CString& text = value ? value->getString() : CString::empty();
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CObject_findObjectByAttr_CastError Name attribute '%1' refers to object '%2' ('%3') of incompatible type.",
                         attrName, text, resolveFullName(text));
    }
    *out = typed;
    return nullptr;
}

template <class T>
CError* CObject::createChild(T** out, const CString& tag, const CString& name, bool templateRequired,
                             CAttrMap* creationAttrs, CAttrMap* attrs)
{
    if (templateRequired && !hasTemplate(tag))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.", tag);
    CObject* child = nullptr;
    if (CError* e = addChild(&child, tag, name, true)) {
        *out = dynamic_cast<T*>(child);
        return QEL_PASS(e, getFullName());
    }
    T* typed = dynamic_cast<T*>(child);
    if (!typed) {
        if (child) child->release();
        *out = nullptr;
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CObject_createChild_InvalidObjectClass Object of invalid class created (child tag '%1', child name '%2').",
                         tag, name);
    }
    *out = typed;
    child->setCreationAttrs(creationAttrs);
    if (attrs) {
        if (CError* e = child->setAttrs(*attrs, false)) return QEL_PASS(e, getFullName());
    }
    if (CError* e = child->init()) return QEL_PASS(e, getFullName());
    if (CError* e = child->initAttrs()) return QEL_PASS(e, getFullName());
    if (CError* e = child->initChilds()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
