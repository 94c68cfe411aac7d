/*
 * Keeps the process-wide list of user scales in two forms: an ordered vector guarded by a lock,
 * and a table of 12-bit semitone masks indexed by id that is read without the lock. Additions pass
 * through append(), which checks them and updates both forms together with the highest id issued.
 * Loading takes two steps: readFile() parses and judges a file without touching the list, then
 * replaceWith() swaps the result in. Saving builds the XML and replaces the target through a
 * temporary file, all under the lock.
 */
#include "model/KSUserScales.h"

#include <algorithm>

namespace
{
    constexpr int lastUserScaleId = 65535;
    constexpr int numSemitones = 12;

    juce::String describeScale (int index, const juce::String& name)
    {
        return "Scale " + juce::String (index) + " (\"" + name + "\")";
    }

    /** A semitone as the file stores it: a decimal number 0-11, white space around it
        allowed. Returns -1 for anything else.
    */
    int parseSemitone (const juce::String& text)
    {
        // The length limit keeps getIntValue() far from overflow, and the digit test rejects signs
        // and fractions. So " 7 " and "007" both give 7, while "-1", "1.5" and "12" give -1.
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || trimmed.length() > 3 || ! trimmed.containsOnly ("0123456789"))
            return -1;

        const auto value = trimmed.getIntValue();
        return value < numSemitones ? value : -1;
    }
}

//==============================================================================
KSUserScales& KSUserScales::getInstance()
{
    static KSUserScales instance;
    return instance;
}

KSUserScales::KSUserScales()
    : semitoneMasks (std::make_unique<std::array<std::atomic<std::uint16_t>, numIds>>())
{
    // A mask of 0 means that no scale has the id. Relaxed order is enough because no other thread
    // can reach the table before setInstance() below.
    for (auto& mask : *semitoneMasks)
        mask.store (0, std::memory_order_relaxed);

    // Registering comes last, so a lookup through the interface finds a table that is already
    // filled with zeros.
    KSUserScaleLookup::setInstance (this);
}

KSUserScales::~KSUserScales()
{
    // Unregisters while the table still exists, since the members are destroyed only after this
    // body.
    KSUserScaleLookup::setInstance (nullptr);
}

//==============================================================================
std::uint16_t KSUserScales::maskOf (const std::set<std::uint8_t>& semitones) noexcept
{
    // Bit n stands for semitone n, so {0, 4, 7} becomes 1 + 16 + 128 = 145. A valid set gives at
    // least 1, which leaves 0 free to mean "empty or invalid" here and "no scale" in the table.
    std::uint16_t mask = 0;

    for (auto semitone : semitones)
    {
        if (semitone >= numSemitones)
            return 0;

        mask = static_cast<std::uint16_t> (mask | (1u << semitone));
    }

    return mask;
}

bool KSUserScales::isIdUsed (std::uint16_t id) const noexcept
{
    // The table answers this without searching the list. Relaxed order suffices because the
    // callers hold the list lock, under which the masks are written.
    return (*semitoneMasks)[id].load (std::memory_order_relaxed) != 0;
}

std::uint16_t KSUserScales::allocateId (const std::set<std::uint16_t>& reserved) const noexcept
{
    // The ids in reserved belong to scales of a file that are still to be added, so the table does
    // not show them yet.
    const auto isFree = [&] (int id)
    {
        return ! isIdUsed (static_cast<std::uint16_t> (id)) && reserved.count (static_cast<std::uint16_t> (id)) == 0;
    };

    // The id after the highest ever held, so that a removed scale's id never comes back.
    const int next = highestIssuedId < firstUserScaleId ? firstUserScaleId : highestIssuedId + 1;

    // With a highest id of 70 this gives 71. At 65535, next is 65536 and the search below takes
    // over; next is an int so that this sum cannot wrap to 0.
    if (next <= lastUserScaleId && isFree (next))
        return static_cast<std::uint16_t> (next);

    // Only a file that names ids up to 65535 gets here: reuse is then the lesser harm than
    // refusing every new scale.
    for (int id = firstUserScaleId; id <= lastUserScaleId; ++id)
        if (isFree (id))
            return static_cast<std::uint16_t> (id);

    return 0;
}

std::uint16_t KSUserScales::append (const juce::String& name, const std::set<std::uint8_t>& semitones,
                                    std::uint16_t id, const std::set<std::uint16_t>& reserved)
{
    // The caller must hold the list lock. Everything is checked before the first change, so a
    // refusal leaves the list, the table and the highest id as they were.
    const auto mask = maskOf (semitones);

    if (mask == 0)
        return 0;

    // Only a requested id of 0 consults reserved. An explicit id needs to be in range and unused,
    // because it may itself be one of the reserved ones.
    if (id == 0)
        id = allocateId (reserved);
    else if (id < firstUserScaleId || isIdUsed (id))
        return 0;

    if (id == 0)
        return 0;

    // The list grows before the mask is published, so if push_back throws, the table does not name
    // a scale that the list lacks. The release store pairs with the acquire load in
    // findUserScaleNotes().
    scales.push_back ({ name, semitones, id });
    (*semitoneMasks)[id].store (mask, std::memory_order_release);
    highestIssuedId = std::max (highestIssuedId, id);
    return id;
}

void KSUserScales::clearList()
{
    // Resets only the slots that the list names instead of all 65536, so it has to run before the
    // vector is emptied. It leaves highestIssuedId alone; replaceWith() sets that itself.
    for (const auto& scale : scales)
        (*semitoneMasks)[scale.id].store (0, std::memory_order_release);

    scales.clear();
}

//==============================================================================
std::uint16_t KSUserScales::addUserScale (const juce::String& name, const std::set<std::uint8_t>& semitones, std::uint16_t id)
{
    const juce::ScopedLock sl (lock);
    return append (name, semitones, id, {});
}

bool KSUserScales::removeUserScale (std::uint16_t id)
{
    const juce::ScopedLock sl (lock);

    const auto found = std::find_if (scales.begin(), scales.end(), [id] (const auto& scale) { return scale.id == id; });

    if (found == scales.end())
        return false;

    // The lookup table first: a lane resolving the id from now on no longer finds it.
    (*semitoneMasks)[id].store (0, std::memory_order_release);
    // highestIssuedId stays as it is: after adding 68 and 69 and removing 69, the next new id is
    // 70.
    scales.erase (found);
    return true;
}

juce::StringArray KSUserScales::replaceWith (const FileContent& content)
{
    auto refused = content.refusals;

    // A scale without an id must not take an id that a later scale of the file names.
    std::set<std::uint16_t> reserved;

    for (const auto& scale : content.scales)
        if (scale.id != 0)
            reserved.insert (scale.id);

    // One lock spans the clearing and all additions, so other callers that take the lock see
    // either the old list or the new one.
    const juce::ScopedLock sl (lock);
    clearList();
    // This assigns rather than takes the maximum, so the counter can go down when the file's is
    // lower. If a file has counter 70 and scales with ids 68, 0 and 90, the loop below raises it
    // to 90 and the scale without an id gets 91.
    highestIssuedId = content.highestIssuedId;

    // New ids go above every id the file names, even where its counter is older.
    for (auto id : reserved)
        highestIssuedId = std::max (highestIssuedId, id);

    for (const auto& scale : content.scales)
    {
        // Content from readFile() has already passed the same range, duplicate and semitone
        // checks; this also catches content built elsewhere, and the case where no id is free.
        if (append (scale.name, scale.notes, scale.id, reserved) == 0)
            refused.add ("\"" + scale.name + "\": refused (id " + juce::String (scale.id) + ")");
    }

    return refused;
}

//==============================================================================
std::vector<KSScaleType> KSUserScales::getScales() const
{
    const juce::ScopedLock sl (lock);
    return scales;
}

std::optional<KSScaleType> KSUserScales::findScale (std::uint16_t id) const
{
    const juce::ScopedLock sl (lock);

    for (const auto& scale : scales)
        if (scale.id == id)
            return scale;

    return std::nullopt;
}

int KSUserScales::size() const
{
    const juce::ScopedLock sl (lock);
    return static_cast<int> (scales.size());
}

std::uint16_t KSUserScales::getHighestIssuedId() const
{
    const juce::ScopedLock sl (lock);
    return highestIssuedId;
}

bool KSUserScales::findUserScaleNotes (std::uint16_t id, std::set<std::uint8_t>& notes) const
{
    if (id < firstUserScaleId)
        return false;

    // A single atomic load takes the whole scale at once, so a concurrent change cannot produce a
    // mixture of two scales.
    const auto mask = (*semitoneMasks)[id].load (std::memory_order_acquire);

    if (mask == 0)
        return false;

    // Reached only on success; when the id is unknown, the caller's set keeps its contents.
    notes.clear();

    for (std::uint8_t semitone = 0; semitone < numSemitones; ++semitone)
        if ((mask & (1u << semitone)) != 0)
            notes.insert (semitone);

    return true;
}

//==============================================================================
KSUserScales::FileContent KSUserScales::readFile (const juce::File& file)
{
    FileContent content;

    if (! file.existsAsFile())
    {
        content.status = juce::Result::fail ("\"" + file.getFullPathName() + "\" does not exist");
        return content;
    }

    juce::XmlDocument document (file);
    const auto root = document.getDocumentElement();

    if (root == nullptr)
    {
        content.status = juce::Result::fail ("\"" + file.getFullPathName() + "\" is not readable XML: "
                                             + document.getLastParseError());
        return content;
    }

    std::set<int> acceptedIds;
    int index = 0;

    // The counter of a file written since ids are kept; older files start above their
    // highest id (below).
    if (const auto stored = root->getStringAttribute (highestIdAttribute).getLargeIntValue();
        stored >= firstUserScaleId && stored <= lastUserScaleId)
        content.highestIssuedId = static_cast<std::uint16_t> (stored);

    for (const auto* element : root->getChildIterator())
    {
        if (! element->getTagName().equalsIgnoreCase ("Scale"))
            continue;

        // Counts refused scales too, so the number in a refusal text is the position among the
        // file's "Scale" elements, starting at 1.
        ++index;
        const auto name = element->getStringAttribute ("name");
        const auto refuse = [&] (const juce::String& reason)
        {
            content.refusals.add (describeScale (index, name) + ": " + reason);
        };

        // Read as 64 bits so that the range check sees the real number: narrowed to 16 bits first,
        // 65604 would turn into 68 and pass.
        const auto id = element->getStringAttribute ("id").getLargeIntValue();

        if (id != 0 && (id < firstUserScaleId || id > lastUserScaleId))
        {
            refuse ("id " + juce::String (id) + " is not a user scale id");
            continue;
        }

        // A refused scale's id was handed out too: a state may still name it.
        if (id != 0)
            content.highestIssuedId = std::max (content.highestIssuedId, static_cast<std::uint16_t> (id));

        if (id != 0 && acceptedIds.count (static_cast<int> (id)) != 0)
        {
            refuse ("id " + juce::String (id) + " is used by an earlier scale");
            continue;
        }

        std::set<std::uint8_t> semitones;
        bool semitonesValid = true;

        for (const auto* child : element->getChildIterator())
        {
            // Loose text between the child elements is not a semitone and does not refuse the
            // scale.
            if (child->isTextElement())
                continue;

            const auto semitone = parseSemitone (child->getAllSubText());

            if (semitone < 0)
            {
                refuse ("the semitone \"" + child->getAllSubText() + "\" is not 0-11");
                semitonesValid = false;
                break;
            }

            // A repeated semitone merges in the set and is not an error.
            semitones.insert (static_cast<std::uint8_t> (semitone));
        }

        if (! semitonesValid)
            continue;

        if (semitones.empty())
        {
            refuse ("it has no semitones");
            continue;
        }

        // Recorded only once every check has passed, so a scale refused for its semitones does not
        // block a later one with the same id. Scales with id 0 are left out because several may
        // ask for a new id.
        if (id != 0)
            acceptedIds.insert (static_cast<int> (id));

        content.scales.push_back ({ name, std::move (semitones), static_cast<std::uint16_t> (id) });
    }

    return content;
}

std::unique_ptr<juce::XmlElement> KSUserScales::createXml() const
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    const juce::ScopedLock sl (lock);

    // Depends on the counter, not on the list, so a list emptied by removals still stores which
    // ids are spent.
    if (highestIssuedId != 0)
        root->setAttribute (highestIdAttribute, static_cast<int> (highestIssuedId));

    for (const auto& scale : scales)
    {
        auto* element = root->createNewChildElement ("Scale");
        element->setAttribute ("id", static_cast<int> (scale.id));
        element->setAttribute ("name", scale.name);

        for (auto semitone : scale.notes)
            element->createNewChildElement ("I")->addTextElement (juce::String (static_cast<int> (semitone)));
    }

    return root;
}

juce::Result KSUserScales::writeFile (const juce::File& file) const
{
    // createXml() takes the lock again, which works because it is recursive.
    const juce::ScopedLock sl (lock);
    const auto xml = createXml();
    const auto path = "\"" + file.getFullPathName() + "\"";

    if (const auto folder = file.getParentDirectory().createDirectory(); folder.failed())
        return juce::Result::fail ("Cannot create the folder of " + path + ": " + folder.getErrorMessage());

    // The old file stays as it is until the complete new one replaces it.
    const juce::TemporaryFile temporary (file);

    {
        // This inner scope closes the stream before the replacement, as Windows may refuse to move
        // a file that is still open.
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return juce::Result::fail ("Cannot write " + path + ": " + out.getStatus().getErrorMessage());

        xml->writeTo (out, {});
        // Pushes buffered bytes out so that a late write error, such as a full disk, shows in the
        // status tested next.
        out.flush();

        if (out.getStatus().failed())
            return juce::Result::fail ("Cannot write " + path + ": " + out.getStatus().getErrorMessage());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + path);

    return juce::Result::ok();
}
