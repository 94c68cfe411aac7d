#pragma once

#include "ui/browser/KSPluginBrowserPanel.h"

/** A folder scan of the browser; the panel holds one while it runs. */
class KSPluginBrowserPanel::Scanner
{
public:
    Scanner() = default;
    virtual ~Scanner() = default;

    JUCE_DECLARE_NON_COPYABLE (Scanner)
};
