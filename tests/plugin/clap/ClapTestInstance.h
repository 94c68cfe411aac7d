/*
 * Wraps a single plug-in for a test: the constructor makes a host, creates the plug-in from the
 * library's factory and initialises it, and the other methods call its C interface with that
 * pointer. If creation or init fails, plugin is null and the methods that use it must not be
 * called, so tests check it first. The library must outlive the object, since the destructor still
 * calls into it.
 */
#pragma once

#include "ClapTestHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ClapTest
{
/** One created and initialised plug-in with its own host; destroyed with the object. */
struct Instance
{
    Instance (const Library& library, const char* id, const std::function<void (Host&)>& configureHost = {})
        : host (std::make_unique<Host>())
    {
        // Runs before create_plugin, so the plug-in meets the host already configured. The default
        // is an empty function, and calling that would throw.
        if (configureHost)
            configureHost (*host);

        plugin = library.getFactory()->create_plugin (library.getFactory(), host->get(), id);

        if (plugin != nullptr && ! plugin->init (plugin))
        {
            plugin->destroy (plugin);
            plugin = nullptr;
        }
    }

    ~Instance()
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);
    }

    bool activate (double rate, uint32_t maxFrames)
    {
        // start_processing runs only if activate succeeded; blocks may hold 1 to maxFrames frames.
        return plugin->activate (plugin, rate, 1, maxFrames) && plugin->start_processing (plugin);
    }

    void pump (int milliseconds) { host->pump (plugin, std::chrono::milliseconds (milliseconds)); }

    const clap_plugin_params_t* params() const { return extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS); }
    const clap_plugin_state_t* state() const { return extension<clap_plugin_state_t> (plugin, CLAP_EXT_STATE); }

    std::vector<uint8_t> save (uint64_t step = 0) const
    {
        MemoryOStream out;
        out.step = step;
        EXPECT_TRUE (state()->save (plugin, &out.stream));
        return out.bytes;
    }

    bool load (const std::vector<uint8_t>& bytes, uint64_t step = 0, long failAfter = -1) const
    {
        MemoryIStream in;
        in.bytes = bytes;
        in.step = step;
        in.failAfter = failAfter;
        // The result is returned unchecked, unlike in save, because tests also load damaged chunks
        // and expect false.
        return state()->load (plugin, &in.stream);
    }

    double value (clap_id id) const
    {
        // Stays -1.0 if the plug-in writes nothing.
        double v = -1.0;
        EXPECT_TRUE (params()->get_value (plugin, id, &v));
        return v;
    }

    clap_id idOf (const std::string& name) const
    {
        for (uint32_t i = 0; i < params()->count (plugin); ++i)
        {
            clap_param_info_t info {};
            params()->get_info (plugin, i, &info);

            if (name == info.name)
                return info.id;
        }

        ADD_FAILURE() << "no parameter " << name;
        return CLAP_INVALID_ID;
    }

    /** The host's flush when it is not processing: returns what the plug-in sent. */
    OutputEvents flush()
    {
        InputEvents in;
        OutputEvents out;
        params()->flush (plugin, in.get(), out.get());
        return out;
    }

    // Held by pointer, so its address stays fixed for the plug-in. It is freed after the
    // destructor's body, so it outlives the plug-in.
    std::unique_ptr<Host> host;
    const clap_plugin_t* plugin = nullptr;
};
} // namespace ClapTest
