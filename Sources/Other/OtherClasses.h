// Binds the shared-components layer's classes (the in-process interface connectors
// "other:param-interface-base-connector-uni" and "other:param-interface-client-connector-uni")
// to their rows of the creator tables. Runs once on the loading thread, before the
// application start registers the tables.
#pragma once

namespace qel {

class CError;

// Later calls do nothing and succeed.
CError* bindOtherClasses();

}  // namespace qel
