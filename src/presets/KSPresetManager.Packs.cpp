/*
 * Keeps the library's list of packs and carries out changes to it: adding, renaming, removing,
 * filling, pictures, import and export. Scaling pictures and reading or writing pack files is
 * normally left to jobs on the thread pool, while the list itself is changed here. An import is
 * staged into temporary files first and installed from them afterwards. Packs are addressed by
 * their position in the list, and browserPackIndex holds the one being shown, or -1 for none, so a
 * change of the order has to adjust it too.
 */
#include "presets/KSPresetManager.PackJobs.h"

#include "model/KSManager.h"
#include "model/KSPopupType.h"
#include "presets/KSImageReader.h"

#include <algorithm>

//== Packs: the pack list, pictures, import and export (the jobs are in PackJobs.cpp)

namespace
{
    // The comparison is exact, so names differing only in case count as different. Adding,
    // renaming and importing all refuse a name found here, which keeps pack names unique.
    bool hasPackNamed (const std::vector<std::unique_ptr<KSPresetManager::Pack>>& packs, const juce::String& name)
    {
        return std::any_of (packs.begin(), packs.end(), [&name] (const auto& p) { return p->name == name; });
    }
}

//==============================================================================
bool KSPresetManager::addNewPack (std::unique_ptr<Pack>& pack)
{
    // A refused pack stays with the caller, because the pointer is moved from only after this
    // check.
    if (pack == nullptr || hasPackNamed (packs, pack->name))
        return false;

    packs.push_back (std::move (pack));
    // The browser's pack becomes the new one: with two packs before, the new one gets index 2.
    browserPackIndex = static_cast<std::int16_t> (packs.size() - 1);
    saveContent();
    return true;
}

void KSPresetManager::removePack (std::int16_t packIndex, bool withPresets)
{
    if (packIndex < 0 || static_cast<std::size_t> (packIndex) >= packs.size())
        return;

    if (withPresets)
    {
        // A copy: the removal may change the lists it walks.
        const auto ids = packs[static_cast<std::size_t> (packIndex)]->presets;

        for (const auto& id : ids)
            removePreset (id, true);
    }

    // With packs 0 to 3 and the browser on 3, removing pack 1 leaves the shown pack at index 2;
    // removing pack 3 itself leaves -1.
    packs.erase (packs.begin() + packIndex);

    // The browser keeps showing the pack it showed: an earlier pack's removal moves it down.
    if (browserPackIndex == packIndex)
        browserPackIndex = -1;
    else if (browserPackIndex > packIndex)
        --browserPackIndex;

    if (browserPackIndex >= 0 && static_cast<std::size_t> (browserPackIndex) >= packs.size())
        browserPackIndex = -1;

    listeners.call (&Listener::presetsFolderChanged);
    saveContent();
}

bool KSPresetManager::setCurrentPackName (const juce::String& name)
{
    // The search includes the current pack, so giving it the name it already has returns false and
    // saves nothing.
    if (browserPackIndex < 0 || static_cast<std::size_t> (browserPackIndex) >= packs.size() || hasPackNamed (packs, name))
        return false;

    packs[static_cast<std::size_t> (browserPackIndex)]->name = name;
    saveContent();
    return true;
}

void KSPresetManager::movePresetsToPack (std::int16_t packIndex, const juce::StringArray& ids)
{
    if (packIndex < 0 || static_cast<std::size_t> (packIndex) >= packs.size())
        return;

    bool changed = false;

    for (const auto& id : ids)
    {
        // Only presets of the library become members: a pack lists what can be loaded.
        if (factoryPresets.count (id) == 0 && userPresets.count (id) == 0)
            continue;

        // A preset belongs to one pack at a time, so it leaves the others before it joins this
        // one. The erase has to stand left of the ||: with changed first, a true value would
        // short-circuit and skip the removal.
        for (std::size_t i = 0; i < packs.size(); ++i)
            if (i != static_cast<std::size_t> (packIndex))
                changed = packs[i]->presets.erase (id) > 0 || changed;

        changed = packs[static_cast<std::size_t> (packIndex)]->presets.insert (id).second || changed;
    }

    // Unknown ids, and ids that were already only in this pack, cause neither a save nor a call to
    // the listeners.
    if (! changed)
        return;

    saveContent();
    listeners.call (&Listener::packPresetsUpdated, packIndex);
}

void KSPresetManager::setCurrentPackAuthor (const juce::String& author)
{
    if (browserPackIndex < 0 || static_cast<std::size_t> (browserPackIndex) >= packs.size())
        return;

    packs[static_cast<std::size_t> (browserPackIndex)]->author = author;
    saveContent();
}

void KSPresetManager::setCurrentPackDescription (const juce::String& description)
{
    if (browserPackIndex < 0 || static_cast<std::size_t> (browserPackIndex) >= packs.size())
        return;

    packs[static_cast<std::size_t> (browserPackIndex)]->description = description;
    saveContent();
}

//==============================================================================
void KSPresetManager::setPackImage (std::int16_t packIndex, const juce::File& sourceFile, const juce::Image& sourceImage,
                                    PackImageDestination destination)
{
    // Either source is enough to queue the job. With neither, the call means "no picture" and the
    // destination is cleared at once on this thread.
    if (sourceFile.existsAsFile() || sourceImage.isValid())
    {
        manager.getThreadPool().addJob (new CreatePackImageJob (*this, packIndex, sourceFile, sourceImage, destination), true);
        return;
    }

    if (destination.image != nullptr)
        destination.image->clear();

    if (destination.imageData != nullptr)
        *destination.imageData = juce::Image();

    listeners.call (&Listener::packImageUpdated, packIndex);

    // The listeners also hear of a negative index, but it stands for no pack in the list, so there
    // is nothing to save.
    if (packIndex >= 0)
        saveContent();
}

juce::File KSPresetManager::findFreeImageFile (const juce::File& folder, const juce::String& stem)
{
    // For the stem "Lead" this tries "Lead.png", "Lead (2).png", "Lead (3).png" and so on. The
    // name is only found, not reserved, so the caller must hold imageCacheNameLock() until its
    // file is in place.
    auto file = folder.getChildFile (stem + ".png");

    for (int k = 2; file.exists(); ++k)
        file = folder.getChildFile (stem + " (" + juce::String (k) + ").png");

    return file;
}

juce::CriticalSection& KSPresetManager::imageCacheNameLock()
{
    // One lock for the whole process, not one per library, since several models share the image
    // cache folder.
    static juce::CriticalSection lock;
    return lock;
}

//==============================================================================
void KSPresetManager::importPack (const juce::URL& url)
{
    // Packs come from the user's own disk: a remote URL is never fetched.
    if (! url.isLocalFile())
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::packImportFailed), {});

        // No job is queued on this path, so the end of the import has to be reported here.
        onPackJobFinished();

        return;
    }

    manager.getThreadPool().addJob (new ImportPackJob (*this, url.getLocalFile()), true);
}

void KSPresetManager::importPackOnThisThread (const juce::File& packFile)
{
    packJobProgress = 0.1;

    onPackJobProgress();

    // Installing may stop at the overwrite question, so the pack is not necessarily in the library
    // when this returns.
    if (std::shared_ptr<StagedPack> staged = stagePack (packFile, [] { return false; }))
        installStagedPack (staged, false);
}

void KSPresetManager::installStagedPack (const std::shared_ptr<StagedPack>& stagedPack, bool replacingConfirmed)
{
    // One import can pass through here twice: first unconfirmed, then again after a Yes. The
    // second pass repeats the checks, since the library may have changed while the question was
    // open.
    auto& staged = *stagedPack;

    const auto finish = [this] (std::optional<KSPopupType> popup, const juce::String& text)
    {
        if (popup.has_value())
            addPopup (static_cast<std::uint8_t> (*popup), text);

        onPackJobFinished();
    };

    if (staged.failed)
        return finish (KSPopupType::packImportFailed, {});

    // The staged files are temporary: refusing here leaves nothing behind.
    if (hasPackNamed (packs, staged.name))
        return finish (KSPopupType::packAlreadyExists, staged.name);

    if (! replacingConfirmed)
    {
        juce::StringArray replaced;

        // Names of factory presets are not asked about, because the install loop below leaves
        // those presets out anyway.
        for (const auto& preset : staged.presets)
            if (factoryPresets.count ("F" + preset.name) == 0 && userPresets.count ("U" + preset.name) > 0)
                replaced.add (preset.name);

        // The user's own presets are never overwritten without a Yes. The staged files wait
        // in the shared record; the answer finds the library as it is then (or gone).
        if (! replaced.isEmpty())
        {
            // A long list would not fit the popup: the first few names and how many more.
            constexpr int namesShown = 5;
            // Seven names give the first five and " and 2 more"; exactly five are shown in full.
            auto names = replaced.size() > namesShown ? juce::StringArray (replaced.begin(), namesShown) : replaced;
            auto text = names.joinIntoString (", ");

            if (replaced.size() > namesShown)
                text << " and " << (replaced.size() - namesShown) << " more";

            // The question can outlive the library, whose destructor resets self; lock() then
            // gives null. The captured stagedPack keeps the temporary files alive until the
            // answer.
            const std::weak_ptr<KSPresetManager*> weak (self);
            manager.getPopupController().addPopupMessage (KSPopupType::presetOverwriteQuestion, text,
                                                          [weak, stagedPack] (int answer)
                                                          {
                                                              const auto library = weak.lock();

                                                              if (library == nullptr)
                                                                  return;

                                                              if (answer == 1)
                                                                  (*library)->installStagedPack (stagedPack, true);
                                                              else
                                                                  (*library)->onPackJobFinished();
                                                          });
            // finish is not called here: the import stays open until the answer ends it.
            return;
        }
    }

    auto pack = std::make_unique<Pack>();
    pack->name = staged.name;
    pack->author = staged.author;
    pack->description = staged.description;
    pack->image = staged.image;

    if (staged.hasPictureEntry)
    {
        // The manifest's stem is kept only when the archive has no such entry. Otherwise the name
        // is set once the file has been moved, so a failed picture leaves the pack without one and
        // the import goes on.
        pack->image.clear();

        if (staged.picture != nullptr)
        {
            // The lock covers both the search and the move; otherwise two imports could pick the
            // same free name and one picture would replace the other.
            const juce::ScopedLock sl (imageCacheNameLock());
            const auto target = findFreeImageFile (imageCacheFolder, staged.image);

            if (staged.picture->getFile().moveFileTo (target))
            {
                // The stored stem follows the file and may differ from the manifest's, such as
                // "Lead (2)" for "Lead".
                pack->image = target.getFileNameWithoutExtension();
                pack->imageData = KSImageReader::getFromFileThroughCache (target);
            }
        }
    }

    for (auto& preset : staged.presets)
    {
        // The library's own factory preset stays; the pack's copy is left out.
        if (factoryPresets.count ("F" + preset.name) > 0)
            continue;

        const auto id = "U" + preset.name;
        const bool replacesUserPreset = userPresets.count (id) > 0;

        // The complete copy replaces the user's preset in one rename; if that fails the
        // user's preset stays as it was.
        if (! preset.file->overwriteTargetFileWithTemporary())
            continue;

        if (replacesUserPreset)
            forgetUserPreset (id, false);

        // Reached only once the file is in place, so a preset that could not be written is missing
        // from the pack without failing the import.
        pack->presets.insert (id);
    }

    if (! addNewPack (pack))
        return finish (KSPopupType::packImportFailed, {});

    // Rescans the user folder so that the files just moved in enter userPresets.
    updateUserPresets();
    saveContent();
    // The browser shows the new pack; the views hear of the rows first, then of the folder.
    browserFolder = FolderId::Pack;
    listeners.call (&Listener::packsUpdated);
    listeners.call (&Listener::presetsFolderChanged);
    finish (std::nullopt, {});
}

//==============================================================================
void KSPresetManager::exportPack (std::int16_t packIndex, const juce::File& target, std::function<void()> onDone)
{
    // onDone is passed on to the job alone; the early returns here do not call it.
    if (packIndex < 0 || static_cast<std::size_t> (packIndex) >= packs.size())
        return;

    // The order matters: a folder is refused, an existing file is deleted, then an empty one is
    // created. An unwritable target is thus reported before any job is queued.
    if (target.isDirectory() || (target.existsAsFile() && ! target.deleteFile()) || ! target.create().wasOk())
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::packExportFailed), {});
        return;
    }

    manager.getThreadPool().addJob (new ExportPackJob (*this, *packs[static_cast<std::size_t> (packIndex)], target, std::move (onDone)), true);
}

//==============================================================================
void KSPresetManager::callOnMessageThread (std::function<void (KSPresetManager&)> work)
{
    // On the message thread the work is done before this returns; from another thread it runs
    // later, so the caller cannot rely on its effects yet.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        work (*this);
        return;
    }

    // Reading self from a pool job relies on the destructor removing the jobs before it resets
    // self. Work still queued after that finds the weak pointer expired and does nothing.
    juce::MessageManager::callAsync ([weak = std::weak_ptr<KSPresetManager*> (self), work = std::move (work)]
    {
        if (const auto library = weak.lock())
            work (**library);
    });
}
