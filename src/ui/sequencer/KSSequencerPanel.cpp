/*
 * Builds the sequencer page and takes it down again. The constructor makes the looks and runs the
 * build functions, which create the controls, give them looks, listeners or callbacks, and tie
 * many of them to MIDI commands. After that the panel starts listening to the manager, the lanes
 * and each lane's scale and dice, and shows the current values. Edits made in the callbacks go to
 * the manager or to the selected and linked lanes, often inside one scoped action. The destructor
 * undoes these ties before the members go, so a control that gets a listener here needs a matching
 * removal there.
 */
#include "ui/sequencer/KSSequencerPanel.h"

#include "model/sequencer/KSMidiCommandList.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"
#include "ui/look/KSMidiMappingPanel.h"

namespace
{
    const juce::Colour secondaryRowInactiveColour { 0xffa2a7c5U };
    const juce::Colour pressedTextColour { 0xffc9ccdbU };

    /** A learn box over the control for the listed command. */
    void learn (KSMidiCommandId id, juce::Component* control)
    {
        // The row found for the id is used as an index with no test here, so the id must be one
        // that the command list holds.
        KSMidiMappingPanel::addMappingBox (midiCommandList[findMidiCommandRow (id)], control);
    }

    // Used for the rows, which name their own targets. An entry with a null command is passed
    // over, so a row may list a control that has no command; the control pointer itself is handed
    // on untested.
    void learnAll (const std::vector<KSLaneRow::MidiLearnTarget>& targets)
    {
        for (const auto& target : targets)
            if (target.command != nullptr)
                KSMidiMappingPanel::addMappingBox (*target.command, target.target);
    }

    // The background is the same for the on and the off state, so of these colours only the text
    // tells the two states apart.
    void setButtonColours (juce::Button& button, juce::Colour background, juce::Colour textOff, juce::Colour textOn)
    {
        button.setColour (juce::TextButton::buttonColourId, background);
        button.setColour (juce::TextButton::buttonOnColourId, background);
        button.setColour (juce::TextButton::textColourOffId, textOff);
        button.setColour (juce::TextButton::textColourOnId, textOn);
    }

    // Whole percents from 0 to 100. The double-click value is only the point a double click
    // returns to; it does not move the slider now. With 20.0 passed in, a new slider still stands
    // at 0 until some other code sets its value.
    void configurePercentSlider (juce::Slider& slider, double doubleClickValue, const juce::String& tooltip)
    {
        slider.setRange (0.0, 100.0, 1.0);
        slider.setDoubleClickReturnValue (true, doubleClickValue);
        slider.setTooltip (tooltip);
    }
}

//==============================================================================
const std::vector<int>& getVisibleQuantizationIndices()
{
    // Built once, on the first call, and then shared. Each entry is an index into the full list of
    // quantization names, and names that contain a capital T are left out, so a position in this
    // list and an index in the full list can differ. If indices 1 and 3 of six were left out, the
    // list would be 0, 2, 4, 5 and position 2 would hold 4.
    static const std::vector<int> indices = [] {
        std::vector<int> visible;

        for (int i = 0; i < KSLook::quantizationStrings.size(); ++i)
            if (! KSLook::quantizationStrings[i].containsChar ('T'))
                visible.push_back (i);

        return visible;
    }();

    return indices;
}

// The way back from a note length to its position in the visible list. It compares the enum's
// number with the stored indices, so the enum has to follow the order of the quantization names.
int toVisibleQuantizationIndex (KSNoteLength quantization)
{
    const auto& visible = getVisibleQuantizationIndices();

    for (size_t i = 0; i < visible.size(); ++i)
        if (visible[i] == (int) quantization)
            return (int) i;

    // The length is one of those left out of the visible list. Callers must expect -1, which is no
    // valid position and must not be used as an index.
    return -1;
}

//==============================================================================
KSSequencerPanel::KSSequencerPanel (KSManager& model, KSDefaultLAF& look)
    : manager (model), defaultLook (look)
{
    // The looks come before the build calls, which pass plain pointers to them on to the controls.
    // A look made later would still be null at that point, and JUCE takes a null look to mean that
    // the control follows its parent's.
    auto& metrics = defaultLook.getFontMetrics();

    rootScaleLook = std::make_unique<KSSequencerLooks::RootScaleLAF> (metrics);
    // The two flags go with a button's place in a pair: the left looks set the first, the right
    // looks the second, and textButtonLook sets both. LOCK takes the left look and the RST. button
    // that goes with it takes the right one; the small looks split the two octave buttons the same
    // way.
    textButtonLook = std::make_unique<SequencerTextButtonLAF> (metrics, true, true, 34.85f);
    textButtonLeftLook = std::make_unique<SequencerTextButtonLAF> (metrics, true, false, 34.85f);
    textButtonRightLook = std::make_unique<SequencerTextButtonLAF> (metrics, false, true, 34.85f);
    smallTextButtonLeftLook = std::make_unique<SequencerTextButtonLAF> (metrics, true, false, 29.57f);
    smallTextButtonRightLook = std::make_unique<SequencerTextButtonLAF> (metrics, false, true, 29.57f);
    exportAllButtonLook = std::make_unique<ExportAllButtonLAF>();
    linkRandomizersButtonLook = std::make_unique<LinkRandomizersButtonLAF>();
    pitchRangeLockButtonLook = std::make_unique<PitchRangeLockButtonLAF>();

    buildControlRow();
    buildGenerationControls();
    buildGategridRow();
    buildLaneRows();

    // Added after the lane rows because JUCE draws later children on top; added earlier, it would
    // lie under the gate grids.
    separatorsOverlay = std::make_unique<GategridSeparatorsOverlay>();
    addAndMakeVisible (*separatorsOverlay);

    updateCommonControlsForSequencer (getSelectedLane());

    // The panel joins the listeners only now, with its controls built, so a callback from the
    // manager finds them in place.
    manager.addListener (this);

    // The counter has 8 bits, like the lane index it is passed as. That is enough as long as
    // numLanes is at most 255; with 256 the test would hold for each value of the counter and the
    // loop would not end.
    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        if (auto* lane = manager.getSequencer (i))
        {
            lane->addListener (this);
            lane->getScale().addListener (this);
            lane->getDice().addListener (this);
            // Keeps the very pointer the panel registered with. The destructor removes the panel
            // from these lanes, and not from whatever the manager returns by then, so a lane must
            // not be deleted while its pointer still stands here.
            listenedLanes[i] = lane;
            tuneOffsets[i] = lane->getTuneOffset();
        }
    }

    updateSecondaryControlsForSequencer (getSelectedLane());
    updateTuneDisplay();
    updateGategridControls();
    showPlaybackSpeed();
    showGategridInfinityState();
    setGategridBlockGaps();

    // From here on the panel's mouse callbacks also run for events on other components, so they
    // cannot take it that the event started on the panel or that its position is in the panel's
    // coordinates.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

KSSequencerPanel::~KSSequencerPanel()
{
    // A juce::Timer subclass has to stop itself in its own destructor, before its members go.
    stopTimer();

    // A drag still running when the page goes never reports its end: its step is closed
    // here, or every later edit would fold into it.
    sliderDragStep.close();
    infinityDragStep.close();

    // The desktop outlives the panel and holds a plain pointer to it, so a missing removal would
    // leave that pointer dangling.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);

    // The listener removals use these controls without null tests, because the build functions
    // make each of them and the destructor runs only after the constructor has finished.
    riffInfinityController->removeListener (this);
    gategridInfinityController->removeListener (this);

    rootKeyCombo->removeListener (this);
    quantizationComboBox->removeListener (this);

    // Several entries are plain pointers into controls such as pitchRangeControl, so this has to
    // run while those controls still exist. A slider that gets addListener in a build function
    // belongs in this list. The casts bring the derived slider types to the one type the list
    // needs.
    for (auto* slider : { shuffleSlider.get(), pitchRangeStartSlider, pitchRangeEndSlider, volumeRangeStartSlider,
                          volumeRangeEndSlider, rootNotesSlider, fillSlider, noteLengthSlider, articulationSlider,
                          bendAmountSlider, densityAmountSlider, (juce::Slider*) gategridDivisionSlider.get(),
                          (juce::Slider*) gategridRangeSlider.get(), (juce::Slider*) globalOctaveSlider.get() })
        slider->removeListener (this);

    // These are the buttons that report through the listener interface. Buttons that use onClick
    // are not listed: their lambda is a member of the button and goes with it.
    for (auto* button : { (juce::Button*) scaleTypeButton.get(), (juce::Button*) pitchRangeLockButton.get(),
                          (juce::Button*) fillLinkButton, (juce::Button*) octaveRandomButton.get(),
                          (juce::Button*) octaveResetButton.get(), (juce::Button*) gategridLockButton.get(),
                          (juce::Button*) resetLocksButton.get(), (juce::Button*) linkGategridRandomButton.get() })
        button->removeListener (this);

    // The looks go after the controls (members are destroyed in reverse order), but no
    // control may point at one of them by then.
    for (auto* control : std::initializer_list<juce::Component*> {
             rootKeyCombo.get(), scaleTypeButton.get(), shuffleSlider.get(), pitchRangeControl.get(),
             pitchRangeLockButton.get(), volumeRangeControl.get(), globalOctaveSlider.get(), rootNotesControl.get(),
             noteLengthControl.get(), articulationControl.get(), bypassArticulationToggle.get(),
             bendAmountControl.get(), densityAmountControl.get(), octaveRandomButton.get(), octaveResetButton.get(),
             gategridRandomButton.get(), gategridDivisionSlider.get(), gategridModeButton.get(),
             gategridComplexityButton.get(), quantizationComboBox.get(), gategridLockButton.get(),
             resetLocksButton.get(), linkGategridRandomButton.get(), exportAllButton.get(), gategridRangeSlider.get() })
        if (control != nullptr)
            control->setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);

    for (auto* lane : listenedLanes)
    {
        if (lane != nullptr)
        {
            lane->removeListener (this);
            lane->getScale().removeListener (this);
            lane->getDice().removeListener (this);
        }
    }

    // The manager is held by reference, so it must still be alive here, and so must the lanes used
    // just above.
    manager.removeListener (this);
}

//==============================================================================
void KSSequencerPanel::buildControlRow()
{
    rootKeyCombo = std::make_unique<juce::ComboBox> (juce::String());
    rootKeyCombo->setLookAndFeel (rootScaleLook.get());
    rootKeyCombo->setColour (juce::ComboBox::textColourId, KSColours::blueControl);
    rootKeyCombo->setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);

    // Item ids run from 1 to 12, since JUCE keeps id 0 for "nothing selected". The key is the id
    // minus one: key 0 has id 1 and key 11 has id 12.
    for (int key = 0; key < 12; ++key)
        rootKeyCombo->addItem (KSScalePopup::scaleKeyNames[(std::size_t) key], key + 1);

    rootKeyCombo->setTooltip (KSTooltips::rootKey);
    rootKeyCombo->addListener (this);
    addAndMakeVisible (*rootKeyCombo);
    // In the build functions a control joins the page before its learn box is asked for. Keep new
    // controls in that order.
    learn (midiCommandIdOf ("scale-root"), rootKeyCombo.get());

    scaleTypeButton = std::make_unique<juce::TextButton> ("SCALE");
    scaleTypeButton->setLookAndFeel (rootScaleLook.get());
    scaleTypeButton->setColour (juce::TextButton::textColourOffId, pressedTextColour);
    scaleTypeButton->setColour (juce::TextButton::textColourOnId, pressedTextColour);
    scaleTypeButton->setClickingTogglesState (true);
    scaleTypeButton->setTooltip (KSTooltips::scaleType);
    scaleTypeButton->addListener (this);
    addAndMakeVisible (*scaleTypeButton);
    learn (midiCommandIdOf ("scale-type"), scaleTypeButton.get());

    // The chooser asks to be closed after SELECT and CLOSE: a click of the scale button, so
    // the button goes off and its close path runs, as if the user had clicked it.
    scalePopup = std::make_unique<KSScalePopup> (manager, [safe = juce::Component::SafePointer<KSSequencerPanel> (this)] {
        // The safe pointer turns null once the panel is gone, so a late call from the chooser does
        // nothing. triggerClick posts the click as a message instead of running it at once, so the
        // chooser is not closed in the middle of its own callback.
        if (safe != nullptr && safe->scaleTypeButton != nullptr)
            safe->scaleTypeButton->triggerClick();
    });
    // Unlike addAndMakeVisible, this leaves the chooser hidden, which matches the scale button's
    // off state when the page opens.
    addChildComponent (*scalePopup);
    scalePopup->getScaleGrid().refresh();

    shuffleSlider = std::make_unique<juce::Slider> (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
    shuffleSlider->setLookAndFeel (rootScaleLook.get());
    // This slider and the octave slider share rootScaleLook; their component IDs, "SWING" and
    // "OCT", differ, so the shared look has something to tell them apart by.
    shuffleSlider->setComponentID ("SWING");
    // A press leaves the value where it is and the drag counts from there. With snapping on, the
    // value would jump to the mouse as soon as the button went down.
    shuffleSlider->setSliderSnapsToMousePosition (false);
    shuffleSlider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 0, 0);
    shuffleSlider->setTextValueSuffix ("%");
    configurePercentSlider (*shuffleSlider, 0.0, KSTooltips::shuffle);
    shuffleSlider->addListener (this);
    addAndMakeVisible (*shuffleSlider);
    learn (midiCommandIdOf ("shuffle"), shuffleSlider.get());

    riffInfinityController = std::make_unique<KSInfinityController>();
    riffInfinityController->arrowsShown = false;
    riffInfinityController->counterEnabled = true;
    riffInfinityController->tintColour = secondaryRowInactiveColour;
    riffInfinityController->addListener (this);
    riffInfinityController->setTooltip ("Infinity controls. Drag the value up or down to change the loop count.");
    addAndMakeVisible (*riffInfinityController);

    // Five commands share this one control. The first three ids are also registered for the gate
    // grid's infinity control; only the left and right ids differ between the two.
    for (auto id : { midiCommandIdOf ("infinity-mode"), midiCommandIdOf ("infinity-counter"), midiCommandIdOf ("infinity-active"),
                     midiCommandIdOf ("infinity-mode-left"), midiCommandIdOf ("infinity-mode-right") })
        learn (id, riffInfinityController.get());

    // The limits 0 and 127 are the MIDI note range, and pitchText turns each value into a note
    // name for display.
    pitchRangeControl = std::make_unique<KSPitchRangeMatrixControl> (0, 127, pitchText);
    pitchRangeControl->setLookAndFeel (&defaultLook);
    addAndMakeVisible (*pitchRangeControl);
    // Shortcuts to sliders that belong to pitchRangeControl. They own nothing, and they must be
    // set again if the control is ever remade. The volume, root, length, articulation, bend and
    // stutter pointers below work the same way.
    pitchRangeStartSlider = &pitchRangeControl->startSlider;
    pitchRangeEndSlider = &pitchRangeControl->endSlider;

    for (auto* slider : { pitchRangeStartSlider, pitchRangeEndSlider })
    {
        slider->setTooltip (KSTooltips::sequencerRange);
        slider->addListener (this);
    }

    learn (midiCommandIdOf ("mode-pitch-range-start"), pitchRangeStartSlider);
    learn (midiCommandIdOf ("mode-pitch-range-end"), pitchRangeEndSlider);

    pitchRangeLockButton = std::make_unique<juce::TextButton> ("L");
    pitchRangeLockButton->setLookAndFeel (pitchRangeLockButtonLook.get());
    pitchRangeLockButton->setClickingTogglesState (true);
    pitchRangeLockButton->setColour (juce::TextButton::textColourOffId, secondaryRowInactiveColour);
    pitchRangeLockButton->setColour (juce::TextButton::textColourOnId, KSColours::redTextButton);
    pitchRangeLockButton->addListener (this);
    pitchRangeLockButton->setTooltip ("Lock the pitch range. When unlocked, each algorithm chooses its own range per riff generation.");
    addAndMakeVisible (*pitchRangeLockButton);
}

void KSSequencerPanel::buildGenerationControls()
{
    // Built complete, registered and then hidden: the layout never places these.
    const auto addHidden = [this] (juce::Component& control, std::initializer_list<std::pair<KSMidiCommandId, juce::Component*>> boxes) {
        addAndMakeVisible (control);

        for (const auto& [id, target] : boxes)
            learn (id, target);

        control.setVisible (false);
    };

    volumeRangeControl = std::make_unique<KSDualValueRangeControl> (0, 100, percentText);
    volumeRangeControl->setLookAndFeel (&defaultLook);
    volumeRangeControl->setLabelText ("VOL.");
    volumeRangeControl->setLabelColour (KSColours::whiteText);
    volumeRangeControl->startSlider.dragVertically = true;
    volumeRangeControl->endSlider.dragVertically = true;
    volumeRangeStartSlider = &volumeRangeControl->startSlider;
    volumeRangeEndSlider = &volumeRangeControl->endSlider;
    volumeRangeStartSlider->setTooltip ("Drag up or down to set the minimum generated volume.");
    volumeRangeEndSlider->setTooltip ("Drag up or down to set the maximum generated volume.");
    volumeRangeStartSlider->addListener (this);
    volumeRangeEndSlider->addListener (this);
    addHidden (*volumeRangeControl, { { midiCommandIdOf ("mode-volume-range-start"), volumeRangeStartSlider },
                                      { midiCommandIdOf ("mode-volume-range-end"), volumeRangeEndSlider } });

    rootNotesControl = std::make_unique<KSLabelledSlider> ("ROOT AMT.", percentText);
    rootNotesControl->setLookAndFeel (&defaultLook);
    rootNotesSlider = &rootNotesControl->slider;
    configurePercentSlider (*rootNotesSlider, 20.0, "Drag up or down to set how many root notes new riffs should contain.");
    rootNotesSlider->addListener (this);
    addHidden (*rootNotesControl, { { midiCommandIdOf ("root-notes"), rootNotesSlider } });

    fillControl = std::make_unique<KSFillAmountSliderControl> ("FILL", percentText);
    fillControl->setValueEditingEnabled (true);
    fillSlider = &fillControl->getSlider();
    configurePercentSlider (*fillSlider, 0.0, "Fill empty 16th-note steps with root ghost notes after the selected algorithm generates a riff.");
    fillSlider->addListener (this);
    fillLinkButton = &fillControl->getLinkButton();
    // Shows the manager's stored setting without a notification and before the panel listens, so
    // it is not taken for a click by the user.
    fillLinkButton->setToggleState (manager.getLinkRootGhostFillRandomizationToMainRandom(), juce::dontSendNotification);
    fillLinkButton->addListener (this);
    // Unlike the other amount controls in this function, fill stays visible after it is built, and
    // it gets no learn box here.
    addAndMakeVisible (*fillControl);

    noteLengthControl = std::make_unique<KSBiasedSlider> ("LENGTH", "SHORT", "LONG");
    noteLengthControl->setLookAndFeel (&defaultLook);
    noteLengthSlider = &noteLengthControl->slider;
    // The double click returns to 50, halfway between the two ends of the bias, and not to 0 as
    // with an amount such as fill.
    configurePercentSlider (*noteLengthSlider, 50.0, "Drag up or down to bias generated note lengths from short to long.");
    noteLengthSlider->addListener (this);
    addHidden (*noteLengthControl, { { midiCommandIdOf ("note-length"), noteLengthSlider } });

    articulationControl = std::make_unique<KSBiasedSlider> ("LENGTH", "STACCATO", "LEGATO");
    articulationControl->setLookAndFeel (&defaultLook);
    articulationSlider = &articulationControl->slider;
    configurePercentSlider (*articulationSlider, 50.0, "Drag up or down to bias generated articulation from staccato to legato.");
    articulationSlider->addListener (this);
    addHidden (*articulationControl, { { midiCommandIdOf ("mode-duration-staccato-notes"), articulationSlider } });

    bypassArticulationLook = std::make_unique<BypassArticulationLAF>();
    bypassArticulationToggle = std::make_unique<juce::ToggleButton>();
    bypassArticulationToggle->setLookAndFeel (bypassArticulationLook.get());
    // The sense is turned round: on means that bypass is false. Setting it without a notification
    // touches no dice.
    bypassArticulationToggle->setToggleState (true, juce::dontSendNotification);
    bypassArticulationToggle->setTooltip ("Enable/disable staccato/legato articulation during randomization");
    // JUCE flips a toggle button before it calls onClick, so the state read here is already the
    // new one. A click that switches it off gives bypass = true for the selected and linked lanes.
    bypassArticulationToggle->onClick = [this] {
        // On: articulation is used by the dice; off: it is bypassed.
        const auto bypass = ! bypassArticulationToggle->getToggleState();
        // A named local, so the step stays open until the lambda returns and the edits to the
        // different lanes fall into the same step. An unnamed temporary would close it again
        // before the first edit.
        const KSActionManager::ScopedAction step (manager.getActionManager());
        manager.forEachSelectedAndLinkedSequences ([bypass] (KSSequencer& lane) { lane.getDice().setBypassArticulation (bypass); });
    };
    addHidden (*bypassArticulationToggle, { { midiCommandIdOf ("bypass-articulation"), bypassArticulationToggle.get() } });

    bendAmountControl = std::make_unique<KSLabelledSlider> ("BEND AMT.", percentText);
    bendAmountControl->setLookAndFeel (&defaultLook);
    bendAmountSlider = &bendAmountControl->slider;
    configurePercentSlider (*bendAmountSlider, 20.0, KSTooltips::bendNotes);
    bendAmountSlider->addListener (this);
    addHidden (*bendAmountControl, { { midiCommandIdOf ("mode-bend-note-amount"), bendAmountSlider } });

    densityAmountControl = std::make_unique<KSLabelledSlider> ("STUTTER AMT.", percentText);
    densityAmountControl->setLookAndFeel (&defaultLook);
    densityAmountSlider = &densityAmountControl->slider;
    configurePercentSlider (*densityAmountSlider, 0.0, KSTooltips::densityNotes);
    densityAmountSlider->addListener (this);
    addHidden (*densityAmountControl, { { midiCommandIdOf ("mode-density-note-amount"), densityAmountSlider } });

    octaveRandomButton = std::make_unique<juce::TextButton> ("OCT.");
    octaveRandomButton->setComponentID ("gategrid-octave-random");
    octaveRandomButton->setLookAndFeel (smallTextButtonLeftLook.get());
    setButtonColours (*octaveRandomButton, KSSequencerPanelColours::thirdRowButtonBackground,
                      KSSequencerPanelColours::thirdRowInactiveText, KSSequencerPanelColours::thirdRowSelectedText);
    octaveRandomButton->setTooltip ("Randomize the octave offset for all riffs.");
    octaveRandomButton->addListener (this);
    addAndMakeVisible (*octaveRandomButton);

    octaveResetButton = std::make_unique<juce::TextButton> ("RST.");
    octaveResetButton->setComponentID ("gategrid-octave-reset");
    octaveResetButton->setLookAndFeel (smallTextButtonRightLook.get());
    setButtonColours (*octaveResetButton, KSSequencerPanelColours::thirdRowButtonBackground,
                      KSSequencerPanelColours::thirdRowInactiveText, pressedTextColour);
    octaveResetButton->setTooltip ("Reset all riff octaves to 0.");
    octaveResetButton->addListener (this);
    addAndMakeVisible (*octaveResetButton);

    shiftControl = std::make_unique<KSDualButtonControl> (juce::String(), textButtonLook.get());
    shiftControl->setCompactVerticalMode (true);
    // One lambda serves both directions, -1 for left and 1 for right. The two callbacks below take
    // a copy of it; a reference would dangle as soon as this function returned.
    const auto shiftRiffs = [this] (std::int8_t direction) {
        const KSActionManager::ScopedAction step (manager.getActionManager());
        manager.forEachSelectedAndLinkedSequences ([direction] (KSSequencer& lane) { lane.shift (direction); });
    };
    shiftControl->onLeft = [shiftRiffs] { shiftRiffs (-1); };
    shiftControl->onRight = [shiftRiffs] { shiftRiffs (1); };
    shiftControl->leftButton.setTooltip (KSTooltips::shiftLeft);
    shiftControl->rightButton.setTooltip (KSTooltips::shiftRight);
    addAndMakeVisible (*shiftControl);
    shiftControl->setVisible (true);
    learn (midiCommandIdOf ("shift-left"), &shiftControl->leftButton);
    learn (midiCommandIdOf ("shift-right"), &shiftControl->rightButton);

    // Never added to the page: it only keeps the tune actions and the tune text.
    tuneControl = std::make_unique<KSDualButtonControl> ("TUNE", textButtonLook.get());
    tuneControl->onLeft = [this] { adjustTune (-1); };
    tuneControl->onRight = [this] { adjustTune (1); };

    eraseButton = std::make_unique<KSDrawableButton> ("erase", juce::DrawableButton::ImageFitted);
    eraseButton->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    {
        const auto& images = KSImages::images();
        eraseButton->setImages (images.at ("clearoff").get(), nullptr, images.at ("clearon").get());
    }
    eraseButton->setTooltip ("Erase notes and bends from the selected riff");
    eraseButton->onClick = [this] { eraseLanes(); };
    addHidden (*eraseButton, { { midiCommandIdOf ("erase-seq"), eraseButton.get() } });
}

void KSSequencerPanel::buildGategridRow()
{
    auto& metrics = defaultLook.getFontMetrics();
    // These looks are made here and not in the constructor, but the same rule holds: they come
    // before the controls that get a pointer to them, and those pointers are cleared in the
    // destructor.
    gategridValueSliderLAF = std::make_unique<GategridValueSliderLAF> (metrics);
    gategridRangeSliderLAF = std::make_unique<GategridRangeSliderLAF> (metrics);
    gategridRandomButtonLAF = std::make_unique<GategridRandomButtonLAF>();
    gategridRateComboLAF = std::make_unique<GategridRateComboLAF> (metrics);

    // The counterpart of addHidden for controls that stay on show. A target may be the control
    // itself or a part of it, and several commands may name the same target.
    const auto addShown = [this] (juce::Component& control, std::initializer_list<std::pair<KSMidiCommandId, juce::Component*>> boxes) {
        addAndMakeVisible (control);

        for (const auto& [id, target] : boxes)
            learn (id, target);
    };

    gategridRandomButton = std::make_unique<juce::TextButton> (juce::String());
    gategridRandomButton->setButtonText ({});
    gategridRandomButton->setLookAndFeel (gategridRandomButtonLAF.get());
    gategridRandomButton->setTooltip ("Randomize gate grid blocks");
    gategridRandomButton->onClick = [this] {
        const KSActionManager::ScopedAction step (manager.getActionManager());
        manager.randomizeGategridBlocksForSelected();
    };
    addShown (*gategridRandomButton, { { midiCommandIdOf ("gategrid-random"), gategridRandomButton.get() } });

    gategridDivisionSlider = std::make_unique<GategridDivisionSlider>();
    gategridDivisionSlider->setSliderStyle (juce::Slider::LinearVertical);
    gategridDivisionSlider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    gategridDivisionSlider->setLookAndFeel (gategridValueSliderLAF.get());
    gategridDivisionSlider->setTooltip ("Set the number of gate grid blocks");
    // The slider has just three stops: 0, 1 and 2.
    gategridDivisionSlider->setRange (0.0, 2.0, 1.0);
    gategridDivisionSlider->setSliderSnapsToMousePosition (false);
    // With snapping off, JUCE reads this as the number of pixels that cover the whole range. 32
    // pixels for 0 to 2 make 16 pixels a step; the default of 250 would need 125.
    gategridDivisionSlider->setMouseDragSensitivity (32);
    gategridDivisionSlider->setWantsKeyboardFocus (false);
    gategridDivisionSlider->addListener (this);
    addShown (*gategridDivisionSlider, { { midiCommandIdOf ("gategrid-division"), gategridDivisionSlider.get() } });

    gategridModeButton = std::make_unique<juce::TextButton> ("MONO");
    gategridModeButton->setClickingTogglesState (true);
    gategridModeButton->setLookAndFeel (textButtonLook.get());
    // On and off get the same text colour, so these colours do not show which mode is set.
    setButtonColours (*gategridModeButton, KSSequencerPanelColours::thirdRowButtonBackground,
                      KSSequencerPanelColours::thirdRowSelectedText, KSSequencerPanelColours::thirdRowSelectedText);
    gategridModeButton->setTooltip ("Allow one or multiple active blocks per column");
    gategridModeButton->onClick = [this] { setPlayModeFromButton(); };
    // One button stands for both modes, so the mono and the poly command both get their learn box
    // on it.
    addShown (*gategridModeButton, { { midiCommandIdOf ("gategrid-mono"), gategridModeButton.get() },
                                     { midiCommandIdOf ("gategrid-poly"), gategridModeButton.get() } });

    gategridComplexityButton = std::make_unique<juce::TextButton> ("MED");
    gategridComplexityButton->setLookAndFeel (textButtonLook.get());
    setButtonColours (*gategridComplexityButton, KSSequencerPanelColours::thirdRowButtonBackground,
                      KSSequencerPanelColours::thirdRowSelectedText, KSSequencerPanelColours::thirdRowSelectedText);
    gategridComplexityButton->setTooltip ("Click to cycle gate grid randomization complexity");
    gategridComplexityButton->onClick = [this] { cycleComplexity(); };
    addShown (*gategridComplexityButton, { { midiCommandIdOf ("gategrid-complexity"), gategridComplexityButton.get() } });

    rateLabel = std::make_unique<juce::Label> (juce::String(), "RATE");
    rateLabel->setJustificationType (juce::Justification::centredLeft);
    // No fixed border: the label's width is a share of the slot, all of it for the text.
    rateLabel->setBorderSize ({});
    rateLabel->setColour (juce::Label::textColourId, KSSequencerPanelColours::thirdRowInactiveText);
    addAndMakeVisible (*rateLabel);

    quantizationComboBox = std::make_unique<juce::ComboBox>();
    quantizationComboBox->setLookAndFeel (gategridRateComboLAF.get());
    quantizationComboBox->setTooltip (KSTooltips::quantization);

    {
        const auto& visible = getVisibleQuantizationIndices();

        // The id is the position in the visible list plus one, because JUCE keeps id 0 for
        // "nothing selected". Getting back to a quantization takes two steps, id minus one and
        // then a look into the visible list. With the list 0, 2, 4, 5, id 3 is position 2, which
        // is quantization 4; using the id directly would pick the wrong one.
        for (size_t i = 0; i < visible.size(); ++i)
            quantizationComboBox->addItem (KSLook::quantizationStrings[visible[i]], (int) i + 1);
    }

    quantizationComboBox->addListener (this);
    addShown (*quantizationComboBox, { { midiCommandIdOf ("quantization"), quantizationComboBox.get() } });

    gategridShiftControl = std::make_unique<GategridShiftControl> ("SHIFT", textButtonLook.get());
    gategridShiftControl->setFontScale (1.2f);
    gategridShiftControl->setTextColour (KSSequencerPanelColours::thirdRowInactiveText);
    // The same arrangement as for the riff shift, but the amount goes to the manager in a single
    // call, which moves gate blocks for the selection.
    const auto shiftBlocks = [this] (int amount) {
        const KSActionManager::ScopedAction step (manager.getActionManager());
        manager.shiftGategridBlocksForSelected (amount);
    };
    gategridShiftControl->onLeft = [shiftBlocks] { shiftBlocks (-1); };
    gategridShiftControl->onRight = [shiftBlocks] { shiftBlocks (1); };
    gategridShiftControl->leftButton.setTooltip ("Shift gate blocks one position to the left");
    gategridShiftControl->rightButton.setTooltip ("Shift gate blocks one position to the right");
    // These are the same two commands that the riff shift buttons are registered for, so each of
    // them has a box in both places.
    addShown (*gategridShiftControl, { { midiCommandIdOf ("shift-left"), &gategridShiftControl->leftButton },
                                       { midiCommandIdOf ("shift-right"), &gategridShiftControl->rightButton } });

    gategridLockButton = std::make_unique<juce::TextButton> ("LOCK");
    // LOCK keeps its state between clicks. RST. below does not toggle: each click is a single
    // request.
    gategridLockButton->setClickingTogglesState (true);
    gategridLockButton->setLookAndFeel (textButtonLeftLook.get());
    setButtonColours (*gategridLockButton, KSSequencerPanelColours::thirdRowButtonBackground,
                      KSSequencerPanelColours::thirdRowInactiveText, KSColours::redText);
    gategridLockButton->setTooltip ("Toggle block lock mode");
    gategridLockButton->addListener (this);
    addShown (*gategridLockButton, { { midiCommandIdOf ("gategrid-lock-mode"), gategridLockButton.get() } });

    resetLocksButton = std::make_unique<juce::TextButton> ("RST.");
    resetLocksButton->setLookAndFeel (textButtonRightLook.get());
    setButtonColours (*resetLocksButton, KSSequencerPanelColours::thirdRowButtonBackground,
                      KSSequencerPanelColours::thirdRowInactiveText, KSColours::redText);
    resetLocksButton->setTooltip ("Unlock all locked blocks");
    resetLocksButton->addListener (this);
    addShown (*resetLocksButton, { { midiCommandIdOf ("reset-locks"), resetLocksButton.get() } });

    playbackSpeedToggle = std::make_unique<KSMultiToggle>();
    playbackSpeedToggle->setBackground (juce::Colours::transparentBlack, tarn::RelSize { tarn::RelSize::height, 12.0f });
    playbackSpeedToggle->setSelectionStyle (juce::Colours::transparentBlack, juce::Colours::transparentBlack,
                                            tarn::RelSize { tarn::RelSize::height, 0.0f });
    {
        // The order of the items is what links them to the speeds: item i is sent as entry i of
        // gategridPlaybackSpeeds. The texts, the tooltips and that array must therefore change
        // together. Picking "X0.50", item 1, sends entry 1.
        static constexpr std::array<const char*, 4> texts { "X0.25", "X0.50", "X1", "X2" };
        static constexpr std::array<const char*, 4> tooltips { "Play back at quarter speed.", "Play back at half speed.",
                                                               "Play back at normal speed.", "Play back at double speed." };

        for (size_t i = 0; i < texts.size(); ++i)
            playbackSpeedToggle->addTextItem (texts[i], tarn::RelSize { tarn::RelSize::height, 34.85f }, KSColours::greyTextSequencer,
                                              KSSequencerPanelColours::thirdRowSelectedText, 1.0f, 0.0f, false, tooltips[i]);
    }
    playbackSpeedToggle->setTooltip ("Change playback speed for all riffs");
    playbackSpeedToggle->onSelectionChange = [this] (int index) {
        // An index outside the speeds changes nothing. The lower test matters as much as the upper
        // one, since a negative index would turn into a huge one in the cast to size_t. Testing
        // before the step is opened also avoids an empty step.
        if (index < 0 || index >= (int) gategridPlaybackSpeeds.size())
            return;

        const KSActionManager::ScopedAction step (manager.getActionManager());
        manager.setGlobalPlaybackSpeedMultiplier (gategridPlaybackSpeeds[(size_t) index]);
    };
    addShown (*playbackSpeedToggle, { { midiCommandIdOf ("playback-speed"), playbackSpeedToggle.get() } });
    // Built and registered like its neighbours, then hidden; the range slider further down is
    // treated the same way. Hiding comes last because addShown makes the control visible.
    playbackSpeedToggle->setVisible (false);

    linkGategridRandomButton = std::make_unique<juce::TextButton> ("RANDOM LINK");
    linkGategridRandomButton->setClickingTogglesState (true);
    linkGategridRandomButton->setLookAndFeel (linkRandomizersButtonLook.get());
    setButtonColours (*linkGategridRandomButton, KSSequencerPanelColours::thirdRowButtonBackground,
                      KSSequencerPanelColours::thirdRowInactiveText, KSSequencerPanelColours::thirdRowSelectedText);
    linkGategridRandomButton->setToggleState (manager.getLinkGategridRandomizationToMainRandom(), juce::dontSendNotification);
    linkGategridRandomButton->setTooltip ("When enabled, the main randomize button also randomizes gate blocks.");
    linkGategridRandomButton->addListener (this);
    addAndMakeVisible (*linkGategridRandomButton);

    gategridInfinityController = std::make_unique<KSInfinityController>();
    gategridInfinityController->layoutStyle = 1;
    gategridInfinityController->horizontalPaddingPercent = 2.0f;
    gategridInfinityController->verticalPaddingPercent = 3.0f;
    gategridInfinityController->arrowsShown = false;
    // Set for the grid's control alone; the riff's infinity control keeps its default for this.
    gategridInfinityController->fractionsAllowed = true;
    gategridInfinityController->counterEnabled = true;
    gategridInfinityController->tintColour = KSSequencerPanelColours::thirdRowInactiveText;
    gategridInfinityController->arrowWidthRatio = 0.14f;
    gategridInfinityController->arrowPaddingRatio = 0.34f;
    gategridInfinityController->arrowGap = 5.0f;
    // Runs before the panel listens to this control, so filling in the state cannot come back as a
    // change by the user. The constructor calls it once more after the lanes are hooked up.
    showGategridInfinityState();
    gategridInfinityController->addListener (this);
    gategridInfinityController->setTooltip ("Grid infinity controls. Drag the value up or down to change the loop count.");
    addShown (*gategridInfinityController, { { midiCommandIdOf ("infinity-mode"), gategridInfinityController.get() },
                                             { midiCommandIdOf ("infinity-counter"), gategridInfinityController.get() },
                                             { midiCommandIdOf ("infinity-active"), gategridInfinityController.get() },
                                             { midiCommandIdOf ("gategrid-infinity-left"), gategridInfinityController.get() },
                                             { midiCommandIdOf ("gategrid-infinity-right"), gategridInfinityController.get() } });

    exportAllButton = std::make_unique<KSDragExportButton> ("exportGategrid", juce::DrawableButton::ImageFitted);
    exportAllButton->setLookAndFeel (exportAllButtonLook.get());
    {
        const auto& images = KSImages::images();
        // One picture is used twice: as the image while the button is pressed and as the image for
        // its on state. The null entries give no picture of their own for mouse-over and disabled.
        const auto* active = images.at ("exportAllActive").get();
        exportAllButton->setImages (images.at ("exportAll").get(), nullptr, active, nullptr, active);
    }
    exportAllButton->imageMarginPercent = 38;
    exportAllButton->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    exportAllButton->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    exportAllButton->setTooltip ("Click to export all riffs or drag MIDI into your DAW");
    exportAllButton->clickAction = [this] { exportAllByClick(); };
    exportAllButton->dragAction = [this] (juce::Component& source) { exportAllByDrag (source); };
    addShown (*exportAllButton, { { midiCommandIdOf ("export-seq"), exportAllButton.get() } });

    // At least one block, because JUCE needs the end of a slider's range to lie above its start.
    // Zero blocks give the range 0 to 1; 16 blocks give 0 to 16.
    const auto blocks = juce::jmax (1, (int) manager.getNumGategridBlocks());
    gategridRangeSlider = std::make_unique<GategridRangeSlider>();
    gategridRangeSlider->setSliderStyle (juce::Slider::TwoValueHorizontal);
    gategridRangeSlider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    gategridRangeSlider->setLookAndFeel (gategridRangeSliderLAF.get());
    gategridRangeSlider->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    gategridRangeSlider->setTooltip ("Adjust the playback range of the gate grid blocks");
    gategridRangeSlider->setRange (0.0, (double) blocks, 1.0);
    // The style and the range have to be set before this, as JUCE accepts a pair of values only
    // for a two-value style and holds them to the range. The values are edges between blocks, not
    // block numbers: 16 blocks have 17 edges, and the pair 0 and 16 spans the whole grid.
    gategridRangeSlider->setMinAndMaxValues (0.0, (double) blocks, juce::dontSendNotification);
    gategridRangeSlider->addListener (this);
    addShown (*gategridRangeSlider, { { midiCommandIdOf ("step-range-start"), gategridRangeSlider.get() },
                                      { midiCommandIdOf ("step-range-end"), gategridRangeSlider.get() } });
    gategridRangeSlider->setVisible (false);

    gategridLengthText = std::make_unique<GategridLengthTextControl>();
    gategridLengthText->setTooltip ("Drag or scroll the numbers to adjust the gate grid playback range");
    // Start and end arrive together, so the range is applied in one call. The text is registered
    // for the same two step-range commands as the hidden slider above.
    gategridLengthText->onRangeChange = [this] (int start, int end) { applyGategridBlockPlaybackRange (start, end); };
    addShown (*gategridLengthText, { { midiCommandIdOf ("step-range-start"), gategridLengthText.get() },
                                     { midiCommandIdOf ("step-range-end"), gategridLengthText.get() } });

    globalOctaveSlider = std::make_unique<OctaveValueSlider>();
    globalOctaveSlider->setSliderStyle (juce::Slider::LinearVertical);
    globalOctaveSlider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    globalOctaveSlider->setLookAndFeel (rootScaleLook.get());
    globalOctaveSlider->setComponentID ("OCT");
    globalOctaveSlider->setTooltip (KSTooltips::octaveSelector);
    // Counted in semitones but moved by whole octaves, which leaves five stops: -24, -12, 0, 12
    // and 24. A double click goes back to 0.
    globalOctaveSlider->setRange (-24.0, 24.0, 12.0);
    globalOctaveSlider->setDoubleClickReturnValue (true, 0.0);
    globalOctaveSlider->setNumDecimalPlacesToDisplay (0);
    globalOctaveSlider->setSliderSnapsToMousePosition (false);
    globalOctaveSlider->addListener (this);
    addShown (*globalOctaveSlider, { { midiCommandIdOf ("octave-transpose"), globalOctaveSlider.get() } });
}

void KSSequencerPanel::buildLaneRows()
{
    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        // The view comes first in each lane because the grid controller below is given a plain
        // pointer to it; with the order turned round that pointer would be null.
        gategridViews[i] = std::make_unique<KSGategridView> (i, manager);
        addAndMakeVisible (*gategridViews[i]);

        riffControllers[i] = std::make_unique<KSRiffController> (i, manager);
        addAndMakeVisible (*riffControllers[i]);
        // The controller names its own learn targets, so a control added inside a row needs no
        // change here.
        learnAll (riffControllers[i]->getMidiLearnTargets());

        gridControllers[i] = std::make_unique<KSGridController> (i, manager, gategridViews[i].get(), &defaultLook);
        addAndMakeVisible (*gridControllers[i]);
        learnAll (gridControllers[i]->getMidiLearnTargets());
    }
}

//==============================================================================
juce::String KSSequencerPanel::pitchText (int value)
{
    // Values outside 0 to 127 are pulled to the nearest end. The name uses sharps and an octave
    // number, with middle C counted as octave 3: 60 gives C3, 61 gives C#3, 0 gives C-2 and 127
    // gives G8.
    return juce::MidiMessage::getMidiNoteName (juce::jlimit (0, 127, value), true, true, 3);
}

juce::String KSSequencerPanel::percentText (int value)
{
    return juce::String (value) + "%";
}

KSSequencer* KSSequencerPanel::getSelectedLane() const
{
    // The selection is read from the manager on each call and not kept, so two calls can give
    // different lanes. The result is null where the manager has no lane for the selected index.
    return manager.getSequencer (manager.getSelectedRiff());
}

bool KSSequencerPanel::isSelectedLane (std::uint8_t lane) const noexcept
{
    return lane == manager.getSelectedRiff();
}

KSDice* KSSequencerPanel::getSelectedDice() const
{
    // Null when there is no selected lane, so callers must test. Otherwise the pointer leads into
    // the lane itself and is good only as long as that lane lives.
    auto* lane = getSelectedLane();
    return lane != nullptr ? &lane->getDice() : nullptr;
}

void KSSequencerPanel::setPlaybackPaintingSuspended (bool suspended)
{
    // The switch goes to the views of all lanes, not just the selected one. The null test lets it
    // be called before buildLaneRows has made them.
    for (auto& view : gategridViews)
        if (view != nullptr)
            view->setPlaybackPaintingSuspended (suspended);
}

void KSSequencerPanel::setGategridBlockGaps()
{
    for (auto& view : gategridViews)
    {
        // Views already at the wanted gap are left alone, which saves a repaint. A gap of 1 is
        // skipped, while a gap of 2 is set to 1 and drawn again. The comparison is approximate
        // because the gap is a float.
        if (view != nullptr && ! juce::approximatelyEqual (view->blockGap, 1.0f))
        {
            view->blockGap = 1.0f;
            // The gap is assigned as a field, so the new spacing shows only once a repaint is
            // asked for.
            view->repaint();
        }
    }
}

void KSSequencerPanel::timerCallback()
{
}
