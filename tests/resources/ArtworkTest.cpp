/*
 * Checks the artwork files on disk against what the editor's code expects of them, and draws
 * sheets for judging them by eye. The image list drives most tests: its lines are turned into
 * resource names, opened as files, or filtered down to the SVGs. Icons that get recoloured are
 * examined through a recursive walk over their shapes, which gathers the solid colours and counts
 * gradients. The sheet tests assert little beyond loading and writing; their result is the PNG
 * files. The tests share no changing state and can run in any order.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <initializer_list>

// The artwork sources in resources/: the image list gives the embedded names in table order,
// every SVG becomes a drawing with a visible area and outline, every PNG decodes, and the
// style cards are 1600 pixels wide. Contact sheets of the icons are written to the build
// folder so that the artwork can be reviewed by eye (contact-sheets/images-N.png).

namespace
{
// The build passes in this directory, so the tests read the source artwork itself and not a copy
// embedded in a binary.
const juce::File resourcesDir { OSTREL_RESOURCES_DIR };

// The table's resource names, in table order.
constexpr std::array<const char*, 203> expectedImageNames {
    "OCT_DICE_svg", "OSTREL_4_New_Logo_svg", "OSTREL_4_2026_UI_PIANO_ROLL_png",
    "OSTREL42026INFOTABUI_png", "KSRiffViewDraft_png", "ArrowLightDownActive_svg",
    "ArrowLightDownInactive_svg", "ArrowLightLeftActive_svg", "ArrowLightLeftInactive_svg",
    "ArrowLightRightActive_svg", "ArrowLightRightInactive_svg", "ArrowLightUpActive_svg",
    "ArrowLightUpInactive_svg", "Draft_png", "Piano_Roll_Draft_png", "PlayV2_svg",
    "OSTREL_4_LogoSource_svg", "OstrelLogo3Ok_svg", "StopV2_svg", "arrowDownActive_svg",
    "arrowDownInactive_svg", "arrowUpActive_svg", "arrowdullleft_svg", "arrowdullright_svg",
    "arrowwhiteleft_svg", "arrowwhiteright_svg", "bulkDragActive_svg", "bulkDragInactive_svg",
    "clearoff_svg", "clearon_svg", "closedown_svg", "close_svg", "close1_svg", "close2_svg",
    "closeGrey_svg", "collapseactive_svg", "collapseinactive_svg", "combobutton_svg",
    "complexitySliderTrackActive_svg", "complexitySliderTrackInactive_svg", "copyRegion_svg",
    "copyRegionActiveBlack_svg", "copyRegionBackground_svg", "createDefault_svg",
    "createSelected_svg", "dicedecactive_svg", "dicedecinactive_svg", "diceincactive_svg",
    "diceincinactive_svg", "diceActive_svg", "diceInactive_svg", "disintegrationActive_svg",
    "disintegrationInactive_svg", "downloadactive_svg", "downloadinactive_svg",
    "dropMidiSequencer1_svg", "dropMidiSequencer2_svg", "dropMidiSequencer3_svg",
    "dropMidiSequencer4_svg", "dropMidiSequencer5_svg", "dropMidiSequencer6_svg",
    "dropMidiSequencerGeneral_svg", "editactive_svg", "editinactive_svg", "emailhover_svg",
    "email_svg", "eraseactive_svg", "eraseinactive_svg", "exportactive_svg", "exportinactive_svg",
    "export_svg", "exportActive_svg", "exportAll_svg", "exportAllActive_svg",
    "exportMidiSequencer1_svg", "exportMidiSequencer2_svg", "exportMidiSequencer3_svg",
    "exportMidiSequencer4_svg", "exportMidiSequencer5_svg", "exportMidiSequencer6_svg",
    "exportMidiSequencerAll_svg", "fillSliderTrack_svg", "forumhover_svg", "forum_svg",
    "generationModeAIActive_svg", "generationModeAIInactive_svg", "generationModeUserActive_svg",
    "generationModeUserInactive_svg", "grid_svg", "growActive_svg", "growInactive_svg",
    "headphones_svg", "infinityActive_svg", "infinityActiveBend_svg", "infinityActivePitch_svg",
    "infinityActiveVol_svg", "infinityInactive_svg", "infoactive_svg", "info_svg",
    "keyboardHeaderFX_svg", "keyboardHeaderRemixes_svg", "keyboardHeaderTranspose_svg",
    "keyboardHeaderTrigger_svg", "lock_svg", "lockGenreActive_svg", "lockGenreInactive_svg",
    "lockKeyActive_svg", "lockKeyInactive_svg", "loveActive_svg", "loveInactive_svg",
    "manualhover_svg", "manual_svg", "menudown_svg", "menu_svg", "midilearnclicked_svg",
    "midilearn_svg", "minusdown_svg", "minus_svg", "modeActive_svg", "modeInactive_svg",
    "modeRandomOff_svg", "modeRandomOn_svg", "modeRemixOff_svg", "modeRemixOffDark_svg",
    "modeRemixOn_svg", "modeSmartOff_svg", "modeSmartOn_svg", "modeTempRandomOff_svg",
    "modeTempRandomOn_svg", "motionBackwards_svg", "motionBackwardsDown_svg", "motionForward_svg",
    "motionForwardDown_svg", "motionPingpong_svg", "motionPingpongDown_svg", "newriffedit_svg",
    "pack_svg", "performanceKeyboardInfo_svg", "playactive_svg", "playinactive_svg", "plusdown_svg",
    "plusdown_v1_svg", "plus_svg", "plus_v1_svg", "power_svg", "powerDown_svg",
    "presetNameDiceClicked_svg", "presetNameDiceDefault_svg", "randomPianoOff_svg",
    "randomPianoOn_svg", "randomizeSeq_svg", "randomizeSeqDown_svg", "redoOff_svg", "redoOn_svg",
    "remixPianoOff_svg", "remixPianoOn_svg", "remixes_svg", "removemapping_svg", "reset_svg",
    "resetDown_svg", "riffEmpty_svg", "sequence_svg", "sequenceDown_svg", "sequencer1_svg",
    "sequencer2_svg", "sequencer3_svg", "sequencer4_svg", "sequencer5_svg", "sequencer6_svg",
    "sequencerClearActive_svg", "sequencerClearInactive_svg", "sequencerLockActive_svg",
    "sequencerLockInactive_svg", "sequencerModeKeyboardOff_svg", "sequencerModeKeyboardOn_svg",
    "sequencerModePerformanceOff_svg", "sequencerModePerformanceOn_svg",
    "sequencerModePlaybackOff_svg", "sequencerModePlaybackOn_svg", "settingsdown_svg",
    "settings_svg", "smartpresetactive_svg", "smartpresetinactive_svg", "stepperdecdown_svg",
    "stepperdec_svg", "stepperincdown_svg", "stepperinc_svg", "stepperhdecdown_svg",
    "stepperhdec_svg", "stepperhincdown_svg", "stepperhinc_svg", "store_svg", "supporthover_svg",
    "support_svg", "synthactive_svg", "synthinactive_svg", "undoOff_svg", "undoOn_svg",
    "warning_svg", "websitehover_svg", "website_svg", "youtubehover_svg", "youtube_svg",
};

// Spaces and dots become "_", then everything but ASCII letters, digits and "_" is dropped.
juce::String resourceNameOf (const juce::String& fileName)
{
    // Replacement has to come before filtering, or spaces and dots would vanish instead of
    // becoming underscores. In "my-icon 2.svg" the hyphen is dropped while the space and the dot
    // are kept as underscores, giving "myicon_2_svg". Different files can end up with one name, as
    // "a b.svg" and "a.b.svg" do.
    juce::String result;
    for (auto c : fileName.replaceCharacters (" .", "__"))
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            result << juce::String::charToString (c);
    return result;
}

// Returns the file names in list order. Blank lines are dropped, so a newline at the end of the
// list adds no entry. A list that cannot be read gives an empty array, which the tests that
// compare sizes or totals then report.
juce::StringArray readImageList()
{
    juce::StringArray lines;
    lines.addLines (resourcesDir.getChildFile ("images/images.txt").loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

// Gives null both for a file that does not parse as XML and for XML whose root is not an svg
// element, so callers check the pointer before using it.
std::unique_ptr<juce::Drawable> loadSvg (const juce::File& file)
{
    auto xml = juce::parseXML (file);
    return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
}
} // namespace

TEST (ArtworkTest, ImageListGivesTheTableNamesInOrder)
{
    const auto files = readImageList();
    // Fatal, because the loop indexes both sequences with the same counter. A single missing or
    // extra line would also shift the names after it and bury the cause under many mismatches.
    ASSERT_EQ (files.size(), (int) expectedImageNames.size());
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ (resourceNameOf (files[i]), juce::String (expectedImageNames[(size_t) i])) << "line " << i + 1;

    // These two check the naming rule by itself, independent of the list: the hyphen is dropped,
    // the space turns into an underscore.
    EXPECT_EQ (resourceNameOf ("close-down.svg"), "closedown_svg");
    EXPECT_EQ (resourceNameOf ("Zero State.ksp"), "Zero_State_ksp");
}

TEST (ArtworkTest, EverySvgIsADrawingAndEveryPngDecodes)
{
    // Counted so that a shortened or empty list cannot pass simply by giving the loop less to do.
    int svgs = 0, pngs = 0;
    for (const auto& name : readImageList())
    {
        const auto file = resourcesDir.getChildFile ("images").getChildFile (name);
        ASSERT_TRUE (file.existsAsFile()) << name;
        // The comparison is case-sensitive, and any name without this exact ending is handled as a
        // bitmap.
        if (name.endsWith (".svg"))
        {
            auto drawable = loadSvg (file);
            ASSERT_NE (drawable, nullptr) << name;
            // Empty bounds mean that the file parsed but holds nothing with an area to draw.
            EXPECT_FALSE (drawable->getDrawableBounds().isEmpty()) << name;
            // The editor tints icons by filling this outline: it must hold the whole drawing.
            EXPECT_FALSE (drawable->getOutlineAsPath().getBounds().isEmpty()) << name;
            // The text has to begin with the svg tag itself, so an XML declaration or a comment in
            // front of it fails here even though the parser accepts both.
            EXPECT_TRUE (file.loadFileAsString().startsWith ("<svg")) << name;
            ++svgs;
        }
        else
        {
            const auto image = juce::ImageFileFormat::loadFrom (file);
            EXPECT_TRUE (image.isValid()) << name;
            ++pngs;
        }
    }
    // Together 203, the length of expectedImageNames. When artwork is added or removed, the list,
    // the table and these totals change together.
    EXPECT_EQ (svgs, 198);
    EXPECT_EQ (pngs, 5);
}

TEST (ArtworkTest, StyleCardsDecodeAt1600PixelsWide)
{
    const char* names[] = { "Bass-Hooks-1600.png",  "Guitar-and-Hybrid-1600.png", "Hook-Riffs-1600.png",
                            "Hybrid-1600.png",      "Lead-Arps-1600.png",         "Neon_Drive-1600.png",
                            "Pulse-1600.png",       "Rubycon_Loop-1600.png" };
    for (auto* name : names)
    {
        const auto file = resourcesDir.getChildFile ("stylecards").getChildFile (name);
        const auto image = juce::ImageFileFormat::loadFrom (file);
        // An undecodable card ends the test, since its width would mean nothing. A wrong width or
        // size is recorded and the remaining cards are still checked.
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), 1600) << name;
        // The limit is 614400 bytes on disk, and a file of exactly that size already fails.
        EXPECT_LT (file.getSize(), 600 * 1024) << name;
    }
}

// The editor tints some icons by swapping given colours for a lane or text colour
// (juce::Drawable::replaceColour). Each such icon must be drawn only in colours of its set:
// a shape in any other colour would keep its own colour on every lane.
namespace
{
// Walks the tree below node and adds to colours and gradients without clearing them, so the caller
// starts with an empty array and zero. The node itself is not examined, just its descendants; that
// suits an SVG, whose root is a container.
void collectShapeColours (const juce::Component& node, juce::Array<juce::Colour>& colours, int& gradients)
{
    for (auto* child : node.getChildren())
    {
        if (auto* shape = dynamic_cast<const juce::DrawableShape*> (child))
        {
            const bool stroked = shape->getStrokeType().getStrokeThickness() > 0.0f;
            // Without a visible stroke the shape's fill is listed twice, to keep the stroke's
            // unused paint out of the result. The repeat does no harm to the colours, which are
            // stored once, but a gradient fill then counts as two. The count is therefore good for
            // comparing with zero, not for telling how many gradients there are.
            for (const auto* fill : { &shape->getFill(), stroked ? &shape->getStrokeFill() : &shape->getFill() })
            {
                // Fully transparent paint is ignored because it leaves no mark on screen and needs
                // no recolouring.
                if (fill->isGradient())
                    ++gradients;
                else if (fill->isColour() && ! fill->colour.isTransparent())
                    colours.addIfNotAlreadyThere (fill->colour);
            }
        }
        // Recurses into shapes and groups alike, so nesting depth does not matter.
        collectShapeColours (*child, colours, gradients);
    }
}
} // namespace

TEST (ArtworkTest, TintedIconsUseOnlyTheColoursTheEditorReplaces)
{
    // Values are ARGB and are compared exactly, which is why shades one step apart, such as
    // 0xff9398b7 and 0xff9397b7, are listed separately. Copying an initializer_list copies a view
    // and not its elements, so these named lists must live as long as the table below that refers
    // to them.
    const std::initializer_list<juce::uint32> laneTint { 0xff9398b7, 0xff9397b7, 0xff9499b8 };
    const std::initializer_list<juce::uint32> infinityTint { 0xff9397b7, 0xff9398b7, 0xff8388a9,
                                                             0xff59edfd, 0xff62daff, 0xff94cdfa };
    const std::initializer_list<juce::uint32> packHeaderTint { 0xff9398b7, 0xff656393, 0xffeeeeee, 0xffffffff };
    const std::initializer_list<juce::uint32> editTint { 0xffc8ccdb };

    const struct
    {
        const char* file;
        std::initializer_list<juce::uint32> colours;
    } cases[] = {
        { "export.svg", laneTint },
        { "sequencerLockInactive.svg", laneTint },
        { "sequencerClearInactive.svg", laneTint },
        { "randomizeSeq.svg", laneTint },
        { "modeRemixOffDark.svg", laneTint },
        { "infinityInactive.svg", infinityTint },
        { "infinityActive.svg", infinityTint },
        { "disintegrationInactive.svg", infinityTint },
        { "growInactive.svg", infinityTint },
        { "arrowdullleft.svg", infinityTint },
        { "arrowdullright.svg", infinityTint },
        { "plus.svg", packHeaderTint },
        { "plusdown.svg", packHeaderTint },
        { "newriffedit.svg", editTint },
    };

    for (const auto& c : cases)
    {
        auto drawable = loadSvg (resourcesDir.getChildFile ("images").getChildFile (c.file));
        ASSERT_NE (drawable, nullptr) << c.file;
        juce::Array<juce::Colour> colours;
        int gradients = 0;
        collectShapeColours (*drawable, colours, gradients);
        // Replacing a colour affects solid fills alone; a gradient would keep its own colours.
        EXPECT_EQ (gradients, 0) << c.file;
        // Without this check an icon in which no colour was found would pass, because the loop
        // below would have nothing to test.
        EXPECT_FALSE (colours.isEmpty()) << c.file;
        // The alpha byte takes part in the comparison, so a half-transparent version of a
        // permitted colour is rejected as well.
        for (auto colour : colours)
            EXPECT_TRUE (std::find (c.colours.begin(), c.colours.end(), colour.getARGB()) != c.colours.end())
                << c.file << " uses " << colour.toDisplayString (true);
    }
}

// The combo box's arrows ("stepperdec" closed, "stepperdecdown" open) and the value box's
// pair ("stepperinc"/"stepperdec"): 16.6 x 10.6 triangles with rounded corners, the closed ones
// in the sequencer's grey text 0xff787ea5, the pressed ones in 0xffeeeeee.
TEST (ArtworkTest, StepperArrowsAreTheComboLooksRoundedTriangles)
{
    // The down flag tells which way the triangle points: true puts the wide side at the top, false
    // at the bottom. It steers the mirroring of the pixel checks further down.
    const struct { const char* file; juce::uint32 colour; bool down; } cases[] = {
        { "stepperdec.svg", 0xff787ea5, true },
        { "stepperdecdown.svg", 0xffeeeeee, true },
        { "stepperinc.svg", 0xff787ea5, false },
        { "stepperincdown.svg", 0xffeeeeee, false },
    };

    for (const auto& c : cases)
    {
        auto drawable = loadSvg (resourcesDir.getChildFile ("images").getChildFile (c.file));
        ASSERT_NE (drawable, nullptr) << c.file;

        const auto bounds = drawable->getDrawableBounds();
        // Measured in the drawing's own units; the tolerance of 0.02 absorbs rounding in the path
        // coordinates.
        EXPECT_NEAR (bounds.getWidth(), 16.6f, 0.02f) << c.file;
        EXPECT_NEAR (bounds.getHeight(), 10.6f, 0.02f) << c.file;

        juce::Array<juce::Colour> colours;
        int gradients = 0;
        collectShapeColours (*drawable, colours, gradients);
        EXPECT_EQ (gradients, 0) << c.file;
        // Fatal because the next line reads the first element. One colour for the whole drawing
        // also rules out an outline in a different shade.
        ASSERT_EQ (colours.size(), 1) << c.file;
        EXPECT_EQ (colours[0].getARGB(), c.colour) << c.file;

        // Ten pixels a unit: the wide side is filled along its middle, the three corners are
        // rounded off (a sharp corner would cover the pixels right at it).
        juce::Image image (juce::Image::ARGB, 166, 106, true);
        {
            // The inner scope ends the Graphics before any pixel is read, so that drawing has
            // finished by then.
            juce::Graphics g (image);
            // Stretching fits the drawing's bounds to the whole image. As 16.6 by 10.6 becomes 166
            // by 106, both axes scale by ten and the shape is not distorted.
            drawable->drawWithin (g, { 0.0f, 0.0f, 166.0f, 106.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
        }

        // Mirrors the row for arrows that point up, so one set of coordinates serves both
        // directions. Row 2 is read as row 103, and row 104 as row 1.
        const auto alpha = [&image, &c] (int x, int y) { return image.getPixelAt (x, c.down ? y : 105 - y).getAlpha(); };
        // Column 83 is the middle of the 166 columns. This point lies just inside the wide side
        // and the next one in the body, and both must be almost opaque; the thresholds of 250 and
        // 10 leave some room for antialiasing.
        EXPECT_GT (alpha (83, 2), 250) << c.file;
        EXPECT_GT (alpha (83, 50), 250) << c.file;
        // The two ends of the wide side and, last, the tip: one or two pixels in from the edge, a
        // rounded corner must leave them almost clear.
        EXPECT_LT (alpha (1, 1), 10) << c.file;
        EXPECT_LT (alpha (164, 1), 10) << c.file;
        EXPECT_LT (alpha (83, 104), 10) << c.file;
    }
}

// Every SVG at 16 and 48 pixels on the editor's background, and at 24 pixels recoloured the
// way the editor tints icons (the merged outline filled in one colour), with its name below.
// The sheets are pages of 60 icons (contact-sheets/images-1.png and on), small enough to be
// looked at without scaling.
TEST (ArtworkTest, WritesContactSheetsOfTheIcons)
{
    // Filtering keeps the list's order, so icons appear on the pages in the order of the list,
    // with the bitmaps skipped.
    juce::StringArray svgs;
    for (const auto& name : readImageList())
        if (name.endsWith (".svg"))
            svgs.add (name);

    // A full page has ten rows of six cells and measures 900 by 920 pixels.
    constexpr int cellW = 150, cellH = 92, columns = 6, perPage = 60;
    const auto sheetDir = juce::File (OSTREL_CONTACT_SHEET_DIR);
    ASSERT_TRUE (sheetDir.createDirectory().wasOk());

    // With 198 icons this makes four pages: three of 60 and a last one of 18.
    for (int first = 0, page = 1; first < svgs.size(); first += perPage, ++page)
    {
        const int count = juce::jmin (perPage, svgs.size() - first);
        // The division rounds up so that a partly filled row still gets its height: 18 icons need
        // (18 + 5) / 6 = 3 rows, or 276 pixels.
        juce::Image sheet (juce::Image::RGB, columns * cellW, ((count + columns - 1) / columns) * cellH, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff1c1d25));

        for (int k = 0; k < count; ++k)
        {
            const auto& name = svgs[first + k];
            // Cells fill from left to right, then downwards. Icon 8 lands in column 2 of row 1,
            // with its corner at (300, 92).
            const auto cell = juce::Rectangle<int> ((k % columns) * cellW, (k / columns) * cellH, cellW, cellH);
            auto drawable = loadSvg (resourcesDir.getChildFile ("images").getChildFile (name));
            // A file that fails to load ends the test before the current page is written; pages
            // finished earlier stay on disk.
            ASSERT_NE (drawable, nullptr) << name;
            g.setColour (juce::Colour (0xff252835));
            g.fillRect (cell.reduced (2));
            drawable->drawWithin (g, { (float) cell.getX() + 8, (float) cell.getY() + 20, 16, 16 },
                                  juce::RectanglePlacement::centred, 1.0f);
            // The box is wider than it is high so that broad icons are not shrunk to a square.
            // Proportions are kept: a square icon comes out 48 by 48, a very broad one is limited
            // by the 80 pixels of width.
            drawable->drawWithin (g, { (float) cell.getX() + 30, (float) cell.getY() + 4, 80, 48 },
                                  juce::RectanglePlacement::centred, 1.0f);

            auto outline = drawable->getOutlineAsPath();
            // Starts 116 pixels into the cell, clear of the large icon, whose box ends at 110.
            const auto tintArea = juce::Rectangle<float> ((float) cell.getRight() - 34, (float) cell.getY() + 16, 24, 24);
            // An outline without an area offers no size to scale from, so it is left as it is.
            if (! outline.getBounds().isEmpty())
                outline.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                            .getTransformToFit (outline.getBounds(), tintArea));
            g.setColour (juce::Colour (0xffdf6574));
            g.fillPath (outline);

            g.setColour (juce::Colour (0xffc2c5d4));
            g.setFont (11.0f);
            // The label takes the bottom 34 pixels inside the margin, rows 55 to 88 of the cell,
            // just below the large icon's box, which ends at 52. The extension is cut off and a
            // long name may wrap onto a second line.
            g.drawFittedText (name.upToLastOccurrenceOf (".", false, false), cell.reduced (3).removeFromBottom (34),
                              juce::Justification::centred, 2);
        }

        const auto out = sheetDir.getChildFile ("images-" + juce::String (page) + ".png");
        // A FileOutputStream appends to a file that already exists, so without the deletion a
        // second run would write its PNG behind the old one.
        out.deleteFile();
        juce::FileOutputStream stream (out);
        ASSERT_TRUE (stream.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, stream));
    }
}

// Every SVG rendered at 16 x 16 pixels and shown three times enlarged, pixel for pixel, in
// list order (16 a row): how legible the icons are at their smallest size.
TEST (ArtworkTest, WritesA16PixelZoomSheet)
{
    juce::StringArray svgs;
    for (const auto& name : readImageList())
        if (name.endsWith (".svg"))
            svgs.add (name);

    // A cell is 16 * 3 + 8 = 56 pixels, leaving a margin of 4 around the enlarged icon. The sheet
    // is 896 pixels wide, and 198 icons take 13 rows, or 728 pixels in height.
    constexpr int icon = 16, zoom = 3, cell = icon * zoom + 8, columns = 16;
    juce::Image sheet (juce::Image::RGB, columns * cell, ((svgs.size() + columns - 1) / columns) * cell, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff1c1d25));
    // Low quality picks the nearest pixel instead of blending, so each pixel of the small image
    // shows as a sharp block of 3 by 3.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    for (int k = 0; k < svgs.size(); ++k)
    {
        auto drawable = loadSvg (resourcesDir.getChildFile ("images").getChildFile (svgs[k]));
        ASSERT_NE (drawable, nullptr) << svgs[k];
        // The icon is first drawn at its real size and then enlarged as a bitmap. Drawing the SVG
        // straight at 48 pixels would render smooth shapes and hide what is lost at 16.
        juce::Image small (juce::Image::ARGB, icon, icon, true);
        {
            juce::Graphics sg (small);
            sg.fillAll (juce::Colour (0xff252835));
            drawable->drawWithin (sg, { 0.0f, 0.0f, (float) icon, (float) icon }, juce::RectanglePlacement::centred, 1.0f);
        }
        // The offset of 4 centres the icon in its cell. Icon 197, in column 5 of row 12, is placed
        // at (284, 676).
        g.drawImage (small, (k % columns) * cell + 4, (k / columns) * cell + 4, icon * zoom, icon * zoom, 0, 0, icon, icon);
    }

    const auto out = juce::File (OSTREL_CONTACT_SHEET_DIR).getChildFile ("images-16px-zoom.png");
    // Creates the folder here as well, so this test does not depend on the contact sheet test
    // having run first.
    ASSERT_TRUE (out.getParentDirectory().createDirectory().wasOk());
    // Removed first because the stream would otherwise append to the previous sheet.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    ASSERT_TRUE (stream.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, stream));
}
