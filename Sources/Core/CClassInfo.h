// Class information of one registered type key (its named attribute and event handlers) and
// the process-wide type registry that maps type keys to creators. Registration runs once on
// the loading thread; afterwards every map here is only read, from any thread, without locks.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/QelDefs.h"

namespace qel {

class CAttrMap;
class CAttrValue;
class CClassInfo;
class CError;
class CObject;

using CAttrHandler = CError* (*)(CObject* object, CAttrValue& value);
using CEventHandler = CError* (*)(CObject* object);
using CEventHandlerParams = CError* (*)(CObject* object, CAttrMap& params);
using CObjectCreator = CObject* (*)();
using CClassRegistration = void (*)(CClassInfo* info);

struct CEventHandlerEntry {
    CEventHandler handler = nullptr;
    CEventHandlerParams handlerParams = nullptr;
    bool takesParams = false;  // which of the two is set
};

// One row of a creator table; a table ends at the first entry whose creator is null.
struct CCreatorTableEntry {
    const char* key;
    CObjectCreator creator;
    CClassRegistration registration;
};

class CClassInfo : public CCheckedObject {
public:
    CMap<CString, CAttrHandler> attrHandlers;
    CMap<CString, CEventHandlerEntry> eventHandlers;

    // Registering a name again replaces the earlier handler: that is how a subclass overrides.
    void addAttrHandler(const char* name, CAttrHandler handler);
    void addEventHandler(const char* name, CEventHandler handler);
    void addEventHandlerParams(const char* name, CEventHandlerParams handler);

    CAttrHandler findAttrHandler(const CString& name) const;
    const CEventHandlerEntry* findEventHandler(const CString& name) const;

    // The default registration: "release-child-bridged" and nothing else. Every chain of
    // registrations starts here.
    static void registerDefault(CClassInfo* info);

    // Type registry. `initTypeRegistry` is the explicit set-up for the module initialiser; the
    // other calls set it up on first use as well (thread-safe), so tests need no set-up. Out
    // of memory there is none: nothing is found or registered, plain objects get no class
    // information.
    static CError* initTypeRegistry();
    // The unload clean-up: frees the creator map and every class information record. No
    // object may be left; a later use sets the registry up afresh.
    static void releaseTypeRegistry();
    static CClassInfo* newClassInfo();
    static CError* registerCreator(const CString& key, CObjectCreator creator, CClassInfo* info);
    static CError* registerCreators(const CCreatorTableEntry* table);
    static bool findCreator(const CString& key, CObjectCreator* creator, CClassInfo** info);
    // The class information of plain objects: roots and unregistered keys (null without a
    // registry).
    static CClassInfo* objectClassInfo();
};

}  // namespace qel

// Handler registration for a class's registration function: each wraps one member function
// of the class in a thunk that passes an error up with a location line of the registering file.
//   static void registerMyView(CClassInfo* info) {
//       registerView(info);                                   // base first
//       QEL_ATTR_HANDLER(info, "font-name", CMyView, attrFontName);
//       QEL_EVENT_HANDLER(info, "update-timer", CMyView, onUpdateTimer);
//       QEL_EVENT_HANDLER_PARAMS(info, "popup-result", CMyView, onPopupResult);
//   }
#define QEL_ATTR_HANDLER(info, name, Class, method)                                                \
    (info)->addAttrHandler(name, [](::qel::CObject* object_, ::qel::CAttrValue& value_) -> ::qel::CError* { \
        ::qel::CError* e_ = static_cast<Class*>(object_)->method(value_);                           \
        return e_ ? QEL_PASS(e_, object_->getFullName()) : nullptr;                                \
    })
#define QEL_EVENT_HANDLER(info, name, Class, method)                                               \
    (info)->addEventHandler(name, [](::qel::CObject* object_) -> ::qel::CError* {                  \
        ::qel::CError* e_ = static_cast<Class*>(object_)->method();                                 \
        return e_ ? QEL_PASS(e_, object_->getFullName()) : nullptr;                                \
    })
#define QEL_EVENT_HANDLER_PARAMS(info, name, Class, method)                                        \
    (info)->addEventHandlerParams(name, [](::qel::CObject* object_, ::qel::CAttrMap& params_) -> ::qel::CError* { \
        ::qel::CError* e_ = static_cast<Class*>(object_)->method(params_);                          \
        return e_ ? QEL_PASS(e_, object_->getFullName()) : nullptr;                                \
    })

// A creator for a class whose constructor takes no argument.
#define QEL_CREATOR(Class) [](void) -> ::qel::CObject* { return new Class(); }
