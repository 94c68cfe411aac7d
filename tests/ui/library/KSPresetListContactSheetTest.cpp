/*
 * Paints the preset list, a single open row, a row being renamed, the tag popup and the header bar
 * as sections of one contact sheet. The sections share one rig. Those that show the list lay it
 * out again before they take their snapshot, and those that open an editor or popup close it
 * afterwards. The test itself checks only that the sheet was written; what the pictures show is
 * left to the eye.
 */
#include "PresetListTestSupport.h"

#include "ui/library/KSPresetController.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

using namespace librarytest;

namespace
{
    std::vector<Preset> sheetFactory()
    {
        return { { "Acid Morning", { 38, 60, 0 } }, { "Broken Glass", { 11, 0, 0 } } };
    }

    std::vector<Preset> sheetUser()
    {
        // The last name has 37 characters, so the header bar has to cut it: 19 characters and two
        // dots give "A user preset with ..".
        return { { "Deep bass line", { 5, 38, 17 } }, { "Night Drive (2)", { 25, 0, 0 } },
                 { "Previewed One", { 0, 0, 0 } }, { "Selected_Lead", { 42, 0, 0 } },
                 { "A user preset with a rather long name", { 0, 0, 0 } } };
    }

    // Holds a library in which loaded, previewed, favourite and selected presets are all different
    // rows or combinations, so one picture can show each state. The preview is set after the load
    // so that both are present together.
    struct SheetRig
    {
        SheetRig() : library (sheetFactory(), sheetUser())
        {
            presets.loadPreset ("UNight Drive (2)", KSPresetManager::LoadingMode::Normal);
            presets.previewPreset ("UPreviewed One");
            presets.setFavorite ("FAcid Morning", true);
            presets.setFavorite ("UDeep bass line", true);
            view.list.updateContent (false);
        }

        // Ends the preview while the library still exists: the members are destroyed only after
        // this body has run.
        ~SheetRig()  { presets.previewPreset ({}); }

        /** Lays the list out at w x h with rows scaled to it, opened and selected as the sheet shows. */
        void layout (int w, int h)
        {
            auto& list = view.list;
            list.setBounds (0, 0, w, h);
            // For h = 640 the base is 800, so a closed row (7 %) is 56 px and the open one (15 %)
            // is 120 px. Seven closed rows and one open row need 512 px, and the whole list fits
            // without scrolling.
            list.rowBaseHeight = h * 5 / 4;
            list.updateContent (false);
            list.selectPreset ("USelected_Lead");

            // The item is looked up after the rebuild above; a pointer from before it must not be
            // reused.
            auto* open = list.findItem ("UDeep bass line");
            open->setOpen (true);

            // Steps the opening animation by hand, so the snapshot shows the row at its full
            // height without waiting for the timer.
            while (open->isAnimating())
                open->timerCallback();

            // The tag slots show their tags only once the preset has been preloaded.
            presets.preloadPreset ("UDeep bass line");
            list.getViewport()->setViewPosition (0, 0);
            deliverMessages();
        }

        kstest::ScopedImageStore images;
        LibraryRig library;
        KSPresetManager& presets = library.library();
        ListOnDesktop view { library.model(), 480, 640 };
    };
} // namespace

TEST (KSPresetListContactSheet, rowsOfEveryKindARenameTheTagPopupAndTheBar)
{
    SheetRig rig;
    kstest::ContactSheet sheet ("KSPresetList");

    // Zero state, factory (favourite), user (open, favourite), loaded, previewed, selected.
    sheet.add ("list: zero state, factory, user open with tags and riffs, loaded, previewed, selected", 480, 640,
               [&] (juce::Graphics& g, int w, int h)
               {
                   rig.layout (w, h);
                   g.drawImageAt (kstest::ContactSheet::snapshot (rig.view.list), 0, 0);
               });

    sheet.add ("the open row alone: tags and riffs (riff 3 and 6 empty)", 480, 150,
               [&] (juce::Graphics& g, int w, int)
               {
                   // A width of 480 gives a height of 640 again, so the open row is 120 px high
                   // and fits the 150 px section.
                   rig.layout (w, w * 4 / 3);
                   auto* row = rig.view.row ("UDeep bass line");

                   for (std::uint8_t i = 0; i < 6; ++i)
                       row->riffButtons[i]->setItemName (i == 2 || i == 5);

                   g.drawImageAt (kstest::ContactSheet::snapshot (*row), 0, 0);
               });

    sheet.add ("a row renaming", 480, 640,
               [&] (juce::Graphics& g, int w, int h)
               {
                   rig.layout (w, h);
                   auto* row = rig.view.row ("USelected_Lead");
                   row->startRename();
                   row->nameEditor->setCaretVisible (true);
                   deliverMessages();
                   g.drawImageAt (kstest::ContactSheet::snapshot (rig.view.list), 0, 0);
                   // Hides the editor again, so the rename does not show in a later snapshot of
                   // the same rig.
                   row->nameEditor->setVisible (false);
               });

    sheet.add ("tag popup for slot 2 of an open row", 656, 372,
               [&] (juce::Graphics& g, int w, int h)
               {
                   rig.layout (480, 640);
                   auto* row = rig.view.row ("UDeep bass line");
                   // Slots count from 0, so 1 is the second slot. The same call at the end of this
                   // section closes the popup again.
                   row->tagSlotClicked (1);
                   auto& popup = *row->tagPopup;
                   popup.setBounds (0, 0, w, h);
                   popup.buttons[20]->setState (juce::Button::buttonOver); // one hovered
                   g.drawImageAt (kstest::ContactSheet::snapshot (popup), 0, 0);
                   popup.buttons[20]->setState (juce::Button::buttonNormal);
                   row->tagSlotClicked (1);
               });

    KSPresetController bar (rig.library.model(), &rig.view.list);
    // Ends the rig's preview before another preset is loaded for the bar.
    rig.presets.previewPreset ({});
    rig.presets.loadPreset ("UA user preset with a rather long name", KSPresetManager::LoadingMode::Normal);
    rig.presets.setFavorite ("UA user preset with a rather long name", true);

    sheet.add ("header bar, a long name (cut) and a favourite", 500, 48,
               [&] (juce::Graphics& g, int w, int h)
               {
                   bar.setBounds (0, 0, w, h);
                   g.drawImageAt (kstest::ContactSheet::snapshot (bar), 0, 0);
               });

    rig.presets.loadPreset ("FAcid Morning", KSPresetManager::LoadingMode::Normal);
    sheet.add ("header bar, a factory preset", 500, 48,
               [&] (juce::Graphics& g, int w, int h)
               {
                   bar.setBounds (0, 0, w, h);
                   g.drawImageAt (kstest::ContactSheet::snapshot (bar), 0, 0);
               });

    EXPECT_TRUE (sheet.write().existsAsFile());
}
