/*
 * Builds the row of three on-screen keyboards, riffs, sequencer and remixes, each paired with a
 * header by KeyboardWithHeader. KSPerformanceManager holds the state they share: clicks in the
 * headers and on the remix keys call into it, and the drawing code reads lane and remix state back
 * from it. The remix keyboard also reads its header's move, lock and erase buttons to decide what
 * a click means. KSBottomPanel orders the blocks by root note and shows or hides them with the
 * sequencer mode. Objects register as listeners when built and must unregister before their parts
 * go away.
 */
#include "ui/editor/KSBottomPanel.h"

#include "model/KSGlobalSettingsManager.h"
#include "model/sequencer/KSMidiCommandList.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"
#include "ui/look/KSMidiMappingPanel.h"

#include <algorithm>
#include <type_traits>

namespace
{
const juce::Colour keyboardDefaultTextColour { 0xffa2a7c5u };
const juce::Colour keyboardActiveTextColour { 0xffc9ccdbu };
const juce::Colour keyboardControlBackgroundColour { 0xff40455bu };
const juce::Colour keyboardControlActiveBackgroundColour { 0xff5c627cu };

constexpr juce::uint32 laneKeyColour = 0xff4c526b;
constexpr juce::uint32 litKeyColour = 0xff5c627c;

using Feature = KSPerformanceManager::PerformanceFeature;

int roundI (double v) noexcept { return KSLayout::roundHalfEven (v); }

void registerForMidiLearn (std::string_view identifier, juce::Component* control)
{
    // The identifier is resolved to a command id, then to a row that indexes midiCommandList
    // directly, so it has to name an existing command.
    KSMidiMappingPanel::addMappingBox (midiCommandList[findMidiCommandRow (findMidiCommandId (identifier))], control);
}

int rootOf (const KSPerformanceManager& pm, Feature f) { return pm.getPerformanceFeature (f).rootNote; }

/** The lane (1-6) of a D, E, F, G, A or B; 0 for C and the black keys. */
int laneOfKey (int note) noexcept
{
    // The remainder is the pitch class, with C as 0: note 62 gives 2, a D, lane 1; note 71 gives
    // 11, a B, lane 6. Lanes count from 1, so arrays are indexed with lane - 1, and callers must
    // rule out 0 first.
    switch (note % 12)
    {
        case 2:  return 1;
        case 4:  return 2;
        case 5:  return 3;
        case 7:  return 4;
        case 9:  return 5;
        case 11: return 6;
        default: return 0;
    }
}

/** The fitted one-line key caption of the keyboards, in a bottom band of the key. */
void drawBandText (juce::Graphics& g, const juce::Component& keyboard, juce::Rectangle<float> key, float band,
                   const juce::String& text, juce::Colour colour)
{
    // The band is measured up from the key's bottom edge. The font follows the keyboard's height
    // instead of the key's (100 pixels give size 13), so captions match across keys of different
    // sizes.
    const auto area = KSLayout::toPixels ({ key.getX(), key.getBottom() - band, key.getWidth(), band });
    g.setColour (colour);
    g.setFont (KSFonts::nexaBold ((float) keyboard.getHeight() * 13.0f / 100.0f, 0.1f));
    g.drawFittedText (text, area, juce::Justification::centred, 1, 1.0f);
}

/** A lane or ALL key's fill: the key colour, the hover colour over it, the lit colour on top. */
void fillTriggerKey (juce::Graphics& g, juce::Rectangle<float> area, bool isOver, bool lit)
{
    g.setColour (juce::Colour (laneKeyColour));
    g.fillRect (area);

    if (isOver)
    {
        g.setColour (KSColours::keyHoverColor);
        g.fillRect (area);
    }

    // litKeyColour is opaque, so a lit key looks the same whether or not the mouse is over it.
    if (lit)
    {
        g.setColour (juce::Colour (litKeyColour));
        g.fillRect (area);
    }
}

const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
} // namespace

//==============================================================================
KeyboardHeader::KeyboardHeader (const juce::String& imageName, const juce::String& t)
    : image (KSImages::images().at (imageName).get())
    , title (t)
    , titleColour (keyboardDefaultTextColour)
{
}

void KeyboardHeader::paint (juce::Graphics& g)
{
    if (title.isEmpty())
        return;

    // Font size and left indent both scale with the height: 30 pixels give a font of 10.2 and an
    // indent of 12.
    const auto h = (float) getHeight();
    g.setColour (titleColour);
    g.setFont (KSFonts::nexaBold (h * 34.0f / 100.0f, 0.1f));
    g.drawFittedText (title, roundI (h * 40.0 / 100.0), 0, getWidth(), getHeight(), juce::Justification::centredLeft, 1, 1.0f);
}

void setUpHoldToggle (KSMultiToggle& toggle, bool held)
{
    toggle.setBackground (keyboardControlBackgroundColour, { tarn::RelSize::height, 15.0f });
    toggle.setSelectionStyle (keyboardControlActiveBackgroundColour, keyboardControlBackgroundColour, { tarn::RelSize::height, 0.0f });
    toggle.addTextItem ("HOLD", { tarn::RelSize::height, 55.0f }, keyboardDefaultTextColour, keyboardActiveTextColour, 1.0f, 0.0f, false, KSTooltips::holdTrigger);
    // HOLD is the toggle's single item, so clicking it again has to be able to clear the
    // selection; otherwise hold could not be switched off here.
    toggle.deselectOnReclick = true;
    // Index 0 means held and -1 means nothing selected. Both callers add themselves as listeners
    // after this call, so setting the initial state cannot come back to them as a user change.
    toggle.setSelectedItem (held ? 0 : -1);
}

//==============================================================================
HoldHeader::HoldHeader (KSPerformanceManager& pm, const juce::String& headerTitle, bool held, HoldSetter setter, std::string_view midiCommand)
    : KeyboardHeader ("keyboardHeaderTrigger", headerTitle), performanceManager (pm), setHold (setter)
{
    // The toggle is configured before this object listens to it, and the manager is told about
    // this object last, once the toggle is ready.
    setUpHoldToggle (holdToggle, held);
    holdToggle.addListener (this);
    addAndMakeVisible (holdToggle);
    holdToggle.setTooltip (KSTooltips::holdTrigger);
    registerForMidiLearn (midiCommand, &holdToggle);
    pm.addListener (this);
}

HoldHeader::~HoldHeader()
{
    performanceManager.removeListener (this);
    holdToggle.removeListener (this);
}

void HoldHeader::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The toggle sits in the right-hand quarter with a margin of 19% of the height on its sides.
    // At 400 x 30, t is 100 and p is 5, giving x 305, y 5, width 90 and height 20. The jmax calls
    // keep very small headers from producing negative sizes.
    const auto t = juce::jmin (w, w * 25 / 100);
    const auto p = h * 19 / 100;
    holdToggle.setBounds (w - t + p, p, juce::jmax (0, t - 2 * p), juce::jmax (0, h - 2 * p));
}

// setHold is a pointer to a member function chosen by the derived header, which lets one handler
// serve both riffs and sequencer. An index other than 0, as after deselecting, switches hold off.
void HoldHeader::multiToggleSelectionChanged (KSMultiToggle*, int index)  { (performanceManager.*setHold) (index == 0); }

RiffsHeader::RiffsHeader (KSPerformanceManager& pm)
    : HoldHeader (pm, "TRACKS 1-6", pm.isRiffsHold(), &KSPerformanceManager::setRiffsHold, "riffs-hold") {}

SequencerHeader::SequencerHeader (KSPerformanceManager& pm)
    : HoldHeader (pm, "SEQUENCER", pm.isSequencerHold(), &KSPerformanceManager::setSequencerHold, "sequencer-hold") {}

//==============================================================================
void KeyboardHeaderButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool down)
{
    // Toggle buttons look active while they are on, plain ones such as generate and clear-all just
    // while pressed.
    const auto toggles = button.getClickingTogglesState();
    const auto active = toggles ? button.getToggleState() : down;
    const auto h = (float) button.getHeight();

    g.setColour (active ? keyboardControlActiveBackgroundColour : keyboardControlBackgroundColour);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), h * 10.0f / 100.0f);

    g.setColour (active ? keyboardActiveTextColour : keyboardDefaultTextColour);
    g.setFont (KSFonts::nexaBold (h * 44.0f / 100.0f, 0.1f));
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred, 1, 1.0f);
}

RemixesHeader::RemixesHeader (KSPerformanceManager& pm)
    : KeyboardHeader ("keyboardHeaderRemixes", "REMIXES"), performanceManager (pm)
{
    setUpHoldToggle (holdToggle, pm.isRemixesHold());
    holdToggle.addListener (this);
    addAndMakeVisible (holdToggle);
    holdToggle.setTooltip (KSTooltips::holdTrigger);

    // The buttons share buttonLook, which the destructor has to detach again.
    const auto setUp = [this] (juce::TextButton& b, bool toggles, const juce::String& tip)
    {
        b.setLookAndFeel (&buttonLook);
        b.setClickingTogglesState (toggles);
        addAndMakeVisible (b);
        b.setTooltip (tip);
    };

    setUp (generateButton, false, KSTooltips::remixesGenerate);
    setUp (moveButton, true, KSTooltips::remixesMove);
    setUp (lockButton, true, KSTooltips::remixesLock);
    setUp (eraseButton, true, KSTooltips::remixesRemove);
    setUp (clearAllButton, false, KSTooltips::remixesClear);
    setUp (quantizeButton, true, KSTooltips::remixesQuantize);

    // Without a notification, switching a button off does not run its click handler, so the
    // handlers below cannot set each other off.
    const auto off = [] (juce::TextButton& b) { b.setToggleState (false, juce::dontSendNotification); };
    generateButton.onClick = [this] { performanceManager.generateRemixes(); };
    // Move, lock and erase exclude one another: choosing one clears the other two.
    // RemixesKeyboard::currentMode() reads these toggle states directly, so no separate mode value
    // has to be kept in step.
    moveButton.onClick = [this, off] { off (lockButton); off (eraseButton); };
    lockButton.onClick = [this, off] { off (moveButton); off (eraseButton); };
    eraseButton.onClick = [this, off] { off (moveButton); off (lockButton); };
    // Clearing leaves erase mode but does not touch the move and lock toggles.
    clearAllButton.onClick = [this, off] { off (eraseButton); performanceManager.clearRemixes(); };
    // JUCE flips a toggling button before calling onClick, so this reads the new state.
    quantizeButton.onClick = [this] { performanceManager.setQuantizeRemixes (quantizeButton.getToggleState()); };

    registerForMidiLearn ("remixes-generate", &generateButton);
    registerForMidiLearn ("remixes-move", &moveButton);
    registerForMidiLearn ("remixes-lock", &lockButton);
    registerForMidiLearn ("remixes-erase", &eraseButton);
    registerForMidiLearn ("remixes-clear", &clearAllButton);
    registerForMidiLearn ("remixes-quantize", &quantizeButton);
    registerForMidiLearn ("remixes-hold", &holdToggle);

    // Shows the manager's current value without sending it back through the button.
    quantizeButton.setToggleState (pm.isQuantizeRemixes(), juce::dontSendNotification);
    pm.addListener (this);
}

RemixesHeader::~RemixesHeader()
{
    performanceManager.removeListener (this);
    holdToggle.removeListener (this);

    // A component keeps a plain pointer to its look-and-feel, so the buttons must let go of
    // buttonLook before it is destroyed.
    for (auto* b : { &generateButton, &moveButton, &lockButton, &eraseButton, &clearAllButton, &quantizeButton })
        b->setLookAndFeel (nullptr);
}

void RemixesHeader::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto p = h * 19 / 100;
    const auto ih = (double) juce::jmax (0, h - 2 * p);

    const auto extra = (float) KSGlobalSettingsManager::getInstance().getExtraFontHeight();
    const auto tw = roundI (KSFonts::nexaBold ((float) h * 34.0f / 100.0f / (1.0f + extra / 100.0f), 0.1f).getStringWidthFloat (title));
    const auto iw = image != nullptr ? h : 0;
    // A is the width left beside the image square, the title and two gaps scaled by height, and is
    // never negative. At 1000 x 50 with an image and a title 80 wide: 1000 - (50 + 80 + 9) - 3 =
    // 858.
    const auto A = (double) juce::jmax (0, juce::jmax (0, juce::jmax (0, w) - (iw + tw + h * 18 / 100)) - h * 6 / 100);
    // Button widths, gaps and the starting x are all fractions of A. For A = 858 a button is about
    // 118.4 wide, a gap about 13.0 and the first x about 158.7. The fractions belong together:
    // with these numbers the last item ends near 988.7, inside the 1000, so enlarging one pushes
    // the row to the right.
    const auto bw = juce::jmax (0.0, A * 0.138);
    const auto s = bw * 0.11;

    auto x = A * 0.185;
    const auto place = [&] (juce::Component& c, double width)
    {
        // x stays a double and is rounded for the bounds alone, so rounding errors do not add up
        // along the row: 158.73 becomes 159, and the next button starts from 290.16, not from the
        // rounded value.
        c.setBounds (roundI (x), p, roundI (width), roundI (ih));
        x += width + s;
    };

    place (generateButton, bw);
    place (moveButton, bw);
    place (lockButton, bw);
    place (eraseButton, bw);
    place (clearAllButton, bw);
    place (quantizeButton, juce::jmax (0.0, bw * 0.35));
    place (holdToggle, bw);
}

void RemixesHeader::remixesHoldChanged (bool hold)          { holdToggle.setSelectedItem (hold ? 0 : -1); }
// No notification, so a change that came from the manager is not reported to it again.
void RemixesHeader::quantizeRemixesChanged (bool quantize)  { quantizeButton.setToggleState (quantize, juce::dontSendNotification); }
void RemixesHeader::multiToggleSelectionChanged (KSMultiToggle*, int index)  { performanceManager.setRemixesHold (index == 0); }

//==============================================================================
TriggerKeyboard::TriggerKeyboard (KSPerformanceManager& pm, KSPlayhead& ph)
    : KSPerformanceKeyboard (pm.getKeyboardNotes(), KSColours::keyboardTriggerHighlight, KSColours::keyboardTriggerHighlight, 12, 0.666f)
    , playhead (ph)
    , performanceManager (pm)
{
    setMidiChannel (1);
    // Both registrations pass this object to longer-lived lists, and the destructor undoes them in
    // reverse order.
    playhead.listeners.add (this);
    performanceManager.addListener (this);
}

TriggerKeyboard::~TriggerKeyboard()
{
    performanceManager.removeListener (this);
    playhead.listeners.remove (this);
}

void TriggerKeyboard::drawKeyText (juce::Graphics& g, juce::Rectangle<float> area, float band, const juce::String& text, juce::Colour colour)
{
    drawBandText (g, *this, area, band, text, colour);
}

// Returns false, having drawn nothing, for a C or a black key, which lets the caller give those
// keys a look of their own. The pressed state is passed in because the riffs and sequencer
// keyboards read it from different lane arrays.
bool TriggerKeyboard::drawLaneKey (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isOver, bool laneKeyDown)
{
    const auto lane = laneOfKey (note);

    if (lane == 0)
        return false;

    fillTriggerKey (g, area, isOver, laneKeyDown);

    // Lane 1 has a colour of its own here; lanes 2 to 6 use entries 1 to 5 of the shared array.
    g.setColour (lane == 1 ? juce::Colour (0xff94cdfau) : KSColours::riffsActiveUnplayed[(size_t) lane - 1]);
    // A strip over the lowest 5% of the key marks the lane colour.
    g.fillRect (juce::Rectangle<float> (area.getX(), area.getY() + 0.95f * area.getHeight(), area.getWidth(), 0.05f * area.getHeight()));

    // The caption band is 40% of the keyboard's height, but not taller than the key: on a keyboard
    // 100 pixels high with full-height keys it covers the bottom 40.
    drawKeyText (g, area, juce::jmin (area.getHeight(), (float) getHeight() * 40.0f / 100.0f), juce::String (lane),
                 laneKeyDown ? keyboardActiveTextColour : keyboardDefaultTextColour);
    return true;
}

void RiffsKeyboard::drawNoteOverlay (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isOver, bool)
{
    const auto lane = laneOfKey (note);
    // The lane > 0 test comes first so that a C or a black key never indexes the array with -1.
    // The result is ignored: those keys get no overlay on this keyboard.
    drawLaneKey (note, g, area, isOver, lane > 0 && performanceManager.getRiffLaneKeys()[(size_t) lane - 1]);
}

// Returning false keeps the base keyboard from triggering the key. The C is refused because it
// belongs to no lane; black keys pass this test although drawLaneKey paints nothing on them.
bool RiffsKeyboard::mouseDownOnKey (int note, const juce::MouseEvent&)     { return note % 12 != 0; }
bool RiffsKeyboard::mouseDraggedToKey (int note, const juce::MouseEvent&)  { return note % 12 != 0; }

void SequencerKeyboard::drawNoteOverlay (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isOver, bool)
{
    const auto laneKeys = performanceManager.getSequencerLaneKeys();
    const auto lane = laneOfKey (note);

    if (drawLaneKey (note, g, area, isOver, lane > 0 && laneKeys[(size_t) lane - 1]))
        return;

    // What remains here is a C or a black key, and just the C is drawn as the ALL key.
    if (note % 12 != 0)
        return;

    // The ALL key.
    const auto riffKeys = performanceManager.getRiffLaneKeys();
    // Looks at the riff lanes as well as the sequencer's own, so a key held on either keyboard
    // counts.
    const auto noLaneKey = std::none_of (laneKeys.begin(), laneKeys.end(), [] (bool b) { return b; })
                           && std::none_of (riffKeys.begin(), riffKeys.end(), [] (bool b) { return b; });
    // ALL lights while its own key is down, and also in playback mode when the keyboard trigger
    // state is on but no single lane is held, meaning no lane has been picked out.
    const auto lit = performanceManager.isSequencerAllKeyDown()
                     || (performanceManager.getSequencerMode() == KSSequencerMode::playback
                         && performanceManager.getKeyboardTriggerState() && noLaneKey);

    fillTriggerKey (g, area, isOver, lit);

    drawKeyText (g, area, juce::jmin (area.getHeight(), (float) getHeight() * 40.0f / 100.0f), "ALL",
                 lit ? keyboardActiveTextColour : keyboardDefaultTextColour);
}

//==============================================================================
RemixesKeyboard::RemixesKeyboard (RemixesHeader& h, KSManager& m, KSPlayhead& ph, KSPerformanceManager& pm)
    : KSPerformanceKeyboard (pm.getKeyboardNotes(), juce::Colour (0xff4c526bu), juce::Colour (0xff40455bu), 24, 0.666f)
    , header (h), manager (m), playhead (ph), performanceManager (pm)
{
    manager.addListener (this);
    playhead.listeners.add (this);
    performanceManager.addListener (this);
}

RemixesKeyboard::~RemixesKeyboard()
{
    // The timer callback works on this keyboard's flashLevels, so it is stopped before the
    // teardown goes on.
    blinkDispatcher.stopTimer();
    performanceManager.removeListener (this);
    playhead.listeners.remove (this);
    manager.removeListener (this);
}

int RemixesKeyboard::slotOf (int note) const noexcept
{
    // Adding 24 before the second remainder keeps the result in 0 to 23 even for notes below the
    // range, where C++ gives a negative remainder. With a range start of 24, note 47 is slot 23;
    // note 20 gives -4 and then slot 20.
    return ((note - getRangeStart()) % 24 + 24) % 24;
}

RemixesKeyboard::Mode RemixesKeyboard::currentMode() const
{
    // The order decides if more than one button were on: lock wins over erase, erase over move.
    // The mode is worked out anew for each mouse event instead of being stored at the press.
    if (header.lockButton.getToggleState())   return Mode::lock;
    if (header.eraseButton.getToggleState())  return Mode::erase;
    if (header.moveButton.getToggleState())   return Mode::move;
    return Mode::none;
}

void RemixesKeyboard::repaintKey (int note)
{
    // Key rectangles have fractional edges; rounding outwards makes sure the partly covered pixels
    // are repainted too.
    repaint (getRectangleForKey (note).getSmallestIntegerContainer());
}

void RemixesKeyboard::dispatchRemixKey (int note, bool isDown)
{
    const auto feature = performanceManager.getPerformanceFeature (Feature::remixes);
    // A feature channel of 0 is sent as channel 1, and other values are held within 1 to 16.
    const auto c = juce::jlimit (1, 16, feature.channel == 0 ? 1 : (int) feature.channel);
    // The low four bits of a MIDI status byte count channels from 0, hence the - 1: channel 3
    // gives 0x92 for note-on and 0x82 for note-off. The mask keeps the note in the seven bits MIDI
    // allows.
    const auto message = isDown ? juce::MidiMessage (0x90 + c - 1, note & 0x7f, 100)
                                : juce::MidiMessage (0x80 + c - 1, note & 0x7f, 0);
    performanceManager.handleMidiMessage (message);
    repaintKey (note);
}

// Acts on the slot by itself and returns false in each mode, so the base keyboard does not play
// the key as well. In normal mode the press goes to the manager as a note-on and heldKey remembers
// which note-off is owed.
bool RemixesKeyboard::mouseDownOnKey (int note, const juce::MouseEvent& e)
{
    const auto slot = slotOf (note);

    switch (currentMode())
    {
        case Mode::lock:   performanceManager.toggleRemixLock (slot); break;
        case Mode::erase:  performanceManager.removeRemix (slot); break;
        case Mode::move:
            // A drag moves something just when the pressed slot holds a remix; release() checks
            // this flag before calling moveRemix.
            moving = performanceManager.isRemixActive (slot);
            moveSourceKey = moveTargetKey = note;
            repaint();
            break;
        case Mode::none:
            if (e.mods.isRightButtonDown())
            {
                // A right click stores instead of playing. No note-on is sent, so heldKey is
                // cleared and the release sends no note-off.
                performanceManager.storeCurrentStateAsRemix (slot);
                heldKey = -1;
            }
            else
            {
                heldKey = note;
                dispatchRemixKey (note, true);
            }
            break;
    }

    return false;
}

bool RemixesKeyboard::mouseDraggedToKey (int note, const juce::MouseEvent&)
{
    switch (currentMode())
    {
        case Mode::lock:   break;
        // Dragging in erase mode removes the remix of every key reported on the way, while in lock
        // mode a drag changes nothing, so sweeping over keys does not flip their locks.
        case Mode::erase:  performanceManager.removeRemix (slotOf (note)); break;
        case Mode::move:
            moveTargetKey = note;
            repaint();
            break;
        case Mode::none:
            // Drag events repeat while the mouse stays on one key, and without this test the key
            // would be retriggered. On a new key the old one is released first, so at most one key
            // is held by the mouse.
            if (note != heldKey)
            {
                if (heldKey >= 0)
                    dispatchRemixKey (heldKey, false);

                heldKey = note;
                dispatchRemixKey (note, true);
            }
            break;
    }

    return false;
}

// Can run twice for one mouse-up, from mouseUpOnKey and from mouseUp, so it must be harmless to
// repeat: moving and heldKey are reset on the first run and the second finds nothing to do.
void RemixesKeyboard::release()
{
    switch (currentMode())
    {
        case Mode::lock:
        case Mode::erase:
            break;
        case Mode::move:
            if (moving)
            {
                moving = false;
                // Both slots are worked out from the keys before these are reset to -1.
                performanceManager.moveRemix (slotOf (moveSourceKey), slotOf (moveTargetKey));
                moveSourceKey = moveTargetKey = -1;
                repaint();
            }
            break;
        case Mode::none:
            if (heldKey >= 0)
            {
                // The exchange clears heldKey before the note-off is sent, so a nested or repeated
                // call cannot send it again.
                dispatchRemixKey (std::exchange (heldKey, -1), false);
            }
            break;
    }
}

void RemixesKeyboard::mouseUpOnKey (int, const juce::MouseEvent&)
{
    release();
}

void RemixesKeyboard::mouseUp (const juce::MouseEvent& e)
{
    // The base class goes first, as it reports a release on a key through mouseUpOnKey; the check
    // below handles positions that map to no key.
    KSPerformanceKeyboard::mouseUp (e);

    // A release off the keys (below, beside, or outside the keyboard) still lets the held
    // remix key go, so no key stays down with the mouse up.
    if (getNoteAndVelocityAtPosition (eventSnappedToVisibleKey (e).position).note < 0)
        release();
}

void RemixesKeyboard::remixesChanged (std::uint8_t riff)
{
    // The keyboard shows the selected riff's remixes, so changes to other riffs need no repaint.
    if (riff == manager.getSelectedRiff())
        repaint();
}

void RemixesKeyboard::flash (std::uint8_t riff, int slot)
{
    if (riff != manager.getSelectedRiff())
        return;

    // Levels are stored by note, not slot, as the drawing code looks them up by note. A second
    // flash of the same slot overwrites the level and so starts the fade again.
    flashLevels[getRangeStart() + slot] = 0.6f;
    blinkDispatcher.startTimer (10);
}

void RemixesKeyboard::BlinkDispatcher::timerCallback()
{
    auto& levels = keyboard.flashLevels;

    // The timer ends itself on the first tick that finds no level left, so it does not run between
    // flashes.
    if (levels.empty())
    {
        stopTimer();
        return;
    }

    for (auto& [note, level] : levels)
    {
        // repaint() marks the area and painting follows later, so the key appears with the lowered
        // level. A level that drops out below has had its repaint requested here, which is what
        // wipes the last trace of the flash.
        keyboard.repaintKey (note);
        // From 0.6 in steps of 0.04 a flash lasts about 15 or 16 ticks of 10 ms, roughly 160 ms.
        level -= 0.04f;
    }

    // erase() returns the next valid iterator, so the loop advances by itself just for entries it
    // keeps.
    for (auto it = levels.begin(); it != levels.end();)
        it = it->second < 0.0f ? levels.erase (it) : std::next (it);
}

// Paints in layers, later ones over earlier ones: move or hover tint, pressed overlay, note name
// of a moving key, remix strip, lock letter and, on top, the fading flash.
void RemixesKeyboard::drawNoteOverlay (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isOver, bool isDown)
{
    const auto slot = slotOf (note);
    const auto& riffColours = KSColours::riffs;
    const auto target = riffColours[1].withAlpha ((juce::uint8) 0x54);
    const auto source = riffColours[5].withAlpha ((juce::uint8) 0x54);
    const auto height = (float) getHeight();

    if (moving)
    {
        // The target is tested before the source, so while the mouse is still on the starting key
        // that key gets the target tint.
        if (note == moveTargetKey)        { g.setColour (target); g.fillRect (area); }
        else if (note == moveSourceKey)   { g.setColour (source); g.fillRect (area); }
        else if (isOver)                  { g.setColour (KSColours::keyHoverColor); g.fillRect (area); }
    }
    else if (isOver || note == moveTargetKey)
    {
        g.setColour (KSColours::keyHoverColor);
        g.fillRect (area);
    }

    if (isDown || performanceManager.isRemixKeyDown (slot))
    {
        g.setColour (KSColours::keyboardKeyDownOverlay);
        g.fillRect (area);
    }

    const auto movingEnd = moving && (note == moveTargetKey || note == moveSourceKey);

    if (movingEnd)
    {
        // The caption picks the other way round: with source and target both on note 60 it uses
        // the source colour. Once dragged to 64, that key shows "E" in the target colour and 60
        // shows "C" in the source colour.
        const auto colour = note == moveTargetKey && note != moveSourceKey ? riffColours[1] : riffColours[5];
        drawBandText (g, *this, area, height * 40.0f / 100.0f, noteNames[note % 12], colour);
    }

    if (performanceManager.isRemixActive (slot))
    {
        const auto b = height * 5.0f / 100.0f;
        // An active slot gets a strip over the bottom 5% of the keyboard's height, whose colour
        // tells user remixes from the others.
        g.setColour (performanceManager.isRemixUser (slot) ? KSColours::keyboardUserRemix : KSColours::activeAccent);
        g.fillRect (juce::Rectangle<float> (area.getX(), area.getBottom() - b, area.getWidth(), b));
    }

    // Left out on the two ends of a move, where the note name already occupies the bottom of the
    // key.
    if (performanceManager.isRemixLocked (slot) && ! movingEnd)
        drawBandText (g, *this, area, juce::jmin (area.getHeight(), height * 30.0f / 100.0f), "L", keyboardActiveTextColour);

    if (const auto it = flashLevels.find (note); it != flashLevels.end())
    {
        const auto v = it->second;
        // Maps the level to an alpha byte held within 0 to 255: 0.56, the level after the first
        // tick, gives 142.8 and so 143.
        const auto alpha = v <= 0.0f ? 0 : (v >= 1.0f ? 255 : roundI (v * 255.0));
        // The colour literal has no alpha of its own and would be invisible without withAlpha.
        g.setColour (juce::Colour (0x5c627cu).withAlpha ((juce::uint8) alpha));
        g.fillRect (area);
    }
}

//==============================================================================
template <typename HeaderType, typename KeyboardType>
KeyboardWithHeader<HeaderType, KeyboardType>::KeyboardWithHeader (KSManager& manager, int rootNote)
    : header (manager.getPerformanceManager())
    , keyboard ([&]() -> KeyboardType {
          // The remix keyboard takes different constructor arguments, so the choice is made at
          // compile time. The lambda's result is constructed directly in the member, which spares
          // the keyboard types from having to be copyable or movable.
          if constexpr (std::is_same_v<KeyboardType, RemixesKeyboard>)
              return KeyboardType (header, manager, manager.getPlayhead(), manager.getPerformanceManager());
          else
              return KeyboardType (manager.getPerformanceManager(), manager.getPlayhead());
      }())
{
    setRoot (rootNote);
    addAndMakeVisible (header);
    addAndMakeVisible (keyboard);
}

template <typename HeaderType, typename KeyboardType>
void KeyboardWithHeader<HeaderType, KeyboardType>::setRoot (int root)
{
    // The remix keyboard stores no root; its range start plays that part and also fixes which note
    // is slot 0.
    if constexpr (! std::is_same_v<KeyboardType, RemixesKeyboard>)
        keyboard.root = root;

    // Both ends stay within the MIDI notes 0 to 127: a root of 120 with getNumKeys() at 24 gives
    // 120 to 127 instead of running to 144.
    const auto low = juce::jlimit (0, 127, root);
    const auto high = juce::jlimit (0, 127, root + keyboard.getNumKeys());

    // Skips the range change, and the work it causes in the keyboard, when nothing has moved.
    if (keyboard.getRangeStart() != low || keyboard.getRangeEnd() != high)
        keyboard.setAvailableRange (low, high);
}

template <typename HeaderType, typename KeyboardType>
int KeyboardWithHeader<HeaderType, KeyboardType>::getRoot() const
{
    // For remixes this is the clamped range start; the other keyboards give back the root exactly
    // as it was set.
    if constexpr (std::is_same_v<KeyboardType, RemixesKeyboard>)
        return keyboard.getRangeStart();
    else
        return keyboard.root;
}

template <typename HeaderType, typename KeyboardType>
void KeyboardWithHeader<HeaderType, KeyboardType>::resized()
{
    const auto h = getHeight();
    // The header takes 27% of the height, followed by a one-pixel gap: at 100 pixels the keyboard
    // starts at 28 and is 72 high. At a height of 0 the gap is 0 too, so no size turns negative.
    const auto headerHeight = juce::jmin (h, h * 27 / 100);
    const auto gap = juce::jmin (1, h - headerHeight);
    header.setBounds (0, 0, getWidth(), headerHeight);
    keyboard.setBounds (0, headerHeight + gap, getWidth(), h - headerHeight - gap);
}

// The template's members are defined in this .cpp, so the pairings used elsewhere must be
// instantiated here; a new pairing needs its own line.
template class KeyboardWithHeader<RiffsHeader, RiffsKeyboard>;
template class KeyboardWithHeader<SequencerHeader, SequencerKeyboard>;
template class KeyboardWithHeader<RemixesHeader, RemixesKeyboard>;

//==============================================================================
KSBottomPanel::KSBottomPanel (KSManager& model)
    : manager (model)
{
    auto& pm = manager.getPerformanceManager();
    // The positions are fixed: 0 is riffs, 1 sequencer and 2 remixes.
    // performanceFeaturePositionChanged() relies on them, and the order on screen is worked out
    // separately in resized().
    keyboards[0] = std::make_unique<RiffsBlock> (manager, rootOf (pm, Feature::riffs));
    keyboards[1] = std::make_unique<SequencerBlock> (manager, rootOf (pm, Feature::sequencer));
    keyboards[2] = std::make_unique<RemixesBlock> (manager, rootOf (pm, Feature::remixes));

    // addChildComponent leaves the blocks hidden until sequencerModeChanged() below decides
    // whether they show.
    for (auto& k : keyboards)
        addChildComponent (*k);

    sequencerModeChanged (pm.getSequencerMode());
    pm.addListener (this);
}

KSBottomPanel::~KSBottomPanel()
{
    // Unregistering comes first, so no manager callback can reach a keyboard that is already gone.
    manager.getPerformanceManager().removeListener (this);

    // Destroys the blocks in reverse order of creation. The decrement inside the test makes the
    // unsigned index run 2, 1, 0 and stop without wrapping.
    for (auto i = keyboards.size(); i-- > 0;)
        keyboards[i].reset();
}

void KSBottomPanel::resized()
{
    auto order = std::array<KSReorderableKeyboard*, 3> { keyboards[0].get(), keyboards[1].get(), keyboards[2].get() };
    // Sorts a local copy of the pointers, leaving the fixed positions in keyboards alone. The sort
    // is stable, so blocks with equal roots keep the order riffs, sequencer, remixes.
    std::stable_sort (order.begin(), order.end(), [] (auto* a, auto* b) { return a->getRoot() < b->getRoot(); });

    juce::FlexBox box;

    // Widths are shared out by key count, with 12 keys as one unit: blocks of 12, 12 and 24 keys
    // get flex 1, 1 and 2, so 800 pixels split into 200, 200 and 400.
    for (auto* k : order)
        box.items.add (juce::FlexItem (*k).withFlex ((float) k->getWidthInKeys() / 12.0f, 1.0f));

    box.performLayout (getLocalBounds());
}

// Brings the panel back in line with the model by running the same two handlers that single
// changes use, then repaints for state they do not cover, such as lit keys.
void KSBottomPanel::showModelState()
{
    const auto& pm = manager.getPerformanceManager();
    sequencerModeChanged (pm.getSequencerMode());
    performanceFeaturePositionChanged();

    for (auto& k : keyboards)
        k->repaint();
}

void KSBottomPanel::sequencerModeChanged (KSSequencerMode mode)
{
    // The keyboards are visible in playback and keyboard mode and hidden in every other mode.
    const auto shown = mode == KSSequencerMode::playback || mode == KSSequencerMode::keyboard;

    for (auto& k : keyboards)
        k->setVisible (shown);
}

void KSBottomPanel::performanceFeaturePositionChanged()
{
    const auto& pm = manager.getPerformanceManager();
    keyboards[0]->setRoot (rootOf (pm, Feature::riffs));
    keyboards[1]->setRoot (rootOf (pm, Feature::sequencer));
    keyboards[2]->setRoot (rootOf (pm, Feature::remixes));
    // New roots can change the left-to-right order, so the layout runs again after all three have
    // been set.
    resized();
}
