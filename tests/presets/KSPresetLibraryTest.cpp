/*
 * Drives the preset manager against real folders on disk and checks what it leaves there and what
 * it reports. A test builds a rig, which holds a model with its preset manager, then changes files
 * or calls the manager, and compares file bytes, preset lists, listener events and popups. Ids tie
 * these together: a leading F means the Factory folder and a leading U the User folder, followed
 * by the file name without .ksp. Where the folder must outlive one model, a second manager or a
 * managertest::Rig is built over the same files. Events and popups are drained before a step whose
 * own output is to be checked.
 */
#include "PresetTestSupport.h"

using namespace presettest;

namespace
{
    // Takes the length from the string, so no terminating zero ends up in the block and the size
    // matches the file written from the same text.
    juce::MemoryBlock bytesOf (const std::string& text)  { return juce::MemoryBlock (text.data(), text.size()); }
}

//==============================================================================
TEST (KSPresetLibrary, construction_makesTheFoldersAndTheZeroStateAndListsIt)
{
    Rig rig;
    auto& library = rig.library();

    EXPECT_TRUE (presetsFolder().getChildFile ("Factory").isDirectory());
    EXPECT_TRUE (presetsFolder().getChildFile ("User").isDirectory());
    EXPECT_TRUE (presetsFolder().getChildFile ("ImageCache").isDirectory());
    EXPECT_TRUE (presetsFolder().getChildFile ("Factory/Zero State.ksp").existsAsFile());
    EXPECT_EQ (library.getFactoryPresets(), KSPresetManager::PresetList { "FZero State" });
    EXPECT_EQ (library.getLoadedPreset(), "FZero State");
    EXPECT_TRUE (rig.takePopups().empty());
}

TEST (KSPresetLibrary, installation_writesMissingOrDifferentFilesAndLeavesEqualOnesAndFoldersAlone)
{
    Rig rig;
    const auto factory = presetsFolder().getChildFile ("Factory");

    // Same bytes (kept), same size but other bytes (rewritten), another size (rewritten),
    // missing (written), a folder of that name (the failed write is ignored). Zeros of the
    // same size and an empty file are what a crash can leave of an install (it does not
    // flush each file): both are written again.
    factory.getChildFile ("Equal.ksp").replaceWithText ("abcd");
    // Equal in size to the table's "abcd", so a comparison by size alone would wrongly keep it.
    factory.getChildFile ("SameSize.ksp").replaceWithText ("wxyz");
    // The length is given explicitly because the data starts with a zero and would count as empty
    // if read as text.
    factory.getChildFile ("Zeros.ksp").replaceWithData ("\0\0\0\0", 4);
    factory.getChildFile ("Truncated.ksp").create();
    factory.getChildFile ("OtherSize.ksp").replaceWithText ("toolong");
    // Creating the inner file also creates its parent, so Folder.ksp becomes a directory, and one
    // that is not empty.
    factory.getChildFile ("Folder.ksp").getChildFile ("inside").create();
    // The contents cannot show that Equal.ksp was left alone, since a rewrite would give the same
    // four bytes. The file system's identifier can, because a file put in its place would have
    // another one.
    const auto equalId = factory.getChildFile ("Equal.ksp").getFileIdentifier();

    TestFactoryTable table;
    table.add ("Equal.ksp", bytesOf ("abcd"));
    table.add ("SameSize.ksp", bytesOf ("abcd"));
    table.add ("Zeros.ksp", bytesOf ("abcd"));
    table.add ("Truncated.ksp", bytesOf ("abcd"));
    table.add ("OtherSize.ksp", bytesOf ("abcd"));
    table.add ("Missing.ksp", bytesOf ("abcd"));
    table.add ("Folder.ksp", bytesOf ("abcd"));
    table.add ("Empty.ksp", {});

    // Construction alone does the install and the scan. The manager shares the rig's model, so its
    // popups are found through the rig below.
    const KSPresetManager second (rig.model(), table);

    for (const auto* name : { "Equal.ksp", "SameSize.ksp", "Zeros.ksp", "Truncated.ksp", "OtherSize.ksp", "Missing.ksp" })
        EXPECT_EQ (factory.getChildFile (name).loadFileAsString(), "abcd") << name;

    EXPECT_EQ (factory.getChildFile ("Equal.ksp").getFileIdentifier(), equalId);
    EXPECT_TRUE (factory.getChildFile ("Folder.ksp").isDirectory());
    // A table entry without data is skipped; it does not leave an empty file behind.
    EXPECT_FALSE (factory.getChildFile ("Empty.ksp").exists());

    // The list is what the folder holds; a folder is not a preset.
    EXPECT_EQ (second.getFactoryPresets(),
               (KSPresetManager::PresetList { "FEqual", "FMissing", "FOtherSize", "FSameSize", "FTruncated", "FZero State", "FZeros" }));
    // The test's bytes are no presets: the rescan reports each of the six it cannot read.
    EXPECT_EQ (rig.takePopups(), (std::vector<int> { 6, 6, 6, 6, 6, 6 }));
}

TEST (KSPresetLibrary, installation_keepsAFactoryPresetTheUserRetaggedButRestoresADamagedOne)
{
    Rig rig;
    // Saving a preset is how the test gets valid preset bytes. Plain text would not do here,
    // because tags must be written to the file and read back.
    ASSERT_TRUE (rig.library().savePreset ("UOriginal", { 1, 0, 0 }));
    const auto original = fileBytes (presetsFolder().getChildFile ("User/Original.ksp"));

    TestFactoryTable table;
    table.add ("Retagged.ksp", original);
    table.add ("Damaged.ksp", original);

    {
        // The first manager installs both files and then changes the tags of one on disk. It is
        // gone before the second is built, so the tags checked later can only have come from the
        // file.
        KSPresetManager first (rig.model(), table);
        ASSERT_TRUE (first.setTagsForPreset ("FRetagged", { 5, 6, 0 }));
    }

    const auto factory = presetsFolder().getChildFile ("Factory");
    auto damaged = original;
    // Flips the lowest bit of the last byte, for example 0x20 to 0x21. The size stays the same, so
    // the damage shows only in the content.
    damaged[damaged.getSize() - 1] ^= 1;
    factory.getChildFile ("Damaged.ksp").replaceWithData (damaged.getData(), damaged.getSize());

    const KSPresetManager second (rig.model(), table);
    // Both files now differ from the table, yet one is kept and the other restored: a difference
    // alone must not cause a rewrite, or users would lose their tags at the next start.
    EXPECT_TRUE (second.presetHasTag ("FRetagged", 5));
    EXPECT_EQ (fileBytes (factory.getChildFile ("Damaged.ksp")), original);
}

TEST (KSPresetLibrary, aSecondModelLeavesAnUpToDateZeroStateInPlaceAndRewritesADifferentOne)
{
    Rig rig;
    const auto zero = presetsFolder().getChildFile ("Factory/Zero State.ksp");
    const auto written = fileBytes (zero);
    const auto identifier = zero.getFileIdentifier();

    {
        // A new model over the same folder runs the whole startup again, without clearing what the
        // first one wrote.
        managertest::Rig another;
        EXPECT_EQ (zero.getFileIdentifier(), identifier);
    }

    zero.replaceWithText ("damaged");

    {
        managertest::Rig another;
        EXPECT_EQ (fileBytes (zero), written);
    }
}

TEST (KSPresetLibrary, aFactoryFolderThatCannotBeMadeStopsTheOthersWithOnePopup)
{
    // Clears the folder without building a rig first, since a rig's startup would already have
    // made the real Factory folder.
    Rig::clearPresets();
    presetsFolder().getChildFile ("Factory").create();   // a file where the folder belongs

    managertest::Rig rig;
    const auto& messages = rig.model->getPopupController().messages;

    // Must be an ASSERT: front() on an empty list below would be undefined.
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages.front().type, KSPopupType::presetSystemCreationFailed);
    EXPECT_TRUE (messages.front().text.isEmpty());
    EXPECT_FALSE (presetsFolder().getChildFile ("User").exists());
    EXPECT_FALSE (presetsFolder().getChildFile ("ImageCache").exists());
    EXPECT_TRUE (rig.model->getPresetManager().getFactoryPresets().empty());
}

//==============================================================================
TEST (KSPresetLibrary, idsNameTheirFilesAndRefusedNamesReachNoFile)
{
    Rig rig;
    auto& library = rig.library();
    const auto factory = presetsFolder().getChildFile ("Factory");
    const auto user = presetsFolder().getChildFile ("User");

    // These files do not exist; the id alone decides the path. Only a capital F selects Factory,
    // any other first character falls to User, and an empty id still yields a path.
    EXPECT_EQ (library.getPresetFile ("FAcid"), factory.getChildFile ("Acid.ksp"));
    EXPECT_EQ (library.getPresetFile ("UAcid"), user.getChildFile ("Acid.ksp"));
    EXPECT_EQ (library.getPresetFile ("XAcid"), user.getChildFile ("Acid.ksp"));
    EXPECT_EQ (library.getPresetFile ("fAcid"), user.getChildFile ("Acid.ksp"));
    EXPECT_EQ (library.getPresetFile (""), user.getChildFile (".ksp"));

    struct Case { const char* name; bool safe; };
    // The refused words are Windows device names, which stay reserved in any case and with an
    // extension or trailing space. "Con Fuoco" passes because the whole part before the dot would
    // have to match.
    const Case cases[] {
        { "Acid Line 2", true }, { "Con Fuoco", true }, { "COM0", true }, { "a.b", true }, { "Über", true },
        { "", false }, { "a/b", false }, { "a\\b", false }, { "..", false }, { "x..y", false },
        { "tab\there", false }, { "bell\x07", false }, { "del\x7f", false },
        { "CON", false }, { "con", false }, { "Aux.txt", false }, { "NUL ", false }, { "com1", false }, { "LPT9", false },
        // A leading dot would be a hidden file, which the scans skip.
        { ".hidden", false }, { ".", false }, { "...", false }, { "a.", true },
    };

    for (const auto& c : cases)
    {
        // Decoded as UTF-8 because "Über" is not ASCII.
        const auto name = juce::String::fromUTF8 (c.name);
        EXPECT_EQ (KSPresetManager::isSafePresetName (name), c.safe) << c.name;
        // None of these presets exist on disk, so a value here means that the name was accepted,
        // not that a file was found.
        EXPECT_EQ (library.findPresetFile ("U" + name).has_value(), c.safe) << c.name;
    }
}

TEST (KSPresetLibrary, listsOrderNaturallyIgnoringCaseAndKeepOneEntryPerName)
{
    Rig rig;
    const auto user = presetsFolder().getChildFile ("User");

    // "bass 9" and "BASS 9" are one file or two depending on the file system's case rules; the
    // list must hold one entry either way. "Bass 9.txt" becomes "Bass 9.txt.ksp", which shows that
    // just the last extension is stripped.
    for (const auto* name : { "Bass 10", "bass 9", "BASS 9", "acid", "Bass 9.txt" })
        user.getChildFile (juce::String (name) + ".ksp").replaceWithText ("x");

    user.getChildFile ("Hidden").createDirectory();
    user.getChildFile ("Hidden/Deep.ksp").replaceWithText ("x");
    user.getChildFile ("Not a preset.txt").replaceWithText ("x");

    rig.library().updateUserPresets();

    // Copied to a vector to check by position. Both calls must refer to the same container, or the
    // two iterators would not form a range.
    std::vector<juce::String> ids (rig.library().getUserPresets().begin(), rig.library().getUserPresets().end());
    ASSERT_EQ (ids.size(), 4u);
    EXPECT_EQ (ids[0], "Uacid");
    EXPECT_TRUE (ids[1].equalsIgnoreCase ("Ubass 9"));
    EXPECT_EQ (ids[2], "UBass 9.txt");
    // Numbers compare by value, so 10 follows 9; character by character, "1" would come first.
    EXPECT_EQ (ids[3], "UBass 10");
}

TEST (KSPresetLibrary, theListOrderAnswersAsJucesNaturalComparisonForEveryPair)
{
    // The order compares the names faster than juce::String::compareNatural, and must give
    // the same sign for every pair: spaces, numbers with and without leading zeros, case,
    // punctuation and characters beyond ASCII.
    const std::vector<juce::String> names {
        "", "a", "A", "b", "a1", "a01", "a001", "a1b", "a10", "a2", "a 2", "a  2", "a 10", "a02",
        "Bass 9", "bass 10", "Bass 9.txt", "Bass 9a", "Bass9", "UCopied 1234", "UCopied 1235",
        "UCopied 123", "UCopied 12345", "x-1", "x_1", "x.1", "x 1", "e1", "u 9", juce::CharPointer_UTF8 ("\xc3\xa9" "1"), juce::CharPointer_UTF8 ("\xc3\x89" "2"),
        juce::CharPointer_UTF8 ("\xc3\xbc 10"),
        juce::CharPointer_UTF8 ("caf\xc3\xa9 7"), juce::CharPointer_UTF8 ("cafe 7"), "abc 0010", "abc 010", "abc 10"
    };

    // Comparisons promise a sign, not a size, so results are reduced to -1, 0 or 1: 7 gives 1 - 0
    // = 1, and -3 gives 0 - 1 = -1.
    const auto sign = [] (int v) { return (v > 0) - (v < 0); };

    // Takes the pairs in both orders and each name with itself, so reversed and equal results are
    // covered too.
    for (const auto& a : names)
        for (const auto& b : names)
            EXPECT_EQ (sign (KSPresetManager::CompareNamesNatural::compare (a, b)), sign (a.compareNatural (b, false)))
                << a << " | " << b;

    // The fixed seed makes a failing pair come up again on the next run.
    juce::Random random (31);
    // So few characters make runs of digits, spaces and case differences frequent in short names.
    const juce::String alphabet (juce::CharPointer_UTF8 ("aAbB0129 ._-\xc3\xa9"));

    const auto randomName = [&]
    {
        juce::String name ("U");

        // Adds 0 to 9 characters: a draw of 3 runs for 2, 1 and 0, and a draw of 0 leaves just
        // "U".
        for (int i = random.nextInt (10); --i >= 0;)
            name += juce::String::charToString (alphabet[random.nextInt (alphabet.length())]);

        return name;
    };

    for (int i = 0; i < 20000; ++i)
    {
        const auto a = randomName();
        // Half of the pairs share a whole prefix, as independent names tend to differ early. The
        // second "U" is dropped: "UaB" and "U01" give "UaB01".
        const auto b = random.nextBool() ? a + randomName().substring (1) : randomName();
        ASSERT_EQ (sign (KSPresetManager::CompareNamesNatural::compare (a, b)), sign (a.compareNatural (b, false)))
            << a << " | " << b;
    }
}

TEST (KSPresetLibrary, theBrowserFolderStoresSmartAsAllAndOnlyValidPackIndices)
{
    Rig rig;
    auto& library = rig.library();
    rig.listener.take();

    struct Case { KSPresetManager::FolderId folder; std::int16_t index; KSPresetManager::FolderId stored; std::int16_t storedIndex; };
    const Case cases[] {
        { KSPresetManager::FolderId::Smart, 0, KSPresetManager::FolderId::All, -1 },
        { KSPresetManager::FolderId::Favorites, -1, KSPresetManager::FolderId::Favorites, -1 },
        { KSPresetManager::FolderId::Pack, 3, KSPresetManager::FolderId::Pack, -1 },   // no packs
        { KSPresetManager::FolderId::Pack, -7, KSPresetManager::FolderId::Pack, -1 },
    };

    for (const auto& c : cases)
    {
        library.setBrowserFolder (c.folder, c.index);
        EXPECT_EQ (library.getBrowserFolder(), c.stored);
        EXPECT_EQ (library.getBrowserPackIndex(), c.storedIndex);
        // The last case stores the same values as the one before it and still sends one event.
        EXPECT_EQ (rig.listener.take(), std::vector<std::string> { "folder" });
    }
}

TEST (KSPresetLibrary, setLoadedPresetTakesTheFilesTagsAndIgnoresAMissingOrBrokenFile)
{
    Rig rig;
    auto& library = rig.library();
    ASSERT_TRUE (library.savePreset ("UTagged", { 4, 5, 6 }));
    // Saved after UTagged, so the tags 4, 5, 6 expected below cannot simply be left over from the
    // latest save.
    ASSERT_TRUE (library.savePreset ("UOther", { 1, 0, 0 }));
    presetsFolder().getChildFile ("User/Broken.ksp").replaceWithText ("not a preset");
    rig.listener.take();

    library.setLoadedPreset ("UTagged");
    EXPECT_EQ (library.getLoadedPreset(), "UTagged");
    EXPECT_EQ (library.getLoadedGenreTags(), (KSPresetManager::GenreTags { 4, 5, 6 }));
    EXPECT_EQ (rig.listener.take(), (std::vector<std::string> { "loaded(UTagged)", "previewed" }));

    // The third id would lead to the existing, valid Tagged.ksp if used as a path, so it has to be
    // refused for its name.
    for (const auto* id : { "UMissing", "UBroken", "U../User/Tagged" })
    {
        library.setLoadedPreset (id);
        EXPECT_EQ (library.getLoadedPreset(), "UTagged") << id;
        EXPECT_TRUE (rig.listener.take().empty()) << id;
    }

    EXPECT_TRUE (rig.takePopups().empty());
}

//==============================================================================
TEST (KSPresetLibrary, theModelsStateCarriesTheLoadedPresetRiffLabelsAndGenreSelection)
{
    Rig source;
    ASSERT_TRUE (source.library().savePreset ("UKept", { 7, 8, 0 }));
    source.library().updateContent();
    source.library().setLoadedRiffName (2, "Riff 3: Kept");
    source.library().toggleGenreRandomTag (8, true);

    juce::MemoryBlock chunk;
    source.model().saveStateChunk (chunk);

    // Keeps the folder, so the UKept file named in the state is still there for the second model
    // to find.
    managertest::Rig target;
    auto& library = target.model->getPresetManager();
    library.updateContent();
    library.toggleGenreRandomTag (7, true);   // replaced by the state's own selection

    ASSERT_TRUE (target.model->loadStateChunk (chunk.getData(), (int) chunk.getSize()));
    EXPECT_EQ (library.getLoadedPreset(), "UKept");
    EXPECT_EQ (library.getLoadedRiffName (2), "Riff 3: Kept");
    EXPECT_EQ (library.getLoadedRiffName (0), "");
    // Tag 7 is gone, so loading replaces the selection and does not merge into it.
    EXPECT_EQ (library.getSelectedGenreTagList(), std::vector<std::uint8_t> { 8 });
    EXPECT_TRUE (library.isGenreRandomizationEnabled());
}

TEST (KSPresetLibrary, aVersionOneStateNamesItsLoadedPreset)
{
    Rig rig;
    ASSERT_TRUE (rig.library().savePreset ("UOld Favourite", { 3, 0, 0 }));
    ASSERT_TRUE (rig.library().savePreset ("UOther", {}));

    juce::XmlElement xml ("KestrovaOstrel_State");
    xml.setAttribute ("v", 1);
    xml.setAttribute ("loaded-preset", "UOld Favourite");
    ASSERT_TRUE (rig.model().loadStateCompat (&xml, false));
    EXPECT_EQ (rig.library().getLoadedPreset(), "UOld Favourite");
    // The XML carries no tags, so these were read from the preset's file.
    EXPECT_EQ (rig.library().getLoadedGenreTags(), (KSPresetManager::GenreTags { 3, 0, 0 }));

    // A state without the attribute still loads, and leaves the loaded preset as it was.
    xml.removeAttribute ("loaded-preset");
    ASSERT_TRUE (rig.model().loadStateCompat (&xml, false));
    EXPECT_EQ (rig.library().getLoadedPreset(), "UOld Favourite");
}
