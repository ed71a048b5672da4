// Binds the audio layer's classes (parameter model, process definitions, the instance's
// environment and collectors, the protocol's interface objects: "audio:param", "audio:cvt-gain",
// "audio:viz-collector", "audio:interface-base", "ui:viz-exchange", ...) to their creator-table
// rows and gives "@item" state names their source, the application-data stores. Runs once on
// the loading thread, before the application start registers the tables.
#pragma once

namespace qel {

class CError;

// Later calls do nothing and succeed.
CError* bindAudioParamClasses();

}  // namespace qel
