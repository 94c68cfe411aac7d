#pragma once

#include "model/KSGlobalSettingsManager.h"

namespace kstest
{
/** Sets the process-wide extra font height for one test and puts the old value back. */
class ScopedExtraFontHeight
{
public:
    explicit ScopedExtraFontHeight (int percent)
        : previous (KSGlobalSettingsManager::getInstance().getExtraFontHeight())
    {
        KSGlobalSettingsManager::getInstance().setExtraFontHeight (percent);
    }

    ~ScopedExtraFontHeight() { KSGlobalSettingsManager::getInstance().setExtraFontHeight (previous); }

private:
    const int previous;
};
} // namespace kstest
