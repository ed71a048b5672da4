// The definition reader of CObject: compiled definition data (string table and 16-bit token
// stream) into an object tree, and the stored templates from which objects are made later.
#include <cstdio>

#include "Core/CApplication.h"
#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CNumberFormat.h"
#include "Core/CObject.h"
#include "Core/CObjectTemplate.h"
#include "Core/CPosInputStream.h"
#include "Core/CResourceReader.h"
#include "Core/CXMLData.h"
#include "Core/QelBytes.h"

namespace qel {

namespace {

// Every stage of a build reports under the object class's source path, as the object's own
// lifecycle stages do, so that one failure reads as one chain of object locations.
constexpr const char* kObjectPath = "Sources/Core/CObject";
// Starts a new error chain: the null first argument means there is no earlier error to attach to.
// The ## before __VA_ARGS__ drops the comma when a message has no arguments.
#define QEL_OBJECT_ERROR(fullName, message, ...) \
    ::qel::CError::add(nullptr, kObjectPath, __LINE__, (fullName), (message), ##__VA_ARGS__)
// Adds one more location to an error that already exists. The empty message leaves the original
// text to speak for itself, so each level of a nested build contributes only its object's name.
#define QEL_OBJECT_PASS(error, fullName) \
    ::qel::CError::add((error), kObjectPath, __LINE__, (fullName), ::qel::CString::empty())

// Element nesting on this thread, template builds made during a build included.
thread_local int t_depth = 0;

// Ties the count to a scope, so that each of the many early returns in buildFromDefinition lowers
// it again. Copying is forbidden because a copy would lower the count a second time without having
// raised it.
class CDepthGuard {
public:
    CDepthGuard() { ++t_depth; }
    ~CDepthGuard() { --t_depth; }
    CDepthGuard(const CDepthGuard&) = delete;
    CDepthGuard& operator=(const CDepthGuard&) = delete;
    // The level being entered is already counted, so exactly kMaxDefinitionDepth levels pass and
    // the next one is refused.
    bool tooDeep() const { return t_depth > CObject::kMaxDefinitionDepth; }
};

CString numberText(int64_t value) { return CString::fromInt(value); }

// Gives 0 instead of a huge unsigned number when the cursor has reached the end, so callers can
// compare the result directly with the size they need.
uint64_t bytesLeft(const uint8_t* cursor, const uint8_t* end) { return end > cursor ? uint64_t(end - cursor) : 0; }

// Call this before moving the cursor over the missing item, since the "left" figure is measured
// from where the cursor stands.
CError* truncated(const CObject* object, uint64_t needed, const uint8_t* cursor, const uint8_t* end)
{
    return QEL_OBJECT_ERROR(object->getFullName(),
                            "@qelstr_CObject_buildFromDefinition_Truncated Definition data ends early (%1 bytes needed, %2 left).",
                            numberText(int64_t(needed)), numberText(int64_t(bytesLeft(cursor, end))));
}

CError* badIndex(const CObject* object, uint32_t index, const CXMLData* data)
{
    return QEL_OBJECT_ERROR(object->getFullName(),
                            "@qelstr_CObject_buildFromDefinition_StringIndex String index %1 is out of range (%2 strings).",
                            numberText(index), numberText(data->count()));
}

// Definition data sets only values other than "false" and the empty text, so that such
// attributes keep their defaults.
bool isUnsetValue(const CString& value) { return value.isEmpty() || value.equalsCStr("false"); }

CString utf8(const CString& text)
{
    CByteBuffer bytes;
    text.toUTF8(bytes);
    return CString(reinterpret_cast<const char*>(bytes.data()));
}

// ---- Loading -------------------------------------------------------------------------------

// The load proper; `start` is when the caller began (before opening the resource).
CError* loadDefinition(CObject* target, CPosInputStream* stream, const CString& name, bool init, double start)
{
    CXMLData* data = new CXMLData();
    if (!data)
        return QEL_OBJECT_ERROR(target->getFullName(), "@qelstr_CObject_loadXMLData_NoMemory Out of memory loading '%1'.", name);

    CByteBuffer tokenBuffer;
    const uint8_t* tokens = nullptr;
    const uint8_t* end = nullptr;
    bool borrowed = false;
    CError* e = nullptr;

    // Direct data is taken to begin at the stream's current position: the string count in 4 bytes,
    // the table length in 4 bytes, the table, then the tokens.
    if (const uint8_t* direct = stream->getDirectData()) {
        // An embedded resource: strings and templates stay in place.
        int64_t position = 0, size = 0;
        if ((e = stream->getPosition(position))) {
            e = QEL_OBJECT_PASS(e, target->getFullName());
        } else if ((e = stream->getSize(size))) {
            e = QEL_OBJECT_PASS(e, target->getFullName());
        } else {
            // A position at or past the size counts as nothing available, which the header check
            // below then reports.
            const uint64_t available = size > position ? uint64_t(size - position) : 0;
            // The length is read only once the 8 header bytes are known to exist. It is kept in 64
            // bits so that adding 8 cannot wrap, even for the largest 32-bit length.
            const uint64_t tableBytes = available >= 8 ? readU32(direct + 4) : 0;
            if (available < 8 || 8 + tableBytes > available) {
                e = QEL_OBJECT_ERROR(target->getFullName(),
                                     "@qelstr_CObject_loadXMLData_Table The string table of '%1' does not fit in its %2 bytes.",
                                     name, numberText(int64_t(available)));
            } else if ((e = data->borrowTable(direct + 8, readU32(direct), uint32_t(tableBytes)))) {
                e = QEL_OBJECT_PASS(e, target->getFullName());
            } else {
                // With 100 bytes available and a table of 40, the tokens begin at offset 48 and 52
                // bytes remain for them.
                tokens = direct + 8 + tableBytes;
                end = direct + available;
                borrowed = true;
            }
        }
    } else {
        // A file: the token stream is read into a buffer that is freed when the load ends,
        // so templates copy their bodies.
        int32_t position = 0, size = 0;
        // This must come first: it consumes the header and the table, so the position asked for
        // next is that of the first token byte.
        if ((e = CObject::readXMLDataStream(data, stream))) {
            e = QEL_OBJECT_PASS(e, target->getFullName());
        } else if ((e = stream->getPositionInt(position))) {
            e = QEL_OBJECT_PASS(e, target->getFullName());
        } else if ((e = stream->getSizeInt(size))) {
            e = QEL_OBJECT_PASS(e, target->getFullName());
        } else {
            const int32_t count = size > position ? size - position : 0;
            if (!tokenBuffer.resize(count)) {
                e = QEL_OBJECT_ERROR(target->getFullName(), "@qelstr_CObject_loadXMLData_NoMemory Out of memory for %1 bytes of definitions.",
                                     numberText(uint32_t(count)));
            } else if ((e = stream->read(tokenBuffer.data(), count))) {
                e = QEL_OBJECT_PASS(e, target->getFullName());
            } else {
                tokens = tokenBuffer.data();
                end = tokens + count;
            }
        }
    }

    if (!e) {
        const uint8_t* cursor = tokens;
        // The root element carries the same 4 key bytes as a child, but its object already exists,
        // so skipKey steps over them. The cursor is a local copy, and bytes left after the root
        // element are not looked at.
        e = CObject::buildFromDefinition(target, cursor, end, data, borrowed, init, true, false, false);
        if (e) e = QEL_OBJECT_PASS(e, target->getFullName());
    }
    // Only a successful load is logged; a failed one is reported through the returned error alone.
    if (!e) {
        char line[1024];
        CNumberFormat::print(line, sizeof line, "loadXMLData \"%s\" init time: %.4f s @ %.4f s", utf8(name).cstr(),
                             CApplication::secondsSinceLoad() - start, CApplication::secondsSinceLoad());
        const CString& full = target->getFullName();
        if (full.isEmpty()) {
            CConsole::print(line, true);
        } else {
            // Larger than the first buffer to make room for the object's name. snprintf cuts a
            // name that still does not fit.
            char withName[1280];
            std::snprintf(withName, sizeof withName, "%s // %s", line, utf8(full).cstr());
            CConsole::print(withName, true);
        }
    }
    // Templates made during the build hold references of their own.
    data->release();
    return e;
}

}  // namespace

CError* CObject::loadXMLData(const CString& name, bool init)
{
    // Taken before the resource is opened, so the logged time includes the opening.
    const double start = CApplication::secondsSinceLoad();
    // The reader is gone when this method returns, while borrowed strings and template bodies may
    // still be in use. The memory behind getDirectData must therefore outlive the reader.
    CResourceReader reader;
    if (CError* e = reader.open(name)) return QEL_OBJECT_PASS(e, getFullName());
    return loadDefinition(this, &reader, name, init, start);
}

// For a stream the caller has already opened, so the logged time excludes the opening. The name
// serves only messages and the log line.
CError* CObject::loadXMLDataStream(CPosInputStream* stream, const CString& name, bool init)
{
    return loadDefinition(this, stream, name, init, CApplication::secondsSinceLoad());
}

// Reads the string count, the table length and the table, and leaves the stream at the first token
// byte. There is no object at hand here, so errors carry an empty name and the caller adds its
// own.
CError* CObject::readXMLDataStream(CXMLData* data, CInputStream* stream)
{
    uint8_t header[4];
    if (CError* e = stream->read(header, 4)) return QEL_OBJECT_PASS(e, CString::empty());
    const uint32_t count = readU32(header);
    if (CError* e = stream->read(header, 4)) return QEL_OBJECT_PASS(e, CString::empty());
    const uint32_t tableBytes = readU32(header);
    // The buffer size and the read length below are signed 32-bit numbers, so a larger length
    // would turn negative there.
    if (tableBytes > uint32_t(INT32_MAX))
        return QEL_OBJECT_ERROR(CString::empty(),
                                "@qelstr_CObject_readXMLDataStream_Table String table of %1 bytes is too large.",
                                numberText(tableBytes));
    // Read in slices so that a lying length fails at the end of the stream instead of
    // allocating its full size first.
    constexpr uint32_t kSlice = 1u << 20;
    CByteBuffer table;
    for (uint32_t done = 0; done < tableBytes;) {
        // A table of 2.5 MiB is read as two full slices and one of 512 KiB.
        const uint32_t n = tableBytes - done < kSlice ? tableBytes - done : kSlice;
        if (!table.resize(int(done + n)))
            return QEL_OBJECT_ERROR(CString::empty(), "@qelstr_CObject_readXMLDataStream_NoMemory Out of memory for a string table of %1 bytes.",
                                    numberText(tableBytes));
        // The address is asked for again in each round because growing the buffer may move it.
        if (CError* e = stream->read(table.data() + done, int32_t(n))) return QEL_OBJECT_PASS(e, CString::empty());
        done += n;
    }
    if (CError* e = data->takeTable(table, count)) return QEL_OBJECT_PASS(e, CString::empty());
    return nullptr;
}

// ---- Building ------------------------------------------------------------------------------

CError* CObject::buildFromDefinition(CObject* object, const uint8_t*& cursor, const uint8_t* end, CXMLData* data,
                                     bool borrowed, bool init, bool skipKey, bool skipAttributes, bool skipChildren)
{
    // An element is a kind byte, a 16-bit attribute count with 4 bytes per attribute, and a 16-bit
    // child count with a 4-byte key before each child element. The cursor is shared by reference,
    // so a finished child leaves it at the next sibling's key.
    CDepthGuard depth;
    if (depth.tooDeep())
        return QEL_OBJECT_ERROR(object->getFullName(),
                                "@qelstr_CObject_buildFromDefinition_TooDeep Definition elements nest deeper than %1 levels.",
                                numberText(kMaxDefinitionDepth));
    if (!data)
        return QEL_OBJECT_ERROR(object->getFullName(), "@qelstr_CObject_buildFromDefinition_NoData No definition strings.");

    // With skipKey, 5 bytes are needed: the key and the kind byte. Without it, the caller has
    // already read the key and 1 byte is enough.
    const uint64_t keyBytes = skipKey ? 4 : 0;
    if (bytesLeft(cursor, end) < keyBytes + 1) return truncated(object, keyBytes + 1, cursor, end);
    cursor += keyBytes;
    const uint8_t kind = *cursor++;

    if (kind != 0) {
        // A template objects are made from later; only the attributes-only and children-only
        // builds of such an object read a body, and a body holds an object element.
        if (skipAttributes || skipChildren)
            return QEL_OBJECT_ERROR(object->getFullName(),
                                    "@qelstr_CObject_buildFromDefinition_TemplateBody A template body must hold an object element.");
        // A 16-bit string index for the base key, then the 32-bit length of the body.
        if (bytesLeft(cursor, end) < 6) return truncated(object, 6, cursor, end);
        const uint16_t keyIndex = readU16(cursor);
        const uint32_t length = readU32(cursor + 2);
        cursor += 6;
        if (!data->isValidIndex(keyIndex)) return badIndex(object, keyIndex, data);
        if (bytesLeft(cursor, end) < length) return truncated(object, length, cursor, end);

        CObjectTemplate* record = new CObjectTemplate();
        if (!record)
            return QEL_OBJECT_ERROR(object->getFullName(), "@qelstr_CObject_buildFromDefinition_NoMemory Out of memory for a template.");
        record->setData(data);
        record->setBaseKey(data->string(keyIndex));
        if (borrowed)
            record->borrowBody(cursor, length);
        else
            record->copyBody(cursor, length);
        object->setTemplateRecord(record);
        // The body is stepped over without being parsed, so mistakes inside it show up only when
        // an object is built from the template.
        cursor += length;
        if (!templateBuilder()) CObjectTemplate::installBuilder();

        // These stages run whatever the init argument says, and init() itself is not called for an
        // object that holds a template.
        if (CError* e = object->initAttrs()) return QEL_OBJECT_PASS(e, object->getFullName());
        if (CError* e = object->initChilds()) return QEL_OBJECT_PASS(e, object->getFullName());
        object->setState(kBuilt);
        return nullptr;
    }

    if (bytesLeft(cursor, end) < 2) return truncated(object, 2, cursor, end);
    const uint32_t attrCount = readU16(cursor);
    cursor += 2;
    // One check covers all the pairs, so the loop below reads without checking again. Three
    // attributes need 12 bytes.
    if (bytesLeft(cursor, end) < 4 * uint64_t(attrCount)) return truncated(object, 4 * uint64_t(attrCount), cursor, end);
    if (skipAttributes) {
        // The pairs are still passed over, because the child count comes right after them.
        cursor += 4 * attrCount;
    } else {
        for (uint32_t i = 0; i < attrCount; ++i) {
            const uint16_t nameIndex = readU16(cursor);
            const uint16_t valueIndex = readU16(cursor + 2);
            cursor += 4;
            if (!data->isValidIndex(nameIndex)) return badIndex(object, nameIndex, data);
            if (!data->isValidIndex(valueIndex)) return badIndex(object, valueIndex, data);
            const CString& value = data->string(valueIndex);
            // A value the object already holds is left alone here, not reset.
            if (isUnsetValue(value)) continue;
            // Handlers are queued rather than run, but braces are expanded at once. A reference to
            // an attribute that comes later in the same element therefore finds an earlier value,
            // an owner's value or the default.
            if (CError* e = object->setAttr(data->string(nameIndex), value, false))
                return QEL_OBJECT_PASS(e, object->getFullName());
        }
    }

    // Runs after the attributes are stored and before any child exists, so children are built
    // under an object that is past its own init. Without init, these stages and the kBuilt state
    // are left to the caller.
    if (init) {
        if (CError* e = object->init()) return QEL_OBJECT_PASS(e, object->getFullName());
        if (CError* e = object->initAttrs()) return QEL_OBJECT_PASS(e, object->getFullName());
    }

    // When children are skipped, the cursor stays at the child count, so it cannot be used to go
    // on to a following element.
    if (!skipChildren) {
        if (bytesLeft(cursor, end) < 2) return truncated(object, 2, cursor, end);
        const uint32_t childCount = readU16(cursor);
        cursor += 2;
        for (uint32_t i = 0; i < childCount; ++i) {
            if (bytesLeft(cursor, end) < 4) return truncated(object, 4, cursor, end);
            // The parent reads the key because addChild needs the tag and name before there is a
            // child to build. That is why the nested call passes false for skipKey.
            const uint16_t tagIndex = readU16(cursor);
            const uint16_t nameIndex = readU16(cursor + 2);
            cursor += 4;
            if (!data->isValidIndex(tagIndex)) return badIndex(object, tagIndex, data);
            if (!data->isValidIndex(nameIndex)) return badIndex(object, nameIndex, data);
            const CString& name = data->string(nameIndex);

            CObject* child = nullptr;
            if (CError* e = object->addChild(&child, data->string(tagIndex), name, false))
                return QEL_OBJECT_PASS(e, object->getFullName());
            // Children always get the full lifecycle and both of their parts: the init and skip
            // arguments of this call apply to its own object only.
            if (CError* e = buildFromDefinition(child, cursor, end, data, borrowed, true, false, false, false)) {
                // Only the failing child is released here; siblings built before it stay in the
                // tree.
                child->release();
                return QEL_OBJECT_PASS(e, object->getFullName());
            }
            // Under the name the definition gives, so that a later template of the same name
            // replaces an earlier one (the tree names the later child "name#1").
            if (child->templateRecord()) object->addTemplate(name, child);
        }
    }

    if (init) {
        // Comes after the last child is complete, and kBuilt is set only if this succeeds, so a
        // failed build does not reach that state here.
        if (CError* e = object->initChilds()) return QEL_OBJECT_PASS(e, object->getFullName());
        object->setState(kBuilt);
    }
    return nullptr;
}

}  // namespace qel
