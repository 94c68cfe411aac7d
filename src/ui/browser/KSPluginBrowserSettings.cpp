#include "KSPluginBrowserSettings.h"

#include "model/KSStorage.h"

namespace
{
juce::PropertiesFile::Options makeOptions (juce::InterProcessLock* lock)
{
    juce::PropertiesFile::Options options;
    options.applicationName = {};
    options.filenameSuffix = {};
    options.folderName = {};
    options.osxLibrarySubFolder = {};
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // The base class never saves on its own: every write goes through the merging save.
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = lock;
    return options;
}

juce::String lockNameFor (const juce::File& file)
{
    return "ostrel-settings-" + juce::String::toHexString (file.getFullPathName().hashCode64());
}
} // namespace

//==============================================================================
KSSharedPropertiesFile::KSSharedPropertiesFile (const juce::File& fileToUse)
    : juce::PropertiesFile (fileToUse, makeOptions (nullptr))
    , processLock (lockNameFor (fileToUse))
{
    // The base class read the file without the lock (it did not exist yet): read it again
    // under the lock, so a half-finished rename of another process is never what we start from.
    const juce::InterProcessLock::ScopedLockType processScopedLock (processLock);
    getAllProperties() = readFileOnDisk();
    lastOnDisk = getAllProperties();
}

KSSharedPropertiesFile::~KSSharedPropertiesFile()
{
    saveTimer.stopTimer();
    saveIfNeeded();
    // Whatever could not be written is dropped: the base class must not write it unmerged.
    setNeedsToBeSaved (false);
}

void KSSharedPropertiesFile::propertyChanged()
{
    juce::PropertiesFile::propertyChanged();
    saveTimer.startTimer (millisecondsBeforeSaving);
}

bool KSSharedPropertiesFile::saveIfNeeded()
{
    return (! needsToBeSaved()) || save();
}

juce::StringPairArray KSSharedPropertiesFile::readFileOnDisk() const
{
    // A reader of our own on the same file, which never saves.
    auto readerOptions = makeOptions (nullptr);
    readerOptions.doNotSave = true;
    juce::PropertiesFile onDisk (getFile(), readerOptions);
    return onDisk.getAllProperties();
}

bool KSSharedPropertiesFile::save()
{
    saveTimer.stopTimer();
    const auto target = getFile();

    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    const juce::InterProcessLock::ScopedLockType processScopedLock (processLock);

    if (! processScopedLock.isLocked())
        return false;

    auto merged = readFileOnDisk();
    auto& mine = getAllProperties();

    for (const auto& key : mine.getAllKeys())
        if (! lastOnDisk.containsKey (key) || lastOnDisk[key] != mine[key])
            merged.set (key, mine[key]);

    for (const auto& key : lastOnDisk.getAllKeys())
        if (! mine.containsKey (key))
            merged.remove (juce::StringRef (key));

    {
        const juce::ScopedLock sl (getLock());
        mine = merged;
    }

    // The base class writes XML through a temporary file renamed over the target.
    if (! juce::PropertiesFile::save())
        return false;

    lastOnDisk = merged;
    return true;
}

//==============================================================================
KSPluginBrowserSettings::KSPluginBrowserSettings (const juce::File& settingsFile)
    : properties (settingsFile)
{
    readFavourites();
}

KSPluginBrowserSettings& KSPluginBrowserSettings::getShared()
{
    static KSPluginBrowserSettings shared ([]
                                           {
        const auto folder = KSStorage::getInstance().applicationDataFolder;
        (void) folder.createDirectory();
        return folder.getChildFile (fileName); }());
    return shared;
}

bool KSPluginBrowserSettings::isFavourite (const juce::String& identifier) const
{
    return identifier.isNotEmpty() && favourites.count (identifier.toStdString()) != 0;
}

void KSPluginBrowserSettings::setFavourite (const juce::String& identifier, bool shouldBeFavourite)
{
    if (identifier.isEmpty())
        return;

    const auto key = identifier.toStdString();
    const bool changed = shouldBeFavourite ? favourites.insert (key).second : favourites.erase (key) != 0;

    if (changed)
        writeFavourites();
}

juce::String KSPluginBrowserSettings::getLastScanPathKey (const juce::String& formatName)
{
    return lastScanPathKeyPrefix + formatName;
}

void KSPluginBrowserSettings::readFavourites()
{
    favourites.clear();

    if (auto xml = properties.getXmlValue (favouritesKey))
        for (auto* e : xml->getChildWithTagNameIterator ("PLUGIN"))
            if (auto id = e->getStringAttribute ("id"); id.isNotEmpty())
                favourites.insert (id.toStdString());
}

void KSPluginBrowserSettings::writeFavourites()
{
    if (favourites.empty())
    {
        properties.removeValue (favouritesKey);
        return;
    }

    juce::XmlElement xml ("FAVOURITES");

    for (const auto& id : favourites)
        xml.createNewChildElement ("PLUGIN")->setAttribute ("id", juce::String::fromUTF8 (id.c_str()));

    properties.setValue (favouritesKey, &xml);
}
