#include "model/sequencer/KSCheckedXml.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace
{
constexpr std::string_view commentEnd { "-->" };
}

std::unique_ptr<juce::XmlElement> KSCheckedXml::parse (const void* data, std::size_t size, bool outerElementOnly)
{
    const auto* text = static_cast<const char*> (data);

    if (text == nullptr || size == 0 || size > static_cast<std::size_t> (std::numeric_limits<int>::max())
        || ! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (size)))
        return nullptr;

    const bool hasDeclaration = size >= 5 && std::memcmp (text, "<?xml", 5) == 0;

    const auto isControl = [] (char byte)
    {
        const auto b = static_cast<unsigned char> (byte);
        return (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7f;
    };

    const auto startsAt = [text, size] (std::size_t i, const char* what)
    {
        const auto length = std::strlen (what);
        return i + length <= size && std::memcmp (text + i, what, length) == 0;
    };

    for (std::size_t i = 0; i < size; ++i)
    {
        if (isControl (text[i]))
            return nullptr;

        if (text[i] != '<')
            continue;

        // A complete comment is safe (the parser skips it wherever it stands): its text is
        // passed over, but still checked for control characters.
        if (startsAt (i, "<!--"))
        {
            const auto* end = std::search (text + i + 4, text + size, commentEnd.begin(), commentEnd.end());

            if (end == text + size)
                return nullptr;

            if (std::any_of (text + i + 4, end, isControl))
                return nullptr;

            i = static_cast<std::size_t> (end - text) + 2;
            continue;
        }

        if (startsAt (i, "<!") || (startsAt (i, "<?") && ! (i == 0 && hasDeclaration)))
            return nullptr;
    }

    juce::XmlDocument document (juce::String::fromUTF8 (text, static_cast<int> (size)));
    return document.getDocumentElement (outerElementOnly);
}

std::unique_ptr<juce::XmlElement> KSCheckedXml::parseFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return nullptr;

    return parse (bytes);
}

std::unique_ptr<juce::XmlElement> KSCheckedXml::parseBinaryChunk (const void* data, std::size_t size)
{
    // The form of juce::AudioProcessor::copyXmlToBinary.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;

    const auto length = static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4));

    if (length <= 0)
        return nullptr;

    return parse (static_cast<const char*> (data) + 8, std::min (size - 8, static_cast<std::size_t> (length)));
}
