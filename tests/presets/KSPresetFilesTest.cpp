/*
 * Drives the preset library through a test rig with six lanes: presets are saved, loaded,
 * previewed, renamed, removed and drawn at random, then the outcome is read from lane bytes, files
 * on disk, popup codes and listener events. Preset ids start with a letter for their group, "U"
 * for user and "F" for factory, and the rest becomes the file name below the presets folder.
 * Popups and events pile up in the rig until taken, so a test drains them before the step it wants
 * to judge. Files in odd layouts are built with the tarn writer or patched after a normal save.
 * Tests of random presets must wait for the library's background work before drawing from it.
 */
#include "PresetTestSupport.h"

#include "audio/KSPlayhead.h"
#include "generation/neondrive/AllocationCounter.h"

using namespace presettest;

namespace
{
    // Serialises the lanes in index order, so a snapshot from one rig can be compared lane by lane
    // with another rig's.
    std::array<juce::MemoryBlock, 6> allLanes (Rig& rig)
    {
        std::array<juce::MemoryBlock, 6> lanes;

        for (int i = 0; i < 6; ++i)
            lanes[(size_t) i] = laneBytes (rig.lane (i));

        return lanes;
    }

    juce::File userFile (const juce::String& name)  { return presetsFolder().getChildFile ("User/" + name + ".ksp"); }

    struct Header
    {
        // The tag and flag arrays start zeroed, so a header property that leaves them unset shows
        // up as tags 0 and flags false.
        KSPresetManager::GenreTags tags {};
        KSPresetManager::RiffFlags empty {};
        int complexity = -1;
    };

    // Reads the file with a stream and reader of its own instead of asking the library, so the
    // tests judge what is on disk and not what the library remembers. 99 lies outside the classes
    // 0 to 3 expected here, so a missing complexity cannot pass for class 0.
    Header headerOf (const juce::File& file)
    {
        juce::FileInputStream stream (file);
        const tarn::Reader reader (stream);
        Header h;
        reader.setFromProperty (KSPresetFileIds::genreTags, h.tags);
        reader.setFromProperty (KSPresetFileIds::riffIsEmpty, h.empty);
        h.complexity = reader.getProperty (KSPresetFileIds::presetComplexity, std::uint8_t { 99 });
        return h;
    }
}

//==============================================================================
TEST (KSPresetFiles, aPresetRoundTripsByteForByteAndLoadsEveryLaneInBothModes)
{
    Rig source;
    // The lock is on in a fresh rig, and a locked load puts the selected lane's key and scale on
    // the lanes. It has to be off here and in the target, or the loaded lanes could differ from
    // the saved bytes.
    source.model().setLockKeyAndScale (false);
    ASSERT_TRUE (source.library().savePreset ("UGroove", { 3, 0, 0 }));
    const auto lanes = allLanes (source);
    const auto saved = fileBytes (userFile ("Groove"));

    for (const auto mode : { KSPresetManager::LoadingMode::Preview, KSPresetManager::LoadingMode::Normal })
    {
        // A new model for each mode, so lanes left by the source or by the preview round cannot
        // make the comparison succeed.
        managertest::Rig target;
        target.model->setLockKeyAndScale (false);
        auto& library = target.model->getPresetManager();
        library.updateContent();
        library.loadPreset ("UGroove", mode);

        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (laneBytes (target.lane (i)), lanes[(size_t) i]) << "lane " << i << " mode " << (int) mode;

        EXPECT_TRUE (target.model->getPopupController().messages.empty());

        if (mode == KSPresetManager::LoadingMode::Normal)
        {
            // Saved again, the file is the same to the byte.
            ASSERT_TRUE (library.savePreset ("UGroove", { 3, 0, 0 }));
            EXPECT_EQ (fileBytes (userFile ("Groove")), saved);
        }
        else
        {
            // A preview fills the lanes just as a normal load does, but the library goes on naming
            // the preset loaded before it, here the zero state of a fresh rig.
            EXPECT_EQ (library.getPreviewedPreset(), "UGroove");
            EXPECT_EQ (library.getLoadedPreset(), "FZero State");
        }
    }
}

TEST (KSPresetFiles, saving_refusesFactoryNamesForUsersAndKeepsOneEntryWhenOverwriting)
{
    Rig rig;
    auto& library = rig.library();

    EXPECT_FALSE (library.savePreset ("", {}));
    EXPECT_FALSE (library.savePreset ("Uzero state", {}));   // a factory name, compared naturally
    EXPECT_FALSE (userFile ("zero state").exists());
    EXPECT_TRUE (library.savePreset ("FZero State", {}));   // an "F" id is saved

    ASSERT_TRUE (library.savePreset ("UMine", { 1, 2, 3 }));
    // Changes the content between the two saves. The second must replace the file and its tags, {
    // 1, 2, 3 } becoming { 4, 0, 0 }, while the list still holds one entry.
    rig.lane (0).erase();
    ASSERT_TRUE (library.savePreset ("UMine", { 4, 0, 0 }));
    EXPECT_EQ (library.getUserPresets(), KSPresetManager::PresetList { "UMine" });
    EXPECT_EQ (headerOf (userFile ("Mine")).tags, (KSPresetManager::GenreTags { 4, 0, 0 }));
    EXPECT_EQ (library.getLoadedPreset(), "UMine");
    EXPECT_EQ (library.getLoadedGenreTags(), (KSPresetManager::GenreTags { 4, 0, 0 }));
    // Covers the whole test: names refused up front return false without a popup, and overwriting
    // a user preset raises none either.
    EXPECT_TRUE (rig.takePopups().empty());
}

TEST (KSPresetFiles, saving_neverLeavesItsFolderAndAFailedWriteIsReportedAndKeepsWhatWasThere)
{
    Rig rig;
    auto& library = rig.library();

    // Ids that could leave the folder or make a troublesome file: parent and sub folders with both
    // kinds of slash, a device name reserved on Windows, a control character, and names starting
    // with a dot. They are refused before writing, so no popup appears, unlike the failed write
    // further down.
    for (const auto* id : { "U../Escaped", "U..\\Escaped", "Usub/Escaped", "UCON", "Ubad\nname", "U.hidden", "U." })
    {
        EXPECT_FALSE (library.savePreset (id, {})) << id;
        EXPECT_TRUE (rig.takePopups().empty()) << id;
    }

    EXPECT_FALSE (presetsFolder().getChildFile ("Escaped.ksp").exists());
    // Counts folders as well as files, so a "sub" folder created on the way to a refused save
    // would be noticed too.
    EXPECT_EQ (presetsFolder().getChildFile ("User").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // A folder where the file belongs: refused, reported, the folder is untouched.
    userFile ("Taken").createDirectory();
    // The file inside makes the folder non-empty and serves as the witness: had the save removed
    // or replaced "Taken.ksp", its text would be gone.
    userFile ("Taken").getChildFile ("keep").replaceWithText ("kept");
    EXPECT_FALSE (library.savePreset ("UTaken", {}));
    EXPECT_EQ (rig.takePopups(), std::vector<int> { 7 });
    EXPECT_EQ (userFile ("Taken").getChildFile ("keep").loadFileAsString(), "kept");
    EXPECT_EQ (library.getLoadedPreset(), "FZero State");
}

TEST (KSPresetFiles, theHeaderHoldsTheEmptyFlagsAndTheComplexityClass)
{
    struct Case
    {
        const char* what;
        std::function<void (Rig&)> setUp;
        KSPresetManager::RiffFlags empty;
        int complexity;
    };

    const Case cases[] {
        { "all lanes empty", [] (Rig&) {}, { true, true, true, true, true, true }, 0 },
        // 0.625 / 6 per the one counting lane; x 3 = 0.3125.
        { "one note", [] (Rig& r) { addNote (r.lane (2), 0, 60); }, { true, true, false, true, true, true }, 0 },
        // A note past the first 32 steps leaves the lane empty, but it still counts.
        { "late note", [] (Rig& r) { addNote (r.lane (1), 40, 60); }, { true, true, true, true, true, true }, 0 },
        // (2 x 8/16 + 0.5 x 2 + 0 + 4/8) / 6 x 3 = 1.25.
        { "eight notes, half the blocks", [] (Rig& r)
          {
              // Eight of 16 steps with the two pitches 60 and 62 in turn give the 8/16 and the 2
              // of the sum above; the four blocks set below give its 4/8.
              for (int s = 0; s < 8; ++s)
                  addNote (r.lane (0), s, s % 2 == 0 ? 60 : 62);

              auto& blocks = r.lane (0).getGategridBlockActiveFlags();
              blocks[0] = blocks[1] = blocks[2] = blocks[3] = true;
          }, { false, true, true, true, true, true }, 1 },
        // Every lane: (2 + 2 + 1 + 1) / 6 = 1, x 3 = 3.
        { "busy lanes", [] (Rig& r)
          {
              for (int i = 0; i < 6; ++i)
              {
                  // Steps 0 to 11 give twelve different pitches, three octaves times four
                  // semitones, and steps 12 to 15 repeat the first four. The range is 36 to 36 +
                  // 24 + 3 = 63.
                  for (int s = 0; s < 16; ++s)
                      addNote (r.lane (i), s, 36 + 12 * (s % 3) + (s % 4));

                  r.lane (i).getGategridBlockActiveFlags().fill (true);
              }
          }, { false, false, false, false, false, false }, 3 },
    };

    for (const auto& c : cases)
    {
        Rig rig;

        // The expected flags and classes count only the notes a case adds, so the lanes are
        // emptied first. The first case depends on this entirely, as its setUp does nothing.
        for (int i = 0; i < 6; ++i)
            clearLane (rig.lane (i));

        c.setUp (rig);
        // All cases use the same file name. Stopping on a failed save keeps the header checks from
        // reading a file that this case did not write.
        ASSERT_TRUE (rig.library().savePreset ("UCase", { 9, 0, 0 })) << c.what;
        const auto header = headerOf (userFile ("Case"));
        EXPECT_EQ (header.empty, c.empty) << c.what;
        EXPECT_EQ (header.complexity, c.complexity) << c.what;
        EXPECT_EQ (header.tags, (KSPresetManager::GenreTags { 9, 0, 0 })) << c.what;
    }
}

//==============================================================================
TEST (KSPresetFiles, loadingNormallyNamesTheRiffsAndTheZeroStateClearsSelectionAndDealsTheGrid)
{
    Rig rig;
    auto& library = rig.library();

    for (int i = 0; i < 6; ++i)
        clearLane (rig.lane (i));

    addNote (rig.lane (1), 0, 60);
    addNote (rig.lane (4), 3, 64);
    ASSERT_TRUE (library.savePreset ("UTwo", { 2, 0, 0 }));
    // Stands in for a running preview of a single lane; the normal load below has to reset it to
    // previewNone.
    rig.model().getPlayhead().previewRiff.store (3);
    rig.listener.take();

    library.loadPreset ("UTwo", KSPresetManager::LoadingMode::Normal);
    // The order is part of the check: the loaded preset is announced first, then the end of the
    // preview, then the lanes. Only lanes with notes get a name, counted from 1 and without the
    // id's letter, so lane 1 becomes "Riff 2: Two" and the empty lanes are announced with no name.
    EXPECT_EQ (rig.listener.take(), (std::vector<std::string> { "loaded(UTwo)", "previewed", "riff0", "riff1(Riff 2: Two)",
                                                                 "riff2", "riff3", "riff4(Riff 5: Two)", "riff5" }));
    EXPECT_EQ (rig.model().getPlayhead().previewRiff.load(), KSPlayhead::previewNone);
    EXPECT_EQ (library.getPreloadedPreset(), "UTwo");

    // Gives the zero state a selection to clear; without it the mask check below could pass on a
    // load that leaves the selection alone.
    rig.model().setSelectedRiffsMask (0b100);
    library.loadPreset ("FZero State", KSPresetManager::LoadingMode::Normal);

    for (std::uint8_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (library.getLoadedRiffName (i), "") << (int) i;
        EXPECT_TRUE (rig.lane (i).getNotes().empty()) << (int) i;
    }

    EXPECT_EQ (rig.model().getSelectedRiffsMask(), 0);

    // Asserts only that some block in some lane is active, not which one, so the test does not
    // depend on how the grid is dealt.
    bool anyBlock = false;

    for (int i = 0; i < 6; ++i)
        for (auto b : rig.lane (i).getGategridBlockActiveFlags())
            anyBlock = anyBlock || b;

    EXPECT_TRUE (anyBlock);
}

TEST (KSPresetFiles, theKeyAndScaleLockKeepsTheSelectedLanesKeyAndScaleOnLoad)
{
    Rig rig;
    auto& library = rig.library();

    rig.model().forEachSequence ([] (KSSequencer& lane) { lane.setKey (2); lane.setScaleType (9, true); });
    ASSERT_TRUE (library.savePreset ("UInD", {}));

    // Moves the lanes away from the saved key 2 and scale 9, so that finding those values after
    // the unlocked load proves they came from the file.
    rig.model().forEachSequence ([] (KSSequencer& lane) { lane.setKey (0); lane.setScaleType (1, true); });

    for (const bool locked : { false, true })
    {
        // The preset's own selection replaces this one on every load.
        rig.model().setSelectedRiff (3);
        rig.lane (3).setKey (7);
        rig.lane (3).setScaleType (5, true);
        rig.model().setLockKeyAndScale (locked);
        library.loadPreset ("UInD", KSPresetManager::LoadingMode::Normal);

        // Unlocked, the six lanes take 2 and 9 from the preset. Locked, they all take 7 and 5,
        // which only lane 3 had before the load: the lock spreads the selected lane's key and
        // scale and does not merely keep each lane's own.
        for (int i = 0; i < 6; ++i)
        {
            const auto& scale = rig.lane (i).getScale();
            EXPECT_EQ ((int) scale.getKey(), locked ? 7 : 2) << i;
            EXPECT_EQ ((int) scale.getType(), locked ? 5 : 9) << i;
        }
    }
}

TEST (KSPresetFiles, withTheKeyAndScaleLockAnEmptyLaneKeepsItsPitchRangeAndSavingAgainIsByteExact)
{
    Rig rig;
    ASSERT_TRUE (rig.model().getLockKeyAndScale());

    for (int i = 0; i < 6; ++i)
        clearLane (rig.lane (i));

    addNote (rig.lane (0), 0, 60);
    // Lane 0 has a note and lane 1 has none, and their ranges differ, so the checks below tell
    // apart what a locked load does to a filled and to an empty lane.
    rig.lane (0).getDice().setPitchRange (48, 72);
    rig.lane (1).getDice().setPitchRange (45, 81);

    auto& library = rig.library();
    ASSERT_TRUE (library.savePreset ("UKept", {}));
    const auto saved = fileBytes (userFile ("Kept"));

    // The second round loads a file written from a state that was itself loaded, so a small change
    // made by loading or saving would show as a byte difference.
    for (int round = 1; round <= 2; ++round)
    {
        library.loadPreset ("UKept", KSPresetManager::LoadingMode::Normal);
        EXPECT_EQ (rig.lane (1).getDice().getPitchRange(), juce::Range<int> (45, 81)) << "round " << round;
        EXPECT_EQ (rig.lane (0).getDice().getPitchRange(), juce::Range<int> (48, 72)) << "round " << round;

        ASSERT_TRUE (library.savePreset ("UKept", {}));
        EXPECT_EQ (fileBytes (userFile ("Kept")), saved) << "round " << round;
    }

    EXPECT_TRUE (rig.popups().empty());
}

TEST (KSPresetFiles, aFailedLoadLeavesTheModelAsItWasAndReportsTheName)
{
    Rig rig;
    auto& library = rig.library();
    ASSERT_TRUE (library.savePreset ("UGood", {}));
    const auto good = fileBytes (userFile ("Good"));

    // The size of the last lane object is damaged: the header reads, the state does not.
    auto damaged = good;
    const std::uint8_t laneId[] { 0x24, 0x64, 0x07, 0xb6 };
    const auto at = std::search ((const std::uint8_t*) damaged.begin(), (const std::uint8_t*) damaged.end(),
                                 std::begin (laneId), std::end (laneId));
    // Without a match the index below would lie past the end of the block, so the test stops here
    // instead of writing there.
    ASSERT_NE (at, (const std::uint8_t*) damaged.end());
    damaged[(size_t) (at - (const std::uint8_t*) damaged.begin()) + 11] = 0x7f;
    userFile ("Damaged").replaceWithData (damaged.getData(), damaged.getSize());
    // Half of a good file: it starts like a valid preset and then ends early.
    userFile ("Truncated").replaceWithData (good.getData(), good.getSize() / 2);
    userFile ("Text").replaceWithText ("hello");
    // Text that JUCE 7.0.5's XML parser loops on for ever (the version-1 check parses it).
    userFile ("Hang").replaceWithText ("<F><?a?>x</F>");

    // Work on another thread of this process does not carry on in a child process, so it has to be
    // finished before the child uses the library.
    library.waitForBackgroundWork();
    // The child gets ten seconds, so an endless parse fails this assertion instead of blocking the
    // run. Only when it returns in time does the loop below load "UHang" in this process.
    ASSERT_TRUE (finishesInChildProcess (10.0, [&library]
    {
        library.loadPreset ("UHang", KSPresetManager::LoadingMode::Normal);
        library.previewPreset ("UHang");
        return true;
    }));

    // Makes the model differ from "UGood". The damaged and truncated files are copies of that
    // preset, so a load that applied part of them before failing would change the state compared
    // below.
    rig.lane (0).erase();
    const auto before = presetState (rig.model());
    rig.takePopups();
    rig.listener.take();

    for (const auto* id : { "UDamaged", "UTruncated", "UText", "UHang", "UMissing", "U../Good" })
    {
        library.loadPreset (id, KSPresetManager::LoadingMode::Normal);
        EXPECT_EQ (presetState (rig.model()), before) << id;
        ASSERT_EQ (rig.popups().size(), 1u) << id;
        EXPECT_EQ (rig.popups().front().type, KSPopupType::presetLoadFailed);
        EXPECT_EQ (rig.popups().front().text, KSPresetManager::nameOf (id));
        rig.takePopups();
    }

    EXPECT_EQ (library.getLoadedPreset(), "UGood");
    EXPECT_TRUE (rig.listener.take().empty());
}

//==============================================================================
TEST (KSPresetFiles, preloadingReadsOnlyTheHeaderAndAnUnreadableFileChangesNothing)
{
    Rig rig;
    auto& library = rig.library();
    clearLane (rig.lane (0));
    addNote (rig.lane (0), 0, 60);
    ASSERT_TRUE (library.savePreset ("UHead", { 5, 6, 7 }));
    rig.listener.take();

    EXPECT_TRUE (library.preloadPreset ("UHead"));
    EXPECT_EQ (library.getPreloadedGenreTags(), (KSPresetManager::GenreTags { 5, 6, 7 }));
    EXPECT_FALSE (library.getPreloadedRiffIsEmpty()[0]);
    // This holds only the preload event: reading the header neither loads the preset nor touches
    // the lanes.
    EXPECT_EQ (rig.listener.take (true), std::vector<std::string> { "preloaded(UHead)" });

    EXPECT_FALSE (library.preloadPreset ("UNothing"));
    // A failed preload reports popup 6 and keeps the previous header whole, so the name and the
    // tags still belong to the same preset.
    EXPECT_EQ (library.getPreloadedPreset(), "UHead");
    EXPECT_EQ (library.getPreloadedGenreTags(), (KSPresetManager::GenreTags { 5, 6, 7 }));
    EXPECT_EQ (rig.takePopups(), std::vector<int> { 6 });
    EXPECT_TRUE (rig.listener.take (true).empty());
}

TEST (KSPresetFiles, theHeaderIsFoundWhereverItLiesAndATruncatedFileStaysUnreadable)
{
    // A rescan reads only the start of a file when the header lies there; a header behind
    // the state, or missing parts, still come from the whole file, and a file cut short is
    // refused as a whole read refuses it.
    Rig rig;
    auto& library = rig.library();
    clearLane (rig.lane (0));
    addNote (rig.lane (0), 0, 60);
    ASSERT_TRUE (library.savePreset ("UFront", { 5, 6, 7 }));

    const auto writeRoot = [] (const juce::File& file, bool headerFirst, bool withComplexity)
    {
        juce::MemoryBlock block;

        {
            // The stream gives the block its final size only when it is flushed or destroyed, so
            // the block is written to the file after this scope has ended. The other builders here
            // use the same scope.
            juce::MemoryOutputStream out (block, false);
            auto root = tarn::createRootWriter (out);

            const auto header = [&]
            {
                root.addProperty (KSPresetFileIds::genreTags, KSPresetManager::GenreTags { 9, 8, 7 });
                root.addProperty (KSPresetFileIds::riffIsEmpty, KSPresetManager::RiffFlags { false, true, true, true, true, false });

                if (withComplexity)
                    root.addProperty (KSPresetFileIds::presetComplexity, std::uint8_t { 2 });
            };

            if (headerFirst)
                header();

            // More than the start a rescan reads.
            root.addProperty (tarn::idOf ("filler"), juce::String::repeatedString ("x", 3 * (int) KSPresetManager::headerReadBytes));

            // Behind the filler, the header starts more than three times headerReadBytes into the
            // file, so the first read cannot contain it.
            if (! headerFirst)
                header();

            root.close();
        }

        file.replaceWithData (block.getData(), block.getSize());
        return block;
    };

    struct Case { const char* name; bool headerFirst, withComplexity; std::uint8_t complexity; };

    // A missing complexity is no error: the preload succeeds and the class counts as 0.
    for (const auto& c : { Case { "Front", true, true, 2 }, Case { "Behind", false, true, 2 }, Case { "NoComplexity", true, false, 0 } })
    {
        writeRoot (userFile (c.name), c.headerFirst, c.withComplexity);
        ASSERT_TRUE (library.preloadPreset (juce::String ("U") + c.name)) << c.name;
        EXPECT_EQ (library.getPreloadedGenreTags(), (KSPresetManager::GenreTags { 9, 8, 7 })) << c.name;
        EXPECT_EQ (library.getPreloadedRiffIsEmpty(), (KSPresetManager::RiffFlags { false, true, true, true, true, false })) << c.name;
        EXPECT_EQ (library.getPreloadedComplexity(), c.complexity) << c.name;
    }

    // Cut after the header: the start holds everything the header needs, but the root's
    // payload does not fit in the file.
    const auto whole = writeRoot (userFile ("Cut"), true, true);
    userFile ("Cut").replaceWithData (whole.getData(), KSPresetManager::headerReadBytes);
    rig.takePopups();
    EXPECT_FALSE (library.preloadPreset ("UCut"));
    // Tag 9 is in the part that is left, yet the answer is no, because the file as a whole is
    // refused. The single popup taken below is the preload's; the tag query adds none.
    EXPECT_FALSE (library.presetHasTag ("UCut", 9));
    EXPECT_EQ (rig.takePopups(), std::vector<int> { 6 });
}

TEST (KSPresetFiles, aStateLoadTakesTheLoadedPresetsTagsFromTheStartOrTheWholeFile)
{
    // A state load reads only the start of the loaded preset's file when its tags lie there;
    // tags behind the rest, missing or of another type, and damaged files are answered as a
    // whole read answers them.
    Rig rig;
    auto& library = rig.library();
    using Tags = std::optional<KSPresetManager::GenreTags>;

    // tagsAsText stores the right property with the wrong type. cutShort and notAPreset are first
    // written like tagsFirst and spoiled afterwards.
    enum class Layout { tagsFirst, tagsBehind, noTags, tagsAsText, cutShort, notAPreset };

    const auto write = [] (const juce::File& file, Layout layout)
    {
        juce::MemoryBlock block;

        {
            juce::MemoryOutputStream out (block, false);
            auto root = tarn::createRootWriter (out);
            const auto tags = [&]
            {
                if (layout == Layout::tagsAsText)
                    root.addProperty (KSPresetFileIds::genreTags, juce::String ("1 2 3"));
                else if (layout != Layout::noTags)
                    root.addProperty (KSPresetFileIds::genreTags, KSPresetManager::GenreTags { 9, 8, 7 });
            };

            if (layout != Layout::tagsBehind)
                tags();

            root.addProperty (tarn::idOf ("filler"), juce::String::repeatedString ("x", 3 * (int) KSPresetManager::headerReadBytes));

            if (layout == Layout::tagsBehind)
                tags();

            root.close();
        }

        // The tags still lie within the bytes kept, so finding them is not enough: the result must
        // say that the file was not read.
        if (layout == Layout::cutShort)
            block.setSize (KSPresetManager::headerReadBytes);

        if (layout == Layout::notAPreset)
            block.fillWith (0x5a);

        file.replaceWithData (block.getData(), block.getSize());
    };

    struct Case { const char* name; Layout layout; bool read; Tags tags; };

    // The read flag and the tags are separate answers. A sound file without usable tags gives read
    // true and no tags, while a broken one gives read false.
    for (const auto& c : { Case { "TagsFirst", Layout::tagsFirst, true, KSPresetManager::GenreTags { 9, 8, 7 } },
                           Case { "TagsBehind", Layout::tagsBehind, true, KSPresetManager::GenreTags { 9, 8, 7 } },
                           Case { "NoTags", Layout::noTags, true, std::nullopt },
                           Case { "TagsAsText", Layout::tagsAsText, true, std::nullopt },
                           Case { "CutShort", Layout::cutShort, false, std::nullopt },
                           Case { "NotAPreset", Layout::notAPreset, false, std::nullopt } })
    {
        write (userFile (c.name), c.layout);
        const auto file = library.readLoadedPresetFile (juce::String ("U") + c.name);
        EXPECT_EQ (file.read, c.read) << c.name;
        EXPECT_EQ (file.genreTags, c.tags) << c.name;
    }

    // A preset as the library saves it, and a name with no file.
    ASSERT_TRUE (library.savePreset ("USaved", { 4, 5, 6 }));
    const auto saved = library.readLoadedPresetFile ("USaved");
    EXPECT_TRUE (saved.read);
    EXPECT_EQ (saved.genreTags, (Tags { KSPresetManager::GenreTags { 4, 5, 6 } }));
    EXPECT_FALSE (library.readLoadedPresetFile ("UMissing").read);
}

TEST (KSPresetFiles, aPreviewBacksUpOnceAndEndingItRestoresTheStateFromBefore)
{
    Rig rig;
    auto& library = rig.library();
    auto& playhead = rig.model().getPlayhead();
    ASSERT_TRUE (library.savePreset ("UFirst", {}));
    rig.model().forEachSequence ([] (KSSequencer& lane) { lane.erase(); });
    ASSERT_TRUE (library.savePreset ("USecond", {}));
    // Leaves the model in a state that neither saved preset holds, so restoring it cannot be
    // confused with loading one of them.
    rig.model().forEachSequence ([] (KSSequencer& lane) { lane.setKey (4); lane.setShuffle (33, false); });
    const auto original = presetState (rig.model());
    rig.listener.take();

    library.previewPreset ({});   // nothing runs: nothing happens
    EXPECT_TRUE (rig.listener.take().empty());

    library.previewPreset ("UFirst");
    EXPECT_EQ (playhead.previewRiff.load(), KSPlayhead::previewAllLanes);
    library.previewPreset ("UFirst");   // the same id again: nothing
    library.previewPreset ("USecond");
    EXPECT_EQ (rig.listener.take(), (std::vector<std::string> { "previewed(UFirst)", "previewed(USecond)" }));
    EXPECT_NE (presetState (rig.model()), original);

    // The second preview replaced the first without a new backup. Ending it therefore returns to
    // the state from before "UFirst", not to the lanes of "UFirst".
    library.previewPreset ({});
    EXPECT_EQ (presetState (rig.model()), original);
    EXPECT_EQ (playhead.previewRiff.load(), KSPlayhead::previewNone);
    EXPECT_EQ (library.getPreviewedPreset(), "");
    EXPECT_EQ (rig.listener.take(), std::vector<std::string> { "previewed" });

    // A preset that cannot be loaded starts no preview.
    library.previewPreset ("UMissing");
    EXPECT_EQ (library.getPreviewedPreset(), "");
    EXPECT_EQ (playhead.previewRiff.load(), KSPlayhead::previewNone);
    EXPECT_EQ (rig.takePopups(), std::vector<int> { 6 });
}

//==============================================================================
TEST (KSPresetFiles, renaming_followsEveryListAndRefusesTakenOrUnsafeNames)
{
    Rig rig;
    auto& library = rig.library();
    ASSERT_TRUE (library.savePreset ("UOther", {}));
    ASSERT_TRUE (library.savePreset ("UOld", {}));
    // Being a favourite and, as the last one saved, the loaded preset, "UOld" appears in several
    // places that the rename must keep in step.
    library.setFavorite ("UOld", true);
    rig.listener.take();

    EXPECT_FALSE (library.renamePreset ("UOld", "UOther"));
    EXPECT_FALSE (library.renamePreset ("UOld", "Uzero STATE"));
    // Popup 8 stands for a name already taken, by a user preset or by a factory preset whatever
    // its case. The unsafe names below give 7.
    EXPECT_EQ (rig.takePopups(), (std::vector<int> { 8, 8 }));

    EXPECT_FALSE (library.renamePreset ("UOld", "U../Escaped"));
    // The old id is checked as well: this path resolves to the existing "User/Old.ksp" and is
    // still refused.
    EXPECT_FALSE (library.renamePreset ("U../User/Old", "UNew"));
    EXPECT_FALSE (library.renamePreset ("UOld", "U.hidden"));
    EXPECT_FALSE (library.renamePreset ("UOld", "U."));
    EXPECT_EQ (rig.takePopups(), (std::vector<int> { 7, 7, 7, 7 }));
    EXPECT_EQ (library.getUserFolder().getNumberOfChildFiles (juce::File::findFiles), 2);
    EXPECT_TRUE (userFile ("Old").existsAsFile());

    EXPECT_TRUE (library.renamePreset ("UOld", "UNew"));
    EXPECT_FALSE (userFile ("Old").exists());
    EXPECT_TRUE (userFile ("New").existsAsFile());
    EXPECT_EQ (library.getUserPresets(), (KSPresetManager::PresetList { "UNew", "UOther" }));
    EXPECT_EQ (library.getFavoritePresets(), KSPresetManager::PresetList { "UNew" });
    EXPECT_EQ (library.getLoadedPreset(), "UNew");
    EXPECT_EQ (rig.listener.take(), std::vector<std::string> { "loaded(UNew)" });
}

TEST (KSPresetFiles, removingDeletesTheFileAndDropsItFromTheListsAndEndsItsPreview)
{
    Rig rig;
    auto& library = rig.library();
    ASSERT_TRUE (library.savePreset ("UGone", {}));
    library.setFavorite ("UGone", true);
    library.previewPreset ("UGone");

    library.removePreset ("UGone", false);
    EXPECT_FALSE (userFile ("Gone").exists());
    EXPECT_TRUE (library.getUserPresets().empty());
    EXPECT_TRUE (library.getFavoritePresets().empty());
    EXPECT_EQ (library.getPreviewedPreset(), "");

    // A refused name deletes nothing outside the folder.
    presetsFolder().getChildFile ("Outside.ksp").replaceWithText ("x");
    // The id resolves to "Outside.ksp" one level above the user folder, a file that exists, so it
    // would be deleted if the name were not checked.
    library.removePreset ("U../Outside", false);
    EXPECT_TRUE (presetsFolder().getChildFile ("Outside.ksp").existsAsFile());
}

//==============================================================================
namespace
{
    /** A library with user presets of known tags and classes, the tag 7 selected. */
    struct GenreRig : Rig
    {
        // The order matters: the presets are saved, the class is patched in the file, the library
        // rescans, and only then is tag 7 selected and the reading ahead waited for. Only "UHigh"
        // has a 72 and a 74 in lane 2; the other two have a single 40, so the notes reveal which
        // preset was drawn. Lane 2 is cleared last, so notes found there later come from the
        // test's own call.
        GenreRig()
        {
            for (int i = 0; i < 6; ++i)
                clearLane (lane (i));

            addNote (lane (2), 0, 72);
            addNote (lane (2), 4, 74);
            EXPECT_TRUE (library().savePreset ("UHigh", { 7, 0, 0 }));
            // Two notes in one lane would be saved with a lower class, so class 3 is written into
            // the file afterwards.
            patchPreset (userFile ("High"), KSPresetFileIds::presetComplexity, std::uint8_t { 3 });
            highLane = laneBytes (lane (2));

            clearLane (lane (2));
            addNote (lane (2), 1, 40);
            EXPECT_TRUE (library().savePreset ("UUntagged", { 0, 0, 0 }));
            EXPECT_TRUE (library().savePreset ("UOtherTag", { 8, 0, 0 }));

            library().updateContent();
            library().toggleGenreRandomTag (7, true);
            library().waitForBackgroundWork();
            clearLane (lane (2));
            takePopups();
        }

        juce::MemoryBlock highLane;
    };
}

TEST (KSPresetFiles, aRandomPresetFallsBackToTheNearestClassThatHasOne)
{
    GenreRig rig;
    // Asks for class 0 while the only preset with tag 7 is class 3, so the search has to go on
    // through the classes between them.
    rig.lane (2).getDice().setRiffComplexity (0);

    EXPECT_TRUE (rig.library().loadRandomPreset (2, std::uint8_t { 7 }));
    EXPECT_EQ (rig.lane (2).getNotes().size(), 2u);
    EXPECT_EQ (rig.lane (2).getNotes()[0].pitch, 72);

    // Tag 8 is not selected, so its preset is not in memory; a tag no preset has is not either.
    EXPECT_FALSE (rig.library().loadRandomPreset (2, std::uint8_t { 8 }));
    EXPECT_FALSE (rig.library().loadRandomPreset (2, std::uint8_t { 200 }));
    EXPECT_TRUE (rig.takePopups().empty());
}

TEST (KSPresetFiles, aRandomPresetComesFromMemoryWithoutAllocatingOrTouchingTheFile)
{
    GenreRig rig;

    // The file is gone: what generation loads was read ahead.
    ASSERT_TRUE (userFile ("High").deleteFile());
    bool loaded = false;

    {
        // Counts only while this object lives, so nothing but the load belongs between it and the
        // reading of the count; the other checks wait until the scope has ended. Where counting is
        // not available, the test still proves that the load works without the file.
        const EngineTestSupport::ScopedAllocationCount allocations;
        loaded = rig.library().loadRandomPreset (2, std::uint8_t { 7 });

        if (EngineTestSupport::allocationCountingAvailable())
        {
            EXPECT_EQ (allocations.count(), 0);
        }
    }

    EXPECT_TRUE (loaded);
    EXPECT_EQ (rig.lane (2).getNotes().size(), 2u);
}

TEST (KSPresetFiles, genreGenerationOfTheModelDrawsFromTheSelectedTags)
{
    GenreRig rig;
    auto& lane = rig.lane (2);

    EXPECT_TRUE (rig.library().isGenreRandomizationEnabled());
    EXPECT_EQ (rig.library().getSelectedGenreTags().count(), 1u);
    EXPECT_TRUE (rig.library().getSelectedGenreTags()[7]);

    // The lane was emptied by the rig and only tag 7 is selected, so the notes must come from this
    // call.
    EXPECT_TRUE (lane.generateGenreRandomPattern());
    EXPECT_FALSE (lane.getNotes().empty());
}

TEST (KSPresetFiles, aRandomPresetWithoutTheLanesObjectIsReportedAsNewer)
{
    Rig rig;

    // A header and no lane objects at all.
    juce::MemoryBlock lacking;
    {
        juce::MemoryOutputStream stream (lacking, false);
        auto root = tarn::createRootWriter (stream);
        // The tag lets the file be picked for tag 7, so the missing lane is met when the preset is
        // drawn and not at the scan.
        root.addProperty (KSPresetFileIds::genreTags, KSPresetManager::GenreTags { 7, 0, 0 });
        root.addProperty (KSPresetFileIds::presetComplexity, std::uint8_t { 1 });
        root.close();
    }
    userFile ("Lacking").replaceWithData (lacking.getData(), lacking.getSize());

    rig.library().updateContent();
    rig.library().toggleGenreRandomTag (7, true);
    rig.library().waitForBackgroundWork();
    const auto before = laneBytes (rig.lane (5));
    rig.takePopups();

    EXPECT_FALSE (rig.library().loadRandomPreset (5, std::uint8_t { 7 }));
    EXPECT_EQ (rig.takePopups(), std::vector<int> { 9 });
    // The failed draw must leave the lane byte for byte as it was, and popup 9 sets this case
    // apart from an unreadable file, which gives 6.
    EXPECT_EQ (laneBytes (rig.lane (5)), before);
}
