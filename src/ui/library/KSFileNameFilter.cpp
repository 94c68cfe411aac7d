#include "KSFileNameFilter.h"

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

        if (juce::CharacterFunctions::isLetterOrDigit (c) || allowed.containsChar (c))
            kept += c;
    }

    return kept;
}
