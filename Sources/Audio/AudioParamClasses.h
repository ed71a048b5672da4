// Binds the audio layer's classes (parameter declarations, value converters, process
// definitions, the instance's environment and collectors: "audio:param", "audio:cvt-gain",
// "audio:process-def", "audio:viz-collector", ...) to their rows of the creator tables and
// gives "@item" state names their source, the application-data stores. Runs once on the
// loading thread, before the application start registers the tables and builds the shared
// tree.
#pragma once

namespace qel {

class CError;

// Later calls do nothing and succeed.
CError* bindAudioParamClasses();

}  // namespace qel
