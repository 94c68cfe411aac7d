/*
 * Picks the executable to start as the scan worker from a set of folders passed in.
 * currentPlaces() fills those folders from the system, and find() hands them to the search of the
 * platform built for. A standalone process gets its own module file back; a plug-in gets the first
 * hit in a fixed list of candidates built around moduleOrBundle(). Nothing is kept between calls.
 */
#include "standalone/KSWorkerExecutableSearch.h"

#include "standalone/KSPluginScanProtocol.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>

namespace
{
juce::File firstExistingFile (std::initializer_list<juce::File> candidates)
{
    // The order of the list is the priority: a worker near the plug-in wins over one in the home
    // or applications folder.
    for (const auto& candidate : candidates)
        if (candidate.getFullPathName().isNotEmpty() && candidate.existsAsFile())
            return candidate;

    return {};
}
} // namespace

juce::File KSWorkerExecutableSearch::moduleOrBundle (const juce::File& moduleFile)
{
    // For /p/VST3/A.vst3/Contents/x86_64-linux/A.so this is the Contents folder, so /p/VST3/A.vst3
    // is returned. For /p/CLAP/A.clap it is /p, and the module file comes back unchanged.
    const auto grandParent = moduleFile.getParentDirectory().getParentDirectory();

    if (grandParent.getFileName() == "Contents")
        return grandParent.getParentDirectory();

    return moduleFile;
}

juce::File KSWorkerExecutableSearch::findForLinux (const Places& places)
{
    if (places.runsAsStandalone)
        return places.moduleFile;

    const juce::String name (KSPluginScanProtocol::workerApplicationName);
    const auto b = moduleOrBundle (places.moduleFile);

    // With b as /p/VST3/A.vst3 the first two candidates lie in /p/Standalone and /p/VST3.
    return firstExistingFile ({ b.getParentDirectory().getParentDirectory().getChildFile ("Standalone").getChildFile (name),
                                b.getParentDirectory().getChildFile (name),
                                places.homeFolder.getChildFile (".local/opt/kestrova/ostrel4").getChildFile (name) });
}

juce::File KSWorkerExecutableSearch::findForWindows (const Places& places)
{
    if (places.runsAsStandalone)
        return places.moduleFile;

    const auto name = juce::String (KSPluginScanProtocol::workerApplicationName) + ".exe";
    const auto b = moduleOrBundle (places.moduleFile);

    return firstExistingFile ({ b.getParentDirectory().getParentDirectory().getChildFile ("Standalone").getChildFile (name),
                                places.applicationsFolder.getChildFile ("Kestrova").getChildFile ("Ostrel 4").getChildFile (name) });
}

juce::File KSWorkerExecutableSearch::find (const Places& places)
{
#if JUCE_WINDOWS
    return findForWindows (places);
#else
    return findForLinux (places);
#endif
}

KSWorkerExecutableSearch::Places KSWorkerExecutableSearch::currentPlaces()
{
    Places places;
    places.moduleFile = juce::File::getSpecialLocation (juce::File::currentApplicationFile);
    places.runsAsStandalone = juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
    places.homeFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    places.applicationsFolder = juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory);
    return places;
}
