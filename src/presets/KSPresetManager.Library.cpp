#include "presets/KSPresetManager.h"

#include "model/KSManager.h"
#include "model/sequencer/KSCheckedXml.h"
#include "model/sequencer/KSGlobal.h"
#include "presets/KSImageReader.h"
#include "presets/KSPresetFileIds.h"
#include "serialization/tarn/Tarn.h"

//== Favourites, tags, genre randomisation and the library file "library.ksx"

namespace
{
    /** Every model of the process writes the one library file: one write at a time. */
    juce::CriticalSection& libraryFileLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    bool isGenreTag (std::uint8_t tag) noexcept  { return tag != 0 && tag != 255; }

    /** The first child of parent whose name equals name, ignoring case. */
    const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& name)
    {
        for (const auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (name))
                return child;

        return nullptr;
    }

    /** The content-cache name of an id: "Factory/<name>" or "User/<name>". */
    juce::String cacheNameOf (const juce::String& id)
    {
        return (KSPresetManager::isFactoryId (id) ? "Factory/" : "User/") + KSPresetManager::nameOf (id);
    }
}

//==============================================================================
void KSPresetManager::setFavorite (const juce::String& id, bool favorite)
{
    if (favorite == (favoritePresets.count (id) > 0))
        return;

    if (favorite)
        favoritePresets.insert (id);
    else
        favoritePresets.erase (id);

    listeners.call (&Listener::favoritePresetsUpdated);
    saveContent();
}

bool KSPresetManager::setTagsForPreset (const juce::String& id, const GenreTags& tags)
{
    const auto file = findPresetFile (id);
    juce::MemoryBlock data;

    // Every failure is reported: the caller's view then keeps the tags the file still has.
    if (! file.has_value() || ! file->existsAsFile() || ! file->loadFileAsData (data))
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::presetSaveFailed), nameOf (id));
        return false;
    }

    juce::MemoryBlock updated;

    try
    {
        updated = tarn::updateRootProperty (data.getData(), data.getSize(), KSPresetFileIds::genreTags, tags);
    }
    catch (const std::exception&)
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::presetSaveFailed), nameOf (id));
        return false;
    }

    if (replaceFileWithData (*file, updated.getData(), updated.getSize()).failed())
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::presetSaveFailed), nameOf (id));
        return false;
    }

    if (preloadedPreset == id)
    {
        preloadedGenreTags = tags;
        listeners.call (&Listener::preloadedPresetUpdated, preloadedPreset);
    }

    if (getLoadedPreset() == id)
        loadedGenreTags = tags;

    updateUserPresets();
    return true;
}

bool KSPresetManager::presetHasTag (const juce::String& id, std::uint8_t tag) const
{
    // The tag index holds the tags of every file read at the last rescan (and is kept up by
    // save, retag, rename and remove), so the preset list's tag filter reads no file it
    // covers; only presets without tags in the index are read.
    if (const auto indexed = presetTagIndex.find (id); indexed != presetTagIndex.end())
        return std::find (indexed->second.begin(), indexed->second.end(), tag) != indexed->second.end();

    const auto header = readHeaderOfFile (id);

    if (! header.has_value())
        return false;

    const auto tags = header->hasTags ? header->tags : GenreTags {};
    return std::find (tags.begin(), tags.end(), tag) != tags.end();
}

//==============================================================================
void KSPresetManager::collectGenreTags (const juce::StringArray& userIdsInFolderOrder)
{
    const auto previous = std::move (genreRandomTags);
    genreRandomTags.clear();
    presetTagIndex.clear();

    const auto collect = [this, &previous] (const juce::String& id)
    {
        // Each read is announced as a preload. A preset that cannot be read contributes
        // nothing (not the tags of the one read before it).
        const auto header = preload (id);

        if (! header.has_value() || ! header->hasTags)
            return;

        presetTagIndex[id] = header->tags;

        for (const auto tag : header->tags)
        {
            if (! isGenreTag (tag) || genreRandomTags.count (tag) > 0)
                continue;

            const auto before = previous.find (tag);
            genreRandomTags[tag] = before != previous.end() && before->second;
        }
    };

    for (const auto& id : userIdsInFolderOrder)
        collect (id);

    for (const auto& id : factoryPresets)
        collect (id);

    const bool anySelected = std::any_of (genreRandomTags.begin(), genreRandomTags.end(), [] (const auto& t) { return t.second; });

    if (! anySelected && genreRandomizationEnabled)
    {
        genreRandomizationEnabled = false;
        publishGenreSelection();
        listeners.call (&Listener::genreRandomizationEnabledChanged, false);
    }

    publishGenreSelection();

    if (genreRandomTags != previous)
        listeners.call (&Listener::genreRandomTagsChanged);
}

void KSPresetManager::setGenreRandomizationEnabled (bool enabled)
{
    if (enabled == genreRandomizationEnabled)
        return;

    genreRandomizationEnabled = enabled;
    publishGenreSelection();
    listeners.call (&Listener::genreRandomizationEnabledChanged, enabled);
}

void KSPresetManager::toggleGenreRandomTag (std::uint8_t tag, bool selected)
{
    const auto numSelected = std::count_if (genreRandomTags.begin(), genreRandomTags.end(), [] (const auto& t) { return t.second; });

    if (selected && numSelected >= maxSelectedGenreTags)
    {
        listeners.call (&Listener::genreRandomTagSelectionChanged);
        return;
    }

    const auto entry = genreRandomTags.find (tag);

    if (entry == genreRandomTags.end())
        return;

    entry->second = selected;

    const bool anySelected = std::any_of (genreRandomTags.begin(), genreRandomTags.end(), [] (const auto& t) { return t.second; });
    const bool enabledChanged = anySelected != genreRandomizationEnabled;
    genreRandomizationEnabled = anySelected;
    publishGenreSelection();

    if (enabledChanged)
        listeners.call (&Listener::genreRandomizationEnabledChanged, anySelected);

    listeners.call (&Listener::genreRandomTagSelectionChanged);
    refreshContentCaches (false);
}

void KSPresetManager::publishGenreSelection()
{
    std::array<std::uint64_t, 4> words {};

    for (const auto& [tag, isSelected] : genreRandomTags)
        if (isSelected)
            words[tag / 64] |= std::uint64_t { 1 } << (tag % 64);

    for (std::size_t i = 0; i < words.size(); ++i)
        selectedGenreTagWords[i].store (words[i]);

    genreRandomizationEnabledFlag.store (genreRandomizationEnabled);
}

std::bitset<256> KSPresetManager::getSelectedGenreTags() const noexcept
{
    std::bitset<256> tags;
    forEachSelectedGenreTag ([&tags] (std::size_t tag) { tags.set (tag); });
    return tags;
}

std::vector<std::uint8_t> KSPresetManager::getSelectedGenreTagList() const
{
    // At most a few tags are selected: only the set bits are visited (a state load asks
    // this while it holds the callback lock).
    std::vector<std::uint8_t> tags;
    forEachSelectedGenreTag ([&tags] (std::size_t tag) { tags.push_back (static_cast<std::uint8_t> (tag)); });
    return tags;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> KSPresetManager::createLibraryXml (const PresetList& favorites,
                                                                    const PresetList& smart,
                                                                    const std::vector<std::unique_ptr<Pack>>& packList)
{
    auto root = std::make_unique<juce::XmlElement> (KSGlobal::presetLibraryXmlTag);

    auto* favoriteElement = root->createNewChildElement ("Favorite");

    for (const auto& id : favorites)
        favoriteElement->createNewChildElement ("F")->addTextElement (id);

    auto* smartElement = root->createNewChildElement ("Smart");

    for (const auto& id : smart)
        smartElement->createNewChildElement ("S")->addTextElement (id);

    auto* packsElement = root->createNewChildElement ("Packs");

    for (const auto& pack : packList)
    {
        auto* packElement = packsElement->createNewChildElement ("Pack");
        packElement->setAttribute ("name", pack->name);
        packElement->setAttribute ("author", pack->author);
        packElement->setAttribute ("description", pack->description);
        packElement->setAttribute ("image", pack->image);

        for (const auto& id : pack->presets)
            packElement->createNewChildElement ("P")->addTextElement (id);
    }

    return root;
}

void KSPresetManager::saveContent()
{
    // The text is made now, on the caller's thread, from the lists as they are: the writer
    // never reads lists that the message thread may be changing.
    const auto text = createLibraryXml (favoritePresets, smartPresets, packs)->toString();
    const auto target = libraryFile;
    auto& popups = manager.getPopupController();

    libraryWriter.post ([text, target, &popups]
    {
        const juce::ScopedLock sl (libraryFileLock());

        if (replaceFileWithData (target, text.toRawUTF8(), text.getNumBytesAsUTF8()).failed())
            popups.addPopupMessage (KSPopupType::blank, "Failed to save the preset library file:\r\n\r\n" + target.getFullPathName(), {});
    });
}

void KSPresetManager::readLibraryFile()
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::String refusal;

    {
        const juce::ScopedLock sl (libraryFileLock());
        juce::MemoryBlock bytes;

        if (! libraryFile.existsAsFile() || ! libraryFile.loadFileAsData (bytes) || bytes.isEmpty())
            return;

        // A damaged file is refused before JUCE 7.0.5's parser sees it (it can loop for ever
        // on one). The lists stay as they are, and the file is moved aside, so that the next
        // write of the library cannot replace what the user may still want from it.
        xml = KSCheckedXml::parse (bytes);

        if (xml == nullptr)
        {
            const auto kept = libraryFile.getSiblingFile (libraryFile.getFileNameWithoutExtension() + " (unreadable)"
                                                          + libraryFile.getFileExtension())
                                         .getNonexistentSibling();

            refusal = libraryFile.moveFileTo (kept) ? "Failed to read the preset library file; it was kept as:\r\n\r\n" + kept.getFullPathName()
                                                    : "Failed to read the preset library file:\r\n\r\n" + libraryFile.getFullPathName();
        }
    }

    if (xml == nullptr)
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::blank), refusal);
        return;
    }

    if (! xml->getTagName().equalsIgnoreCase (KSGlobal::presetLibraryXmlTag))
        return;

    // An id whose name cannot be a file name is dropped: it could never be opened.
    const auto readIds = [] (const juce::XmlElement* section, PresetList& list)
    {
        list.clear();

        if (section == nullptr)
            return;

        for (const auto* child : section->getChildIterator())
            if (const auto id = child->getAllSubText(); isSafePresetName (nameOf (id)))
                list.insert (id);
    };

    readIds (findChildIgnoringCase (*xml, "Favorite"), favoritePresets);
    readIds (findChildIgnoringCase (*xml, "Smart"), smartPresets);

    packs.clear();

    if (const auto* packsElement = findChildIgnoringCase (*xml, "Packs"))
    {
        for (const auto* packElement : packsElement->getChildIterator())
        {
            auto pack = std::make_unique<Pack>();
            pack->name = packElement->getStringAttribute ("name");
            pack->author = packElement->getStringAttribute ("author");
            pack->description = packElement->getStringAttribute ("description");
            pack->image = packElement->getStringAttribute ("image");

            // The image name becomes a file name in the image cache: it is checked first.
            const auto imageFile = imageCacheFolder.getChildFile (pack->image + ".png");

            if (! isSafePresetName (pack->image) || ! imageFile.existsAsFile())
                pack->image.clear();
            else
                pack->imageData = KSImageReader::getFromFileThroughCache (imageFile);

            for (const auto* entry : packElement->getChildIterator())
            {
                const auto id = entry->getAllSubText();

                if (const auto file = findPresetFile (id); file.has_value() && file->existsAsFile())
                    pack->presets.insert (id);
            }

            packs.push_back (std::move (pack));
        }
    }

    if (browserPackIndex >= 0 && static_cast<std::size_t> (browserPackIndex) >= packs.size())
        browserPackIndex = -1;
}

bool KSPresetManager::replaceInLibraryLists (const juce::String& oldId, const juce::String& newId, bool includePacks)
{
    const auto replace = [&oldId, &newId] (PresetList& list)
    {
        if (list.erase (oldId) == 0)
            return false;

        if (newId.isNotEmpty())
            list.insert (newId);

        return true;
    };

    bool changed = replace (favoritePresets);
    changed = replace (smartPresets) || changed;

    // Every pack that lists the preset follows, not only the first.
    if (includePacks)
        for (auto& pack : packs)
            changed = replace (pack->presets) || changed;

    return changed;
}

//==============================================================================
void KSPresetManager::refreshContentCaches (bool reread)
{
    // What to read is decided now, from the lists as they are; the reading runs later on
    // the pool, and a newer refresh replaces one that has not started. A cache is only read
    // again when its list changed, or when asked to (files may have changed) and it is not
    // empty, so a rescan of a library without genre or smart presets reads nothing.
    const auto selected = getSelectedGenreTags();
    juce::StringArray genreNames, smartNames;

    for (const auto* list : { &factoryPresets, &userPresets })
    {
        // The list and the tag index are sorted by the same order, so one walk through
        // both finds each id's entry (a lookup per id would compare names log n times).
        const CompareNamesNatural before;
        auto tags = presetTagIndex.begin();

        for (const auto& id : *list)
        {
            while (tags != presetTagIndex.end() && before (tags->first, id))
                ++tags;

            if (isZeroState (id) || tags == presetTagIndex.end() || before (id, tags->first))
                continue;

            if (std::any_of (tags->second.begin(), tags->second.end(), [&selected] (std::uint8_t t) { return isGenreTag (t) && selected[t]; }))
                genreNames.add (cacheNameOf (id));
        }
    }

    for (const auto& id : smartPresets)
        smartNames.add (cacheNameOf (id));

    const bool readGenre = genreNames != cachedGenreNames || (reread && ! genreNames.isEmpty());
    const bool readSmart = smartNames != cachedSmartNames || (reread && ! smartNames.isEmpty());

    if (! readGenre && ! readSmart && ! cacheReadPending)
        return;

    // A piece still waiting is replaced by this one, so this one reads whatever the
    // replaced piece would have read.
    cacheReadPending = true;
    cachedGenreNames = genreNames;
    cachedSmartNames = smartNames;

    auto* genreCache = &genreContent;
    auto* smartCache = &manager.getSmartListContentCache();
    auto* pending = &cacheReadPending;

    cacheReader.post ([genreNames, smartNames, genreCache, smartCache, pending]
    {
        pending->store (false);
        genreCache->load (genreNames);
        smartCache->load (smartNames);
    });
}

void KSPresetManager::waitForBackgroundWork()
{
    cacheReader.flush();
    libraryWriter.flush();
}
