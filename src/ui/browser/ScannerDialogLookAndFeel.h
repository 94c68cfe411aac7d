#pragma once

#include "ui/look/KSDefaultLAF.h"

/**
    The look of the browser's folder-scan dialogs: the folder chooser with its folder list and
    the progress window. Alert windows become a shadowed, rounded dark box without an icon;
    buttons are rounded flat boxes in the program's colours and fonts. The scan owns one and
    sets it on its windows and folder list. Message thread only.
*/
class ScannerDialogLookAndFeel : public KSDefaultLAF
{
public:
    ScannerDialogLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    /** The text's extra-bold width plus 24, at least the height plus 20; a "change..." button
        of the folder list at least 124.
    */
    int getTextButtonWidthToFitText (juce::TextButton&, int buttonHeight) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    /** Each button's text width in the button font, at least 76, plus 32. */
    juce::Array<int> getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>&) override;
    int getAlertWindowButtonHeight() override { return 34; }
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;

    /** The font of the dialog buttons' texts. */
    static juce::Font getButtonTextFont();

private:
    juce::DropShadow shadow { juce::Colours::black.withAlpha ((juce::uint8) 0x59), 4, { 2, 3 } };
};
