/*
 * Shows the command list as rows that edit the MIDI mapping and follow it. A click or menu choice
 * writes to the mapping, and the row's listener callback then brings the switch and box in line
 * with what the mapping holds, so the mapping stays the one source of truth. Row components are
 * reused for other commands, so each refresh sets the command, the handlers and the shown values
 * again. Each row is also the look-and-feel of its own two controls.
 */
#include "ui/settings/MidiMappingsModel.h"

#include "model/sequencer/KSMidiCommandList.h"
#include "ui/look/KSFonts.h"
#include "ui/settings/SettingsPalette.h"

MidiMappingsModel::MidiMappingsModel (KSMidiMapping& mappingToUse) : mapping (mappingToUse) {}

int MidiMappingsModel::getNumRows()
{
    return (int) numMidiCommands;
}

// The last argument is the octave number given to middle C: note 60 becomes C3, note 0 C-2 and
// note 127 G8.
juce::String MidiMappingsModel::noteName (int note)
{
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}

juce::Component* MidiMappingsModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // The existing component belongs to this method, so a row outside the list has to delete it
    // before returning null.
    if (row < 0 || row >= getNumRows())
    {
        delete existing;
        return nullptr;
    }

    const auto& entry = midiCommandList[(std::size_t) row];
    auto* component = dynamic_cast<MidiMappingComponent*> (existing);

    if (component == nullptr)
    {
        delete existing;
        component = new MidiMappingComponent (mapping, entry.id, juce::String::fromUTF8 (entry.displayName));
    }

    // Must precede setSelectorText() below, which looks up the assignment of the row's current
    // command. For a component just made, this returns early.
    component->setCommand (entry.id, juce::String::fromUTF8 (entry.displayName));
    component->kindButton.setVisible (entry.keyMappable);

    const auto id = entry.id;
    auto& map = mapping;
    // Asks the mapping at each call instead of keeping the answer, so the handlers below act on
    // the kind in force when the user clicks. A command without a record counts as the default
    // Mapping.
    const auto isKey = [&map, id] { return map.getMapping (id).value_or (KSMidiMapping::Mapping {}).isKey; };

    component->kindButton.setToggleState (isKey(), juce::dontSendNotification);
    // Inverts the kind stored in the mapping, not the button's own toggle state, which has already
    // flipped by the time this runs.
    component->kindButton.onClick = [&map, id, isKey] { map.setMappedOnKey (id, ! isKey()); };

    component->selectorBox.onChange = [&map, id, isKey, box = &component->selectorBox]
    {
        const auto selected = box->getSelectedId();

        // An id of 0 means that no item is selected, as when the box shows text that matches none
        // of its items.
        if (selected <= 0)
            return;

        // Item 1 is "--" and has to be handled before the subtraction below, where it would give
        // -1 and wrap to 255.
        if (selected == 1)
        {
            map.removeMappingForCommandId (id);
            return;
        }

        // Reverses the numbering of fillPopup(): item 76 stands for number 74. Both places must
        // keep the same offset of 2.
        const auto number = (std::uint8_t) (selected - 2);

        if (isKey())
            map.setKeyForCommandId (id, number);
        else
            map.setCCForCommandId (id, number);
    };

    component->setSelectorText();
    return component;
}

//==============================================================================
void MidiMappingsModel::MappingComboBox::showPopup()
{
    // The items are built just before opening, so the menu offers notes or controllers according
    // to the command's current kind.
    if (beforePopup)
        beforePopup();

    juce::ComboBox::showPopup();
}

//==============================================================================
MidiMappingsModel::MidiMappingComponent::MidiMappingComponent (KSMidiMapping& mappingToUse, KSMidiCommandId commandToShow, const juce::String& labelToShow)
    : mapping (mappingToUse), command (commandToShow), label (labelToShow)
{
    kindButton.setLookAndFeel (this);
    kindButton.setClickingTogglesState (true);
    addAndMakeVisible (kindButton);

    selectorBox.setLookAndFeel (this);
    selectorBox.setColour (juce::ComboBox::textColourId, KSSettingsPalette::text);
    selectorBox.setColour (juce::ComboBox::backgroundColourId, KSSettingsPalette::header);
    selectorBox.beforePopup = [this] { fillPopup(); };
    addAndMakeVisible (selectorBox);

    mapping.addListener (this);
}

MidiMappingsModel::MidiMappingComponent::~MidiMappingComponent()
{
    // Stops mapping callbacks first, then detaches both controls from this object, which is their
    // look, before any part of it is destroyed.
    mapping.removeListener (this);
    kindButton.setLookAndFeel (nullptr);
    selectorBox.setLookAndFeel (nullptr);
}

// Changes only the command and the painted label. The caller must update the switch, the box and
// the handlers itself, as refreshComponentForRow() does.
void MidiMappingsModel::MidiMappingComponent::setCommand (KSMidiCommandId newCommand, const juce::String& newLabel)
{
    if (command == newCommand && label == newLabel)
        return;

    command = newCommand;
    label = newLabel;
    repaint();
}

KSMidiMapping::Mapping MidiMappingsModel::MidiMappingComponent::record() const
{
    return mapping.getMapping (command).value_or (KSMidiMapping::Mapping {});
}

void MidiMappingsModel::MidiMappingComponent::setSelectorText()
{
    const auto r = record();
    juce::String text ("--");

    if (r.number != KSMidiMapping::unbound)
        text = r.isKey ? noteName (r.number) : "CC" + juce::String (r.number);

    // Sets the text directly because the box has no items until its menu is first opened.
    selectorBox.setText (text, juce::dontSendNotification);
}

void MidiMappingsModel::MidiMappingComponent::fillPopup()
{
    const auto r = record();

    // Neither this nor the selection at the end may notify, since onChange would write to the
    // mapping while the menu is merely being filled. Clearing also blanks the shown text, which
    // the final selection restores.
    selectorBox.clear (juce::dontSendNotification);
    selectorBox.addItem ("--", 1);

    // Ids start at 2 here because JUCE reserves 0 for no selection and 1 is taken by "--".
    // Controller 74 thus gets id 76.
    for (int number = 0; number < KSMidiMapping::numNumbers; ++number)
        selectorBox.addItem (r.isKey ? noteName (number) : "CC" + juce::String (number), number + 2);

    selectorBox.setSelectedId (r.number != KSMidiMapping::unbound ? r.number + 2 : 1, juce::dontSendNotification);
}

void MidiMappingsModel::MidiMappingComponent::midiMappingUpdated (KSMidiCommandId changed)
{
    // Every row hears about every command, so those showing another one ignore the call.
    if (changed != command)
        return;

    kindButton.setToggleState (record().isKey, juce::dontSendNotification);
    setSelectorText();
}

void MidiMappingsModel::MidiMappingComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // At a width of 400 the label runs from 20 to 240, ending before the controls' area, which
    // starts at 260.
    const auto x0 = (int) (w * 5.0 / 100.0);
    const auto right = juce::jmin ((int) (w * 60.0 / 100.0), w);
    KSSettingsPalette::drawLabel (g, label, { x0, 0, juce::jmax (0, right - x0), h }, (float) h * 40.0f / 100.0f,
                                  KSSettingsPalette::text, juce::Justification::centredLeft);
}

void MidiMappingsModel::MidiMappingComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The controls share the right 35 percent in two halves. At 400 by 40 that is 140 wide, with
    // insets of 8 and 4: the switch lies at x 268 and the box at x 338, each 54 by 32.
    const auto r = juce::jmin ((int) (w * 35.0 / 100.0), w);
    const auto bw = juce::jmin ((int) (r * 50.0 / 100.0), r);
    const auto dx = (int) (w * 2.0 / 100.0);
    const auto dy = (int) (w * 1.0 / 100.0); // the vertical inset too follows the width

    kindButton.setBounds (w - r + dx, dy, juce::jmax (0, bw - 2 * dx), juce::jmax (0, h - 2 * dy));
    selectorBox.setBounds (w - r + bw + dx, dy, juce::jmax (0, r - bw - 2 * dx), juce::jmax (0, h - 2 * dy));
}

void MidiMappingsModel::MidiMappingComponent::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    const auto wb = (float) button.getWidth();
    const auto hb = (float) button.getHeight();
    const auto on = button.getToggleState();

    g.setColour (KSSettingsPalette::rim);
    g.fillRoundedRectangle (0.0f, 0.0f, wb, hb, hb * 10.0f / 100.0f);

    // In the KEY state the inner fill leaves a one-pixel outline in the rim colour; in the CC
    // state the button stays solid.
    if (on)
    {
        const auto innerHeight = juce::jmax (0.0f, hb - 2.0f);
        g.setColour (KSSettingsPalette::body);
        g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, wb - 2.0f), innerHeight, innerHeight * 10.0f / 100.0f);
    }

    KSSettingsPalette::drawLabel (g, on ? "KEY" : "CC", button.getLocalBounds(), hb * 37.5f / 100.0f, KSSettingsPalette::text);
}

void MidiMappingsModel::MidiMappingComponent::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                                            int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // The base class fills the box with this colour, so it has to be set before the call below.
    box.setColour (juce::ComboBox::backgroundColourId, KSSettingsPalette::header);
    MappingComboLAF::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
}

juce::PopupMenu::Options MidiMappingsModel::MidiMappingComponent::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& l)
{
    // The menu holds an entry for each number besides "--", so it asks for at least six columns
    // instead of one long one.
    return MappingComboLAF::getOptionsForComboBoxPopupMenu (box, l).withMinimumNumColumns (6);
}
