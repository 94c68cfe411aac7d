#include "plugin/clap/KSClapAbi.h"
#include "plugin/clap/KSClapPlugin.h"
#include "plugin/clap/KSClapPluginConfig.h"

#include <cstring>

// The shared object's one exported symbol, clap_entry, and the plug-in factory behind it:
// one plug-in, described by the deliverable's configuration.

namespace
{
    const clap_plugin_descriptor_t& getDescriptor() noexcept
    {
        static const clap_plugin_descriptor_t descriptor = []
        {
            const auto& config = getKSClapPluginConfig();
            clap_plugin_descriptor_t d {};
            d.clap_version = CLAP_VERSION_INIT;
            d.id = config.id;
            d.name = config.name;
            d.vendor = config.vendor;
            d.url = config.url;
            d.manual_url = config.manualUrl;
            d.support_url = config.supportUrl;
            d.version = config.version;
            d.description = config.description;
            d.features = config.features;
            return d;
        }();

        return descriptor;
    }

    uint32_t CLAP_ABI getPluginCount (const clap_plugin_factory_t*) { return 1; }

    const clap_plugin_descriptor_t* CLAP_ABI getPluginDescriptor (const clap_plugin_factory_t*, uint32_t index)
    {
        return index == 0 ? &getDescriptor() : nullptr;
    }

    const clap_plugin_t* CLAP_ABI createPlugin (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
    {
        const auto& descriptor = getDescriptor();

        if (host == nullptr || pluginId == nullptr || std::strcmp (pluginId, descriptor.id) != 0
            || ! clap_version_is_compatible (host->clap_version))
            return nullptr;

        try
        {
            return (new KSClapPlugin (host, &descriptor))->getClapPlugin();
        }
        catch (...)
        {
            return nullptr;
        }
    }

    const clap_plugin_factory_t pluginFactory { getPluginCount, getPluginDescriptor, createPlugin };

    // JUCE starts with the first instance and stops with the last, so the entry itself has
    // nothing to set up; init and deinit may come from any thread.
    bool CLAP_ABI entryInit (const char* pluginPath) { return pluginPath != nullptr; }
    void CLAP_ABI entryDeinit() {}

    const void* CLAP_ABI getFactory (const char* factoryId)
    {
        return factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &pluginFactory : nullptr;
    }
}

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry { CLAP_VERSION_INIT, entryInit, entryDeinit, getFactory };
