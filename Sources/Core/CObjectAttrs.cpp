// Attributes of CObject: typed stores, brace references, handler queue, live bindings, schemes.
#include "Core/CObject.h"

namespace qel {

namespace {

// The (object, attribute) pairs whose change is being passed on by this thread right now, each
// on the stack of the call passing it on and linked to the one it is passed on within; a pair
// met again is a binding cycle. Only the innermost frame's address is the thread's own.
struct CBindingFrame {
    const CObject* object;
    const CString* name;
    const CBindingFrame* outer;
    int depth;
};
thread_local const CBindingFrame* t_innermostBinding = nullptr;

bool isSpaceOrTab(uint32_t c) { return c == ' ' || c == '\t'; }

// The next blank-separated word at or after pos; false when none is left.
bool nextWord(const CString& text, int& pos, CString& word)
{
    const int len = text.length();
    while (pos < len && isSpaceOrTab(text.charAt(pos))) ++pos;
    if (pos >= len) return false;
    const int start = pos;
    while (pos < len && !isSpaceOrTab(text.charAt(pos))) ++pos;
    word = CString::substring(text, start, pos - start);
    return true;
}

// First characters of a long text, for messages.
CString excerpt(const CString& text)
{
    if (text.length() <= 120) return text;
    CString cut = CString::substring(text, 0, 120);
    cut.appendCStr("...");
    return cut;
}

}  // namespace

// ---- Reading -----------------------------------------------------------------------------

bool CObject::getAttrBool(const char* name) const
{
    CAttrValue* v = m_attrs.findValue(name);
    return v ? v->getBool() : false;
}

int32_t CObject::getAttrInt(const char* name) const
{
    CAttrValue* v = m_attrs.findValue(name);
    return v ? v->getInt() : 0;
}

double CObject::getAttrDouble(const char* name) const
{
    CAttrValue* v = m_attrs.findValue(name);
    return v ? v->getDouble() : 0.0;
}

const CString& CObject::getAttrString(const char* name) const
{
    CAttrValue* v = m_attrs.findValue(name);
    return v ? v->getString() : CString::empty();
}

// ---- Storing -----------------------------------------------------------------------------

CError* CObject::noMemoryFor(const CString& name) const
{
    return QEL_ERROR(nullptr, getFullName(), "@qelstr_CObject_storeValue_NoMemory Out of memory for attribute '%1'.", name);
}

// The frame shared by every setter: store, run or queue the handler, pass the change on.
CError* CObject::storeValue(const CString& name, const CAttrValue* typed, const CString* text, bool immediate)
{
    if (m_readOnly || name.isEmpty()) return nullptr;
    // Without memory for the entry or its text the attribute would read as nothing (a window
    // whose view cannot find it, a name that leads nowhere) and nobody would hear of it.
    CAttrMap::Node* node = m_attrs.findOrInsert(name);
    const CString* wanted = text ? text : typed->type() == CAttrValue::kText ? &typed->getString() : nullptr;
    if (node) {
        if (typed)
            node->value = *typed;
        else
            node->value.setString(*text);
    }
    if (!node || (wanted && !copiedWhole(node->value.getString(), *wanted))) return noMemoryFor(name);
    CAttrValue& entry = node->value;
    if (CError* e = applyAttrHandler(name, entry, immediate)) return QEL_PASS(e, getFullName());
    if (CError* e = updateBoundAttrs(name, entry)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CObject::setAttr(const CString& name, const CString& text, bool immediate)
{
    if (m_readOnly || name.isEmpty()) return nullptr;
    // Expanded before the entry exists, so that "{}" finds the earlier value or an owner's.
    CString expanded = text;
    if (!copiedWhole(expanded, text)) return noMemoryFor(name);
    bool replaced = false;
    if (CError* e = expandBraces(name, expanded, &replaced)) return QEL_PASS(e, getFullName());
    return storeValue(name, nullptr, &expanded, immediate);
}

CError* CObject::setAttrValue(const CString& name, const CAttrValue& value, bool immediate)
{
    if (m_readOnly || name.isEmpty()) return nullptr;
    if (value.type() == CAttrValue::kText) {
        CString expanded = value.getString();
        if (!copiedWhole(expanded, value.getString())) return noMemoryFor(name);
        bool replaced = false;
        if (CError* e = expandBraces(name, expanded, &replaced)) return QEL_PASS(e, getFullName());
        if (replaced) return storeValue(name, nullptr, &expanded, immediate);
    }
    // The value may be an entry of this object's own map; copy it before the map changes.
    CAttrValue copy(value);
    if (value.type() == CAttrValue::kText && !copiedWhole(copy.getString(), value.getString())) return noMemoryFor(name);
    return storeValue(name, &copy, nullptr, immediate);
}

CError* CObject::storeAttrInt(const CString& name, int32_t value, bool immediate)
{
    CAttrValue v;
    v.setInt(value);
    return storeValue(name, &v, nullptr, immediate);
}

CError* CObject::storeAttrDouble(const CString& name, double value, bool immediate)
{
    CAttrValue v;
    v.setDouble(value);
    return storeValue(name, &v, nullptr, immediate);
}

CError* CObject::storeAttrPtr(const CString& name, void* value, bool immediate)
{
    CAttrValue v;
    v.setPtr(value);
    return storeValue(name, &v, nullptr, immediate);
}

CError* CObject::setAttrValueVirtual(CObject*, const CString& name, const CAttrValue& value)
{
    return setAttrValue(name, value, true);
}

CError* CObject::setAttrs(const CAttrMap& map, bool runQueue)
{
    if (m_readOnly) return nullptr;
    for (auto& node : map) {
        if (CError* e = setAttrValue(node.key, node.value, false)) return QEL_PASS(e, getFullName());
    }
    if (runQueue) {
        if (CError* e = applyPendingAttrs()) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// ---- Handlers ----------------------------------------------------------------------------

CError* CObject::applyAttrHandler(const CString& name, CAttrValue& value, bool immediate)
{
    if (!value.isResolved()) value.setHandler(m_classInfo ? m_classInfo->findAttrHandler(name) : nullptr);
    CAttrHandler handler = value.handler();
    if (!handler) return nullptr;
    if (immediate) {
        if (CError* e = handler(this, value)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    if (value.isQueued()) return nullptr;
    value.setQueued(true);
    value.setNextQueued(m_pending);
    m_pending = &value;
    return nullptr;
}

// Values enter the list at the front, so handlers run last-queued first.
CError* CObject::applyPendingAttrs()
{
    if (m_readOnly) return nullptr;
    CAttrValue* v = m_pending;
    m_pending = nullptr;
    while (v) {
        CAttrValue* next = v->nextQueued();
        v->setQueued(false);
        v->setNextQueued(nullptr);
        if (v->isResolved() && v->handler()) {
            if (CError* e = v->handler()(this, *v)) {
                // The rest leave the queue; setting them again queues them again.
                for (CAttrValue* rest = next; rest;) {
                    CAttrValue* after = rest->nextQueued();
                    rest->setQueued(false);
                    rest->setNextQueued(nullptr);
                    rest = after;
                }
                return QEL_PASS(e, getFullName());
            }
        }
        v = next;
    }
    return nullptr;
}

// ---- Brace references --------------------------------------------------------------------

void CObject::replaceRange(CString& text, int start, int length, const CString& replacement)
{
    CString result = CString::substring(text, 0, start);
    result.append(replacement);
    result.appendRange(text, start + length, -1);
    text = result;
}

// Innermost and last reference first; each replacement is scanned again by later passes.
CError* CObject::expandBraces(const CString& attrName, CString& text, bool* replaced)
{
    for (int pass = 0;; ++pass) {
        const int len = text.length();
        int open = len - 1;
        while (open >= 0 && text.charAt(open) != '{') --open;
        if (open < 0 || open == len - 1) return nullptr;
        int close = -1, question = -1;
        for (int i = open + 1; i < len; ++i) {
            const uint32_t c = text.charAt(i);
            if (c == '?' && question < 0) question = i;
            if (c == '}') {
                close = i;
                break;
            }
        }
        if (close < 0) return nullptr;
        if (pass >= kMaxBracePasses)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CObject_setAttr_BraceCycle Brace references of attribute '%1' are still unresolved after %2 "
                             "replacements: a reference brings itself back ('%3').",
                             attrName, CString::fromInt(int32_t(kMaxBracePasses)), excerpt(text));
        const bool hasDefault = question >= 0 && question < close;
        const int refEnd = hasDefault ? question : close;
        const CString ref = CString::substring(text, open + 1, refEnd - open - 1);
        const CString def = hasDefault ? CString::substring(text, question + 1, close - question - 1) : CString();

        CString replacement;
        if (!ref.isEmpty() && ref.charAt(0) == '@')
            replacement = getAttrRef(CString::substring(ref, 1), attrName, def, true);
        else if (!ref.isEmpty() && ref.charAt(0) == '*')
            replacement = bindAttr(attrName, CString::substring(ref, 1));
        else
            replacement = getAttrRef(ref, attrName, def, false);
        if (int64_t(len) - (close - open + 1) + replacement.length() > kMaxExpandedLength)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CObject_setAttr_BraceTooLong Brace references of attribute '%1' expand beyond %2 "
                             "characters ('%3').",
                             attrName, CString::fromInt(int32_t(kMaxExpandedLength)), excerpt(text));
        replaceRange(text, open, close - open + 1, replacement);
        *replaced = true;
    }
}

CString CObject::getAttrRef(const CString& reference, const CString& attrName, const CString& defaultText,
                            bool thisObjectOnly) const
{
    const CString& n = reference.isEmpty() ? attrName : reference;
    const CObject* start = this;
    CString attr = n;
    if (!n.isEmpty() && n.charAt(0) == '/') {
        const int blank = n.findChar(' ');
        const CString path = CString::substring(n, 1, blank < 0 ? -1 : blank - 1);
        attr = blank < 0 ? attrName : CString::substring(n, blank + 1);
        start = findObject(path);
        if (!start) return defaultText;
    }
    for (const CObject* o = start; o; o = o->m_owner) {
        if (CAttrValue* v = o->m_attrs.findValue(attr)) return v->getString();
        if (thisObjectOnly) break;
    }
    return defaultText;
}

CObject* CObject::findBindingSource(const CString& word) const
{
    if (!word.isEmpty() && word.charAt(0) == '/') return findObject(CString::substring(word, 1));
    for (const CObject* o = this; o; o = o->m_owner) {
        if (CObject* c = o->findChild(word)) return c;
    }
    return nullptr;
}

CString CObject::bindAttr(const CString& attrName, const CString& reference)
{
    int pos = 0;
    CString sourceName, sourceAttr;
    if (!nextWord(reference, pos, sourceName) || !nextWord(reference, pos, sourceAttr)) return CString();
    CObject* source = findBindingSource(sourceName);
    if (!source || source->m_readOnly || source == this) return CString();
    // Out of memory the binding is not made: the value is read once, as from an object
    // that cannot be bound.
    CAttrNameMap* names = linkBindingSource(source);
    if (auto* bound = names ? names->findOrInsert(sourceAttr) : nullptr) bound->value = attrName;
    if (sourceAttr.equalsCStr("scheme")) return CString();
    CAttrValue* v = source->m_attrs.findValue(sourceAttr);
    return v ? v->getString() : CString();
}

CError* CObject::passBoundChange(CObject* target, const CString& name, const CAttrValue& value)
{
    auto* entry = m_boundTargets.find(target);
    if (!entry) return nullptr;  // unbound by an earlier target's handler
    if (entry->value.isEmpty()) return target->setAttrValueVirtual(this, name, value);
    auto* mapped = entry->value.find(name);
    if (!mapped) return nullptr;
    const CString targetName = mapped->value;  // the map may change while the handler runs
    return target->setAttrValueVirtual(this, targetName, value);
}

// Bindings may form chains; a change that comes back to an attribute whose change is still
// being passed on is a cycle, reported instead of repeated without end.
CError* CObject::updateBoundAttrs(const CString& name, const CAttrValue& value)
{
    if (m_boundTargets.isEmpty()) return nullptr;
    const CBindingFrame* const outer = t_innermostBinding;
    for (const CBindingFrame* f = outer; f; f = f->outer) {
        if (f->object == this && *f->name == name)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CObject_updateBoundAttrs_Cycle Live binding cycle: attribute '%1' of '%2' changed again while "
                             "its own change was being passed on.",
                             name, getFullName());
    }
    const int depth = outer ? outer->depth + 1 : 1;
    if (depth > kMaxBindingDepth)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CObject_updateBoundAttrs_TooDeep Live binding chain through attribute '%1' is longer than %2 "
                         "objects.",
                         name, CString::fromInt(int32_t(kMaxBindingDepth)));

    // Targets are collected first: a handler may bind or unbind while the change travels.
    CPtrArray targets;
    for (auto& node : m_boundTargets) targets.append(node.key);
    const CAttrValue copy(value);

    const CBindingFrame frame{this, &name, outer, depth};
    t_innermostBinding = &frame;
    CError* result = nullptr;
    for (int i = 0; i < targets.count() && !result; ++i)
        result = passBoundChange(static_cast<CObject*>(targets[i]), name, copy);
    t_innermostBinding = outer;
    return result ? QEL_PASS(result, getFullName()) : nullptr;
}

CObject::CAttrNameMap* CObject::linkBindingSource(CObject* source)
{
    bool inserted = false;
    auto* targets = source->m_boundTargets.findOrInsert(this, &inserted);
    if (!targets) return nullptr;
    if (!m_bindingSources.findOrInsert(source)) {
        if (inserted) source->m_boundTargets.removeAndFree(targets);
        return nullptr;
    }
    return &targets->value;
}

void CObject::unbindAll()
{
    for (auto& node : m_bindingSources) node.key->m_boundTargets.erase(this);
    for (auto& node : m_boundTargets) node.key->m_bindingSources.erase(this);
    m_bindingSources.clear();
    m_boundTargets.clear();
}

CError* CObject::processSchemeAttribute(const CString& value, bool immediate)
{
    int pos = 0;
    CString schemeName;
    if (!nextWord(value, pos, schemeName)) return nullptr;
    CObject* scheme = findBindingSource(schemeName);
    if (!scheme) return nullptr;
    if (scheme->m_readOnly)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CObject_processSchemeAttribute_ReadOnlyScheme Attaching to read-only scheme '%1' is an error.",
                         schemeName);
    if (scheme == this)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CObject_processSchemeAttribute_CircularSchemeRef Circular scheme '%1' reference.", schemeName);

    // Both sides are recorded first, so that uninit of either object removes the binding.
    if (!linkBindingSource(scheme))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CObject_processSchemeAttribute_NoMemory Out of memory binding a scheme.");

    CString word;
    const int afterFirst = pos;
    if (!nextWord(value, pos, word)) {
        // Every attribute except the scheme's own full name, which would rename this object.
        for (auto& node : scheme->m_attrs) {
            if (node.key.equalsCStr("full-name")) continue;
            if (CError* e = setAttrValue(node.key, node.value, immediate)) return QEL_PASS(e, getFullName());
        }
        return nullptr;
    }
    pos = afterFirst;
    while (nextWord(value, pos, word)) {
        const int eq = word.findChar('=');
        CString source = eq < 0 ? word : CString::substring(word, 0, eq);
        CString target = eq < 0 ? word : CString::substring(word, eq + 1);
        if (source.isEmpty()) source = target;
        if (target.isEmpty()) target = source;
        if (source.isEmpty()) continue;
        // Linked again for each name: setting a value may have unbound the scheme meanwhile.
        CAttrNameMap* names = linkBindingSource(scheme);
        auto* bound = names ? names->findOrInsert(source) : nullptr;
        if (!bound) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CObject_processSchemeAttribute_NoMemory Out of memory binding a scheme.");
        bound->value = target;
        if (source.equalsCStr("scheme")) continue;
        if (CAttrValue* v = scheme->m_attrs.findValue(source)) {
            if (CError* e = setAttrValue(target, *v, immediate)) return QEL_PASS(e, getFullName());
        }
    }
    return nullptr;
}

}  // namespace qel
