#pragma once

namespace juce
{
class AudioProcessor;
}

//==============================================================================
/** What a CLAP deliverable tells the wrapper about itself: the descriptor's texts and
    features. Each deliverable defines getKSClapPluginConfig() once (its configuration
    under targets/); the wrapper owns no names of its own.

    All pointers refer to constant, static strings; `features` ends with a null pointer.
*/
struct KSClapPluginConfig
{
    const char* id = nullptr;          // reverse-domain identifier, never changes
    const char* name = nullptr;
    const char* vendor = nullptr;
    const char* url = "";
    const char* manualUrl = "";
    const char* supportUrl = "";
    const char* version = nullptr;
    const char* description = "";
    const char* const* features = nullptr;
};

/** The deliverable's configuration; any thread. */
const KSClapPluginConfig& getKSClapPluginConfig() noexcept;

/** Creates the deliverable's processor (JUCE's plug-in convention); called on the host's
    main thread with JUCE initialised. The caller owns the result. */
juce::AudioProcessor* createPluginFilter();
