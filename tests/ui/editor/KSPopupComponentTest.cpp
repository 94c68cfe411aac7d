/*
 * Checks the popup host from queued message to answer. Messages enter through the controller; they
 * wait there until a host exists, which turns them into stacked popups with the newest on top. A
 * button click or a click beside the popup may pass a number to the message's callback, and the
 * popup is removed later by the message loop, so tests pump the loop before they look at the
 * stack. Rig supplies the window, look, controller and host in an order that allows clean
 * teardown. Other tests build a Popup without a host to check keys and layout, and the last ones
 * write contact sheets.
 */
#include "ui/editor/KSPopupComponent.h"
#include "ui/look/KSDefaultLAF.h"
#include "ui/look/KSLook.h"
#include "ui/look/WidgetTestSupport.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

namespace
{
using Popup = KSPopupComponent::Popup;

/** Runs the message loop until the condition holds (or 2 s pass). */
bool pumpUntil (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 2000;

    // Checks the condition before each 5 ms slice, so one that already holds returns without
    // running any message.
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // Asks once more, so a condition that came true in the last slice still counts. It can be
    // called many times and must therefore have no side effects.
    return condition();
}

// For cases with no condition to wait for: gives messages that are still posted a chance to run,
// so that a stale one shows up inside the test.
void pumpBriefly()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

/** The editor's place for the host: a window with the editor's look, the host over all of it. */
struct Rig
{
    Rig()
    {
        look.setColour (juce::ResizableWindow::backgroundColourId, KSColours::editorBackground);
        window.setLookAndFeel (&look);
    }

    ~Rig()
    {
        // The host goes first, while its parent window, the controller it was built with and the
        // answers its callbacks write to all still exist. Left to the member order, it would
        // outlive answers.
        host.reset();
        window.setLookAndFeel (nullptr);
    }

    /** Makes the host as the editor does: hidden child over everything, then showOnTop(). */
    KSPopupComponent& makeHost()
    {
        host = std::make_unique<KSPopupComponent> (controller);
        // Added hidden on purpose: showOnTop() decides whether the host appears, which depends on
        // whether it has popups.
        window.addChildComponent (*host);
        host->setBounds (window.getLocalBounds());
        host->showOnTop();
        return *host;
    }

    // With a host present the popup exists as soon as this returns; without one the message stays
    // in controller.messages.
    void add (KSPopupType type, const juce::String& text = {}, std::function<void (int)> callback = {})
    {
        controller.addPopupMessage (type, text, std::move (callback));
    }

    // The callback keeps a pointer to this Rig, so it must not be called after the Rig is gone.
    std::function<void (int)> recorder()
    {
        return [this] (int result)
        { answers.push_back (result); };
    }

    kstest::ScopedImageStore images;
    KSDefaultLAF look;
    KSPopupController controller;
    kstest::HeadlessDesktopComponent window { 1024, 768 };
    std::unique_ptr<KSPopupComponent> host;
    std::vector<int> answers;
};

// What one popup type must show. The type is a plain number, cast to KSPopupType where it is used.
struct Expected
{
    int type;
    const char* title;
    juce::String text;                 ///< the label for the entry text "X"
    std::vector<juce::String> buttons; ///< left to right
    juce::String escape;               ///< the button a click outside clicks
};

// Built once, on the first call, and covers types 0 to 19. Types whose text lacks the X, such as 0
// or 15, ignore the entry text. Texts are compared exactly, so line breaks and the odd spaces of
// type 17 count too.
const std::vector<Expected>& catalogue()
{
    static const std::vector<Expected> table {
        { 0, "Error", "Failed to create preset system on your drive.\r\n\r\nPlease contact support if the problem persists.", { "Ok" }, "Ok" },
        { 1, "Error", "Failed to load image file.", { "Ok" }, "Ok" },
        { 2, "Error", "Failed to import pack.\r\n\r\nThe file may be damaged.", { "Ok" }, "Ok" },
        { 3, "Error", "Failed to export pack.", { "Ok" }, "Ok" },
        { 4, "Error", "Pack with the following name already exists:\r\n\r\nX", { "Ok" }, "Ok" },
        { 5, "Error", "X", { "Ok" }, "Ok" },
        { 6, "Error", "Failed to load preset with name:\r\n\r\nX", { "Ok" }, "Ok" },
        { 7, "Error", "Failed to save preset with name:\r\n\r\nX", { "Ok" }, "Ok" },
        { 8, "Error", "Preset with the following name already exists:\r\n\r\nX", { "Ok" }, "Ok" },
        { 9, "Error", "The preset or plugin state was saved with newer version of Ostrel", { "Ok" }, "Ok" },
        { 10, "Error", "The following plug-ins could not be loaded:\r\n\r\nX", { "Rescan", "Close" }, "Close" },
        { 11, "Error", "X", { "Ok" }, "Ok" },
        { 12, "Error", "X", { "Ok" }, "Ok" },
        { 13, "Error", "Failed to import MIDI file:\r\n\r\nX", { "Ok" }, "Ok" },
        { 14, "Error", "X", { "Ok" }, "Ok" },
        { 15, "MIDI Import", "How would you like to import the MIDI file?", { "Import To Sequencer", "Create Whole Riff", "Import As Is" }, "Import To Sequencer" },
        { 16, "Warning", "MIDI file was truncated to 32 steps.\r\n\r\nX", { "Ok" }, "Ok" },
        { 17, "Warning", "Preset with the following name already exists: X \r\n\r\n Are you sure you want to overwrite it?", { "Yes", "No" }, "No" },
        { 18, "Warning", "Are you sure you want to delete X pack.\r\n\r\nRemove presets along with the pack?", { "Yes", "No", "Cancel" }, "Cancel" },
        { 19, "Warning", "Are you sure you want to delete this preset:\r\n\r\nX", { "Yes", "No" }, "No" },
    };
    return table;
}

// Gives the labels in visual order, whatever order getButtons() has. The popup must be laid out
// first, because with equal x positions the sort may return any order. Buttons that are not a
// TextButton are left out, so the MIDI import yields just its three choices.
std::vector<juce::String> textButtonsLeftToRight (const Popup& popup)
{
    std::vector<juce::Button*> buttons;

    for (auto* b : popup.getButtons())
        if (dynamic_cast<juce::TextButton*> (b) != nullptr)
            buttons.push_back (b);

    std::sort (buttons.begin(), buttons.end(), [] (auto* a, auto* b)
               { return a->getX() < b->getX(); });

    std::vector<juce::String> texts;

    for (auto* b : buttons)
        texts.push_back (b->getButtonText());

    return texts;
}

// Returns the first text button with this label, or null if the popup has none.
juce::TextButton* buttonNamed (const Popup& popup, const juce::String& text)
{
    for (auto* b : popup.getButtons())
        if (auto* t = dynamic_cast<juce::TextButton*> (b); t != nullptr && t->getButtonText() == text)
            return t;

    return nullptr;
}
} // namespace

TEST (KSPopupComponent, everyTypeHasItsTitleTextButtonsAndEscapeButton)
{
    Rig rig;
    auto& host = rig.makeHost();

    for (const auto& e : catalogue())
    {
        // Earlier popups are not closed, so the stack grows with each type and getTopPopup() has
        // to return the one just added.
        rig.add (static_cast<KSPopupType> (e.type), "X");
        auto* popup = host.getTopPopup();
        ASSERT_NE (popup, nullptr);
        SCOPED_TRACE (e.type);

        EXPECT_EQ (Popup::getTitle (popup->getType()), e.title);
        EXPECT_EQ (popup->label->getText(), e.text);
        EXPECT_EQ (textButtonsLeftToRight (*popup), e.buttons);
        // The escape button is the one that a click outside the popup stands for: Cancel for type
        // 18, but No for type 19.
        EXPECT_EQ (popup->getEscapeButton()->getButtonText(), e.escape);
        EXPECT_EQ (popup->closeImportButton != nullptr, e.type == 15);
    }

    EXPECT_EQ (Popup::getTitle (KSPopupType::folderRemoveQuestion), "Warning");
}

TEST (KSPopupComponent, theButtonsCarryTheirKeys)
{
    const auto escape = juce::KeyPress (juce::KeyPress::escapeKey);
    const auto ret = juce::KeyPress (juce::KeyPress::returnKey);

    struct Keys
    {
        int type;
        const char* button;
        bool hasEscape, hasReturn;
    };

    // Escape sits on the popup's escape button and Return on the choice that goes ahead. A lone Ok
    // has Escape only, and the remaining button of a three-way choice has neither key.
    const Keys cases[] = {
        { 6, "Ok", true, false },
        { 10, "Rescan", false, true }, { 10, "Close", true, false },
        { 15, "Import To Sequencer", true, false }, { 15, "Create Whole Riff", false, true }, { 15, "Import As Is", false, false },
        { 17, "Yes", false, true }, { 17, "No", true, false },
        { 18, "Yes", false, true }, { 18, "No", false, false }, { 18, "Cancel", true, false },
        { 19, "Yes", false, true }, { 19, "No", true, false },
    };

    kstest::ScopedImageStore images;

    for (const auto& c : cases)
    {
        // No host, text or callback is needed here, since the keys are registered during
        // construction.
        Popup popup (nullptr, static_cast<KSPopupType> (c.type), {}, {});
        auto* button = buttonNamed (popup, c.button);
        ASSERT_NE (button, nullptr) << c.type << c.button;
        EXPECT_EQ (button->isRegisteredForShortcut (escape), c.hasEscape) << c.type << c.button;
        EXPECT_EQ (button->isRegisteredForShortcut (ret), c.hasReturn) << c.type << c.button;
    }
}

TEST (KSPopupComponent, messagesQueuedBeforeTheHostExistedAppearWhenItIsMadeAndStackNewestOnTop)
{
    Rig rig;
    rig.add (KSPopupType::presetLoadFailed, "First");
    rig.add (KSPopupType::packExportFailed);
    rig.add (KSPopupType::presetDeleteQuestion, "Third");

    auto& host = rig.makeHost();
    // Making the host empties the queue: the three messages have become popups.
    EXPECT_TRUE (rig.controller.messages.empty());
    ASSERT_EQ (host.getPopups().size(), 3u);
    EXPECT_TRUE (host.isVisible());
    EXPECT_TRUE (host.isAlwaysOnTop());

    // Children in queue order: the last one queued is painted last, on top.
    EXPECT_EQ (host.getIndexOfChildComponent (host.getPopups()[0].get()), 0);
    EXPECT_EQ (host.getIndexOfChildComponent (host.getPopups()[2].get()), 2);
    EXPECT_EQ (host.getTopPopup()->getType(), KSPopupType::presetDeleteQuestion);

    // All share the centred box: half the width, a quarter of the height.
    for (auto& popup : host.getPopups())
        EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (256, 288, 512, 192));

    // Closing the top one uncovers the one below; the first one queued goes last.
    host.getTopPopup()->noButton->triggerClick();
    // The click is only posted and the popup is deleted later, so the test waits for the count and
    // then asks for the top popup anew instead of keeping a pointer.
    ASSERT_TRUE (pumpUntil ([&]
                            { return host.getPopups().size() == 2; }));
    EXPECT_EQ (host.getTopPopup()->getType(), KSPopupType::packExportFailed);
    host.getTopPopup()->okButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return host.getPopups().size() == 1; }));
    EXPECT_EQ (host.getTopPopup()->label->getText(), "Failed to load preset with name:\r\n\r\nFirst");
    EXPECT_TRUE (host.isVisible());

    host.getTopPopup()->okButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return host.getPopups().empty(); }));
    EXPECT_FALSE (host.isVisible()); // the dimmed layer went with the last popup
}

TEST (KSPopupComponent, aHostWithoutParentDoesNotShowUntilTheEditorRunsShowOnTop)
{
    Rig rig;
    rig.add (KSPopupType::packImportFailed);
    // Declared after the Rig, so it is destroyed before the controller it refers to.
    KSPopupComponent host (rig.controller);
    // The constructor takes over the waiting message even though nothing can be shown yet.
    EXPECT_EQ (host.getPopups().size(), 1u);
    EXPECT_FALSE (host.isVisible());
    host.showOnTop();
    EXPECT_FALSE (host.isVisible());
}

TEST (KSPopupComponent, okAndTheImportCloseIconCloseWithoutAnswering)
{
    Rig rig;
    auto& host = rig.makeHost();

    rig.add (KSPopupType::presetSaveFailed, "P", rig.recorder());
    host.getTopPopup()->okButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return host.getPopups().empty(); }));

    rig.add (KSPopupType::midiImportChoice, {}, rig.recorder());
    host.getTopPopup()->closeImportButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return host.getPopups().empty(); }));

    // Both messages carried a recorder, so an empty list shows that neither button called it.
    EXPECT_TRUE (rig.answers.empty());
    EXPECT_FALSE (host.isVisible());
}

TEST (KSPopupComponent, aClickBesideThePopupAnswersWithItsEscapeButton)
{
    struct Case
    {
        KSPopupType type;
        // The number the callback receives: Cancel gives -1, while No, Close and Import To
        // Sequencer give 0.
        int answer;
    };

    for (const auto c : { Case { KSPopupType::packDeleteQuestion, -1 }, Case { KSPopupType::presetDeleteQuestion, 0 },
                          Case { KSPopupType::midiImportChoice, 0 }, Case { KSPopupType::pluginsLoadFailed, 0 } })
    {
        Rig rig;
        auto& host = rig.makeHost();
        rig.add (c.type, "X", rig.recorder());

        // The popup box starts at (256, 288), so (10, 10) lies on the dimmed layer. Calling
        // mouseDown() directly delivers the answer before it returns, unlike triggerClick().
        host.mouseDown (widgettest::mouseAt (host, { 10.0f, 10.0f }));
        EXPECT_EQ (rig.answers, std::vector<int> { c.answer }) << (int) c.type;

        // Answered once: the popup is hidden at once and a second click does nothing.
        host.mouseDown (widgettest::mouseAt (host, { 10.0f, 10.0f }));
        EXPECT_EQ (rig.answers.size(), 1u);
        EXPECT_FALSE (host.isVisible());
        // The host is already hidden, yet the popup itself is only deleted once the message loop
        // runs.
        ASSERT_TRUE (pumpUntil ([&]
                                { return host.getPopups().empty(); }));
    }
}

// Buttons fill the strip with one-pixel gaps: for the pack question 169 + 1 + 172 + 1 + 169 = 512.
// The strip height is rounded down, 192 * 0.2 = 38.4 to 38 and 192 * 0.3 = 57.6 to 57, and the
// label ends where the strip begins, 32 + 122 = 154 or 30 + 105 = 135.
TEST (KSPopupComponent, theStripIsThirtyPercentForTheMidiImportAndTwentyOtherwise)
{
    kstest::ScopedImageStore images;

    struct Case
    {
        KSPopupType type;
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> buttons;
        juce::Rectangle<int> label;
    };

    // A popup of 512 x 192 (at 1024 x 768): strip 38 high (57 for the import), at 154 (135).
    const Case cases[] = {
        { KSPopupType::presetLoadFailed, { { "Ok", { 0, 154, 512, 38 } } }, { 0, 32, 512, 122 } },
        { KSPopupType::pluginsLoadFailed, { { "Rescan", { 0, 154, 255, 38 } }, { "Close", { 256, 154, 256, 38 } } }, { 0, 32, 512, 122 } },
        { KSPopupType::presetDeleteQuestion, { { "Yes", { 0, 154, 255, 38 } }, { "No", { 256, 154, 256, 38 } } }, { 0, 32, 512, 122 } },
        { KSPopupType::packDeleteQuestion, { { "Yes", { 0, 154, 169, 38 } }, { "No", { 170, 154, 172, 38 } }, { "Cancel", { 343, 154, 169, 38 } } }, { 0, 32, 512, 122 } },
        { KSPopupType::midiImportChoice,
          { { "Import To Sequencer", { 0, 135, 169, 57 } }, { "Create Whole Riff", { 170, 135, 168, 57 } }, { "Import As Is", { 339, 135, 173, 57 } } },
          { 0, 30, 512, 105 } },
    };

    for (const auto& c : cases)
    {
        Popup popup (nullptr, c.type, "X", {});
        // Setting the size runs the layout; until then the buttons have no useful bounds.
        popup.setSize (512, 192);

        for (const auto& [text, bounds] : c.buttons)
            EXPECT_EQ (buttonNamed (popup, text)->getBounds(), bounds) << (int) c.type << " " << text;

        EXPECT_EQ (popup.label->getBounds(), c.label) << (int) c.type;

        if (c.type == KSPopupType::midiImportChoice)
        {
            // Flush with the right edge, 461 + 51 = 512. It ends at 16 + 29 = 45 and so overlaps
            // the label area, which begins at 30.
            EXPECT_EQ (popup.closeImportButton->getBounds(), juce::Rectangle<int> (461, 16, 51, 29));
        }
    }
}

TEST (KSPopupComponent, everyButtonOfEveryTypeClosesItsPopupSafelyAfterTheClickReturned)
{
    // Run under the address sanitizer: nothing of a popup may be touched after its deletion,
    // also when the answer itself queues a further message or the host goes away meanwhile.
    kstest::ScopedImageStore images;

    for (const auto& e : catalogue())
    {
        const auto type = static_cast<KSPopupType> (e.type);
        // Never shown; it only tells how many buttons this type has, so that the loop reaches each
        // by its index.
        const Popup probe (nullptr, type, {}, {});
        const auto numButtons = probe.getButtons().size();

        for (size_t index = 0; index < numButtons; ++index)
        {
            for (const bool answerQueuesAnother : { false, true })
            {
                // A new Rig for each click, so no popup or answer is carried over from the run
                // before.
                Rig rig;
                auto& host = rig.makeHost();
                rig.add (type, "X", [&rig, answerQueuesAnother] (int result)
                         {
                             rig.answers.push_back (result);

                             if (answerQueuesAnother)
                                 rig.add (KSPopupType::packExportFailed); });

                rig.host->getTopPopup()->getButtons()[index]->triggerClick();
                // One popup is left only if the answer ran and queued another. Before the click
                // arrives there is one popup but no answer, so 0 is expected and the wait goes on.
                // Ok and the close icon never answer, so for them 0 stays the goal in both runs.
                ASSERT_TRUE (pumpUntil ([&]
                                        { return host.getPopups().size() == (answerQueuesAnother && ! rig.answers.empty() ? 1u : 0u); }))
                    << e.type << " " << index;
                EXPECT_LE (rig.answers.size(), 1u);
            }

            // The host is deleted while the removal is still posted.
            {
                Rig rig;
                rig.makeHost();
                // An empty callback: the click must also work when there is nobody to answer.
                rig.add (type, "X", {});
                rig.host->getTopPopup()->getButtons()[index]->triggerClick();
                pumpUntil ([&]
                           { return rig.host->getTopPopup() == nullptr; });
                rig.host.reset();
                // Lets messages left over from the click run now that the host is gone; they must
                // not touch it.
                pumpBriefly();
            }
        }
    }
}

TEST (KSPopupComponent, anAnswerThatDeletesTheHostLeavesNothingDangling)
{
    Rig rig;
    rig.makeHost();
    rig.add (KSPopupType::presetDeleteQuestion, "X", [&rig] (int result)
             {
                 // Recorded before the reset, which destroys the popup whose click is still being
                 // handled. Nothing captured by the lambda is used after that.
                 rig.answers.push_back (result);
                 rig.host.reset(); // the editor closes from inside the answer
             });

    rig.host->getTopPopup()->yesButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! rig.answers.empty(); }));
    pumpBriefly();
    // Yes answers with 1, exactly once, although its popup was deleted during the answer.
    EXPECT_EQ (rig.answers, std::vector<int> { 1 });
    EXPECT_EQ (rig.host, nullptr);
}

TEST (KSPopupComponent, paintsTheDimmedLayerThePlateAndTheStrip)
{
    Rig rig;
    auto& host = rig.makeHost();
    rig.add (KSPopupType::presetDeleteQuestion, "My Preset");

    const auto image = kstest::ContactSheet::snapshot (host);
    // The host is painted alone, so the layer keeps its transparency: alpha 0x4c is 76 of 255,
    // about 30 percent black.
    EXPECT_TRUE (kstest::near (image.getPixelAt (5, 5), juce::Colour (0x4c000000), 3));
    // The box is 512 x 192, centred at ((1024 - 512) / 2, (768 - 192) / 2) = (256, 288). This
    // point lies 20 pixels inside its corner, on the plate.
    EXPECT_TRUE (kstest::near (image.getPixelAt (276, 308), KSColours::sequencerModeControlBackground, 3));
    // Yes covers columns 0 to 254 of the popup and No begins at 256, so column 255 shows the
    // background. Row 170 lies in the strip, which begins at 154.
    EXPECT_TRUE (kstest::near (image.getPixelAt (256 + 255, 288 + 170), KSColours::controlBackground, 3)); // the gap between Yes and No
}

namespace
{
/** Every type from first to last at 1024 x 768 and at twice that, over an editor-coloured page. */
void writeContactSheet (int first, int last)
{
    // Stands in for the Rig's window and stretches its children on every resize, so the host
    // follows when the page changes size.
    struct Page : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (KSColours::editorBackground); }
        void resized() override
        {
            for (auto* child : getChildren())
                child->setBounds (getLocalBounds());
        }
    };

    kstest::ContactSheet sheet ("KSPopupComponent-types-" + juce::String (first) + "-" + juce::String (last));

    const auto textOf = [] (int type) -> juce::String
    {
        switch (type)
        {
            case 10: return "Synth A\r\nSampler B";
            case 16: return "12 notes were skipped.";
            case 20: return "Are you sure you want to remove the folder \"Deep House\"?";
            case 21: return "Are you sure you want to clear the list of plug-ins that failed to scan?";
            default: return "Deep House Bass 04";
        }
    };

    for (int type = first; type <= last; ++type)
    {
        // Only the image store, look and controller of this Rig are used; its own window and host
        // stay idle.
        Rig typeRig;
        Page page;
        page.setLookAndFeel (&typeRig.look);
        page.setSize (1024, 768);
        auto typeHost = std::make_unique<KSPopupComponent> (typeRig.controller);
        page.addChildComponent (*typeHost);
        // The page got its size before the host was added, and adding a child does not run the
        // layout, so it is run by hand.
        page.resized();
        typeRig.add (static_cast<KSPopupType> (type), textOf (type));
        typeHost->setVisible (true);
        // The host was given its bounds before the popup existed, so it is laid out again with the
        // popup in place.
        typeHost->resized();
        sheet.add ("type " + juce::String (type), page);
        // The host leaves while the page, its look and the controller are still alive; only then
        // does the page let go of the look.
        typeHost.reset();
        page.setLookAndFeel (nullptr);
    }

    sheet.write();
}
} // namespace

// The drop shadows make these slow (seconds under the sanitizers): one sheet per test.
TEST (KSPopupComponent, contactSheetTypes0To4)   { writeContactSheet (0, 4); }
TEST (KSPopupComponent, contactSheetTypes5To9)   { writeContactSheet (5, 9); }
TEST (KSPopupComponent, contactSheetTypes10To14) { writeContactSheet (10, 14); }
TEST (KSPopupComponent, contactSheetTypes15To19) { writeContactSheet (15, 19); }
// These two types have no entry in catalogue(), which ends at 19, so the sheet is where their text
// and buttons can be seen.
TEST (KSPopupComponent, contactSheetTypes20To21) { writeContactSheet (20, 21); }
