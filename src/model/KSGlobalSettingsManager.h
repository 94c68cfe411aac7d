#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>

/**
    The settings that belong to the user rather than to a project, shared by every plug-in
    instance and editor in the process and kept in "settings.ksx" in the storage folder.

    The file is read once, when the instance is created, and rewritten whole after every change.
    It is always written to a temporary file beside it that is then renamed over the old one,
    so a failed write leaves the previous file as it was; the failure is returned to the caller.

    Threads: the values are atomics, so any thread may read them (pattern generation reads the
    randomisation engine, possibly on the audio thread). The setters, the file access and the
    listener calls belong to the message thread. A setter called on any other thread stores the
    value at once and leaves the writing and the notification to the message thread, so the
    audio thread never does file I/O here.
*/
class KSGlobalSettingsManager : private juce::AsyncUpdater
{
public:
    /** The engine of the dice button and of pattern generation. Stored as its number. */
    enum class RandomizationEngine : std::uint8_t
    {
        presetBased = 0, ///< the preset-based engine with the style generators (the default)
        legacy = 1       ///< the legacy complexity-based engine
    };

    /** Told on the message thread after a setting has changed and the file has been written.
        Every method has an empty default body.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void displayHintsChanged (bool) {}
        virtual void extraFontHeightChanged (int) {}
        /** Part of the interface; nothing sends it, as there is no setter of the flag. */
        virtual void autosaveRemixChanged (bool) {}
        virtual void randomizationEngineChanged (RandomizationEngine) {}
        virtual void gategridPreviewNotesAsDotsChanged (bool) {}
    };

    static constexpr const char* settingsFileName = "settings.ksx";
    static constexpr int maxExtraFontHeight = 20;

    /** The process-wide settings, created on the first call (thread-safe) from the file in the
        storage folder (KSStorage), and kept until the process ends. The first call reads the
        file on the calling thread.
    */
    static KSGlobalSettingsManager& getInstance();

    /** Loads the settings kept in the given file (defaults when it is missing or unreadable).
        The process uses getInstance(); this constructor lets a settings file be opened on its
        own, as the tests do.
    */
    explicit KSGlobalSettingsManager (const juce::File& fileToUse);
    ~KSGlobalSettingsManager() override;

    //==============================================================================
    const juce::File& getSettingsFile() const noexcept { return settingsFile; }

    /** Enlargement of the interface fonts in per cent, 0-20 when loaded. Any thread. */
    int getExtraFontHeight() const noexcept { return extraFontHeight.load(); }
    bool getDisplayHints() const noexcept { return displayHints.load(); }
    /** Kept in the file; nothing else reads or changes it. */
    bool getAutosaveRemix() const noexcept { return autosaveRemix.load(); }
    bool getGategridPreviewNotesAsDots() const noexcept { return gategridPreviewNotesAsDots.load(); }
    RandomizationEngine getRandomizationEngine() const noexcept { return randomizationEngine.load(); }

    //==============================================================================
    /** Each setter stores the value; when it differs from the stored one it writes the file and
        then tells every listener the new value. An unchanged value writes and sends nothing.

        Returns the result of writing the file (ok when nothing had to be written). The new
        value is kept and announced even when the file could not be written. Called on another
        thread than the message thread, the write and the notification are posted there and
        the result is ok; getLastSaveResult() tells later how the write went.
    */
    juce::Result setExtraFontHeight (int newExtraFontHeight);
    juce::Result setDisplayHints (bool shouldDisplayHints);
    juce::Result setGategridPreviewNotesAsDots (bool shouldPreviewAsDots);
    juce::Result setRandomizationEngine (RandomizationEngine newEngine);

    /** Rewrites the file from the current values through a temporary file that replaces it.
        On failure the old file is left untouched and the reason is returned. Message thread.
    */
    juce::Result saveGlobalSettings();

    /** The result of the latest write of the file (ok before the first one). Message thread. */
    juce::Result getLastSaveResult() const { return lastSaveResult; }

    /** The settings as they are written to the file: an element "OstrelSettings" with the five
        attributes in file order, booleans as 1 and 0.
    */
    std::unique_ptr<juce::XmlElement> createSettingsXml() const;

    /** Listeners are added and removed directly, on the message thread (no lock). */
    juce::ListenerList<Listener> listeners;

private:
    enum ChangeFlag : std::uint32_t
    {
        extraFontHeightFlag = 1u << 0,
        displayHintsFlag = 1u << 1,
        gategridPreviewNotesAsDotsFlag = 1u << 2,
        randomizationEngineFlag = 1u << 3
    };

    void loadGlobalSettings();

    template <typename Value>
    juce::Result storeAndPublish (std::atomic<Value>& member, Value newValue, ChangeFlag flag);

    juce::Result saveAndNotify (std::uint32_t changedFlags);
    void handleAsyncUpdate() override;

    const juce::File settingsFile;
    std::atomic<int> extraFontHeight { 0 };
    std::atomic<bool> displayHints { true };
    std::atomic<bool> autosaveRemix { false };
    std::atomic<bool> gategridPreviewNotesAsDots { false };
    std::atomic<RandomizationEngine> randomizationEngine { RandomizationEngine::presetBased };

    /** Changes stored on another thread that the message thread has still to write and send. */
    std::atomic<std::uint32_t> pendingChanges { 0 };
    juce::Result lastSaveResult { juce::Result::ok() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSGlobalSettingsManager)
};
