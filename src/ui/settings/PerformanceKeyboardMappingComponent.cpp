/*
 * Binds two combo boxes to the channel and root note of one performance feature. A user's choice
 * goes out through onChange; the manager's notification comes back through
 * performanceFeaturePositionChanged(), which selects without notification so that the two
 * directions don't feed each other. The item indices carry the meaning: the channel's index is the
 * stored value, and the root's index is the octave, twelve notes apart.
 */
#include "ui/settings/PerformanceKeyboardMappingComponent.h"

#include "ui/settings/SettingsPalette.h"

PerformanceKeyboardMappingComponent::PerformanceKeyboardMappingComponent (KSPerformanceManager& manager,
                                                                          KSPerformanceManager::PerformanceFeature featureToShow,
                                                                          const juce::String& rowName)
    : performanceManager (manager), feature (featureToShow), name (rowName)
{
    channelBox.setLookAndFeel (&look);
    channelBox.setColour (juce::ComboBox::textColourId, KSSettingsPalette::text);
    channelBox.setColour (juce::ComboBox::backgroundColourId, KSSettingsPalette::body);
    // OMNI takes index 0, so every item's index equals the value stored for it: 0 for OMNI, 5 for
    // channel 5.
    channelBox.addItem ("OMNI", 1);

    for (int channel = 1; channel <= 16; ++channel)
        channelBox.addItem (juce::String (channel), channel + 1);

    channelBox.onChange = [this]
    {
        if (const auto index = channelBox.getSelectedItemIndex(); index >= 0)
            performanceManager.setPerfoamanceFeatureChannel (feature, (std::uint8_t) index);
    };
    addAndMakeVisible (channelBox);

    rootBox.setLookAndFeel (&look);
    rootBox.setColour (juce::ComboBox::textColourId, KSSettingsPalette::current);
    rootBox.setColour (juce::ComboBox::backgroundColourId, KSSettingsPalette::header);

    // The eleven Cs from note 0 to 120, with ids one above the note because id 0 is reserved.
    // Middle C is named as octave 3, so note 60 reads "C3" and note 0 reads "C-2".
    for (int note = 0; note <= 120; note += 12)
        rootBox.addItem (juce::MidiMessage::getMidiNoteName (note, true, true, 3), note + 1);

    rootBox.onChange = [this]
    {
        // The sixth item, index 5, gives note 60. No selection is -1 and writes nothing.
        if (const auto index = rootBox.getSelectedItemIndex(); index >= 0)
            performanceManager.setPerformanceFeatureRootNote (feature, (std::uint8_t) (index * 12));
    };
    addAndMakeVisible (rootBox);

    // The boxes take the current values once by hand, since the row only hears of changes made
    // after it is registered.
    performanceFeaturePositionChanged();
    performanceManager.addListener (this);
}

PerformanceKeyboardMappingComponent::~PerformanceKeyboardMappingComponent()
{
    // Unregistering comes first, so the manager can't call back into a row that is being taken
    // apart.
    performanceManager.removeListener (this);
    channelBox.setLookAndFeel (nullptr);
    rootBox.setLookAndFeel (nullptr);
}

void PerformanceKeyboardMappingComponent::performanceFeaturePositionChanged()
{
    const auto settings = performanceManager.getPerformanceFeature (feature);
    // An index past the items (a channel above 16, a root of 132 or more) selects nothing.
    channelBox.setSelectedItemIndex (settings.channel, juce::dontSendNotification);
    // Integer division rounds down to the C below: a root of 65 shows the item of note 60, while
    // the manager's value stays 65.
    rootBox.setSelectedItemIndex (settings.rootNote / 12, juce::dontSendNotification);
}

void PerformanceKeyboardMappingComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    KSSettingsPalette::drawLabel (g, name, { 0, 0, juce::jmin (w, (int) (w * 45.0 / 100.0)), h }, (float) h * 22.0f / 100.0f, KSSettingsPalette::text);

    // Each caption is centred over its box in the box's half of the boxes' area (the boxes
    // are a third of it each), so that it keeps its room at the larger font sizes.
    const auto captionWidth = juce::jmax (0, w - (int) (w * 45.0 / 100.0)) / 2;
    const auto caption = [&] (const juce::ComboBox& box, const juce::String& text)
    {
        const auto width = juce::jmax (box.getWidth(), captionWidth);
        // The caption fills the strip between the top of the row and the top of its box.
        KSSettingsPalette::drawLabel (g, text, { box.getBounds().getCentreX() - width / 2, juce::jmin (0, box.getY()), width, juce::jmax (0, box.getY()) }, (float) h * 15.0f / 100.0f, KSSettingsPalette::dimmedText);
    };
    caption (channelBox, "MIDI CHANNEL");
    caption (rootBox, "ROOT NOTE");
}

void PerformanceKeyboardMappingComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto t = (int) (h * 30.0 / 100.0);
    const auto l = (int) (w * 45.0 / 100.0);
    const auto b = (int) (h * 20.0 / 100.0);
    const juce::Rectangle<int> area (l, t, juce::jmax (0, w - l), juce::jmax (0, juce::jmax (0, h - t) - b));

    juce::FlexBox flex;
    flex.flexDirection = juce::FlexBox::Direction::row;
    flex.flexWrap = juce::FlexBox::Wrap::noWrap;
    flex.alignContent = juce::FlexBox::AlignContent::stretch;
    flex.alignItems = juce::FlexBox::AlignItems::stretch;
    flex.justifyContent = juce::FlexBox::JustifyContent::spaceAround;

    // Two boxes at 33 % leave 34 % for spaceAround. In an area 200 wide each box is 66, with 17
    // outside each box and 34 between them, which centres each box in its half, where paint() puts
    // its caption.
    const auto itemWidth = (float) area.getWidth() * 33.0f / 100.0f;
    flex.items.add (juce::FlexItem (channelBox).withWidth (itemWidth).withFlex (0.0f, 1.0f));
    flex.items.add (juce::FlexItem (rootBox).withWidth (itemWidth).withFlex (0.0f, 1.0f));
    flex.performLayout (area);
}
