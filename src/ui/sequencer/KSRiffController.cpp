/*
 * Draws and runs the control strip of one lane: a numbered selector with a level bar, solo, mute
 * and two generate buttons. User actions go into the KSManager or the lane's KSSequencer, and the
 * displayed state comes back through listener callbacks that set the toggles without notification,
 * so the two directions do not loop. The selector forwards the lane's active state to its meter,
 * whose timer then polls the sounding velocity. Drops, solo, mute and generation run inside a
 * ScopedAction. The manager and the lane's sequencer must outlive the strip, because the
 * destructors unregister from both.
 */
#include "ui/sequencer/KSRiffController.h"

#include "model/KSScopedDiceMode.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"
#include "ui/sequencer/KSGategridView.h"

#include <random>

namespace
{
    const juce::Colour inactiveText { 0xffa2a7c5U };
    const juce::Colour pressedIcon { 0xffc9ccdbU };
    const juce::Colour soloOnText { 0xffff707fU };
    const juce::Colour muteOnText { 0xffe4ffb6U };

    // An empty mask counts as every lane selected. Mask 5 (binary 101) selects lanes 0 and 2,
    // while mask 0 makes this return true for any lane.
    bool laneIsSelected (const KSManager& model, std::uint8_t lane)
    {
        const auto mask = model.getSelectedRiffsMask();
        return mask == 0 || (mask & (1u << lane)) != 0;
    }
}

//==============================================================================
KSMidiMeter::KSMidiMeter (KSManager& m, std::uint8_t laneIndex)
    : model (m), lane (laneIndex)
{
    setInterceptsMouseClicks (false, false);
    level.reset (rampSteps);
    level.setCurrentAndTargetValue (0.0f);

    // The lane may already be playing when the meter is built, so the state is read once here;
    // later changes arrive through the selector's activeStateChanged.
    if (const auto* sequencer = model.getSequencer (lane); sequencer != nullptr && sequencer->isActive())
        setActive (true);
}

// Repaints in both directions: after a stop no timer tick follows, and this last paint, which
// draws nothing while inactive, removes the bar.
void KSMidiMeter::setActive (bool isActive)
{
    active = isActive;

    if (active)
        startTimer (20);
    else
        stopTimer();

    repaint();
}

// Sets only the goal of the ramp; paint moves the level towards it. Velocity 127 gives a target of
// 1.0, velocity 64 about 0.5.
void KSMidiMeter::timerCallback()
{
    const auto* sequencer = model.getSequencer (lane);

    if (sequencer == nullptr)
        return;

    const auto target = (float) sequencer->getSoundingVelocity() / 127.0f;

    if (target != level.getTargetValue())
        level.setTargetValue (target);

    // Once the ramp has reached its target, ticks stop asking for repaints, so a steady level
    // costs only the poll.
    if (level.isSmoothing())
        repaint();
}

void KSMidiMeter::paint (juce::Graphics& g)
{
    if (! active)
        return;

    // Painting advances the ramp by one step, so the number of paints sets the speed. From 0 to a
    // target of 1 the values are 0.25, 0.5, 0.75 and 1; at height 80 the first gives top 60 and a
    // bar 20 high.
    const auto v = level.getNextValue();
    const auto h = (float) getHeight();
    const auto top = (1.0f - v) * h;

    g.setColour (KSColours::riffs[std::min<std::size_t> (lane, 5)]);
    g.fillRect (0.0f, top, (float) getWidth(), std::max (0.0f, h - top));
}

//==============================================================================
KSRiffSelectorButton::KSRiffSelectorButton (KSManager& m, std::uint8_t laneIndex)
    : juce::Button (juce::String (laneIndex + 1)),
      model (m),
      sequencer (*m.getSequencer (laneIndex)),
      lane (laneIndex),
      stateWord ((std::uint16_t) (laneIndex | (sequencer.isActive() ? 0x100 : 0))),
      meter (m, laneIndex)
{
    // The toggle state mirrors the model's selection mask and must not flip by itself on a click;
    // selectionChanged updates it.
    setClickingTogglesState (false);
    setToggleState (isLaneSelected(), juce::dontSendNotification);
    addAndMakeVisible (meter);

    sequencer.addListener (this);
    model.addListener (this);
}

KSRiffSelectorButton::~KSRiffSelectorButton()
{
    model.removeListener (this);
    sequencer.removeListener (this);
}

bool KSRiffSelectorButton::isLaneSelected() const
{
    return laneIsSelected (model, lane);
}

// One disabled ancestor is enough to block the button. The mouse handlers ask this themselves
// because they replace the handling in juce::Button.
bool KSRiffSelectorButton::isEnabledWithParents() const
{
    for (const auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return false;

    return true;
}

void KSRiffSelectorButton::mouseDown (const juce::MouseEvent&)
{
    // The framework's press is not performed: the release decides.
    dragStarted = false;
}

// A drag begins only when the pointer leaves the button, so small movements during a click still
// count as a click.
void KSRiffSelectorButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabledWithParents() || dragStarted || getLocalBounds().contains (e.getPosition()))
        return;

    // Set before the container is looked up: even when no container exists, a press that left the
    // button is no longer a click, and mouseUp will not toggle the lane. The flag holds until the
    // next mouseDown.
    dragStarted = true;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (container == nullptr)
        return;

    const auto image = createDragImage();
    // The offset runs from the pointer to the picture's top left corner. A 100 by 80 button gives
    // (-50, -64), so the pointer sits at mid-width, four fifths of the way down.
    const juce::Point<int> offset ((int) (-getWidth() / 2.0f), (int) (-0.8f * (float) getHeight()));
    // The description is the whole message to the drop target: lane 2 sends "rs2", from which the
    // receiver reads both the kind of drag and the lane index.
    container->startDragging ("rs" + juce::String (lane), this, juce::ScaledImage (image, 1.0), false, &offset, &e.source);
}

void KSRiffSelectorButton::mouseUp (const juce::MouseEvent&)
{
    if (! isEnabledWithParents() || dragStarted)
        return;

    model.toggleRiffSelected (lane);
}

// JUCE calls this after the second mouseUp, so the lane has already been toggled twice; setting
// the selection here decides the final state.
void KSRiffSelectorButton::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isEnabledWithParents())
        model.setSelectedRiff (lane);
}

juce::Image KSRiffSelectorButton::createDragImage()
{
    // Keeps the image at least one pixel in each direction, even before the button has been laid
    // out.
    const auto w = std::max (1, getWidth());
    const auto h = std::max (1, getHeight());
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        // The inner scope ends the Graphics context before the alpha of the finished pixels is
        // changed below.
        juce::Graphics g (image);
        g.fillAll (KSColours::controlBackground);
        g.setColour (KSLaneRow::laneColour (lane));
        g.setFont (KSFonts::bold ((float) h * 0.2f, 0.1f));
        // The text box is as large as the image but shifted, which puts the number towards the top
        // right: at 100 by 80 its centre lies at (80, 16).
        g.drawFittedText (getName(), juce::Rectangle<int> (juce::roundToInt (0.3f * (float) w), juce::roundToInt (-0.3f * (float) h), w, h),
                          juce::Justification::centred, 1, 1.0f);

        const auto& drawable = KSImages::images().at ("sequencer" + juce::String (lane + 1));
        // The margin comes from the width on all four sides. At 100 by 80 this leaves 26 by 6, so
        // the icon is 6 pixels square; at 100 by 60 no height is left and the icon is skipped.
        const auto area = image.getBounds().toFloat().reduced (0.37f * (float) w);
        const auto side = std::min (area.getWidth(), area.getHeight());

        if (drawable != nullptr && side > 0.0f)
            drawable->drawWithin (g, area.withSizeKeepingCentre (side, side), juce::RectanglePlacement::centred, 1.0f);
    }
    image.multiplyAllAlphas (0.5f);
    return image;
}

void KSRiffSelectorButton::resized()
{
    // The meter takes the rightmost 3 %: at width 100 it starts at 97 and is 3 wide.
    const auto w = (float) getWidth();
    meter.setBounds (juce::roundToInt (0.97f * w), 0, juce::roundToInt (std::max (0.0f, w - 0.97f * w)), getHeight());
}

void KSRiffSelectorButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();
    auto bar = (int) std::nearbyint (0.07f * (float) w);

    // Widths that round below 2 become 1, so a narrow button keeps a visible bar: width 20 gives
    // 1, width 40 gives 3. The limit to w that follows brings it back to 0 for an empty button.
    if (bar < 2)
        bar = 1;

    bar = std::min (bar, w);

    if (isLaneSelected())
    {
        g.setColour (KSLaneRow::laneColour (lane));
        // Lanes other than 5 leave the bottom pixel row free; lane 5 fills the full height.
        g.fillRect (0, 0, bar, lane == 5 ? h : std::max (0, h - 1));
    }

    if (dragHover)
    {
        g.setColour (KSColours::blueControl.withAlpha ((juce::uint8) 0x54));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 0.02f * (float) h);
    }

    // The bar's width is kept free whether or not the bar is drawn, so the number does not move
    // when the selection changes.
    const auto textLeft = std::min (w, bar);
    g.setColour (KSLaneRow::laneColour (lane));
    g.setFont (KSFonts::bold ((float) h * 0.17f, 0.1f));
    g.drawFittedText (juce::String (lane + 1), juce::Rectangle<int> (textLeft, 0, w - textLeft, h), juce::Justification::centred, 1, 1.0f);
}

bool KSRiffSelectorButton::isInterestedInDragSource (const SourceDetails& details)
{
    const auto description = details.description.toString();

    if (! (description.startsWith ("rd") || description.startsWith ("rs")))
        return false;

    // A selector refuses its own lane, so "rs3" is accepted by lane 1 but not by lane 3. Text
    // without a readable lane number is refused too.
    const auto other = KSGategridView::trailingLaneNumber (description);
    return other.has_value() && *other != lane;
}

void KSRiffSelectorButton::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void KSRiffSelectorButton::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void KSRiffSelectorButton::itemDropped (const SourceDetails& details)
{
    const auto description = details.description.toString();
    const auto other = KSGategridView::trailingLaneNumber (description);

    // Both kinds name a lane 0-5 other than this one; anything else changes nothing.
    if (other.has_value() && *other >= 0 && *other <= 5 && *other != lane)
    {
        const KSActionManager::ScopedAction step (model.getActionManager());
        auto* otherLane = model.getSequencer ((std::uint8_t) *other);

        // "rs" exchanges the two riffs; "rd" copies in one direction, from the dragged lane into
        // this one.
        if (description.startsWith ("rs"))
            sequencer.swapMidiWithOther (otherLane);
        else if (description.startsWith ("rd"))
            sequencer.copyMidiFromOther (otherLane);
    }

    // The drop ends the hover, so the highlight is cleared even when no riff was changed.
    dragHover = false;
    repaint();
}

void KSRiffSelectorButton::activeStateChanged (bool isActive)
{
    if (isActive != meter.isActive())
        meter.setActive (isActive);

    repaint();
}

// Rereads the model instead of using the mask passed in. A change to another lane's bit can matter
// here: when the mask goes from 1 to 0, lane 3 becomes selected as well.
void KSRiffSelectorButton::selectionChanged (std::uint8_t)
{
    setToggleState (isLaneSelected(), juce::dontSendNotification);
    repaint();
}

//==============================================================================
KSRiffController::KSRiffController (std::uint8_t lane, KSManager& model)
    : manager (&model),
      laneIndex (lane),
      selected (laneIsSelected (model, lane)),
      selectorButton (model, lane)
{
    auto& sequencer = *model.getSequencer (lane);
    const auto colour = KSLaneRow::laneColour (lane);

    selectorButton.setTooltip ("Click to select track. Double-click to select only this track. Drag onto another track to swap MIDI only.");
    addAndMakeVisible (selectorButton);

    for (auto* button : { &soloButton, &muteButton })
    {
        // Unlike the selector, these buttons flip on a click before onClick runs, so the handlers
        // below read the new state from getToggleState and pass it on.
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::textColourOffId, inactiveText);
        button->setLookAndFeel (this);
        addAndMakeVisible (*button);
    }

    soloButton.setTooltip ("Solo");
    soloButton.setTooltip (KSTooltips::soloRiff);
    soloButton.setColour (juce::TextButton::buttonOnColourId, KSColours::soloBackground);
    soloButton.setColour (juce::TextButton::textColourOnId, KSColours::solo);
    soloButton.setToggleState (sequencer.isSoloed(), juce::dontSendNotification);
    soloButton.onClick = [this]
    {
        const KSActionManager::ScopedAction step (manager->getActionManager());
        manager->getSequencer (laneIndex)->setSolo (soloButton.getToggleState(), true);
    };

    muteButton.setTooltip ("Mute");
    muteButton.setTooltip (KSTooltips::muteRiff);
    muteButton.setColour (juce::TextButton::buttonOnColourId, KSColours::muteBackground);
    muteButton.setColour (juce::TextButton::textColourOnId, KSColours::mute);
    muteButton.setToggleState (sequencer.isMuted(), juce::dontSendNotification);
    muteButton.onClick = [this]
    {
        const KSActionManager::ScopedAction step (manager->getActionManager());
        manager->getSequencer (laneIndex)->setMute (muteButton.getToggleState(), true);
    };

    randomizeIcon = createInactiveControlIcon ("randomizeSeq", colour);
    randomizeDownIcon = createInactiveControlIcon ("randomizeSeq", pressedIcon);
    remixIcon = createInactiveControlIcon ("modeRemixOffDark", colour);
    remixDownIcon = createInactiveControlIcon ("modeRemixOffDark", pressedIcon);

    // The null is the hover slot: there is no separate picture for the mouse being over the
    // button.
    randomizeButton.setImages (randomizeIcon.get(), nullptr, randomizeDownIcon.get());
    randomizeButton.setTooltip ("Generate a new riff instantly");
    randomizeButton.onClick = [this] { regenerate(); };

    remixButton.setImages (remixIcon.get(), nullptr, remixDownIcon.get());
    remixButton.setTooltip ("Create an instant remix variation for this riff");
    remixButton.onClick = [this] { remix(); };

    for (auto* button : { &randomizeButton, &remixButton })
    {
        button->setLookAndFeel (this);
        addAndMakeVisible (*button);
    }

    // Registered last, when the buttons are fully set up, because the callbacks write to them.
    sequencer.addListener (this);
    model.addListener (this);
}

KSRiffController::~KSRiffController()
{
    manager->removeListener (this);
    manager->getSequencer (laneIndex)->removeListener (this);

    // These four buttons use this object as their look and must let go of it before it is
    // destroyed. The selector was never given it.
    for (auto* button : std::initializer_list<juce::Button*> { &soloButton, &muteButton, &randomizeButton, &remixButton })
        button->setLookAndFeel (nullptr);
}

std::unique_ptr<juce::Drawable> KSRiffController::createInactiveControlIcon (const juce::String& imageName, juce::Colour colour)
{
    return KSLaneRow::createRecolouredIcon (imageName, colour);
}

void KSRiffController::generateInDiceMode (KSDiceMode mode, bool randomiseRootGhostFill)
{
    auto& lane = *manager->getSequencer (laneIndex);
    // The order of these two objects matters: diceMode is destroyed first, so the model's former
    // dice mode is back before the undo step closes.
    const KSActionManager::ScopedAction step (manager->getActionManager());
    const KSScopedDiceMode diceMode (*manager, mode);

    if (randomiseRootGhostFill && manager->getLinkRootGhostFillRandomizationToMainRandom())
    {
        thread_local std::mt19937 generator { std::random_device {}() };
        // Both ends are included, so 0 and 100 can be drawn. The generator above is seeded once
        // per thread, not on each call.
        std::uniform_int_distribution<int> percent (0, 100);
        lane.getDice().setRootGhostFillPercent ((std::uint8_t) percent (generator));
        manager->markHostStateChanged();
    }

    lane.generatePattern (KSMode::all);
}

void KSRiffController::regenerate()
{
    generateInDiceMode (KSDiceMode::random, true);
}

// Passes false, so a remix leaves the root ghost fill percent alone even when the manager links it
// to the main random.
void KSRiffController::remix()
{
    generateInDiceMode (KSDiceMode::remix, false);
}

// The entries hold plain pointers to this strip's buttons, so they must not be used after the
// strip is gone.
std::vector<KSLaneRow::MidiLearnTarget> KSRiffController::getMidiLearnTargets()
{
    using KSLaneRow::Control;
    const auto entry = [this] (Control control, juce::Component& target)
    {
        return KSLaneRow::MidiLearnTarget { &KSLaneRow::midiLearnCommand (control, laneIndex), &target };
    };

    return { entry (Control::select, selectorButton), entry (Control::solo, soloButton), entry (Control::mute, muteButton),
             entry (Control::regenerate, randomizeButton), entry (Control::remix, remixButton) };
}

void KSRiffController::resized()
{
    auto grid = KSLaneRow::makeThreeByTwoGrid();
    // Areas are given as row, column, end row, end column, with the end lines excluded: 1, 1, 3, 2
    // places the selector in the first column across both rows.
    grid.items = {
        juce::GridItem (selectorButton).withArea (1, 1, 3, 2),
        juce::GridItem (randomizeButton).withArea (1, 2),
        juce::GridItem (soloButton).withArea (1, 3),
        juce::GridItem (remixButton).withArea (2, 2),
        juce::GridItem (muteButton).withArea (2, 3),
    };
    grid.performLayout (getLocalBounds());

    // The shifts follow performLayout because it sets the bounds anew. They move the buttons left
    // without resizing them: at scale 2, icons by 10 pixels and letters by 16.
    const auto s = KSLaneRow::designScale (*this);
    const auto drawableShift = juce::roundToInt (5.0f * s);
    const auto textShift = juce::roundToInt (8.0f * s);

    for (auto* button : std::initializer_list<juce::Component*> { &randomizeButton, &remixButton })
        button->setTopLeftPosition (button->getX() - drawableShift, button->getY());

    for (auto* button : { &soloButton, &muteButton })
        button->setTopLeftPosition (button->getX() - textShift, button->getY());
}

void KSRiffController::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool)
{
}

void KSRiffController::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool isDown)
{
    // Solo and mute are recognised by address and get fixed text colours for the on state; another
    // button would use its own registered colour.
    const auto onColour = &button == &soloButton ? soloOnText
                        : &button == &muteButton ? muteOnText
                                                 : button.findColour (juce::TextButton::textColourOnId);
    KSLaneRow::drawButtonText (g, button, 25.0f, isDown, onColour);
}

// The callback names its lane, and other lanes are ignored. Setting the toggle with notification
// would run onClick and send the value back to the sequencer.
void KSRiffController::soloChanged (std::uint8_t lane, bool solo)
{
    if (lane == laneIndex)
        soloButton.setToggleState (solo, juce::dontSendNotification);
}

void KSRiffController::muteChanged (std::uint8_t lane, bool mute)
{
    if (lane == laneIndex)
        muteButton.setToggleState (mute, juce::dontSendNotification);
}

void KSRiffController::selectionChanged (std::uint8_t)
{
    // Refreshes the stored flag before the repaints, so anything that reads it while painting sees
    // the new selection.
    selected = laneIsSelected (*manager, laneIndex);

    for (auto* button : std::initializer_list<juce::Component*> { &selectorButton, &soloButton, &muteButton, &randomizeButton, &remixButton })
        button->repaint();
}
