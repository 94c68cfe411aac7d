/*
 * Keeps one settings file in step with an in-memory property set, and the favourite plug-in set in
 * step with one key of it. A property change marks the object as needing a write and restarts a
 * timer; the timer, or the destructor, then ends in save(), which merges under the inter-process
 * lock before writing. The merge compares three states: the properties in memory, the file as last
 * seen (lastOnDisk) and the file as it is now. Favourites live in a std::set and are written out
 * whole through that same path.
 */
#include "KSPluginBrowserSettings.h"

#include "model/KSStorage.h"
#include "model/sequencer/KSCheckedXml.h"

namespace
{
juce::String lockNameFor (const juce::File& file)
{
    // The hash turns a path with separators into a plain name. Processes that open the same full
    // path get the same name, and so the same lock.
    return "ostrel-settings-" + juce::String::toHexString (file.getFullPathName().hashCode64());
}

/** Whether JUCE 7.0.5 can write the element on one line: its writer indents an element that
    follows a text node and then writes the format's line ends, which a single-line format
    has none of (a null pointer, so it crashes). What the program stores never mixes text and
    elements; a file that does is damaged.
*/
bool writesOnOneLine (const juce::XmlElement& element)
{
    // Recursive: one badly mixed element at any depth refuses the whole tree. Only text before an
    // element counts: <a>x<b/></a> gives false, <a><b/>x</a> gives true.
    bool afterText = false;

    for (const auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
        {
            afterText = true;
            continue;
        }

        if (afterText || ! writesOnOneLine (*child))
            return false;
    }

    return true;
}
} // namespace

//==============================================================================
KSSharedPropertiesFile::KSSharedPropertiesFile (const juce::File& fileToUse)
    : juce::PropertySet (false)
    , file (fileToUse)
    , processLock (lockNameFor (fileToUse))
{
    // The values go straight into the property array rather than through setValue, so loading
    // calls no propertyChanged and starts no save.
    const juce::InterProcessLock::ScopedLockType processScopedLock (processLock);
    lastOnDisk = readFile (file);
    getAllProperties() = lastOnDisk;
}

KSSharedPropertiesFile::~KSSharedPropertiesFile()
{
    saveTimer.stopTimer();
    saveIfNeeded();
}

void KSSharedPropertiesFile::propertyChanged()
{
    {
        // The lock covers just the flag and is released before listeners are told.
        const juce::ScopedLock sl (getLock());
        needsWriting = true;
    }
    sendChangeMessage();
    // Starting a running timer begins its interval again, so a burst of changes ends in one save.
    saveTimer.startTimer (millisecondsBeforeSaving);
}

bool KSSharedPropertiesFile::needsToBeSaved() const
{
    const juce::ScopedLock sl (getLock());
    return needsWriting;
}

bool KSSharedPropertiesFile::saveIfNeeded()
{
    return (! needsToBeSaved()) || save();
}

juce::StringPairArray KSSharedPropertiesFile::readFile (const juce::File& source)
{
    juce::StringPairArray values (false);

    if (auto doc = KSCheckedXml::parseFile (source); doc != nullptr && doc->hasTagName ("PROPERTIES"))
    {
        for (auto* e : doc->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");

            // A nameless entry is dropped. Of entries with the same name the last one stays, since
            // set() replaces.
            if (name.isEmpty())
                continue;

            if (const auto* child = e->getFirstChildElement())
            {
                // One unwritable value makes the whole file count as empty, as toString below
                // would crash on it.
                if (! writesOnOneLine (*child))
                    return juce::StringPairArray (false);

                values.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            }
            else
            {
                values.set (name, e->getStringAttribute ("val"));
            }
        }
    }

    return values;
}

bool KSSharedPropertiesFile::writeFile (const juce::StringPairArray& values) const
{
    juce::XmlElement doc ("PROPERTIES");

    // Keys and values are parallel arrays, so index i pairs them. Text that begins with '<' but
    // does not parse is kept as a plain "val" attribute.
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", values.getAllKeys()[i]);
        const auto& value = values.getAllValues()[i];

        // A value that is XML is stored as an element, as juce::PropertiesFile does.
        if (auto element = value.trimStart().startsWithChar ('<') ? KSCheckedXml::parse (value) : nullptr)
            e->addChildElement (element.release());
        else
            e->setAttribute ("val", value);
    }

    // XmlElement::writeTo writes a temporary file beside the target and renames it over it.
    return doc.writeTo (file, {});
}

bool KSSharedPropertiesFile::save()
{
    saveTimer.stopTimer();

    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    // Held until the function returns, so no other process using this lock can write between the
    // read and the write below.
    const juce::InterProcessLock::ScopedLockType processScopedLock (processLock);

    if (! processScopedLock.isLocked())
        return false;

    auto merged = readFile (file);
    const juce::ScopedLock sl (getLock());
    auto& mine = getAllProperties();

    // A key is this object's change when it is new or differs from lastOnDisk. With last {a=1,
    // b=1}, mine {a=2, b=1} and a file now holding {a=1, b=5}, the result is {a=2, b=5}.
    for (const auto& key : mine.getAllKeys())
        if (! lastOnDisk.containsKey (key) || lastOnDisk[key] != mine[key])
            merged.set (key, mine[key]);

    // A key seen on disk earlier but absent here was removed here. A key another process has added
    // is not in lastOnDisk, so it survives.
    for (const auto& key : lastOnDisk.getAllKeys())
        if (! mine.containsKey (key))
            merged.remove (juce::StringRef (key));

    mine = merged;

    if (! writeFile (merged))
        return false;

    // The comparison base and the flag move on after a successful write alone; a failed one leaves
    // the change pending.
    lastOnDisk = merged;
    needsWriting = false;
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
    // A function-local static: the lambda runs once, on the first call, and makes the folder
    // before the settings object reads the file.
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
    // insert().second and the erase count tell whether the set really changed; a repeated request
    // writes nothing.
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

    if (auto xml = KSCheckedXml::parse (properties.getValue (favouritesKey)))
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

    // The set iterates in sorted order, so equal sets give the same text. fromUTF8 reverses the
    // toStdString used on the way in.
    for (const auto& id : favourites)
        xml.createNewChildElement ("PLUGIN")->setAttribute ("id", juce::String::fromUTF8 (id.c_str()));

    properties.setValue (favouritesKey, &xml);
}
