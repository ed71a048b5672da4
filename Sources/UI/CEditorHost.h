// What the host's window of the editor can do for the user interface: the plug-in shell
// implements it for the editor it attached and hands it to the tree as the root's pointer
// attribute "EditorHost". UI thread.
#pragma once

namespace qel {

class CEditorHost {
public:
    // Whether the editor at `scale` fits the visible part of the screen that shows it.
    virtual bool fitsScreen(double scale) = 0;
    // Asks the host to show the open editor at `scale`: true when the host took the new size
    // (the tree's "VisualScale" is `scale` then; its windows still need to take it), false when
    // it kept its own (nothing changed).
    virtual bool applyScale(double scale) = 0;

protected:
    ~CEditorHost() = default;
};

}  // namespace qel
