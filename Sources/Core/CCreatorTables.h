// The eight creator tables from which start-up fills the type registry: every type key that
// definition data may name, in table order, with the class it makes. Core classes are in the
// rows themselves; classes of higher layers are bound by their layer before start-up. Binding
// and registration run on the loading thread; the rows are only read afterwards.
#pragma once

#include "Core/CClassInfo.h"

namespace qel {

class CError;

class CCreatorTables {
public:
    static constexpr int kTableCount = 8;
    static constexpr int kKeyCount = 141;

    // The layer whose code holds a row's class.
    enum class CLayer : uint8_t { kCore, kAudio, kOther, kUI };

    struct CRow {
        const char* key;  // empty in the end row
        const char* className;
        CLayer layer;
        // False while the class has not been written: its key is left out of the registry,
        // so the object tree makes a plain object for it and logs the creation.
        bool built;
        CObjectCreator creator;  // null until bound for a class outside Core
        CClassRegistration registration;
    };

    // Rows of table 1 to 8 up to (not including) the end row; null for another number.
    static const CRow* table(int number);
    static int rowCount(int number);
    static const CRow* findRow(const char* key);

    // Gives a built class of another layer its creator and registration. Fails for a key the
    // tables do not have, a Core row, a row still marked as not built, or a second binding.
    static CError* bind(const char* key, CObjectCreator creator, CClassRegistration registration);
    // Undoes a binding (tests).
    static void unbind(const char* key);

    // Registers one table with the type registry in row order, leaving out the rows without a
    // creator. A duplicate key fails and skips the rest of the table, as the registry does.
    static CError* registerTable(int number);
};

}  // namespace qel
