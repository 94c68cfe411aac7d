/*
 * Builds and runs the piano-roll panel for six riffs and keeps its controls in step with the
 * sequencers. The edits made here are written to the sequencers inside an action scope, and model
 * notifications come back through the listener methods, which set sliders and toggles silently so
 * that nothing is echoed. selectedRiff names the riff being shown, and visiblePitchRange is the
 * one range behind the readout, the pitch sliders, the scroll and the roll. The constructor
 * creates the roll before the lanes and connects to the model after both; the destructor
 * disconnects before it deletes them.
 */
#include "ui/pianoroll/KSRiffViewOverlay.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"
#include "ui/look/OverlayBackdrop.h"
#include "ui/pianoroll/KSUnitLane.h"

namespace
{
    const juce::Colour textButtonColour { 0xff383b4fU };
    const juce::Colour textButtonOnColour { 0xff4d506aU };
    const juce::Colour textButtonTextOff { 0xff9fa3c1U };

    const juce::Drawable* image (const char* name)
    {
        // The pointer is borrowed: the image table keeps ownership of the drawable.
        return KSImages::images().at (name).get();
    }

    // Gives a text button its id, colours and look. The look is stored by pointer, so it has to be
    // taken off again before it is destroyed, which the panel's destructor does.
    void setUpTextButton (juce::TextButton& button, const char* id, bool toggles, const juce::String& tooltip,
                          juce::LookAndFeel& look)
    {
        button.setComponentID (id);
        button.setClickingTogglesState (toggles);
        button.setTooltip (tooltip);
        button.setLookAndFeel (&look);
        button.setWantsKeyboardFocus (false);
        button.setColour (juce::TextButton::buttonColourId, textButtonColour);
        button.setColour (juce::TextButton::buttonOnColourId, textButtonOnColour);
        button.setColour (juce::TextButton::textColourOffId, textButtonTextOff);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }

    // Titles let mouse clicks through, so a label never blocks what lies behind it. Text may be
    // squeezed to 90 percent of its width before it is cut short.
    void setUpTitle (juce::Label& label, const char* text, juce::Justification justification, juce::Colour colour)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (KSFonts::nexaBold (15.0f, 0.1f));
        label.setJustificationType (justification);
        label.setColour (juce::Label::textColourId, colour);
        label.setInterceptsMouseClicks (false, false);
        label.setBorderSize ({ 1, 2, 1, 2 });
        label.setMinimumHorizontalScale (0.9f);
    }

    // Places a pitch slider inside its rounded container and limits it to whole MIDI notes, 0 to
    // 127. The container draws the background, so the slider's own is switched off. The container
    // keeps a plain pointer to the slider, so both must live equally long.
    void setUpPitchSlider (KSUnitSlider& control, RoundedBackgroundContainer& container, const char* tooltip)
    {
        control.valueSlider.setRange (0.0, 127.0, 1.0);
        control.valueSlider.setTooltip (tooltip);
        control.sliderLook.textColour = KSColours::whiteText;
        control.drawBackground = false;
        container.addAndMakeVisible (control);
        container.content = &control;
    }

    // An infinity counts 1 to 16 loops in whole steps. With snapping off, a press does not make
    // the value jump to the mouse; it changes from where it was as the drag moves.
    void setUpStepsSlider (InfinityStepsSlider& slider, const char* tooltip)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (1.0, 16.0, 1.0);
        slider.setSliderSnapsToMousePosition (false);
        slider.setTooltip (tooltip);
    }

    // Only two images are given: the shared inactive one for the off state and, as the fifth
    // argument, the image for the on state. The null entries in between are the hover, pressed and
    // disabled images.
    void setUpInfinityToggle (KSDrawableButton& button, const char* onImage, juce::LookAndFeel& look, const char* tooltip)
    {
        button.setImages (image ("infinityInactive"), nullptr, nullptr, nullptr, image (onImage));
        button.setClickingTogglesState (true);
        button.imageMarginPercent = 10;
        button.setLookAndFeel (&look);
        button.setTooltip (tooltip);
        button.setWantsKeyboardFocus (false);
    }

    // Hands the container plain pointers to its toggle and its loop slider. All three belong to
    // the panel, and nothing is transferred.
    void setUpInfinityGroup (InfinityContainer& container, KSDrawableButton& toggle, InfinityStepsSlider& steps)
    {
        container.setToggle (&toggle);
        container.setValueComponent (&steps);
        container.setValueDragMode (true);
    }

    // The look is a pointer here, not a reference, because the close button passes null and so
    // keeps the inherited look. Null in the second image place means there is no separate hover
    // image.
    void setUpImageButton (KSDrawableButton& button, const char* normal, const char* down, int margin,
                           juce::Colour background, juce::LookAndFeel* look, const juce::String& tooltip)
    {
        button.setImages (image (normal), nullptr, image (down));
        button.imageMarginPercent = margin;
        button.setColour (juce::DrawableButton::backgroundColourId, background);
        button.setLookAndFeel (look);
        button.setTooltip (tooltip);
        button.setWantsKeyboardFocus (false);
    }

    // The component id is copied from the name given in the constructor's initialiser list, such
    // as "transposeUp", so changing that name changes the id too.
    void setUpArrow (KSDrawableButton& button, const char* normal, const char* down, juce::LookAndFeel& look,
                     const juce::String& tooltip)
    {
        button.setComponentID (button.getName());
        setUpImageButton (button, normal, down, 30, KSColours::headerBackground, &look, tooltip);
    }

    // Triggering on mouse-down makes onClick run at the press and not at the release.
    void setUpZoom (RepeatTextButton& button, const char* tooltip, juce::LookAndFeel& look)
    {
        button.setLookAndFeel (&look);
        button.setTriggeredOnMouseDown (true);
        button.setWantsKeyboardFocus (false);
        button.setColour (juce::TextButton::buttonColourId, KSColours::headerBackground);
        button.setColour (juce::TextButton::textColourOffId, KSColours::pianoRollInactiveText);
        button.setColour (juce::TextButton::textColourOnId, KSColours::pianoRollInactiveText);
        button.setTooltip (tooltip);
    }
} // namespace

//==============================================================================
void KSUnitLanesContainer::resized()
{
    // Lanes are cut from the top of this area in order, so each one takes what the lanes before it
    // left over.
    auto area = getLocalBounds();

    for (std::size_t i = 0; i < lanes.size(); ++i)
    {
        // A height is limited to between 0 and the space left, and the last lane ignores its own
        // height and takes the rest. With 250 pixels and first heights of 100 and 80, the third
        // lane gets 70; with only 150 pixels the lanes get 100, 50 and 0.
        const auto h = i + 1 < lanes.size() ? std::min (std::max (0, heights[i]), area.getHeight()) : area.getHeight();
        const auto bounds = area.removeFromTop (h);

        // A null lane still uses up its height, so the lanes below it keep their places.
        if (lanes[i] != nullptr)
            lanes[i]->setBounds (bounds);
    }
}

//==============================================================================
KSRiffViewOverlay::KSRiffViewOverlay (KSManager& model)
    : manager (model)
    , lowestPitch ({}, [] (int v) { return getNoteName (v); })
    , lowestPitchContainer (KSColours::controlPanelModeSelectorBackground)
    , highestPitch ({}, [] (int v) { return getNoteName (v); })
    , highestPitchContainer (KSColours::controlPanelModeSelectorBackground)
    , pitchInfinityButton ("pitchInfinity", juce::DrawableButton::ImageFitted)
    , pitchInfinityContainer (KSColours::controlPanelModeSelectorBackground)
    , volumeInfinityButton ("volumeInfinity", juce::DrawableButton::ImageFitted)
    , volumeInfinityContainer (KSColours::controlPanelModeSelectorBackground)
    , bendInfinityButton ("bendInfinity", juce::DrawableButton::ImageFitted)
    , bendInfinityContainer (KSColours::controlPanelModeSelectorBackground)
    , diceButton ("overlayRand", juce::DrawableButton::ImageFitted)
    , remixButton ("overlayRemix", juce::DrawableButton::ImageFitted)
    , closeButton ("closeOverlay", juce::DrawableButton::ImageFitted)
    , pitchRangeLockButton ("L")
    , zoomInButton ("+")
    , zoomOutButton ("-")
    , autoSelectRiffButton ("Auto-select Riff")
    , noteLockButton ("Lock")
    , noteLockResetButton ("Rst.")
    , noteDurationLinkButton ("Link")
    , scaleFoldButton ("FOLD")
    , scaleFitButton ("FIT")
    , transposeUpButton ("transposeUp", juce::DrawableButton::ImageFitted)
    , shiftRightButton ("shiftRight", juce::DrawableButton::ImageFitted)
    , shiftLeftButton ("shiftLeft", juce::DrawableButton::ImageFitted)
    , transposeDownButton ("transposeDown", juce::DrawableButton::ImageFitted)
{
    // 2-4: the pitch title and the lowest and highest visible pitch.
    setUpTitle (pitchTitle, "PITCH", juce::Justification::centredRight, KSColours::whiteText);
    setUpPitchSlider (lowestPitch, lowestPitchContainer, "Drag left or right to set the lowest visible and generated pitch.");
    setUpPitchSlider (highestPitch, highestPitchContainer, "Drag left or right to set the highest visible and generated pitch.");
    // The panel listens to both sliders, so code that moves them to show model state must pass
    // dontSendNotification, or the refresh would come back as a user edit.
    lowestPitch.valueSlider.addListener (this);
    highestPitch.valueSlider.addListener (this);

    // 5-11: the infinity groups, the volume offset and the bend shapes.
    setUpStepsSlider (pitchInfinitySteps, "Set how many loops pass before pitch infinity triggers.");
    setUpInfinityToggle (pitchInfinityButton, "infinityActivePitch", infinityLook, "Toggle pitch infinity on or off.");
    setUpInfinityGroup (pitchInfinityContainer, pitchInfinityButton, pitchInfinitySteps);

    volumeOffset.setTooltip ("Raise or lower the global volume lane values.");
    volumeOffset.addListener (this);

    setUpTitle (volumeTitle, "VOLUME", juce::Justification::centred, KSColours::whiteText);

    setUpStepsSlider (volumeInfinitySteps, "Set how many loops pass before volume infinity triggers.");
    setUpInfinityToggle (volumeInfinityButton, "infinityActiveVol", infinityLook, "Toggle volume infinity on or off.");
    setUpInfinityGroup (volumeInfinityContainer, volumeInfinityButton, volumeInfinitySteps);

    setUpTitle (bendTitle, "BEND", juce::Justification::centred, KSColours::bendControlTitle);

    bendShapeSelector.backgroundColour = KSColours::headerBackground;
    {
        int index = 0;
        // Creates one shape button and passes it to setChild, which takes ownership. The running
        // index becomes the component id, "0" to "12", and matches the bit that
        // refreshStateFromSequencer tests for that button.
        const auto add = [this, &index] (auto setChild)
        {
            auto button = std::make_unique<BendShapeButton>();
            button->setComponentID (juce::String (index++));
            button->setClickingTogglesState (true);
            button->setLookAndFeel (&bendShapeLook);
            button->setTooltip (KSTooltips::bendShapes);
            button->setWantsKeyboardFocus (false);
            button->addListener (this);
            setChild (std::move (button));
        };
        // The position is a template argument and so must be a compile-time constant, which is why
        // these calls are written out. Their order must agree with the running index inside add.
        add ([this] (auto b) { bendShapeSelector.setChild<0> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<1> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<2> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<3> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<4> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<5> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<6> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<7> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<8> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<9> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<10> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<11> (std::move (b), 1.0f); });
        add ([this] (auto b) { bendShapeSelector.setChild<12> (std::move (b), 1.0f); });
    }

    setUpStepsSlider (bendInfinitySteps, "Set how many loops pass before bend infinity triggers.");
    setUpInfinityToggle (bendInfinityButton, "infinityActiveBend", bendInfinityLook, "Toggle bend infinity on or off.");
    setUpInfinityGroup (bendInfinityContainer, bendInfinityButton, bendInfinitySteps);

    for (auto* slider : { &pitchInfinitySteps, &volumeInfinitySteps, &bendInfinitySteps })
        slider->addListener (this);

    for (auto* toggle : { &pitchInfinityButton, &volumeInfinityButton, &bendInfinityButton })
        toggle->addListener (this);

    // 12: the riff selector.
    riffSelector.setComponentID ("RIFF");
    riffSelector.setLookAndFeel (&riffSelectorLook);
    riffSelector.setColour (juce::ComboBox::textColourId, KSColours::blueControl);
    riffSelector.setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    riffSelector.setWantsKeyboardFocus (false);

    // Item ids start at 1 because a ComboBox uses id 0 for "nothing selected". An id is therefore
    // the riff index plus one.
    for (int i = 1; i <= 6; ++i)
        riffSelector.addItem ("Riff " + juce::String (i), i);

    riffSelector.setSelectedId (1, juce::dontSendNotification);
    riffSelector.setTooltip ("Choose which riff the piano roll edits.");
    riffSelector.onChange = [this]
    {
        // An id of 0 means no selection and is ignored; otherwise id 3 selects riff index 2.
        if (const auto id = riffSelector.getSelectedId(); id >= 1)
            setRiffIndex (static_cast<std::uint8_t> (id - 1));
    };

    // 13-15: dice, remix and close.
    setUpImageButton (diceButton, "randomPianoOff", "randomPianoOn", 33, KSColours::controlPanelModeSelectorBackground,
                      &sideButtonLook, KSTooltips::globalDice);
    setUpImageButton (remixButton, "remixPianoOff", "remixPianoOn", 33, KSColours::controlPanelModeSelectorBackground,
                      &sideButtonLook, "Create an instant remix variation");
    diceButton.addListener (this);
    remixButton.addListener (this);

    // No look is set on this button, so it is missing from the list of controls that the
    // destructor clears.
    setUpImageButton (closeButton, "close1", "close2", 28, juce::Colours::transparentBlack, nullptr, "Close the piano roll overlay.");
    closeButton.backgroundColour = juce::Colour (0xff4d506aU);
    closeButton.backgroundCornerSize = { 1, 15.0f };
    closeButton.onClick = [this]
    {
        if (onClose != nullptr)
            onClose();
    };

    // 16-18: the pitch scroll, the range lock and the zoom buttons.
    pitchScroll.setSliderStyle (juce::Slider::LinearVertical);
    pitchScroll.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    pitchScroll.setLookAndFeel (&pitchScrollLook);
    pitchScroll.setTooltip ("Drag to scroll the visible pitch range.");
    pitchScroll.setWantsKeyboardFocus (false);
    pitchScroll.addListener (this);

    pitchRangeLockButton.setComponentID ("pitchRangeLock");
    pitchRangeLockButton.setClickingTogglesState (true);
    pitchRangeLockButton.setLookAndFeel (&sideButtonLook);
    pitchRangeLockButton.setWantsKeyboardFocus (false);
    pitchRangeLockButton.setColour (juce::TextButton::buttonColourId, KSColours::controlPanelModeSelectorBackground);
    pitchRangeLockButton.setColour (juce::TextButton::textColourOffId, KSColours::pianoRollInactiveText);
    pitchRangeLockButton.setColour (juce::TextButton::textColourOnId, KSColours::redTextButton);
    pitchRangeLockButton.setTooltip ("Lock the generated pitch range. When unlocked, algorithms choose a range on each generation.");
    pitchRangeLockButton.addListener (this);

    setUpZoom (zoomInButton, "Zoom in the visible pitch range.", roundButtonLook);
    setUpZoom (zoomOutButton, "Zoom out the visible pitch range.", roundButtonLook);
    // A press and its repeats do the same step, with -1 to zoom in and 1 to zoom out.
    zoomInButton.onClick = [this] { zoomVisiblePitchRange (-1); };
    zoomInButton.onRepeat = [this] { zoomVisiblePitchRange (-1); };
    zoomOutButton.onClick = [this] { zoomVisiblePitchRange (1); };
    zoomOutButton.onRepeat = [this] { zoomVisiblePitchRange (1); };

    // 19-27: the second row and the arrows.
    setUpTextButton (autoSelectRiffButton, "autoSelectRiff", true, "Select a note's riff automatically when editing.", sideButtonLook);
    // Set silently and before the listener is added, so the starting state does not count as a
    // click. The roll copies this state when it is created below.
    autoSelectRiffButton.setToggleState (true, juce::dontSendNotification);
    autoSelectRiffButton.addListener (this);

    pitchRangeReadout.setJustificationType (juce::Justification::centred);
    pitchRangeReadout.setColour (juce::Label::textColourId, KSColours::controlPanelGreyText);
    pitchRangeReadout.setBorderSize ({});
    pitchRangeReadout.setInterceptsMouseClicks (false, false);
    updatePitchRangeReadout();

    playbackRange.centreSeparator = true;
    playbackRange.backgroundColour = juce::Colour (0xff383b4fU);
    playbackRange.cornerRadius = 3.0f;
    playbackRange.valueTextColour = juce::Colours::white;
    playbackRange.separatorTextColour = juce::Colours::white;
    playbackRange.setTooltip ("Drag or scroll to set the first and last playback steps. Double-click to reset.");
    playbackRange.onRangeChange = [this] (int first, int end)
    {
        // One action scope encloses the writes to all six riffs, so they belong to a single
        // action.
        const KSActionManager::ScopedAction action (manager.getActionManager());

        forEachRiff ([first, end] (KSSequencer& l)
        {
            // Each riff clamps the range to its own step count, since the counts may differ. The
            // control's end is exclusive, while the stored end is inclusive, hence the -1. With 16
            // steps, 4 to 12 is stored as 4 and 11; with 8 steps, 10 to 16 becomes 7 and 7.
            const auto n = static_cast<int> (l.getStepsCount());
            const auto s = juce::jlimit (0, std::max (0, n - 1), first);
            // An end at or before the start still leaves one step: a start of 4 with an end of 3
            // is stored as 4 and 4.
            const auto e = (end > s ? std::min (n, end) : s + 1) - 1;
            l.setRange ({ static_cast<std::uint8_t> (s), static_cast<std::uint8_t> (e) });
        });
    };
    // Called once here so that the control has a step count and a range before it is first drawn.
    updatePlaybackRangeControl();

    setUpTextButton (noteLockButton, "noteLockMode", true, "Click notes to lock or unlock them against generation. Empty space is unchanged.", sideButtonLook);
    setUpTextButton (noteLockResetButton, "noteLockReset", false, "Unlock all notes in all six riffs and turn off Lock mode. Block and lane locks are unchanged.", sideButtonLook);
    noteLockButton.addListener (this);
    noteLockResetButton.addListener (this);

    noteDurationSlider.setRange (0.0, 100.0, 1.0);
    noteDurationSlider.setSliderSnapsToMousePosition (false);
    noteDurationSlider.setDoubleClickReturnValue (true, 0.0);
    noteDurationSlider.setTooltip ("Drag left/right to extend unlocked notes in all six riffs. Double-click restores original lengths.");
    noteDurationSlider.onDragStart = [this]
    {
        // Opened at the start of the drag and closed by endDurationGesture, so the step spans the
        // whole drag and not one value change.
        durationGestureStep.open();
    };
    noteDurationSlider.onDragEnd = [this] { endDurationGesture(); };
    noteDurationSlider.onValueChange = [this]
    {
        const KSActionManager::ScopedAction action (manager.getActionManager());
        const auto percent = static_cast<std::uint8_t> (juce::jlimit (0, 100, static_cast<int> (noteDurationSlider.getValue())));
        forEachRiff ([percent] (KSSequencer& l) { l.setNoteDurationPercent (percent); });
        // Reads the state back, because a duration change can also alter the link state shown by
        // the button beside the slider. Both are set silently, so this does not call the callback
        // again.
        updateNoteDurationControls();
    };

    setUpTextButton (noteDurationLinkButton, "noteDurationLink", true, "Randomize Duration for newly generated riffs across all six riffs. Manual Duration changes turn Link off for all riffs.", sideButtonLook);
    // A click has already flipped the toggle when onClick runs, so the state read here is the new
    // one, and it is written to all six riffs.
    noteDurationLinkButton.onClick = [this]
    {
        const KSActionManager::ScopedAction action (manager.getActionManager());
        const auto linked = noteDurationLinkButton.getToggleState();
        forEachRiff ([linked] (KSSequencer& l) { l.setNoteDurationLinked (linked); });
    };

    setUpTextButton (scaleFoldButton, "scaleFold", true, KSTooltips::fold, sideButtonLook);
    setUpTextButton (scaleFitButton, "scaleFit", false, KSTooltips::fitToScale, sideButtonLook);
    scaleFoldButton.addListener (this);
    scaleFitButton.addListener (this);

    setUpArrow (transposeUpButton, "ArrowLightUpInactive", "ArrowLightUpActive", sideButtonLook, KSTooltips::transposeUp);
    setUpArrow (shiftRightButton, "ArrowLightRightInactive", "ArrowLightRightActive", sideButtonLook, KSTooltips::shiftRight);
    setUpArrow (shiftLeftButton, "ArrowLightLeftInactive", "ArrowLightLeftActive", sideButtonLook, KSTooltips::shiftLeft);
    setUpArrow (transposeDownButton, "ArrowLightDownInactive", "ArrowLightDownActive", sideButtonLook, KSTooltips::transposeDown);

    for (auto* arrow : { &transposeUpButton, &shiftRightButton, &shiftLeftButton, &transposeDownButton })
        arrow->addListener (this);

    // 28: the piano-roll view.
    riffView = std::make_unique<KSRiffView> (manager, &wheelPassthrough);
    riffView->setSelectedSequencerIndex (selectedRiff);
    riffView->multiRiffEditing = false;
    // The flag is copied, not shared, so from here on a change of the button has to be passed to
    // the roll.
    riffView->autoSelectRiff = autoSelectRiffButton.getToggleState();
    // The roll asks for another riff through the same method as the selector, so listeners,
    // selector and roll change together.
    riffView->onRequestRiff = [this] (std::uint8_t riff) { setRiffIndex (riff); };

    // 29: the modulation lanes, all following lane 0's layout.
    volumeLane = std::make_unique<KSUnitLane> (manager, std::uint8_t { 0 }, KSMode::volume, nullptr);
    // The bend lane receives a pointer to the roll, so the roll has to exist already and must
    // outlive this lane.
    bendLane = std::make_unique<KSUnitLane> (manager, std::uint8_t { 0 }, KSMode::bend, riffView.get());
    stutterLane = std::make_unique<KSUnitLane> (manager, std::uint8_t { 0 }, KSMode::density, nullptr);
    stutterLane->isBottomLane = true;

    for (auto* l : { volumeLane.get(), bendLane.get(), stutterLane.get() })
    {
        // Collapsing a lane changes the room for the others, so the whole panel is laid out again.
        // The SafePointer turns null when the panel is deleted, which makes a late call do
        // nothing.
        l->onCollapsedChanged = [safe = juce::Component::SafePointer<KSRiffViewOverlay> (this)]
        {
            if (safe != nullptr)
            {
                safe->resized();
                safe->repaint();
            }
        };
        lanesContainer.addAndMakeVisible (*l);
    }

    // These are borrowed pointers in top-to-bottom order, and the container gives the last one the
    // leftover height. Ownership stays with the three unique_ptr members.
    lanesContainer.lanes = { volumeLane.get(), bendLane.get(), stutterLane.get() };

    // Children added later are drawn over earlier ones. The mapping boxes are added after this
    // loop and so start out above the controls they cover.
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &pitchTitle, &lowestPitchContainer, &highestPitchContainer, &pitchInfinityContainer, &volumeOffset,
             &volumeTitle, &volumeInfinityContainer, &bendTitle, &bendShapeSelector, &bendInfinityContainer,
             &riffSelector, &diceButton, &remixButton, &closeButton, &pitchScroll, &pitchRangeLockButton,
             &zoomInButton, &zoomOutButton, &autoSelectRiffButton, &pitchRangeReadout, &playbackRange,
             &noteLockButton, &noteLockResetButton, &noteDurationSlider, &noteDurationLinkButton, &scaleFoldButton,
             &scaleFitButton, &transposeUpButton, &shiftRightButton, &shiftLeftButton, &transposeDownButton,
             riffView.get(), &lanesContainer })
        addAndMakeVisible (child);

    // The model.
    if (auto* first = lane (0))
        first->addListener (this);

    // All six riffs are watched, not just the shown one: an unlocked pitch range is joined from
    // all of them, and the modulation lanes can take any selected riff as their source.
    for (std::uint8_t i = 0; i < 6; ++i)
        if (auto* l = lane (i))
        {
            l->getDice().addListener (this);
            l->addListener (&modulationWatcher);
        }

    manager.addListener (&modulationWatcher);
    manager.getMidiManager().getMapping().addListener (this);

    // The boxes point at lane header controls as well as the panel's own, so this call comes after
    // the lanes are built.
    setupMidiMappingBoxes();
    // Not always on top: the editor brings the panel to the front when it opens it, and its
    // message popups (a MIDI-file drop on the roll asks first) must still come above it.
    refreshStateFromSequencer (true);
}

KSRiffViewOverlay::~KSRiffViewOverlay()
{
    // Gestures left open by an unfinished drag are closed first, while the lanes and the model
    // connections are all still in place.
    endVolumeGesture();
    endDurationGesture();

    if (auto* first = lane (0))
        first->removeListener (this);

    // The flag is false while riff 0 is shown, because the permanent registration on lane 0 was
    // already removed above.
    if (listeningToSelectedRiff)
        if (auto* shown = lane (selectedRiff))
            shown->removeListener (this);

    for (std::uint8_t i = 0; i < 6; ++i)
        if (auto* l = lane (i))
        {
            l->getDice().removeListener (this);
            l->removeListener (&modulationWatcher);
        }

    manager.removeListener (&modulationWatcher);
    manager.getMidiManager().getMapping().removeListener (this);

    // Some boxes target controls in the lane headers, so the boxes are deleted before the lanes.
    mappingBoxes.clear();

    // The lanes and the view go first (the bend lane's editor follows the view), then the
    // looks are taken off the controls that use them.
    lanesContainer.lanes = {};
    stutterLane.reset();
    bendLane.reset();
    volumeLane.reset();
    riffView.reset();

    // The selector owns these buttons and the panel owns their look. The look must be detached
    // while it still exists, since JUCE asserts when a look is destroyed with components still
    // using it.
    for (int i = 0; i < 13; ++i)
        if (auto* b = bendShapeSelector.getButton (i))
            b->setLookAndFeel (nullptr);

    // This list must name the panel's own controls that were given a look in the constructor. Add
    // a control here when you give it one there.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &pitchInfinityButton, &volumeInfinityButton, &bendInfinityButton, &riffSelector, &diceButton,
             &remixButton, &pitchScroll, &pitchRangeLockButton, &zoomInButton, &zoomOutButton, &autoSelectRiffButton,
             &noteLockButton, &noteLockResetButton, &noteDurationLinkButton, &scaleFoldButton, &scaleFitButton,
             &transposeUpButton, &shiftRightButton, &shiftLeftButton, &transposeDownButton })
        c->setLookAndFeel (nullptr);
}

//==============================================================================
juce::String KSRiffViewOverlay::getNoteName (int pitch)
{
    // Out-of-range pitches are clamped, sharps are used, and middle C counts as octave 3. Pitch 60
    // therefore reads "C3", 48 reads "C2" and 84 reads "C5".
    return juce::MidiMessage::getMidiNoteName (juce::jlimit (0, 127, pitch), true, true, 3);
}

// Calls the action for riffs 0 to 5 in order and skips any that does not exist. It opens no action
// scope itself, so callers that edit do so first.
void KSRiffViewOverlay::forEachRiff (const std::function<void (KSSequencer&)>& action) const
{
    for (std::uint8_t i = 0; i < 6; ++i)
        if (auto* l = lane (i))
            action (*l);
}

// Keeps both ends within the MIDI notes and the end at or above the start. A range of -5 to 140
// becomes 0 to 127, and 130 to 135 collapses to 127 and 127.
juce::Range<int> KSRiffViewOverlay::clampRange (juce::Range<int> range) noexcept
{
    const auto low = juce::jlimit (0, 127, range.getStart());
    const auto high = std::max (low, std::min (127, range.getEnd()));
    return { low, high };
}

// A riff with a locked range shows exactly that range. Otherwise the result spans the ranges of
// all riffs: 40 to 60 and 55 to 80 give 40 to 80. An index of 6 or more skips the lock test and
// also gets the joined range.
juce::Range<int> KSRiffViewOverlay::getPianoRollPitchRange (KSManager& model, std::uint8_t riff)
{
    if (auto* shown = riff < 6 ? model.getSequencer (riff) : nullptr; shown != nullptr && shown->getDice().isPitchRangeLocked())
        return clampRange (shown->getDice().getPitchRange());

    // The limits start crossed so that the first range read replaces both. If they are still
    // crossed afterwards, no riff existed, and 48 to 84 (C2 to C5) is used.
    int low = 127, high = 0;

    for (std::uint8_t i = 0; i < 6; ++i)
        if (auto* l = model.getSequencer (i))
        {
            const auto range = l->getDice().getPitchRange();
            low = std::min (low, range.getStart());
            high = std::max (high, range.getEnd());
        }

    if (low > high)
        return { 48, 84 };

    return clampRange ({ low, high });
}

//==============================================================================
void KSRiffViewOverlay::setRiffIndex (std::uint8_t riff)
{
    // An index past the sixth riff is ignored and leaves the current selection untouched.
    if (riff >= 6)
        return;

    // The old riff is released before selectedRiff is overwritten, because the index is needed to
    // find it.
    if (listeningToSelectedRiff)
        if (auto* old = lane (selectedRiff))
            old->removeListener (this);

    listeningToSelectedRiff = false;
    selectedRiff = riff;

    // Lane 0 has been listened to since construction and stays so. Leaving the flag false for it
    // keeps the next switch from removing that permanent registration.
    if (riff != 0)
        if (auto* shown = lane (riff))
        {
            shown->addListener (this);
            listeningToSelectedRiff = true;
        }

    // Set silently, because the selector's onChange calls this method.
    riffSelector.setSelectedId (riff + 1, juce::dontSendNotification);

    if (riffView != nullptr)
        riffView->setSelectedSequencerIndex (riff);

    // The visible pitch range is kept, so the roll does not jump when another riff is chosen.
    refreshStateFromSequencer (true);
    resized();
}

void KSRiffViewOverlay::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);

    if (shouldBeVisible)
    {
        // Passing false drops the previous scroll and zoom: each time the panel is shown, the
        // pitch range is worked out afresh from the riffs.
        refreshStateFromSequencer (false);

        if (bendLane != nullptr)
            bendLane->resized();
    }
    else
    {
        // A drag whose mouse-up will not come closes its undo step now.
        endVolumeGesture();
        endDurationGesture();

        // Leaving mapping mode clears the learn target, so a hidden panel leaves no command armed.
        if (midiMappingMode)
            setMidiMappingMode (false);
    }

    repaint();
}

//==============================================================================
void KSRiffViewOverlay::refreshStateFromSequencer (bool keepVisibleRange)
{
    // Done before the null test, as this control shows lane 0's range whichever riff is selected.
    updatePlaybackRangeControl();

    auto* shown = lane (selectedRiff);

    if (shown == nullptr)
        return;

    updateNoteDurationControls();

    // Must precede showVisiblePitchRange below, which copies this value into the controls and the
    // roll.
    if (! keepVisibleRange)
        visiblePitchRange = getPianoRollPitchRange (manager, selectedRiff);

    auto& dice = shown->getDice();
    pitchRangeLockButton.setToggleState (dice.isPitchRangeLocked(), juce::dontSendNotification);
    pitchInfinityButton.setToggleState (shown->getPitchInfinity().active, juce::dontSendNotification);
    volumeInfinityButton.setToggleState (shown->getVolumeInfinity().active, juce::dontSendNotification);
    bendInfinityButton.setToggleState (shown->getBendInfinity().active, juce::dontSendNotification);

    const auto shapes = dice.getSelectedBendShapes();

    // The button at position i shows bit i of the selected shapes, so button order and bit order
    // must stay the same.
    for (int i = 0; i < 13; ++i)
        if (auto* b = bendShapeSelector.getButton (i))
            b->setToggleState (shapes.test (static_cast<std::size_t> (i)), juce::dontSendNotification);

    showVisiblePitchRange (true, true);

    for (const auto mode : { KSMode::pitch, KSMode::volume, KSMode::bend })
        showInfinityLoop (getInfinityGroup (mode));

    refreshModulationLanes();
}

// Spreads visiblePitchRange to whatever displays it. The readout and the roll are updated on every
// call, while the two flags let a caller leave the pitch sliders or the scroll as they are.
void KSRiffViewOverlay::showVisiblePitchRange (bool withPitchSliders, bool withScroll)
{
    updatePitchRangeReadout();

    if (withPitchSliders)
    {
        lowestPitch.valueSlider.setValue (visiblePitchRange.getStart(), juce::dontSendNotification);
        highestPitch.valueSlider.setValue (visiblePitchRange.getEnd(), juce::dontSendNotification);
    }

    if (withScroll)
        updatePitchScroll();

    updateRiffViewRange();
}

// The scroll value is the lowest visible pitch, so its maximum shrinks as the visible span grows.
// For 48 to 84 the span is 36, the maximum 91 and the value 48.
void KSRiffViewOverlay::updatePitchScroll()
{
    const auto range = clampRange (visiblePitchRange);
    const auto maximum = 127 - (range.getEnd() - range.getStart());
    // With all notes visible, 0 to 127, there is nowhere to scroll. The slider is then disabled
    // and given the range 0 to 1, which keeps its range from being empty.
    const auto enabled = maximum > 0;

    pitchScroll.setEnabled (enabled);
    pitchScroll.setRange (0.0, enabled ? maximum : 1.0, 1.0);
    pitchScroll.setValue (enabled ? std::min (range.getStart(), maximum) : 0, juce::dontSendNotification);
}

void KSRiffViewOverlay::updateRiffViewRange()
{
    if (riffView == nullptr)
        return;

    const auto range = clampRange (visiblePitchRange);

    // Redraws only when the range differs. The second test lets the first range through even if it
    // happens to equal the roll's initial value.
    if (riffView->visiblePitchRange != range || ! riffView->hasVisiblePitchRange)
    {
        riffView->setVisiblePitchRange (range);
        riffView->redrawAll();
    }
}

void KSRiffViewOverlay::updatePitchRangeReadout()
{
    pitchRangeReadout.setText (getNoteName (visiblePitchRange.getStart()) + " - " + getNoteName (visiblePitchRange.getEnd()),
                               juce::dontSendNotification);
}

void KSRiffViewOverlay::updatePlaybackRangeControl()
{
    auto* first = lane (0);

    if (first == nullptr)
        return;

    // The stored end is inclusive and the control's end is exclusive, hence the +1: steps 0 to 15
    // of 16 are shown as 0 to 16.
    const auto range = first->getRange();
    const auto steps = std::max (1, static_cast<int> (first->getStepsCount()));
    playbackRange.setStepCount (steps);
    // A stored range may reach past the current step count. With 16 steps, a range of 18 to 20
    // gives an end of 16 and a start of 15, so one step always remains.
    const auto end = std::min (steps, static_cast<int> (range.end) + 1);
    playbackRange.setRange (std::min (static_cast<int> (range.start), end - 1), end);
}

void KSRiffViewOverlay::updateNoteDurationControls()
{
    if (auto* shown = lane (selectedRiff))
    {
        noteDurationSlider.setValue (shown->getNoteDurationPercent(), juce::dontSendNotification);
        noteDurationLinkButton.setToggleState (shown->isNoteDurationLinked(), juce::dontSendNotification);
    }
}

// Serves the normal end of a drag as well as hiding and destroying the panel, where the mouse-up
// may never arrive.
void KSRiffViewOverlay::endDurationGesture()
{
    durationGestureStep.close();
}

// The silent set keeps the panel, which listens to this slider, from treating a displayed value as
// an edit.
void KSRiffViewOverlay::setLoopCountSlider (InfinityStepsSlider& slider, InfinityContainer& container, std::uint8_t steps)
{
    slider.setValue (steps, juce::dontSendNotification);
    container.repaint();
}

// Picks the riff whose settings the modulation lanes show: the first one visited among the
// selected and linked sequences, or lane 0 when there is none. The result can still be null if
// lane 0 does not exist.
KSSequencer* KSRiffViewOverlay::getModulationSourceLane() const
{
    KSSequencer* first = nullptr;
    manager.forEachSelectedAndLinkedSequences ([&first] (KSSequencer& l)
    {
        if (first == nullptr)
            first = &l;
    });
    return first != nullptr ? first : lane (0);
}

void KSRiffViewOverlay::refreshModulationLanes()
{
    // The source is looked up on each refresh and not stored, because it follows the selection.
    auto* source = getModulationSourceLane();

    for (auto* l : { volumeLane.get(), bendLane.get(), stutterLane.get() })
        if (l != nullptr)
            l->refreshFromSequencer (source);
}

// The watcher hears from all six riffs, but the lanes show just one, so changes in other riffs are
// dropped here.
void KSRiffViewOverlay::ModulationSourceWatcher::refreshIfSource (std::uint8_t laneIndex)
{
    if (auto* source = panel.getModulationSourceLane(); source != nullptr && source->getIndex() == laneIndex)
        panel.refreshModulationLanes();
}

//==============================================================================
// Notifications.

void KSRiffViewOverlay::stepPatternUpdated()
{
    updateNoteDurationControls();

    for (auto* l : { volumeLane.get(), bendLane.get(), stutterLane.get() })
        if (l != nullptr)
            l->repaint();
}

void KSRiffViewOverlay::noteDurationChanged (std::uint8_t laneIndex)
{
    // The listener can be called for lane 0 as well as for the shown riff, so the index decides
    // whether the duration controls are concerned.
    if (laneIndex == selectedRiff)
        updateNoteDurationControls();
}

void KSRiffViewOverlay::gategridStateChanged (std::uint8_t)
{
    for (auto* l : { volumeLane.get(), bendLane.get(), stutterLane.get() })
        if (l != nullptr)
            l->repaint();
}

void KSRiffViewOverlay::rangeChanged (std::uint8_t laneIndex, const KSSequencerRange&)
{
    // The playback control always shows lane 0, although an edit of it writes to all six riffs.
    if (laneIndex == 0)
        updatePlaybackRangeControl();
}

// Bundles the slider, toggle and container of one infinity with the getter for its settings, so
// one set of methods can serve all three kinds. Any mode other than volume or bend gets the pitch
// group.
KSRiffViewOverlay::InfinityGroup KSRiffViewOverlay::getInfinityGroup (KSMode mode)
{
    if (mode == KSMode::volume)
        return { volumeInfinitySteps, volumeInfinityButton, volumeInfinityContainer, &KSSequencer::getVolumeInfinity };

    if (mode == KSMode::bend)
        return { bendInfinitySteps, bendInfinityButton, bendInfinityContainer, &KSSequencer::getBendInfinity };

    return { pitchInfinitySteps, pitchInfinityButton, pitchInfinityContainer, &KSSequencer::getPitchInfinity };
}

// An infinity switched on or off shows that infinity's own loop count (a 1-16 value), not the
// lane's step count.
void KSRiffViewOverlay::showInfinityActive (const InfinityGroup& group, bool active)
{
    // The count is read from the selected riff, while the on or off state is the one passed in by
    // the notification.
    showInfinityLoop (group);
    group.toggle.setToggleState (active, juce::dontSendNotification);
}

void KSRiffViewOverlay::showInfinityLoop (const InfinityGroup& group)
{
    // group.settings points to a KSSequencer getter and is called here on the selected riff, so
    // for the bend group this reads getBendInfinity().steps.
    if (auto* shown = lane (selectedRiff))
        setLoopCountSlider (group.steps, group.container, (shown->*group.settings)().steps);
}

void KSRiffViewOverlay::showInfinitySteps (const InfinityGroup& group, std::uint8_t steps)
{
    // Uses the count that came with the notification and does not read it back from the riff,
    // unlike showInfinityLoop.
    group.steps.setValue (steps, juce::dontSendNotification);

    if (lane (selectedRiff) != nullptr)
        group.container.repaint();
}

void KSRiffViewOverlay::pitchInfinityActiveChanged (std::uint8_t, bool active)        { showInfinityActive (getInfinityGroup (KSMode::pitch), active); }
void KSRiffViewOverlay::volumeInfinityActiveChanged (std::uint8_t, bool active)       { showInfinityActive (getInfinityGroup (KSMode::volume), active); }
void KSRiffViewOverlay::bendInfinityActiveChanged (std::uint8_t, bool active)         { showInfinityActive (getInfinityGroup (KSMode::bend), active); }
void KSRiffViewOverlay::pitchInfinityLoopChanged (std::uint8_t, std::uint8_t)         { showInfinityLoop (getInfinityGroup (KSMode::pitch)); }
void KSRiffViewOverlay::volumeInfinityLoopChanged (std::uint8_t, std::uint8_t)        { showInfinityLoop (getInfinityGroup (KSMode::volume)); }
void KSRiffViewOverlay::bendInfinityLoopChanged (std::uint8_t, std::uint8_t)          { showInfinityLoop (getInfinityGroup (KSMode::bend)); }
void KSRiffViewOverlay::pitchInfinityStepsChanged (std::uint8_t, std::uint8_t steps)  { showInfinitySteps (getInfinityGroup (KSMode::pitch), steps); }
void KSRiffViewOverlay::volumeInfinityStepsChanged (std::uint8_t, std::uint8_t steps) { showInfinitySteps (getInfinityGroup (KSMode::volume), steps); }
void KSRiffViewOverlay::bendInfinityStepsChanged (std::uint8_t, std::uint8_t steps)   { showInfinitySteps (getInfinityGroup (KSMode::bend), steps); }

void KSRiffViewOverlay::bypassVolumeChanged (std::uint8_t laneIndex, bool)   { modulationWatcher.refreshIfSource (laneIndex); }
void KSRiffViewOverlay::bypassDensityChanged (std::uint8_t laneIndex, bool)  { modulationWatcher.refreshIfSource (laneIndex); }
void KSRiffViewOverlay::bypassBendChanged (std::uint8_t laneIndex, bool)     { modulationWatcher.refreshIfSource (laneIndex); }

void KSRiffViewOverlay::pitchRangeLockChanged (std::uint8_t laneIndex, bool locked)
{
    if (laneIndex != selectedRiff)
        return;

    // The notification brings the state, so the button is set silently and the change is not sent
    // back to the model.
    pitchRangeLockButton.setToggleState (locked, juce::dontSendNotification);

    // The lock decides whether the roll shows this riff's own range or the one joined from all
    // riffs, so switching it must recompute the visible range.
    if (auto* shown = lane (laneIndex))
        pitchRangeChanged (laneIndex, shown->getDice().getPitchRange());
}

void KSRiffViewOverlay::pitchRangeChanged (std::uint8_t, const juce::Range<int>&)
{
    // The arguments are not used: while the selected riff is unlocked, a change in any riff can
    // widen or narrow the joined range, so the range is always worked out again.
    visiblePitchRange = getPianoRollPitchRange (manager, selectedRiff);
    showVisiblePitchRange (true, true);
}

// The range and step-percent callbacks of the dice pass through the watcher, so a change in a riff
// that is not the modulation source causes no refresh.
void KSRiffViewOverlay::volumeRangeChanged (std::uint8_t laneIndex, const juce::Range<int>&)    { modulationWatcher.refreshIfSource (laneIndex); }
void KSRiffViewOverlay::volumeRangeUseFullChanged (std::uint8_t laneIndex, bool)                { modulationWatcher.refreshIfSource (laneIndex); }
void KSRiffViewOverlay::bendRangeChanged (std::uint8_t laneIndex, const juce::Range<int>&)      { modulationWatcher.refreshIfSource (laneIndex); }
void KSRiffViewOverlay::bendStepsPercentChanged (std::uint8_t laneIndex, std::uint8_t)          { modulationWatcher.refreshIfSource (laneIndex); }
void KSRiffViewOverlay::densityRangeChanged (std::uint8_t laneIndex, const juce::Range<int>&)   { modulationWatcher.refreshIfSource (laneIndex); }
void KSRiffViewOverlay::densityStepsPercentChanged (std::uint8_t laneIndex, std::uint8_t)       { modulationWatcher.refreshIfSource (laneIndex); }

//==============================================================================
bool KSRiffViewOverlay::hitTest (int x, int y)
{
    // The editor's corner resizer sits in the bottom-right square of the parent.
    const auto* top = getTopLevelComponent();
    // Without a parent the panel measures against itself, and the shift to local coordinates below
    // is then not needed.
    const auto* area = getParentComponent() != nullptr ? getParentComponent() : static_cast<const juce::Component*> (this);
    // The size follows the top-level component but is limited to the area, so the square never
    // grows larger than the area it sits in.
    const auto side = std::min ({ OverlayBackdrop::getResizerCornerSize (top->getWidth(), top->getHeight()),
                                  area->getWidth(), area->getHeight() });

    auto corner = juce::Rectangle<int> (area->getWidth() - side, area->getHeight() - side, side, side);

    // The square was computed in the parent's space, while x and y are local. In a parent of 1000
    // by 600 with a side of 20 it starts at (980, 580); for a panel at (0, 100) that is (980, 480)
    // locally.
    if (area != this)
        corner = corner - getPosition();

    // Returning false inside the square makes JUCE pass the mouse on to what lies behind the panel
    // there, so the resizer can still be grabbed.
    return ! corner.contains (x, y);
}
