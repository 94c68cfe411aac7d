/*
 * Drives the central model through save and load and judges the result mainly by bytes: one model
 * writes a chunk, another reads it, and the second model's next save is compared with the chunk or
 * with a snapshot taken before. States come from the model itself, from hand-written element
 * streams, from chunks with altered bytes, or from version-1 XML. Two ways in are used side by
 * side: reading through a tarn reader lets exceptions out, while the chunk entry point used for
 * the host reports failure as false and queues a popup. Tests that expect events, popups or host
 * updates empty those records after their setup, so that what remains comes from the load alone.
 */
#include "KSManagerTestSupport.h"
#include "ModelTestSupport.h"

#include "audio/KSPerformanceManager.h"
#include "serialization/tarn/Tarn.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// The whole state of the central model: its element table, full and preset mode, the
// defaults of missing elements, the version-1 form, and loads that fail.

namespace
{
    using managertest::Rig;
    using Writer = KSManager::StateWriter;
    using tarn::SerializationV2Detail::ElementType;
    using tarn::SerializationV2Detail::TypeTag;

    // Lane i belongs to bit i of the selection mask and to the stored object "sequencer-i", so a
    // change of this count also changes the state's layout and the tables below.
    constexpr int numLanes = KSManager::numSequencers;

    // Elements are stored under a number derived from their name, so a renamed setting becomes a
    // different element and older states no longer supply it.
    std::uint32_t id (const std::string& name)  { return tarn::idOf (name); }

    // Also serves as a snapshot: two equal chunks mean that everything a full state stores is the
    // same, which is how the failure tests show that a refused load changed nothing.
    juce::MemoryBlock chunkOf (KSManager& model)
    {
        juce::MemoryBlock chunk;
        model.saveStateChunk (chunk);
        return chunk;
    }

    /** A root object written by write (the magic first). */
    juce::MemoryBlock stream (const std::function<void (Writer&)>& write)
    {
        juce::MemoryBlock block;

        {
            // The inner scope ends the stream before the block is returned. A JUCE memory stream
            // may allocate more than it has written and trims the block to its real size when it
            // is destroyed, so returning earlier could leave surplus bytes at the end.
            juce::MemoryOutputStream out (block, false);
            auto root = tarn::createRootWriter (out);
            write (root);
            // The root is closed while the stream still exists, since closing after the stream is
            // gone would leave the writer with nothing to write to.
            root.close();
        }

        return block;
    }

    // The true selects preset mode, which writes the lanes, the shared settings and the
    // identification but no per-instance settings.
    juce::MemoryBlock presetOf (KSManager& model)
    {
        return stream ([&model] (Writer& w) { model.saveState (w, true); });
    }

    /** A state written by hand: the model's six lane objects, then what rest writes. */
    juce::MemoryBlock customState (KSManager& source, const std::function<void (Writer&)>& rest)
    {
        return stream ([&] (Writer& w)
        {
            for (int i = 0; i < numLanes; ++i)
            {
                // The child lives for one pass only, so a lane's object is finished before the
                // next element is added to the parent.
                auto child = w.addObject (id ("sequencer-" + std::to_string (i)));
                source.getSequencer (static_cast<std::uint8_t> (i))->serialize_V2 (child);
            }

            {
                // The performance manager comes straight after the lanes, the same place the model
                // gives it in its own states.
                auto child = w.addObject (id ("performanceManager"));
                source.getPerformanceManager().serialize_V2 (child);
            }

            rest (w);
        });
    }

    /** The required "midiManager" object, as the source model writes it. */
    void writeMidiManager (KSManager& source, Writer& w)
    {
        auto child = w.addObject (id ("midiManager"));
        source.getMidiManager().serialize_V2 (child);
    }

    void writeNoGenreTags (Writer& w)
    {
        // The callback's return type still fixes the row layout at one byte although no row is
        // asked for. With a count of 0 the element is present but empty, which is not the same as
        // an element that was never written.
        w.addStructuredData (id ("selectedGenreRandomTags"), [] (std::size_t) { return std::tuple<std::uint8_t> {}; }, 0);
    }

    // The stream reads the block in place (false means no copy), so the block has to outlive the
    // reader. Exceptions thrown while reading pass to the caller, which lets tests check their
    // type; loadStateChunk would give them only false.
    void load (KSManager& model, const juce::MemoryBlock& block, bool presetMode)
    {
        juce::MemoryInputStream in (block, false);
        const tarn::Reader reader (in);
        model.loadState (reader, presetMode);
    }

    // Returns the values as read, so a test can look at the loaded preset, riff names and genre
    // tags directly instead of through the model.
    KSManager::StateContent contentOf (KSManager& model, const juce::MemoryBlock& block, bool presetMode)
    {
        juce::MemoryInputStream in (block, false);
        const tarn::Reader reader (in);
        return model.readState (reader, presetMode);
    }

    // One row of the element table. The tag is -1 in the expected rows for objects and structured
    // data, and an object's size is held as 0, so that the table does not depend on what the
    // nested objects contain.
    struct Element
    {
        std::uint32_t id;
        int type;
        int tag;
        std::uint64_t size;

        // Compares the four fields. Comparing two vectors of elements then checks order and count
        // as well, so a setting written in a different place fails the table test.
        bool operator== (const Element&) const = default;
    };

    // GoogleTest prints a failed comparison through this operator. The stream is switched back to
    // decimal after the id, because hex would otherwise stay in force for the type, tag and size.
    std::ostream& operator<< (std::ostream& os, const Element& e)
    {
        return os << std::hex << "0x" << e.id << std::dec << " type " << e.type << " tag " << e.tag << " size " << e.size;
    }

    /** The root's elements in stored order. */
    std::vector<Element> elementsOf (const juce::MemoryBlock& block)
    {
        juce::MemoryInputStream in (block, false);
        const tarn::Reader reader (in);
        std::vector<Element> elements;

        reader.forEachItem ([&elements] (const tarn::Reader::ItemDescriptor& item)
        {
            // The size of an object changes with its content, so it is replaced by 0; the other
            // kinds keep their true payload size.
            const auto isObject = item.header.type == ElementType::object;
            elements.push_back ({ item.header.id, (int) item.header.type, item.getTag(), isObject ? 0 : item.getPayloadSize() });
        });

        return elements;
    }

    /** The bytes of the root's element with the id: its header and its payload. */
    std::vector<std::uint8_t> elementBytes (const juce::MemoryBlock& block, std::uint32_t elementId)
    {
        // Parses the chunk only to find where the element lies, then copies from the chunk itself,
        // so that the expected bytes cover the header too.
        juce::MemoryInputStream in (block, false);
        const tarn::Reader reader (in);
        const auto item = reader.getItemDescriptor (elementId);

        // A missing element gives an empty vector, which then differs from the expected bytes and
        // fails the comparison rather than reading at a false position.
        if (! item.found)
            return {};

        // Header widths by element kind. A small property has a 4-byte id, a type byte, a 1-byte
        // size and a tag, which makes 7; a property has a 4-byte size instead, which makes 10. If
        // the format's headers change, these numbers have to follow.
        const auto headerSize = item.header.type == ElementType::smallProperty ? 7
                              : item.header.type == ElementType::property      ? 10
                              : item.header.type == ElementType::object        ? 14
                                                                               : 13;
        const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
        // The header lies directly before the payload, so stepping back by its width gives the
        // element's first byte. A small property with its payload at 107 starts at 100.
        const auto start = (std::size_t) item.payloadPosition - (std::size_t) headerSize;
        return { bytes + start, bytes + (std::size_t) item.payloadPosition + (std::size_t) item.getPayloadSize() };
    }

    constexpr int smallProp = (int) ElementType::smallProperty;
    constexpr int prop = (int) ElementType::property;

    // Builders for expected rows. The two property forms differ in the width of their size field,
    // yet the size alone does not decide the form: the 8-byte double and the 8-byte pair are
    // expected as large, the 4-byte plugin version as small.
    Element object (const std::string& name)                      { return { id (name), (int) ElementType::object, -1, 0 }; }
    Element small (const std::string& name, TypeTag tag, int size) { return { id (name), smallProp, (int) tag, (std::uint64_t) size }; }
    Element large (const std::string& name, TypeTag tag, int size) { return { id (name), prop, (int) tag, (std::uint64_t) size }; }

    // The head of the table in both modes. The rows have to be in the order of writing, because
    // the comparison is by position.
    std::vector<Element> laneObjects()
    {
        std::vector<Element> e;

        for (int i = 0; i < numLanes; ++i)
            e.push_back (object ("sequencer-" + std::to_string (i)));

        // The performance manager's object follows the lanes in both modes.
        e.push_back (object ("performanceManager"));
        return e;
    }

    // Settings stored in full and in preset mode alike. A setting added to the shared part of the
    // model's writer needs its row here at the same position, or both table tests fail.
    std::vector<Element> sharedSettings()
    {
        return {
            small ("allMode", TypeTag::boolean, 1),
            small ("selectedRiff", TypeTag::unsignedInteger, 1),
            small ("selectedRiffsMask", TypeTag::unsignedInteger, 1),
            small ("gategridBlocksCount", TypeTag::unsignedInteger, 1),
            small ("gategridMode", TypeTag::signedInteger, 1),
            small ("gategridComplexity", TypeTag::signedInteger, 1),
            small ("gategridInfinityMode", TypeTag::signedInteger, 1),
            small ("gategridInfinitySteps", TypeTag::unsignedInteger, 1),
            small ("gategridInfinityActive", TypeTag::boolean, 1),
            small ("gategridInfinitySubdivision", TypeTag::unsignedInteger, 1),
            small ("gategridCopyMode", TypeTag::boolean, 1),
            small ("globalOctaveState", TypeTag::unsignedInteger, 1),
            large ("globalPlaybackSpeed", TypeTag::floatingPoint, 8),
            small ("linkGategridRandomizationToMainRandom", TypeTag::boolean, 1),
            small ("linkRootGhostFillRandomizationToMainRandom", TypeTag::boolean, 1)
        };
    }

    // Closes both kinds of state. The string's size is its text plus two bytes: "Ostrel 4" has 8
    // characters and takes 10.
    std::vector<Element> identification()
    {
        return {
            large ("plugin", TypeTag::string, 10),
            small ("stateVersion", TypeTag::unsignedInteger, 1),
            small ("pluginVersion", TypeTag::signedInteger, 4)
        };
    }

    template <typename... Lists>
    std::vector<Element> joined (Lists... lists)
    {
        // The fold over the comma operator appends from left to right, so the arguments of the
        // call appear in the result in the order they were given.
        std::vector<Element> all;
        (all.insert (all.end(), lists.begin(), lists.end()), ...);
        return all;
    }

    /** Lanes that differ from one another and from a new model's. */
    void makeLanesDistinct (Rig& rig)
    {
        // Lane i is changed at step i, so the six lanes differ in their shuffle and also in which
        // step was touched. A load that copied one lane over the others would show in either.
        for (int i = 0; i < numLanes; ++i)
        {
            auto& lane = rig.lane (i);
            // Gives 10, 17, 24, 31, 38 and 45 for lanes 0 to 5; the round-trip test works out the
            // same values again after the load.
            lane.setShuffle (static_cast<std::uint8_t> (10 + 7 * i), true);

            // This is a copy of the step, so the edits below reach the lane only through setStep.
            auto step = lane.getSteps()[static_cast<std::size_t> (i)];
            step.volume = static_cast<std::uint8_t> (30 + i);
            // Runs 1, 2, 3, 1, 2, 3 over the lanes, while the volume goes from 30 to 35 without
            // repeating.
            step.density = static_cast<std::uint8_t> (1 + i % 3);
            step.lockVolume = i == 2;
            lane.setStep (static_cast<std::uint8_t> (i), step, true, true);
        }

        // Lane 0 ends up with exactly two bends and lane 4 with none. Clearing first removes
        // whatever bends a new model's lane may have, and the later test of the global bends needs
        // these two lanes to differ.
        rig.lane (0).clearBends();
        rig.lane (0).appendBend ({ 2, 3, 4, 1 });
        rig.lane (0).appendBend ({ 9, 2, 1, 2 });
        rig.lane (4).clearBends();
    }

    /** Model-wide settings that are not a new model's. */
    void changeSettings (KSManager& model)
    {
        model.setNumGategridBlocks (12);
        model.setGategridPlayMode (KSManager::GategridMode::poly);
        model.setGategridComplexity (KSManager::GategridComplexity::low);
        model.setGategridInfinityState (KSInfinityMode::disintegration, 3, true);
        model.setGategridInfinitySubdivision (4);
        model.setGlobalOctaveState (3);
        model.setGlobalPlaybackSpeedMultiplier (2.0);
        model.setLinkGategridRandomizationToMainRandom (false);
        model.setLinkRootGhostFillRandomizationToMainRandom (true);
        // Bits 2 and 4 select two lanes at once. The selected riff is then the lowest set bit, 2,
        // which the round trip checks along with the mask.
        model.setSelectedRiffsMask (0b010100);
        // From here on the settings belong to the instance: a full state carries them, a preset
        // does not.
        model.setEditorSize (1300, 900, false);
        model.setLockMode (KSLockMode::lockEditing);
        model.setDiceMode (KSDiceMode::remix);
        model.setLockKeyAndScale (false);
    }
}

//==============================================================================
TEST (KSManagerState, aFullStateHoldsTheElementTableInOrder)
{
    // An untouched model is enough here, since the table lists ids, kinds, tags and sizes but no
    // values.
    Rig rig;
    const auto chunk = chunkOf (*rig.model);

    // The part found only in a full state, placed between the shared settings and the
    // identification. The string sizes are again the text plus two, so the 11 characters of the
    // preset name give 13.
    const std::vector<Element> instance {
        { id ("audioTrackManager"), (int) ElementType::object, -1, 0 },
        large ("loadedPreset", TypeTag::string, 13),   // "FZero State"
        large ("sequencerLoadedRiff-0", TypeTag::string, 2),
        large ("sequencerLoadedRiff-1", TypeTag::string, 2),
        large ("sequencerLoadedRiff-2", TypeTag::string, 2),
        large ("sequencerLoadedRiff-3", TypeTag::string, 2),
        large ("sequencerLoadedRiff-4", TypeTag::string, 2),
        large ("sequencerLoadedRiff-5", TypeTag::string, 2),
        large ("editorSize", TypeTag::pair, 8),
        small ("lockMode", TypeTag::enumeration, 1),
        small ("diceMode", TypeTag::enumeration, 1),
        { id ("midiManager"), (int) ElementType::object, -1, 0 },
        { id ("selectedGenreRandomTags"), (int) ElementType::structuredData, -1, 0 },
        small ("keyScaleLock", TypeTag::boolean, 1)
    };

    EXPECT_EQ (elementsOf (chunk), joined (laneObjects(), sharedSettings(), instance, identification()));

    // The identification trailer, byte for byte: "Ostrel 4", version 2, 4.1.0.
    const std::vector<std::uint8_t> plugin { 0x7a, 0x39, 0xba, 0x13, 0x11, 0x0a, 0, 0, 0, 0x10, 0x01, 0x08,
                                             'O', 's', 't', 'r', 'e', 'l', ' ', '4' };
    // Reads as the id in little-endian order, the small-property type 0x10, a size of 1, the tag
    // 0x02 for an unsigned integer, and the value 2.
    const std::vector<std::uint8_t> stateVersion { 0x1a, 0x8a, 0xd2, 0x76, 0x10, 0x01, 0x02, 0x02 };
    // The last four bytes are the packed version in little-endian order: 4.1.0 is 0x040100 and is
    // stored as 00 01 04 00. They have to be changed along with the project's version.
    const std::vector<std::uint8_t> pluginVersion { 0x06, 0x2f, 0xc1, 0xf4, 0x10, 0x04, 0x01, 0x00, 0x01, 0x04, 0x00 };
    EXPECT_EQ (elementBytes (chunk, id ("plugin")), plugin);
    EXPECT_EQ (elementBytes (chunk, id ("stateVersion")), stateVersion);
    EXPECT_EQ (elementBytes (chunk, id ("pluginVersion")), pluginVersion);

    // Neither number is a usable window size, but the setter and the writer pass them on
    // unchanged: -2 is stored as fe ff ff ff and 70000, which is 0x11170, as 70 11 01 00. Limits
    // are applied when a state is loaded, as the test of out-of-range values shows.
    rig.model->setEditorSize (-2, 70000, false);
    rig.model->setLockMode (KSLockMode::lockEditing);
    rig.model->setDiceMode (KSDiceMode::remix);
    const auto changed = chunkOf (*rig.model);

    EXPECT_EQ (elementBytes (changed, id ("editorSize")),
               (std::vector<std::uint8_t> { 0xe9, 0x9d, 0x7d, 0x2e, 0x11, 0x08, 0, 0, 0, 0x11,
                                            0xfe, 0xff, 0xff, 0xff, 0x70, 0x11, 0x01, 0x00 }));
    // The tag is 0x04 for an enumeration and not the 0x02 of an unsigned integer. Loading depends
    // on that difference, because a lock mode stored as a plain integer is not accepted.
    EXPECT_EQ (elementBytes (changed, id ("lockMode")), (std::vector<std::uint8_t> { 0xc9, 0x29, 0xa6, 0x69, 0x10, 0x01, 0x04, 0x01 }));
    EXPECT_EQ (elementBytes (changed, id ("diceMode")), (std::vector<std::uint8_t> { 0x7d, 0x52, 0x51, 0x57, 0x10, 0x01, 0x04, 0x01 }));
}

// The same head and tail as a full state with the instance part left out. The list is compared as
// a whole, so an instance setting that slipped into presets would fail here.
TEST (KSManagerState, aPresetHoldsTheLanesTheSharedSettingsAndTheIdentificationOnly)
{
    Rig rig;
    EXPECT_EQ (elementsOf (presetOf (*rig.model)), joined (laneObjects(), sharedSettings(), identification()));
}

TEST (KSManagerState, aFullStateRoundTripsBetweenFreshModelsByteForByte)
{
    // Both helpers are needed: one makes the lanes differ, the other moves the settings away from
    // their defaults, so a value that is dropped on the way cannot hide behind a default.
    Rig source;
    makeLanesDistinct (source);
    changeSettings (*source.model);
    const auto first = chunkOf (*source.model);

    // Lanes that differ from lane 0 (a new model's generated lanes do) are stored and loaded
    // as they are: any load followed by a save gives the chunk back, the second load into the
    // same model as well as the first.
    Rig target;
    ASSERT_TRUE (target.model->loadStateChunk (first.getData(), (int) first.getSize()));
    EXPECT_EQ (chunkOf (*target.model), first);
    ASSERT_TRUE (target.model->loadStateChunk (first.getData(), (int) first.getSize()));
    EXPECT_EQ (chunkOf (*target.model), first);

    Rig fresh;
    // The second round trip uses a model that nothing was set on, which covers the values a model
    // starts with.
    const auto generated = chunkOf (*fresh.model);
    Rig generatedTarget;
    ASSERT_TRUE (generatedTarget.model->loadStateChunk (generated.getData(), (int) generated.getSize()));
    EXPECT_EQ (chunkOf (*generatedTarget.model), generated);

    // Equal bytes alone would also result if the writer left a setting out altogether. The getters
    // show that the changed values really arrived in the second model.
    auto& m = *target.model;
    EXPECT_EQ (m.getNumGategridBlocks(), 12);
    EXPECT_EQ (m.getGategridMode(), KSManager::GategridMode::poly);
    EXPECT_EQ (m.getGategridComplexity(), KSManager::GategridComplexity::low);
    EXPECT_EQ (m.getGategridInfinityMode(), KSInfinityMode::disintegration);
    EXPECT_EQ (m.getGategridInfinitySteps(), 3);
    EXPECT_TRUE (m.isGategridInfinityActive());
    EXPECT_EQ (m.getGategridInfinitySubdivision(), 4);
    EXPECT_EQ (m.getGlobalOctaveState(), 3);
    EXPECT_EQ (m.getGlobalPlaybackSpeedMultiplier(), 2.0);
    EXPECT_FALSE (m.getLinkGategridRandomizationToMainRandom());
    EXPECT_TRUE (m.getLinkRootGhostFillRandomizationToMainRandom());
    EXPECT_EQ (m.getSelectedRiffsMask(), 0b010100);
    EXPECT_EQ (m.getSelectedRiff(), 2);
    EXPECT_EQ (m.getEditorWidth(), 1300);
    EXPECT_EQ (m.getEditorHeight(), 900);
    EXPECT_EQ (m.getLockMode(), KSLockMode::lockEditing);
    EXPECT_EQ (m.getDiceMode(), KSDiceMode::remix);
    EXPECT_FALSE (m.getLockKeyAndScale());

    for (int i = 0; i < numLanes; ++i)
        EXPECT_EQ (target.lane (i).getShuffle(), 10 + 7 * i);
}

TEST (KSManagerState, aPresetLoadLeavesThePerInstanceSettingsAlone)
{
    Rig source;
    changeSettings (*source.model);
    const auto preset = presetOf (*source.model);

    Rig target;
    auto& m = *target.model;
    // The size differs from the source's 1300 x 900, and the modes differ from the defaults that a
    // full load gives to missing settings. A preset load that reset them would therefore show
    // below.
    m.setEditorSize (1111, 777, false);
    m.setLockMode (KSLockMode::lockEditing);
    m.setDiceMode (KSDiceMode::remix);
    m.setLockKeyAndScale (false);
    // Throws away the events caused by the setters above, among which a size change could
    // otherwise be taken for an effect of the load.
    target.listener.take();

    load (m, preset, true);

    EXPECT_EQ (m.getNumGategridBlocks(), 12);
    EXPECT_EQ (m.getGlobalOctaveState(), 3);
    EXPECT_EQ (m.getSelectedRiffsMask(), 0b010100);

    EXPECT_EQ (m.getEditorWidth(), 1111);
    EXPECT_EQ (m.getEditorHeight(), 777);
    EXPECT_EQ (m.getLockMode(), KSLockMode::lockEditing);
    EXPECT_EQ (m.getDiceMode(), KSDiceMode::remix);
    EXPECT_FALSE (m.getLockKeyAndScale());

    // The event text includes its arguments, so a search for the name catches a size event
    // whatever numbers it carries.
    for (const auto& event : target.listener.take())
        EXPECT_EQ (event.find ("editorSizeChanged"), std::string::npos) << event;
}

TEST (KSManagerState, aFullChunkWithoutGenreTagsFailsChangesNothingAndQueuesPopupNine)
{
    Rig source;
    changeSettings (*source.model);
    // A preset read in full mode serves as the incomplete state: its lanes and shared settings are
    // sound, but the instance part is missing. Since the source's settings were changed, anything
    // applied before the failure would alter the snapshot.
    const auto preset = presetOf (*source.model);

    Rig target;
    const auto before = chunkOf (*target.model);
    target.listener.take();

    try
    {
        load (*target.model, preset, false);
        // Reached only when no exception came. FAIL records the failure and returns from the test,
        // so the checks below do not run on a model that has been changed.
        FAIL() << "a full-mode load needs selectedGenreRandomTags";
    }
    catch (const tarn::SerializationElementNotFoundError& e)
    {
        EXPECT_STREQ (e.what(), "element not found");
    }

    EXPECT_EQ (chunkOf (*target.model), before);
    EXPECT_TRUE (target.listener.take().empty());

    // The host's path: the chunk is no version-1 XML either, so the user is told.
    auto& popups = target.model->getPopupController().messages;
    // A reference to the live list, so the later checks see what the load adds. It is cleared
    // first so that the count of one refers to that load alone.
    popups.clear();
    EXPECT_FALSE (target.model->loadStateChunk (preset.getData(), (int) preset.getSize()));
    ASSERT_EQ (popups.size(), 1u);
    EXPECT_EQ (popups.front().type, KSPopupType::newerVersionState);
    EXPECT_TRUE (popups.front().text.isEmpty());
    EXPECT_FALSE (popups.front().resultCallback);
    EXPECT_EQ (chunkOf (*target.model), before);
}

TEST (KSManagerState, aDamagedLastLaneLeavesEveryLaneAndSettingAsItWas)
{
    Rig source;
    makeLanesDistinct (source);
    changeSettings (*source.model);
    auto chunk = chunkOf (*source.model);

    // Make the notes object of lane 5 claim more bytes than its lane holds: lanes 0-4 and
    // every setting before it would read well.
    {
        // The reader works on the chunk's own memory and is used only to find positions. The scope
        // ends it before the altered chunk is loaded.
        juce::MemoryInputStream in (chunk, false);
        const tarn::Reader reader (in);
        const auto laneItem = reader.getItemDescriptor (id ("sequencer-5"));
        // The position of a nested element counts from the start of the whole chunk, not from its
        // lane, which is why it can be added to the chunk's address below.
        const auto notes = reader.getObject (id ("sequencer-5")).getItemDescriptor (id ("notes"));
        ASSERT_TRUE (laneItem.isObject() && notes.isObject());

        // Going back 14 bytes reaches the start of the object's header; going forward 5 passes the
        // 4-byte id and the type byte and lands on the 8-byte size. The stored claim of 0xfffff is
        // 1048575 bytes.
        auto* sizeField = static_cast<std::uint8_t*> (chunk.getData()) + notes.payloadPosition - 14 + 5;
        tarn::SerializationV2Detail::storeLE (sizeField, std::uint64_t { 0xfffff });
    }

    Rig target;
    // An empty action still counts as one undo step. It is put there so that the last check can
    // tell a history left alone from one that was cleared.
    target.model->getActionManager().startAction();
    target.model->getActionManager().endAction();
    const auto before = chunkOf (*target.model);
    target.listener.take();
    // The setup may have notified the host already, so the counter starts again from zero just
    // before the loads.
    target.owner.hostStateUpdates = 0;

    // The same damage goes through both modes and then the host's path: the first two throw, the
    // third turns the failure into false. The checks below cover the three attempts together.
    EXPECT_THROW (load (*target.model, chunk, false), tarn::SerializationFormatError);
    EXPECT_THROW (load (*target.model, chunk, true), tarn::SerializationFormatError);
    EXPECT_FALSE (target.model->loadStateChunk (chunk.getData(), (int) chunk.getSize()));

    EXPECT_EQ (chunkOf (*target.model), before);
    EXPECT_TRUE (target.listener.take().empty());
    EXPECT_EQ (target.owner.hostStateUpdates.load(), 0);
    EXPECT_EQ (target.model->getActionManager().getNumUndoSteps(), 1u);
}

TEST (KSManagerState, damagedAndTruncatedChunksLoadWholeOrNotAtAll)
{
    Rig source;
    makeLanesDistinct (source);
    changeSettings (*source.model);
    const auto chunk = chunkOf (*source.model);

    Rig target;
    int refused = 0;

    // Samples the chunk at every 331st byte from offset 18, which keeps the number of loads small
    // while still reaching lanes, settings and the trailer. Each offset serves twice, as the place
    // to damage and as the length of a cut chunk.
    for (std::size_t offset = 18; offset < chunk.getSize(); offset += 331)
    {
        // The first mask inverts all eight bits of the byte, the second flips a single one, so
        // both gross and slight changes are tried at each place.
        for (const std::uint8_t mask : { std::uint8_t { 0xff }, std::uint8_t { 0x40 } })
        {
            auto damaged = chunk;
            static_cast<std::uint8_t*> (damaged.getData())[offset] ^= mask;
            // Taken anew on each pass, because a tolerated load before this one may have changed
            // the target legitimately.
            const auto before = chunkOf (*target.model);

            // Damage the reader tolerates (a value rather than the structure) loads whole.
            if (target.model->loadStateChunk (damaged.getData(), (int) damaged.getSize()))
                continue;

            ++refused;
            ASSERT_EQ (chunkOf (*target.model), before) << "offset " << offset << " mask " << (int) mask;
        }

        // Taken again for the cut chunk, since either mask may have loaded. Unlike a damaged byte,
        // a missing end is never tolerated here.
        const auto before = chunkOf (*target.model);
        const auto cut = juce::MemoryBlock (chunk.getData(), offset);
        EXPECT_FALSE (target.model->loadStateChunk (cut.getData(), (int) cut.getSize()));
        ASSERT_EQ (chunkOf (*target.model), before) << "cut at " << offset;
    }

    // Guards the loop itself: if nearly all the damage were tolerated, the check for an unchanged
    // model would hardly ever run. Cut chunks are not counted in this number.
    EXPECT_GT (refused, 10) << "of " << chunk.getSize() / 331 * 2;
}

TEST (KSManagerState, missingInstanceSettingsTakeTheirDefaults)
{
    Rig source;
    // The least that these tests load in full mode: lanes, performance manager, MIDI manager and
    // an empty tag table. The optional settings are absent, so what the model shows for them
    // afterwards is a default or its earlier value.
    const auto bare = customState (*source.model, [&source] (Writer& w)
    {
        writeMidiManager (*source.model, w);
        writeNoGenreTags (w);
    });

    Rig target;
    auto& m = *target.model;
    // None of these is the default, so the load has to act on the lock and dice modes and the
    // key-and-scale lock, and has to leave the editor size alone.
    m.setEditorSize (1111, 777, false);
    m.setLockMode (KSLockMode::lockEditing);
    m.setDiceMode (KSDiceMode::remix);
    m.setLockKeyAndScale (false);

    const auto content = contentOf (m, bare, false);
    EXPECT_EQ (content.loadedPreset, "FZero State");

    for (const auto& riff : content.loadedRiffs)
        EXPECT_TRUE (riff.isEmpty());

    EXPECT_TRUE (content.selectedGenreRandomTags.empty());

    target.listener.take();
    load (m, bare, false);

    // Missing lock and dice modes are 0, a missing key-and-scale lock is on, and the editor
    // size is told again at its current value.
    EXPECT_EQ (m.getLockMode(), KSLockMode::normalEditing);
    EXPECT_EQ (m.getDiceMode(), KSDiceMode::random);
    EXPECT_TRUE (m.getLockKeyAndScale());
    EXPECT_EQ (m.getEditorWidth(), 1111);
    EXPECT_EQ (m.getEditorHeight(), 777);

    const auto events = target.listener.take();
    // The event is expected although the size did not change, so an editor that listens is told to
    // apply it again.
    EXPECT_NE (std::find (events.begin(), events.end(), "editorSizeChanged(1111,777)"), events.end());
}

TEST (KSManagerState, storedInstanceSettingsAreReadInTheirOwnFormOnly)
{
    Rig source;

    const auto stored = customState (*source.model, [&source] (Writer& w)
    {
        writeMidiManager (*source.model, w);
        w.addProperty (id ("loadedPreset"), juce::String ("FBright Lights"));
        w.addProperty (id ("sequencerLoadedRiff-3"), juce::String ("UMy Riff"));
        // The number 1 would be lockEditing if the tag were ignored. The result below is
        // normalEditing, so a value of the wrong tag counts as missing.
        w.addProperty (id ("lockMode"), std::uint8_t { 1 });                  // not an enumeration
        w.addProperty (id ("diceMode"), static_cast<KSDiceMode> (9));         // names no mode
        // An editor size that cannot be read has no default of its own: the width stays at the
        // 1111 set on the target.
        w.addProperty (id ("editorSize"), juce::String ("800x600"));          // not a pair
        w.addStructuredData (id ("selectedGenreRandomTags"),
                             [] (std::size_t row) { return std::tuple<std::uint8_t> { std::uint8_t (row == 0 ? 2 : 5) }; }, 2);
        w.addProperty (id ("keyScaleLock"), false);
    });

    Rig target;
    auto& m = *target.model;
    // The modes start away from their defaults, so the normal and random modes found after the
    // load must come from it.
    m.setEditorSize (1111, 777, false);
    m.setLockMode (KSLockMode::lockEditing);
    m.setDiceMode (KSDiceMode::remix);

    const auto content = contentOf (m, stored, false);
    EXPECT_EQ (content.loadedPreset, "FBright Lights");
    EXPECT_EQ (content.loadedRiffs[3], "UMy Riff");
    EXPECT_TRUE (content.loadedRiffs[2].isEmpty());
    EXPECT_EQ (content.selectedGenreRandomTags, (std::vector<std::uint8_t> { 2, 5 }));

    load (m, stored, false);
    EXPECT_EQ (m.getLockMode(), KSLockMode::normalEditing);
    EXPECT_EQ (m.getDiceMode(), KSDiceMode::random);
    EXPECT_EQ (m.getEditorWidth(), 1111);
    EXPECT_FALSE (m.getLockKeyAndScale());

    // The genre tags must be structured data.
    const auto wrongTags = customState (*source.model, [&source] (Writer& w)
    {
        // The MIDI manager is written properly so that the tags are the only thing wrong. The
        // error is then one of type, not of a missing element.
        writeMidiManager (*source.model, w);
        w.addProperty (id ("selectedGenreRandomTags"), true);
    });
    // The snapshot follows a successful load, so it holds that load's values, and the refused one
    // must leave them standing.
    const auto before = chunkOf (m);
    EXPECT_THROW (load (m, wrongTags, false), tarn::SerializationElementTypeError);
    EXPECT_EQ (chunkOf (m), before);
}

TEST (KSManagerState, theMaskDecidesTheSelectionWhenItIsAnUnsignedSmallProperty)
{
    Rig source;

    // The stored elements, then the mask and selected lane expected from them.
    struct Case
    {
        const char* name;
        std::function<void (Writer&)> write;
        std::uint8_t mask;
        std::uint8_t riff;
    };

    const std::vector<Case> cases {
        { "mask wins", [] (Writer& w)
          {
              // All mode and riff 4 are both overruled by the mask. It has bits 3 and 4 set, and
              // the lowest, 3, becomes the selected riff.
              w.addProperty (id ("allMode"), true);
              w.addProperty (id ("selectedRiff"), std::uint8_t { 4 });
              w.addProperty (id ("selectedRiffsMask"), std::uint8_t { 0b011000 });
          }, 0b011000, 3 },
        { "no mask", [] (Writer& w)
          {
              // Without a mask the selection is built from the riff: lane 3 gives 1 shifted left
              // by 3, which is 0b001000.
              w.addProperty (id ("allMode"), false);
              w.addProperty (id ("selectedRiff"), std::uint8_t { 3 });
          }, 0b001000, 3 },
        { "mask of another tag", [] (Writer& w)
          {
              // A signed 3 would select lanes 0 and 1 if it were taken as a mask. Its tag rules it
              // out, so riff 5 decides and gives 0b100000.
              w.addProperty (id ("allMode"), false);
              w.addProperty (id ("selectedRiff"), std::uint8_t { 5 });
              w.addProperty (id ("selectedRiffsMask"), std::int32_t { 3 });
          }, 0b100000, 5 },
        // All mode (the default), then lane 0 as the only selected lane.
        { "nothing stored", [] (Writer&) {}, 0b000001, 0 },
    };

    for (const auto& c : cases)
    {
        Rig target;
        // No case expects lane 2, so a load that left the selection alone would fail in each of
        // them.
        target.model->setSelectedRiff (2);
        // Preset mode, because these states contain no MIDI manager and no genre tags, which a
        // full load would ask for.
        load (*target.model, customState (*source.model, c.write), true);

        EXPECT_EQ (target.model->getSelectedRiffsMask(), c.mask) << c.name;
        EXPECT_EQ (target.model->getSelectedRiff(), c.riff) << c.name;
        // All mode corresponds to an empty mask. The four expected masks each have a bit set, so
        // all mode has to be off in every case, even where it was stored as true.
        EXPECT_EQ (target.model->isAllMode(), c.mask == 0) << c.name;
    }
}

TEST (KSManagerState, aLoadKeepsEveryLanesOwnStepsAndBendsAndTakesTheGlobalLanesFromLaneZero)
{
    Rig source;
    makeLanesDistinct (source);
    const auto chunk = chunkOf (*source.model);
    // Copies taken from the source, so the expected values do not depend on the model that is
    // loaded.
    const auto firstSteps = source.lane (0).getSteps();
    const auto firstBends = source.lane (0).getBends();

    std::vector<KSStepArray> steps;
    std::vector<KSBendList> bends;

    for (int i = 0; i < numLanes; ++i)
    {
        steps.push_back (source.lane (i).getSteps());
        bends.push_back (source.lane (i).getBends());
    }

    // Makes sure the comparison can fail: lane 3 must differ from lane 0 at the step it changed,
    // and lane 4 without bends from lane 0 with two. If they were equal, a load that copied lane 0
    // everywhere would go unnoticed.
    ASSERT_NE (steps[3][3].volume, firstSteps[3].volume);
    ASSERT_NE (bends[4], firstBends);

    Rig target;
    ASSERT_TRUE (target.model->loadStateChunk (chunk.getData(), (int) chunk.getSize()));

    for (int i = 0; i < numLanes; ++i)
    {
        EXPECT_TRUE (target.lane (i).getSteps() == steps[(std::size_t) i]) << "lane " << i;
        EXPECT_EQ (target.lane (i).getBends(), bends[(std::size_t) i]) << "lane " << i;
    }

    // The model-wide volume and density have no element of their own in the state, so after a load
    // they are expected to follow lane 0, step by step.
    for (std::size_t s = 0; s < numLaneSteps; ++s)
    {
        EXPECT_EQ (target.model->getGlobalVolume (s), firstSteps[s].volume);
        EXPECT_EQ (target.model->getGlobalDensity (s), firstSteps[s].density);
    }

    EXPECT_EQ (target.model->getGlobalBends(), firstBends);
}

TEST (KSManagerState, aBinaryLoadLeavesTheUndoHistoryAlone)
{
    Rig source;
    const auto chunk = chunkOf (*source.model);

    Rig target;
    auto& history = target.model->getActionManager();
    // Records one real edit as a single undo step. A full load and then a preset load follow, and
    // neither may add a step or clear this one.
    history.startAction();
    target.lane (0).setShuffle (99, true);
    history.endAction();

    ASSERT_TRUE (target.model->loadStateChunk (chunk.getData(), (int) chunk.getSize()));
    load (*target.model, presetOf (*source.model), true);
    EXPECT_EQ (history.getNumUndoSteps(), 1u);
}

//==============================================================================
TEST (KSManagerState, aVersionOneChunkLoadsThroughTheHostPath)
{
    const auto xml = juce::parseXML (juce::File (OSTREL_TEST_DATA_DIR).getChildFile ("state-v1/state-v1.xml"));
    // A missing or unreadable data file gives a null pointer; stopping here avoids dereferencing
    // it below.
    ASSERT_NE (xml, nullptr);

    juce::MemoryBlock chunk;
    // Wraps the XML in JUCE's binary form, the one a host hands back for a state that was saved as
    // XML.
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);

    Rig target;
    auto& m = *target.model;
    // Puts one step in the history so that the zero checked later means the load cleared it. A
    // binary load keeps the history, a full version-1 load does not.
    m.getActionManager().startAction();
    m.getActionManager().endAction();

    ASSERT_TRUE (m.loadStateChunk (chunk.getData(), (int) chunk.getSize()));
    EXPECT_EQ (target.lane (0).getShuffle(), 25);
    EXPECT_EQ (target.lane (4).getShuffle(), 40);
    EXPECT_EQ (m.getSelectedRiff(), 3);
    EXPECT_EQ (m.getSelectedRiffsMask(), 0b001000);
    EXPECT_FALSE (m.isAllMode());
    EXPECT_EQ (m.getEditorWidth(), 1200);
    EXPECT_EQ (m.getEditorHeight(), 800);
    EXPECT_EQ (m.getLockMode(), KSLockMode::lockEditing);
    EXPECT_EQ (m.getDiceMode(), KSDiceMode::remix);
    EXPECT_EQ (m.getActionManager().getNumUndoSteps(), 0u);
    EXPECT_TRUE (m.getPopupController().messages.empty());

    // Every lane takes lane 0's volumes, as after a binary load.
    for (int i = 1; i < numLanes; ++i)
        EXPECT_EQ (target.lane (i).getSteps()[0].volume, target.lane (0).getSteps()[0].volume);
}

TEST (KSManagerState, aVersionOneStateOfAnotherVersionIsRefusedAndChangesNothing)
{
    Rig target;
    const auto before = chunkOf (*target.model);

    // One state names version 2, the other names none, and both are refused. They carry a riff and
    // the first a shuffle as well, which would show in the snapshot if anything were applied
    // before the version check.
    for (const auto* text : { "<KestrovaOstrel_State v=\"2\" selectedRiff=\"3\"><Sequencer0 shuffle=\"9\"/></KestrovaOstrel_State>",
                              "<KestrovaOstrel_State selectedRiff=\"3\"/>" })
    {
        const auto xml = juce::parseXML (juce::String (text));
        ASSERT_NE (xml, nullptr);
        EXPECT_FALSE (target.model->loadStateCompat (xml.get(), false)) << text;
        EXPECT_EQ (chunkOf (*target.model), before) << text;
    }

    // Without a document the call returns false, just as for a version it does not accept.
    EXPECT_FALSE (target.model->loadStateCompat (nullptr, false));

    // Through the host path it becomes popup 9.
    const auto xml = juce::parseXML (juce::String ("<KestrovaOstrel_State v=\"3\"/>"));
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    EXPECT_FALSE (target.model->loadStateChunk (chunk.getData(), (int) chunk.getSize()));
    // A count of one also shows that the direct refusals above queued nothing: the popup belongs
    // to the host's path, not to loadStateCompat.
    ASSERT_EQ (target.model->getPopupController().messages.size(), 1u);
    EXPECT_EQ (target.model->getPopupController().messages.front().type, KSPopupType::newerVersionState);
}

TEST (KSManagerState, aVersionOnePresetChangesOnlyLanesAndSelection)
{
    // The lock mode is included on purpose. Preset mode has to ignore it, while the full load of
    // the same document further down has to apply it.
    const auto xml = juce::parseXML (juce::String ("<KestrovaOstrel_State v=\"1\" selectedRiff=\"4\" lock-mode=\"1\">"
                                                   "<SEQUENCER2 shuffle=\"33\"/></KestrovaOstrel_State>"));
    ASSERT_NE (xml, nullptr);

    Rig target;
    auto& m = *target.model;
    m.setEditorSize (1111, 777, false);
    m.getActionManager().startAction();
    m.getActionManager().endAction();

    EXPECT_TRUE (m.loadStateCompat (xml.get(), true));
    EXPECT_EQ (target.lane (2).getShuffle(), 33);
    EXPECT_EQ (m.getSelectedRiff(), 4);
    EXPECT_EQ (m.getEditorWidth(), 1111);
    EXPECT_EQ (m.getLockMode(), KSLockMode::normalEditing);
    // The step made above is still there, because in preset mode a version-1 load leaves the
    // history alone; the full load below empties it.
    EXPECT_EQ (m.getActionManager().getNumUndoSteps(), 1u);

    // In full mode a state without an editor size opens the editor at 1024 x 768.
    EXPECT_TRUE (m.loadStateCompat (xml.get(), false));
    EXPECT_EQ (m.getEditorWidth(), 1024);
    EXPECT_EQ (m.getEditorHeight(), 768);
    EXPECT_EQ (m.getLockMode(), KSLockMode::lockEditing);
    EXPECT_EQ (m.getActionManager().getNumUndoSteps(), 0u);
}

TEST (KSManagerState, theWrittenPluginVersionIsTheProjectVersionOfTheBuild)
{
    // The version given to project() in CMake, the generated constant and the state agree.
    EXPECT_STREQ (KSProjectInfo::versionString, OSTREL_CMAKE_PROJECT_VERSION);

    // Splits at the dots with no quote characters. The count is checked first, so that the three
    // indexes below stand for real parts.
    const auto parts = juce::StringArray::fromTokens (KSProjectInfo::versionString, ".", {});
    ASSERT_EQ (parts.size(), 3);
    // One byte each for minor and patch with the major number above them: 4.1.0 becomes 0x040000 |
    // 0x000100 | 0, or 0x040100. A minor or patch number above 255 would run into its neighbour.
    EXPECT_EQ (KSProjectInfo::versionNumber, (parts[0].getIntValue() << 16) | (parts[1].getIntValue() << 8) | parts[2].getIntValue());
    // Written out as a literal, so it has to be raised with each new project version, together
    // with the trailer bytes in the element table test.
    EXPECT_EQ (KSProjectInfo::versionNumber, 0x040100);
    EXPECT_EQ (KSManager::stateWriterVersionNumber, KSProjectInfo::versionNumber);
}

//==============================================================================
namespace
{
    /** The chunk with the payload of the element at path overwritten by bytes of the same
        width (a stored value changed in place; sizes and checksums stay right).
    */
    juce::MemoryBlock patched (juce::MemoryBlock chunk, const tarn::ElementId& path, const std::vector<std::uint8_t>& bytes)
    {
        // The chunk was passed by value, so the patch below changes this copy and the caller's
        // block can be used again for the next case.
        juce::MemoryInputStream in (chunk, false);
        const tarn::Reader reader (in);
        const auto item = reader.getItemDescriptor (path);
        EXPECT_TRUE (item.found);
        // EXPECT is used because ASSERT needs a function returning void. The widths have to agree:
        // a longer replacement would run into the next element, a shorter one would leave old
        // bytes behind.
        EXPECT_EQ (item.getPayloadSize(), bytes.size());
        std::memcpy (static_cast<std::uint8_t*> (chunk.getData()) + item.payloadPosition, bytes.data(), bytes.size());
        return chunk;
    }

    // The payload of a stored pair: two little-endian 32-bit numbers, the first at byte 0 and the
    // second at byte 4. The cast keeps the bit pattern of negative numbers, so -5 becomes fb ff ff
    // ff.
    std::vector<std::uint8_t> int32Bytes (std::int32_t a, std::int32_t b)
    {
        std::vector<std::uint8_t> bytes (8);
        tarn::SerializationV2Detail::storeLE (bytes.data(), (std::uint32_t) a);
        tarn::SerializationV2Detail::storeLE (bytes.data() + 4, (std::uint32_t) b);
        return bytes;
    }
}

TEST (KSManagerState, storedValuesOutsideTheirRangeAreNotKeptNorSavedAgain)
{
    Rig source;
    auto& s = *source.model;
    // These settings start in range and are known, so each case below departs from a good state in
    // one value only.
    s.setGategridPlayMode (KSManager::GategridMode::mono);
    s.setGategridComplexity (KSManager::GategridComplexity::medium);
    s.setGategridInfinityState (KSInfinityMode::grow, 3, true);
    s.setEditorSize (1200, 900, false);
    source.lane (0).setOctaveState (3, false, false);

    // A state as a load leaves it (every lane sharing lane 0's step values), so that it
    // comes back from a load byte for byte.
    const auto written = chunkOf (s);
    Rig loaded;
    ASSERT_TRUE (loaded.model->loadStateChunk (written.getData(), (int) written.getSize()));
    const auto good = chunkOf (*loaded.model);

    // A path of two ids, because the octave state lies inside the lane's object and not at the
    // root.
    const tarn::ElementId laneOctave { id ("sequencer-0"), id ("octaveState") };

    // A mode that names nothing counts as missing: the model keeps what it had (a new
    // model's modes come from the stored settings, so the case asks the target).
    using Kept = std::function<std::vector<std::uint8_t> (const KSManager&)>;
    // The expected payload is a function of the target, as some cases depend on the model's own
    // starting value. This wrapper covers the others: it ignores the model and returns fixed
    // bytes.
    const auto fixed = [] (std::vector<std::uint8_t> bytes) -> Kept { return [bytes] (const KSManager&) { return bytes; }; };
    const Kept currentMode = [] (const KSManager& m) { return std::vector<std::uint8_t> { (std::uint8_t) m.getGategridMode() }; };
    const Kept currentComplexity = [] (const KSManager& m) { return std::vector<std::uint8_t> { (std::uint8_t) m.getGategridComplexity() }; };
    const Kept currentInfinityMode = [] (const KSManager& m) { return std::vector<std::uint8_t> { (std::uint8_t) m.getGategridInfinityMode() }; };

    struct Case
    {
        const char* what;
        tarn::ElementId path;
        std::vector<std::uint8_t> stored;
        Kept kept; // the payload saved again
    };

    // Each row gives the bytes put in and those expected in the next save. Width and height are
    // limited separately: -5 x 900 becomes 256 x 900, and the largest integers become 4096 x 2304.
    // An octave state of 5 or 255 becomes 2 rather than the nearest end of a range, and 0xff as a
    // mode is -1 in a signed byte.
    const Case cases[] = {
        { "gategrid mode 7",          id ("gategridMode"), { 7 },    currentMode },
        { "gategrid mode -1",         id ("gategridMode"), { 0xff }, currentMode },
        { "gategrid complexity 99",   id ("gategridComplexity"), { 99 }, currentComplexity },
        { "gategrid infinity mode 9", id ("gategridInfinityMode"), { 9 }, currentInfinityMode },
        { "lane octave 255",          laneOctave, { 0xff }, fixed ({ 2 }) },
        { "lane octave 5",            laneOctave, { 5 }, fixed ({ 2 }) },
        { "editor width negative",    id ("editorSize"), int32Bytes (-5, 900), fixed (int32Bytes (256, 900)) },
        { "editor height negative",   id ("editorSize"), int32Bytes (1200, -1), fixed (int32Bytes (1200, 144)) },
        { "editor size INT_MAX",      id ("editorSize"), int32Bytes (INT_MAX, INT_MAX), fixed (int32Bytes (4096, 2304)) },
        { "editor size INT_MIN",      id ("editorSize"), int32Bytes (INT_MIN, INT_MIN), fixed (int32Bytes (256, 144)) },
    };

    for (const auto& c : cases)
    {
        // Adds the case's name to any failure in this pass, which the byte comparison would not
        // reveal by itself.
        SCOPED_TRACE (c.what);
        const auto damaged = patched (good, c.path, c.stored);

        Rig target;
        // Asked before the load, while the target still has its own modes. Asked afterwards, it
        // would return whatever the load had left and the check would prove nothing.
        const auto kept = c.kept (*target.model);
        ASSERT_TRUE (target.model->loadStateChunk (damaged.getData(), (int) damaged.getSize()));

        // The model saves exactly the source state with the mended value: the value kept is
        // in range, and every other value came through.
        EXPECT_EQ (chunkOf (*target.model), patched (good, c.path, kept));
    }

    // What the model kept, read back directly.
    Rig target;
    const auto octave255 = patched (good, laneOctave, { 0xff });
    ASSERT_TRUE (target.model->loadStateChunk (octave255.getData(), (int) octave255.getSize()));
    EXPECT_EQ (target.lane (0).getOctaveState(), 2);
    // The neighbouring complexity still arrives from the patched chunk, so mending one value does
    // not cost the load the rest.
    EXPECT_EQ (target.model->getGategridComplexity(), KSManager::GategridComplexity::medium);
}
