#pragma once

#include "standalone/KSPluginManager.h"
#include "standalone/ScanTestSupport.h"

namespace browsertest
{
/** While this lives, the process's plug-in manager is built with this build's worker and a
    list file of its own (build it before anything takes the manager).
*/
struct WorkerOptions
{
    WorkerOptions()
    {
        KSPluginManager::setDefaultOptionsAdjuster ([file = listFile] (KSPluginManager::Options& o)
                                                    {
                                                        o.listFile = file;
                                                        o.workerLocator = [] { return scantest::workerExecutable(); }; });
    }

    ~WorkerOptions()
    {
        KSPluginManager::setDefaultOptionsAdjuster ({});
        listFile.deleteFile();
    }

    const juce::File listFile = ostreltest::uniqueTemporaryPath ("ostrel-browser-scan", ".pgl");
};
} // namespace browsertest
