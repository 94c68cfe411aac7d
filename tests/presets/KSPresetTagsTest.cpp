/*
 * Exercises KSPresetManager's genre tags and its library file of favourites, smart presets and
 * packs, against real files on disk. Each test builds a Rig, changes something through the library
 * or by rewriting a file, and then compares the lists in memory, the announcements the listener
 * gathered and the text on disk. Taking the announcements or popups also empties them, so a test
 * takes them once before the step it wants to judge. The library file is written in the
 * background, so waitForBackgroundWork() has to come before a look at it. A file changed by hand
 * counts only after updateContent() or updateUserPresets() has read it.
 */
#include "PresetTestSupport.h"

using namespace presettest;

namespace
{
    juce::File userFile (const juce::String& name)  { return presetsFolder().getChildFile ("User/" + name + ".ksp"); }

    // Copies the tags with their selected flags in the order the library yields them, so a
    // comparison with a literal vector checks the order as well as the content.
    std::vector<std::pair<int, bool>> tagsOf (const KSPresetManager& library)
    {
        std::vector<std::pair<int, bool>> tags;

        for (const auto& [tag, selected] : library.getGenreRandomTags())
            tags.emplace_back (tag, selected);

        return tags;
    }

    /** User presets "A" (tags 1, 2), "B" (3) and "C" (4, 255), rescanned. */
    struct TagRig : Rig
    {
        // The saves use EXPECT because GoogleTest's ASSERT macros return from the function, which
        // a constructor does not allow. The final take() throws away what the saves and the scan
        // announced, so each test starts with an empty listener.
        TagRig()
        {
            EXPECT_TRUE (library().savePreset ("UA", { 1, 2, 0 }));
            EXPECT_TRUE (library().savePreset ("UB", { 3, 0, 0 }));
            EXPECT_TRUE (library().savePreset ("UC", { 4, 255, 0 }));
            library().updateContent();
            listener.take();
        }
    };

    const juce::String libraryHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
}

//==============================================================================
TEST (KSPresetTags, favourites_announceAndWriteOnlyAChange)
{
    Rig rig;
    auto& library = rig.library();
    rig.listener.take();

    // UX is no favourite yet, so clearing it changes nothing. The wait makes the missing file
    // meaningful: without it, a write could still be on its way.
    library.setFavorite ("UX", false);
    library.waitForBackgroundWork();
    EXPECT_TRUE (rig.listener.take().empty());
    EXPECT_FALSE (library.getLibraryFile().exists());

    // The second call repeats the state the first one set, so two calls give a single
    // announcement.
    library.setFavorite ("UX", true);
    library.setFavorite ("UX", true);
    EXPECT_EQ (rig.listener.take(), std::vector<std::string> { "favorites" });
    library.waitForBackgroundWork();
    EXPECT_TRUE (library.getLibraryFile().loadFileAsString().contains ("<F>UX</F>"));
}

TEST (KSPresetTags, collectingFindsEveryTagButNoneAndAnUnreadablePresetAddsNothing)
{
    TagRig rig;
    // The saved slots hold 1, 2, 0, 3, 0, 0, 4, 255 and 0. Both 0 and 255 stand for no tag, which
    // leaves 1 to 4, none of them selected.
    EXPECT_EQ (tagsOf (rig.library()), (std::vector<std::pair<int, bool>> { { 1, false }, { 2, false }, { 3, false }, { 4, false } }));

    // A damaged preset queues its popup and contributes no tags, not even the ones read
    // before it; rescanning the same tags announces nothing.
    userFile ("Broken").replaceWithText ("broken");
    rig.library().updateUserPresets();
    EXPECT_EQ (tagsOf (rig.library()).size(), 4u);
    EXPECT_EQ (rig.takePopups(), std::vector<int> { 6 });
    EXPECT_TRUE (rig.listener.take().empty());
}

TEST (KSPresetTags, theSelectionHoldsAtMostThreeTagsAndTheLastDeselectSwitchesOff)
{
    TagRig rig;
    auto& library = rig.library();

    // The first selected tag also switches the randomisation on, and that is announced ahead of
    // the selection itself.
    library.toggleGenreRandomTag (1, true);
    EXPECT_EQ (rig.listener.take(), (std::vector<std::string> { "enabled(true)", "selection" }));
    library.toggleGenreRandomTag (2, true);
    library.toggleGenreRandomTag (3, true);
    rig.listener.take();

    library.toggleGenreRandomTag (4, true);   // a fourth: refused, only announced
    EXPECT_EQ (rig.listener.take(), std::vector<std::string> { "selection" });
    EXPECT_EQ (library.getSelectedGenreTagList(), (std::vector<std::uint8_t> { 1, 2, 3 }));

    library.toggleGenreRandomTag (9, false);   // no preset carries it
    EXPECT_TRUE (rig.listener.take().empty());

    // Clearing 1 and 2 leaves 3 selected, so these announcements are dropped and only the last
    // deselect is judged. It reports the switch-off before the selection.
    library.toggleGenreRandomTag (1, false);
    library.toggleGenreRandomTag (2, false);
    rig.listener.take();
    library.toggleGenreRandomTag (3, false);
    EXPECT_EQ (rig.listener.take(), (std::vector<std::string> { "enabled(false)", "selection" }));
    EXPECT_FALSE (library.isGenreRandomizationEnabled());

    // The randomisation can be switched on directly while no tag is selected. The repeated call is
    // no change and stays silent.
    library.setGenreRandomizationEnabled (true);
    library.setGenreRandomizationEnabled (true);
    EXPECT_EQ (rig.listener.take(), std::vector<std::string> { "enabled(true)" });
}

TEST (KSPresetTags, retaggingRewritesTheFileInPlaceAndDropsATagNoPresetCarriesAnyMore)
{
    TagRig rig;
    auto& library = rig.library();
    library.toggleGenreRandomTag (3, true);
    // Preloading comes before the listener is emptied, so nothing it announces can mix with the
    // list expected after the retagging.
    ASSERT_TRUE (library.preloadPreset ("UB"));
    rig.listener.take();

    EXPECT_TRUE (library.presetHasTag ("UB", 3));
    ASSERT_TRUE (library.setTagsForPreset ("UB", { 6, 0, 0 }));
    EXPECT_FALSE (library.presetHasTag ("UB", 3));
    EXPECT_TRUE (library.presetHasTag ("UB", 6));

    // Tag 3 is gone, and with it the only selected tag.
    EXPECT_EQ (tagsOf (library), (std::vector<std::pair<int, bool>> { { 1, false }, { 2, false }, { 4, false }, { 6, false } }));
    EXPECT_FALSE (library.isGenreRandomizationEnabled());
    EXPECT_EQ (rig.listener.take(), (std::vector<std::string> { "enabled(false)", "tags" }));

    // The rest of the preset is untouched: it loads as before.
    library.loadPreset ("UB", KSPresetManager::LoadingMode::Normal);
    EXPECT_TRUE (rig.takePopups().empty());
}

TEST (KSPresetTags, retaggingAFileThatCannotBeReadOrUpdatedChangesNothing)
{
    TagRig rig;
    auto& library = rig.library();
    userFile ("Text").replaceWithText ("not a preset");

    // A preset without genre tags: "element not found".
    juce::MemoryBlock bare;
    {
        // The inner scope matters: a MemoryOutputStream may leave its block larger than the data
        // until it is flushed or destroyed, so the size of the block is right only after the
        // closing brace.
        juce::MemoryOutputStream stream (bare, false);
        auto root = tarn::createRootWriter (stream);
        root.addProperty (KSPresetFileIds::presetComplexity, std::uint8_t { 1 });
        root.close();
    }
    userFile ("Bare").replaceWithData (bare.getData(), bare.getSize());

    // Four ways to fail: no file, a file that is not a preset, a preset without tags, and an id
    // with a path in it. The last leads back to A, which exists and has tags, so it is the form of
    // the id that gets it refused.
    for (const auto* id : { "UMissing", "UText", "UBare", "U../User/A" })
    {
        // (As text: a missing file gives an empty block, which MemoryBlock cannot compare.)
        const auto before = fileBytes (userFile (KSPresetManager::nameOf (id))).toBase64Encoding();
        EXPECT_FALSE (library.setTagsForPreset (id, { 9, 9, 9 })) << id;
        EXPECT_EQ (fileBytes (userFile (KSPresetManager::nameOf (id))).toBase64Encoding(), before) << id;
        EXPECT_FALSE (library.presetHasTag (id, 9)) << id;
    }

    // Each refusal is reported (popup 7), so the views that asked keep the stored tags.
    EXPECT_EQ (rig.takePopups(), (std::vector<int> { 7, 7, 7, 7 }));
}

//==============================================================================
TEST (KSPresetTags, theLibraryFileIsWrittenInItsExactForm)
{
    Rig rig;
    auto& library = rig.library();
    library.setFavorite ("UOne", true);
    library.waitForBackgroundWork();

    // Pins the whole text: CRLF line ends, a blank line after the declaration, two spaces per
    // level, and groups without entries written as self-closing elements instead of being left
    // out.
    EXPECT_EQ (library.getLibraryFile().loadFileAsString(),
               libraryHeader
                   + "<kestrova.ostrel4_PresetLibrary>\r\n"
                     "  <Favorite>\r\n"
                     "    <F>UOne</F>\r\n"
                     "  </Favorite>\r\n"
                     "  <Smart/>\r\n"
                     "  <Packs/>\r\n"
                     "</kestrova.ostrel4_PresetLibrary>\r\n");

    library.setFavorite ("UOne", false);
    library.waitForBackgroundWork();
    EXPECT_TRUE (library.getLibraryFile().loadFileAsString().contains ("<Favorite/>"));
}

TEST (KSPresetTags, readingTheLibraryDropsStalePackEntriesUnsafeIdsAndUnsafeImages)
{
    Rig rig;
    auto& library = rig.library();
    ASSERT_TRUE (library.savePreset ("UKept", {}));
    presetsFolder().getChildFile ("ImageCache/cover.png").replaceWithText ("not really a picture");
    // This file really exists one level above ImageCache, so "../outside" is turned down for
    // leaving the folder and not for want of a picture.
    presetsFolder().getChildFile ("outside.png").replaceWithText ("x");

    // The root and "favorite" differ in case from what the library writes, and the second pack is
    // called "Anything". Both are still read, so the case of these names and the name of a pack
    // element do not matter.
    library.getLibraryFile().replaceWithText (
        "<KESTROVA.OSTREL4_PRESETLIBRARY>"
        "<favorite><F>UKept</F><F>UNot there yet</F><F>U../escape</F><F>U.hidden</F><F>U.</F></favorite>"
        "<Smart><S>FZero State</S></Smart>"
        "<Packs>"
        "<Pack name=\"One\" author=\"Me\" description=\"D\" image=\"cover\"><P>UKept</P><P>UStale</P></Pack>"
        "<Anything name=\"Two\" image=\"../outside\"><P>U../User/Kept</P></Anything>"
        "</Packs>"
        "</KESTROVA.OSTREL4_PRESETLIBRARY>");

    library.updateContent();

    // A favourite may name a preset that does not exist, while a pack entry may not: "UNot there
    // yet" stays here, but UStale is dropped from its pack below. Ids whose name starts with a dot
    // are left out.
    EXPECT_EQ (library.getFavoritePresets(), (KSPresetManager::PresetList { "UKept", "UNot there yet" }));
    EXPECT_EQ (library.getSmartPresets(), KSPresetManager::PresetList { "FZero State" });
    ASSERT_EQ (library.getPacks().size(), 2u);
    const auto& one = *library.getPacks()[0];
    EXPECT_EQ (one.name, "One");
    EXPECT_EQ (one.author, "Me");
    // The image name is kept although cover.png holds plain text, so reading the library does not
    // depend on the picture being decodable.
    EXPECT_EQ (one.image, "cover");
    EXPECT_EQ (one.presets, KSPresetManager::PresetList { "UKept" });
    EXPECT_EQ (library.getPacks()[1]->image, "");
    // The entry "U../User/Kept" would lead to an existing preset, yet it is dropped because of its
    // path. The pack itself remains, with no presets and no image.
    EXPECT_TRUE (library.getPacks()[1]->presets.empty());

    // The smart list is read into memory for the smart randomiser.
    library.waitForBackgroundWork();
    const auto smart = rig.model().getSmartListContentCache().getContent();
    ASSERT_EQ (smart->size(), 1u);
    EXPECT_EQ ((*smart)[0].name, "Factory/Zero State");

    // The next write leaves the stale entry out.
    library.setFavorite ("UNew", true);
    library.waitForBackgroundWork();
    const auto written = library.getLibraryFile().loadFileAsString();
    EXPECT_TRUE (written.contains ("<Pack name=\"One\" author=\"Me\" description=\"D\" image=\"cover\">\r\n      <P>UKept</P>\r\n    </Pack>"));
    EXPECT_FALSE (written.contains ("UStale"));
}

TEST (KSPresetTags, aLibraryWithAnotherRootOrNoFileLeavesTheListsAlone)
{
    Rig rig;
    auto& library = rig.library();
    library.setFavorite ("UKeep", true);
    library.waitForBackgroundWork();

    // Neither text is a library, so the favourite from before must survive the reading.
    for (const auto* text : { "<Other><Favorite/></Other>", "not xml at all" })
    {
        library.getLibraryFile().replaceWithText (text);
        library.updateContent();
        EXPECT_EQ (library.getFavoritePresets(), KSPresetManager::PresetList { "UKeep" }) << text;
    }

    // With the right root and no children the file is a valid, empty library, so this time the
    // favourites are cleared.
    library.getLibraryFile().replaceWithText ("<kestrova.ostrel4_PresetLibrary/>");
    library.updateContent();
    EXPECT_TRUE (library.getFavoritePresets().empty());
}

TEST (KSPresetTags, aLibraryFileTheXmlParserWouldHangOnIsRefusedReportedAndKept)
{
    Rig rig;
    auto& library = rig.library();
    library.setFavorite ("UKeep", true);
    library.waitForBackgroundWork();

    // Texts JUCE 7.0.5's parser loops on for ever or reads past: a processing instruction
    // inside an element, a declaration in the wrong place, invalid UTF-8, a "<!" construct.
    const std::vector<std::string> damaged {
        "<F><?a?>x</F>",
        "<kestrova.ostrel4_PresetLibrary><Favorite><F>UOne</F><?x y?></Favorite></kestrova.ostrel4_PresetLibrary>",
        "<kestrova.ostrel4_PresetLibrary>\xc3</kestrova.ostrel4_PresetLibrary>",
        "<!DOCTYPE x><kestrova.ostrel4_PresetLibrary/>",
        "not xml at all",
    };

    for (const auto& text : damaged)
    {
        const auto file = library.getLibraryFile();
        // Written as raw bytes with an explicit size, so that the invalid UTF-8 reaches the disk
        // unchanged.
        file.replaceWithData (text.data(), text.size());

        const auto kept = file.getSiblingFile ("library (unreadable).ksx");

        // The read runs in a child first: a parser that hangs fails here, within seconds.
        // The child moves the file aside on the disk both share: it is put back for this one.
        ASSERT_TRUE (finishesInChildProcess (10.0, [&library]
        {
            library.updateContent();
            return library.getFavoritePresets() == KSPresetManager::PresetList { "UKeep" };
        })) << text;

        // The move also proves that the child set the file aside, as moving a file that does not
        // exist fails.
        ASSERT_TRUE (kept.moveFileTo (file)) << text;
        library.updateContent();
        EXPECT_EQ (library.getFavoritePresets(), KSPresetManager::PresetList { "UKeep" }) << text;

        // Reported with the library's own popup, and kept aside for the user: the next write
        // of the library file cannot replace it.
        ASSERT_EQ (rig.popups().size(), 1u) << text;
        EXPECT_EQ (rig.popups().front().type, KSPopupType::blank) << text;
        EXPECT_TRUE (rig.popups().front().text.contains (kept.getFullPathName())) << text;
        // Emptied in each round, since the check above expects exactly one popup per damaged text.
        rig.popups().clear();

        juce::MemoryBlock keptBytes;
        ASSERT_TRUE (kept.loadFileAsData (keptBytes)) << text;
        EXPECT_EQ (keptBytes, juce::MemoryBlock (text.data(), text.size())) << text;
        EXPECT_FALSE (file.exists()) << text;

        // Two changes that cancel each other out: they cause writing, yet leave UKeep as the only
        // favourite, which the next round relies on.
        library.setFavorite ("UOther", true);
        library.setFavorite ("UOther", false);
        library.waitForBackgroundWork();
        EXPECT_TRUE (kept.existsAsFile()) << text;
        // The name of the kept file is the same in each round. Removing it ensures that the next
        // round finds its own copy and not this one.
        kept.deleteFile();
    }
}

TEST (KSPresetTags, renameAndRemoveReachEveryPackThatListsThePreset)
{
    Rig rig;
    auto& library = rig.library();
    ASSERT_TRUE (library.savePreset ("UShared", {}));
    ASSERT_TRUE (library.savePreset ("UOther", {}));
    library.getLibraryFile().replaceWithText (
        "<kestrova.ostrel4_PresetLibrary><Favorite><F>UShared</F></Favorite><Smart><S>UShared</S></Smart><Packs>"
        "<Pack name=\"A\"><P>UShared</P></Pack><Pack name=\"B\"><P>UOther</P><P>UShared</P></Pack>"
        "</Packs></kestrova.ostrel4_PresetLibrary>");
    library.updateContent();

    // The new id takes the old one's place in each list, so in pack B it stays second, after
    // UOther. The lists are right at once, without another updateContent().
    ASSERT_TRUE (library.renamePreset ("UShared", "URenamed"));
    EXPECT_EQ (library.getPacks()[0]->presets, KSPresetManager::PresetList { "URenamed" });
    EXPECT_EQ (library.getPacks()[1]->presets, (KSPresetManager::PresetList { "UOther", "URenamed" }));
    EXPECT_EQ (library.getSmartPresets(), KSPresetManager::PresetList { "URenamed" });

    library.removePreset ("URenamed", false);
    EXPECT_TRUE (library.getPacks()[0]->presets.empty());
    EXPECT_EQ (library.getPacks()[1]->presets, KSPresetManager::PresetList { "UOther" });
    EXPECT_TRUE (library.getFavoritePresets().empty());
    EXPECT_TRUE (library.getSmartPresets().empty());

    library.waitForBackgroundWork();
    // Searched without the leading U, so neither the old nor the new name may be left anywhere in
    // the file.
    EXPECT_FALSE (library.getLibraryFile().loadFileAsString().contains ("Renamed"));
    EXPECT_FALSE (library.getLibraryFile().loadFileAsString().contains ("Shared"));
}

TEST (KSPresetTags, libraryWritesRunOneAtATimeAndTheFileEndsWithTheLastLists)
{
    Rig rig;
    auto& library = rig.library();

    // Each run of seven calls goes through U0 to U6, setting them in even runs and clearing them
    // in odd ones, so all 200 calls are real changes. Run 27 clears all seven, and the last four
    // calls (i = 196 to 199, run 28) set U0 to U3, which are the favourites the file must end
    // with.
    for (int i = 0; i < 200; ++i)
        library.setFavorite ("U" + juce::String (i % 7), (i / 7) % 2 == 0);

    library.waitForBackgroundWork();
    const auto expected = KSPresetManager::createLibraryXml (library.getFavoritePresets(), library.getSmartPresets(),
                                                             library.getPacks())->toString();
    EXPECT_EQ (library.getLibraryFile().loadFileAsString(), expected);

    // No temporary file is left beside it.
    EXPECT_EQ (presetsFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (KSPresetTags, aLibraryFileThatCannotBeReplacedIsReportedAndLeftAsItWas)
{
    Rig rig;
    auto& library = rig.library();
    // A directory that is not empty takes the library file's name, so the writer cannot put a file
    // in its place.
    library.getLibraryFile().createDirectory();
    library.getLibraryFile().getChildFile ("in the way").replaceWithText ("x");

    library.setFavorite ("UOne", true);
    library.waitForBackgroundWork();

    // The writer's popup is posted to the message thread: on a loaded machine (wine above all)
    // it can take longer than one short turn of the loop to arrive.
    std::vector<int> popups;

    // Stops at the first popup, or after 100 turns of 20 ms, about two seconds. If none arrives,
    // the vector stays empty and the comparison below fails instead of the test hanging.
    for (int turn = 0; turn < 100 && popups.empty(); ++turn)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        popups = rig.takePopups();
    }

    EXPECT_EQ (popups, std::vector<int> { (int) KSPopupType::blank });
    EXPECT_TRUE (library.getLibraryFile().getChildFile ("in the way").existsAsFile());
}

TEST (KSPresetTags, theSelectedTagsAreListedInAscendingOrderWhicheverWordHoldsThem)
{
    Rig rig;
    auto& library = rig.library();
    // The values sit at word borders: with 64 bits to a word, 63 is the last bit of word 0, 64 the
    // first of word 1, and 254 lies in word 3 (254 / 64 = 3). They are saved and selected in
    // descending order, so an ascending result cannot come from the order of the calls.
    ASSERT_TRUE (library.savePreset ("UHigh", { 254, 64, 63 }));
    library.updateContent();

    for (const std::uint8_t tag : { 254, 64, 63 })
        library.toggleGenreRandomTag (tag, true);

    EXPECT_EQ (library.getSelectedGenreTagList(), (std::vector<std::uint8_t> { 63, 64, 254 }));
    const auto selected = library.getSelectedGenreTags();
    EXPECT_EQ (selected.count(), 3u);
    EXPECT_TRUE (selected[63] && selected[64] && selected[254]);
}
