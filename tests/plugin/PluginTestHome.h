#pragma once

// What keeps a plug-in host test process apart from every other process on the machine: a
// home folder of its own (so "~/.clap", "~/.vst3" and "~/.config" are this process's alone)
// and the plug-ins it loads linked into that home's plug-in folders, so another process that
// rebuilds, installs or loads the same plug-ins changes nothing this process loads. Uses the
// standard library only: the CLAP host tests link no JUCE.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace plugintest
{
    /** Points HOME and the XDG folders into root/"home" (made here). False on failure. */
    inline bool usePrivateHome (const std::filesystem::path& root)
    {
        const auto home = root / "home";
        std::error_code error;
        std::filesystem::create_directories (home / ".config", error);

        return ! error
            && ::setenv ("HOME", home.c_str(), 1) == 0
            && ::setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1) == 0
            && ::setenv ("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1) == 0
            && ::setenv ("XDG_CACHE_HOME", (home / ".cache").c_str(), 1) == 0;
    }

    /** The private home set by usePrivateHome(). */
    inline std::filesystem::path privateHome()
    {
        const auto* home = std::getenv ("HOME");
        return home != nullptr ? std::filesystem::path (home) : std::filesystem::path();
    }

    /** Puts the built plug-in (a file, or a bundle folder) into the private home's plug-in
        folder ("~/.clap", "~/.vst3") and returns the path there; the built one when that
        fails. Hard links where the file system allows (a rebuild writes new files, so the
        linked ones stay as they were), copies otherwise. Once per path and process.
    */
    inline std::string privatePluginCopy (const std::string& built, const char* pluginFolder)
    {
        const std::filesystem::path source (built);
        const auto target = privateHome() / pluginFolder / source.filename();
        std::error_code error;

        if (std::filesystem::exists (target, error))
            return target.string();

        std::filesystem::create_directories (target.parent_path(), error);
        const auto options = std::filesystem::copy_options::recursive;
        std::filesystem::copy (source, target, options | std::filesystem::copy_options::create_hard_links, error);

        if (error)
        {
            std::filesystem::remove_all (target, error);
            std::filesystem::copy (source, target, options, error);
        }

        return error ? built : target.string();
    }
}
