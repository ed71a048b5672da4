// The contact sheet: every generated font and image set read back through the product's
// reader and drawn with the product's image drawing at UI scale 1 into one PNG, tinted with
// stand-in colours per colour slot. For people to look at; nothing reads it.
// Host tool code, one thread.
#pragma once

#include <string>
#include <vector>

namespace qeltools {

struct SheetItem {
    std::string path;  // the generated file
    std::string name;
    bool isFont = false;
    std::vector<int> frames;  // first images of nine-piece frames, drawn assembled too
};

bool drawContactSheet(const std::vector<SheetItem>& items, const std::string& pngPath, std::string& error);

}  // namespace qeltools
