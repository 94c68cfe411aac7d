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
    return { area.getX() + KSLayout::roundHalfEven (fw * x / 100.0f), area.getY() + KSLayout::roundHalfEven (fh * y / 100.0f),
             juce::jmax (0, KSLayout::roundHalfEven (fw * w / 100.0f)), juce::jmax (0, KSLayout::roundHalfEven (fh * h / 100.0f)) };
}
} // namespace

juce::Font nameFont (float height)
{
    return KSFonts::bold (height, 0.1f);
}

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
RiffViewOverlay::RiffViewOverlay (KSManager&)
    : KSStandInPanel ("RiffViewOverlay", KSColours::panelBackground)
{
    addButton (*this, closeButton, "CLOSE").onClick = [this] {
        if (onClose != nullptr)
            onClose();
    };
}

RiffViewOverlay::~RiffViewOverlay() = default;

void RiffViewOverlay::resized()
{
    closeButton->setBounds (part (getLocalBounds(), 92.0f, 1.5f, 6.0f, 4.0f));
}

} // namespace KSStandIn
