/*
 * Lays clickable boxes over registered controls and turns clicks on them into the mapping's learn
 * target. Boxes, and the overlay itself as background, report to buttonClicked(), which switches
 * the boxes' toggle states and then stores the new target; changes to the mapping come back
 * through the listener callbacks, which refresh the boxes and the label. The target lives in the
 * mapping, and the toggle states only mirror it, so code that changes one must update the other.
 * Box areas are computed in resized() from where the controls are at that moment, so the overlay
 * needs a new layout after they move.
 */
#include "ui/look/KSMidiMappingPanel.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

//==============================================================================
void KSPanelButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool shouldDrawButtonAsDown)
{
    const auto area = button.getLocalBounds().toFloat();
    g.setColour (shouldDrawButtonAsDown ? KSColours::controlDown : KSColours::savePresetButton);
    g.fillRoundedRectangle (area, area.getHeight() / 2.0f);
}

void KSPanelButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (KSColours::whiteText);
    g.setFont (KSFonts::bold ((float) button.getHeight() * 45.0f / 100.0f, 0.1f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

//==============================================================================
KSMidiMappingPanel::KSMidiMappingPanel (KSMidiMapping& midiMapping)
    : juce::Button ({})
    , mapping (midiMapping)
    , infoLabel (std::make_unique<juce::Label>())
    , clearButton (std::make_unique<juce::TextButton> ("Clear Mappings"))
{
    // Clicks on the text fall through to whatever lies beneath, so the label does not block a box
    // or the background.
    infoLabel->setInterceptsMouseClicks (false, false);
    infoLabel->setJustificationType (juce::Justification::centredTop);
    infoLabel->setColour (juce::Label::textColourId, KSColours::whiteText);
    updateInfoLabel();
    addAndMakeVisible (*infoLabel);

    clearButton->setLookAndFeel (&buttonLook);
    clearButton->onClick = [this]
    { mapping.clear(); };
    addAndMakeVisible (*clearButton);

    instance = this;
    // The overlay listens to itself: a background click reaches buttonClicked() as a button that
    // is not a box, which ends learning.
    addListener (this);
    mapping.addListener (this);
}

KSMidiMappingPanel::~KSMidiMappingPanel()
{
    // Unregistered before any member goes, so no notification can reach boxes or a label that are
    // being destroyed.
    mapping.removeListener (this);
    removeListener (this);

    // Another editor's overlay may have taken over meanwhile; it stays registered.
    if (instance == this)
        instance = nullptr;

    // JUCE expects a look to be detached from its components before it is destroyed.
    clearButton->setLookAndFeel (nullptr);
}

void KSMidiMappingPanel::addMappingBox (KSMidiCommand command, juce::Component* target)
{
    auto* overlay = instance;

    if (overlay == nullptr)
        return;

    // The box cannot be copied, so it is built in place inside the map. Map nodes do not move when
    // others are inserted, which keeps the child pointer and the results of getBoxes() valid.
    // Among equal ids, emplace adds at the end, which gives the registration order.
    auto& box = overlay->mappingBoxes.emplace (std::piecewise_construct, std::forward_as_tuple (command.id),
                                               std::forward_as_tuple (command, target, overlay->mapping))
                    ->second;
    box.setVisible (true);
    overlay->addChildComponent (box);
    box.addListener (overlay);
}

std::vector<KSMidiMappingBox*> KSMidiMappingPanel::getBoxes (KSMidiCommandId command) const
{
    std::vector<KSMidiMappingBox*> boxes;
    // An id without boxes gives an empty range and so an empty vector; buttonClicked() relies on
    // this when it passes noMidiCommand.
    const auto range = mappingBoxes.equal_range (command);

    for (auto it = range.first; it != range.second; ++it)
        boxes.push_back (const_cast<KSMidiMappingBox*> (&it->second));

    return boxes;
}

std::vector<KSMidiMappingBox*> KSMidiMappingPanel::getBoxes() const
{
    std::vector<KSMidiMappingBox*> boxes;

    for (auto& entry : mappingBoxes)
        boxes.push_back (const_cast<KSMidiMappingBox*> (&entry.second));

    return boxes;
}

//==============================================================================
void KSMidiMappingPanel::buttonClicked (juce::Button* button)
{
    const auto current = mapping.learnTarget.load();
    auto next = noMidiCommand;

    // With A as the target, a click on B's box makes next B; a second click on B's box finds B
    // already current and leaves next at noMidiCommand.
    if (auto* box = dynamic_cast<KSMidiMappingBox*> (button); box != nullptr && box->getCommandId() != current)
        next = box->getCommandId();

    // A command can have several boxes, one for each of its controls, so they all switch together
    // and not just the one clicked.
    for (auto* box : getBoxes (current))
        box->setToggleState (false, juce::dontSendNotification);

    for (auto* box : getBoxes (next))
        box->setToggleState (true, juce::dontSendNotification);

    // The audio thread reads the target while it handles incoming MIDI.
    mapping.learnTarget.store (next);
    updateInfoLabel();
}

juce::String KSMidiMappingPanel::getInfoText (KSMidiCommandId learnTarget)
{
    if (learnTarget == noMidiCommand)
        return "Click a control to activate MIDI learn mode.";

    // An id that is not listed counts as the first row, which a note may not trigger.
    auto row = findMidiCommandRow (learnTarget);

    if (row >= numMidiCommands)
        row = 0;

    return midiCommandList[row].keyMappable
               ? "Touch a controller or press a key on your MIDI device to assign it.\r\nDouble-click or long tap to remove the mapping."
               : "Touch a controller on your MIDI device to assign it.\r\nDouble-click or long tap to remove the mapping.";
}

void KSMidiMappingPanel::updateInfoLabel()
{
    infoLabel->setText (getInfoText (mapping.learnTarget.load()), juce::dontSendNotification);
}

void KSMidiMappingPanel::updateBox (KSMidiMappingBox& box)
{
    box.repaint();
    box.removeButton.setVisible (box.hasAssignment());
}

void KSMidiMappingPanel::midiMappingUpdated (KSMidiCommandId command)
{
    // A box that removed its own binding may have ended learning: its companions follow.
    const bool learning = mapping.learnTarget.load() == command;

    // Toggle states are only switched off here; while the command is still being learned, its
    // boxes keep theirs.
    for (auto* box : getBoxes (command))
    {
        updateBox (*box);

        if (! learning)
            box->setToggleState (false, juce::dontSendNotification);
    }

    updateInfoLabel();
}

void KSMidiMappingPanel::midiMapUpdated()
{
    for (auto& entry : mappingBoxes)
    {
        updateBox (entry.second);
        entry.second.setToggleState (false, juce::dontSendNotification);
    }

    updateInfoLabel();
}

//==============================================================================
void KSMidiMappingPanel::resized()
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    // In a 1000 x 800 overlay the label covers y 384 to 544, and the button below it is 200 x 32
    // at (400, 592).
    infoLabel->setBounds (KSLayout::toPixels ({ 0.0f, 0.08f * H + 0.4f * H, W, 0.2f * H }));

    if (const auto font = KSFonts::bold (H * 3.0f / 100.0f, 0.1f); infoLabel->getFont() != font)
    {
        infoLabel->setFont (font);
        infoLabel->repaint();
    }

    const auto clearWidth = 0.2f * W;
    const auto clearHeight = 0.04f * H;
    clearButton->setBounds (KSLayout::toPixels ({ (W - clearWidth) / 2.0f, 0.26f * H + (H - clearHeight) / 2.0f, clearWidth, clearHeight }));

    // Boxes of these five commands take only a part of their control's area; a box of any other
    // command covers its control whole.
    static constexpr auto stepRangeStart = midiCommandIdOf ("step-range-start");
    static constexpr auto stepRangeEnd = midiCommandIdOf ("step-range-end");
    static constexpr auto infinityActive = midiCommandIdOf ("infinity-active");
    static constexpr auto infinityCounter = midiCommandIdOf ("infinity-counter");
    static constexpr auto infinityMode = midiCommandIdOf ("infinity-mode");

    bool infinityModePlaced = false;

    for (auto& [command, box] : mappingBoxes)
    {
        auto* control = box.getTarget();

        // A control deleted before the overlay: its box gets no area, so nothing can click it.
        if (control == nullptr || ! control->isShowing())
        {
            box.setBounds ({});
            continue;
        }

        // Converts through all the parents in between, so a control may sit at any depth in the
        // editor.
        const auto area = getLocalArea (control, control->getLocalBounds().toFloat());
        const auto x = area.getX();
        const auto y = area.getY();
        const auto w = area.getWidth();
        const auto h = area.getHeight();
        // Half the control's height. For a 100 x 40 control m is 20: the infinity-active box is 60
        // x 19.5 at the top middle, and the infinity-counter box has the same size 20.5 down,
        // which leaves a gap of 1 between them.
        const auto m = h * 50.0f / 100.0f;
        const auto half = juce::jmin (w, w / 2.0f);
        juce::Rectangle<float> boxArea (x, y, w, h);

        if (command == stepRangeStart)
            boxArea = { x, y, half, h };
        else if (command == stepRangeEnd)
            boxArea = { x + w - half, y, half, h };
        else if (command == infinityActive)
            boxArea = { x + m, y, juce::jmax (0.0f, w - 2.0f * m), juce::jmax (0.0f, h - (m + 0.5f)) };
        else if (command == infinityCounter)
            boxArea = { x + m, y + m + 0.5f, juce::jmax (0.0f, w - 2.0f * m), juce::jmax (0.0f, h - (m + 0.5f)) };
        else if (command == infinityMode)
        {
            // The first infinity-mode box laid out takes the right end of its control, later ones
            // the left end. In a 100 x 40 control these are x 80 to 100 and x 0 to 20. The map's
            // order decides which comes first, so the order of registration matters; a box skipped
            // above does not count.
            const auto end = juce::jmin (w, m);
            boxArea = infinityModePlaced ? juce::Rectangle<float> (x, y, end, h) : juce::Rectangle<float> (x + w - end, y, end, h);
            infinityModePlaced = true;
        }

        box.setBounds (KSLayout::toPixels (boxArea));
    }
}

void KSMidiMappingPanel::paintButton (juce::Graphics& g, bool, bool)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRect (dimmedArea);
}
