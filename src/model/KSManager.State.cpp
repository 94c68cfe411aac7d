#include "model/KSManager.h"

#include "model/sequencer/KSCheckedXml.h"
#include "audio/KSPerformanceManager.h"

#include "model/sequencer/KSGlobal.h"
#include "model/sequencer/KSStateV1Values.h"
#include "presets/KSPresetManager.h"
#include "serialization/tarn/Tarn.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <tuple>

//== Whole-state save and load
//
// The state object of the central model. Its elements, in the order written:
//
//   sequencer-0 ... sequencer-5       lanes (KSSequencer::serialize_V2)
//   performanceManager                remix slots and settings (required)
//   allMode ... linkRootGhostFill...  the shared settings
//   -- full mode only --
//   [audioTrackManager]               the instrument track (seam)
//   loadedPreset                      the preset library's loaded preset
//   sequencerLoadedRiff-0 ... -5      the preset library's loaded riffs
//   editorSize, lockMode, diceMode
//   midiManager                       MIDI outputs and mapping (KSMidiManager)
//   selectedGenreRandomTags           the preset library's genre tags
//   keyScaleLock
//   -- always --
//   plugin, stateVersion, pluginVersion
//
// Seams: the bracketed parts belong to objects the model does not own yet. Until each
// exists nothing is written for it, and a load steps over it (a stored one is not even
// read). Each is marked "== Seam" below at its place in the stream, in saveState(),
// readState() and applyState().

namespace
{
    constexpr std::array<std::uint32_t, KSManager::numSequencers> sequencerIds {
        tarn::idOf ("sequencer-0"), tarn::idOf ("sequencer-1"), tarn::idOf ("sequencer-2"),
        tarn::idOf ("sequencer-3"), tarn::idOf ("sequencer-4"), tarn::idOf ("sequencer-5")
    };

    constexpr std::array<std::uint32_t, KSManager::numSequencers> loadedRiffIds {
        tarn::idOf ("sequencerLoadedRiff-0"), tarn::idOf ("sequencerLoadedRiff-1"), tarn::idOf ("sequencerLoadedRiff-2"),
        tarn::idOf ("sequencerLoadedRiff-3"), tarn::idOf ("sequencerLoadedRiff-4"), tarn::idOf ("sequencerLoadedRiff-5")
    };

    constexpr auto performanceManagerId = tarn::idOf ("performanceManager");
    constexpr auto allModeId = tarn::idOf ("allMode");
    constexpr auto selectedRiffId = tarn::idOf ("selectedRiff");
    constexpr auto selectedRiffsMaskId = tarn::idOf ("selectedRiffsMask");
    constexpr auto gategridBlocksCountId = tarn::idOf ("gategridBlocksCount");
    constexpr auto gategridModeId = tarn::idOf ("gategridMode");
    constexpr auto gategridComplexityId = tarn::idOf ("gategridComplexity");
    constexpr auto gategridInfinityModeId = tarn::idOf ("gategridInfinityMode");
    constexpr auto gategridInfinityStepsId = tarn::idOf ("gategridInfinitySteps");
    constexpr auto gategridInfinityActiveId = tarn::idOf ("gategridInfinityActive");
    constexpr auto gategridInfinitySubdivisionId = tarn::idOf ("gategridInfinitySubdivision");
    constexpr auto gategridCopyModeId = tarn::idOf ("gategridCopyMode");
    constexpr auto globalOctaveStateId = tarn::idOf ("globalOctaveState");
    constexpr auto globalPlaybackSpeedId = tarn::idOf ("globalPlaybackSpeed");
    constexpr auto linkGategridId = tarn::idOf ("linkGategridRandomizationToMainRandom");
    constexpr auto linkRootGhostFillId = tarn::idOf ("linkRootGhostFillRandomizationToMainRandom");
    constexpr auto audioTrackManagerId = tarn::idOf ("audioTrackManager");
    constexpr auto loadedPresetId = tarn::idOf ("loadedPreset");
    constexpr auto editorSizeId = tarn::idOf ("editorSize");
    constexpr auto lockModeId = tarn::idOf ("lockMode");
    constexpr auto diceModeId = tarn::idOf ("diceMode");
    constexpr auto midiManagerId = tarn::idOf ("midiManager");
    constexpr auto selectedGenreRandomTagsId = tarn::idOf ("selectedGenreRandomTags");
    constexpr auto keyScaleLockId = tarn::idOf ("keyScaleLock");
    constexpr auto pluginId = tarn::idOf ("plugin");
    constexpr auto stateVersionId = tarn::idOf ("stateVersion");
    constexpr auto pluginVersionId = tarn::idOf ("pluginVersion");

    // Stored files and host chunks depend on these values.
    static_assert (sequencerIds == std::array<std::uint32_t, 6> { 0xb3075f6b, 0xb2075dd8, 0xb5076291, 0xb40760fe, 0xb70765b7, 0xb6076424 });
    static_assert (loadedRiffIds == std::array<std::uint32_t, 6> { 0xa813b053, 0xa713aec0, 0xaa13b379, 0xa913b1e6, 0xac13b69f, 0xab13b50c });
    static_assert (performanceManagerId == 0x0af1718c && allModeId == 0x31087567 && selectedRiffId == 0xdf4d52d9
                   && selectedRiffsMaskId == 0xa4629e2e && gategridBlocksCountId == 0x148f604b && gategridModeId == 0xcee9d0d1
                   && gategridComplexityId == 0xd84d5962 && gategridInfinityModeId == 0x0cbf79d1
                   && gategridInfinityStepsId == 0x246edd61 && gategridInfinityActiveId == 0x9695709c
                   && gategridInfinitySubdivisionId == 0x3af2da33 && gategridCopyModeId == 0xef5bd710
                   && globalOctaveStateId == 0x43b51587 && globalPlaybackSpeedId == 0x92e4f986
                   && linkGategridId == 0x35aa76ac && linkRootGhostFillId == 0x5e22aa49);
    static_assert (audioTrackManagerId == 0xc98166cf && loadedPresetId == 0x4a21076f && editorSizeId == 0x2e7d9de9
                   && lockModeId == 0x69a629c9 && diceModeId == 0x5751527d && midiManagerId == 0xef98a0fb
                   && selectedGenreRandomTagsId == 0x7bc359bd && keyScaleLockId == 0x3c0d9cb1 && pluginId == 0x13ba397a
                   && stateVersionId == 0x76d28a1a && pluginVersionId == 0xf4c12f06);

    /** All mode of a state that stores neither a mask nor allMode: a new model's. */
    constexpr bool defaultAllMode = true;

    /** One row of "selectedGenreRandomTags": a tag index. */
    using GenreTagRow = std::tuple<std::uint8_t>;

    /** Only the stored modes count: any other byte reads as mode 0, like a missing one (the
        modes index label and behaviour tables).
    */
    KSLockMode validLockMode (std::uint8_t value) noexcept
    {
        return value <= static_cast<std::uint8_t> (KSLockMode::lockEditing) ? static_cast<KSLockMode> (value)
                                                                             : KSLockMode::normalEditing;
    }

    KSDiceMode validDiceMode (std::uint8_t value) noexcept
    {
        return value <= static_cast<std::uint8_t> (KSDiceMode::smart) ? static_cast<KSDiceMode> (value)
                                                                       : KSDiceMode::random;
    }

    /** A stored signed value when it lies in [0, highest], else current: a value that names
        no mode counts as missing (the modes index tables and switch behaviour).
    */
    std::int32_t storedModeOr (std::int32_t stored, std::int32_t highest, std::int32_t current) noexcept
    {
        return stored >= 0 && stored <= highest ? stored : current;
    }

    /** The editor's size limits (its corner resizer and the host keep it inside them). */
    constexpr int minEditorWidth = 256, minEditorHeight = 144;
    constexpr int maxEditorWidth = 4096, maxEditorHeight = 2304;

    /** A stored editor size, limited to what the editor allows. */
    std::pair<int, int> limitedEditorSize (int width, int height) noexcept
    {
        return { std::clamp (width, minEditorWidth, maxEditorWidth), std::clamp (height, minEditorHeight, maxEditorHeight) };
    }
}

//==============================================================================
void KSManager::saveState (StateWriter& writer, bool presetMode)
{
    for (std::uint8_t i = 0; i < numSequencers; ++i)
    {
        auto child = writer.addObject (sequencerIds[i]);
        sequencers[i]->serialize_V2 (child);
    }

    //== Seam: performance manager. Its remix slots and settings, in both modes.
    {
        auto child = writer.addObject (performanceManagerId);
        performanceManager->serialize_V2 (child);
    }

    writer.addProperty (allModeId, allMode.load());
    writer.addProperty (selectedRiffId, selectedRiff.load());
    writer.addProperty (selectedRiffsMaskId, selectedRiffsMask.load());
    writer.addProperty (gategridBlocksCountId, numGategridBlocks.load());
    writer.addProperty (gategridModeId, static_cast<std::int32_t> (gategridMode.load()));
    writer.addProperty (gategridComplexityId, static_cast<std::int32_t> (gategridComplexity.load()));
    writer.addProperty (gategridInfinityModeId, static_cast<std::int32_t> (static_cast<std::uint8_t> (gategridInfinityMode.load())));
    writer.addProperty (gategridInfinityStepsId, gategridInfinitySteps.load());
    writer.addProperty (gategridInfinityActiveId, gategridInfinityActive.load());
    writer.addProperty (gategridInfinitySubdivisionId, gategridInfinitySubdivision.load());
    writer.addProperty (gategridCopyModeId, gategridCopyMode.load());
    writer.addProperty (globalOctaveStateId, globalOctaveState.load());
    writer.addProperty (globalPlaybackSpeedId, globalPlaybackSpeedMultiplier.load());
    writer.addProperty (linkGategridId, linkGategridRandomizationToMainRandom.load());
    writer.addProperty (linkRootGhostFillId, linkRootGhostFillRandomizationToMainRandom.load());

    if (! presetMode)
    {
        //== Seam: instrument track. Written in every deliverable (the Audio Unit too).
        {
            auto track = writer.addObject (audioTrackManagerId);
            audioTrackManager.saveState (track);
        }

        //== Seam: preset library. Its loaded preset id ("loadedPreset") and the six
        // loaded-riff labels ("sequencerLoadedRiff-0" to "-5"), as strings.
        writer.addProperty (loadedPresetId, presetManager->getLoadedPreset());

        for (std::uint8_t i = 0; i < numSequencers; ++i)
            writer.addProperty (loadedRiffIds[i], presetManager->getLoadedRiffName (i));

        writer.addProperty (editorSizeId, std::pair<int, int> { editorWidth.load(), editorHeight.load() });
        writer.addProperty (lockModeId, lockMode.load());
        writer.addProperty (diceModeId, diceMode.load());

        //== Seam: MIDI manager.
        {
            auto child = writer.addObject (midiManagerId);
            midiManager.serialize_V2 (child);
        }

        //== Seam: preset library. The rows are its selected genre randomisation tags in
        // ascending order. The element itself is always written: a full-mode load requires it.
        const auto selectedGenreTags = presetManager->getSelectedGenreTagList();
        writer.addStructuredData (selectedGenreRandomTagsId,
                                  [&selectedGenreTags] (std::size_t row) { return GenreTagRow { selectedGenreTags[row] }; },
                                  selectedGenreTags.size());

        writer.addProperty (keyScaleLockId, lockKeyAndScale.load());
    }

    writer.addProperty (pluginId, processor != nullptr ? processor->getProductName() : juce::String ("Ostrel 4"));
    writer.addProperty (stateVersionId, KSGlobal::stateVersion);
    writer.addProperty (pluginVersionId, stateWriterVersionNumber);
}

//==============================================================================
KSManager::StateContent KSManager::readState (const tarn::Reader& reader, bool presetMode) const
{
    StateContent content;

    // A missing setting (or one stored in another form) keeps the model's current value, so
    // applying it changes nothing there.
    content.gategridBlocksCount = reader.getProperty (gategridBlocksCountId, numGategridBlocks.load());
    // Modes that name nothing count as missing, like the lane readers' enumerations.
    const auto currentMode = static_cast<std::int32_t> (gategridMode.load());
    const auto currentComplexity = static_cast<std::int32_t> (gategridComplexity.load());
    const auto currentInfinityMode = static_cast<std::int32_t> (static_cast<std::uint8_t> (gategridInfinityMode.load()));
    content.gategridMode = storedModeOr (reader.getProperty (gategridModeId, currentMode),
                                         static_cast<std::int32_t> (GategridMode::mono), currentMode);
    content.gategridComplexity = storedModeOr (reader.getProperty (gategridComplexityId, currentComplexity),
                                               static_cast<std::int32_t> (GategridComplexity::high), currentComplexity);
    content.gategridInfinityMode = static_cast<KSInfinityMode> (storedModeOr (reader.getProperty (gategridInfinityModeId, currentInfinityMode),
                                                                              static_cast<std::int32_t> (KSInfinityMode::grow), currentInfinityMode));
    content.gategridInfinitySteps = reader.getProperty (gategridInfinityStepsId, gategridInfinitySteps.load());
    content.gategridInfinityActive = reader.getProperty (gategridInfinityActiveId, gategridInfinityActive.load());
    content.gategridInfinitySubdivision = reader.getProperty (gategridInfinitySubdivisionId, gategridInfinitySubdivision.load());
    content.gategridCopyMode = reader.getProperty (gategridCopyModeId, gategridCopyMode.load());
    content.globalOctaveState = reader.getProperty (globalOctaveStateId, globalOctaveState.load());
    content.globalPlaybackSpeed = reader.getProperty (globalPlaybackSpeedId, globalPlaybackSpeedMultiplier.load());
    content.linkGategridRandomizationToMainRandom = reader.getProperty (linkGategridId, linkGategridRandomizationToMainRandom.load());
    content.linkRootGhostFillRandomizationToMainRandom = reader.getProperty (linkRootGhostFillId, linkRootGhostFillRandomizationToMainRandom.load());

    // The lanes: each object is required and is read in full here, once, into a staged copy
    // that applyState() copies into the lane; a damaged lane object raises here, before
    // anything has changed. The lanes read with the block count the model will have
    // (setNumGategridBlocks' limits).
    const auto laneBlocks = std::clamp<std::uint8_t> (content.gategridBlocksCount, 1, 16);

    for (std::uint8_t i = 0; i < numSequencers; ++i)
        content.lanes[i] = sequencers[i]->stageState_V2 (reader.getObject (sequencerIds[i]), laneBlocks);

    //== Seam: performance manager. Its object "performanceManager" is required ("element
    // not found" fails the load) and is read and checked in full here.
    content.performanceManager = performanceManager->readState (reader.getObject (performanceManagerId));

    // Only an unsigned small property counts as a mask; 0xFFFF stands for none.
    if (const auto mask = reader.getProperty (selectedRiffsMaskId, std::uint16_t { 0xffff }); mask != 0xffff)
        content.selectedRiffsMask = static_cast<std::uint8_t> (mask & 0xff);

    content.allMode = reader.getProperty (allModeId, defaultAllMode);
    content.selectedRiff = reader.getProperty (selectedRiffId, std::uint8_t { 0 });

    if (presetMode)
        return content;

    //== Seam: instrument track. "audioTrackManager" is optional; a stored object is read
    // and checked here (every deliverable but the Audio Unit, which never restores it).
    if ((processor == nullptr || processor->restoresInstrumentTrack()) && reader.hasObject (audioTrackManagerId))
        content.instrumentTrack = audioTrackManager.readStoredState (reader.getObject (audioTrackManagerId));

    //== Seam: preset library. These are handed to it when it exists (applyState).
    content.loadedPreset = reader.getProperty (loadedPresetId, juce::String (defaultLoadedPreset));

    // Its file is read here, outside the callback lock that applyState() holds.
    if (presetManager != nullptr)
    {
        const auto file = presetManager->readLoadedPresetFile (content.loadedPreset);
        content.loadedPresetFileRead = file.read;
        content.loadedPresetGenreTags = file.genreTags;
    }

    for (std::uint8_t i = 0; i < numSequencers; ++i)
        content.loadedRiffs[i] = reader.getProperty (loadedRiffIds[i], juce::String());

    const auto stored = reader.getProperty (editorSizeId, std::pair<int, int> { editorWidth.load(), editorHeight.load() });
    std::tie (content.editorWidth, content.editorHeight) = limitedEditorSize (stored.first, stored.second);

    content.lockMode = validLockMode (static_cast<std::uint8_t> (reader.getProperty (lockModeId, KSLockMode::normalEditing)));
    content.diceMode = validDiceMode (static_cast<std::uint8_t> (reader.getProperty (diceModeId, KSDiceMode::random)));

    //== Seam: MIDI manager. Its object "midiManager" is required; it is read and checked
    // in full here and applied below.
    content.midiManagerState = KSMidiManager::readState (reader.getObject (midiManagerId));

    // Required: "element not found" when missing, "element type error" when it is not
    // structured data. The rows cannot outgrow the element, which fits in the stream.
    reader.getStructuredData (selectedGenreRandomTagsId, [&content] (const GenreTagRow& row)
    {
        content.selectedGenreRandomTags.push_back (std::get<0> (row));
    });

    content.keyScaleLock = reader.getProperty (keyScaleLockId, true);
    return content;
}

//==============================================================================
void KSManager::loadState (const tarn::Reader& reader, bool presetMode)
{
    // Everything is read, checked and staged first: a damaged object raises from here and
    // changes nothing.
    const auto content = readState (reader, presetMode);
    applyLoadedState (reader, content, presetMode);
}

void KSManager::applyLoadedState (const tarn::Reader& reader, const StateContent& content, bool presetMode)
{
    // The audio thread renders the old state or the new one, never a mix. Nothing is
    // parsed while the lock is held: the lanes are copied from their staged reads.
    {
        const ScopedCallbackLock cl (processor);
        applyState (reader, content, presetMode);
    }

    //== Seam: instrument track. On the message thread (handed over from any other): the
    // lines of the instruments it could not restore become one popup 10 through
    // instrumentsFailedToLoad().
    if (! presetMode && content.instrumentTrack.has_value())
        audioTrackManager.restoreStoredState (*content.instrumentTrack);

    //== Seam: MIDI manager. Outside the callback lock: closing and opening MIDI devices may
    // take a while, and the manager keeps the audio thread safe with its own lock.
    if (! presetMode)
        midiManager.applyState (content.midiManagerState);
}

void KSManager::applyState (const tarn::Reader& reader, const StateContent& content, bool presetMode)
{
    juce::ignoreUnused (reader); // the seams below read their objects from it

    setNumGategridBlocks (content.gategridBlocksCount);
    setGategridPlayMode (static_cast<GategridMode> (content.gategridMode));
    setGategridComplexity (static_cast<GategridComplexity> (content.gategridComplexity));
    setGategridInfinityState (content.gategridInfinityMode, content.gategridInfinitySteps, content.gategridInfinityActive);
    setGategridInfinitySubdivision (content.gategridInfinitySubdivision);
    gategridCopyMode.store (content.gategridCopyMode);
    setGlobalOctaveState (content.globalOctaveState);
    setGlobalPlaybackSpeedMultiplier (content.globalPlaybackSpeed);
    setLinkGategridRandomizationToMainRandom (content.linkGategridRandomizationToMainRandom);
    setLinkRootGhostFillRandomizationToMainRandom (content.linkRootGhostFillRandomizationToMainRandom);

    // Each lane object was read in full by readState(): applying its staged copy reads
    // nothing and cannot fail.
    for (std::uint8_t i = 0; i < numSequencers; ++i)
        sequencers[i]->applyStagedState (*content.lanes[i]);

    // The global lanes are never stored: they are lane 0's.
    rebuildGlobalLanesFromFirstLane();

    //== Seam: performance manager. Applied after the lanes, whose loaded state fills every
    // lane that a remix slot does not store.
    performanceManager->applyState (content.performanceManager);

    if (content.selectedRiffsMask.has_value())
    {
        setSelectedRiffsMask (*content.selectedRiffsMask);
    }
    else
    {
        setAllMode (content.allMode, false);
        setSelectedRiff (content.selectedRiff);
    }

    if (presetMode)
        return;

    //== Seam: instrument track. Applied by loadState() after the callback lock is released
    // (hosting a plug-in must not hold up the audio thread).

    //== Seam: preset library. It takes the loaded preset (a file that no longer exists
    // leaves its own) and the six riff labels (each told as loadedRiffChanged).
    presetManager->setLoadedPreset (content.loadedPreset, { content.loadedPresetFileRead, content.loadedPresetGenreTags });

    for (std::uint8_t i = 0; i < numSequencers; ++i)
        presetManager->setLoadedRiffName (i, content.loadedRiffs[i]);

    setEditorSize (content.editorWidth, content.editorHeight, true);
    setLockMode (content.lockMode);
    setDiceMode (content.diceMode);

    //== Seam: MIDI manager. Applied by loadState() once the callback lock is released.

    //== Seam: preset library. The stored genre tags become the selection (within its limit
    // of three): tags selected before and not stored are deselected first, so the state
    // gives its own selection, not a mix with the one it replaces.
    for (const auto tag : presetManager->getSelectedGenreTagList())
        if (std::find (content.selectedGenreRandomTags.begin(), content.selectedGenreRandomTags.end(), tag)
            == content.selectedGenreRandomTags.end())
            presetManager->toggleGenreRandomTag (tag, false);

    for (const auto tag : content.selectedGenreRandomTags)
        presetManager->toggleGenreRandomTag (tag, true);

    setLockKeyAndScale (content.keyScaleLock);
}

//==============================================================================
void KSManager::rebuildGlobalLanesFromFirstLane()
{
    auto& first = *sequencers[0];

    // Copied on the stack: a load calls this while it holds the callback lock.
    boost::container::small_vector<KSBend, numLaneSteps> firstBends;

    {
        const KSRecursiveLock::ScopedLockType sl (first.getLock());
        const auto& steps = first.getSteps();

        for (std::size_t step = 0; step < numLaneSteps; ++step)
        {
            globalVolume[step].store (steps[step].volume);
            globalDensity[step].store (steps[step].density);
        }

        const auto& bends = first.getBends();
        firstBends.assign (bends.begin(), bends.end());
    }

    {
        const juce::SpinLock::ScopedLockType bl (globalBendsLock);
        globalBends.assign (firstBends.begin(), firstBends.end());
    }

    // Every lane keeps the volumes, densities and bends it was stored with: a lane's own
    // generation leaves values in it that lane 0 does not share (its silenced and restored
    // steps), and writing lane 0's over them would make a load followed by a save change the
    // state, and change what the lanes play. Volumes an earlier generation could not write
    // yet must not land on the loaded lanes later.
    for (std::uint8_t i = 0; i < numSequencers; ++i)
        discardDeferredVolumeWrites (i);

    notifyGlobalVolumeChanged();
    listeners.call (&Listener::globalDensityChanged);
    listeners.call (&Listener::globalBendsChanged);
}

//==============================================================================
bool KSManager::loadStateCompat (const juce::XmlElement* element, bool presetMode)
{
    if (element == nullptr || KSStateV1Values::integerAttribute (*element, "v", 0) != 1)
        return false;

    const auto& xml = *element;
    const ScopedCallbackLock cl (processor);

    for (std::uint8_t i = 0; i < numSequencers; ++i)
        sequencers[i]->deserialize_V1 (KSStateV1Values::findChild (xml, "Sequencer" + juce::String (i)));

    rebuildGlobalLanesFromFirstLane();

    // A lane number outside 0-5 selects nothing (setSelectedRiff ignores it).
    const auto riff = KSStateV1Values::integerAttribute (xml, "selectedRiff", 0);
    setSelectedRiff (riff >= 0 && riff < numSequencers ? static_cast<std::uint8_t> (riff) : numSequencers);
    setAllMode (xml.getBoolAttribute ("allMode", false), false);

    if (presetMode)
        return true;

    actionManager.reset();

    //== Seam: MIDI manager. The child element "Midi" (ignoring case; missing: unchanged).
    midiManager.deserialize_V1 (KSStateV1Values::findChild (xml, "Midi"));

    const auto [width, height] = limitedEditorSize (KSStateV1Values::integerAttribute (xml, "editor-width", 1024),
                                                    KSStateV1Values::integerAttribute (xml, "editor-height", 768));
    setEditorSize (width, height, true);

    setLockMode (validLockMode (KSStateV1Values::integer8Attribute (xml, "lock-mode", 0)));

    //== Seam: preset library. A present, non-empty attribute "loaded-preset" goes to its
    // setLoadedPreset.
    if (const auto loaded = xml.getStringAttribute ("loaded-preset"); loaded.isNotEmpty())
        presetManager->setLoadedPreset (loaded);

    setDiceMode (validDiceMode (KSStateV1Values::integer8Attribute (xml, "dice-mode", 0)));
    return true;
}

//==============================================================================
void KSManager::saveStateChunk (juce::MemoryBlock& destination)
{
    juce::MemoryOutputStream stream (destination, false);

    {
        auto root = tarn::createRootWriter (stream);
        saveState (root, false);
        root.close();
    }

    stream.flush();
}

bool KSManager::loadStateChunk (const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0)
    {
        try
        {
            juce::MemoryInputStream stream (data, static_cast<std::size_t> (sizeInBytes), false);
            const tarn::Reader reader (stream);
            loadState (reader, false);
            return true;
        }
        catch (const std::exception&)
        {
            // Not a binary state, or a damaged one: the model is unchanged; try version 1.
        }

        // Checked before JUCE 7.0.5's parser sees it: a crafted chunk could make it loop for ever.
        if (const auto xml = KSCheckedXml::parseBinaryChunk (data, static_cast<std::size_t> (sizeInBytes)))
            if (xml->getTagName().equalsIgnoreCase ("KestrovaOstrel_State") && loadStateCompat (xml.get(), false))
                return true;
    }

    popupController.addPopupMessage (KSPopupType::newerVersionState, {}, {});
    return false;
}
