// Binds the audio layer's classes (parameter declarations, value converters, process
// definitions, the instance's environment and collectors, the interface objects at both ends
// of the command protocol: "audio:param", "audio:cvt-gain", "audio:process-def",
// "audio:viz-collector", "audio:interface-base", "ui:viz-exchange", ...) to their rows of the
// creator tables. Runs once on the loading thread, before the application start registers
// the tables and builds the shared tree.
#pragma once

namespace qel {

class CError;

// Later calls do nothing and succeed.
CError* bindAudioParamClasses();

}  // namespace qel
