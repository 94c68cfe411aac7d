#pragma once

#include "model/KSThreadPool.h"
#include "presets/KSPresetManager.h"

#include <memory>
#include <vector>

// The background jobs of the pack operations (internal to the preset library). Each is a job
// of the model's KSThreadPool owned by its preset manager, whose destructor removes it; none
// changes the library from its pool thread: what the library must learn goes to the message
// thread through KSPresetManager::callOnMessageThread().

/** What an import takes out of a pack file before the library changes. The temporary files
    lie beside their targets (hidden, so no folder scan lists them) and are deleted with this
    record unless they were moved into place.
*/
struct KSPresetManager::StagedPack
{
    struct Preset
    {
        juce::String name;
        std::unique_ptr<juce::TemporaryFile> file;
    };

    /** Set when the pack is damaged or unreadable (popup 2); nothing else is then filled in. */
    bool failed = true;

    juce::String name, author, description;
    /** The manifest's picture stem (empty when absent or not a plain file name). */
    juce::String image;
    /** Whether the archive holds the entry image + ".png". */
    bool hasPictureEntry = false;
    /** The extracted picture; null when there is no entry or its extraction failed. */
    std::unique_ptr<juce::TemporaryFile> picture;
    /** The extracted presets, in manifest order. */
    std::vector<Preset> presets;
};

/** "create-pack-image": scales a picture into the image cache folder. */
class KSPresetManager::CreatePackImageJob : public KSThreadPool::Job
{
public:
    CreatePackImageJob (KSPresetManager& library, std::int16_t packIndex, const juce::File& sourceFile,
                        const juce::Image& sourceImage, PackImageDestination destination);

    JobStatus runJob() override;

private:
    KSPresetManager& library;
    const std::int16_t packIndex;
    const juce::File sourceFile;
    juce::Image sourceImage;
    const PackImageDestination destination;
    const juce::File imageCacheFolder;
    const float packImageSize;
};

/** "import-pack": stages a pack file on the pool, then installs it on the message thread. */
class KSPresetManager::ImportPackJob : public KSThreadPool::Job
{
public:
    ImportPackJob (KSPresetManager& library, const juce::File& packFile);

    JobStatus runJob() override;

private:
    KSPresetManager& library;
    const juce::File packFile;
};

/** "export-pack": writes a copy of a pack record as a pack file. */
class KSPresetManager::ExportPackJob : public KSThreadPool::Job
{
public:
    ExportPackJob (KSPresetManager& library, const Pack& pack, const juce::File& target, std::function<void()> onDone);

    JobStatus runJob() override;

private:
    /** Writes the archive; false when the target or the manifest cannot be written. */
    bool write (juce::StringArray& leftOutSamples);

    KSPresetManager& library;
    const Pack pack;
    const juce::File target;
    const std::function<void()> onDone;
    const juce::File factoryFolder, userFolder, imageCacheFolder, storageFolder;
};
