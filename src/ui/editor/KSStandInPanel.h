#pragma once


#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KSManager;
class KSMidiMapping;
class KSProcessor;
class KSDefaultLAF;
class KSTransportComponent;

namespace KSStandIn
{
/** The font of the stand-ins' names (the embedded bold face). */
juce::Font nameFont (float height);
} // namespace KSStandIn

//==============================================================================
/**
    A panel of the editor that is not built yet, in its least form: a flat plate with the
    panel's name, at the bounds and in the place among the editor's children that the real
    panel takes, with the members and operations the editor uses of it. Each panel that is
    still a stand-in is named once, in KSEditorPanels.h; the panel's own work replaces that
    one line with the include of the real class.

    Base is juce::Component, or juce::Button for the panels that are buttons (the info panel,
    the MIDI-learn overlay). Message thread only.
*/
template <typename Base>
class KSStandInPanelOf : public Base
{
public:
    /** A plate in `plate` (transparent: none), the panel's name drawn in `text`. */
    KSStandInPanelOf (const juce::String& panelName, juce::Colour plate, juce::Colour nameColour = juce::Colour (0x60ffffffU))
        : Base (panelName), plateColour (plate), textColour (nameColour)
    {
    }

    juce::Colour plateColour, textColour;

protected:
    void paintPlate (juce::Graphics& g)
    {
        const auto area = this->getLocalBounds().toFloat();

        if (plateColour.getAlpha() != 0)
        {
            g.setColour (plateColour);
            g.fillRoundedRectangle (area, juce::jmin (area.getWidth(), area.getHeight()) * 0.03f);
        }

        if (textColour.getAlpha() != 0 && ! area.isEmpty())
        {
            g.setColour (textColour);
            g.setFont (KSStandIn::nameFont (juce::jlimit (6.0f, 64.0f, juce::jmin (area.getHeight() * 0.22f, area.getWidth() * 0.06f))));
            g.drawFittedText (this->getName(), this->getLocalBounds(), juce::Justification::centred, 1);
        }
    }
};

/** The plain stand-in: a component. */
class KSStandInPanel : public KSStandInPanelOf<juce::Component>
{
public:
    using KSStandInPanelOf<juce::Component>::KSStandInPanelOf;

    void paint (juce::Graphics& g) override { paintPlate (g); }
};

/** A stand-in that is a button: paintButton draws the plate. */
class KSStandInButtonPanel : public KSStandInPanelOf<juce::Button>
{
public:
    using KSStandInPanelOf<juce::Button>::KSStandInPanelOf;

protected:
    void paintButton (juce::Graphics& g, bool, bool) override { paintPlate (g); }
};

//==============================================================================
namespace KSStandIn
{
/** A labelled button of a stand-in panel: a text button drawn by the editor's look. */
juce::TextButton& addButton (juce::Component& owner, std::unique_ptr<juce::TextButton>& slot,
                             const juce::String& text, bool togglesOnClick = false);

//==============================================================================
/** The main editing page: six lanes, each a riff controller and a grid controller, over the
    plates the editor paints behind it.
*/
class SequencerPanel final : public KSStandInPanel
{
public:
    SequencerPanel (KSManager& model, KSDefaultLAF& look);
    ~SequencerPanel() override;

    void resized() override;

    void setPlaybackPaintingSuspended (bool suspended) { playbackPaintingSuspended = suspended; }
    bool isPlaybackPaintingSuspended() const noexcept { return playbackPaintingSuspended; }

    std::function<void (std::uint8_t)> onEditRiff;
    int topOverlap = 0;
    juce::Rectangle<int> plateArea, raisedPlateArea;

    struct Lane
    {
        std::unique_ptr<KSStandInPanel> riffController, gridController;
    };
    std::array<Lane, 6> lanes;

private:
    bool playbackPaintingSuspended = false;
};

} // namespace KSStandIn
