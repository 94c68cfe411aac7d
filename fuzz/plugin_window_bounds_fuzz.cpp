// libFuzzer target: the plug-in window's bounds file ("plugin-window-bounds.ksx") as
// KSPluginWindowBounds reads and rewrites it.
//
// Each input is the file. Reading must leave it as it was; a store either refuses and
// leaves the file as it was, or writes a file from which the stored rectangle and every
// rectangle found before read back. A crash, a sanitizer report, a hang or a rectangle
// lost is a finding.

#include "FuzzFileSupport.h"
#include "ui/instrument/KSPluginWindow.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace
{
    const juce::File& boundsFile()
    {
        static const auto file = fuzzfile::useTemporaryStorage ("ostrel-window-bounds-fuzz").getChildFile (KSPluginWindowBounds::fileName);
        return file;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto& file = boundsFile();

    if (! fuzzfile::write (file, data, size))
        return 0;

    const auto document = KSPluginWindowBounds::load (file);

    if (document == nullptr)
        std::abort();

    // Rectangles of the identifiers the file names.
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> found;

    for (const auto* child : document->getChildIterator())
        if (const auto id = child->getStringAttribute ("id"); id != "fuzz")
            if (const auto bounds = KSPluginWindowBounds::find (*document, id))
                found.emplace_back (id, *bounds);

    if (! fuzzfile::holds (file, data, size))
        std::abort();

    const juce::Rectangle<int> stored { 10, 20, 300, 200 };

    if (! KSPluginWindowBounds::store (file, "fuzz", stored))
    {
        if (! fuzzfile::holds (file, data, size))
            std::abort();

        return 0;
    }

    const auto again = KSPluginWindowBounds::load (file);

    if (again == nullptr || KSPluginWindowBounds::find (*again, "fuzz") != std::optional (stored))
        std::abort();

    for (const auto& [id, bounds] : found)
        if (KSPluginWindowBounds::find (*again, id) != std::optional (bounds))
            std::abort();

    return 0;
}
