#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The input filter of the fields where the user types a name that becomes a file name (a
    preset's rename field, a pack's name field): letters and digits of any script and the
    extra characters given pass, everything else typed or pasted is dropped. Text the program
    sets is not filtered; no length limit. The editor that is given it owns it.
*/
class KSFileNameFilter : public juce::TextEditor::InputFilter
{
public:
    explicit KSFileNameFilter (juce::String allowedExtraCharacters)
        : allowedCharacters (std::move (allowedExtraCharacters)) {}

    juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override;

    /** The filtering itself, for any text. Pure. */
    static juce::String filter (const juce::String& input, const juce::String& allowed);

    const juce::String allowedCharacters;
};
