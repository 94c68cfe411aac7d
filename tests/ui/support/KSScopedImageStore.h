#pragma once

#include "ui/look/KSImages.h"

namespace kstest
{
/** Holds the image store for its lifetime, as an open editor does, so that drawings which look
    images up find the store loaded and it is freed again afterwards.
*/
struct ScopedImageStore
{
    ScopedImageStore() { KSImages::retain(); }
    ~ScopedImageStore() { KSImages::release(); }
};
} // namespace kstest
