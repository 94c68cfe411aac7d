/*
 * Turns preset names into a list held in memory and hands that list out. load() resolves each name
 * through getPresetFile(), gathers the readable files in a local list and publishes it through
 * setContent() in one pointer store. A reader that took the earlier list from getContent() keeps
 * it alive and unchanged through its own shared_ptr.
 */
#include "model/sequencer/KSPresetContentCache.h"

KSPresetContentCache::KSPresetContentCache (const juce::File& folder)
    : presetFolder (folder)
    , content (std::make_shared<const KSPresetContentList>())
{
}

std::optional<juce::File> KSPresetContentCache::getPresetFile (const juce::File& folder, const juce::String& name)
{
    // An absolute path is refused here even when it points inside the folder.
    if (name.isEmpty() || juce::File::isAbsolutePath (name))
        return std::nullopt;

    // getChildFile() resolves "." and ".." segments, so a name that climbs out of the folder
    // ends up outside it and is caught here.
    const auto file = folder.getChildFile (name + presetExtension);

    if (! file.isAChildOf (folder))
        return std::nullopt;

    return file;
}

juce::Result KSPresetContentCache::load (const juce::StringArray& names)
{
    KSPresetContentList presets;
    juce::StringArray failures;

    for (const auto& name : names)
    {
        const auto file = getPresetFile (presetFolder, name);
        juce::MemoryBlock data;

        if (! file.has_value() || ! file->existsAsFile() || ! file->loadFileAsData (data))
        {
            failures.add (name);
            continue;
        }

        presets.push_back ({ name, std::move (data) });
    }

    // This runs even when every name failed: the content is then an empty list, not the previous
    // one.
    setContent (std::move (presets));

    if (failures.isEmpty())
        return juce::Result::ok();

    return juce::Result::fail ("These presets could not be read: " + failures.joinIntoString (", "));
}

void KSPresetContentCache::setContent (KSPresetContentList presets)
{
    content.store (std::make_shared<const KSPresetContentList> (std::move (presets)));
}

std::shared_ptr<const KSPresetContentList> KSPresetContentCache::getContent() const noexcept
{
    return content.load();
}
