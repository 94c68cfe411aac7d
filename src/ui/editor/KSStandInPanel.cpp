/*
 * Builds and lays out a placeholder for the sequencer page and supplies two small helpers, one for
 * the name font and one for labelled buttons. The constructor makes a riff panel and a grid panel
 * for each of six lanes, and resized places them in percent of the area. The page's own plate and
 * name are transparent, so only its children show.
 */
#include "ui/editor/KSStandInPanel.h"

#include "audio/KSProcessor.h"
#include "midi/KSMidiMapping.h"
#include "model/KSManager.h"
#include "presets/KSPresetManager.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"
#include "ui/look/KSTransportComponent.h"

namespace KSStandIn
{
namespace
{
/** (x, y, w, h) in percent of the area, rounded as every layout rounds. */
juce::Rectangle<int> part (juce::Rectangle<int> area, float x, float y, float w, float h)
{
    const auto fw = (float) area.getWidth(), fh = (float) area.getHeight();
    // Position and size are rounded separately, and a negative size becomes 0.
    return { area.getX() + KSLayout::roundHalfEven (fw * x / 100.0f), area.getY() + KSLayout::roundHalfEven (fh * y / 100.0f),
             juce::jmax (0, KSLayout::roundHalfEven (fw * w / 100.0f)), juce::jmax (0, KSLayout::roundHalfEven (fh * h / 100.0f)) };
}
} // namespace

juce::Font nameFont (float height)
{
    return KSFonts::bold (height, 0.1f);
}

// A button already held by the slot is destroyed and replaced. The slot owns the new one; the
// owner component only shows it.
juce::TextButton& addButton (juce::Component& owner, std::unique_ptr<juce::TextButton>& slot,
                             const juce::String& text, bool togglesOnClick)
{
    slot = std::make_unique<juce::TextButton> (text);
    slot->setClickingTogglesState (togglesOnClick);
    slot->setWantsKeyboardFocus (false);
    owner.addAndMakeVisible (*slot);
    return *slot;
}

//==============================================================================
SequencerPanel::SequencerPanel (KSManager&, KSDefaultLAF&)
    : KSStandInPanel ("SequencerPanel", juce::Colours::transparentBlack, juce::Colours::transparentBlack)
{
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const auto colour = KSColours::riffsHighlight[i];
        lanes[i].riffController = std::make_unique<KSStandInPanel> ("Riff " + juce::String ((int) i + 1), colour);
        lanes[i].gridController = std::make_unique<KSStandInPanel> ("Gategrid " + juce::String ((int) i + 1),
                                                                    KSColours::sequencerBackground);
        // resized dereferences both pointers unchecked, so each lane must be filled here.
        addAndMakeVisible (*lanes[i].riffController);
        addAndMakeVisible (*lanes[i].gridController);
    }
}

SequencerPanel::~SequencerPanel() = default;

void SequencerPanel::resized()
{
    // Six rows below the part that reaches up over the control panel.
    const auto area = getLocalBounds().withTrimmedTop (topOverlap);
    plateArea = part (area, 0.8f, 1.0f, 98.4f, 97.0f);
    raisedPlateArea = part (area, 1.6f, 2.5f, 25.0f, 94.0f);

    for (size_t i = 0; i < lanes.size(); ++i)
    {
        // Lanes are 14 percent high in steps of 15.5, which leaves gaps of 1.5. The last one, i =
        // 5, starts at 81 and ends at 95, within the height of both plates.
        const auto y = 3.5f + 15.5f * (float) i;
        lanes[i].riffController->setBounds (part (area, 2.4f, y, 23.4f, 14.0f));
        lanes[i].gridController->setBounds (part (area, 28.0f, y, 70.0f, 14.0f));
    }
}

} // namespace KSStandIn
