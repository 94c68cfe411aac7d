#include "presets/KSPresetManager.h"

#include "model/KSManager.h"
#include "model/KSStorage.h"
#include "presets/KSPresetFileIds.h"
#include "serialization/tarn/Tarn.h"

#include <algorithm>
#include <cmath>

//==============================================================================
KSPresetManager::KSPresetManager (KSManager& owner, const KSFactoryPresetTable& factoryTable)
    : manager (owner)
    , genreContent (KSStorage::getInstance().presetsFolder)
    , libraryWriter (owner.getThreadPool())
    , cacheReader (owner.getThreadPool())
{
    self = std::make_shared<KSPresetManager*> (this);
    const auto presetsFolder = KSStorage::getInstance().presetsFolder;
    factoryFolder = presetsFolder.getChildFile ("Factory");
    userFolder = presetsFolder.getChildFile ("User");
    imageCacheFolder = presetsFolder.getChildFile ("ImageCache");
    libraryFile = presetsFolder.getChildFile ("library.ksx");

    createFolders();
    installFactoryPresets (factoryTable);
    scanFolder (factoryFolder, "F", factoryPresets);
    writeZeroState();
    updateContent();
}

KSPresetManager::~KSPresetManager()
{
    // The pack jobs refer to this object: queued ones are dropped, running ones are asked to
    // stop and waited for. Their posted results then find the library gone.
    while (! manager.getThreadPool().removeJobsOf (this, true, 1000))
    {
    }

    self.reset();

    // A queued library write still lands; the caches' readers refer to this object.
    waitForBackgroundWork();
}

//==============================================================================
void KSPresetManager::createFolders()
{
    // The first folder that cannot be made stops here: the later ones would fail alike.
    for (const auto* folder : { &factoryFolder, &userFolder, &imageCacheFolder })
    {
        if (! folder->createDirectory().wasOk())
        {
            folderCreationFailed = true;
            addPopup (static_cast<std::uint8_t> (KSPopupType::presetSystemCreationFailed), {});
            return;
        }
    }
}

void KSPresetManager::installFactoryPresets (const KSFactoryPresetTable& table)
{
    for (int i = 0; i < table.getNumEntries(); ++i)
    {
        int size = 0;
        const auto* data = table.getNamedResource (table.getResourceName (i), size);
        const auto fileName = table.getOriginalFilename (i);

        if (data == nullptr || size <= 0 || ! isSafePresetName (fileName))
            continue;

        const auto target = factoryFolder.getChildFile (fileName);

        // Several models in one process share the folder: an equal file is left alone, so a
        // model being built never rewrites a file another model may be reading. So is the
        // same preset retagged by the user (setTagsForPreset keeps the size and changes only
        // the tags); any other difference is an outdated or damaged copy and is rewritten.
        if (target.existsAsFile() && target.getSize() == size)
        {
            juce::MemoryBlock existing;

            if (target.loadFileAsData (existing)
                && (existing.matches (data, static_cast<std::size_t> (size)) || isRetaggedCopy (existing, data, static_cast<std::size_t> (size))))
                continue;
        }

        // A failed write is ignored: the factory list shows what the folder holds.
        replaceFileWithData (target, data, static_cast<std::size_t> (size));
    }
}

bool KSPresetManager::isRetaggedCopy (const juce::MemoryBlock& file, const void* original, std::size_t numBytes)
{
    try
    {
        GenreTags tags {};
        juce::MemoryInputStream stream (file, false);

        if (! tarn::Reader (stream).setFromProperty (KSPresetFileIds::genreTags, tags))
            return false;

        return tarn::updateRootProperty (original, numBytes, KSPresetFileIds::genreTags, tags) == file;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

juce::StringArray KSPresetManager::scanFolder (const juce::File& folder, const juce::String& prefix, PresetList& list) const
{
    // Hidden files are left out: they include the temporary files of writes in progress.
    juce::StringArray ids;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                                   juce::String ("*") + presetExtension, juce::File::FollowSymlinks::yes))
    {
        const auto name = file.getFileNameWithoutExtension();

        if (! isSafePresetName (name))
            continue;

        list.insert (prefix + name);
        ids.add (prefix + name);
    }

    return ids;
}

void KSPresetManager::writeZeroState()
{
    const GenreTags noTags {};
    const auto target = factoryFolder.getChildFile (nameOf (zeroStateId) + presetExtension);

    try
    {
        const auto data = createPresetData (noTags);
        juce::MemoryBlock existing;

        // Only a missing or different file is written (another model of the process may be
        // reading it), and then through a temporary file.
        const bool upToDate = target.existsAsFile()
                              && target.getSize() == static_cast<juce::int64> (data.getSize())
                              && target.loadFileAsData (existing) && existing == data;

        if (! upToDate && replaceFileWithData (target, data.getData(), data.getSize()).failed())
            throw std::runtime_error ("Zero State cannot be written");
    }
    catch (const std::exception&)
    {
        // A factory folder that could not be made has been reported already.
        if (! folderCreationFailed)
            addPopup (static_cast<std::uint8_t> (KSPopupType::presetSystemCreationFailed), {});

        return;
    }

    factoryPresets.insert (zeroStateId);
    loadedGenreTags = noTags;
    setIdentity (zeroStateId, {});
}

//==============================================================================
juce::File KSPresetManager::getPresetFile (const juce::String& id) const
{
    return (isFactoryId (id) ? factoryFolder : userFolder).getChildFile (nameOf (id) + presetExtension);
}

std::optional<juce::File> KSPresetManager::findPresetFile (const juce::String& id) const
{
    if (! isSafePresetName (nameOf (id)))
        return std::nullopt;

    return getPresetFile (id);
}

bool KSPresetManager::isSafePresetName (const juce::String& name)
{
    // A leading dot would make a hidden file, which the folder scans skip: the preset would
    // be saved and then never listed. That also refuses ".", ".." and any name of dots only.
    if (name.isEmpty() || name.startsWithChar ('.') || name.containsAnyOf ("/\\") || name.contains (".."))
        return false;

    for (const auto c : name)
        if (c < 0x20 || c == 0x7f)
            return false;

    // Windows opens the device for these names whatever the extension.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();

    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return false;

    if (stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")) && stem[3] >= '1' && stem[3] <= '9')
        return false;

    return true;
}

//==============================================================================
juce::String KSPresetManager::getLoadedPreset() const
{
    const juce::SpinLock::ScopedLockType sl (identityLock);
    return loadedPreset;
}

juce::String KSPresetManager::getLoadedRiffName (std::uint8_t lane) const
{
    const juce::SpinLock::ScopedLockType sl (identityLock);
    return lane < loadedRiffNames.size() ? loadedRiffNames[lane] : juce::String();
}

juce::String KSPresetManager::getPreviewedPreset() const
{
    const juce::SpinLock::ScopedLockType sl (identityLock);
    return previewedPreset;
}

void KSPresetManager::setIdentity (const juce::String& loaded, const juce::String& previewed)
{
    const juce::SpinLock::ScopedLockType sl (identityLock);
    loadedPreset = loaded;
    previewedPreset = previewed;
}

void KSPresetManager::setPreviewedPreset (const juce::String& id)
{
    const juce::SpinLock::ScopedLockType sl (identityLock);
    previewedPreset = id;
}

void KSPresetManager::setLoadedRiffName (std::uint8_t lane, const juce::String& label)
{
    if (lane >= loadedRiffNames.size())
        return;

    {
        const juce::SpinLock::ScopedLockType sl (identityLock);
        loadedRiffNames[lane] = label;
    }

    listeners.call (&Listener::loadedRiffChanged, lane, label);
}

void KSPresetManager::announceLoadedPreset()
{
    listeners.call (&Listener::loadedPresetChanged, getLoadedPreset());
    listeners.call (&Listener::previewedPresetChanged, getPreviewedPreset());
}

//==============================================================================
void KSPresetManager::updateContent()
{
    updateUserPresets();
    readLibraryFile();
    refreshContentCaches();
}

void KSPresetManager::updateUserPresets()
{
    userPresets.clear();
    collectGenreTags (scanFolder (userFolder, "U", userPresets));
    refreshContentCaches();
}

void KSPresetManager::setBrowserFolder (FolderId folder, std::int16_t packIndex)
{
    browserFolder = folder == FolderId::Smart ? FolderId::All : folder;
    browserPackIndex = packIndex >= 0 && static_cast<std::size_t> (packIndex) < packs.size() ? packIndex : std::int16_t { -1 };
    listeners.call (&Listener::presetsFolderChanged);
}

void KSPresetManager::setLoadedPreset (const juce::String& id)
{
    GenreTags tags = loadedGenreTags;

    try
    {
        const auto file = findPresetFile (id);

        if (! file.has_value())
            return;

        juce::FileInputStream stream (*file);

        if (! stream.openedOk())
            return;

        const tarn::Reader reader (stream);
        reader.setFromProperty (KSPresetFileIds::genreTags, tags);
    }
    catch (const std::exception&)
    {
        return;
    }

    loadedGenreTags = tags;
    setIdentity (id, {});
    announceLoadedPreset();
}

//==============================================================================
void KSPresetManager::addPopup (std::uint8_t type, const juce::String& text)
{
    manager.getPopupController().addPopupMessage (static_cast<KSPopupType> (type), text, {});
}

juce::Result KSPresetManager::replaceFileWithData (const juce::File& target, const void* data, std::size_t numBytes)
{
    if (target.isDirectory())
        return juce::Result::fail ("A folder has the name of " + target.getFullPathName());

    if (! target.getParentDirectory().createDirectory().wasOk())
        return juce::Result::fail ("The folder of " + target.getFullPathName() + " cannot be created");

    // The temporary file lies beside the target, so the final rename stays on one volume.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (data, numBytes))
            return juce::Result::fail ("Cannot write " + temporary.getFile().getFullPathName());

        out.flush();

        if (out.getStatus().failed())
            return out.getStatus();
    }

    juce::MemoryBlock written;

    if (! temporary.getFile().loadFileAsData (written) || written.getSize() != numBytes
        || (numBytes > 0 && ! written.matches (data, numBytes)))
        return juce::Result::fail ("The written file differs: " + temporary.getFile().getFullPathName());

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + target.getFullPathName());

    return juce::Result::ok();
}
