#include "ScaleChooserTestSupport.h"

#include "ui/look/WidgetTestSupport.h"
#include "ui/sequencer/ScaleGrid.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using widgettest::mouseAt;

    /** A grid 600 x 600 on a model, recording what it reports as "click(f,3)" or "double(3)". */
    struct GridRig
    {
        GridRig()
        {
            grid = std::make_unique<ScaleGrid> (models.model(),
                                                [this] (bool factory, std::uint16_t id) { events.push_back (std::string ("click(") + (factory ? "f," : "u,") + std::to_string (id) + ")"); },
                                                [this] (std::uint16_t id) { events.push_back ("double(" + std::to_string (id) + ")"); });
            grid->setBounds (0, 0, 600, 600);
        }

        /** (row, column) from 1 of a button, from its place in the laid-out grid. */
        std::pair<int, int> cellOf (const juce::Component& button) const
        {
            const auto& first = grid->getFactoryButton (0);
            const auto& second = grid->getFactoryButton (2);   // slot 1
            const auto& below = grid->getFactoryButton (6);    // slot 6
            const auto columnPitch = second.getX() - first.getX();
            const auto rowPitch = below.getY() - first.getY();
            return { (button.getY() - first.getY()) / rowPitch + 1, (button.getX() - first.getX()) / columnPitch + 1 };
        }

        std::vector<std::string> take()  { return std::exchange (events, {}); }

        choosertest::ModelRig models;
        std::unique_ptr<ScaleGrid> grid;
        std::vector<std::string> events;
    };

    std::vector<std::string> userTexts (const ScaleGrid& grid)
    {
        std::vector<std::string> texts;

        for (const auto& button : grid.getUserButtons())
            texts.push_back (button.getButtonText().toStdString());

        return texts;
    }

    /** The id of every button that is on, factory buttons first. */
    std::vector<std::string> buttonsOn (ScaleGrid& grid)
    {
        std::vector<std::string> on;

        for (int i = 0; i < ScaleGrid::numFactoryButtons; ++i)
            if (grid.getFactoryButton (i).getToggleState())
                on.push_back (grid.getFactoryButton (i).getButtonText().toStdString());

        for (const auto& button : grid.getUserButtons())
            if (button.getToggleState())
                on.push_back (button.getButtonText().toStdString());

        return on;
    }
}

TEST (ScaleGrid, sixtySevenButtonsFillTwelveEqualRowsAndTheFirstRowReadsChromaticToMixolydian)
{
    GridRig r;
    auto& grid = *r.grid;

    EXPECT_EQ (grid.getNumChildComponents(), 67);
    EXPECT_TRUE (grid.getUserButtons().empty());

    // Slot order of the first row; "Blues" (the table's second scale) moves behind "Minor".
    std::map<int, std::string> firstRow;

    for (int i = 0; i < ScaleGrid::numFactoryButtons; ++i)
    {
        const auto& button = grid.getFactoryButton (i);
        EXPECT_EQ (button.getRadioGroupId(), 10009);
        EXPECT_TRUE (button.getClickingTogglesState());

        if (r.cellOf (button).first == 1)
            firstRow[r.cellOf (button).second] = button.getButtonText().toStdString();
    }

    EXPECT_EQ (firstRow, (std::map<int, std::string> { { 1, "Chromatic" }, { 2, "Major" }, { 3, "Minor" },
                                                        { 4, "Blues" }, { 5, "Dorian" }, { 6, "Mixolydian" } }));

    auto& last = grid.getFactoryButton (66);
    EXPECT_EQ (last.getButtonText(), "Epacrian");
    EXPECT_EQ (r.cellOf (last), (std::pair<int, int> { 12, 1 }));

    // Gaps of 600 / 100 = 6 pixels; twelve rows share the height, six columns the width.
    const auto& a = grid.getFactoryButton (0);
    const auto& b = grid.getFactoryButton (6);
    EXPECT_NEAR (b.getY() - a.getBottom(), 6, 1);
    EXPECT_NEAR (grid.getFactoryButton (2).getX() - a.getRight(), 6, 1);
    EXPECT_NEAR (a.getHeight(), (600 - 11 * 6) / 12.0, 1.0);
    EXPECT_NEAR (a.getWidth(), (600 - 5 * 6) / 6.0, 1.0);
    EXPECT_NEAR (last.getBottom(), 600, 1);

    for (int i = 0; i < ScaleGrid::numFactoryButtons; ++i)
        EXPECT_NEAR (grid.getFactoryButton (i).getHeight(), a.getHeight(), 1) << i;
}

TEST (ScaleGrid, refreshFollowsTheUserListInOrderAndTogglesTheSelectedLanesScale)
{
    GridRig r;
    auto& model = r.models.model();
    ASSERT_EQ (model.saveUserScale ("One", { 0, 2 }), 68);
    ASSERT_EQ (model.saveUserScale ("Two", { 0, 3 }), 69);
    ASSERT_EQ (model.saveUserScale ("Three", { 0, 4 }), 70);
    r.grid->refresh();

    ASSERT_EQ (userTexts (*r.grid), (std::vector<std::string> { "One", "Two", "Three" }));
    const auto& first = r.grid->getUserButtons().front();
    EXPECT_EQ (r.cellOf (first), (std::pair<int, int> { 12, 2 })) << "slot 67 follows Epacrian";
    EXPECT_EQ (first.getRadioGroupId(), 10009);

    // The selected lane's scale is on, whatever the other lanes have.
    model.getSequencer (1)->setScaleType (69, true);
    model.setSelectedRiff (1);
    r.grid->refresh();
    EXPECT_EQ (buttonsOn (*r.grid), (std::vector<std::string> { "Two" }));

    // Removing a scale drops the last button; the others take the names in list order, and
    // each reports the id of the scale at its place.
    model.removeUserScale (68);
    r.grid->refresh();
    ASSERT_EQ (userTexts (*r.grid), (std::vector<std::string> { "Two", "Three" }));
    EXPECT_EQ (r.grid->getNumChildComponents(), 69);

    r.grid->getUserButtons().back().triggerClick();
    choosertest::deliverMessages();
    EXPECT_EQ (r.take(), (std::vector<std::string> { "click(u,70)" }));

    // A selected-lane id that no button carries leaves every button off.
    KSUserScales::getInstance().addUserScale ("Hidden", { 0 }, 300);
    model.getSequencer (1)->setScaleType (300, true);
    KSUserScales::getInstance().removeUserScale (300);
    r.grid->refresh();
    EXPECT_EQ (r.grid->getUserButtons().size(), 2u);
    EXPECT_TRUE (buttonsOn (*r.grid).empty());
}

TEST (ScaleGrid, aReleaseFartherThanATenthOfTheHeightFromThePressDoesNotClick)
{
    GridRig r;
    auto& button = r.grid->getFactoryButton (3);
    button.setSize (80, 50);   // the limit: 50 x 10 / 100 = 5 pixels
    const auto id = KSGlobal::factoryScales[3].id;
    const juce::Point<float> down { 40.0f, 25.0f };

    const struct
    {
        juce::Point<float> offset;
        bool clicks;
    } cases[] = {
        { { 0.0f, 0.0f }, true },
        { { 5.0f, 0.0f }, true },    // exactly at the limit
        { { 3.0f, 4.0f }, true },    // 5 diagonally
        { { 0.0f, 5.4f }, true },    // rounds to 5
        { { 0.0f, 5.6f }, false },   // rounds to 6
        { { 4.0f, 4.0f }, false },   // 5.66
        { { 0.0f, -30.0f }, false },
    };

    for (const auto& c : cases)
    {
        button.setToggleState (false, juce::dontSendNotification);
        choosertest::mouseDownOn (button, mouseAt (button, down));
        choosertest::mouseUpOn (button, mouseAt (button, down + c.offset, juce::ModifierKeys(), 1, true, down));

        EXPECT_EQ (r.take(), c.clicks ? std::vector<std::string> { "click(f," + std::to_string (id) + ")" }
                                      : std::vector<std::string> {})
            << c.offset.toString();
        EXPECT_EQ (button.getToggleState(), c.clicks) << c.offset.toString();
        EXPECT_FALSE (button.isDown()) << c.offset.toString();
    }
}

TEST (ScaleGrid, aDoubleClickReportsTheClickThenTheDoubleClickAndAClickOnTheSelectedScaleReportsAgain)
{
    GridRig r;
    auto& button = r.grid->getFactoryButton (4);
    const auto id = std::to_string (KSGlobal::factoryScales[4].id);

    choosertest::doubleClick (button, { 10.0f, 10.0f });

    EXPECT_EQ (r.take(), (std::vector<std::string> { "click(f," + id + ")", "click(f," + id + ")", "double(" + id + ")" }));
    EXPECT_TRUE (button.getToggleState());

    // Another button: the radio group turns this one off, and only the new one reports.
    auto& other = r.grid->getFactoryButton (0);
    other.triggerClick();
    choosertest::deliverMessages();
    EXPECT_EQ (r.take(), (std::vector<std::string> { "click(f,1)" }));
    EXPECT_FALSE (button.getToggleState());
}

TEST (ScaleGrid, theGenreGridIsTheSameGridWithNamesOnOneLine)
{
    choosertest::ModelRig models;
    GenreScaleGrid genre (models.model(), {}, {});
    ScaleGrid page (models.model(), {}, {});

    // A long name on a narrow button: two lines on the page, one on the style panel.
    for (ScaleGrid* grid : { static_cast<ScaleGrid*> (&genre), &page })
    {
        grid->setBounds (0, 0, 300, 400);
        auto& button = grid->getFactoryButton (60);
        button.setButtonText ("Hungarian Gypsy Persian");
    }

    // The height the drawn text spans: one line of 40 x 33 % = 13.2 pixel text, or two.
    const auto inkHeight = [] (ScaleGrid& grid)
    {
        auto& button = grid.getFactoryButton (60);
        button.setSize (120, 40);
        juce::Image image (juce::Image::ARGB, 120, 40, true);

        {
            juce::Graphics graphics (image);
            grid.drawButtonText (graphics, button, false, false);
        }

        int top = -1, bottom = -1;

        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    top = top < 0 ? y : top;
                    bottom = y;
                }

        return bottom - top + 1;
    };

    EXPECT_LT (inkHeight (genre), 16);
    EXPECT_GT (inkHeight (page), 22);
    EXPECT_EQ (genre.getNumChildComponents(), page.getNumChildComponents());
}
