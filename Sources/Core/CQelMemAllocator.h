// Empty base of the classes that keep large buffers in the memory pool (zlib stream state,
// write buffers, raster bitmaps); it only marks them. Usable from any thread.
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CQelMemAllocator : public CCheckedObject {};

}  // namespace qel
