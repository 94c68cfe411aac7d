#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/**
    Parses XML that comes from outside the program (files, packs) with JUCE 7.0.5's parser,
    after a check of its bytes: that parser reads past the end of text that is not valid
    UTF-8, and can loop for ever on processing instructions and declarations in odd places
    ("<F><?a?>x</F>"). What this program writes (juce::XmlElement::writeTo) has neither: one
    leading "<?xml ... ?>", no "<!" construct, no control character but tab, CR and LF.
    Anything else is refused before the parser sees it, except complete comments
    ("<!-- ... -->", which the parser skips safely wherever they stand).

    No state; any thread.
*/
namespace KSCheckedXml
{
    /** The document's root element (only its outer element, without children, when
        outerElementOnly), or nothing for bytes the check refuses or the parser cannot read.
    */
    std::unique_ptr<juce::XmlElement> parse (const void* data, std::size_t size, bool outerElementOnly = false);

    inline std::unique_ptr<juce::XmlElement> parse (const juce::MemoryBlock& bytes, bool outerElementOnly = false)
    {
        return parse (bytes.getData(), bytes.getSize(), outerElementOnly);
    }

    inline std::unique_ptr<juce::XmlElement> parse (const juce::String& text, bool outerElementOnly = false)
    {
        return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), outerElementOnly);
    }

    /** A file's document (nothing when it cannot be read or the check refuses it). */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);

    /** The XML that JUCE's AudioProcessor::copyXmlToBinary stores in a host chunk (a magic
        number, the text's length, the UTF-8 text), checked like the rest; nothing for other
        bytes.
    */
    std::unique_ptr<juce::XmlElement> parseBinaryChunk (const void* data, std::size_t size);
}
