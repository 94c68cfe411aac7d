#include "presets/KSPresetManager.h"

#include "audio/KSPlayhead.h"
#include "model/KSManager.h"
#include "model/sequencer/KSSerializationVersionConvert.h"
#include "presets/KSPresetFileIds.h"
#include "serialization/tarn/Tarn.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

//== Preset files
//
// A preset file is one "ksst" stream whose root object holds the header (genreTags,
// riffIsEmpty, presetComplexity) followed by what KSManager::saveState writes in preset
// mode. Readers find every element by id (setTagsForPreset may reorder them).

namespace
{
    /** Lane notes start before this engine step to count in the first 32 steps. */
    constexpr int firstStepsEnd = 3200;

    /** The nearest integer, halves to the even neighbour, limited to 0-3. */
    std::uint8_t complexityClassOf (float value) noexcept
    {
        return static_cast<std::uint8_t> (std::clamp (std::nearbyint (value), 0.0f, 3.0f));
    }

    /** What read gives on a reader of a preset stream's first headerReadBytes bytes only,
        or nothing when those bytes do not hold the first element of each wanted id (the
        caller then reads the whole stream). The elements are looked for as a whole read
        looks for them, the first element of each id scanning from the start, so when the
        first part of the payload holds them, reading only that part gives the whole read's
        answer. Raises what a whole read raises for a stream that is not a preset's root.
    */
    template <std::size_t numWanted, typename Read>
    auto readFromStart (juce::InputStream& stream, const std::array<std::uint32_t, numWanted>& wanted, Read&& read)
        -> std::optional<decltype (read (std::declval<const tarn::Reader&>()))>
    {
        using Result = decltype (read (std::declval<const tarn::Reader&>()));
        using namespace tarn::SerializationV2Detail;

        // The root header and the bytes after it in one read (a file read in two reads is a
        // system call more), then the same checks as a whole read: the magic, the root
        // header and that the root's payload fits in the file.
        constexpr auto rootHeaderBytes = (std::size_t) (FORMAT_HEADER.size() + objectHeaderLength);
        std::array<std::uint8_t, rootHeaderBytes + KSPresetManager::headerReadBytes> head;
        const auto start = stream.getPosition();
        const auto got = (juce::int64) readAtMost (stream, head.data(), head.size());
        const auto total = stream.getTotalLength();
        juce::MemoryInputStream headStream (head.data(), (std::size_t) got, false);
        const auto root = readRootHeader (headStream, total >= 0 ? total - start : total);
        const auto* bytes = head.data() + rootHeaderBytes;
        const auto available = (juce::int64) std::min<std::uint64_t> (root.size, KSPresetManager::headerReadBytes);

        // As a whole read, a stream that ends before the bytes its root declares is damaged.
        if (got - (juce::int64) rootHeaderBytes < available)
            throw tarn::SerializationFormatError();

        std::array<bool, numWanted> found {};
        juce::int64 position = 0;

        while (! std::all_of (found.begin(), found.end(), [] (bool f) { return f; }))
        {
            // An element reaching past the bytes read (or the end of a payload without one
            // of them) is left to the whole read.
            if (position >= available || available - position < commonHeaderLength)
                return std::nullopt;

            ItemDescriptor item;

            try
            {
                item = readItemHeader (bytes, position, available);
            }
            catch (const tarn::SerializationError&)
            {
                return std::nullopt;
            }

            for (std::size_t k = 0; k < wanted.size(); ++k)
                found[k] = found[k] || item.header.id == wanted[k];

            position = item.payloadPosition + (juce::int64) item.getPayloadSize();
        }

        const tarn::Reader reader (tarn::Reader::Backend (ReaderBytes { bytes, {} }, 0, (std::uint64_t) position));
        return std::optional<Result> (std::in_place, read (reader));
    }
}

//==============================================================================
KSPresetManager::RiffFlags KSPresetManager::computeRiffIsEmpty() const
{
    RiffFlags flags {};

    for (std::uint8_t i = 0; i < flags.size(); ++i)
    {
        const auto* lane = manager.getSequencer (i);
        bool empty = true;

        if (lane != nullptr)
        {
            const KSRecursiveLock::ScopedLockType sl (lane->getLock());

            for (const auto& note : lane->getNotes())
                empty = empty && note.step >= firstStepsEnd;
        }

        flags[i] = empty;
    }

    return flags;
}

std::uint8_t KSPresetManager::computeComplexity() const
{
    const auto blocks = manager.getNumGategridBlocks();
    float total = 0.0f;
    int counting = 0;

    for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
    {
        const auto* lane = manager.getSequencer (i);

        if (lane == nullptr)
            continue;

        const KSRecursiveLock::ScopedLockType sl (lane->getLock());
        const auto& notes = lane->getNotes();

        if (notes.empty())
            continue;

        std::set<int> pitches, octaves;

        for (const auto& note : notes)
        {
            pitches.insert (note.pitch);
            octaves.insert (note.pitch / 12);
        }

        const auto& active = lane->getGategridBlockActiveFlags();
        const auto numBlocks = std::min<std::size_t> (blocks, active.size());
        const auto activeBlocks = std::count (active.begin(), active.begin() + static_cast<std::ptrdiff_t> (numBlocks), true);

        const auto g = std::max (1.0f, static_cast<float> (lane->getStepsCount()) * 0.5f);
        const auto n = static_cast<float> (notes.size());
        const auto gate = blocks == 0 ? 0.0f : static_cast<float> (activeBlocks) / static_cast<float> (blocks);

        total += (2.0f * std::min (g, n) / g
                  + 0.5f * static_cast<float> (std::min<std::size_t> (pitches.size(), 4))
                  + 0.5f * (static_cast<float> (std::min<std::size_t> (octaves.size(), 3)) - 1.0f)
                  + gate)
                 / 6.0f;
        ++counting;
    }

    return counting == 0 ? std::uint8_t { 0 } : complexityClassOf (total / static_cast<float> (counting) * 3.0f);
}

juce::MemoryBlock KSPresetManager::createPresetData (const GenreTags& tags)
{
    juce::MemoryBlock block;

    {
        juce::MemoryOutputStream stream (block, false);
        auto root = tarn::createRootWriter (stream);
        root.addProperty (KSPresetFileIds::genreTags, tags);
        root.addProperty (KSPresetFileIds::riffIsEmpty, computeRiffIsEmpty());
        root.addProperty (KSPresetFileIds::presetComplexity, computeComplexity());
        manager.saveState (root, true);
        root.close();
        stream.flush();
    }

    return block;
}

KSPresetManager::PresetHeader KSPresetManager::readHeader (const tarn::Reader& reader)
{
    PresetHeader header;
    header.hasTags = reader.setFromProperty (KSPresetFileIds::genreTags, header.tags);
    header.hasRiffIsEmpty = reader.setFromProperty (KSPresetFileIds::riffIsEmpty, header.riffIsEmpty);
    header.complexity = reader.getProperty (KSPresetFileIds::presetComplexity, std::uint8_t { 0 });
    return header;
}

KSPresetManager::PresetHeader KSPresetManager::readHeader (juce::InputStream& stream)
{
    return readHeader (tarn::Reader (stream));
}

std::optional<KSPresetManager::PresetHeader> KSPresetManager::readHeaderFromStart (juce::InputStream& stream)
{
    constexpr std::array<std::uint32_t, 3> wanted { KSPresetFileIds::genreTags, KSPresetFileIds::riffIsEmpty,
                                                    KSPresetFileIds::presetComplexity };

    return readFromStart (stream, wanted, [] (const tarn::Reader& reader) { return readHeader (reader); });
}

KSPresetManager::LoadedPresetFile KSPresetManager::readLoadedPresetFile (const juce::String& id) const
{
    // Only the file's genre tags are taken. A file this program wrote holds them at its
    // start, so only its first bytes are read then (a state load does this every time);
    // any other file is read whole, as before, with the same answer.
    using GenreTagsRead = std::optional<GenreTags>;
    const auto readTags = [] (const tarn::Reader& reader) -> GenreTagsRead
    {
        GenreTags tags {};

        if (reader.setFromProperty (KSPresetFileIds::genreTags, tags))
            return tags;

        return std::nullopt;
    };

    LoadedPresetFile result;

    try
    {
        const auto file = findPresetFile (id);

        if (! file.has_value())
            return {};

        std::optional<GenreTagsRead> tags;

        {
            juce::FileInputStream stream (*file);

            if (! stream.openedOk())
                return {};

            tags = readFromStart (stream, std::array<std::uint32_t, 1> { KSPresetFileIds::genreTags }, readTags);
        }

        if (! tags.has_value())
        {
            juce::FileInputStream stream (*file);

            if (! stream.openedOk())
                return {};

            tags = readTags (tarn::Reader (stream));
        }

        result.genreTags = *tags;
    }
    catch (const std::exception&)
    {
        return {};
    }

    result.read = true;
    return result;
}

std::optional<KSPresetManager::PresetHeader> KSPresetManager::readHeaderOfFile (const juce::String& id) const
{
    try
    {
        if (const auto file = findPresetFile (id))
        {
            // Most files hold their header at the start: only that part is read then.
            {
                juce::FileInputStream stream (*file);

                if (! stream.openedOk())
                    return std::nullopt;

                if (auto header = readHeaderFromStart (stream))
                    return header;
            }

            juce::FileInputStream stream (*file);

            if (stream.openedOk())
                return readHeader (stream);
        }
    }
    catch (const std::exception&)
    {
    }

    return std::nullopt;
}

//==============================================================================
bool KSPresetManager::savePreset (const juce::String& id, const GenreTags& tags)
{
    const auto name = nameOf (id);

    if (id.isEmpty() || ! isSafePresetName (name))
        return false;

    if (! isFactoryId (id) && factoryPresets.count ("F" + name) > 0)
        return false;

    try
    {
        const auto data = createPresetData (tags);

        if (replaceFileWithData (getPresetFile (id), data.getData(), data.getSize()).failed())
            throw std::runtime_error ("the preset file could not be written");
    }
    catch (const std::exception&)
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::presetSaveFailed), name);
        return false;
    }

    const bool wasPreviewing = getPreviewedPreset().isNotEmpty();
    setIdentity (id, {});
    loadedGenreTags = tags;
    (isFactoryId (id) ? factoryPresets : userPresets).insert (id);
    presetTagIndex[id] = tags;

    listeners.call (&Listener::loadedPresetChanged, id);

    if (wasPreviewing)
        listeners.call (&Listener::previewedPresetChanged, juce::String());

    refreshContentCaches();
    return true;
}

//==============================================================================
void KSPresetManager::loadPreset (const juce::String& id, LoadingMode mode)
{
    const auto name = nameOf (id);
    PresetHeader header;

    try
    {
        const auto file = findPresetFile (id);

        if (! file.has_value())
            throw std::runtime_error ("refused preset name");

        KSSerializationVersionConvert::convertToCurrentVersion (*file);

        juce::MemoryBlock data;

        if (! file->loadFileAsData (data))
            throw std::runtime_error ("the preset file cannot be read");

        const auto* selected = manager.getSequencer (manager.getSelectedRiff());
        const auto key = selected != nullptr ? selected->getScale().getKey() : std::uint8_t { 0 };
        const auto scaleType = selected != nullptr ? selected->getScale().getType() : std::uint16_t { 0 };

        {
            juce::MemoryInputStream headerStream (data, false);
            header = readHeader (headerStream);
        }

        // loadState checks the whole state before it changes anything: a damaged preset
        // raises here and leaves the model as it was.
        juce::MemoryInputStream stream (data, false);
        const tarn::Reader reader (stream);
        manager.loadState (reader, true);

        if (manager.getLockKeyAndScale())
        {
            manager.forEachSequence ([key, scaleType] (KSSequencer& lane)
            {
                lane.setKey (key);
                lane.setScaleType (scaleType, true);
                lane.fitToScale();
                lane.focusNotes (false);
            });
        }
    }
    catch (const std::exception&)
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::presetLoadFailed), name);
        return;
    }

    if (mode == LoadingMode::Preview)
    {
        setPreviewedPreset (id);
        return;
    }

    setIdentity (id, {});

    if (header.hasTags)
        loadedGenreTags = header.tags;

    manager.getPlayhead().previewRiff.store (KSPlayhead::previewNone);
    announceLoadedPreset();

    // The header just read is the preloaded one (the file is not read a second time).
    setPreloaded (id, header);

    for (std::uint8_t lane = 0; lane < KSManager::numSequencers; ++lane)
    {
        const bool empty = isZeroState (id) || preloadedRiffIsEmpty[lane];
        setLoadedRiffName (lane, empty ? juce::String() : "Riff " + juce::String (lane + 1) + ": " + name);
    }

    if (isZeroState (id))
    {
        manager.setSelectedRiffsMask (0);
        manager.randomizeGategridBlocksForSelected();
    }
}

//==============================================================================
void KSPresetManager::setPreloaded (const juce::String& id, const PresetHeader& header)
{
    preloadedPreset = id;

    if (header.hasRiffIsEmpty)
        preloadedRiffIsEmpty = header.riffIsEmpty;

    if (header.hasTags)
        preloadedGenreTags = header.tags;

    preloadedComplexity = header.complexity;
    listeners.call (&Listener::preloadedPresetUpdated, preloadedPreset);
}

std::optional<KSPresetManager::PresetHeader> KSPresetManager::preload (const juce::String& id)
{
    const auto header = readHeaderOfFile (id);

    if (! header.has_value())
        addPopup (static_cast<std::uint8_t> (KSPopupType::presetLoadFailed), nameOf (id));
    else
        setPreloaded (id, *header);

    return header;
}

bool KSPresetManager::preloadPreset (const juce::String& id)
{
    return preload (id).has_value();
}

bool KSPresetManager::preloadPreset (const juce::String& id, const juce::MemoryBlock& data)
{
    try
    {
        juce::MemoryInputStream stream (data, false);
        setPreloaded (id, readHeader (stream));
        return true;
    }
    catch (const std::exception&)
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::presetLoadFailed), nameOf (id));
        return false;
    }
}

//==============================================================================
void KSPresetManager::previewPreset (const juce::String& id)
{
    if (id == getPreviewedPreset())
        return;

    // Only the first preview after a normal state keeps a backup: ending any preview returns
    // to the state from before it.
    if (getPreviewedPreset().isEmpty())
    {
        previewBackup.reset();
        juce::MemoryOutputStream stream (previewBackup, false);
        auto root = tarn::createRootWriter (stream);
        manager.saveState (root, true);
        root.close();
        stream.flush();
    }

    auto& playhead = manager.getPlayhead();

    if (id.isNotEmpty())
    {
        loadPreset (id, LoadingMode::Preview);

        // A preset that failed to load starts no preview.
        if (getPreviewedPreset() == id)
        {
            playhead.position.store (0);
            playhead.previewRiff.store (KSPlayhead::previewAllLanes);
        }
    }
    else
    {
        try
        {
            juce::MemoryInputStream stream (previewBackup, false);
            const tarn::Reader reader (stream);
            manager.loadState (reader, true);
        }
        catch (const std::exception&)
        {
            // The backup was written by this model a moment ago; it cannot be unreadable.
            jassertfalse;
        }

        setPreviewedPreset ({});
        playhead.previewRiff.store (KSPlayhead::previewNone);
    }

    if (getPreviewedPreset() == id)
        listeners.call (&Listener::previewedPresetChanged, id);
}

//==============================================================================
bool KSPresetManager::loadRandomPreset (std::uint8_t laneIndex, std::optional<std::uint8_t> tag)
{
    auto* lane = manager.getSequencer (laneIndex);

    if (lane == nullptr)
        return false;

    // Generation may run on the audio thread: everything comes from the presets already in
    // memory, and nothing here allocates or opens a file (a popup on failure excepted).
    const auto content = genreContent.getContent();
    const auto target = complexityClassOf (static_cast<float> (lane->getDice().getRiffComplexity()) / 100.0f * 3.0f);

    // The class of a cached preset, or -1 when it is not a candidate.
    const auto classOf = [&tag] (const KSPresetContent& preset) -> int
    {
        try
        {
            juce::MemoryInputStream stream (preset.data, false);
            const auto header = readHeader (stream);

            if (tag.has_value() && std::find (header.tags.begin(), header.tags.end(), *tag) == header.tags.end())
                return -1;

            return std::min<int> (header.complexity, 3);
        }
        catch (const std::exception&)
        {
            return -1;
        }
    };

    std::array<int, 4> counts {};

    for (const auto& preset : *content)
        if (const auto c = classOf (preset); c >= 0)
            ++counts[static_cast<std::size_t> (c)];

    int chosenClass = -1;

    for (const int offset : { 0, -1, 1, -2, 2, -3, 3 })
    {
        const int c = target + offset;

        if (c >= 0 && c <= 3 && counts[static_cast<std::size_t> (c)] > 0)
        {
            chosenClass = c;
            break;
        }
    }

    if (chosenClass < 0)
        return false;

    juce::Random random;
    auto remaining = random.nextInt (counts[static_cast<std::size_t> (chosenClass)]);
    const KSPresetContent* chosen = nullptr;

    for (const auto& preset : *content)
    {
        if (classOf (preset) == chosenClass && remaining-- == 0)
        {
            chosen = &preset;
            break;
        }
    }

    if (chosen == nullptr)
        return false;

    try
    {
        juce::MemoryInputStream stream (chosen->data, false);
        const tarn::Reader reader (stream);

        if (! reader.hasObject (KSPresetFileIds::laneObjects[laneIndex]))
        {
            addPopup (static_cast<std::uint8_t> (KSPopupType::newerVersionState), {});
            return false;
        }

        lane->deserializeGenreSource_V2 (reader.getObject (KSPresetFileIds::laneObjects[laneIndex]));
        return true;
    }
    catch (const std::exception&)
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::presetLoadFailed),
                  chosen->name.fromFirstOccurrenceOf ("/", false, false));
        return false;
    }
}

//==============================================================================
bool KSPresetManager::renamePreset (const juce::String& oldId, const juce::String& newId)
{
    const auto oldName = nameOf (oldId);
    const auto newName = nameOf (newId);

    if (factoryPresets.count ("F" + newName) > 0 || userPresets.count (newId) > 0)
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::presetAlreadyExists), newName);
        return false;
    }

    const auto oldFile = userFolder.getChildFile (oldName + presetExtension);
    const auto newFile = userFolder.getChildFile (newName + presetExtension);

    // A refused name, and a file that appeared since the last rescan, are never replaced.
    if (! isSafePresetName (oldName) || ! isSafePresetName (newName) || newFile.exists()
        || ! oldFile.existsAsFile() || ! oldFile.moveFileTo (newFile))
    {
        addPopup (static_cast<std::uint8_t> (KSPopupType::presetSaveFailed), newName);
        return false;
    }

    userPresets.erase (oldId);
    userPresets.insert (newId);

    if (const auto tags = presetTagIndex.find (oldId); tags != presetTagIndex.end())
    {
        const auto moved = tags->second;
        presetTagIndex.erase (tags);
        presetTagIndex[newId] = moved;
    }

    if (getLoadedPreset() == oldId)
    {
        setIdentity (newId, getPreviewedPreset());
        listeners.call (&Listener::loadedPresetChanged, newId);
    }
    else if (getPreviewedPreset() == oldId)
    {
        setPreviewedPreset (newId);
    }

    if (preloadedPreset == oldId)
        preloadedPreset = newId;

    if (replaceInLibraryLists (oldId, newId, true))
        saveContent();

    refreshContentCaches();
    return true;
}

void KSPresetManager::removePreset (const juce::String& id, bool fromPackRemoval)
{
    const auto name = nameOf (id);

    if (! isSafePresetName (name) || ! userFolder.getChildFile (name + presetExtension).deleteFile())
        return;

    forgetUserPreset (id, fromPackRemoval);
}

void KSPresetManager::forgetUserPreset (const juce::String& id, bool fromPackRemoval)
{
    userPresets.erase (id);
    presetTagIndex.erase (id);

    if (getPreviewedPreset() == id)
        previewPreset ({});

    const bool changed = replaceInLibraryLists (id, {}, ! fromPackRemoval);

    // The pack removal writes the library file itself.
    if (changed && ! fromPackRemoval)
        saveContent();

    refreshContentCaches();
}
