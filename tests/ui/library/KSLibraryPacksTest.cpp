/*
 * Drives the library page's pack features: the pack rows of the folder tree, drag and drop, the
 * header form with its texts and picture, and import, export and delete. A PacksRig joins a real
 * page to a library with known presets, to a popup queue that the test answers itself and to a
 * fake chooser that records each dialog request. Clicks and key presses are posted, and pictures
 * and pack files take a while to arrive, so a test has to run the message loop before it looks at
 * a result. The last test writes contact sheets of the page and its popups to look at.
 */
#include "PresetListTestSupport.h"

#include "model/KSPopupType.h"
#include "model/sequencer/KSGlobal.h"
#include "ui/editor/KSPopupComponent.h"
#include "ui/library/KSLibraryPanel.h"
#include "ui/look/FakeFileChooser.h"
#include "ui/look/KSDefaultLAF.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace librarytest;

namespace
{
    using Item = KSLibraryPanel::BrowserPresetItem;
    using PackComponent = KSLibraryPanel::BrowserPresetItem::PackComponent;
    using ImportButton = KSLibraryPanel::BrowserPresetItem::ImportButton;
    using Folder = KSPresetManager::FolderId;

    using FakeChooser = kstest::FakeFileChooser;

    // Runs the message loop in slices of 5 ms until the condition holds, so that results posted
    // from another thread can be delivered; a plain sleep would hold them back. The condition is
    // asked before the clock, so one that holds already returns true with no message run. On a
    // timeout it returns false, and callers assert on that.
    bool pumpUntil (const std::function<bool()>& done, int ms = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    // Runs the loop for a fixed time and says nothing about whether anything happened. It suits
    // work that the message thread posts to itself; for work on another thread use pumpUntil.
    void pump (int ms = 20)  { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** The library page with user presets Kick, Snare and Hat on a headless window, and the
        fake chooser in place of the native dialogs.
    */
    struct PacksRig
    {
        PacksRig() : library ({ { "Deep", { 5, 0, 0 } } }, { { "Kick", {} }, { "Snare", {} }, { "Hat", {} } })
        {
            page = std::make_unique<KSLibraryPanel> (library.model());
            chooser = new FakeChooser();
            // The page takes ownership of the chooser here. The rig's own pointer is only for
            // reading requests and giving answers, and it dangles once the page is reset.
            page->fileChooser.reset (chooser);
            desktop.addAndMakeVisible (*page);
            // The pixel values in the tests rest on this size, for example pack rows 40 high and a
            // header at 304, 80.
            page->setBounds (0, 0, 1000, 800);
            page->prepareToShow (KSLibraryPanel::presets);
            page->setSavePresetPanelVisible (false);
        }

        // The page goes first, while the desktop that shows it and the library it works on are
        // still alive.
        ~PacksRig()
        {
            page.reset();
            // The import test sets this to a lambda that refers to a counter of its own. The
            // counter is declared after the rig and so is destroyed before it, and the library
            // must not call the lambda after that.
            library.library().onPackJobFinished = nullptr;
        }

        KSPresetManager& presets()  { return library.library(); }
        KSLibraryPanel::PackHeader& header()  { return *page->packHeader; }
        std::deque<KSPopupController::Message>& popups()  { return library.popups(); }

        /** Adds a pack through the library and rebuilds the rows, as a page shown anew would. */
        std::int16_t addPack (const juce::String& name, const KSPresetManager::PresetList& ids = {})
        {
            // The author and description are fixed because tests compare the header with them. The
            // index returned at the end is the one that tests hand to exportPack and removePack
            // for this pack.
            auto pack = std::make_unique<KSPresetManager::Pack>();
            pack->name = name;
            pack->author = "Ann";
            pack->description = "Desc";
            pack->presets = ids;
            EXPECT_TRUE (presets().addNewPack (pack));
            page->packsUpdated();
            pump();
            return presets().getBrowserPackIndex();
        }

        // With Folder::Pack, an index of -1 shows the form for a pack still to be made, and 0 or
        // above shows an existing pack.
        void show (Folder folder, std::int16_t pack = -1)
        {
            presets().setBrowserFolder (folder, pack);
            pump();
        }

        // The packs come first, then the row for a new pack, then the import row: with two packs
        // these are 0 and 1, 2, and 3. A rebuild replaces the rows, so fetch a row again after
        // packsUpdated instead of keeping the reference.
        Item& packRow (int i)  { return *static_cast<Item*> (page->packsItem->getSubItem (i)); }

        /** The component the tree made for a row (the tree wraps it in one of its own). */
        template <typename T>
        T* componentOf (Item& row)
        {
            // A JUCE tree holds components only for rows in or near its visible part, so the row
            // is scrolled into view before its component is asked for.
            page->folderTree->scrollToKeepItemVisible (&row);
            auto* shown = page->folderTree->getItemComponent (&row);

            // With no component for the row the loop runs over an empty list, and the result is
            // null.
            for (auto* child : shown != nullptr ? shown->getChildren() : juce::Array<juce::Component*>())
                if (auto* c = dynamic_cast<T*> (child))
                    return c;

            return nullptr;
        }

        // The reference holds until the rows are rebuilt or the page is resized, since both make
        // the components anew. Tests that do either ask for it again.
        PackComponent& packComponent (int i)
        {
            auto* c = componentOf<PackComponent> (packRow (i));
            EXPECT_NE (c, nullptr);
            return *c;
        }

        // Gives the types in queue order, so that one comparison with a list of one type also
        // shows that no second popup was raised.
        std::vector<KSPopupType> popupTypes()
        {
            std::vector<KSPopupType> types;

            for (auto& m : popups())
                types.push_back (m.type);

            return types;
        }

        /** Answers the newest popup and empties the queue. */
        void answerPopup (int answer)
        {
            ASSERT_FALSE (popups().empty());
            // The callback is copied out because clearing the queue destroys the message that
            // holds it. The queue is emptied before the call and not after it, so a popup that the
            // answer itself raises stays there for the test to see. A failed assertion leaves only
            // this helper, not the test that called it.
            auto callback = popups().back().resultCallback;
            popups().clear();
            ASSERT_TRUE (callback != nullptr);
            callback (answer);
            pump();
        }

        // Members are destroyed from the bottom up, so the image store outlives the library, the
        // desktop and the page.
        kstest::ScopedImageStore images;
        LibraryRig library;
        kstest::HeadlessDesktopComponent desktop { 1000, 800 };
        std::unique_ptr<KSLibraryPanel> page;
        FakeChooser* chooser = nullptr;
    };

    // There is no source component and the position is zero, so whatever a target decides here
    // rests on the description alone.
    juce::DragAndDropTarget::SourceDetails drag (const juce::var& description)  { return { description, nullptr, {} }; }

    // Builds the description of a drag from the preset list: an array with one text per row. A
    // preset row is the letter p and the preset's id, so pUKick stands for UKick, the user preset
    // in Kick.ksp.
    juce::var rows (std::initializer_list<const char*> texts)
    {
        juce::Array<juce::var> list;

        for (auto* t : texts)
            list.add (juce::var (t));

        return list;
    }

    // Lies beside the presets folder and not inside it, so pictures and pack files written here
    // don't turn up among the presets.
    juce::File scratchFolder()  { return presetsFolder().getSiblingFile ("scratch"); }

    // Makes the folders above the file but not the file itself. Tests count on that for results
    // such as missing.png, and for names with a folder in them such as out/alpha.ospack.
    juce::File scratch (const juce::String& name)
    {
        const auto file = scratchFolder().getChildFile (name);
        file.getParentDirectory().createDirectory();
        return file;
    }

    // Writes a PNG of one colour with a white ellipse. The ellipse is inset by a quarter of the
    // height on each side: at 300 by 200 that is 50, which leaves 200 by 100.
    juce::File writePicture (const juce::String& name, juce::Colour colour, int width = 300, int height = 200)
    {
        juce::Image picture (juce::Image::ARGB, width, height, true);
        juce::Graphics g (picture);
        g.fillAll (colour);
        g.setColour (juce::Colours::white);
        g.fillEllipse (picture.getBounds().toFloat().reduced ((float) height / 4.0f));
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (picture, out);
        const auto file = scratch (name);
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    /** A click as the framework delivers a triggered one: posted. */
    void click (juce::Button& button)
    {
        button.triggerClick();
        pump();
    }

    // Hands the key straight to the editor, so the press doesn't depend on where the keyboard
    // focus is.
    void press (juce::TextEditor& editor, int key)
    {
        editor.keyPressed (juce::KeyPress (key));
        pump(); // the editor posts Return, Escape and focus loss to itself
    }

    /** Opens an editor with its button, types into it and presses Return. */
    void typeAndReturn (KSDrawableButton& button, juce::TextEditor& editor, const juce::String& text)
    {
        button.triggerClick();
        // The click is only posted, so the editor isn't open until the loop has run. Setting the
        // text replaces what the editor held, and it is Return that commits it.
        pump();
        ASSERT_TRUE (editor.isVisible());
        editor.setText (text, true);
        press (editor, juce::KeyPress::returnKey);
    }
} // namespace

//==============================================================================
TEST (KSLibraryPacks, treeRowsFollowThePacksAndChooseTheirFolder)
{
    PacksRig rig;
    auto& p = *rig.page;
    rig.addPack ("Alpha", { "UKick", "UHat" });
    rig.addPack ("Thirty Characters Long Name XY");
    rig.show (Folder::All);

    ASSERT_EQ (p.packsItem->getNumSubItems(), 4);
    // Two packs give four rows: a 5 for each pack, 18 for the row that makes a new one and 19 for
    // the import row.
    const int kinds[] = { 5, 5, 18, 19 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (rig.packRow (i).kind, kinds[i]) << i;

    // The name has 30 characters and is cut to its first 26 with two dots after them, whereas the
    // one of 27 below stays whole. Only the shown text is shortened; the row's own text keeps the
    // full name.
    EXPECT_EQ (Item::displayText (rig.packRow (1).text), "Thirty Characters Long Nam..");
    EXPECT_EQ (Item::displayText ("Exactly twenty-seven chars!"), "Exactly twenty-seven chars!");

    // Only folders are chosen: not the root, "Packs" or the import row.
    EXPECT_FALSE (p.rootItem->canBeSelected());
    EXPECT_FALSE (p.packsItem->canBeSelected());
    EXPECT_FALSE (rig.packRow (3).canBeSelected());
    EXPECT_NE (rig.componentOf<ImportButton> (rig.packRow (3)), nullptr);

    // Selecting with a notification takes the path of a user's click, so the library's folder
    // follows. The header then shows an empty form in which only the author is filled in, with the
    // system's full user name.
    rig.packRow (2).setSelected (true, true, juce::sendNotification);
    pump();
    EXPECT_EQ (rig.presets().getBrowserFolder(), Folder::Pack);
    EXPECT_EQ (rig.presets().getBrowserPackIndex(), -1);
    ASSERT_TRUE (rig.header().isVisible());
    EXPECT_EQ (rig.header().nameEditor->getText(), "");
    EXPECT_EQ (rig.header().authorEditor->getText(), juce::SystemStats::getFullUserName());
    EXPECT_EQ (rig.header().descriptionEditor->getText(), "");

    // A press on a pack row's own component chooses its pack.
    auto& alpha = rig.packComponent (0);
    EXPECT_EQ (alpha.getComponentID(), "pack");
    alpha.mouseDown (widgettest::mouseAt (alpha, { 5.0f, 5.0f }));
    pump();
    EXPECT_EQ (rig.presets().getBrowserPackIndex(), 0);
    EXPECT_EQ (rig.header().nameEditor->getText(), "Alpha");
    EXPECT_EQ (rig.header().authorEditor->getText(), "Ann");
    // The pack was given Kick before Hat, and the list shows them the other way round.
    EXPECT_EQ (librarytest::rowIds (*p.presetList), (std::vector<std::string> { "UHat", "UKick" }));

    // The buttons: erase ends half a row height before the end, export directly left of it.
    const int h = alpha.getHeight();
    EXPECT_EQ (h, 40);
    // With h at 40, erase starts 60 before the right edge and export 100 before it, each a square
    // as high as the row.
    EXPECT_EQ (alpha.eraseButton->getBounds(), juce::Rectangle<int> (alpha.getWidth() - h / 2 - h, 0, h, h));
    EXPECT_EQ (alpha.exportButton->getBounds(), juce::Rectangle<int> (alpha.getWidth() - h / 2 - 2 * h, 0, h, h));

    // A rebuild keeps the shown pack's row selected.
    p.packsUpdated();
    EXPECT_TRUE (rig.packRow (0).isSelected());

    // The rows grow with the page.
    p.setSize (1200, 900);
    pump();
    // The row height is a twentieth of the page height: 40 at 800 and 45 at 900. The component is
    // fetched again because the resize made a new one.
    EXPECT_EQ (rig.packRow (0).getItemPosition (false).getHeight(), 45);
    EXPECT_EQ (rig.packComponent (0).getHeight(), 45);
}

TEST (KSLibraryPacks, dropMovesPresetsBetweenPacksAndIsRefusedOnTheShownPack)
{
    PacksRig rig;
    auto& p = *rig.page;
    rig.addPack ("A", { "UKick", "UHat", "USnare" });
    rig.addPack ("B");
    rig.show (Folder::Pack, 0);
    ASSERT_EQ (librarytest::rowIds (*p.presetList).size(), 3u);

    // B is the target while A is shown. That matters because the shown pack refuses drops, as the
    // last part of the test checks.
    auto& b = rig.packComponent (1);
    const auto twoRows = drag (rows ({ "pUKick", "pUHat" }));
    ASSERT_TRUE (b.isInterestedInDragSource (twoRows));
    // JUCE may send no exit after a drop, so the drop itself has to clear the hover mark that the
    // enter has set.
    b.itemDragEnter (twoRows);
    EXPECT_TRUE (rig.packRow (1).dropHover);
    b.itemDropped (twoRows);
    EXPECT_FALSE (rig.packRow (1).dropHover);

    const auto& packs = rig.presets().getPacks();
    EXPECT_EQ (packs[1]->presets, (KSPresetManager::PresetList { "UHat", "UKick" }));
    EXPECT_EQ (packs[0]->presets, KSPresetManager::PresetList { "USnare" });
    // The shown pack's list follows at once.
    EXPECT_EQ (librarytest::rowIds (*p.presetList), std::vector<std::string> { "USnare" });

    // Refused: onto the shown pack, and anything that is not an array of preset rows.
    auto& a = rig.packComponent (0);
    // The description is a valid preset row, so the refusal can only come from A being the shown
    // pack.
    EXPECT_FALSE (a.isInterestedInDragSource (drag (rows ({ "pUSnare" }))));
    // In turn a plain text instead of an array, an empty array, a row that doesn't begin with the
    // preset letter, and no value at all.
    for (const auto& description : { juce::var ("pUKick"), rows ({}), rows ({ "rd1" }), juce::var() })
        EXPECT_FALSE (b.isInterestedInDragSource (drag (description))) << description.toString();

    // Dropped although the target has just refused this kind of description: itemDropped has to
    // check for itself and must not rely on having been asked first.
    b.itemDropped (drag (juce::var ("pUSnare")));
    EXPECT_EQ (packs[0]->presets, KSPresetManager::PresetList { "USnare" });
}

TEST (KSLibraryPacks, headerLayoutAtThePageSizeAndAtNothing)
{
    PacksRig rig;
    auto& header = rig.header();
    rig.show (Folder::Pack, -1);
    // This rectangle is relative to the page; those of the children below are relative to the
    // header.
    ASSERT_EQ (header.getBounds(), juce::Rectangle<int> (304, 80, 693, 200));

    EXPECT_EQ (header.background->getBounds(), juce::Rectangle<int> (0, 0, 693, 200));
    EXPECT_EQ (header.packImage->getBounds(), juce::Rectangle<int> (30, 30, 143, 140));
    EXPECT_EQ (header.addImageButton->getBounds(), juce::Rectangle<int> (41, 40, 120, 120));
    // The button spans 133 to 193 across and 10 to 70 down, so it lies over the picture's top
    // right corner at 173, 30.
    EXPECT_EQ (header.removeImageButton->getBounds(), juce::Rectangle<int> (133, 10, 60, 60));
    EXPECT_EQ (header.labelHeight, 15);
    EXPECT_EQ (header.nameEditor->getBounds(), juce::Rectangle<int> (207, 45, 456, 18));
    EXPECT_EQ (header.authorEditor->getBounds(), juce::Rectangle<int> (207, 92, 456, 18));
    EXPECT_EQ (header.descriptionEditor->getBounds(), juce::Rectangle<int> (207, 138, 456, 56));
    EXPECT_EQ (header.nameEditButton->getBounds(), juce::Rectangle<int> (317, 15, 45, 45));

    // The children are placed from the header's size, and a page can be laid out before it has
    // one. Every child must then end up empty, with no fixed margin leaving a rectangle behind.
    header.setSize (0, 0);
    for (auto* child : header.getChildren())
        EXPECT_TRUE (child->getBounds().isEmpty()) << child->getBounds().toString();
}

TEST (KSLibraryPacks, headerImageButtonsAndTheImageChooser)
{
    PacksRig rig;
    auto& header = rig.header();
    rig.addPack ("Alpha");
    rig.show (Folder::Pack, 0);

    EXPECT_TRUE (header.addImageButton->isVisible());
    EXPECT_FALSE (header.removeImageButton->isVisible());

    // A click on the picture area opens the dialog, also with the add button hidden.
    header.mouseDown (widgettest::mouseAt (*header.packImage, { 3.0f, 3.0f }));
    pump();
    ASSERT_EQ (rig.chooser->requests.size(), 1u);
    const auto request = rig.chooser->requests.back();
    EXPECT_EQ (request.title, "Load image for pack [Alpha]..");
    EXPECT_EQ (request.filePatterns, "*.jpg;*.jpeg;*.gif;*.png");
    EXPECT_EQ (request.initialFileOrDirectory, rig.page->lastImageFolder);
    EXPECT_EQ (request.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

    // Cancelled, a folder or a missing file: nothing.
    const auto folderBefore = rig.page->lastImageFolder;
    // Each result answers a dialog of its own, opened by the click in the loop.
    for (const auto& result : { juce::URL(), juce::URL (scratchFolder()), juce::URL (scratch ("missing.png")) })
    {
        click (*header.addImageButton);
        rig.chooser->answer (result);
    }
    // Gives a load that was started by mistake time to arrive; without the wait the checks below
    // could pass too early.
    pump (50);
    EXPECT_EQ (rig.page->lastImageFolder, folderBefore);
    EXPECT_FALSE (header.packImage->getImage().isValid());

    const auto picture = writePicture ("cover.png", juce::Colours::teal);
    click (*header.addImageButton);
    rig.chooser->answer (picture);
    // The answer returns before the picture is there, so the test waits for it to reach the header
    // before it checks the pack and the buttons.
    ASSERT_TRUE (pumpUntil ([&] { return header.packImage->getImage().isValid(); }));
    EXPECT_EQ (rig.page->lastImageFolder, picture.getParentDirectory());
    EXPECT_TRUE (rig.presets().getPacks()[0]->imageData.isValid());
    EXPECT_FALSE (header.addImageButton->isVisible());
    EXPECT_TRUE (header.removeImageButton->isVisible());

    // Choosing any folder row brings the buttons up to date too.
    header.removeImageButton->setVisible (false);
    // The button was hidden by hand and the pack still has its picture, so only this callback can
    // bring it back.
    rig.packRow (0).itemSelectionChanged (true);
    EXPECT_TRUE (header.removeImageButton->isVisible());

    click (*header.removeImageButton);
    EXPECT_FALSE (header.packImage->getImage().isValid());
    EXPECT_FALSE (rig.presets().getPacks()[0]->imageData.isValid());
    EXPECT_TRUE (header.addImageButton->isVisible());
    EXPECT_FALSE (header.removeImageButton->isVisible());

    // For a pack still to be made the picture waits and goes with the pack when it is made.
    rig.show (Folder::Pack, -1);
    click (*header.addImageButton);
    EXPECT_EQ (rig.chooser->requests.back().title, "Load image for pack [].."); // the empty name
    rig.chooser->answer (writePicture ("new.png", juce::Colours::orange));
    ASSERT_TRUE (pumpUntil ([&] { return header.packImage->getImage().isValid(); }));
    EXPECT_TRUE (rig.presets().getPacks()[0]->imageData.isNull()); // not Alpha's
    // Return in the name editor makes the pack, and that is the moment when the waiting picture
    // passes to it.
    typeAndReturn (*header.nameEditButton, *header.nameEditor, "Fresh");
    ASSERT_EQ (rig.presets().getPacks().size(), 2u);
    EXPECT_TRUE (rig.presets().getPacks()[1]->imageData.isValid());
    // The pack keeps the picture's file name without its extension: new.png becomes new.
    EXPECT_EQ (rig.presets().getPacks()[1]->image, "new");
    EXPECT_TRUE (rig.presets().pendingPackImage.isEmpty());

    // A picture that arrives after the page has gone lands in the library's own memory.
    rig.show (Folder::Pack, -1);
    click (*header.addImageButton);
    rig.chooser->answer (writePicture ("late.png", juce::Colours::red));
    // The chooser, the header and the rows go with the page, so from here on only the library may
    // be asked.
    rig.page.reset();
    ASSERT_TRUE (pumpUntil ([&] { return rig.presets().pendingPackImageData.isValid(); }));
}

TEST (KSLibraryPacks, renameRulesTrimCompareExactlyAndPutTheNameBack)
{
    struct Case
    {
        const char* typed;
        const char* stored;  // the pack's name afterwards
        bool refused;        // popup 4 with the trimmed name
    };

    const Case cases[] = {
        { "  Gamma  ", "Gamma", false },
        { "alpha", "alpha", false }, // another case is another name
        { "", "Alpha", false },
        { "   ", "Alpha", false },
        { "Alpha", "Alpha", false },
        { " Beta ", "Alpha", true },
    };

    // Each case gets a rig of its own, because a rename that succeeds would change the names the
    // next case starts from.
    for (const auto& c : cases)
    {
        PacksRig rig;
        auto& header = rig.header();
        rig.addPack ("Alpha");
        rig.addPack ("Beta");
        rig.show (Folder::Pack, 0);
        // Starts from an empty queue, so that a popup found later comes from the rename.
        rig.popups().clear();

        typeAndReturn (*header.nameEditButton, *header.nameEditor, c.typed);

        // Return closes the editor in every case, also when the name is refused or unchanged.
        EXPECT_FALSE (header.nameEditor->isVisible()) << c.typed;
        EXPECT_EQ (rig.presets().getPacks()[0]->name, c.stored) << c.typed;
        EXPECT_EQ (header.nameEditor->getText(), c.stored) << c.typed;
        EXPECT_EQ (static_cast<Item*> (rig.page->packsItem->getSubItem (0))->text, c.stored) << c.typed;

        if (c.refused)
        {
            ASSERT_EQ (rig.popupTypes(), std::vector<KSPopupType> { KSPopupType::packAlreadyExists }) << c.typed;
            // The popup names the trimmed text, Beta, and not the text with blanks as it was
            // typed.
            EXPECT_EQ (rig.popups().front().text, "Beta");
        }
        else
        {
            EXPECT_TRUE (rig.popups().empty()) << c.typed;
        }
    }
}

TEST (KSLibraryPacks, authorAndDescriptionCommitEscapeRestoresAndTheLimitsHold)
{
    PacksRig rig;
    auto& header = rig.header();
    rig.addPack ("Alpha");
    rig.show (Folder::Pack, 0);
    const auto& pack = *rig.presets().getPacks()[0];

    typeAndReturn (*header.authorEditButton, *header.authorEditor, " Bo ");
    EXPECT_EQ (pack.author, " Bo "); // as typed
    typeAndReturn (*header.descriptionEditButton, *header.descriptionEditor, "Dark and slow.");
    EXPECT_EQ (pack.description, "Dark and slow.");

    // Escape hides the editor and puts the stored value back; the focus loss after it stores nothing.
    click (*header.authorEditButton);
    pump();
    EXPECT_TRUE (header.authorEditor->hasKeyboardFocus (true));
    header.authorEditor->setText ("Someone Else", true);
    press (*header.authorEditor, juce::KeyPress::escapeKey);
    // Takes the keyboard focus elsewhere, which commits an editor that is still open, as the
    // description shows below. After Escape the same loss must leave the stored author alone.
    rig.page->searchBox->editor->grabKeyboardFocus();
    pump();
    EXPECT_FALSE (header.authorEditor->isVisible());
    EXPECT_EQ (header.authorEditor->getText(), " Bo ");
    EXPECT_EQ (pack.author, " Bo ");

    // Losing the focus while open commits.
    click (*header.descriptionEditButton);
    pump();
    // No Return follows, so the focus loss alone has to store this text.
    header.descriptionEditor->setText ("Bright.", true);
    rig.page->searchBox->editor->grabKeyboardFocus();
    pump();
    EXPECT_FALSE (header.descriptionEditor->isVisible());
    EXPECT_EQ (pack.description, "Bright.");

    // What can be typed.
    header.authorEditor->setText ({}, false);
    // Text inserted at the caret passes the editor's input filter as typing does, which setText
    // doesn't. The editor is emptied first so that only the inserted text counts: of 31 letters 30
    // stay, and below 120 of 121.
    header.authorEditor->insertTextAtCaret (juce::String::repeatedString ("a", 31));
    EXPECT_EQ (header.authorEditor->getText().length(), 30);
    header.descriptionEditor->setText ({}, false);
    header.descriptionEditor->insertTextAtCaret (juce::String::repeatedString ("d", 121));
    EXPECT_EQ (header.descriptionEditor->getText().length(), 120);
    header.nameEditor->setText ({}, false);
    // The filter drops single characters and keeps the rest: the slash and the dot go, while the
    // blank, brackets, hyphen, digit and underscore stay.
    header.nameEditor->insertTextAtCaret ("Lo-Fi (v2)/Mix.One_");
    EXPECT_EQ (header.nameEditor->getText(), "Lo-Fi (v2)MixOne_");
}

TEST (KSLibraryPacks, newPackTakesTheFormTrimmedAndATakenNameIsRefused)
{
    PacksRig rig;
    auto& header = rig.header();
    rig.addPack ("Alpha");
    rig.show (Folder::Pack, -1);
    rig.popups().clear();
    EXPECT_TRUE (rig.packRow (1).isSelected()); // "Create New Pack +" follows the folder

    // Return in this editor makes no pack. The text stays in the form until a name is entered, and
    // it has to survive the refused name below.
    typeAndReturn (*header.descriptionEditButton, *header.descriptionEditor, "Bass hits.");
    EXPECT_EQ (rig.presets().getPacks()[0]->description, "Desc"); // no pack is shown: nothing stored

    // A taken name (once trimmed): popup 4, nothing added, only the name is emptied.
    typeAndReturn (*header.nameEditButton, *header.nameEditor, "  Alpha ");
    ASSERT_EQ (rig.popupTypes(), std::vector<KSPopupType> { KSPopupType::packAlreadyExists });
    EXPECT_EQ (rig.popups().front().text, "Alpha");
    EXPECT_EQ (rig.presets().getPacks().size(), 1u);
    EXPECT_EQ (header.nameEditor->getText(), "");
    EXPECT_EQ (header.descriptionEditor->getText(), "Bass hits.");

    // An empty name makes nothing.
    typeAndReturn (*header.nameEditButton, *header.nameEditor, "  ");
    EXPECT_EQ (rig.presets().getPacks().size(), 1u);

    // The name is what makes the pack. Its blanks are trimmed, and the author and description are
    // taken as the form holds them at that moment.
    typeAndReturn (*header.nameEditButton, *header.nameEditor, "  Low End  ");
    ASSERT_EQ (rig.presets().getPacks().size(), 2u);
    const auto& made = *rig.presets().getPacks()[1];
    EXPECT_EQ (made.name, "Low End");
    EXPECT_EQ (made.author, juce::SystemStats::getFullUserName());
    EXPECT_EQ (made.description, "Bass hits.");
    EXPECT_TRUE (made.presets.empty());

    // The page shows the new pack: its row is chosen, the header holds it.
    EXPECT_EQ (rig.presets().getBrowserPackIndex(), 1);
    EXPECT_EQ (rig.packRow (1).text, "Low End");
    EXPECT_TRUE (rig.packRow (1).isSelected());
    EXPECT_EQ (header.nameEditor->getText(), "Low End");

    // Escape in the new-pack form gives the form's own values back.
    rig.show (Folder::Pack, -1);
    click (*header.authorEditButton);
    pump();
    header.authorEditor->setText ("X", true);
    press (*header.authorEditor, juce::KeyPress::escapeKey);
    EXPECT_EQ (header.authorEditor->getText(), juce::SystemStats::getFullUserName());
}

TEST (KSLibraryPacks, importThroughTheChooserAsksBeforeReplacingUserPresets)
{
    PacksRig rig;
    auto& p = *rig.page;
    int finished = 0;
    // Counts import jobs that have ended, also one the user turned down. The export below isn't
    // counted: the count is still 0 after it. Setting this replaces any callback that was there
    // before.
    rig.presets().onPackJobFinished = [&finished] { ++finished; };

    // A pack file of the library's own making, holding "Kick".
    const auto index = rig.addPack ("Drums", { "UKick" });
    const auto file = scratch ("drums.ospack");
    // Atomic because the callback may run on another thread than the one that waits for it.
    std::atomic<bool> written { false };
    rig.presets().exportPack (index, file, [&written] { written = true; });
    ASSERT_TRUE (pumpUntil ([&] { return written.load(); }));
    // The false keeps the preset files, so Kick is still in the user folder and the import has
    // something to ask about.
    rig.presets().removePack (index, false);
    p.packsUpdated();

    rig.page->importPack();
    const auto request = rig.chooser->requests.back();
    EXPECT_EQ (request.title, "Import pack..");
    EXPECT_EQ (request.filePatterns, "*.ospack");
    EXPECT_EQ (request.initialFileOrDirectory, p.lastPackFolder);
    EXPECT_EQ (request.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

    // Cancelled, a folder named like a pack, a missing file, another machine's file: nothing.
    const auto folder = scratch ("folder.ospack");
    folder.createDirectory();
    const auto before = p.lastPackFolder;
    // Answers the dialog opened above. The loop after it opens a new one for each further result.
    rig.chooser->answer (juce::URL());
    for (const auto& result : { juce::URL (folder), juce::URL (scratch ("gone.ospack")), juce::URL ("https://example.com/a.ospack") })
    {
        p.importPack();
        rig.chooser->answer (result);
    }
    pump (100);
    EXPECT_EQ (p.lastPackFolder, before);
    EXPECT_EQ (finished, 0);
    EXPECT_TRUE (rig.popups().empty());

    // The user's "Kick" would be replaced: the page's popup asks, and No keeps everything.
    const auto kick = rig.presets().getUserFolder().getChildFile ("Kick.ksp");
    ASSERT_TRUE (rig.presets().savePreset ("UKick", { 7, 0, 0 })); // no longer the pack's copy
    // Holds the bytes of the changed Kick. After No the file must still equal them, and after Yes
    // it must differ, which shows that the pack's copy was written over it.
    juce::MemoryBlock own;
    kick.loadFileAsData (own);
    const auto bytesOfKick = [&kick] { juce::MemoryBlock b; kick.loadFileAsData (b); return b; };
    p.importPack();
    rig.chooser->answer (file);
    EXPECT_EQ (p.lastPackFolder, file.getParentDirectory());
    // The question comes from the running import and not from the answer itself, so the test waits
    // for the popup before it reads the queue.
    ASSERT_TRUE (pumpUntil ([&] { return ! rig.popups().empty(); }));
    ASSERT_EQ (rig.popupTypes(), std::vector<KSPopupType> { KSPopupType::presetOverwriteQuestion });
    EXPECT_EQ (rig.popups().front().text, "Kick");
    rig.answerPopup (0);
    EXPECT_EQ (finished, 1);
    EXPECT_TRUE (rig.presets().getPacks().empty());
    EXPECT_EQ (bytesOfKick(), own);

    // Yes: the pack comes in and the page shows it.
    p.importPack();
    rig.chooser->answer (file);
    ASSERT_TRUE (pumpUntil ([&] { return ! rig.popups().empty(); }));
    rig.answerPopup (1);
    // The count has to reach 2, because the import that was answered with No has ended too and
    // counted as the first.
    ASSERT_TRUE (pumpUntil ([&] { return finished == 2; }));
    ASSERT_EQ (rig.presets().getPacks().size(), 1u);
    EXPECT_NE (bytesOfKick(), own);
    EXPECT_EQ (rig.packRow (0).text, "Drums");
    EXPECT_TRUE (rig.packRow (0).isSelected());
    EXPECT_TRUE (rig.header().isVisible());
}

TEST (KSLibraryPacks, closingThePageWhileAnImportRunsLeavesTheImportToFinish)
{
    PacksRig rig;
    auto& presets = rig.presets();

    // A pack of 300 presets, so that the import is still extracting when the page closes.
    const auto kick = presets.getUserFolder().getChildFile ("Kick.ksp");
    KSPresetManager::PresetList ids;

    for (int i = 0; i < 300; ++i)
    {
        ASSERT_TRUE (kick.copyFileTo (presets.getUserFolder().getChildFile ("Big " + juce::String (i) + ".ksp")));
        ids.insert ("UBig " + juce::String (i));
    }

    // The files were copied past the library, so it has to read its folder again to know them
    // before they go into a pack.
    presets.updateContent();
    const auto index = rig.addPack ("Big", ids);
    const auto file = scratch ("big.ospack");
    std::atomic<bool> written { false };
    presets.exportPack (index, file, [&written] { written = true; });
    ASSERT_TRUE (pumpUntil ([&] { return written.load(); }, 60000));
    // Lets the export end completely before the next step removes the pack and the preset files it
    // was reading.
    presets.waitForBackgroundWork();
    // The true deletes the preset files as well. The import then has 300 files to write, which
    // keeps it busy, and none to ask about.
    presets.removePack (index, true);
    ASSERT_TRUE (presets.getPacks().empty());
    ASSERT_FALSE (presets.getUserFolder().getChildFile ("Big 0.ksp").exists());

    // The page goes as soon as the job has started: its callbacks are emptied while the pool
    // thread may be calling them.
    presets.importPack (juce::URL (file));
    const auto end = juce::Time::getMillisecondCounter() + 10000;

    // Sleeps instead of running the message loop, so that whatever the job posts for the page
    // stays undelivered until the page has gone. The time limit keeps a job that never starts from
    // hanging the test.
    while (presets.getPackJobProgress() < 0.1 && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);

    rig.page.reset();
    EXPECT_FALSE (static_cast<bool> (presets.onPackJobProgress));
    EXPECT_FALSE (static_cast<bool> (presets.onPackJobFinished));

    // The import ends without the page; what it posted for the page finds nothing.
    ASSERT_TRUE (pumpUntil ([&] { return presets.getPacks().size() == 1; }, 60000));
    // Delivers what is still in the queue for the closed page; a message that touched the page
    // would show up here.
    pump (50);
    EXPECT_EQ (presets.getPacks().front()->presets.size(), 300u);
    EXPECT_TRUE (presets.getUserFolder().getChildFile ("Big 299.ksp").existsAsFile());
}

TEST (KSLibraryPacks, exportThroughTheChooserAndTheProposedFileName)
{
    // Characters that don't belong in a file name are dropped, and a name with nothing left
    // becomes Pack: Night/Drive loses its slash, ../Up keeps Up, and two dots leave nothing.
    const std::pair<const char*, const char*> names[] = {
        { "Night Drive", "Night Drive" }, { "Night/Drive", "NightDrive" }, { "../Up", "Up" }, { "..", "Pack" }, { "", "Pack" },
    };
    for (const auto& [name, proposed] : names)
        EXPECT_EQ (KSLibraryPanel::proposedPackFileName (name), proposed) << name;

    PacksRig rig;
    auto& p = *rig.page;
    rig.addPack ("Alpha", { "UKick" });
    // Set by hand so that the folder proposed by the dialog is known. The proposed file is the
    // pack's name in it, without an extension.
    p.lastPackFolder = scratchFolder();

    click (*rig.packComponent (0).exportButton);
    const auto request = rig.chooser->requests.back();
    EXPECT_EQ (request.title, "Export pack Alpha..");
    EXPECT_EQ (request.initialFileOrDirectory, p.lastPackFolder.getChildFile ("Alpha"));
    EXPECT_EQ (request.filePatterns, "*.ospack");
    EXPECT_EQ (request.flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting);

    // A new file leaves the folder as it was; writing over an existing one moves it there.
    const auto fresh = scratch ("out/alpha.ospack");
    rig.chooser->answer (fresh);
    EXPECT_EQ (p.lastPackFolder, scratchFolder());
    ASSERT_TRUE (pumpUntil ([&] { return fresh.getSize() > 0; }));
    // A size above 0 shows only that something was written. The job has to end before the second
    // export goes to the same file.
    rig.presets().waitForBackgroundWork();

    click (*rig.packComponent (0).exportButton);
    rig.chooser->answer (fresh);
    EXPECT_EQ (p.lastPackFolder, fresh.getParentDirectory());

    // Cancelled: nothing. Answered after the rows were rebuilt: the row is gone, nothing.
    click (*rig.packComponent (0).exportButton);
    rig.chooser->answer (juce::URL());
    const auto late = scratch ("out/late.ospack");
    click (*rig.packComponent (0).exportButton);
    // Rebuilds the rows between the click and the answer, so the row that opened the dialog no
    // longer exists when the file is chosen.
    p.packsUpdated();
    rig.chooser->answer (late);
    pump (100);
    EXPECT_FALSE (late.exists());
    EXPECT_TRUE (rig.popups().empty());
}

TEST (KSLibraryPacks, deleteAsksAndNoKeepsThePresets)
{
    PacksRig rig;
    rig.addPack ("Alpha", { "UKick" });
    rig.addPack ("Beta", { "USnare" });
    // Beta is shown while Alpha is deleted, so the test also covers the shown pack changing its
    // index.
    rig.show (Folder::Pack, 1);
    rig.popups().clear();

    click (*rig.packComponent (0).eraseButton);
    ASSERT_EQ (rig.popupTypes(), std::vector<KSPopupType> { KSPopupType::packDeleteQuestion });
    EXPECT_EQ (rig.popups().front().text, "Alpha");
    rig.answerPopup (-1); // Cancel
    EXPECT_EQ (rig.presets().getPacks().size(), 2u);

    click (*rig.packComponent (0).eraseButton);
    rig.answerPopup (0); // No: the pack goes, its presets stay
    ASSERT_EQ (rig.presets().getPacks().size(), 1u);
    EXPECT_EQ (rig.presets().getUserPresets().count ("UKick"), 1u);
    // Beta, the row for a new pack and the import row.
    ASSERT_EQ (rig.page->packsItem->getNumSubItems(), 3);
    // The shown pack is still shown.
    EXPECT_EQ (rig.presets().getBrowserPackIndex(), 0);
    // Beta moved from index 1 to 0 when Alpha went. The selected row and the header have to move
    // with it, or the page would show another pack than the one it marks.
    EXPECT_TRUE (rig.packRow (0).isSelected());
    EXPECT_EQ (rig.header().nameEditor->getText(), "Beta");

    click (*rig.packComponent (0).eraseButton);
    rig.answerPopup (1); // Yes: with its presets
    EXPECT_TRUE (rig.presets().getPacks().empty());
    EXPECT_EQ (rig.presets().getUserPresets().count ("USnare"), 0u);
    EXPECT_FALSE (rig.presets().getUserFolder().getChildFile ("Snare.ksp").exists());
    EXPECT_TRUE (rig.packRow (0).isSelected()); // "Create New Pack +"

    // An answer that comes after the row was rebuilt does nothing.
    rig.addPack ("Gamma");
    click (*rig.packComponent (0).eraseButton);
    rig.page->packsUpdated();
    rig.answerPopup (1);
    EXPECT_EQ (rig.presets().getPacks().size(), 1u);
}

//==============================================================================
namespace
{
    /** The popup host over an editor-coloured page, showing one message. */
    void addPopup (kstest::ContactSheet& sheet, const juce::String& caption, KSPopupType type, const juce::String& text)
    {
        // Lays each child over the whole page, so the popup host covers it.
        struct Page : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (KSColours::editorBackground); }
            void resized() override
            {
                for (auto* child : getChildren())
                    child->setBounds (getLocalBounds());
            }
        };

        KSDefaultLAF look;
        KSPopupController controller;
        Page page;
        page.setLookAndFeel (&look);
        page.setSize (1024, 768);
        auto host = std::make_unique<KSPopupComponent> (controller);
        page.addChildComponent (*host);
        // The host was added after the page got its size, so the layout has to be run once by hand
        // to give it bounds.
        page.resized();
        // The message is queued before the host is made visible, so that there is something to
        // show. Its callback is empty because nobody answers here.
        controller.add (type, text, {});
        host->setVisible (true);
        host->resized();
        // The picture has to be taken in this call, since the page and the host are gone when the
        // function returns.
        sheet.add (caption, page);
        // The host goes while the controller it was made with and the page it sits on are still
        // alive.
        host.reset();
        page.setLookAndFeel (nullptr);
    }
} // namespace

TEST (KSLibraryPacks, contactSheets)
{
    PacksRig rig;
    auto& p = *rig.page;
    auto& header = rig.header();
    rig.addPack ("Deep Techno Essentials", { "UKick", "UHat" });
    rig.addPack ("Lo-Fi Dreams");
    rig.addPack ("Thirty Characters Long Name XY");

    // A part of the page as it shows at 1000 x 800, and at twice that.
    const auto addArea = [&p] (kstest::ContactSheet& sheet, const juce::String& caption, juce::Rectangle<int> area) {
        sheet.add (caption, area.getWidth(), area.getHeight(), [&p, area] (juce::Graphics& g, int width, int) {
            // The sheet asks for the area once or more at a larger width. For the tree, 300 wide,
            // a width of 600 gives a scale of 2: the page becomes 2000 by 1600 and the part cut
            // out is 600 by 840 at 0, 160.
            const int scale = width / area.getWidth();
            p.setSize (1000 * scale, 800 * scale);
            pump();
            g.drawImageAt (kstest::ContactSheet::snapshot (p).getClippedImage (area * scale), 0, 0);
            // Put back to the base size so that the next picture and the later steps find the
            // usual layout.
            p.setSize (1000, 800);
            pump();
        });
    };
    const juce::Rectangle<int> tree (0, 80, 300, 420);

    {
        kstest::ContactSheet sheet ("KSLibraryPacks-tree");
        rig.show (Folder::Pack, 1);
        // An enter with no drop after it leaves the row in its hover state for the picture.
        rig.packComponent (0).itemDragEnter (drag (rows ({ "pUSnare" })));
        addArea (sheet, "a pack shown, another under a drag", tree);
        // A resize makes the rows' components anew: the one shown now takes the exit.
        rig.packComponent (0).itemDragExit (drag (rows ({ "pUSnare" })));
        rig.show (Folder::Pack, -1);
        addArea (sheet, "Create New Pack +", tree);
        rig.presets().setFavorite ("UKick", true);
        rig.show (Folder::Favorites);
        addArea (sheet, "Favorites (with one)", tree);
        EXPECT_TRUE (sheet.write().existsAsFile());
    }

    {
        kstest::ContactSheet sheet ("KSLibraryPacks-header");
        rig.show (Folder::Pack, -1);
        sheet.add ("new pack form (empty)", header);
        rig.show (Folder::Pack, 1);
        sheet.add ("pack without picture", header);

        rig.show (Folder::Pack, 0);
        rig.presets().setCurrentPackDescription ("Driving kicks, rolling hats and dark stabs for late-night warehouse sets. "
                                                 "Tempo 128 to 134.");
        rig.presets().setCurrentPackAuthor ("Mara Quell");
        click (*header.addImageButton);
        rig.chooser->answer (writePicture ("cover.png", juce::Colour (0xff3b6ea8), 400, 300));
        ASSERT_TRUE (pumpUntil ([&] { return header.packImage->getImage().isValid(); }));
        // The author and description went into the library and not through the header's editors,
        // so the pack is shown once more before its picture is taken.
        rig.show (Folder::Pack, 0);
        sheet.add ("pack filled, with picture", header);

        click (*header.nameEditButton);
        pump();
        sheet.add ("name editor open", header);
        // Closes the name editor without storing, so that the next picture has only the
        // description editor open.
        press (*header.nameEditor, juce::KeyPress::escapeKey);
        click (*header.descriptionEditButton);
        pump();
        sheet.add ("description editor open", header);
        press (*header.descriptionEditor, juce::KeyPress::escapeKey);
        EXPECT_TRUE (sheet.write().existsAsFile());
    }

    {
        kstest::ContactSheet sheet ("KSLibraryPacks-page");
        sheet.add ("page showing a pack", p);
        EXPECT_TRUE (sheet.write().existsAsFile());
    }

    {
        kstest::ContactSheet failures ("KSLibraryPacks-popups-1-4");
        addPopup (failures, "1 image", KSPopupType::packImageLoadFailed, {});
        addPopup (failures, "2 import", KSPopupType::packImportFailed, {});
        addPopup (failures, "3 export", KSPopupType::packExportFailed, {});
        addPopup (failures, "4 name taken", KSPopupType::packAlreadyExists, "Deep Techno Essentials");
        EXPECT_TRUE (failures.write().existsAsFile());

        kstest::ContactSheet questions ("KSLibraryPacks-popups-17-18");
        addPopup (questions, "17 import replaces", KSPopupType::presetOverwriteQuestion, "Kick, Snare");
        addPopup (questions, "18 delete", KSPopupType::packDeleteQuestion, "Deep Techno Essentials");
        EXPECT_TRUE (questions.write().existsAsFile());
    }
}
