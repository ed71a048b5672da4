// What the shipped editor's definition declares, read from the plug-in's embedded data (the
// copy linked into the test host) with the test-side definition reader. Main thread.
#pragma once

#include <string>
#include <vector>

namespace host {

// True when the main window's root view holds anything besides its window object: from then
// on a window of one colour is a fault, not an editor still to be built.
bool editorDeclaresViews();

// The type keys of the templates that make windows (their root view is a window's), in the
// definition's order.
std::vector<std::string> editorWindowTemplates();

}  // namespace host
