/*
 * Lays out and draws a grid of scale buttons that report choices through two callbacks. The
 * constructor prepares the factory buttons once. refresh then matches the user buttons to the
 * current user scales, toggles on the selected lane's scale and ends in resized, which gives the
 * buttons their cells. A click passes through ScaleButton, which drops releases that end a drag,
 * to the handlers set by prepareButton. Since the grid is also the look of its buttons, their
 * painting comes back to drawButtonBackground and drawButtonText here.
 */
#include "ui/sequencer/ScaleGrid.h"

#include "model/KSManager.h"
#include "model/KSUserScales.h"
#include "ui/look/KSFonts.h"
#include "ui/sequencer/KSScaleChooserColours.h"

#include <cmath>

namespace colours = KSScaleChooserColours;

//==============================================================================
void ScaleButton::mouseUp (const juce::MouseEvent& event)
{
    // A drag that scrolled the viewport ends far from its press: that is no choice of scale.
    const auto distance = juce::roundToInt (event.mouseDownPosition.getDistanceFrom (event.position));

    // Integer arithmetic: a button 45 pixels high allows 4, so a distance of 4.4 (rounded to 4)
    // still clicks and 5 does not. Below 10 pixels of height the limit is 0.
    if (distance > getHeight() * 10 / 100)
    {
        // The base class does not see this release, so the pressed state must be cleared by hand
        // or the button would stay down.
        setState (juce::Button::buttonNormal);
        return;
    }

    juce::TextButton::mouseUp (event);
}

void ScaleButton::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

//==============================================================================
ScaleGrid::ScaleGrid (KSManager& m, ClickCallback clicked, DoubleClickCallback doubleClicked)
    : ScaleGrid (m, std::move (clicked), std::move (doubleClicked), 2)
{
}

// The callbacks are stored before the body runs. The handlers read these members at click time, so
// the owner may replace them later.
ScaleGrid::ScaleGrid (KSManager& m, ClickCallback clicked, DoubleClickCallback doubleClicked, int lines)
    : onScaleClicked (std::move (clicked)),
      onScaleDoubleClicked (std::move (doubleClicked)),
      manager (m),
      maxTextLines (lines)
{
    // Child buttons inherit this look from their parent, which also covers user buttons added
    // later by refresh.
    setLookAndFeel (this);

    for (int i = 0; i < numFactoryButtons; ++i)
    {
        const auto& scale = KSGlobal::factoryScales[(std::size_t) i];
        auto& button = factoryButtons[(std::size_t) i];
        button.setButtonText (scale.name);
        prepareButton (button, true, scale.id);
    }

    refresh();
}

ScaleGrid::~ScaleGrid()
{
    // The LookAndFeel_V4 base is destroyed before the Component base, so the component must let go
    // of the look first.
    setLookAndFeel (nullptr);
}

// Can be repeated for the same button, as refresh does: the handlers are replaced, not added. They
// capture the button by reference, which holds because neither the array nor the list moves its
// elements.
void ScaleGrid::prepareButton (ScaleButton& button, bool isFactoryScale, std::uint16_t scaleId)
{
    // The radio group also turns the other buttons off with a click notification: only the
    // button that is on after the click reports.
    button.onClick = [this, &button, isFactoryScale, scaleId]
    {
        // A click on the button that is already on leaves it on, because of the radio group, and
        // reports its scale again.
        if (button.getToggleState() && onScaleClicked)
            onScaleClicked (isFactoryScale, scaleId);
    };

    button.onDoubleClick = [this, scaleId]
    {
        if (onScaleDoubleClicked)
            onScaleDoubleClicked (scaleId);
    };

    button.setClickingTogglesState (true);
    button.setRadioGroupId (radioGroupId, juce::dontSendNotification);
    addAndMakeVisible (button);
}

//==============================================================================
void ScaleGrid::refresh()
{
    const auto scales = KSUserScales::getInstance().getScales();

    // Only the count matters here, not which scale was removed, because the loop below rewrites
    // text and id. With 5 buttons and 3 scales the last two buttons go.
    while (userButtons.size() > scales.size())
        userButtons.pop_back();

    while (userButtons.size() < scales.size())
        userButtons.emplace_back();

    auto button = userButtons.begin();

    for (const auto& scale : scales)
    {
        if (button->getButtonText() != scale.name)
            button->setButtonText (scale.name);

        // The handlers keep the id this scale has now.
        prepareButton (*button, false, scale.id);
        ++button;
    }

    std::uint16_t selectedId = 0;

    if (const auto* lane = manager.getSequencer (manager.getSelectedRiff()))
        selectedId = lane->getScale().getType();

    // Without notification, because showing the model's scale must not report a click to the
    // owner.
    for (int i = 0; i < numFactoryButtons; ++i)
        factoryButtons[(std::size_t) i].setToggleState (KSGlobal::factoryScales[(std::size_t) i].id == selectedId,
                                                        juce::dontSendNotification);

    auto scale = scales.begin();

    for (auto& userButton : userButtons)
        userButton.setToggleState ((scale++)->id == selectedId, juce::dontSendNotification);

    // Called directly, since new buttons need bounds even though the grid's own size has not
    // changed.
    resized();
}

int ScaleGrid::getSelectedButtonY() const
{
    for (const auto& button : factoryButtons)
        if (button.getToggleState())
            return button.getY();

    for (const auto& button : userButtons)
        if (button.getToggleState())
            return button.getY();

    return 0;
}

int ScaleGrid::slotOfFactoryButton (int index) noexcept
{
    // Indices 1, 2 and 3 swap places among slots 1 to 3. The mapping must stay one to one, or two
    // buttons would share a cell.
    switch (index)
    {
        case 1:  return 3;
        case 2:  return 1;
        case 3:  return 2;
        default: return index;
    }
}

//==============================================================================
void ScaleGrid::resized()
{
    juce::Grid grid;
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    grid.autoFlow = juce::Grid::AutoFlow::row;
    grid.autoRows = grid.autoColumns = juce::Grid::TrackInfo (juce::Grid::Fr (1));

    const auto gap = juce::Grid::Px (getWidth() / 100);
    grid.columnGap = grid.rowGap = gap;

    const auto place = [&grid] (juce::Component& button, int slot)
    {
        // Grid lines count from 1. Slot 67, the first user button, gives 67 / 6 + 1 = row 12 and
        // 67 % 6 + 1 = column 2, right behind the last factory button.
        grid.items.add (juce::GridItem (button).withArea (slot / numColumns + 1, slot % numColumns + 1));
    };

    for (int i = 0; i < numFactoryButtons; ++i)
        place (factoryButtons[(std::size_t) i], slotOfFactoryButton (i));

    int slot = numFactoryButtons;

    for (auto& button : userButtons)
        place (button, slot++);

    grid.performLayout (getLocalBounds());
}

//==============================================================================
bool ScaleGrid::isOn (const juce::Button& button, bool isDown) noexcept
{
    // A toggling button shows its toggle state, so a mere press does not yet look like a
    // selection.
    return button.getClickingTogglesState() ? button.getToggleState() : isDown;
}

void ScaleGrid::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto colour = isOn (button, shouldDrawButtonAsDown) ? colours::selectedScaleBackgroundColour
                        : shouldDrawButtonAsHighlighted       ? colours::dropdownHoverColour
                                                              : colours::scaleOptionBackgroundColour;

    const auto bounds = button.getLocalBounds().toFloat();
    g.setColour (colour);
    g.fillRoundedRectangle (bounds, bounds.getHeight() * 7.0f / 100.0f);
}

void ScaleGrid::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    g.setColour (isOn (button, shouldDrawButtonAsDown) ? colours::selectedScaleTextColour
                                                       : colours::dropdownInactiveTextColour);
    g.setFont (KSFonts::nexaBold ((float) button.getHeight() * 33.0f / 100.0f, 0.1f));
    // The last argument, 1.0, forbids squeezing the letters horizontally to make a long name fit.
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, maxTextLines, 1.0f);
}
