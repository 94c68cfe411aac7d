#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A button of a library riff lane's strip: either a text label or an off / on pair of
    drawables (not owned; from the image store). Its box is rounded only at the row's ends:
    position 0 rounds the left corners, position 4 the right ones, any other none. It counts
    as on while held down or toggled on. Message thread.
*/
class RiffLaneButton : public juce::Button
{
public:
    RiffLaneButton();

    juce::String text;
    juce::Colour offColour, onColour;
    const juce::Drawable* offImage = nullptr;
    const juce::Drawable* onImage = nullptr;
    /** Inset of the image on every side, in percent of the button's height. */
    int imageMarginPercent = 0;
    /** Place in the lane's row of five: 0 first, 4 last. */
    int position = 0;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** The library page's "Remix All" button: the label on the left, a dice box on the right. */
class RemixAllButton : public juce::Button
{
public:
    RemixAllButton();

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

namespace KSLibraryColours
{
    inline const juce::Colour presetManagerPanelBackgroundColour { 0xff1f222cU };
    inline const juce::Colour presetManagerTopBackgroundColour { 0xff2a2d3bU };
    inline const juce::Colour packHeaderBackgroundColour { 0xff1b1c25U };
    inline const juce::Colour packHeaderMutedTextColour { 0xffa2a7c5U };
    inline const juce::Colour packHeaderWhiteTextColour { 0xffc9ccdbU };

    inline const juce::Colour presetDropdownBackgroundColour { 0xff292c3aU };
    inline const juce::Colour presetDropdownBorderColour { 0xff4c526bU };
    inline const juce::Colour presetDropdownHoverColour { 0xff373b4eU };
    inline const juce::Colour presetDropdownInactiveTextColour { 0xffa2a7c5U };
    inline const juce::Colour presetDropdownActiveTextColour { 0xffc9ccdbU };

    /** The colour with red, green and blue scaled by factor (truncated), alpha kept. */
    juce::Colour scaled (juce::Colour colour, float factor);
}
