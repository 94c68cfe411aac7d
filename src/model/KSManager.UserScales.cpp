#include "model/KSManager.h"

#include "model/KSUserScales.h"

#include <algorithm>

// The user-scale operations of the central model. The list is the process's; this model
// only guards it against its own audio callback (the callback lock) and refits its own lanes.

juce::Result KSManager::loadUserScalesFromStorage()
{
    // Read and check the whole file before anything is locked or replaced.
    const auto content = KSUserScales::readFile (userScalesFile);

    if (content.status.failed())
        return userScalesFile.exists() ? content.status : juce::Result::ok();

    juce::StringArray refused;

    {
        const ScopedCallbackLock cl (processor);
        refused = KSUserScales::getInstance().replaceWith (content);
    }

    if (refused.isEmpty())
        return juce::Result::ok();

    // A damaged file can refuse thousands of scales: the text tells how many and shows the
    // first few, each cut to a readable length.
    constexpr int maxListed = 5;
    constexpr int maxReasonLength = 200;
    juce::StringArray listed;

    for (int i = 0; i < std::min (refused.size(), maxListed); ++i)
        listed.add (refused[i].length() > maxReasonLength ? refused[i].substring (0, maxReasonLength) + "..." : refused[i]);

    auto text = juce::String (refused.size()) + (refused.size() == 1 ? " scale" : " scales") + " of \""
                + userScalesFile.getFullPathName() + "\" were not loaded: " + listed.joinIntoString ("; ");

    if (refused.size() > maxListed)
        text << "; and " << (refused.size() - maxListed) << " more";

    return juce::Result::fail (text);
}

std::uint16_t KSManager::saveUserScale (const juce::String& name, const std::set<std::uint8_t>& semitones)
{
    const ScopedCallbackLock cl (processor);

    const auto trimmedName = name.trim();

    if (trimmedName.isEmpty() || semitones.empty() || *semitones.rbegin() >= 12)
        return 0;

    auto& userScales = KSUserScales::getInstance();
    std::uint16_t id = 0;

    {
        // One step for every other writer: the addition, the write and its undoing.
        const juce::ScopedLock sl (userScales.getLock());
        id = userScales.addUserScale (trimmedName, semitones, 0);

        if (id == 0)
            return 0;

        if (const auto written = userScales.writeFile (userScalesFile); written.failed())
        {
            DBG (written.getErrorMessage());
            userScales.removeUserScale (id);
            return 0;
        }
    }

    listeners.call (&Listener::userScalesUpdated);
    return id;
}

bool KSManager::saveUserScalesToStorage()
{
    const auto written = KSUserScales::getInstance().writeFile (userScalesFile);

    if (written.failed())
    {
        DBG (written.getErrorMessage());
    }

    return written.wasOk();
}

bool KSManager::removeUserScale (std::uint16_t id)
{
    // Factory scales cannot be removed; without this, lanes on one would be switched.
    if (id < KSUserScales::firstUserScaleId)
        return false;

    const ScopedCallbackLock cl (processor);

    KSUserScales::getInstance().removeUserScale (id);

    for (auto& lane : sequencers)
    {
        const KSRecursiveLock::ScopedLockType sl (lane->getLock());
        const auto current = lane->getScale().getType();
        lane->setScaleType (current == id ? std::uint16_t { 1 } : current, false);
    }

    listeners.call (&Listener::userScalesUpdated);

    // The scale stays removed in memory even when the file keeps it.
    return saveUserScalesToStorage();
}
