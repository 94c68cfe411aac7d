/*
 * Turns clicks and slider moves on one lane's controls into calls on that lane's sequencer, and
 * shows the lane's octave and lock in the widgets. Edits go out through the lane pointer, while
 * MIDI export goes through the manager. Changes come back as listener callbacks, which set the
 * widgets without notification so that an update does not start another edit. The constructor
 * registers with lane and manager, and the destructor unregisters from both, so both must outlive
 * the controller.
 */
#include "ui/sequencer/KSGridController.h"

#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

namespace
{
    // Shared by the speed buttons' text and the recoloured icons, so that the idle controls match.
    const juce::Colour inactiveText { 0xffa2a7c5U };

    // An empty mask counts as every lane selected. With mask 5 (bits 0 and 2), lanes 0 and 2 are
    // selected and lane 1 is not.
    bool laneIsSelected (const KSManager& model, std::uint8_t lane)
    {
        const auto mask = model.getSelectedRiffsMask();
        return mask == 0 || (mask & (1u << lane)) != 0;
    }

    // Maps states 0 to 4 to -24 to +24 semitone steps of 12: state 3 gives 3 * 12 - 24 = 12. A
    // state above 4 is held at 4, so the result never passes the slider's upper end.
    int octaveValueOf (std::uint8_t state)
    {
        return std::min<int> (state, 4) * 12 - 24;
    }
}

//==============================================================================
KSGridController::SequencerExportButton::SequencerExportButton()
    : KSDragExportButton ("exportSequencer", juce::DrawableButton::ImageOnButtonBackground)
{
}

//==============================================================================
KSGridController::KSGridController (std::uint8_t index, KSManager& model, juce::Component* view, KSDefaultLAF* defaultLook)
    : manager (&model),
      laneIndex (index),
      lane (model.getSequencer (index)),
      gategridView (view),
      defaultLaf (defaultLook),
      selected (laneIsSelected (model, index)),
      octaveDragStep (*this, model.getActionManager())
{
    // Checked in debug builds only. The code below uses lane without a test, so the index must
    // name a sequencer that the model has.
    jassert (lane != nullptr);

    for (auto* button : { &halfSpeedButton, &doubleSpeedButton })
    {
        button->setColour (juce::TextButton::textColourOffId, inactiveText);
        button->setColour (juce::TextButton::textColourOnId, KSColours::whiteText);
        button->setColour (juce::TextButton::buttonOnColourId, KSColours::controlBackground);
        button->setLookAndFeel (this);
        addAndMakeVisible (*button);
    }

    halfSpeedButton.setTooltip ("Expand notes (0.5x speed)");
    halfSpeedButton.onClick = [this]
    {
        // Lives until the lambda returns, so whatever the lane call records falls inside this one
        // action.
        const KSActionManager::ScopedAction step (manager->getActionManager());
        lane->scaleNoteLengths (0.5);
    };

    doubleSpeedButton.setTooltip ("Compress notes (2x speed)");
    doubleSpeedButton.onClick = [this]
    {
        const KSActionManager::ScopedAction step (manager->getActionManager());
        lane->scaleNoteLengths (2.0);
    };

    const auto& images = KSImages::images();

    exportIcon = createInactiveControlIcon ("export");
    exportButton.imageMarginPercent = 33;
    // The stored image stands in when no recoloured icon could be made.
    exportButton.setImages (exportIcon != nullptr ? exportIcon.get() : images.at ("export").get(), nullptr, images.at ("exportActive").get());
    exportButton.setColour (juce::DrawableButton::backgroundOnColourId, KSColours::controlBackground);
    exportButton.setTooltip ("Click to export MIDI. Drag outside the plugin to drop MIDI into your DAW, or drag onto another track to copy MIDI only and keep that track's active blocks.");
    exportButton.clickAction = [this] { exportByClick(); };
    exportButton.dragAction = [this] (juce::Component& source) { exportByDrag (source); };
    exportButton.setLookAndFeel (this);
    addAndMakeVisible (exportButton);

    lockIcon = createInactiveControlIcon ("sequencerLockInactive");
    const auto* lockOn = images.at ("sequencerLockActive").get();
    lockButton.imageMarginPercent = 33;
    // The button flips its own state before onClick runs, so the handler reads the new state from
    // getToggleState and passes it on as it is.
    lockButton.setClickingTogglesState (true);
    lockButton.setImages (lockIcon != nullptr ? lockIcon.get() : images.at ("sequencerLockInactive").get(), nullptr, lockOn,
                          nullptr, lockOn, nullptr, lockOn);
    lockButton.setColour (juce::DrawableButton::backgroundOnColourId, KSColours::sequencerLockButtonBackground);
    lockButton.setTooltip ("Lock this sequencer from randomization");
    lockButton.setToggleState (lane->isLocked(), juce::dontSendNotification);
    // Through the lane, whose riffLockChanged keeps every view of the flag in step.
    lockButton.onClick = [this] { lane->setLocked (lockButton.getToggleState()); };
    lockButton.setLookAndFeel (this);
    addAndMakeVisible (lockButton);

    // Without a default look the control takes the one it finds through its parents.
    if (defaultLaf != nullptr)
        octaveControl.setLookAndFeel (defaultLaf);

    octaveControl.setBackgroundColour (juce::Colours::transparentBlack);
    // The interval of 12 leaves five positions, one for each octave state from 0 to 4.
    octaveSlider->setRange (-24.0, 24.0, 12.0);
    octaveSlider->setDoubleClickReturnValue (true, 0.0);
    octaveSlider->setNumDecimalPlacesToDisplay (0);
    // Set silently and before addListener, so that showing the lane's present octave does not
    // write it back as an edit.
    octaveSlider->setValue (octaveValueOf (lane->getOctaveState()), juce::dontSendNotification);
    octaveSlider->setTooltip (KSTooltips::octaveSelector);
    octaveSlider->addListener (this);
    addAndMakeVisible (octaveControl);

    clearIcon = createInactiveControlIcon ("sequencerClearInactive");
    const auto* clearOn = images.at ("sequencerClearActive").get();
    clearButton.imageMarginPercent = 33;
    clearButton.setImages (clearIcon != nullptr ? clearIcon.get() : images.at ("sequencerClearInactive").get(), nullptr, clearOn,
                           nullptr, clearOn, nullptr, clearOn);
    clearButton.setColour (juce::DrawableButton::backgroundOnColourId, KSColours::controlBackground);
    clearButton.setTooltip ("Clear sequencer and enable all blocks");
    clearButton.onClick = [this]
    {
        const KSActionManager::ScopedAction step (manager->getActionManager());
        lane->erase();
    };
    clearButton.setLookAndFeel (this);
    addAndMakeVisible (clearButton);

    // Registration comes last, when the widgets that the callbacks touch are set up.
    lane->addListener (this);
    model.addListener (this);
}

KSGridController::~KSGridController()
{
    manager->removeListener (this);
    octaveSlider->removeListener (this);
    lane->removeListener (this);

    // The buttons use this object as their look, so they must let go of it while it is still
    // whole. The octave control likewise drops the look it was lent.
    for (auto* button : std::initializer_list<juce::Component*> { &halfSpeedButton, &doubleSpeedButton, &exportButton, &lockButton, &clearButton })
        button->setLookAndFeel (nullptr);

    octaveControl.setLookAndFeel (nullptr);
}

std::unique_ptr<juce::Drawable> KSGridController::createInactiveControlIcon (const juce::String& imageName)
{
    return KSLaneRow::createRecolouredIcon (imageName, inactiveText);
}

// Only positive values need a sign added: zero stays bare, and juce::String writes the minus
// itself.
juce::String KSGridController::octaveText (int value)
{
    return value > 0 ? "+" + juce::String (value) : juce::String (value);
}

void KSGridController::exportByClick()
{
    auto* model = manager;
    const auto index = laneIndex;

    // The writer lambda holds copies of the model pointer and the index instead of this, so it
    // does not depend on the controller, only on the model. The chooser is a member so that it can
    // live on after this call returns, as an asynchronous dialog needs.
    KS::exportByClick (*manager, *this, "Export sequencer as MIDI", KS::riffExportFileName (laneIndex, juce::Time::getCurrentTime()),
                       [model, index] (const juce::File& file) { return model->exportRiffToMidiFile (file, index); },
                       exportChooser);
}

void KSGridController::exportByDrag (juce::Component& source)
{
    auto* model = manager;
    const auto index = laneIndex;

    KS::exportByDrag (*manager, source, KS::riffExportFileName (laneIndex, juce::Time::getCurrentTime()),
                      [model, index] (const juce::File& file) { return model->exportRiffToMidiFile (file, index); });
}

// The targets point at this controller's own child components, so they must not be used after it
// is destroyed.
std::vector<KSLaneRow::MidiLearnTarget> KSGridController::getMidiLearnTargets()
{
    using KSLaneRow::Control;
    const auto entry = [this] (Control control, juce::Component& target)
    {
        return KSLaneRow::MidiLearnTarget { &KSLaneRow::midiLearnCommand (control, laneIndex), &target };
    };

    return { entry (Control::speedHalf, halfSpeedButton), entry (Control::speedDouble, doubleSpeedButton),
             entry (Control::exportRiff, exportButton), entry (Control::octave, octaveControl),
             entry (Control::lock, lockButton), entry (Control::clear, clearButton) };
}

void KSGridController::resized()
{
    auto grid = KSLaneRow::makeThreeByTwoGrid();
    grid.items = {
        juce::GridItem (halfSpeedButton).withArea (1, 1),
        juce::GridItem (lockButton).withArea (1, 2),
        juce::GridItem (exportButton).withArea (1, 3),
        juce::GridItem (doubleSpeedButton).withArea (2, 1),
        juce::GridItem (octaveControl).withArea (2, 2),
        juce::GridItem (clearButton).withArea (2, 3),
    };
    grid.performLayout (getLocalBounds());

    // The offsets are applied after performLayout, which sets fresh bounds each time, so repeated
    // resizes do not add up. At scale 2 the speed column moves right by 18 pixels and the middle
    // column by 6; the third column stays where the grid put it.
    const auto s = KSLaneRow::designScale (*this);
    const auto speedShift = juce::roundToInt (9.0f * s);
    const auto middleShift = juce::roundToInt (3.0f * s);

    for (auto* c : std::initializer_list<juce::Component*> { &halfSpeedButton, &doubleSpeedButton })
        c->setTopLeftPosition (c->getX() + speedShift, c->getY());

    for (auto* c : std::initializer_list<juce::Component*> { &lockButton, &octaveControl })
        c->setTopLeftPosition (c->getX() + middleShift, c->getY());
}

// Left empty to keep LookAndFeel_V4 from painting its own button box.
void KSGridController::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool)
{
}

void KSGridController::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool isDown)
{
    KSLaneRow::drawButtonText (g, button, 24.2f, isDown, button.findColour (juce::TextButton::textColourOnId));
}

// The slider reports the drag's start before its value changes, so the actions made in
// sliderValueChanged fall inside the step opened here. sliderDragEnded must close it.
void KSGridController::sliderDragStarted (juce::Slider* slider)
{
    if (slider == octaveSlider)
        octaveDragStep.open();
}

void KSGridController::sliderDragEnded (juce::Slider* slider)
{
    if (slider == octaveSlider)
        octaveDragStep.close();
}

void KSGridController::sliderValueChanged (juce::Slider* slider)
{
    if (slider != octaveSlider)
        return;

    // The inverse of octaveValueOf: 12 gives (12 + 24) / 12 = 3, and -24 gives 0. The clamps keep
    // the state within 0 to 4 before the cast to an unsigned byte, where a negative number would
    // wrap.
    const auto r = juce::roundToInt (slider->getValue());
    const auto state = r < -35 ? 0 : std::min (4, (r + 24) / 12);

    const KSActionManager::ScopedAction step (manager->getActionManager());
    lane->setOctaveState ((std::uint8_t) std::max (0, state), true, true);
}

// Ignores other lanes. The silent update matters: with a notification, sliderValueChanged would
// send the state back to the lane as a new edit.
void KSGridController::octaveStateChanged (std::uint8_t index, std::uint8_t state)
{
    if (index == laneIndex)
        octaveSlider->setValue (octaveValueOf (state), juce::dontSendNotification);
}

// Silent for the same reason, since a notification would run onClick and call setLocked again.
void KSGridController::riffLockChanged (std::uint8_t index, bool locked)
{
    if (index == laneIndex)
        lockButton.setToggleState (locked, juce::dontSendNotification);
}

// Nothing to update: the speed buttons rescale the notes and show no current speed.
void KSGridController::playbackSpeedChanged (std::uint8_t, double)
{
}

void KSGridController::selectionChanged (std::uint8_t)
{
    // Reads the mask from the model again instead of using the argument, so the constructor and
    // this callback share one rule, including the empty mask.
    selected = laneIsSelected (*manager, laneIndex);

    for (auto* c : std::initializer_list<juce::Component*> { &halfSpeedButton, &doubleSpeedButton, &exportButton, &lockButton, &clearButton })
        c->repaint();

    octaveControl.setBackgroundColour (juce::Colours::transparentBlack);
    octaveControl.repaint();
}
