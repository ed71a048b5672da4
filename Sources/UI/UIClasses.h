// Binds the user-interface classes that exist so far (the event bridge, the font and image-set
// resources, the view and its command, state and colour-slot children, the UI parameter
// binding and its logic objects) to their rows of the creator tables. Runs once on the
// loading thread, before the application start registers the tables.
#pragma once

namespace qel {

class CError;

// Later calls do nothing and succeed.
CError* bindUIClasses();

}  // namespace qel
