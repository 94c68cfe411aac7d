/*
 * Supplies the stateless helpers of a lane row: colours, recoloured icons, scaling, a grid, button
 * text and the lookup of MIDI commands. The command table is built at compile time and indexed by
 * control, then by lane, so a lookup at run time is only two array accesses. Lane indexes above 5
 * are treated as 5 throughout.
 */
#include "ui/sequencer/KSLaneRowSupport.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

#include <string_view>

namespace
{
    // Being consteval, a lookup that lands outside the command list stops the build instead of
    // failing at run time.
    consteval const KSMidiCommand* command (std::string_view identifier)
    {
        return &midiCommandList[findMidiCommandRow (midiCommandIdOf (identifier))];
    }

// The suffix must be a string literal, because it is joined to the prefix by literal
// concatenation: "riff-1-" "mute" becomes "riff-1-mute".
#define KS_LANE_COMMANDS(suffix)                                                         \
    std::array<const KSMidiCommand*, 6> { command ("riff-1-" suffix), command ("riff-2-" suffix), \
                                          command ("riff-3-" suffix), command ("riff-4-" suffix), \
                                          command ("riff-5-" suffix), command ("riff-6-" suffix) }

    /** Eleven tables of six commands, in the order of KSLaneRow::Control, by lane index. */
    constexpr std::array<std::array<const KSMidiCommand*, 6>, KSLaneRow::numControls> laneCommands {
        KS_LANE_COMMANDS ("select"),
        KS_LANE_COMMANDS ("solo"),
        KS_LANE_COMMANDS ("mute"),
        KS_LANE_COMMANDS ("regenerate"),
        KS_LANE_COMMANDS ("remix"),
        KS_LANE_COMMANDS ("speed-half"),
        KS_LANE_COMMANDS ("speed-double"),
        KS_LANE_COMMANDS ("export"),
        KS_LANE_COMMANDS ("octave"),
        KS_LANE_COMMANDS ("lock"),
        KS_LANE_COMMANDS ("clear"),
    };

#undef KS_LANE_COMMANDS
}

namespace KSLaneRow
{
    juce::Colour laneColour (std::uint8_t laneIndex)
    {
        return laneIndex == 0 ? KSColours::activeAccent : KSColours::riffs[std::min<std::size_t> (laneIndex, 5)];
    }

    std::unique_ptr<juce::Drawable> createRecolouredIcon (const juce::String& imageName, juce::Colour colour)
    {
        const auto& images = KSImages::images();

        if (! images.contains (imageName))
            return nullptr;

        // The stored drawable is shared, so only a copy may be recoloured.
        auto copy = images.at (imageName)->createCopy();

        for (const auto grey : { 0xff9398b7U, 0xff9397b7U, 0xff9499b8U })
            copy->replaceColour (juce::Colour (grey), colour);

        return copy;
    }

    float designScale (const juce::Component& component)
    {
        // A component without a parent is its own top level, so the pointer is not null.
        const auto* top = component.getTopLevelComponent();
        // The tighter direction wins: a 1024 x 1536 window gives min (0.5, 1.0) = 0.5.
        return std::min ((float) top->getWidth() / 2048.0f, (float) top->getHeight() / 1536.0f);
    }

    juce::Grid makeThreeByTwoGrid()
    {
        juce::Grid grid;
        using Track = juce::Grid::TrackInfo;
        grid.templateColumns = { Track (juce::Grid::Fr (1)), Track (juce::Grid::Fr (1)), Track (juce::Grid::Fr (1)) };
        grid.templateRows = { Track (juce::Grid::Fr (1)), Track (juce::Grid::Fr (1)) };
        grid.columnGap = juce::Grid::Px (1);
        grid.rowGap = juce::Grid::Px (1);
        return grid;
    }

    void drawButtonText (juce::Graphics& g, juce::TextButton& button, float heightPercent, bool isDown, juce::Colour onColour)
    {
        const auto on = isDown || button.getToggleState();
        g.setFont (KSFonts::nexaBold ((float) button.getHeight() * heightPercent / 100.0f, 0.1f));
        g.setColour (on ? onColour : button.findColour (juce::TextButton::textColourOffId));
        // A minimum horizontal scale of 1 is what forbids squeezing.
        g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1, 1.0f);
    }

    const KSMidiCommand& midiLearnCommand (Control control, std::uint8_t laneIndex)
    {
        // The enum value is the table row, so Control and laneCommands must keep the same order.
        // Control::mute is 2, and with lane index 3 this reads laneCommands[2][3], "riff-4-mute".
        return *laneCommands[(std::size_t) control][std::min<std::size_t> (laneIndex, 5)];
    }
}
