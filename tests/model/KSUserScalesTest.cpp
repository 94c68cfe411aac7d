/*
 * Checks the user scales at three levels: the process-wide list that hands out ids, the
 * "scales.xml" file it is written to and read from, and the model that keeps the two in step and
 * tells its listeners. The list and the file outlive a single model, so the fixtures clear them
 * around each test. Ids start at 68, above the factory scales, and the highest one handed out is
 * kept with the list and in the file, because a stored state may still name a removed scale. Most
 * checks compare the whole list as one line of text.
 */
#include "KSManagerTestSupport.h"
#include "ModelTestSupport.h"
#include "model/KSStorage.h"
#include "model/KSUserScales.h"
#include "model/sequencer/KSScale.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
    using Semitones = std::set<std::uint8_t>;

    /** "68:Blues{0,3,5} 69:..." in list order, so that a failure shows the whole list. */
    std::string describe (const std::vector<KSScaleType>& scales)
    {
        std::string text;

        for (const auto& scale : scales)
        {
            if (! text.empty())
                text += " ";

            // A scale without a name leaves nothing before the brace, as in "71:{1}".
            text += std::to_string (scale.id) + ":" + scale.name.toStdString() + "{";
            bool first = true;

            for (auto semitone : scale.notes)
            {
                text += (first ? "" : ",") + std::to_string (semitone);
                first = false;
            }

            text += "}";
        }

        return text;
    }

    // Reads the shared list, so it also shows what a model has loaded, saved or removed.
    std::string currentList()  { return describe (KSUserScales::getInstance().getScales()); }

    /** An empty list that gives out 68 again, as in a new process without a file. */
    void clearProcessList()
    {
        // Replacing the content also resets the highest id handed out. Removing the scales one by
        // one would not, and the next id would depend on the tests that ran before.
        KSUserScales::getInstance().replaceWith ({});
    }

    /** Writes text as it is, without a temporary file (so that it works for any name). */
    void writeRaw (const juce::File& file, const juce::String& text)
    {
        // juce::FileOutputStream continues at the end of an existing file, so the old content has
        // to go first.
        file.deleteFile();
        // The parent may not exist yet, since KSStorage only computes its paths.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        // Plain UTF-8 without a byte order mark and with the line ends as given.
        out.writeText (text, false, false, nullptr);
    }

    // The root has no highestId here; a test that needs the counter writes its own root element.
    juce::String scalesDocument (const juce::String& body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrovaOstrel_Scales>" + body + "</KestrovaOstrel_Scales>\n";
    }

    /** The process-wide list is empty before and after each test. */
    class KSUserScalesTest : public ::testing::Test
    {
    protected:
        void SetUp() override     { clearProcessList(); }
        void TearDown() override  { clearProcessList(); }

        // The one list of the process, which the models use as well.
        KSUserScales& list = KSUserScales::getInstance();
        modeltest::ScopedTemporaryFolder folder;
    };

    /** The same, for a model: its "scales.xml" (in the process's storage folder) is removed
        around each test.
    */
    class KSManagerUserScalesTest : public KSUserScalesTest
    {
    protected:
        void SetUp() override
        {
            // Done before the test body makes its Rig, because a new model loads the file it finds
            // there.
            removeStorageFile();
            KSUserScalesTest::SetUp();
        }

        void TearDown() override
        {
            KSUserScalesTest::TearDown();
            removeStorageFile();
        }

        static juce::File storageFile()  { return KSStorage::getInstance().applicationDataFolder.getChildFile ("scales.xml"); }

        static void removeStorageFile()
        {
            const auto file = storageFile();

            // Some tests put a folder with content in the file's place, and deleteFile() removes
            // no folder that still holds something.
            if (file.isDirectory())
                file.deleteRecursively();
            else
                file.deleteFile();
        }
    };

    class UserScalesListener : public KSManager::Listener
    {
    public:
        void userScalesUpdated() override  { ++updates; }
        int updates = 0;
    };
}

//==============================================================================
TEST_F (KSUserScalesTest, newIdsStartAt68AndARemovedIdIsNeverGivenOutAgain)
{
    EXPECT_EQ (list.addUserScale ("A", { 0, 3 }, 0), 68);
    EXPECT_EQ (list.addUserScale ("B", { 0, 4 }, 0), 69);

    // The last id does not come back (a stored state may still name scale 69)...
    EXPECT_TRUE (list.removeUserScale (69));
    // The new id is 70 although 69 is free by now.
    EXPECT_EQ (list.addUserScale ("C", { 0, 5 }, 0), 70);

    // ...nor does it when the list runs empty.
    EXPECT_TRUE (list.removeUserScale (68));
    EXPECT_TRUE (list.removeUserScale (70));
    // The list is empty at this point, so the number is kept apart from the scales, and the next
    // id becomes 71.
    EXPECT_EQ (list.getHighestIssuedId(), 70);
    EXPECT_EQ (list.addUserScale ("D", { 0, 7 }, 0), 71);

    EXPECT_EQ (currentList(), "71:D{0,7}");
}

TEST_F (KSUserScalesTest, aNewIdGoesAboveEveryIdTakenAndOnlyReusesOneAfter65535)
{
    // An id of 0 asks the list to choose; any other value asks for that very id. Adding 69 before
    // 68 shows that the choice goes by the highest id and not by the last one added, which would
    // give 69 again.
    ASSERT_EQ (list.addUserScale ("B", { 0 }, 69), 69);
    ASSERT_EQ (list.addUserScale ("A", { 0 }, 68), 68);
    EXPECT_EQ (list.addUserScale ("C", { 0 }, 0), 70);

    ASSERT_EQ (list.addUserScale ("Far", { 0 }, 200), 200);
    EXPECT_EQ (list.addUserScale ("D", { 0 }, 0), 201);

    // Nothing is left above 65535: the lowest free id is the lesser harm than no new scale.
    ASSERT_EQ (list.addUserScale ("Top", { 0 }, 65535), 65535);
    // Taken are 68, 69, 70, 200, 201 and 65535, so the first gap counting up from 68 is 71.
    EXPECT_EQ (list.addUserScale ("E", { 0 }, 0), 71);
}

TEST_F (KSUserScalesTest, refusesScalesThatNoLaneCouldUse)
{
    ASSERT_EQ (list.addUserScale ("Kept", { 0, 2 }, 0), 68);

    // A returned 0 means refused. Semitones run from 0 to 11 with at least one present, and an id
    // asked for must be above 67 and not in use.
    const struct
    {
        const char* what;
        Semitones semitones;
        std::uint16_t id;
    } cases[] = {
        { "no semitones",       {},          0 },
        { "semitone 12",        { 0, 12 },   0 },
        { "semitone 255",       { 255 },     0 },
        { "a factory id",       { 0 },       5 },
        { "the last factory id", { 0 },      67 },
        { "an id already used", { 0 },       68 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (list.addUserScale ("Refused", c.semitones, c.id), 0) << c.what;

    // A refusal must also leave the list as it was.
    EXPECT_EQ (currentList(), "68:Kept{0,2}");
}

//==============================================================================
TEST_F (KSUserScalesTest, aLaneResolvesAUserScaleIdThroughItsScale)
{
    KSScale scale (2);

    // An id that the list does not hold is not kept for later: the type reads 4 instead, and
    // setType() has to be called again once the scale exists.
    scale.setType (68);
    EXPECT_EQ (scale.getType(), 4) << "no user scale 68 yet";

    ASSERT_EQ (list.addUserScale ("Blues", { 0, 3, 5 }, 0), 68);
    scale.setKey (2);
    scale.setType (68);
    EXPECT_EQ (scale.getType(), 68);
    EXPECT_EQ (scale.getNotes(), (Semitones { 0, 3, 5 }));
    // The key shifts the scale: 7 - 2 = 5 is one of its semitones, while 6 - 2 = 4 is not.
    EXPECT_TRUE (scale.isInScale (7));   // D + 5
    EXPECT_FALSE (scale.isInScale (6));

    list.removeUserScale (68);
    // A new object has to look the id up after the removal. The checks say nothing about the first
    // one, which resolved it while the scale existed.
    KSScale other;
    other.setType (68);
    EXPECT_EQ (other.getType(), 4);
    EXPECT_EQ (other.getNotes(), (Semitones { 0, 2, 3, 5, 7, 8, 10 }));
}

TEST_F (KSUserScalesTest, resolvingAnIdNeverWaitsForTheListLock)
{
    ASSERT_EQ (list.addUserScale ("Blues", { 0, 3, 5 }, 0), 68);

    // Another thread (a model saving or removing a scale) holds the list lock, as the audio
    // thread resolves the id of a snapshot it applies.
    const juce::ScopedLock heldByAnotherWriter (list.getLock());

    std::atomic<bool> resolved { false };
    std::atomic<std::uint16_t> typeSeen { 0 };

    // This needs a thread of its own: a juce::CriticalSection can be entered again by the thread
    // that holds it, so a lock taken inside setType() would go unnoticed on the test's thread.
    std::thread audioThread ([&]
    {
        KSScale scale;
        scale.setType (68, false);
        typeSeen = scale.getType();
        resolved = true;
    });

    const auto end = juce::Time::getMillisecondCounter() + 2000;

    while (! resolved && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);

    // Taken while this thread still holds the list lock, so true means that setType() finished
    // without it.
    const bool resolvedWhileLocked = resolved;
    audioThread.join();

    EXPECT_TRUE (resolvedWhileLocked);
    EXPECT_EQ (typeSeen.load(), 68);
}

//==============================================================================
TEST_F (KSUserScalesTest, aWrittenListReadsBackIntoAnEmptyList)
{
    ASSERT_EQ (list.addUserScale ("Blues", { 0, 3, 5 }, 0), 68);
    // Quotes, an ampersand and angle brackets need escaping in an attribute, so the name only
    // survives if writing and reading agree on it.
    ASSERT_EQ (list.addUserScale ("Name with \"quotes\" & <marks>", { 0, 1, 11 }, 0), 69);
    const auto written = currentList();

    const auto file = folder.get().getChildFile ("scales.xml");
    ASSERT_TRUE (list.writeFile (file).wasOk());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<KestrovaOstrel_Scales highestId=\"69\">\r\n"));
    EXPECT_TRUE (text.contains ("<Scale id=\"68\" name=\"Blues\">\r\n    <I>0</I>\r\n    <I>3</I>\r\n    <I>5</I>\r\n  </Scale>"));

    // Only the target is left in the folder: the temporary file became it.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Emptied first, so the scales compared below can only have come from the file.
    clearProcessList();
    const auto content = KSUserScales::readFile (file);
    ASSERT_TRUE (content.status.wasOk());
    EXPECT_TRUE (content.refusals.isEmpty());
    EXPECT_TRUE (list.replaceWith (content).isEmpty());
    EXPECT_EQ (currentList(), written);
}

TEST_F (KSUserScalesTest, theFileKeepsTheHighestIdHandedOutAndAFileWithoutItStartsAboveItsIds)
{
    const auto file = folder.get().getChildFile ("scales.xml");

    // Scale 69 was removed before the file was written: its id stays taken.
    ASSERT_EQ (list.addUserScale ("A", { 0 }, 0), 68);
    ASSERT_EQ (list.addUserScale ("B", { 0 }, 0), 69);
    ASSERT_TRUE (list.removeUserScale (69));
    ASSERT_TRUE (list.writeFile (file).wasOk());

    // The next id is one above the larger of the counter and the ids in the file: counter 90 with
    // id 68 gives 91, counter 70 with id 72 gives 73. An id counts even when its scale is refused,
    // so 80 leads to 81. A counter below the user range has no effect, and 12 leaves the start at
    // 68.
    const struct
    {
        const char* what;
        juce::String document;
        std::uint16_t next;
    } cases[] = {
        { "the written file",              file.loadFileAsString(),                                                 70 },
        { "no counter",                    scalesDocument ("<Scale id=\"68\"><I>0</I></Scale><Scale id=\"75\"><I>0</I></Scale>"), 76 },
        { "no counter, a refused id",      scalesDocument ("<Scale id=\"68\"><I>0</I></Scale><Scale id=\"80\"></Scale>"), 81 },
        { "a counter above the ids",       "<KestrovaOstrel_Scales highestId=\"90\"><Scale id=\"68\"><I>0</I></Scale></KestrovaOstrel_Scales>", 91 },
        { "a counter below an id",         "<KestrovaOstrel_Scales highestId=\"70\"><Scale id=\"72\"><I>0</I></Scale></KestrovaOstrel_Scales>", 73 },
        { "a counter that is no user id",  "<KestrovaOstrel_Scales highestId=\"12\"></KestrovaOstrel_Scales>",      68 },
        { "an empty file",                 scalesDocument (""),                                                     68 },
    };

    const auto other = folder.get().getChildFile ("other.xml");

    for (const auto& c : cases)
    {
        clearProcessList();
        writeRaw (other, c.document);
        // The refusals are ignored here; the case with id 80 has one, and only its effect on the
        // next id matters.
        list.replaceWith (KSUserScales::readFile (other));
        EXPECT_EQ (list.addUserScale ("New", { 0, 1 }, 0), c.next) << c.what;
    }
}

TEST_F (KSUserScalesTest, aDamagedFileLoadsItsSoundScalesAndRefusesTheOthers)
{
    // Tags and other root children are read leniently, values strictly. The id 65604 is 65536 +
    // 68: cut to 16 bits it would pass as user id 68, so the range has to be checked on the full
    // number.
    const struct
    {
        const char* what;
        const char* body;
        // The list after loading, in file order. A scale without an id gets one above all ids in
        // the file, later ones included: between 68 and 69 it becomes 70, yet it stays second.
        const char* loaded;
        // A scale is refused as a whole: semitones 0 and 12 do not load as 0 alone. Of two sound
        // scales with one id the first stays, but a refused scale leaves its id to a later one.
        int refused;
    } cases[] = {
        { "a lower-case tag",       "<scale id=\"70\" name=\"a\"><I>0</I></scale>",                          "70:a{0}", 0 },
        { "any child tag, white space", "<Scale id=\"70\" name=\"a\"><Note> 4 </Note><x>0</x></Scale>",       "70:a{0,4}", 0 },
        { "other root children",    "<Other id=\"70\"><I>0</I></Other><Scale id=\"71\"><I>1</I></Scale>",    "71:{1}", 0 },
        { "no id",                  "<Scale id=\"70\" name=\"a\"><I>0</I></Scale><Scale name=\"b\"><I>2</I></Scale>", "70:a{0} 71:b{2}", 0 },
        { "no id, later id taken",  "<Scale id=\"68\" name=\"a\"><I>0</I></Scale><Scale name=\"b\"><I>2</I></Scale>"
                                    "<Scale id=\"69\" name=\"c\"><I>3</I></Scale>",                           "68:a{0} 70:b{2} 69:c{3}", 0 },
        { "a repeated id",          "<Scale id=\"70\" name=\"a\"><I>0</I></Scale><Scale id=\"70\" name=\"b\"><I>2</I></Scale>", "70:a{0}", 1 },
        { "a factory id",           "<Scale id=\"5\" name=\"a\"><I>0</I></Scale>",                            "", 1 },
        { "an id above 16 bits",    "<Scale id=\"65604\" name=\"a\"><I>0</I></Scale>",                        "", 1 },
        { "a negative id",          "<Scale id=\"-1\" name=\"a\"><I>0</I></Scale>",                           "", 1 },
        { "no semitones",           "<Scale id=\"70\" name=\"a\"></Scale>",                                   "", 1 },
        { "semitone 12",            "<Scale id=\"70\" name=\"a\"><I>0</I><I>12</I></Scale>",                  "", 1 },
        { "semitone 268",           "<Scale id=\"70\" name=\"a\"><I>268</I></Scale>",                         "", 1 },
        { "a semitone not a number", "<Scale id=\"70\" name=\"a\"><I>x</I></Scale>",                          "", 1 },
        { "an empty semitone",      "<Scale id=\"70\" name=\"a\"><I/></Scale>",                               "", 1 },
        { "a refused scale's id is free", "<Scale id=\"70\" name=\"a\"><I>-1</I></Scale><Scale id=\"70\" name=\"b\"><I>1</I></Scale>", "70:b{1}", 1 },
    };

    const auto file = folder.get().getChildFile ("scales.xml");

    for (const auto& c : cases)
    {
        clearProcessList();
        writeRaw (file, scalesDocument (c.body));

        const auto content = KSUserScales::readFile (file);
        ASSERT_TRUE (content.status.wasOk()) << c.what;
        EXPECT_EQ (content.refusals.size(), c.refused) << c.what;
        // replaceWith() must report the refusals found while reading and add none of its own.
        EXPECT_EQ (list.replaceWith (content).size(), c.refused) << c.what;
        EXPECT_EQ (currentList(), c.loaded) << c.what;
    }
}

TEST_F (KSUserScalesTest, aMissingOrUnparsableFileIsReportedAndReadsNoScales)
{
    const auto missing = KSUserScales::readFile (folder.get().getChildFile ("none.xml"));
    EXPECT_TRUE (missing.status.failed());

    // Unlike a single damaged scale, text that does not parse fails as a whole. The last one
    // breaks off after a complete semitone, and still nothing of it is kept.
    for (const char* text : { "", "not xml", "<KestrovaOstrel_Scales><Scale id=\"70\"><I>0</I>" })
    {
        const auto file = folder.get().getChildFile ("broken.xml");
        writeRaw (file, text);
        const auto content = KSUserScales::readFile (file);
        EXPECT_TRUE (content.status.failed()) << text;
        EXPECT_TRUE (content.scales.empty()) << text;
    }
}

TEST_F (KSUserScalesTest, aFailedWriteKeepsTheOldFileAndIsReported)
{
    ASSERT_EQ (list.addUserScale ("New", { 0, 1 }, 0), 68);

    // A name so long that the temporary file next to it cannot be created.
    const auto file = folder.get().getChildFile (juce::String::repeatedString ("s", 250) + ".xml");
    const auto old = scalesDocument ("<Scale id=\"90\" name=\"Old\"><I>0</I></Scale>");
    // The name has 250 + 4 = 254 characters, just within the 255 that common file systems allow.
    // The file itself can therefore be written directly, while a longer name beside it cannot.
    writeRaw (file, old);
    ASSERT_EQ (file.loadFileAsString(), old);

    const auto result = list.writeFile (file);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("Cannot write"));
    EXPECT_EQ (file.loadFileAsString(), old);
    // One entry means the old file alone, with no temporary file left behind.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A target that cannot be replaced (a folder with content): the temporary file goes.
    const auto blocked = folder.get().getChildFile ("scales.xml");
    ASSERT_TRUE (blocked.getChildFile ("content").create().wasOk());
    EXPECT_TRUE (list.writeFile (blocked).failed());
    EXPECT_TRUE (blocked.getChildFile ("content").existsAsFile());
    // The two entries are the long-named file and the folder standing in for "scales.xml"; a third
    // would be a leftover temporary file.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

//==============================================================================
TEST_F (KSManagerUserScalesTest, savedScalesGetIdsFrom68AndAreStoredForTheNextModel)
{
    managertest::Rig rig;
    UserScalesListener listener;
    rig.model->addListener (&listener);

    // The spaces around the name are trimmed. Names need not be unique: the second "Blues" gets an
    // id of its own.
    EXPECT_EQ (rig.model->saveUserScale ("  Blues ", { 0, 3, 5 }), 68);
    EXPECT_EQ (rig.model->saveUserScale ("Blues", { 0, 3, 5 }), 69);
    // One notification for each save so far; the removals come after this check.
    EXPECT_EQ (listener.updates, 2);
    EXPECT_TRUE (rig.model->removeUserScale (69));
    EXPECT_EQ (rig.model->saveUserScale ("Again", { 0, 7 }), 70);
    EXPECT_TRUE (rig.model->removeUserScale (70));
    rig.model->removeListener (&listener);

    const auto saved = currentList();
    EXPECT_EQ (saved, "68:Blues{0,3,5}");
    EXPECT_TRUE (storageFile().existsAsFile());

    // A new model loads the file into the process's list, with the ids already handed out.
    clearProcessList();
    managertest::Rig next;
    EXPECT_EQ (currentList(), saved);
    // Clearing the list forgot the ids handed out, so 71 can only come from the counter in the
    // file, which kept 70 although scale 68 alone was left.
    EXPECT_EQ (next.model->saveUserScale ("Later", { 0, 2 }), 71);
}

TEST_F (KSManagerUserScalesTest, refusedScalesAreNeitherAddedNorWrittenNorNotified)
{
    managertest::Rig rig;
    UserScalesListener listener;
    rig.model->addListener (&listener);

    // A name of spaces is empty once trimmed, so it is refused like an empty one.
    const struct
    {
        const char* name;
        Semitones semitones;
    } cases[] = {
        { "   ",    { 0, 3 } },
        { "",       { 0, 3 } },
        { "Empty",  {} },
        { "Twelve", { 0, 12 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (rig.model->saveUserScale (c.name, c.semitones), 0) << "\"" << c.name << "\"";

    rig.model->removeListener (&listener);
    EXPECT_EQ (listener.updates, 0);
    EXPECT_EQ (currentList(), "");
    // A refusal ends before the file is written, and making a model does not create one either.
    EXPECT_FALSE (storageFile().exists());
}

TEST_F (KSManagerUserScalesTest, aScaleThatCannotBeWrittenIsNotKept)
{
    managertest::Rig rig;
    ASSERT_EQ (rig.model->saveUserScale ("Kept", { 0, 2 }), 68);

    // Registered after the first save, so an expected count of 0 speaks of the failed save alone.
    UserScalesListener listener;
    rig.model->addListener (&listener);

    // A folder with content in the file's place: no new version can replace it.
    ASSERT_TRUE (storageFile().deleteFile());
    // create() also makes the missing parents, which turns "scales.xml" itself into a folder.
    ASSERT_TRUE (storageFile().getChildFile ("content").create().wasOk());

    // The scale has to leave the list again when the write fails, or the list would offer one that
    // is gone after a restart.
    EXPECT_EQ (rig.model->saveUserScale ("Lost", { 0, 4 }), 0);
    EXPECT_EQ (listener.updates, 0);
    EXPECT_EQ (currentList(), "68:Kept{0,2}");
    // The folder is still in the way, so writing the unchanged list fails as well.
    EXPECT_FALSE (rig.model->saveUserScalesToStorage());

    rig.model->removeListener (&listener);
}

TEST_F (KSManagerUserScalesTest, removingAScaleMovesOnlyTheLanesOnItToTheFirstScale)
{
    managertest::Rig rig;
    ASSERT_EQ (rig.model->saveUserScale ("Gone", { 0, 3, 5 }), 68);
    ASSERT_EQ (rig.model->saveUserScale ("Stays", { 0, 1, 2 }), 69);

    // Lanes 2 and 5 use the scale to be removed, lane 1 another user scale, and the others factory
    // scales.
    const std::uint16_t before[] = { 4, 69, 68, 10, 4, 68 };

    for (int i = 0; i < 6; ++i)
        rig.lane (i).getScale().setType (before[i]);

    UserScalesListener listener;
    rig.model->addListener (&listener);
    EXPECT_TRUE (rig.model->removeUserScale (68));
    rig.model->removeListener (&listener);

    // Only the two entries of 68 change, and they become 1. This differs from setType() with an
    // unknown id, which ends at 4.
    const std::uint16_t after[] = { 4, 69, 1, 10, 4, 1 };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rig.lane (i).getScale().getType(), after[i]) << "lane " << i;

    EXPECT_EQ (rig.lane (1).getScale().getNotes(), (Semitones { 0, 1, 2 }));
    // Scale 1 holds all twelve semitones, so a lane moved to it has no note outside its scale.
    EXPECT_EQ (rig.lane (2).getScale().getNotes().size(), 12u);
    // One notification for the removal, however many lanes it moved.
    EXPECT_EQ (listener.updates, 1);
    EXPECT_EQ (currentList(), "69:Stays{0,1,2}");

    // The file no longer holds it.
    const auto content = KSUserScales::readFile (storageFile());
    ASSERT_EQ (content.scales.size(), 1u);
    EXPECT_EQ (content.scales[0].id, 69);

    // A factory id is not a user scale: the lanes on it stay.
    EXPECT_FALSE (rig.model->removeUserScale (4));
    // The refused removal must not move lanes either: lane 0 is on factory scale 4 and stays
    // there.
    EXPECT_EQ (rig.lane (0).getScale().getType(), 4);
}

TEST_F (KSManagerUserScalesTest, loadingAMissingOrDamagedFileKeepsTheList)
{
    managertest::Rig rig;
    // Added to the list directly and not through the model, so no file has been written yet.
    ASSERT_EQ (list.addUserScale ("Here", { 0, 5 }, 0), 68);

    // KSUserScales::readFile() reports a missing file as a failure; the model treats it as nothing
    // to load and leaves the list alone.
    EXPECT_TRUE (rig.model->loadUserScalesFromStorage().wasOk()) << "a missing file is no error";
    EXPECT_EQ (currentList(), "68:Here{0,5}");

    writeRaw (storageFile(), "<KestrovaOstrel_Scales><Scale id=\"70\"><I>0</I>");
    // A failure of the whole document must not empty the list, even though reading it gave no
    // scales.
    EXPECT_TRUE (rig.model->loadUserScalesFromStorage().failed());
    EXPECT_EQ (currentList(), "68:Here{0,5}");

    // A readable file replaces the list; its refused scales are reported.
    writeRaw (storageFile(), scalesDocument ("<Scale id=\"70\" name=\"a\"><I>1</I></Scale>"
                                             "<Scale id=\"70\" name=\"b\"><I>2</I></Scale>"));
    const auto loaded = rig.model->loadUserScalesFromStorage();
    // A failed result does not always mean that the list was kept. Here the sound scale has
    // replaced it, and the failure only reports the refused one by name.
    EXPECT_TRUE (loaded.failed());
    EXPECT_TRUE (loaded.getErrorMessage().contains ("\"b\""));
    EXPECT_TRUE (loaded.getErrorMessage().startsWith ("1 scale of "));
    EXPECT_EQ (currentList(), "70:a{1}");
}

TEST_F (KSManagerUserScalesTest, aFileRefusingThousandsOfScalesGivesTheCountAndTheFirstFew)
{
    managertest::Rig rig;

    // 20000 scales with an id that no user scale may have, each with a long name.
    juce::String scales;
    const auto longName = juce::String::repeatedString ("n", 400);

    // Only the first scale has the 400-character name; the others are "s1" to "s19999". Id 5
    // belongs to a factory scale, so every one of them is refused.
    for (int i = 0; i < 20000; ++i)
        scales << "<Scale id=\"5\" name=\"" << (i == 0 ? longName : "s" + juce::String (i)) << "\"><I>1</I></Scale>";

    writeRaw (storageFile(), scalesDocument (scales));
    const auto loaded = rig.model->loadUserScalesFromStorage();

    ASSERT_TRUE (loaded.failed());
    const auto text = loaded.getErrorMessage();
    EXPECT_TRUE (text.startsWith ("20000 scales of ")) << text;
    // Five refusals are spelled out, the long name and "s1" to "s4", which leaves 20000 - 5 =
    // 19995 for the count.
    EXPECT_TRUE (text.endsWith ("; and 19995 more")) << text;
    EXPECT_TRUE (text.contains ("\"s4\"")) << text;
    EXPECT_FALSE (text.contains ("\"s5\"")) << text;
    // The limit leaves room for the long name and the path, while a message naming all the scales
    // would run far past it.
    EXPECT_LT (text.length(), 2000);
}
