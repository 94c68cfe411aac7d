#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

/**
    What the sequencer page draws behind its children: the dark backdrop under the lanes and
    the gategrid header, a soft shadow under each lane's blocks and under the header, the
    header box with its ten slot fills, and thin separators between the control row's groups.

    makePlan computes every shape from the page's geometry (on the stack, nothing kept between
    paints); paint draws a plan. Lines between the lane rows are not drawn. Message thread.
*/
namespace KSSequencerPanelPainter
{
/** What paint reads of the page. */
struct Inputs
{
    struct Lane
    {
        bool exists = false;
        juce::Rectangle<int> viewBounds;   ///< in page coordinates
        float blockGap = -1.0f;
    };

    std::array<Lane, 6> lanes;
    int numBlocks = 0;
    float designScale = 1.0f;
    juce::Rectangle<int> controlRowArea, keySection, pitchSection, fillSection, actionSection;
    std::optional<int> rootKeyComboRight, scaleButtonRight;
};

struct RoundedRect
{
    juce::Rectangle<float> area;
    float corner = 0.0f;
};

/** Every shape of one paint, in drawing order. */
struct Plan
{
    std::optional<RoundedRect> backdrop;
    std::optional<RoundedRect> headerShadow;
    std::array<std::optional<RoundedRect>, 6> laneShadows;
    std::optional<RoundedRect> headerBox;       ///< whole pixels
    juce::Rectangle<float> headerOutline;       ///< on pixel centres, same corner as the box
    std::array<std::optional<RoundedRect>, 10> slots;

    static constexpr int maxSeparators = 8;
    std::array<int, maxSeparators> separatorX {};
    int numSeparators = 0;
    int separatorY = 0, separatorHeight = 0;
};

/** The x positions of the control row's separators, in candidate order: none within 1 px of
    the area's edges or of one kept before.
*/
int separatorPositions (const Inputs&, std::array<int, Plan::maxSeparators>& positions) noexcept;

Plan makePlan (const Inputs&) noexcept;
void paint (juce::Graphics&, const Plan&);

/** Five black rounded rectangles from widest and faintest to tightest, each a pixel lower
    than its spread, so the shadow falls slightly below the area.
*/
void drawGategridLaneShadow (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);

inline const juce::Colour backdropColour { 0xff2a2d3bU };
inline const juce::Colour headerFillColour { 0xff4c526bU };
inline const juce::Colour headerOutlineColour { 0xff4d4f6bU };
inline const juce::Colour slotFillColour { 0xff373b4eU };
inline const juce::Colour separatorColour { 0xff40455bU };
} // namespace KSSequencerPanelPainter
