/*
 * Checks settings that are read from a small XML file on construction and saved back whole when a
 * value changes, with the listeners told after the save. The fixture gives each test its own
 * folder, and a second instance on the same file plays the part of a restart. A setter called on
 * another thread changes the value at once but leaves saving and notifying to the message thread,
 * so that test has to pump messages. Listeners are registered by address and must be removed
 * before they go out of scope.
 */
#include "ModelTestSupport.h"
#include "model/KSGlobalSettingsManager.h"
#include "model/KSStorage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#if ! JUCE_WINDOWS
 #include <sys/resource.h>
#endif

namespace
{
using Engine = KSGlobalSettingsManager::RandomizationEngine;

/** Records every notification as one line, in the order received. */
class RecordingListener final : public KSGlobalSettingsManager::Listener
{
public:
    // The words logged here are the XML attribute names, and values are logged as integers, so a
    // line can be compared with the name and number stored in the file.
    void displayHintsChanged (bool v) override { log.add ("displayHints " + juce::String ((int) v)); }
    void extraFontHeightChanged (int v) override { log.add ("extraFontHeight " + juce::String (v)); }
    void autosaveRemixChanged (bool v) override { log.add ("autosaveRemix " + juce::String ((int) v)); }
    void randomizationEngineChanged (Engine v) override { log.add ("randomizationEngine " + juce::String ((int) v)); }
    void gategridPreviewNotesAsDotsChanged (bool v) override { log.add ("gategridPreviewNotesAsDots " + juce::String ((int) v)); }

    juce::StringArray log;
};

#if ! JUCE_WINDOWS
/** Lowers the size limit of files this process writes, so that a write is cut short even
    when the tests run as root (where permissions do not stop a write).
*/
class ScopedFileSizeLimit
{
public:
    // The limit holds for the whole process, including files written by other code, so an instance
    // should live only around the one write it is meant to cut short.
    explicit ScopedFileSizeLimit (rlim_t maxBytes)
    {
        getrlimit (RLIMIT_FSIZE, &previousLimit);
        // A write past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with an error instead.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);

        auto limit = previousLimit;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limit.rlim_cur = maxBytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~ScopedFileSizeLimit()
    {
        // The limit goes back before the handler, so no write can meet the low limit while the
        // default handler is in force.
        setrlimit (RLIMIT_FSIZE, &previousLimit);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previousLimit {};
    void (*previousHandler) (int) = nullptr;
};
#endif

class KSGlobalSettingsManagerFile : public ::testing::Test
{
protected:
    // Must be declared before file, whose initialiser asks it for the folder.
    modeltest::ScopedTemporaryFolder temp;
    juce::File file = temp.get().getChildFile (KSGlobalSettingsManager::settingsFileName);

    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper, not
    // the calling test.
    void writeFile (const juce::String& content) { ASSERT_TRUE (file.replaceWithText (content)); }

    // Gives nullptr when the file is missing or does not parse, so callers check for that before
    // they use the element.
    std::unique_ptr<juce::XmlElement> readFile() const { return juce::parseXML (file); }

    // Counts folders as well as files, so anything a save leaves beside the settings file shows
    // up.
    int numFilesInFolder() const { return temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
};
} // namespace

TEST_F (KSGlobalSettingsManagerFile, withoutAFileTheDefaultsHoldAndNothingIsWritten)
{
    KSGlobalSettingsManager settings (file);

    EXPECT_EQ (settings.getExtraFontHeight(), 0);
    EXPECT_TRUE (settings.getDisplayHints());
    EXPECT_FALSE (settings.getGategridPreviewNotesAsDots());
    EXPECT_EQ (settings.getRandomizationEngine(), Engine::presetBased);
    EXPECT_FALSE (settings.getAutosaveRemix());
    // Loading must not create the file; it appears with the first change.
    EXPECT_FALSE (file.exists());
}

TEST_F (KSGlobalSettingsManagerFile, storedValuesAreReadByTheRulesOfTheFileAndTheFileIsLeftAsItWas)
{
    struct Case
    {
        const char* content;
        int fontHeight;
        bool hints, dots, autosave;
        Engine engine;
    };

    const auto P = Engine::presetBased;
    const auto L = Engine::legacy;

    // Font heights are limited to 0 to 20, so 35 reads as 20 and -4 as 0, and "12px" counts by its
    // leading digits. Switches accept words and skip leading spaces, so " yes" and "True" are on
    // and " no" is off. For the engine 257 is 256 + 1, whose low byte 1 means legacy, while 2
    // names no engine and falls back to the default.
    const Case cases[] = {
        { R"(<OstrelSettings extraFontHeight="10" autosaveRemix="1" displayHints="0" gategridPreviewNotesAsDots="1" randomizationEngine="0"/>)", 10, false, true, true, P },
        { R"(<OstrelSettings extraFontHeight="35"/>)", 20, true, false, false, P },
        { R"(<OstrelSettings extraFontHeight="-4"/>)", 0, true, false, false, P },
        { R"(<OstrelSettings extraFontHeight="12px"/>)", 12, true, false, false, P },
        { R"(<OstrelSettings displayHints=" no" autosaveRemix=" yes" gategridPreviewNotesAsDots="True"/>)", 0, false, true, true, P },
        // The chosen engine is kept across restarts; only its low byte counts.
        { R"(<OstrelSettings randomizationEngine="1"/>)", 0, true, false, false, L },
        { R"(<OstrelSettings randomizationEngine="257"/>)", 0, true, false, false, L },
        { R"(<OstrelSettings randomizationEngine="2"/>)", 0, true, false, false, P },
        // Any root name is accepted; attribute names are compared case-sensitively.
        { R"(<Other extraFontHeight="20" DisplayHints="0"/>)", 20, true, false, false, P },
        { "not xml at all", 0, true, false, false, P },
        { "", 0, true, false, false, P },
    };

    for (const auto& c : cases)
    {
        // Names the file content in a failure message, since all rows share the same checks.
        SCOPED_TRACE (c.content);
        writeFile (c.content);

        const KSGlobalSettingsManager settings (file);

        EXPECT_EQ (settings.getExtraFontHeight(), c.fontHeight);
        EXPECT_EQ (settings.getDisplayHints(), c.hints);
        EXPECT_EQ (settings.getGategridPreviewNotesAsDots(), c.dots);
        EXPECT_EQ (settings.getAutosaveRemix(), c.autosave);
        EXPECT_EQ (settings.getRandomizationEngine(), c.engine);
        // Even a corrected value, such as 35 read as 20, is not written back by loading.
        EXPECT_EQ (file.loadFileAsString(), juce::String (c.content));
    }
}

TEST_F (KSGlobalSettingsManagerFile, aFolderInPlaceOfTheFileLeavesTheDefaults)
{
    // Something exists at the path now, but it cannot be read as a file.
    ASSERT_TRUE (file.createDirectory().wasOk());

    const KSGlobalSettingsManager settings (file);
    EXPECT_EQ (settings.getExtraFontHeight(), 0);
    EXPECT_TRUE (settings.getDisplayHints());
}

TEST_F (KSGlobalSettingsManagerFile, theFileIsWrittenWithTheFiveAttributesInOrderReplacingAnyOthers)
{
    // The foreign root and the extra attribute must vanish with the save, while the font height of
    // 5 was loaded and must survive it.
    writeFile (R"(<Other extra="x" displayHints="1" extraFontHeight="5"/>)");
    KSGlobalSettingsManager settings (file);

    // Changing a single setting writes out all five, including those the old file did not hold.
    ASSERT_TRUE (settings.setGategridPreviewNotesAsDots (true).wasOk());

    // JUCE's default XML text format: UTF-8 declaration, CR LF, attributes wrapped past 60 columns.
    EXPECT_EQ (file.loadFileAsString(),
               juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "\r\n"
                             "<OstrelSettings extraFontHeight=\"5\" autosaveRemix=\"0\" displayHints=\"1\" gategridPreviewNotesAsDots=\"1\"\r\n"
                             "                randomizationEngine=\"0\"/>\r\n"));
    // Only the settings file is left in the folder, so a save leaves no temporary file behind.
    EXPECT_EQ (numFilesInFolder(), 1);
}

TEST_F (KSGlobalSettingsManagerFile, aChangedValueIsSavedThenAnnouncedAndAnUnchangedOneDoesNothing)
{
    struct Case
    {
        const char* name;
        std::function<juce::Result (KSGlobalSettingsManager&)> set;
        const char* attribute;
        int storedValue;
    };

    // Each value differs from its default, so the first call is a real change and the second one
    // is not.
    const Case cases[] = {
        { "extraFontHeight", [] (auto& s)
          { return s.setExtraFontHeight (10); },
          "extraFontHeight",
          10 },
        { "displayHints", [] (auto& s)
          { return s.setDisplayHints (false); },
          "displayHints",
          0 },
        { "gategridPreviewNotesAsDots", [] (auto& s)
          { return s.setGategridPreviewNotesAsDots (true); },
          "gategridPreviewNotesAsDots",
          1 },
        { "randomizationEngine", [] (auto& s)
          { return s.setRandomizationEngine (Engine::legacy); },
          "randomizationEngine",
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this, the file of the previous round would still be there, and the check inside
        // the listener would pass even if the save came after the notification.
        file.deleteFile();

        KSGlobalSettingsManager settings (file);
        RecordingListener listener;
        settings.listeners.add (&listener);

        // The listener sees the file already written.
        struct FileChecker final : KSGlobalSettingsManager::Listener
        {
            const juce::File& f;
            // Stays false if no callback arrives, so the check below also fails when the listener
            // is never told.
            bool existed = false;
            explicit FileChecker (const juce::File& fileToCheck)
                : f (fileToCheck)
            {
            }
            void extraFontHeightChanged (int) override { existed = f.existsAsFile(); }
            void displayHintsChanged (bool) override { existed = f.existsAsFile(); }
            void gategridPreviewNotesAsDotsChanged (bool) override { existed = f.existsAsFile(); }
            void randomizationEngineChanged (Engine) override { existed = f.existsAsFile(); }
        } checker (file);
        settings.listeners.add (&checker);

        EXPECT_TRUE (c.set (settings).wasOk());
        EXPECT_TRUE (checker.existed);
        // Compares the whole log, so an additional notification for some other setting would fail
        // as well.
        EXPECT_EQ (listener.log, juce::StringArray (juce::String (c.name) + " " + juce::String (c.storedValue)));
        ASSERT_NE (readFile(), nullptr);
        EXPECT_EQ (readFile()->getIntAttribute (c.attribute, -1), c.storedValue);

        // With the file gone, a needless save would bring it back. Setting the same value again
        // must report success, write nothing and add no line to the log.
        file.deleteFile();
        EXPECT_TRUE (c.set (settings).wasOk());
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (listener.log.size(), 1);

        // Both listeners are destroyed before the settings object, so they have to leave its list
        // first.
        settings.listeners.remove (&checker);
        settings.listeners.remove (&listener);
    }
}

TEST_F (KSGlobalSettingsManagerFile, everyChosenValueIncludingTheLegacyEngineSurvivesARestart)
{
    {
        // This instance ends with the inner scope, so the values can reach the second one only
        // through the file.
        KSGlobalSettingsManager settings (file);
        settings.setExtraFontHeight (20);
        settings.setDisplayHints (false);
        settings.setGategridPreviewNotesAsDots (true);
        settings.setRandomizationEngine (Engine::legacy);
    }

    const KSGlobalSettingsManager restarted (file);
    EXPECT_EQ (restarted.getExtraFontHeight(), 20);
    EXPECT_FALSE (restarted.getDisplayHints());
    EXPECT_TRUE (restarted.getGategridPreviewNotesAsDots());
    EXPECT_EQ (restarted.getRandomizationEngine(), Engine::legacy);
}

// A per-process file size limit exists on POSIX systems only.
#if ! JUCE_WINDOWS
TEST_F (KSGlobalSettingsManagerFile, aWriteCutShortKeepsTheOldFileAndIsReported)
{
    writeFile (R"(<OstrelSettings extraFontHeight="10"/>)");
    KSGlobalSettingsManager settings (file);
    RecordingListener listener;
    settings.listeners.add (&listener);

    // juce::Result has no public default constructor, and the value is needed after the limit has
    // been lifted.
    juce::Result result = juce::Result::ok();
    {
        // 16 bytes do not even hold the XML declaration, so the write cannot finish. The scope
        // ends before the checks and the later save, which need the normal limit.
        const ScopedFileSizeLimit limit (16);
        result = settings.setDisplayHints (false);
    }

    EXPECT_TRUE (result.failed());
    // The message has to name the place that could not be written.
    EXPECT_TRUE (result.getErrorMessage().contains (temp.get().getFullPathName()));
    EXPECT_TRUE (settings.getLastSaveResult().failed());
    // The old content is intact to the last character, so the failed write never touched the
    // settings file itself.
    EXPECT_EQ (file.loadFileAsString(), R"(<OstrelSettings extraFontHeight="10"/>)");
    EXPECT_EQ (numFilesInFolder(), 1);

    // The value itself has changed for this process.
    EXPECT_FALSE (settings.getDisplayHints());
    // The listener is told although the save failed, because the value did change.
    EXPECT_EQ (listener.log, juce::StringArray ("displayHints 0"));

    // A later save writes the value that failed before and replaces the remembered error with
    // success.
    EXPECT_TRUE (settings.saveGlobalSettings().wasOk());
    EXPECT_TRUE (settings.getLastSaveResult().wasOk());
    EXPECT_EQ (readFile()->getIntAttribute ("displayHints", -1), 0);
    settings.listeners.remove (&listener);
}
#endif

TEST_F (KSGlobalSettingsManagerFile, theMissingStorageFolderIsCreatedAndABlockedOneIsReported)
{
    // Two folder levels are missing here, and the first save must create both.
    const auto nested = temp.get().getChildFile ("Kestrova/Ostrel 4").getChildFile (KSGlobalSettingsManager::settingsFileName);
    KSGlobalSettingsManager settings (nested);
    EXPECT_TRUE (settings.setExtraFontHeight (10).wasOk());
    EXPECT_TRUE (nested.existsAsFile());

    // A plain file occupies the place where the folder is needed, so creating the folder fails
    // whatever rights the tests run with.
    ASSERT_TRUE (temp.get().getChildFile ("blocked").replaceWithText ("a file, not a folder"));
    KSGlobalSettingsManager blocked (temp.get().getChildFile ("blocked").getChildFile (KSGlobalSettingsManager::settingsFileName));
    EXPECT_TRUE (blocked.setExtraFontHeight (10).failed());
}

TEST_F (KSGlobalSettingsManagerFile, aSetterCalledOffTheMessageThreadLeavesWritingAndNotifyingToTheMessageThread)
{
    KSGlobalSettingsManager settings (file);
    RecordingListener listener;
    settings.listeners.add (&listener);

    std::thread other ([&settings]
                       { settings.setRandomizationEngine (Engine::legacy); });
    // After the join the setter has returned, so whatever it left to the message thread is already
    // queued.
    other.join();

    EXPECT_EQ (settings.getRandomizationEngine(), Engine::legacy);
    // Checked before any message is pumped: this thread has not yet had a chance to save or
    // notify, so a file or a log line here could only come from the other thread.
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (listener.log.isEmpty());

    // Runs the message loop until the notification arrives. The file is saved before that, so it
    // can be read right after.
    ASSERT_TRUE (modeltest::pumpMessagesUntil ([&listener]
                                               { return ! listener.log.isEmpty(); }));
    EXPECT_EQ (listener.log, juce::StringArray ("randomizationEngine 1"));
    ASSERT_NE (readFile(), nullptr);
    EXPECT_EQ (readFile()->getIntAttribute ("randomizationEngine", -1), 1);
    settings.listeners.remove (&listener);
}

TEST (KSGlobalSettingsManager, theProcessWideSettingsLiveInTheStorageFolder)
{
    auto& settings = KSGlobalSettingsManager::getInstance();

    // Both calls must give the same object, or two parts of the program could hold different
    // values.
    EXPECT_EQ (&settings, &KSGlobalSettingsManager::getInstance());
    // The test only reads, since a setter would save to the file the whole process shares.
    EXPECT_EQ (settings.getSettingsFile(), KSStorage::getInstance().applicationDataFolder.getChildFile ("settings.ksx"));
}
