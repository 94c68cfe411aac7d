#pragma once

#include "ui/editor/KSHeaderButtonLAF.h"
#include "ui/library/KSPresetController.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSTransportComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class KSManager;
class KSPresetList;
class KSProcessor;

//==============================================================================
/**
    The header's style selector: an image button whose mouse release opens the styles page
    (onRelease) and flashes its pressed image for 120 ms.

    The release replaces the button's own release handling, so a mouse click sends no click
    notification (a triggered click still does) and the button keeps the pressed look of the
    press until the pointer leaves it. Every release that follows a press counts, wherever the
    pointer is; nothing happens while the button or one of its parents is disabled.
*/
class GenreSelectorButton : public juce::Button,
                            public juce::Timer
{
public:
    GenreSelectorButton();
    ~GenreSelectorButton() override;

    static constexpr int flashMs = 120;

    /** Run on every release of an enabled selector (the header calls its own callback). */
    std::function<void()> onRelease;
    /** Set by a release, cleared flashMs later; a release in between restarts the period. */
    bool flashing = false;

    void mouseUp (const juce::MouseEvent&) override;
    /** The end of the flash (public, so tests end it without waiting). */
    void timerCallback() override;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenreSelectorButton)
};

//==============================================================================
/**
    The editor's top bar: from left to right the product logo, the transport (tempo, play,
    sync), the style selector and the preset bar on one shared plate, undo and redo, MIDI
    learn and settings.

    It handles only undo and redo (on the model's history); the logo clicks the hidden info
    button, and everything else is the editor's: it listens to the info, settings, MIDI-learn
    and style buttons and to the preset bar, sets onStylesClicked, and turns the toggles off
    when their pages close. In the standalone application the header also owns the synth
    button, which only toggles itself and has no place in the layout.

    Layout, with width W and height H: the logo in the left 13 % of the width; the rest in one
    flex row from 28 % of the height, 66 % of it tall, whose three spacers share the width
    left over 40 : 68 : 4.

    Message thread only.
*/
class KSHeaderPanel : public juce::Component,
                      private juce::Button::Listener
{
public:
    /** The preset list steps the preset bar's arrows; it may be null (the arrows then do
        nothing) and must otherwise outlive the header.
    */
    KSHeaderPanel (KSProcessor& processor, KSPresetList* presetList);
    ~KSHeaderPanel() override;

    /** The embedded image of the logo. */
    static constexpr const char* logoImageKey = "OstrelLogo3Ok";
    static constexpr const char* styleSelectorTooltip
        = "Click to open the Styles tab and choose the Riff Generation engine Ostrel will use to Create Riffs";

    /** Shows the transport and the loaded preset again (after notifications were lost). */
    void showModelState();

    /** Run when the style selector is released (the editor opens the styles page). */
    std::function<void()> onStylesClicked;

    std::unique_ptr<KSPresetController> presetController;

private:
    KSProcessor& processor;
    KSManager& model;
    KSHeaderButtonLAF headerLook;

public:
    std::unique_ptr<juce::DrawableButton> logoButton;
    /** Only in the standalone application; null in a plug-in. */
    std::unique_ptr<juce::DrawableButton> synthButton;
    std::unique_ptr<KSTransportComponent> transport;
    std::unique_ptr<GenreSelectorButton> stylesButton;
    std::unique_ptr<KSDrawableButton> undoButton, redoButton;
    /** Never added or shown: the editor listens to it, the logo clicks it. */
    std::unique_ptr<KSDrawableButton> infoButton;
    std::unique_ptr<KSDrawableButton> settingsButton, midiLearnButton;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Lays out again: the logo's offset follows the window that now holds the header. */
    void parentHierarchyChanged() override;

    /** The image inset of the five icon buttons, in percent of their height. */
    static constexpr int iconInsetPercent = 28;
    /** The colour of the plate under the style selector and the preset bar. */
    static constexpr juce::uint32 plateColour = 0xff3c4055U;

private:
    void buttonClicked (juce::Button*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSHeaderPanel)
};
