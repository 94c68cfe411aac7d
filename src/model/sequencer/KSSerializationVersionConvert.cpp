/*
 * Recognises version-1 XML state and rewrites it as a binary version-2 stream. The file overload
 * of convertToCurrentVersion() loads the bytes and hands them to the memory overload, which asks
 * getCurrentVersion() and runs convertV1ToV2() only for version 1. That function parses the XML,
 * writes the root properties and calls writeLane() once per lane, which writes the lane's settings
 * and its steps, notes, bends and dice objects. A value missing from the XML is either replaced by
 * a default given where it is read or left out, so that the lane reader's own default applies.
 * Detection consumes the stream, so it has to be rewound before the conversion.
 */
#include "model/sequencer/KSSerializationVersionConvert.h"

#include "model/sequencer/KSBendPattern.h"
#include "model/sequencer/KSCheckedXml.h"
#include "model/sequencer/KSGlobal.h"
#include "model/sequencer/KSNotePattern.h"
#include "model/sequencer/KSSequencerTypes.h"
#include "model/sequencer/KSStateV1Values.h"
#include "model/sequencer/KSStepPattern.h"
#include "KSProjectInfo.h"
#include "serialization/tarn/Tarn.h"

#include <algorithm>
#include <array>
#include <memory>

namespace
{
    using Writer = tarn::Writer<tarn::SerializationV2Detail::ImmediateWriterBackend>;
    using KSStateV1Values::integer8Attribute;
    using KSStateV1Values::integerAttribute;

    /** The rest of the stream as XML, through the byte check (a damaged file can make JUCE
        7.0.5's parser loop for ever); nothing when it is refused or does not parse.
    */
    std::unique_ptr<juce::XmlElement> readCheckedXml (juce::InputStream& input)
    {
        // Reading starts at the stream's current position, so whoever has already read from it
        // must rewind first, as getCurrentVersion() and the memory overload do.
        juce::MemoryBlock bytes;
        input.readIntoMemoryBlock (bytes);
        return KSCheckedXml::parse (bytes);
    }

    /** Looked up by getCurrentVersion(); no writer of the program stores it. */
    constexpr std::uint32_t formatVersionId = 0xf13d3383;

    // Root properties.
    constexpr auto pluginNameId = tarn::idOf ("plugin");
    constexpr auto stateVersionId = tarn::idOf ("stateVersion");
    constexpr auto pluginVersionId = tarn::idOf ("pluginVersion");
    constexpr std::uint32_t genreTagsId = 0x0630d5c9;      // the preset's three genre tags
    constexpr std::uint32_t emptyLanesId = 0x89dfe979;     // the six per-lane empty flags
    constexpr auto allModeId = tarn::idOf ("allMode");
    constexpr auto selectedRiffId = tarn::idOf ("selectedRiff");

    // Stops the build when a property name or tarn::idOf() changes in a way that would give these
    // properties other ids than the ones readers look up.
    static_assert (pluginNameId == 0x13ba397a && stateVersionId == 0x76d28a1a && pluginVersionId == 0xf4c12f06);

    // The index is the lane number: convertV1ToV2() pairs entry 0 with the element "Sequencer0"
    // and so on, so reordering the entries would swap lanes.
    constexpr std::array<std::uint32_t, 6> laneIds {
        tarn::idOf ("sequencer-0"), tarn::idOf ("sequencer-1"), tarn::idOf ("sequencer-2"),
        tarn::idOf ("sequencer-3"), tarn::idOf ("sequencer-4"), tarn::idOf ("sequencer-5")
    };

    static_assert (laneIds[0] == 0xb3075f6b && laneIds[4] == 0xb70765b7);

    // Lane properties and children.
    constexpr auto modeId = tarn::idOf ("mode");
    constexpr auto stepsCountId = tarn::idOf ("stepsCount");
    constexpr auto quantizationId = tarn::idOf ("quantization");
    constexpr auto shuffleId = tarn::idOf ("shuffle");
    constexpr auto motionId = tarn::idOf ("motion");
    constexpr auto infinityModeId = tarn::idOf ("infinityMode");
    constexpr auto infinityStepsId = tarn::idOf ("infinitySteps");
    constexpr auto infinityActiveId = tarn::idOf ("infinityActive");
    constexpr auto octaveStateId = tarn::idOf ("octaveState");
    constexpr auto activeId = tarn::idOf ("active");
    constexpr auto foldActiveId = tarn::idOf ("foldActive");
    constexpr auto muteId = tarn::idOf ("mute");
    constexpr auto soloId = tarn::idOf ("solo");
    constexpr auto rangeId = tarn::idOf ("range");
    constexpr auto keyId = tarn::idOf ("key");
    constexpr auto scaleTypeId = tarn::idOf ("scaleType");
    constexpr auto stepsId = tarn::idOf ("steps");
    constexpr auto notesId = tarn::idOf ("notes");
    constexpr auto bendsId = tarn::idOf ("bends");
    constexpr auto diceId = tarn::idOf ("dice");

    // Dice properties and the two envelope dictionaries.
    constexpr auto lockPitchId = tarn::idOf ("lockPitch");
    constexpr auto lockVolumeId = tarn::idOf ("lockVolume");
    constexpr auto lockDensityId = tarn::idOf ("lockDensity");
    constexpr auto pitchRangeId = tarn::idOf ("pitchRange");
    constexpr auto volumeRangeId = tarn::idOf ("volumeRange");
    constexpr auto densityRangeId = tarn::idOf ("densityRange");
    constexpr auto rootNotesPercentId = tarn::idOf ("rootNotesPercent");
    constexpr auto riffComplexityId = tarn::idOf ("riffComplexity");
    constexpr auto repeatNotesId = tarn::idOf ("repeatNotes");
    constexpr auto densityStepsPercentId = tarn::idOf ("densityStepsPercent");
    constexpr std::uint32_t velocityEnvelopesId = 0x7b679ce6;
    constexpr std::uint32_t densityEnvelopesId = 0xd01fe8c7;

    /** The quantisation is stored with the enumeration tag. */
    enum class StoredNoteLength : std::uint8_t {};

    // The version of the program doing the conversion, not of the one that saved the XML.
    constexpr std::int32_t pluginVersion = KSProjectInfo::versionNumber;

    /** A dice percentage from a version-1 step count: value x 100 / steps in single
        precision, truncated toward zero; 0 for a count of 0 or below.
    */
    float percentOfSteps (std::int32_t value, std::int32_t stepsCount) noexcept
    {
        // The count comes unchecked from the XML, so this guards the division as well as negative
        // counts.
        if (stepsCount <= 0)
            return 0.0f;

        // The fraction is kept here and cut off by the callers: 4 of 32 steps gives 12.5, which
        // ends up stored as 12.
        return static_cast<float> (value) * 100.0f / static_cast<float> (stepsCount);
    }

    // Limits a percentage to 0..100 and drops its fraction. The limits are tested before the cast,
    // so only values that fit are converted; the negated comparison also sends a NaN to 0.
    std::uint8_t clampedPercent (float percent) noexcept
    {
        if (! (percent > 0.0f))
            return 0;

        return percent >= 100.0f ? std::uint8_t { 100 } : static_cast<std::uint8_t> (static_cast<int> (percent));
    }

    // Reads both ends, each with its own default, and raises an end that lies below the start to
    // the start. With "pitch-start" 90 and no "pitch-end", the default 84 becomes 90 and the range
    // is empty.
    juce::Range<int> orderedRange (const juce::XmlElement& element, const char* startName, int startDefault,
                                   const char* endName, int endDefault)
    {
        const auto start = integerAttribute (element, startName, startDefault);
        const auto end = integerAttribute (element, endName, endDefault);
        return { start, std::max (start, end) };
    }

    // The dictionary itself has to be present for the dice reader; with an entry count of 0 the
    // callback has nothing to write.
    void writeEmptyDictionary (Writer& writer, std::uint32_t id)
    {
        writer.addDictionary (id, [] (std::size_t, tarn::SerializationV2Detail::FieldWriter&) {}, 0);
    }

    /** The dice object: what version 1 stored (when there is a "Dice" element), then the
        two envelope dictionaries that the dice reader requires, empty.
    */
    void writeDice (Writer& lane, const juce::XmlElement* dice, std::int32_t stepsCount)
    {
        auto writer = lane.addObject (diceId);

        // Without a "Dice" element no dice property is written, only the two dictionaries below.
        if (dice != nullptr)
        {
            const auto& e = *dice;
            writer.addProperty (lockPitchId, e.getBoolAttribute ("lock-pitch", false));
            writer.addProperty (lockVolumeId, e.getBoolAttribute ("lock-volume", false));
            writer.addProperty (lockDensityId, e.getBoolAttribute ("lock-density", false));
            writer.addProperty (pitchRangeId, orderedRange (e, "pitch-start", 48, "pitch-end", 84));
            writer.addProperty (volumeRangeId, orderedRange (e, "volume-start", 60, "volume-end", 127));
            writer.addProperty (densityRangeId, orderedRange (e, "density-start", 1, "density-end", 4));

            // These are counts of steps, not percentages. With all three missing and 32 steps, the
            // defaults give 12.5, 100 and 6.25, stored as 12, 100 and 6.
            const auto rootNotes = integerAttribute (e, "root-notes", 4);
            const auto activeNotes = integerAttribute (e, "active-notes", 32);
            const auto densitySteps = integerAttribute (e, "density-steps", 2);

            writer.addProperty (rootNotesPercentId, clampedPercent (percentOfSteps (rootNotes, stepsCount)));
            // Unlike its neighbours this value is not limited to 100: 32 active notes over 16
            // steps store 200, and results from 256 up wrap, so 32 over 8 steps (400) stores 144.
            writer.addProperty (riffComplexityId, KSStateV1Values::truncatedTo8Bits (percentOfSteps (activeNotes, stepsCount)));
            // The XML attribute has the opposite sense, hence the negation; when it is missing,
            // repeating is on.
            writer.addProperty (repeatNotesId, ! e.getBoolAttribute ("DontRepeatNotesActive", false));
            writer.addProperty (densityStepsPercentId, clampedPercent (percentOfSteps (densitySteps, stepsCount)));
        }

        writeEmptyDictionary (writer, velocityEnvelopesId);
        writeEmptyDictionary (writer, densityEnvelopesId);
    }

    void writeSteps (Writer& lane, const juce::XmlElement* stepsElement)
    {
        // The array starts zeroed, and the version-1 reader is given the full capacity rather than
        // the lane's own steps count. stepsElement is null when the lane has no "Steps" element.
        KSStepArray steps {};
        KSStepPattern::deserializePattern_V1 (steps, stepsElement, static_cast<std::uint8_t> (numLaneSteps));

        auto writer = lane.addObject (stepsId);
        KSStepPattern::serializePattern_V2 (steps, writer);
    }

    /** One lane object. A missing lane element still gets the children that the lane reader
        requires, so that every lane of the converted state loads (with its defaults).
    */
    void writeLane (Writer& writer, const juce::XmlElement* element)
    {
        // These stay null when the lane or the child is missing. The checks further down rely on
        // that to write exactly one steps object and one dice object per lane.
        const juce::XmlElement* stepsElement = nullptr;
        const juce::XmlElement* diceElement = nullptr;
        std::int32_t stepsCount = 32;

        if (element != nullptr)
        {
            const auto& e = *element;
            stepsCount = integerAttribute (e, "steps-count", 32);

            // Version 1 counted note lengths from "1/1", two below the current values.
            const auto quantization = e.hasAttribute ("quantization")
                                          ? static_cast<std::uint8_t> (integer8Attribute (e, "quantization", 0) + 2)
                                          : std::uint8_t { 11 };
            const auto shuffle = e.hasAttribute ("shuffle")
                                     ? KSStateV1Values::truncatedTo8Bits (e.getDoubleAttribute ("shuffle"))
                                     : std::uint8_t { 0 };

            // The enumerations have a fixed 8-bit underlying type, so any stored byte converts
            // without undefined behaviour; a value outside the named ones is passed on unchanged.
            writer.addProperty (modeId, static_cast<KSMode> (integer8Attribute (e, "mode", 0)));
            writer.addProperty (stepsCountId, static_cast<std::uint8_t> (stepsCount));
            // A version-1 value of 7 arrives here as 9, "1/16". A missing attribute gives 11,
            // "1/32", which is already a current value and so is not shifted by two.
            writer.addProperty (quantizationId, static_cast<StoredNoteLength> (quantization));
            writer.addProperty (shuffleId, shuffle);
            writer.addProperty (motionId, static_cast<KSMotion> (integer8Attribute (e, "motion", 0)));
            writer.addProperty (infinityModeId, KSInfinityMode::infinity);
            writer.addProperty (infinityStepsId, integer8Attribute (e, "infinity-times", 1));
            writer.addProperty (infinityActiveId, e.getBoolAttribute ("infinity", false));
            writer.addProperty (octaveStateId, integer8Attribute (e, "octave-state", 2));
            writer.addProperty (activeId, e.getBoolAttribute ("sequencer-Active", true));
            writer.addProperty (foldActiveId, e.getBoolAttribute ("fold-active", false));
            writer.addProperty (muteId, e.getBoolAttribute ("mute", false));
            writer.addProperty (soloId, e.getBoolAttribute ("solo", false));

            // Without a "Range" element the property is left out altogether; the defaults 0 and
            // 127 only fill in a missing end of an existing element.
            if (const auto* range = KSStateV1Values::findChild (e, "Range"))
                writer.addProperty (rangeId, std::pair<std::uint8_t, std::uint8_t> { integer8Attribute (*range, "start", 0),
                                                                                     integer8Attribute (*range, "end", 127) });

            if (const auto* scale = KSStateV1Values::findChild (e, "Scale"))
            {
                writer.addProperty (keyId, integer8Attribute (*scale, "key", 0));

                // Stored scale types are one higher than in version 1, so "0" becomes 1. The
                // default is already a current value and is not shifted.
                const auto type = scale->hasAttribute ("type")
                                      ? static_cast<std::uint16_t> (KSStateV1Values::parseInteger (scale->getStringAttribute ("type")) + 1)
                                      : KSGlobal::defaultScaleType;
                writer.addProperty (scaleTypeId, type);
            }

            stepsElement = KSStateV1Values::findChild (e, "Steps");
            diceElement = KSStateV1Values::findChild (e, "Dice");

            if (stepsElement != nullptr)
                writeSteps (writer, stepsElement);

            if (diceElement != nullptr)
                writeDice (writer, diceElement, stepsCount);
        }

        // What version 1 did not store but the lane reader requires.
        if (stepsElement == nullptr)
            writeSteps (writer, nullptr);

        {
            // The inner blocks end each child writer's lifetime before the next child of the same
            // lane is opened.
            auto notes = writer.addObject (notesId);
            KSNotePattern::serializePattern_V2 ({}, notes);
        }

        {
            auto bends = writer.addObject (bendsId);
            KSBendPattern::serializeBendPattern_V2 ({}, bends);
        }

        if (diceElement == nullptr)
            writeDice (writer, nullptr, stepsCount);
    }
}

//==============================================================================
std::uint8_t KSSerializationVersionConvert::getCurrentVersion (juce::InputStream& input)
{
    try
    {
        const tarn::Reader reader (input);
        // A converted stream also gives 0 here, because convertV1ToV2() writes no such property,
        // so converting the same data twice changes nothing the second time.
        return reader.getProperty (formatVersionId, std::uint8_t { 0 });
    }
    catch (const std::exception&)
    {
        // Not a binary stream (or a damaged one): perhaps version-1 XML.
    }

    // The failed binary attempt has already consumed part of the stream.
    input.setPosition (0);

    if (const auto xml = readCheckedXml (input))
        return integer8Attribute (*xml, "v", 0);

    return 0;
}

bool KSSerializationVersionConvert::convertToCurrentVersion (juce::MemoryBlock& data)
{
    // The stream reads data in place without copying it, so data must stay unchanged until the
    // conversion has finished.
    juce::MemoryInputStream input (data, false);

    if (getCurrentVersion (input) != 1)
        return false;

    input.setPosition (0);
    juce::MemoryBlock converted;

    {
        // The inner block matters: the output stream trims the memory block to the bytes actually
        // written when it is destroyed, which must happen before the swap.
        juce::MemoryOutputStream output (converted, false);
        convertV1ToV2 (input, output);
    }

    // Reached only when nothing was thrown, so a failed conversion leaves the caller's bytes
    // alone.
    data.swapWith (converted);
    return true;
}

bool KSSerializationVersionConvert::convertToCurrentVersion (const juce::File& file)
{
    juce::MemoryBlock converted;

    // Despite its name, the block first holds the original file; the memory overload then replaces
    // its contents with the converted stream.
    if (! file.existsAsFile() || ! file.loadFileAsData (converted))
        return false;

    if (! convertToCurrentVersion (converted))
        return false;

    // The original is replaced only by a complete copy of the converted bytes.
    const juce::TemporaryFile temporary (file);

    {
        // The scope closes the file before it is moved over the original, since some platforms
        // refuse to replace or move an open file.
        const std::unique_ptr<juce::FileOutputStream> out (temporary.getFile().createOutputStream (32768));

        if (out == nullptr || ! out->openedOk())
            return false;

        if (! out->write (converted.getData(), converted.getSize()))
            return false;

        // Writes are buffered, so a full disk may show only when the buffer is flushed; the status
        // is therefore checked afterwards.
        out->flush();

        if (out->getStatus().failed())
            return false;
    }

    // On any earlier return, or when this fails, the TemporaryFile destructor deletes the
    // temporary file.
    return temporary.overwriteTargetFileWithTemporary();
}

void KSSerializationVersionConvert::convertV1ToV2 (juce::InputStream& input, juce::OutputStream& output)
{
    const auto xml = readCheckedXml (input);

    // Checked before the root writer is created, so input that is refused leaves the output
    // without a single byte.
    if (xml == nullptr)
        throw tarn::SerializationFormatError();

    const auto& root = *xml;
    auto writer = tarn::createRootWriter (output);

    writer.addProperty (pluginNameId, juce::String ("Ostrel 4"));
    writer.addProperty (stateVersionId, KSGlobal::stateVersion);
    writer.addProperty (pluginVersionId, pluginVersion);

    writer.addProperty (genreTagsId, std::array<std::uint8_t, 3> { integer8Attribute (root, "t0", 0),
                                                                   integer8Attribute (root, "t1", 0),
                                                                   integer8Attribute (root, "t2", 0) });

    // Only lanes 0 to 3 have their flag read, with a missing one counting as empty; lanes 4 and 5
    // are always marked empty.
    writer.addProperty (emptyLanesId, std::array<bool, 6> { root.getBoolAttribute ("riffIsEmpty0", true),
                                                            root.getBoolAttribute ("riffIsEmpty1", true),
                                                            root.getBoolAttribute ("riffIsEmpty2", true),
                                                            root.getBoolAttribute ("riffIsEmpty3", true),
                                                            true,
                                                            true });

    writer.addProperty (allModeId, root.getBoolAttribute ("allMode", false));
    writer.addProperty (selectedRiffId, integer8Attribute (root, "selectedRiff", 0));

    // All six lane objects are written even when the XML lacks the element, because writeLane()
    // accepts null. Each lane's writer is destroyed at the end of its pass, before the next lane
    // is opened and before the root is closed.
    for (std::size_t i = 0; i < laneIds.size(); ++i)
    {
        auto lane = writer.addObject (laneIds[i]);
        writeLane (lane, KSStateV1Values::findChild (root, "Sequencer" + juce::String (static_cast<int> (i))));
    }

    writer.close();
}
