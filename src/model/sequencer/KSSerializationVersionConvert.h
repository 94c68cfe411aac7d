#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** Tells version-1 state (XML, whose root carries its version in the attribute "v") from
    the binary object format, and converts version 1 into a version-2 stream, so that preset
    files written by the first version keep loading.

    The converted stream holds the root properties (product name, state version, plug-in
    version, genre tags, the six per-lane empty flags, all mode, selected riff) and six lane
    objects with what version 1 stored (lane settings, range, key and scale, step records,
    dice locks, ranges and percentages), plus the children the lane and dice readers require
    (a steps object, empty notes and bends, a dice object with empty envelope dictionaries),
    so that it loads through KSSequencer::deserialize_V2() as it stands.

    No state of its own; runs on the caller's thread and touches only the streams and the
    file it is given.
*/
class KSSerializationVersionConvert
{
public:
    /** 1 for a version-1 XML document whose "v" is 1 (the attribute as an integer, cut to 8
        bits; 0 when missing), 0 for a binary stream (no writer stores the format-version
        property it looks up) and for anything that is neither. Reads the stream, from where
        it stands; leaves its position wherever reading stopped. Never fails on content.
    */
    static std::uint8_t getCurrentVersion (juce::InputStream& input);

    /** Rewrites the file in place when it holds version 1 and returns true exactly then. The
        converted bytes go to a temporary file beside it, which replaces the original only
        once it is complete: a conversion or write that fails leaves the file as it was and
        returns false. A file of any other version, or one that cannot be read, is left
        untouched (false). Errors of the conversion itself propagate (the file is untouched).
    */
    static bool convertToCurrentVersion (const juce::File& file);

    /** The same for bytes held in memory: replaces data with the converted stream when it
        holds version 1 and returns true exactly then; any other bytes stay as they are
        (false). Errors of the conversion propagate and leave data as it was.
    */
    static bool convertToCurrentVersion (juce::MemoryBlock& data);

    /** Reads a version-1 XML document from input and writes the version-2 stream to output,
        which must be seekable. Raises tarn::SerializationFormatError when the input holds
        no XML document element; writer errors propagate.
    */
    static void convertV1ToV2 (juce::InputStream& input, juce::OutputStream& output);
};
