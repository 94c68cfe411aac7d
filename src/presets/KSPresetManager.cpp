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

        // A failed write is ignored: the factory list shows what the folder holds. Unsynced:
        // the check above runs at every start and writes again whatever a crash left short or
        // garbled (a retagged copy is recognised only when it reads as this preset), so a
        // flush per file, most of a first start's time, buys nothing.
        replaceFileWithData (target, data, static_cast<std::size_t> (size), Durability::checkedAtEveryStart);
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
namespace
{
    // JUCE's natural comparison, step for step, with the two classifications it makes per
    // character answered directly for ASCII: no printable ASCII character but the space is
    // white space in any locale, and the ASCII digits are '0'-'9'.
    bool isSpaceChar (juce::juce_wchar c) noexcept
    {
        return (c > 0x20 && c < 0x7f) ? false : juce::CharacterFunctions::isWhitespace (c);
    }

    bool isDigitChar (juce::juce_wchar c) noexcept
    {
        return c < 0x80 ? (c >= '0' && c <= '9') : juce::CharacterFunctions::isDigit (c);
    }

    using CharPointer = juce::String::CharPointerType;

    CharPointer endOfSpaces (CharPointer p) noexcept
    {
        while (isSpaceChar (*p))
            ++p;

        return p;
    }

    int compareDigitsRight (CharPointer s1, CharPointer s2) noexcept
    {
        int bias = 0;

        for (;;)
        {
            const auto c1 = s1.getAndAdvance();
            const auto c2 = s2.getAndAdvance();
            const auto isDigit1 = isDigitChar (c1);
            const auto isDigit2 = isDigitChar (c2);

            if (! (isDigit1 || isDigit2))   return bias;
            if (! isDigit1)                 return -1;
            if (! isDigit2)                 return 1;

            if (c1 != c2 && bias == 0)
                bias = c1 < c2 ? -1 : 1;
        }
    }

    int compareDigitsLeft (CharPointer s1, CharPointer s2) noexcept
    {
        for (;;)
        {
            const auto c1 = s1.getAndAdvance();
            const auto c2 = s2.getAndAdvance();
            const auto isDigit1 = isDigitChar (c1);
            const auto isDigit2 = isDigitChar (c2);

            if (! (isDigit1 || isDigit2))   return 0;
            if (! isDigit1)                 return -1;
            if (! isDigit2)                 return 1;
            if (c1 < c2)                    return -1;
            if (c1 > c2)                    return 1;
        }
    }

    int compareNaturalFrom (CharPointer s1, CharPointer s2, bool firstLoop) noexcept
    {
        for (;;)
        {
            const auto hasSpace1 = isSpaceChar (*s1);
            const auto hasSpace2 = isSpaceChar (*s2);

            if ((! firstLoop) && (hasSpace1 ^ hasSpace2))
            {
                if (s1.isEmpty())  return -1;
                if (s2.isEmpty())  return 1;

                return hasSpace2 ? 1 : -1;
            }

            firstLoop = false;

            if (hasSpace1)  s1 = endOfSpaces (s1);
            if (hasSpace2)  s2 = endOfSpaces (s2);

            if (isDigitChar (*s1) && isDigitChar (*s2))
            {
                const auto result = (*s1 == '0' || *s2 == '0') ? compareDigitsLeft (s1, s2)
                                                               : compareDigitsRight (s1, s2);

                if (result != 0)
                    return result;
            }

            auto c1 = s1.getAndAdvance();
            auto c2 = s2.getAndAdvance();

            if (c1 != c2)
            {
                c1 = juce::CharacterFunctions::toUpperCase (c1);
                c2 = juce::CharacterFunctions::toUpperCase (c2);
            }

            if (c1 == c2)
            {
                if (c1 == 0)
                    return 0;
            }
            else
            {
                const auto isAlphaNum1 = juce::CharacterFunctions::isLetterOrDigit (c1);
                const auto isAlphaNum2 = juce::CharacterFunctions::isLetterOrDigit (c2);

                if (isAlphaNum2 && ! isAlphaNum1) return -1;
                if (isAlphaNum1 && ! isAlphaNum2) return 1;

                return c1 < c2 ? -1 : 1;
            }
        }
    }
}

int KSPresetManager::CompareNamesNatural::compare (const juce::String& a, const juce::String& b) noexcept
{
    // Within a run of equal bytes the comparison advances both names alike. Where the run
    // ends in an ASCII letter, every white-space run and number before it has ended inside
    // the run too, so the comparison stands there at the start of a step (not the first).
    const auto* p1 = a.toRawUTF8();
    const auto* p2 = b.toRawUTF8();
    std::size_t equal = 0;
    std::size_t restart = 0;

    while (p1[equal] != 0 && p1[equal] == p2[equal])
    {
        const auto c = (unsigned char) p1[equal++];

        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            restart = equal;
    }

    if (restart == 0)
        return compareNaturalFrom (a.getCharPointer(), b.getCharPointer(), true);

    return compareNaturalFrom (CharPointer (p1 + restart), CharPointer (p2 + restart), false);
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
    // The caches are refreshed once, from the folder and the library file both read.
    scanUserPresets();
    readLibraryFile();
    refreshContentCaches();
}

void KSPresetManager::updateUserPresets()
{
    scanUserPresets();
    refreshContentCaches();
}

void KSPresetManager::scanUserPresets()
{
    userPresets.clear();
    collectGenreTags (scanFolder (userFolder, "U", userPresets));
}

void KSPresetManager::setBrowserFolder (FolderId folder, std::int16_t packIndex)
{
    browserFolder = folder == FolderId::Smart ? FolderId::All : folder;
    browserPackIndex = packIndex >= 0 && static_cast<std::size_t> (packIndex) < packs.size() ? packIndex : std::int16_t { -1 };
    listeners.call (&Listener::presetsFolderChanged);
}

void KSPresetManager::setLoadedPreset (const juce::String& id)
{
    setLoadedPreset (id, readLoadedPresetFile (id));
}

void KSPresetManager::setLoadedPreset (const juce::String& id, const LoadedPresetFile& file)
{
    if (! file.read)
        return;

    if (file.genreTags.has_value())
        loadedGenreTags = *file.genreTags;

    setIdentity (id, {});
    announceLoadedPreset();
}

//==============================================================================
void KSPresetManager::addPopup (std::uint8_t type, const juce::String& text)
{
    manager.getPopupController().addPopupMessage (static_cast<KSPopupType> (type), text, {});
}

juce::Result KSPresetManager::replaceFileWithData (const juce::File& target, const void* data, std::size_t numBytes, Durability durability)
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

        // JUCE's flush ends in fsync. Unflushed bytes still reach the file when the stream
        // closes; the read-back below finds a write that failed then.
        if (durability == Durability::synced)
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
