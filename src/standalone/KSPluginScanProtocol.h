#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The messages between the plug-in scanner and its worker process (the application "Ostrel 4"
    started with the worker command line).

    - Request, one per file: the format name in UTF-8, one zero byte, the file or identifier in
      UTF-8, one zero byte. Nothing else.
    - Reply, one per request and in request order: the UTF-8 text (no terminating zero) of a
      "PLUGINS" element as juce::XmlElement::toString() writes it by default, one "PLUGIN" child
      per plug-in type found. An empty "PLUGINS" element: nothing that the worker could list.

    Pure functions; any thread.
*/
namespace KSPluginScanProtocol
{
/** The identifier of the worker command line ("--ostrelpluginscanner:<pipe>"). */
inline constexpr const char* workerCommandLineId = "ostrelpluginscanner";

/** The application that the scanner starts as its worker. */
inline constexpr const char* workerApplicationName = "Ostrel 4";

struct Request
{
    juce::String formatName;
    juce::String fileOrIdentifier;
};

/** The bytes a string's toRawUTF8() holds, without the terminating zero. */
std::size_t getNumStoredBytes (const juce::String& text) noexcept;

juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);

/** Reads a request from bytes another process made: each field ends at its zero byte or at
    the end of the message, whichever comes first; a missing field is empty. Bytes that are
    not UTF-8 give an empty field.
*/
Request readRequest (const juce::MemoryBlock& message);

/** The reply's text for the given descriptions. */
juce::String makeReplyText (const juce::OwnedArray<juce::PluginDescription>& descriptions);

inline juce::MemoryBlock makeReply (const juce::OwnedArray<juce::PluginDescription>& descriptions)
{
    const auto text = makeReplyText (descriptions);
    return { text.toRawUTF8(), getNumStoredBytes (text) };
}

/** The reply's root element (any name), or nothing when the bytes are not XML that the
    program's checked parser accepts.
*/
std::unique_ptr<juce::XmlElement> parseReply (const juce::MemoryBlock& message);

/** Whether a description that a reply lists belongs to the file or identifier asked about:
    the same text, or the same file (JUCE's formats give a file's full path).
*/
bool namesFile (const juce::PluginDescription& description, const juce::String& fileOrIdentifier);

/** Appends a description for every child of the reply that reads as one; drops the rest. */
void appendDescriptions (const juce::XmlElement& reply, juce::OwnedArray<juce::PluginDescription>& result);
} // namespace KSPluginScanProtocol
