#pragma once

#include "audio/KSPerformanceManager.h"
#include "model/KSManager.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSMultiToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class KSInstrumentSelector;

//==============================================================================
/**
    The drawable button of the dice-mode, INSTANT and dice controls: no images of its own,
    its look draws an icon from the image store and the button's name as its text. Before
    every paint it publishes where those go in its component properties ("ctrlIconX",
    "ctrlIconY", "ctrlIconW", "ctrlIconH", "ctrlTextStartX", "ctrlTextWidth", "ctrlFontPOH",
    "ctrlTextYOffset", all numbers in button coordinates), so the look reads the layout of
    the button it draws.

    Message thread only.
*/
class ControlDrawableButton : public juce::DrawableButton
{
public:
    explicit ControlDrawableButton (const juce::String& name);

    /** Icon left edge, percent of the width (default 8). Re-lays the button out. */
    void setIconXPercent (float percent);
    /** Gap between icon and text, percent of the width (default 2). */
    void setTextGapPercent (float percent);
    /** Text area width, percent of the width (default 48). */
    void setTextWidthPercent (float percent);
    /** Icon side, percent of the height (default 50). Re-lays the button out. */
    void setIconSizePercent (float percent);
    /** Font height handed to the look, read there as percent of the height (default 38). */
    void setFontHeightPercent (float percent);
    /** Top of the text area, percent of the height (default 0). */
    void setTextYOffsetPercent (float percent);

    /** The icon square: side height x iconSize / 100 at x = width x iconX / 100, centred
        vertically.
    */
    juce::Rectangle<float> getImageBounds() const override;

    /** Writes the layout properties, then paints as every button does. */
    void paint (juce::Graphics&) override;

    /** The layout properties for the current size, as paint writes them. */
    void storeLayoutProperties();

private:
    float iconXPercent = 8.0f;
    float textGapPercent = 2.0f;
    float textWidthPercent = 48.0f;
    float iconSizePercent = 50.0f;
    float fontProportionOfHeight = 38.0f;
    float textYOffsetPercent = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlDrawableButton)
};

//==============================================================================
/** The round dice button: an outer disc, a shadowed inner disc that darkens while pressed,
    and a ring. No icon, no text.
*/
class DiceButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** CREATE, REMIX and INSTANT: the icon named by "ctrlIconName" and the button's name, lit
    while active, from the layout a ControlDrawableButton publishes. The background is the
    panel's while "usesSharedDiceToggleBackground" is set.
*/
class DiceModeButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** The edit-riff button: the "newriffedit" icon and "EDIT", lit while pressed; no
    background (the panel paints the pill behind it).
*/
class EditRiffButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
};

/** The text-shrink rule of the control panel's captions: from startHeight down in steps of
    0.5 while the text is wider than maxWidth, never below floorHeight.
*/
juce::Font fitControlCaption (const juce::String& text, float startHeight, float floorHeight, float maxWidth);

/** The pill behind a single button: the dice-mode track with a thumb that fills it, every
    thumb colour divided by 1 + press.
*/
void drawModeButtonPill (juce::Graphics&, juce::Rectangle<float> r, float inset, float press);

//==============================================================================
/**
    The strip of generation controls: the trigger-mode toggle, the CREATE / REMIX dice-mode
    switch with its sliding thumb, the dice button in the centre, INSTANT (the selected
    lanes play a random pattern while it is held), the edit-riff button and the instrument
    slot at the right end.

    The panel shows the model's dice mode and the performance manager's trigger mode and
    writes both only through their setters. The editor installs onEditRiff and listens to
    diceButton. It paints the dice-mode track and the pills behind INSTANT and edit-riff;
    its children draw the rest.

    The instrument slot (KSInstrumentSelector) sits at the right end in every deliverable.

    Message thread only.
*/
class KSControlPanel : public juce::Component,
                       public KSManager::Listener,
                       public KSPerformanceManager::Listener,
                       private juce::Timer,
                       public KSMultiToggle::Listener
{
public:
    explicit KSControlPanel (KSManager& model);
    ~KSControlPanel() override;

    /** Called by the edit-riff button; the editor sets it to open the piano roll. */
    std::function<void()> onEditRiff;

    /** Moves the dice-mode thumb towards target (0 under CREATE, 1 under REMIX) in 120 ms. */
    void beginDiceModeToggleAnimation (float target);

    /** The thumb position paint shows, and whether the animation runs. */
    float getDiceModeTogglePosition() const noexcept  { return diceModeTogglePosition; }
    bool isDiceModeAnimating() const noexcept         { return isTimerRunning(); }

    /** One animation frame as the 16 ms timer runs it. */
    void advanceDiceModeAnimation() { timerCallback(); }

    /** The action of the dice button: the selected and linked lanes generated (or remixed
        from the first one) in one undo step.
    */
    void runDiceAction();

    /** INSTANT's press and release: the lanes the press made random get their patterns back
        at the release, whatever the selection is then.
    */
    void startInstantRandom();
    void endInstantRandom();
    bool isInstantRandomHeld() const noexcept  { return instantHeld; }

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows the model's dice mode and trigger mode again (after notifications were lost). */
    void showModelState();

    void diceModeChanged (KSDiceMode mode) override;
    void sequencerModeChanged (KSSequencerMode mode) override;
    void multiToggleSelectionChanged (KSMultiToggle* toggle, int index) override;

private:
    void timerCallback() override;

    /** min (parent width / 2048, parent height / 1536), the panel's own size without a parent. */
    float getScale() const;
    juce::Rectangle<int> getDiceModeRepaintArea() const;
    void repaintAround (const juce::Component& c);

    KSManager& manager;

    std::unique_ptr<DiceButtonLAF> diceButtonLAF;
    std::unique_ptr<DiceModeButtonLAF> diceModeButtonLAF;
    std::unique_ptr<EditRiffButtonLAF> editRiffButtonLAF;

public:
    std::unique_ptr<KSMultiToggle> triggerModeToggle;
    std::unique_ptr<ControlDrawableButton> createButton;
    std::unique_ptr<ControlDrawableButton> remixButton;
    std::unique_ptr<ControlDrawableButton> instantButton;
    std::unique_ptr<KSDrawableButton> editRiffButton;
    std::unique_ptr<ControlDrawableButton> diceButton;
    /** The instrument slot: the instrument's name, its volume and its editor. */
    std::unique_ptr<KSInstrumentSelector> instrumentSelector;

private:
    float diceModeTogglePosition = 0.0f;
    float diceModeToggleFrom = 0.0f;
    float diceModeToggleTo = 0.0f;
    double diceModeToggleStartMs = 0.0;

    /** The lanes INSTANT's press made random, restored by its release. */
    std::array<bool, KSPerformanceManager::numLanes> instantLanes {};
    bool instantHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSControlPanel)
};
