// Binds the classes of the parameter declarations, value converters and process definitions
// ("audio:param", "audio:cvt-gain", "audio:process-def", ...) to their rows of the creator
// tables. Runs once on the loading thread, before the application start registers the
// tables and builds the shared tree.
#pragma once

namespace qel {

class CError;

// Later calls do nothing and succeed.
CError* bindAudioParamClasses();

}  // namespace qel
