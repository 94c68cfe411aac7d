#include "KSFileNameFilter.h"

#include <locale>

namespace
{
    /** Letters and digits of every script: the C library's wide-character classes under a
        UTF-8 locale. The process's own locale is usually "C", whose classes know only ASCII,
        so a name like "Grüß" could not be typed; the locale object here is private and
        changes nothing else.
    */
    bool isLetterOrDigitOfAnyScript (juce::juce_wchar c)
    {
        static const std::locale unicode = []
        {
            for (const auto* name : { "C.UTF-8", "C.utf8", "en_US.UTF-8" })
            {
                try
                {
                    return std::locale (name);
                }
                catch (const std::exception&)
                {
                }
            }

            return std::locale::classic();
        }();

        return std::isalnum (static_cast<wchar_t> (c), unicode) || juce::CharacterFunctions::isLetterOrDigit (c);
    }
} // namespace

juce::String KSFileNameFilter::filterNewText (juce::TextEditor&, const juce::String& newInput)
{
    return filter (newInput, allowedCharacters);
}

juce::String KSFileNameFilter::filter (const juce::String& input, const juce::String& allowed)
{
    juce::String kept;
    kept.preallocateBytes (input.getNumBytesAsUTF8());

    for (auto p = input.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isLetterOrDigitOfAnyScript (c) || allowed.containsChar (c))
            kept += c;
    }

    return kept;
}
