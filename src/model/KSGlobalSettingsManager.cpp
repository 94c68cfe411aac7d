/*
 * Loads a handful of user settings from an XML file into atomics, writes them all back when one
 * changes, and tells listeners about the change. The setters share one path: swap the atomic, stop
 * if nothing changed, then save and notify. On the message thread that happens inside the setter.
 * From another thread the change becomes a bit in a shared mask, and the asynchronous callback
 * later takes the mask and runs the same save and notify step.
 */
#include "model/KSGlobalSettingsManager.h"

#include "model/sequencer/KSCheckedXml.h"
#include "model/KSStorage.h"

#include <cstring>

namespace
{
constexpr const char* rootElementName = "OstrelSettings";
// Loading and writing share these attribute names. After a rename, values saved under the old name
// are no longer found and fall back to their defaults.
constexpr const char* extraFontHeightAttribute = "extraFontHeight";
constexpr const char* autosaveRemixAttribute = "autosaveRemix";
constexpr const char* displayHintsAttribute = "displayHints";
constexpr const char* gategridPreviewNotesAsDotsAttribute = "gategridPreviewNotesAsDots";
constexpr const char* randomizationEngineAttribute = "randomizationEngine";

/** True where the setters may write the file and call the listeners at once. Without a
    message manager there is no message thread (and no audio thread) to defer to.
*/
bool isOnMessageThread()
{
    // Asking without creating matters, because a message manager created here would take the
    // calling thread as the message thread.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}

// An ok result as the reason means there is no further detail, so the message then ends with the
// path.
juce::Result failure (const juce::String& what, const juce::File& file, const juce::Result& reason)
{
    auto message = what + " " + file.getFullPathName();

    if (reason.failed() && reason.getErrorMessage().isNotEmpty())
        message << ": " << reason.getErrorMessage();

    return juce::Result::fail (message);
}
} // namespace

KSGlobalSettingsManager& KSGlobalSettingsManager::getInstance()
{
    static KSGlobalSettingsManager instance { KSStorage::getInstance().applicationDataFolder.getChildFile (settingsFileName) };
    return instance;
}

KSGlobalSettingsManager::KSGlobalSettingsManager (const juce::File& fileToUse)
    : settingsFile (fileToUse)
{
    loadGlobalSettings();
}

KSGlobalSettingsManager::~KSGlobalSettingsManager()
{
    // An update still queued would call back into a destroyed object.
    cancelPendingUpdate();
}

//==============================================================================
void KSGlobalSettingsManager::loadGlobalSettings()
{
    randomizationEngine = RandomizationEngine::presetBased;

    // Returning early here or after a failed parse leaves the other members at their initialisers,
    // which match the fallback values used below.
    if (! settingsFile.existsAsFile())
        return;

    const auto xml = KSCheckedXml::parseFile (settingsFile);

    if (xml == nullptr)
        return;

    // Out-of-range numbers are pulled to the nearest limit: 35 loads as 20 and -3 as 0.
    extraFontHeight = juce::jlimit (0, maxExtraFontHeight, xml->getIntAttribute (extraFontHeightAttribute, 0));
    autosaveRemix = xml->getBoolAttribute (autosaveRemixAttribute, false);
    displayHints = xml->getBoolAttribute (displayHintsAttribute, true);
    gategridPreviewNotesAsDots = xml->getBoolAttribute (gategridPreviewNotesAsDotsAttribute, false);

    // The user's choice of engine holds across restarts. Only the low byte counts, as the
    // engine is stored as an 8-bit number; anything but the legacy engine is the default.
    if (xml->hasAttribute (randomizationEngineAttribute) && (xml->getIntAttribute (randomizationEngineAttribute) & 0xff) == (int) RandomizationEngine::legacy)
    {
        // A stored 257 also arrives here, since 257 & 0xff is 1, while 2 or 256 keeps the default
        // set at the top.
        randomizationEngine = RandomizationEngine::legacy;
    }
}

std::unique_ptr<juce::XmlElement> KSGlobalSettingsManager::createSettingsXml() const
{
    // The atomics are read one by one, so another thread may change one in between; its setter
    // then requests a further write.
    auto xml = std::make_unique<juce::XmlElement> (rootElementName);
    xml->setAttribute (extraFontHeightAttribute, extraFontHeight.load());
    xml->setAttribute (autosaveRemixAttribute, autosaveRemix.load() ? 1 : 0);
    xml->setAttribute (displayHintsAttribute, displayHints.load() ? 1 : 0);
    xml->setAttribute (gategridPreviewNotesAsDotsAttribute, gategridPreviewNotesAsDots.load() ? 1 : 0);
    xml->setAttribute (randomizationEngineAttribute, (int) randomizationEngine.load());
    return xml;
}

juce::Result KSGlobalSettingsManager::saveGlobalSettings()
{
    // The text is built in memory first so that the file can be compared with it afterwards.
    juce::MemoryOutputStream text;
    createSettingsXml()->writeTo (text);

    // Running the steps in a lambda makes every early return end up in lastSaveResult.
    lastSaveResult = [&]
    {
        if (const auto folder = settingsFile.getParentDirectory().createDirectory(); folder.failed())
            return failure ("Could not create the folder of", settingsFile, folder);

        // The old file stays in place until the new one is complete on disk.
        juce::TemporaryFile temporary (settingsFile);

        {
            // The inner scope closes the stream before the file is read back and moved.
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk())
                return failure ("Could not write", temporary.getFile(), out.getStatus());

            out.write (text.getData(), text.getDataSize());
            // Without the flush, bytes could still sit in the stream's buffer when the status is
            // checked.
            out.flush();

            if (out.getStatus().failed())
                return failure ("Could not write", temporary.getFile(), out.getStatus());
        }

        // The stream does not report every short write (a full disk, a file size limit), so
        // the bytes are checked before they replace the old file.
        juce::MemoryBlock written;

        // The sizes are compared first, so memcmp never reads past the end of a shorter file.
        if (! temporary.getFile().loadFileAsData (written) || written.getSize() != text.getDataSize() || std::memcmp (written.getData(), text.getData(), text.getDataSize()) != 0)
        {
            return failure ("Could not write all of", temporary.getFile(), juce::Result::ok());
        }

        if (! temporary.overwriteTargetFileWithTemporary())
            return failure ("Could not replace", settingsFile, juce::Result::ok());

        return juce::Result::ok();
    }();

    return lastSaveResult;
}

//==============================================================================
juce::Result KSGlobalSettingsManager::setExtraFontHeight (int newExtraFontHeight)
{
    return storeAndPublish (extraFontHeight, newExtraFontHeight, extraFontHeightFlag);
}

juce::Result KSGlobalSettingsManager::setDisplayHints (bool shouldDisplayHints)
{
    return storeAndPublish (displayHints, shouldDisplayHints, displayHintsFlag);
}

juce::Result KSGlobalSettingsManager::setGategridPreviewNotesAsDots (bool shouldPreviewAsDots)
{
    return storeAndPublish (gategridPreviewNotesAsDots, shouldPreviewAsDots, gategridPreviewNotesAsDotsFlag);
}

juce::Result KSGlobalSettingsManager::setRandomizationEngine (RandomizationEngine newEngine)
{
    return storeAndPublish (randomizationEngine, newEngine, randomizationEngineFlag);
}

template <typename Value>
juce::Result KSGlobalSettingsManager::storeAndPublish (std::atomic<Value>& member, Value newValue, ChangeFlag flag)
{
    // Exchanging compares and stores in one step, so when two threads set the same new value only
    // one of them goes on to publish it.
    if (member.exchange (newValue) == newValue)
        return juce::Result::ok();

    if (isOnMessageThread())
        return saveAndNotify (flag);

    // Not the message thread (possibly the audio thread): no file I/O here.
    pendingChanges.fetch_or (flag);
    // The bit must be set before the trigger; otherwise the callback could run first, find an
    // empty mask and leave the change waiting. Bits add up: a font height change (1) and a hints
    // change (2) give 3 and share one write.
    triggerAsyncUpdate();
    return juce::Result::ok();
}

juce::Result KSGlobalSettingsManager::saveAndNotify (std::uint32_t changedFlags)
{
    auto result = saveGlobalSettings();

    // The value is loaded once per round, so all listeners called in it get the same one even if
    // another thread stores meanwhile.
    if ((changedFlags & extraFontHeightFlag) != 0)
        listeners.call ([value = extraFontHeight.load()] (Listener& l)
                        { l.extraFontHeightChanged (value); });

    if ((changedFlags & displayHintsFlag) != 0)
        listeners.call ([value = displayHints.load()] (Listener& l)
                        { l.displayHintsChanged (value); });

    if ((changedFlags & gategridPreviewNotesAsDotsFlag) != 0)
        listeners.call ([value = gategridPreviewNotesAsDots.load()] (Listener& l)
                        { l.gategridPreviewNotesAsDotsChanged (value); });

    if ((changedFlags & randomizationEngineFlag) != 0)
        listeners.call ([value = randomizationEngine.load()] (Listener& l)
                        { l.randomizationEngineChanged (value); });

    return result;
}

void KSGlobalSettingsManager::handleAsyncUpdate()
{
    // Taking and clearing the mask in one step loses no bit: one set later brings its own trigger.
    // Repeated changes of a setting merge, so 5 to 8 and back to 5 before this runs announces 5
    // once. The save result is dropped here and remains in lastSaveResult.
    if (const auto changed = pendingChanges.exchange (0); changed != 0)
        saveAndNotify (changed);
}
