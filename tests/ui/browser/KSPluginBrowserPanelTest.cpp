/*
 * Tests the plug-in browser panel against a BrowserRig, which supplies the known plug-in list,
 * settings, track and temporary folder. A refresh turns the known list into sections, the chosen
 * section into filters, and the chosen filter into sorted rows. Rows carry the plug-in's
 * identifier, and selection, favourites and menu actions are checked to follow that identifier,
 * because indices move whenever a scan changes the list. Tests that change the list after the
 * panel exists call updateList themselves where they need the new state, without waiting for its
 * change message.
 */
#include "BrowserTestSupport.h"

#include "ui/browser/KSPluginBrowserScanner.h"
#include "ui/look/KSLook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace browsertest;
using Panel = KSPluginBrowserPanel;

namespace
{
// One expected section row, compared field by field with what the panel shows.
struct Expected
{
    int id;
    const char* title;
    const char* subtitle;
};
} // namespace

//==============================================================================
TEST (KSPluginBrowserPanel, sectionsCountInstrumentsCategoriesMakersAndFailedInstrumentFiles)
{
    BrowserRig rig;
    auto& p = rig.makePanel();

    // Nothing known: every section but "Failed to Scan", all counts 0.
    {
        // Here a section's id equals its position. Basic Sounds has 4 entries from the start
        // because they are built in and do not come from the known list.
        const Expected empty[] = { { 0, "None", "Unload current instrument" }, { 1, "Basic Sounds", "4 available" }, { 2, "Favourites", "0 saved" }, { 3, "All Plug-ins", "0 available" }, { 4, "Categories", "0 groups" }, { 5, "Manufacturers", "0 makers" } };
        // Stops the test on a wrong size, so the loop below cannot index past the end.
        ASSERT_EQ (p.getSectionItems().size(), std::size (empty));
        for (size_t i = 0; i < std::size (empty); ++i)
        {
            EXPECT_EQ (p.getSectionItems()[i].id, empty[i].id);
            EXPECT_EQ (p.getSectionItems()[i].title, empty[i].title);
            EXPECT_EQ (p.getSectionItems()[i].subtitle, empty[i].subtitle);
        }
    }

    rig.addKnownList();
    // The description is rebuilt just to obtain its identifier, which has to equal that of the
    // entry in the known list for the favourite to count.
    rig.settings.setFavourite (plugin ("Piano 9", "Keys & Co", "instrument: piano").fileOrIdentifier, true);
    rig.settings.setFavourite (plugin ("Delay", "Acme", "Fx|Delay", false).fileOrIdentifier, true); // an effect: not counted
    // The panel was made while the list was empty, so it has to be refreshed before the new counts
    // show.
    p.updateList();

    // Six instruments; categories Synth (with "synth"), Pads, Piano (with "piano"), Uncategorised;
    // makers Acme (with "acme"), Borealis, Keys & Co, Unknown maker; one failed instrument file.
    const Expected full[] = { { 2, "Favourites", "1 saved" }, { 3, "All Plug-ins", "6 available" }, { 4, "Categories", "4 groups" }, { 5, "Manufacturers", "4 makers" }, { 6, "Failed to Scan", "1 failed" } };
    ASSERT_EQ (p.getSectionItems().size(), 7u);
    // The table leaves out "None" and "Basic Sounds", so entry i belongs to section i + 2 and the
    // five entries cover positions 2 to 6.
    for (size_t i = 0; i < std::size (full); ++i)
    {
        EXPECT_EQ (p.getSectionItems()[i + 2].id, full[i].id);
        EXPECT_EQ (p.getSectionItems()[i + 2].subtitle, full[i].subtitle) << full[i].title;
    }
}

TEST (KSPluginBrowserPanel, filtersOfEachSection)
{
    BrowserRig rig;
    rig.addKnownList();
    auto& p = rig.makePanel();

    // A section id with the id, label and count of its expected filters, in display order.
    struct Case
    {
        int section;
        std::vector<std::tuple<juce::String, juce::String, int>> filters;
    };

    // The category counts 1 + 2 + 2 + 1 and the maker counts 2 + 1 + 2 + 1 both give the 6 of
    // "All": an instrument falls under one category and one maker. A category or maker filter uses
    // its label as its id, while the other sections have fixed ids.
    const Case cases[] = {
        { 1, { { "basic", "Basic Sounds", 4 } } },
        { 2, { { "favourites", "All Favourites", 0 } } },
        { 3, { { "all", "All", 6 } } },
        // Sorted by label ignoring case; names that differ in case only are one filter, labelled
        // as first met in list order (the list adds new types at its front).
        { 4, { { "Pads", "Pads", 1 }, { "piano", "piano", 2 }, { "synth", "synth", 2 }, { "Uncategorised", "Uncategorised", 1 } } },
        { 5, { { "acme", "acme", 2 }, { "Borealis", "Borealis", 1 }, { "Keys & Co", "Keys & Co", 2 }, { "Unknown maker", "Unknown maker", 1 } } },
        { 6, { { "blacklisted", "All", 1 } } },
    };

    for (const auto& c : cases)
    {
        chooseSection (p, c.section);
        EXPECT_EQ (p.currentSection, c.section);
        // The index into both lists below relies on the sizes being equal.
        ASSERT_EQ (p.getFilterItems().size(), c.filters.size()) << "section " << c.section;
        for (size_t i = 0; i < c.filters.size(); ++i)
        {
            EXPECT_EQ (p.getFilterItems()[i].id, std::get<0> (c.filters[i])) << "section " << c.section;
            EXPECT_EQ (p.getFilterItems()[i].label, std::get<1> (c.filters[i]));
            EXPECT_EQ (p.getFilterItems()[i].count, std::get<2> (c.filters[i]));
        }
        EXPECT_EQ (p.getFilterListBox().getSelectedRow(), 0) << "a new section selects its first filter";
    }
}

TEST (KSPluginBrowserPanel, rowsAreGroupedAndSortedByNameThenDetail)
{
    BrowserRig rig;
    rig.addKnownList();
    auto& p = rig.makePanel();

    // The panel opens on "All Plug-ins" without a section being chosen.
    ASSERT_EQ (p.currentSection, 3);
    // Effects are never listed; equal names ignoring case sort by their detail lines; digits
    // sort as text.
    EXPECT_EQ (titlesOf (p), juce::StringArray ({ "alpha pad", "Alpha Pad", "Drums", "Piano 10", "Piano 9", "Zeta Synth" }));

    const auto& rows = p.getVisibleItems();
    // The detail line joins maker, format, category and version with four spaces. A missing maker,
    // format or category gets a placeholder, whereas a missing version is left out together with
    // its separator.
    EXPECT_EQ (rows[0].subtitle, "acme    VST3    Pads") << "no version, no trailing separator";
    EXPECT_EQ (rows[1].subtitle, "Borealis    Unknown format    synth    1.0");
    EXPECT_EQ (rows[2].subtitle, "Unknown maker    VST3    Uncategorised    1.0");
    for (const auto& row : rows)
    {
        EXPECT_FALSE (row.isBuiltInSound);
        EXPECT_GE (row.pluginIndex, 0);
        EXPECT_TRUE (row.identifier.startsWith ("/plugins/"));
    }

    chooseSection (p, 4);
    // One filter gathers both spellings: "Alpha Pad" has the category "synth" and "Zeta Synth" has
    // "Synth".
    chooseFilter (p, "synth");
    EXPECT_EQ (p.currentSection, 4) << "a filter keeps the section";
    EXPECT_EQ (titlesOf (p), juce::StringArray ({ "Alpha Pad", "Zeta Synth" }));

    chooseSection (p, 5);
    chooseFilter (p, "Unknown maker");
    EXPECT_EQ (titlesOf (p), juce::StringArray ({ "Drums" }));

    chooseSection (p, 6);
    ASSERT_EQ (p.getVisibleItems().size(), 1u) << "the failed effect file is not listed";
    EXPECT_EQ (p.getVisibleItems()[0].title, "Broken Synth");
    EXPECT_TRUE (p.getVisibleItems()[0].identifier.endsWith ("Broken Synth.vst3"));
    // A failed file has no description to draw on, so its path serves as both identifier and
    // detail line.
    EXPECT_EQ (p.getVisibleItems()[0].subtitle, p.getVisibleItems()[0].identifier);

    // The failed file leaves the list: the section goes and the browser falls back to "None".
    rig.list().clearBlacklistedFiles();
    // Section 6 exists just while there are failed instrument files, so the refresh cannot keep it
    // as the current section.
    p.updateList();
    EXPECT_EQ (p.currentSection, 0);
    EXPECT_EQ (p.getSectionItems().size(), 6u);
    ASSERT_EQ (p.getFilterItems().size(), 1u);
    EXPECT_EQ (p.getFilterItems()[0].label, "No Selection");
    EXPECT_TRUE (p.getVisibleItems().empty());
}

TEST (KSPluginBrowserPanel, basicSoundsInTheirFixedOrder)
{
    BrowserRig rig;
    auto& p = rig.makePanel();
    chooseSection (p, 1);

    const char* identifiers[] = { "internal:basic_sine", "internal:basic_square", "internal:basic_saw", "internal:basic_triangle" };
    EXPECT_EQ (titlesOf (p), juce::StringArray ({ "Basic Sine", "Basic Square", "Basic Saw", "Basic Triangle" }));
    for (int i = 0; i < 4; ++i)
    {
        const auto& row = p.getVisibleItems()[(size_t) i];
        EXPECT_TRUE (row.isBuiltInSound);
        // Built-in sounds have no entry in the known list, and -1 marks that.
        EXPECT_EQ (row.pluginIndex, -1);
        // The sounds are numbered from 1 to 4, one more than their row.
        EXPECT_EQ (row.internalInstrument, i + 1);
        EXPECT_EQ (row.identifier, identifiers[i]);
        EXPECT_EQ (row.subtitle, "Built-in preview sound");
    }
    // Nothing was selected before, so the row matching the track's instrument is picked: Basic Saw
    // is the third row, index 2.
    EXPECT_EQ (p.getPluginListBox().getSelectedRow(), 2) << "the track plays Basic Saw";
}

TEST (KSPluginBrowserPanel, currentIdentifierAndSelectionKeptAcrossARefresh)
{
    BrowserRig rig;
    auto& p = rig.makePanel();

    EXPECT_EQ (p.getCurrentPluginIdentifier(), "internal:basic_saw") << "no rows: the track's Basic Saw";

    rig.addKnownList();
    p.updateList();
    auto& list = p.getPluginListBox();
    // The sorted rows are "alpha pad", "Alpha Pad", "Drums", "Piano 10", "Piano 9", which puts the
    // last at index 4.
    list.selectRow (4); // "Piano 9"
    const auto chosen = p.getVisibleItems()[4].identifier;
    EXPECT_EQ (p.getCurrentPluginIdentifier(), chosen);

    // A scan adds plug-ins that sort before it: the same plug-in stays selected.
    rig.list().addType (plugin ("Aardvark", "Acme", "Synth"));
    rig.list().addType (plugin ("Bass 2", "Acme", "Synth"));
    p.updateList();
    EXPECT_EQ (p.getVisibleItems()[(size_t) list.getSelectedRow()].identifier, chosen);
    // "Aardvark" and "Bass 2" both sort before "Piano 9", which moves it from row 4 to row 6.
    // Keeping the row number instead would have selected another plug-in.
    EXPECT_EQ (list.getSelectedRow(), 6);

    // A section change keeps it too, wherever it now is.
    rig.settings.setFavourite (p.getVisibleItems()[1].identifier, true); // "alpha pad"
    rig.settings.setFavourite (chosen, true);
    chooseSection (p, 2);
    EXPECT_EQ (titlesOf (p), juce::StringArray ({ "alpha pad", "Piano 9" }));
    EXPECT_EQ (list.getSelectedRow(), 1);

    // An identifier that differs only in case selects the first row.
    p.refreshBrowser ({}, chosen.toUpperCase());
    EXPECT_EQ (list.getSelectedRow(), 0);
    // The flag has to be down again once a refresh returns.
    EXPECT_FALSE (p.isRefreshing);

    // No row selected: the track's instrument.
    rig.track.setInternalInstrument (KSAudioTrackManager::InternalInstrument::basicSine);
    // A selected row takes precedence over the track, so the selection is cleared before the
    // track's instrument can be seen.
    list.deselectAllRows();
    EXPECT_EQ (p.getCurrentPluginIdentifier(), "internal:basic_sine");
    rig.track.setInternalInstrument (KSAudioTrackManager::InternalInstrument::none);
    // With no row selected and no instrument on the track, the identifier is empty.
    EXPECT_EQ (p.getCurrentPluginIdentifier(), "");
}

TEST (KSPluginBrowserPanel, aRowResolvesItsPluginByIdentifierAfterARescan)
{
    BrowserRig rig;
    rig.addKnownList();
    auto& p = rig.makePanel();

    const auto row = 5; // "Zeta Synth"
    // A copy, so it still holds the old index and identifier after the list has changed.
    const auto shown = p.getVisibleItems()[(size_t) row];
    ASSERT_EQ (shown.title, "Zeta Synth");

    // A rescan changes the list before the row is used (no change message has arrived yet).
    rig.list().addType (plugin ("New One", "Acme", "Synth"));
    rig.list().addType (plugin ("New Two", "Acme", "Synth"));
    const auto types = rig.list().getTypes();
    // Proves the setup: if the old index still named "Zeta Synth", a lookup by index would pass as
    // well and the test would show nothing.
    ASSERT_NE (types[shown.pluginIndex].fileOrIdentifier, shown.identifier) << "the stored index now names another plug-in";

    // The panel has not been refreshed, so row 5 still carries the old index, and the right
    // plug-in can be found through the identifier alone.
    const auto resolved = p.getPluginForRow (row);
    ASSERT_TRUE (resolved.has_value());
    EXPECT_EQ (resolved->fileOrIdentifier, shown.identifier);
    EXPECT_EQ (resolved->name, "Zeta Synth");

    // Gone from the list: nothing to act on. Basic sounds and out-of-range rows are no plug-ins.
    rig.list().removeType (*resolved);
    // The row is still displayed, but its identifier is no longer in the list, so the result is
    // empty and not a neighbouring plug-in.
    EXPECT_FALSE (p.getPluginForRow (row).has_value());
    EXPECT_FALSE (p.getPluginForRow (99).has_value());
    chooseSection (p, 1);
    // Row 0 is now a built-in sound, which has no plug-in description.
    EXPECT_FALSE (p.getPluginForRow (0).has_value());
}

TEST (KSPluginBrowserPanel, displayCategoryRules)
{
    // A leading "Instrument", in any case, is dropped when one of | > : / - follows it, and the
    // rest is trimmed. Without a separator the word stays, and just the first separator is cut, so
    // "Instrument|Synth|Lead" becomes "Synth|Lead". Whatever ends up empty becomes
    // "Uncategorised".
    const std::pair<const char*, const char*> cases[] = {
        { "Instrument|Synth", "Synth" },
        { "instrument > Piano ", "Piano" },
        { "INSTRUMENT: Keys", "Keys" },
        { "Instrument/Drums", "Drums" },
        { "Instrument - Bass", "Bass" },
        { "Instrument|", "Uncategorised" },
        { "Fx|Delay", "Fx|Delay" },
        { "Instrument", "Instrument" },
        { "", "Uncategorised" },
        { "   ", "Uncategorised" },
        { "  Synth ", "Synth" },
        { "Instrument|Synth|Lead", "Synth|Lead" },
    };

    for (const auto& [category, expected] : cases)
    {
        juce::PluginDescription d;
        d.category = category;
        EXPECT_EQ (Panel::getDisplayCategory (d), expected) << "\"" << category << "\"";
    }
}

TEST (KSPluginBrowserPanel, layoutAt720x520AndAtTheEditorsSizes)
{
    BrowserRig rig;
    auto& p = rig.makePanel();
    ASSERT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 720, 520));

    using R = juce::Rectangle<int>;
    // The margin of 10 leaves 700 x 500, and a further pixel on each side leaves 698 x 498 for
    // header and body. The header takes 52, leaving the body 446.
    EXPECT_EQ (p.panelArea, R (10, 10, 700, 500));
    EXPECT_EQ (p.headerArea, R (11, 11, 698, 52));
    EXPECT_EQ (p.bodyArea, R (11, 63, 698, 446));
    // The side columns take 30 % of the body's width: 698 gives 209 each. With two gaps of one
    // pixel, the plug-in column gets 698 - 209 - 209 - 2 = 278. The bar below the columns takes 44
    // of the height: 446 - 44 = 402.
    EXPECT_EQ (p.sectionArea, R (11, 63, 209, 402));
    EXPECT_EQ (p.filterArea, R (221, 63, 209, 402));
    EXPECT_EQ (p.pluginArea, R (431, 63, 278, 402));
    EXPECT_EQ (p.getManageButton().getBounds(), R (21, 469, 140, 32));
    EXPECT_EQ (p.footerArea, R (161, 469, 538, 36));
    EXPECT_EQ (p.getCloseButton().getBounds(), R (669, 19, 32, 36));
    EXPECT_EQ (p.getEmptyMessageArea(), R (449, 99, 242, 348));
    EXPECT_EQ (p.getPluginListBox().getBounds(), p.pluginArea);

    p.setSize (1000, 700);
    // The body is now 1000 - 22 = 978 wide. 30 % of that gives 293, and 978 - 293 - 293 - 2 leaves
    // 390 for the plug-ins.
    EXPECT_EQ (p.sectionArea.getWidth(), 293);
    EXPECT_EQ (p.pluginArea, R (599, 63, 390, 582));

    // The opener gives it 70 % of the editor: from the smallest editor to the largest, the
    // columns fill the body side by side and the buttons stay inside their bars.
    for (const auto& [w, h] : { std::pair { 256, 192 }, { 800, 600 }, { 1024, 768 }, { 1600, 1200 }, { 2048, 1536 }, { 3072, 2304 } })
    {
        // The smallest case, 256 x 192, rounds to 179 x 134, where the fixed sizes of the buttons
        // leave the least room.
        p.setSize (juce::roundToInt (w * 0.7), juce::roundToInt (h * 0.7));
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        EXPECT_TRUE (p.panelArea.contains (p.headerArea) && p.panelArea.contains (p.bodyArea));
        // The + 1 is the one-pixel gap between neighbouring columns.
        EXPECT_EQ (p.sectionArea.getRight() + 1, p.filterArea.getX());
        EXPECT_EQ (p.filterArea.getRight() + 1, p.pluginArea.getX());
        EXPECT_EQ (p.pluginArea.getRight(), p.bodyArea.getRight());
        EXPECT_EQ (p.sectionArea.getBottom() + 44, p.bodyArea.getBottom());
        EXPECT_GE (p.pluginArea.getWidth(), p.sectionArea.getWidth() - 1);
        EXPECT_TRUE (p.headerArea.contains (p.getCloseButton().getBounds()));
        EXPECT_TRUE (p.bodyArea.contains (p.getManageButton().getBounds()));
    }
}

TEST (KSPluginBrowserPanel, pluginRowsHeartAndHiddenHeartArea)
{
    BrowserRig rig;
    rig.addKnownList();
    auto& p = rig.makePanel();
    auto& list = p.getPluginListBox();
    // Brings the list box's row components in line with the current rows before one is fetched by
    // its number.
    list.updateContent();

    auto* row = dynamic_cast<Panel::PluginRowComponent*> (list.getComponentForRowNumber (0));
    ASSERT_NE (row, nullptr);
    // The size is fixed by hand so that the heart's position can be worked out: x is 278 - 34 - 16
    // = 228, and y is (48 - 34) / 2 = 7.
    row->setSize (278, 48);
    EXPECT_EQ (row->favouriteButton.getBounds(), juce::Rectangle<int> (228, 7, 34, 34)) << "16 from the right edge";
    EXPECT_TRUE (row->favouriteButton.isVisible());

    // The heart toggles the favourite and keeps the row selected.
    list.selectRow (3);
    auto* fourth = dynamic_cast<Panel::PluginRowComponent*> (list.getComponentForRowNumber (3));
    ASSERT_NE (fourth, nullptr);
    const auto id = p.getVisibleItems()[3].identifier;
    fourth->favouriteButton.triggerClick();
    // triggerClick posts the click as a message, so the message loop has to run before its effect
    // can be checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (rig.settings.isFavourite (id));
    EXPECT_EQ (p.getSectionItems()[2].subtitle, "1 saved");
    EXPECT_EQ (p.getVisibleItems()[(size_t) list.getSelectedRow()].identifier, id);

    // Built-in rows: no heart, and a press where it would be neither selects nor activates.
    chooseSection (p, 1);
    // The section change replaced the rows, so the row components have to be brought up to date
    // again.
    list.updateContent();
    auto* builtIn = dynamic_cast<Panel::PluginRowComponent*> (list.getComponentForRowNumber (0));
    ASSERT_NE (builtIn, nullptr);
    EXPECT_FALSE (builtIn->favouriteButton.isVisible());
    // No row has the index -1, so it shows that nothing was activated.
    int activated = -1;
    p.onRowActivated = [&] (int r)
    { activated = r; };
    // The hidden button keeps its bounds, which gives the spot a user would aim at.
    const auto heart = builtIn->favouriteButton.getBounds().getCentre().toFloat();
    // Builds a left-button event in the row's own coordinates, so the handlers can be called
    // directly without a real mouse.
    const auto event = [&] (juce::Point<float> at, int clicks)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, builtIn, builtIn, now, at, now, clicks, false);
    };
    const auto selectedBefore = list.getSelectedRow();
    builtIn->mouseDown (event (heart, 1));
    builtIn->mouseDoubleClick (event (heart, 2));
    EXPECT_EQ (list.getSelectedRow(), selectedBefore);
    EXPECT_EQ (activated, -1);
    // A point outside the heart area does activate the row, which shows that the two presses above
    // were ignored because of their position.
    builtIn->mouseDoubleClick (event ({ 30.0f, 20.0f }, 2));
    EXPECT_EQ (activated, 0);

    // Slots below the last row paint nothing.
    Panel::PluginRowComponent empty (p);
    empty.setSize (200, 48);
    juce::Image image (juce::Image::ARGB, 200, 48, true);
    juce::Graphics g (image);
    empty.paint (g);
    // The image starts fully transparent, so zero alpha in the middle means nothing was drawn
    // there.
    EXPECT_EQ (image.getPixelAt (100, 24).getAlpha(), 0);
}

TEST (KSPluginBrowserPanel, menuItemsAreAtLeast180By28)
{
    BrowserRig rig;
    auto& look = rig.makePanel().getPopupMenuLookAndFeel();
    int w = 0, h = 0;
    // The arguments are the text, whether it is a separator, and the standard height. The width
    // and height come back through the last two, and 20 is raised to the minimum of 28.
    look.getIdealPopupMenuItemSize ("Scan", false, 20, w, h);
    EXPECT_EQ (w, 180);
    EXPECT_EQ (h, 28);
    look.getIdealPopupMenuItemSize ({}, true, 10, w, h);
    EXPECT_EQ (h, 28) << "a separator too";
    look.getIdealPopupMenuItemSize ("Scan for new or updated VST3 plug-ins and a little more", false, 32, w, h);
    EXPECT_GT (w, 180);
    // A standard height above the minimum is kept, and a long text widens the item past 180.
    EXPECT_EQ (h, 32);
}

TEST (KSPluginBrowserPanel, emptyListMessagesPaint)
{
    BrowserRig rig;
    auto& p = rig.makePanel();
    // The same size as the panel, so panel coordinates can be used directly as pixel coordinates.
    juce::Image image (juce::Image::ARGB, 720, 520, true);
    {
        juce::Graphics g (image);
        p.paint (g);
    }
    // The message's text lands in its area, the title in the header.
    const auto area = p.getEmptyMessageArea();
    bool inked = false;
    // Looks at the first 16 pixel lines of the message area for a pixel that differs from the
    // background. Both loops end as soon as one is found.
    for (int y = area.getY(); y < area.getY() + 16 && ! inked; ++y)
        for (int x = area.getX(); x < area.getRight() && ! inked; ++x)
            inked = image.getPixelAt (x, y) != KSColours::editorBackground;
    EXPECT_TRUE (inked);
}

//==============================================================================
// The scan thread changes the known list while the message thread refreshes: every refresh
// shows one state of the list whole (the counts agree with the rows), and nothing crashes.
TEST (KSPluginBrowserPanel, refreshWhileTheListChangesOnAnotherThread)
{
    BrowserRig rig;
    rig.addKnownList();
    auto& p = rig.makePanel();

    std::atomic<bool> stop { false };
    // Adds 40 instruments and removes them again until told to stop, so a refresh can meet the
    // list at many sizes between the starting entries and 40 more.
    std::thread scanner ([&]
                         {
        juce::Array<juce::PluginDescription> batch;
        for (int i = 0; i < 40; ++i)
            batch.add (plugin ("Scanned " + juce::String (i), "Maker " + juce::String (i % 5), "Instrument|Kind " + juce::String (i % 3)));

        for (int round = 0; ! stop.load(); ++round)
        {
            for (const auto& d : batch)
                rig.list().addType (d);
            for (const auto& d : batch)
                rig.list().removeType (d);
        } });

    const int sections[] = { 3, 4, 5, 2, 3 };
    for (int i = 0; i < 300; ++i)
    {
        // Sets the section directly, and the refresh that follows rebuilds the filters and rows
        // for it.
        p.currentSection = sections[i % 5];
        p.updateList();

        const auto& s = p.getSectionItems();
        if (p.currentSection == 3)
        {
            // The section count and the rows have to come from one reading of the list. Two
            // readings could see different sizes in between.
            ASSERT_EQ (s[3].subtitle, juce::String ((int) p.getVisibleItems().size()) + " available");
        }
        if (p.currentSection == 4 || p.currentSection == 5)
        {
            int total = 0;
            for (const auto& f : p.getFilterItems())
                total += f.count;
            // An instrument has one category and one maker, so the filter counts add up to the
            // number of instruments.
            ASSERT_EQ (s[3].subtitle, juce::String (total) + " available");
            // getIntValue reads the leading digits, so "4 groups" gives 4, which has to equal the
            // number of filters.
            ASSERT_EQ (s[(size_t) p.currentSection].subtitle.getIntValue(), (int) p.getFilterItems().size());
        }
        for (const auto& row : p.getVisibleItems())
            ASSERT_FALSE (row.title.isEmpty());
    }

    stop = true;
    // The thread uses the rig and the batch, so it has to end before they go out of scope.
    scanner.join();
    // Delivers the change messages still queued by the list while the panel exists to receive
    // them.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST (KSPluginBrowserPanel, manageButtonLookAndCloseShortcut)
{
    BrowserRig rig;
    auto& p = rig.makePanel();
    EXPECT_TRUE (p.getCloseButton().isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (p.getManageButton().getButtonText(), "Manage");

    Panel::ButtonLookAndFeel look;
    juce::TextButton button ("Manage");
    button.setSize (140, 32);
    // Paints the button background on a clear image and returns the pixel at its centre. Red is
    // passed as the suggested colour so that any use of it would show.
    const auto fillAt = [&] (bool enabled, bool highlighted, bool down)
    {
        button.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, 140, 32, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        return image.getPixelAt (70, 16);
    };
    EXPECT_EQ (fillAt (true, false, false), KSColours::controlBackground) << "the suggested colour plays no part";
    EXPECT_EQ (fillAt (true, true, false), KSColours::controlBackground.brighter (0.08f));
    // Highlighted and down are both set, and the stronger press shade of 0.18 wins over the hover
    // shade of 0.08.
    EXPECT_EQ (fillAt (true, true, true), KSColours::controlBackground.brighter (0.18f));
    // 0x73 is 115 of 255, so the disabled fill is partly transparent.
    EXPECT_EQ (fillAt (false, true, true).getAlpha(), 0x73) << "disabled: no hover or press";
}

TEST (KSPluginBrowserPanel, menuEntriesActOnTheirPluginAfterAScanChangedTheList)
{
    BrowserRig rig;
    auto zeta = plugin ("Zeta Synth", "Acme", "Instrument|Synth");
    // The identifier is the path of a bundle on disk, so the menu entries have a file whose folder
    // can be shown.
    zeta.fileOrIdentifier = makeBundle (rig.folder.getFile(), "Zeta Synth", "\"Instrument\"").getFullPathName();
    auto alpha = plugin ("Alpha Pad", "Acme", "Instrument|Pads");
    alpha.fileOrIdentifier = makeBundle (rig.folder.getFile(), "Alpha Pad", "\"Instrument\"").getFullPathName();
    rig.list().addType (zeta);
    rig.list().addType (alpha);

    auto& p = rig.makePanel();
    p.currentSection = Panel::sectionAllPlugins;
    p.updateList();
    ASSERT_EQ (titlesOf (p), (juce::StringArray { "Alpha Pad", "Zeta Synth" }));
    juce::StringArray revealed;
    // Takes the place of the real action, so the test records the path and opens no window.
    p.revealFile = [&] (const juce::File& file)
    { revealed.add (file.getFullPathName()); };

    // Runs the action of the entries with exactly this text. A text that is not in the menu does
    // nothing, so the checks after it have to show that the action ran.
    const auto choose = [] (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().action)
                it.getItem().action();
    };

    // Both menus are built for "Zeta Synth"; a scan adds a type at the front of the list
    // before their entries run (the menus show asynchronously).
    p.getPluginListBox().selectRow (1);
    const auto rowMenu = p.createMenuForRow (1);
    const auto options = p.createOptionsMenu();
    // Shifts the list indices. An entry that had stored an index would now act on another plug-in.
    rig.list().addType (plugin ("New One", "Acme", "Synth"));

    choose (rowMenu, "Show folder containing plug-in");
    choose (options, "Show folder containing selected plug-in");
    // Two equal paths, one from each menu, show that both entries still reached "Zeta Synth".
    EXPECT_EQ (revealed, (juce::StringArray { zeta.fileOrIdentifier, zeta.fileOrIdentifier }));

    choose (rowMenu, "Remove plug-in from list");
    juce::StringArray names;
    for (const auto& type : rig.list().getTypes())
        names.add (type.name);
    // Sorted because the list's own order depends on when the types were added.
    names.sort (true);
    EXPECT_EQ (names, (juce::StringArray { "Alpha Pad", "New One" }));

    // Gone: every entry that names it does nothing.
    revealed.clear();
    choose (rowMenu, "Remove plug-in from list");
    choose (options, "Remove selected plug-in from list");
    choose (rowMenu, "Show folder containing plug-in");
    choose (options, "Show folder containing selected plug-in");
    // "Alpha Pad" and "New One" both remain, so neither remove entry fell through to another
    // plug-in.
    EXPECT_EQ (rig.list().getNumTypes(), 2);
    EXPECT_TRUE (revealed.isEmpty());
}
