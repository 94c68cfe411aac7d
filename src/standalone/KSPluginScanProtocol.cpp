/*
 * Turns scan requests and replies into bytes and back, so that both processes share one definition
 * of the format. Requests are two zero-terminated fields and replies are XML. The reading side
 * checks lengths, encoding and markup, and shows bad input as empty fields, a null element or
 * dropped entries.
 */
#include "standalone/KSPluginScanProtocol.h"

#include "model/sequencer/KSCheckedXml.h"

#include <cstring>

std::size_t KSPluginScanProtocol::getNumStoredBytes (const juce::String& text) noexcept
{
    // What toRawUTF8() points at, up to its terminating zero (a juce::String holds no other):
    // getNumBytesAsUTF8() decodes and re-encodes every character instead, and counts fewer
    // bytes than are stored for an overlong sequence such as C0 99.
    return std::strlen (text.toRawUTF8());
}

// The format "VST3" with the file "/a.vst3" gives 4 + 1 + 7 + 1 = 13 bytes.
juce::MemoryBlock KSPluginScanProtocol::makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    juce::MemoryBlock message;
    const char zero = 0;
    message.append (formatName.toRawUTF8(), getNumStoredBytes (formatName));
    message.append (&zero, 1);
    message.append (fileOrIdentifier.toRawUTF8(), getNumStoredBytes (fileOrIdentifier));
    message.append (&zero, 1);
    return message;
}

KSPluginScanProtocol::Request KSPluginScanProtocol::readRequest (const juce::MemoryBlock& message)
{
    const auto* bytes = static_cast<const char*> (message.getData());
    const auto size = message.getSize();
    std::size_t position = 0;

    const auto nextField = [&]() -> juce::String
    {
        if (bytes == nullptr || position >= size)
            return {};

        const auto* start = bytes + position;
        // Bounded by the bytes that remain, since a message may lack its last zero.
        const auto* end = static_cast<const char*> (std::memchr (start, 0, size - position));
        const auto length = end != nullptr ? static_cast<std::size_t> (end - start) : size - position;
        // Moves on before the field is checked, so a bad first field still leaves the second
        // readable. In the 13-byte example the position goes from 0 to 5 and then to 13, the end.
        position += length + 1;

        // JUCE takes the byte count as an int; a larger length could turn negative, which fromUTF8
        // reads as "up to the terminating zero".
        if (length == 0 || length > static_cast<std::size_t> (std::numeric_limits<int>::max()) || ! juce::CharPointer_UTF8::isValidString (start, static_cast<int> (length)))
            return {};

        return juce::String::fromUTF8 (start, static_cast<int> (length));
    };

    Request request;
    request.formatName = nextField();
    request.fileOrIdentifier = nextField();
    return request;
}

juce::String KSPluginScanProtocol::makeReplyText (const juce::OwnedArray<juce::PluginDescription>& descriptions)
{
    juce::XmlElement root ("PLUGINS");

    // The root takes ownership of each released child and deletes it with itself.
    for (const auto* description : descriptions)
        root.addChildElement (description->createXml().release());

    return root.toString();
}

std::unique_ptr<juce::XmlElement> KSPluginScanProtocol::parseReply (const juce::MemoryBlock& message)
{
    return KSCheckedXml::parse (message);
}

void KSPluginScanProtocol::appendDescriptions (const juce::XmlElement& reply, juce::OwnedArray<juce::PluginDescription>& result)
{
    for (const auto* child : reply.getChildIterator())
    {
        auto description = std::make_unique<juce::PluginDescription>();

        // Only an element that loads is handed to the array; otherwise the unique pointer deletes
        // the description.
        if (description->loadFromXml (*child))
            result.add (description.release());
    }
}

bool KSPluginScanProtocol::namesFile (const juce::PluginDescription& description, const juce::String& fileOrIdentifier)
{
    const auto& listed = description.fileOrIdentifier;

    // Without this test two empty texts would count as the same file.
    if (listed.isEmpty() || fileOrIdentifier.isEmpty())
        return false;

    if (listed == fileOrIdentifier)
        return true;

    // Covers two spellings of one path, such as "/p/a.vst3/" and "/p/a.vst3". Both must be
    // absolute, because juce::File does not accept relative paths.
    return juce::File::isAbsolutePath (listed) && juce::File::isAbsolutePath (fileOrIdentifier) && juce::File (listed) == juce::File (fileOrIdentifier);
}
