/*
 * Runs the preset library's pack features end to end: exporting to an archive, importing it, pack
 * pictures, moving presets and editing the pack list, plus the zip reader underneath. Helpers
 * build archives in memory, damage them where needed and write them to a temporary folder; PackRig
 * starts the job and runs the message loop until a callback, popup or listener event shows the
 * outcome. The tests then compare packs, files on disk, queued popups and recorded events. Since
 * the rig keeps popups and events until they are taken, a test clears old ones before the step it
 * wants to observe. The library file is written in the background, so it is read only after
 * waitForBackgroundWork.
 */
#include "PresetTestSupport.h"

#include "model/sequencer/KSGlobal.h"
#include "presets/KSImageReader.h"
#include "presets/KSZipFile.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>

using namespace presettest;

namespace
{
    using Pack = KSPresetManager::Pack;

    /** Runs the message loop until done() holds (at most 10 s), then a little longer so that
        notifications posted just before are delivered too.
    */
    bool pumpUntil (const std::function<bool()>& done)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        // The condition is tested before any waiting, so one that already holds costs just the
        // final 30 ms. Tests pass a lambda returning true to deliver whatever has been posted so
        // far.
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            // Short slices keep the check frequent while posted callbacks run on this thread.
            // Sleeping here instead would leave those callbacks undelivered and the condition
            // would not come true.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        return true;
    }

    // The length leaves out the terminating zero, so entries hold exactly the text and comparisons
    // by size or content work.
    juce::MemoryBlock bytesOf (const juce::String& text)  { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    // One entry for makeZip. The name is written as given, so tests can also build paths that an
    // import must refuse.
    struct ZipEntry
    {
        juce::String name;
        juce::MemoryBlock data;
    };

    /** A stored zip archive of the entries, in order. */
    juce::MemoryBlock makeZip (const std::vector<ZipEntry>& entries)
    {
        juce::ZipFile::Builder builder;

        // Level 0 stores the bytes uncompressed, and the builder takes ownership of each stream.
        // Months count from 0 in juce::Time, so the fixed date is 3 March 2024; the extraction
        // test checks its year.
        for (const auto& e : entries)
            builder.addEntry (new juce::MemoryInputStream (e.data, true), 0, e.name, juce::Time (2024, 2, 3, 4, 5, 6));

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    /** Rewrites the size an archive's central directory claims for an entry. */
    void setClaimedSize (juce::MemoryBlock& zip, const juce::String& name, std::uint32_t size)
    {
        auto* bytes = static_cast<std::uint8_t*> (zip.getData());

        // Looks for the signature that starts each central directory record, byte by byte. The
        // fixed part of a record is 46 bytes long and the entry name follows it, hence the bound,
        // which keeps the fixed fields inside the block.
        for (size_t i = 0; i + 46 < zip.getSize(); ++i)
        {
            if (juce::ByteOrder::littleEndianInt (bytes + i) != 0x02014b50)
                continue;

            const auto nameLength = juce::ByteOrder::littleEndianShort (bytes + i + 28);

            if (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + i + 46), nameLength) == name)
            {
                // Offset 24 holds the uncompressed size, lowest byte first: 5 becomes 05 00 00 00.
                // The stored data and the compressed size stay as they are, so the entry now holds
                // more or less than it claims.
                for (int b = 0; b < 4; ++b)
                    bytes[i + 24 + (size_t) b] = (std::uint8_t) (size >> (8 * b));

                return;
            }
        }

        // Reached when no record has that name, so a misspelt entry fails the test instead of
        // leaving the archive unchanged. FAIL returns without a value, which is why this helper
        // must return void.
        FAIL() << "no entry " << name;
    }

    /** A manifest with the given "P" elements (already written as XML). */
    juce::String manifest (const juce::String& name, const juce::String& presets, const juce::String& extra = {})
    {
        // Nothing is escaped, so the name must be valid inside an XML attribute as well. The extra
        // text lands in the root's start tag and needs its own leading space, as in "
        // image=\"cover\"". The position of an element matters: the first belongs to
        // "_presets/p0.ksp", the second to "_presets/p1.ksp".
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + juce::String (KSGlobal::packXmlTag) + " v=\"1\" name=\"" + name
               + "\" author=\"Ann\" description=\"Desc\"" + extra + "><Presets>" + presets + "</Presets><Samples/></"
               + KSGlobal::packXmlTag + ">";
    }

    // Writes beside the presets folder and creates "packs" when it is missing. A file of the same
    // name is replaced, so tests can reuse names such as "broken.png" from one round to the next.
    juce::File writeTempFile (const juce::String& name, const juce::MemoryBlock& data)
    {
        const auto file = presetsFolder().getSiblingFile ("packs").getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }

    /** A picture file of one colour: a JPEG when the name ends in ".jpg", otherwise a PNG. */
    juce::File writePng (const juce::String& name, int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        // An opaque, even colour survives scaling, so a pixel from the middle can be compared
        // after the picture has been decoded, resized and stored.
        image.clear (image.getBounds(), juce::Colours::orange);
        juce::MemoryOutputStream out;

        if (name.endsWith (".jpg"))
            juce::JPEGImageFormat().writeImageToStream (image, out);
        else
            juce::PNGImageFormat().writeImageToStream (image, out);

        return writeTempFile (name, out.getMemoryBlock());
    }

    // Keeps the archive's own order instead of sorting, so a comparison with a list also checks
    // the order in which the export wrote its entries.
    juce::StringArray entryNames (const juce::File& zipFile)
    {
        KSZipFile zip (std::make_unique<juce::FileInputStream> (zipFile));
        juce::StringArray names;

        for (int i = 0; i < zip.getNumEntries(); ++i)
            names.add (zip.getEntry (i)->filename);

        return names;
    }

    // Gives an empty block when the archive yields no stream for the name, so a missing entry
    // shows up as a failed comparison instead of a null access.
    juce::MemoryBlock entryBytes (const juce::File& zipFile, const juce::String& name)
    {
        KSZipFile zip (std::make_unique<juce::FileInputStream> (zipFile));
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (zip.getIndexOfFileName (name)));
        juce::MemoryBlock block;

        if (in != nullptr)
            in->readIntoMemoryBlock (block);

        return block;
    }

    /** A library rig with the pack job callbacks recorded. */
    class PackRig : public Rig
    {
    public:
        PackRig()
        {
            library().onPackJobFinished = [this] { ++finished; };
        }

        ~PackRig()
        {
            // The callback captures this and counts in a member that is destroyed before the Rig
            // base. Clearing it here keeps a job that ends during teardown from touching the dead
            // counter.
            library().onPackJobFinished = nullptr;
        }

        /** Imports a file and waits for the import to end. */
        void import (const juce::File& file)
        {
            // The count is read before the import starts, so a job that ends at once is still
            // noticed. Comparing with the earlier value instead of a fixed number lets one rig run
            // several imports.
            const auto before = finished.load();
            library().importPack (juce::URL (file));
            ASSERT_TRUE (pumpUntil ([&] { return finished > before; }));
        }

        /** Imports a file that asks whether to replace user presets, answers the question and
            waits for the import to end; returns the question's text (empty when none came).
        */
        juce::String importAnswering (const juce::File& file, int answer)
        {
            const auto before = finished.load();
            library().importPack (juce::URL (file));
            const auto asked = [this] {
                return std::any_of (popups().begin(), popups().end(),
                                    [] (const auto& m) { return m.type == KSPopupType::presetOverwriteQuestion; });
            };
            // Either event ends this wait: the question, or the end of an import that had nothing
            // to ask. Waiting for the question alone would run into the time limit for a pack
            // without a clash.
            EXPECT_TRUE (pumpUntil ([&] { return finished > before || asked(); }));
            juce::String text;

            for (auto& m : popups())
            {
                if (m.type == KSPopupType::presetOverwriteQuestion)
                {
                    text = m.text;
                    EXPECT_EQ (finished, before); // the import waits for the answer
                    // The callback is copied out first, because clearing the list destroys the
                    // message that m refers to. The break is needed for the same reason: the
                    // loop's iterators are no longer valid.
                    auto callback = m.resultCallback;
                    popups().clear();
                    callback (answer);
                    break;
                }
            }

            // Already true when no question came. After an answer it waits for the rest of the
            // import, with 1 meaning Yes and 0 meaning No.
            EXPECT_TRUE (pumpUntil ([&] { return finished > before; }));
            return text;
        }

        /** Exports a pack and waits for onDone (false when it did not come). */
        bool exportTo (std::int16_t index, const juce::File& target)
        {
            std::atomic<bool> done { false };
            library().exportPack (index, target, [&done] { done = true; });
            const bool ok = pumpUntil ([&] { return done.load(); });
            // Once the wait for the callback is over, work the library still has queued is waited
            // for too, before a test looks at the target or the temporary folder.
            library().waitForBackgroundWork();
            return ok;
        }

        /** Adds a pack and returns its index. */
        std::int16_t addPack (const juce::String& name, const KSPresetManager::PresetList& presets)
        {
            auto pack = std::make_unique<Pack>();
            pack->name = name;
            pack->author = "Ann";
            pack->description = "Desc";
            pack->presets = presets;
            // The library takes over the pack when it accepts it and makes it the selected one, so
            // the browser's index is the new pack's index. A name already in use makes this check
            // fail.
            EXPECT_TRUE (library().addNewPack (pack));
            return library().getBrowserPackIndex();
        }

        /** Sets a pack's picture from a file and waits for its notification. */
        void setImage (std::int16_t index, const juce::File& source)
        {
            auto& pack = *library().getPacks()[(size_t) index];
            // Without clearing, an event from an earlier step would end the wait at once. Any
            // event ends it, and a picture that cannot be read sends none, so the assertion then
            // fails after the time limit.
            listener.events.clear();
            library().setPackImage (index, source, {}, { &pack.image, &pack.imageData });
            ASSERT_TRUE (pumpUntil ([&] { return ! listener.events.empty(); }));
        }

        /** The user folder's files (names and bytes), hidden ones included. */
        std::map<juce::String, juce::MemoryBlock> userFiles()
        {
            std::map<juce::String, juce::MemoryBlock> files;

            // Hidden files are listed because the search does not ask to skip them; that way a
            // temporary file left by an import shows up in the comparison.
            for (const auto& f : library().getUserFolder().findChildFiles (juce::File::findFiles, false, "*"))
                files[f.getFileName()] = fileBytes (f);

            return files;
        }

        int imageCacheCount()
        {
            return library().getImageCacheFolder().getNumberOfChildFiles (juce::File::findFiles, "*");
        }

        // Counts pack job callbacks. An import that is refused or answered with No calls back as
        // well, so a higher count means that the job has ended, not that it succeeded.
        std::atomic<int> finished { 0 };
    };
}

//==============================================================================
TEST (KSPresetPacks, exportThenImport_givesTheSamePackWithoutItsFactoryPresets)
{
    PackRig rig;
    auto& library = rig.library();
    // The first letter of an id tells the folder and the rest is the file name: "UAlpha" is
    // Alpha.ksp in the user folder, "FZero State" is Zero State.ksp in the factory folder.
    ASSERT_TRUE (library.savePreset ("UAlpha", { 1, 0, 0 }));
    ASSERT_TRUE (library.savePreset ("UBeta 10", { 2, 0, 0 }));
    ASSERT_TRUE (library.savePreset ("UBeta 9", { 3, 0, 0 }));
    const auto alpha = fileBytes (library.getUserFolder().getChildFile ("Alpha.ksp"));

    // The slash is legal in a pack name but not in a file name, so the temporary manifest leaves
    // it out; the search for "_kstv_NightDrive_pack" further down depends on that. The presets are
    // passed out of order to show that the library sorts them.
    const auto index = rig.addPack ("Night/Drive", { "UAlpha", "UBeta 10", "UBeta 9", "FZero State" });
    rig.setImage (index, writePng ("cover.png", 400, 100));
    ASSERT_EQ (library.getPacks()[0]->image, "cover");

    const auto target = presetsFolder().getSiblingFile ("out").getChildFile ("night.ospack");
    ASSERT_TRUE (rig.exportTo (index, target));
    EXPECT_TRUE (rig.takePopups().empty());

    // Picture first, presets in set order ("F" ids first; natural: "Beta 9" before
    // "Beta 10"), manifest last.
    EXPECT_EQ (entryNames (target), (juce::StringArray { "cover.png", "_presets/p0.ksp", "_presets/p1.ksp", "_presets/p2.ksp",
                                                         "_presets/p3.ksp", "pack.ksx" }));
    // Entry p0 is the factory preset, which sorts first, so Alpha is p1. Its bytes must arrive
    // unchanged.
    EXPECT_EQ (entryBytes (target, "_presets/p1.ksp"), alpha);

    // Every entry is stored: local header compression method 0.
    const auto raw = fileBytes (target);
    // The archive starts with the first entry's local header, and the method is a 16-bit value at
    // offset 8 of it, with 0 meaning no compression.
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (static_cast<const char*> (raw.getData()) + 8), 0);

    const auto xml = juce::parseXML (entryBytes (target, "pack.ksx").toString());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), KSGlobal::packXmlTag);
    EXPECT_EQ (xml->getStringAttribute ("name"), "Night/Drive");
    EXPECT_EQ (xml->getStringAttribute ("image"), "cover");
    // Elements follow the order of the entries: Zero State, Alpha, Beta 9, Beta 10, so index 2 is
    // Beta 9. The manifest stores the name without the leading letter.
    EXPECT_EQ (xml->getChildByName ("Presets")->getChildElement (2)->getStringAttribute ("name"), "Beta 9");

    // The temporary manifest is gone.
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .findChildFiles (juce::File::findFiles, false, "_kstv_NightDrive_pack*").isEmpty());

    // Passing true deletes the user presets with the pack. The import below therefore has to bring
    // the files back from the archive and finds no preset of the same name to ask about.
    library.removePack (index, true);
    ASSERT_TRUE (library.getUserPresets().empty());
    rig.listener.events.clear();

    rig.import (target);

    ASSERT_EQ (library.getPacks().size(), 1u);
    const auto& pack = *library.getPacks()[0];
    EXPECT_EQ (pack.name, "Night/Drive");
    EXPECT_EQ (pack.author, "Ann");
    EXPECT_EQ (pack.description, "Desc");
    // The first picture is still in the cache, so this one takes the next free name.
    EXPECT_EQ (pack.image, "cover (2)");
    // The 400 x 100 source was halved to fit a square of 200, and the import keeps that size.
    EXPECT_EQ (pack.imageData.getBounds(), juce::Rectangle<int> (0, 0, 200, 50));
    // The factory preset travels in the archive but is not taken in, which leaves three user
    // presets, again in natural order.
    EXPECT_EQ (pack.presets, (KSPresetManager::PresetList { "UAlpha", "UBeta 9", "UBeta 10" }));
    EXPECT_EQ (library.getUserPresets(), pack.presets);
    EXPECT_EQ (fileBytes (library.getUserFolder().getChildFile ("Alpha.ksp")), alpha);
    EXPECT_EQ (library.getBrowserFolder(), KSPresetManager::FolderId::Pack);
    EXPECT_EQ (library.getBrowserPackIndex(), 0);
    EXPECT_NE (std::find (rig.listener.events.begin(), rig.listener.events.end(), "packs"), rig.listener.events.end());
    EXPECT_TRUE (rig.takePopups().empty());
    EXPECT_EQ (rig.userFiles().size(), 3u); // no temporary file left behind
}

TEST (KSPresetPacks, export_ofAPackWithoutPictureOrPresets_writesOnlyTheManifestWithoutImage)
{
    PackRig rig;
    const auto index = rig.addPack ("Empty", {});
    const auto target = presetsFolder().getSiblingFile ("out").getChildFile ("empty.ospack");
    ASSERT_TRUE (rig.exportTo (index, target));

    // A pack with nothing in it still gives a complete archive, so it can be imported like any
    // other. The image attribute is left out altogether rather than written empty.
    EXPECT_EQ (entryNames (target), juce::StringArray { "pack.ksx" });
    const auto xml = juce::parseXML (entryBytes (target, "pack.ksx").toString());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("image"));
}

TEST (KSPresetPacks, export_toATargetThatCannotBeWritten_queuesPopup3AndNeverCallsOnDone)
{
    PackRig rig;
    const auto index = rig.addPack ("P", {});
    const auto folder = presetsFolder().getSiblingFile ("out").getChildFile ("a folder.ospack");
    // Creating a file inside turns the target path into a folder with content, which the export
    // cannot replace by an archive.
    folder.getChildFile ("inside").create();

    bool done = false;
    // exportTo is not used here because it would wait the full ten seconds for an onDone that must
    // not come.
    rig.library().exportPack (index, folder, [&done] { done = true; });
    pumpUntil ([] { return true; });

    EXPECT_FALSE (done);
    EXPECT_EQ (rig.takePopups(), std::vector<int> { 3 });
}

TEST (KSPresetPacks, export_packsOnlySamplesInsideTheStorageFolderAndReportsTheOthers)
{
    PackRig rig;
    auto& library = rig.library();
    const auto storage = KSStorage::getInstance().applicationDataFolder;
    storage.getChildFile ("samples/kick.wav").create();
    storage.getChildFile ("samples/kick.wav").replaceWithText ("RIFF kick");
    // This file lies one level above the storage folder, so "../outside.wav" and its full path
    // both lead to it and both have to be turned down.
    storage.getSiblingFile ("outside.wav").replaceWithText ("RIFF outside");

    // A preset of the earlier XML format naming four lane samples.
    library.getUserFolder().getChildFile ("Old.ksp").replaceWithText (
        "<?xml version=\"1.0\"?>\n<" + juce::String (KSGlobal::presetXmlTag) + " s0=\"samples\\kick.wav\" s1=\"../outside.wav\" s2=\""
        + storage.getSiblingFile ("outside.wav").getFullPathName() + "\" s3=\"samples/kick.wav\"/>");
    // The file was written behind the library's back, so a rescan is needed before "UOld" is
    // known. Popups queued up to here are dropped, because the test later expects exactly one.
    library.updateUserPresets();
    rig.takePopups();

    // "U../Escape" names a file outside the user folder: it is never read.
    library.getUserFolder().getSiblingFile ("Escape.ksp").replaceWithText ("secret");
    const auto index = rig.addPack ("Samples", { "UOld", "U../Escape" });
    const auto target = presetsFolder().getSiblingFile ("out").getChildFile ("samples.ospack");
    ASSERT_TRUE (rig.exportTo (index, target));

    // One preset entry means that "U../Escape" added nothing, and one sample entry means that the
    // two spellings of the kick were merged.
    EXPECT_EQ (entryNames (target), (juce::StringArray { "_presets/p0.ksp", "_samples/s0", "pack.ksx" }));
    EXPECT_EQ (entryBytes (target, "_samples/s0").toString(), "RIFF kick");

    const auto xml = juce::parseXML (entryBytes (target, "pack.ksx").toString());
    ASSERT_NE (xml, nullptr);
    const auto* p = xml->getChildByName ("Presets")->getChildElement (0);
    // In the manifest a sample attribute holds a number instead of a path: "0" stands for the
    // entry "_samples/s0" and for the first child of Samples, which keeps the file name
    // "kick.wav". Samples that were not packed lose their attribute.
    EXPECT_EQ (p->getStringAttribute ("s0"), "0");
    EXPECT_EQ (p->getStringAttribute ("s3"), "0");
    EXPECT_FALSE (p->hasAttribute ("s1"));
    EXPECT_FALSE (p->hasAttribute ("s2"));
    EXPECT_EQ (xml->getChildByName ("Samples")->getChildElement (0)->getAllSubText(), "kick.wav");

    // Both refused samples are reported in one popup, each spelled the way the preset names it, so
    // the user can find the reference.
    ASSERT_EQ (rig.popups().size(), 1u);
    EXPECT_EQ (rig.popups()[0].type, KSPopupType::samplesMissing);
    EXPECT_TRUE (rig.popups()[0].text.contains ("../outside.wav"));
    EXPECT_TRUE (rig.popups()[0].text.contains (storage.getSiblingFile ("outside.wav").getFullPathName()));
}

//==============================================================================
TEST (KSPresetPacks, import_ofATakenName_queuesPopup4WithTheNameAndWritesNothing)
{
    PackRig rig;
    rig.addPack ("Taken", {});
    // Apart from its name this pack is ready to be taken in, with picture, preset and manifest.
    // The checks below show that the name is tested before a preset or picture is kept.
    const auto file = writeTempFile ("taken.ospack", makeZip ({ { "cover.png", bytesOf ("png") },
                                                                { "_presets/p0.ksp", bytesOf ("preset") },
                                                                { "pack.ksx", bytesOf (manifest ("Taken", "<P name=\"New\"/>", " image=\"cover\"")) } }));
    rig.import (file);

    ASSERT_EQ (rig.popups().size(), 1u);
    EXPECT_EQ (rig.popups()[0].type, KSPopupType::packAlreadyExists);
    EXPECT_EQ (rig.popups()[0].text, "Taken");
    EXPECT_TRUE (rig.userFiles().empty());
    EXPECT_EQ (rig.imageCacheCount(), 0);
    EXPECT_EQ (rig.library().getPacks().size(), 1u);
}

TEST (KSPresetPacks, import_ofDamagedOrForeignPacks_queuesPopup2AndChangesNothing)
{
    const auto good = manifest ("Pack", "<P name=\"A\"/>");
    const auto preset = ZipEntry { "_presets/p0.ksp", bytesOf ("preset") };

    std::vector<ZipEntry> tooMany;

    // The loop includes maxEntries itself, so it adds one entry more than allowed even before the
    // manifest is counted.
    for (int i = 0; i <= KSZipFile::maxEntries; ++i)
        tooMany.push_back ({ "_samples/s" + juce::String (i), bytesOf ("x") });

    tooMany.push_back ({ "pack.ksx", bytesOf (good) });

    auto oversizedManifest = makeZip ({ preset, { "pack.ksx", bytesOf (good) } });
    // The manifest's real text is short. Only the size stated in the directory is one byte over
    // the limit, so the refusal has to rest on the claim.
    setClaimedSize (oversizedManifest, "pack.ksx", (std::uint32_t) KSPresetManager::maxPackManifestSize + 1);

    auto invalidUtf8 = bytesOf (good);
    // 0xc2 opens a two-byte character, but 0xc3 is not a valid second byte. The length of 15 is
    // nine characters before the bad bytes, the three bytes and three characters after them,
    // without the terminating zero.
    invalidUtf8.append ("<P name=\"\xc2\xc3\xd0\"/>", 15);

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "not a zip", bytesOf ("this is no archive") },
        { "empty file", {} },
        { "no manifest", makeZip ({ preset }) },
        { "manifest in a folder", makeZip ({ preset, { "x/pack.ksx", bytesOf (good) } }) },
        { "manifest not XML", makeZip ({ preset, { "pack.ksx", bytesOf ("<<<") } }) },
        { "wrong root", makeZip ({ preset, { "pack.ksx", bytesOf ("<Other name=\"Pack\"><Presets/></Other>") } }) },
        { "no Presets element", makeZip ({ preset, { "pack.ksx", bytesOf ("<" + juce::String (KSGlobal::packXmlTag) + " name=\"Pack\"/>") } }) },
        { "entry climbing out", makeZip ({ preset, { "../evil.ksp", bytesOf ("x") }, { "pack.ksx", bytesOf (good) } }) },
        { "absolute entry", makeZip ({ preset, { "/tmp/evil.ksp", bytesOf ("x") }, { "pack.ksx", bytesOf (good) } }) },
        { "backslash entry", makeZip ({ preset, { "_presets\\p1.ksp", bytesOf ("x") }, { "pack.ksx", bytesOf (good) } }) },
        { "deep entry", makeZip ({ preset, { "a/b/c", bytesOf ("x") }, { "pack.ksx", bytesOf (good) } }) },
        { "too many entries", makeZip (tooMany) },
        { "manifest over the limit", oversizedManifest },
        // JUCE's parser reads past invalid UTF-8 and loops on a stray declaration.
        { "manifest not UTF-8", makeZip ({ preset, { "pack.ksx", invalidUtf8 } }) },
        { "stray declaration", makeZip ({ preset, { "pack.ksx", bytesOf (manifest ("Pack", "<P name=\"A\"/><O n=<?xml v=\"1\"?>")) } }) },
    };

    for (const auto& [what, bytes] : cases)
    {
        // A new rig for each case lets the counts be exact: one popup, one finished job and no
        // pack.
        PackRig rig;
        // The pack's only preset is called "A" too, so an import that went on in spite of the
        // damage would ask about this file or change it.
        ASSERT_TRUE (rig.library().savePreset ("UA", { 1, 0, 0 }));
        const auto before = rig.userFiles();
        rig.takePopups();

        rig.import (writeTempFile ("damaged.ospack", bytes));

        EXPECT_EQ (rig.takePopups(), std::vector<int> { 2 }) << what;
        EXPECT_EQ (rig.finished, 1) << what;
        EXPECT_TRUE (rig.library().getPacks().empty()) << what;
        EXPECT_EQ (rig.userFiles(), before) << what;
    }
}

TEST (KSPresetPacks, import_ofARemoteUrl_isRefusedWithPopup2)
{
    PackRig rig;
    // This URL does not point at a local file. The refusal still ends with the callback, so
    // whoever waits for the job to finish is not left waiting.
    rig.library().importPack (juce::URL ("https://example.com/pack.ospack"));
    pumpUntil ([] { return true; });

    EXPECT_EQ (rig.takePopups(), std::vector<int> { 2 });
    EXPECT_EQ (rig.finished, 1);
}

TEST (KSPresetPacks, import_skipsEmptyAndUnsafeNamesButTheyKeepTheirPlace)
{
    PackRig rig;
    // Elements and files are matched by position. The first element is skipped for its empty name
    // but still uses up p0, so "Second" gets "one" and "Fourth" gets "three". Counting usable
    // names alone would give "Second" the bytes of p0, which are "zero".
    const auto file = writeTempFile ("places.ospack",
        makeZip ({ { "_presets/p0.ksp", bytesOf ("zero") },
                   { "_presets/p1.ksp", bytesOf ("one") },
                   { "_presets/p2.ksp", bytesOf ("two") },
                   { "_presets/p3.ksp", bytesOf ("three") },
                   { "_presets/p4.ksp", bytesOf ("four") },
                   { "_presets/p5.ksp", bytesOf ("five") },
                   { "_presets/p6.ksp", bytesOf ("six") },
                   { "pack.ksx", bytesOf (manifest ("Places", "<P name=\"\"/><P name=\"Second\"/><P name=\"../up\"/><Other name=\"Fourth\"/>"
                                                              "<P name=\"Zero State\"/><P name=\".\"/><P name=\".hidden\"/>")) } }));
    rig.import (file);

    ASSERT_EQ (rig.library().getPacks().size(), 1u);
    // Any element counts, whatever its name; the factory preset stays and is not taken in.
    EXPECT_EQ (rig.library().getPacks()[0]->presets, (KSPresetManager::PresetList { "UFourth", "USecond" }));
    EXPECT_EQ (rig.library().getUserFolder().getChildFile ("Second.ksp").loadFileAsString(), "one");
    EXPECT_EQ (rig.library().getUserFolder().getChildFile ("Fourth.ksp").loadFileAsString(), "three");
    EXPECT_FALSE (rig.library().getUserFolder().getSiblingFile ("up.ksp").exists());
    // The pack brings "four" under the name of a factory preset. The factory file must keep its
    // own content.
    EXPECT_NE (rig.library().getFactoryFolder().getChildFile ("Zero State.ksp").loadFileAsString(), "four");
    // Names starting with "." would be hidden files that the scans never list.
    EXPECT_EQ (rig.userFiles().size(), 2u);
}

TEST (KSPresetPacks, import_replacesASameNamedUserPresetOnlyWithACompleteCopy)
{
    PackRig rig;
    auto& library = rig.library();
    ASSERT_TRUE (library.savePreset ("UKeep", { 1, 0, 0 }));
    ASSERT_TRUE (library.savePreset ("USwap", { 1, 0, 0 }));
    library.setFavorite ("UKeep", true);
    library.setFavorite ("USwap", true);
    const auto keep = fileBytes (library.getUserFolder().getChildFile ("Keep.ksp"));

    // p0 holds more than it claims (a damaged or hostile size), p1 claims more than any
    // preset may be; p2 is sound.
    auto zip = makeZip ({ { "_presets/p0.ksp", bytesOf ("replacement that is longer than claimed") },
                          { "_presets/p1.ksp", bytesOf ("huge") },
                          { "_presets/p2.ksp", bytesOf ("new swap") },
                          { "pack.ksx", bytesOf (manifest ("Replace", "<P name=\"Keep\"/><P name=\"Huge\"/><P name=\"Swap\"/>")) } });
    // The entry holds 39 bytes but claims 4, so its extraction fails. That has to come out before
    // the question is asked, or "Keep" would be listed as a preset about to be replaced.
    setClaimedSize (zip, "_presets/p0.ksp", 4);
    setClaimedSize (zip, "_presets/p1.ksp", (std::uint32_t) KSZipFile::maxEntrySize + 1);
    // Only the preset that would really be replaced is asked about.
    EXPECT_EQ (rig.importAnswering (writeTempFile ("replace.ospack", zip), 1), "Swap");

    // Single entries that fail do not stop the import. The pack arrives with the one preset whose
    // copy was complete.
    ASSERT_EQ (library.getPacks().size(), 1u);
    EXPECT_EQ (library.getPacks()[0]->presets, KSPresetManager::PresetList { "USwap" });

    // The failed copy kept the user's preset, its file and its favourite.
    EXPECT_EQ (fileBytes (library.getUserFolder().getChildFile ("Keep.ksp")), keep);
    EXPECT_EQ (library.getFavoritePresets().count ("UKeep"), 1u);
    EXPECT_FALSE (library.getUserFolder().getChildFile ("Huge.ksp").exists());

    // The replaced preset has the pack's bytes and left the lists as a removal would.
    EXPECT_EQ (library.getUserFolder().getChildFile ("Swap.ksp").loadFileAsString(), "new swap");
    // The favourite mark belonged to the old content and goes with it, while the preset itself
    // stays in the user list under the same id.
    EXPECT_EQ (library.getFavoritePresets().count ("USwap"), 0u);
    EXPECT_EQ (library.getUserPresets(), (KSPresetManager::PresetList { "UKeep", "USwap" }));
    EXPECT_EQ (rig.userFiles().size(), 2u);
}

TEST (KSPresetPacks, import_thatWouldReplaceUserPresets_asksFirstAndNoKeepsEverything)
{
    PackRig rig;
    auto& library = rig.library();
    ASSERT_TRUE (library.savePreset ("UKick", { 1, 0, 0 }));
    ASSERT_TRUE (library.savePreset ("USnare", { 1, 0, 0 }));
    library.setFavorite ("UKick", true);
    rig.takePopups();
    const auto before = rig.userFiles();

    // Kick and Snare exist already and Hat does not, so the question lists the two clashes in the
    // order of the manifest.
    const auto file = writeTempFile ("clash.ospack",
        makeZip ({ { "_presets/p0.ksp", bytesOf ("pack kick") },
                   { "_presets/p1.ksp", bytesOf ("pack hat") },
                   { "_presets/p2.ksp", bytesOf ("pack snare") },
                   { "pack.ksx", bytesOf (manifest ("Clash", "<P name=\"Kick\"/><P name=\"Hat\"/><P name=\"Snare\"/>")) } }));

    // No (and Escape, which answers No): nothing changes, and no staged file stays behind.
    EXPECT_EQ (rig.importAnswering (file, 0), "Kick, Snare");
    EXPECT_TRUE (library.getPacks().empty());
    EXPECT_EQ (rig.userFiles(), before);
    EXPECT_EQ (library.getFavoritePresets().count ("UKick"), 1u);
    EXPECT_EQ (rig.finished, 1);

    // Yes replaces them.
    EXPECT_EQ (rig.importAnswering (file, 1), "Kick, Snare");
    ASSERT_EQ (library.getPacks().size(), 1u);
    EXPECT_EQ (library.getPacks()[0]->presets, (KSPresetManager::PresetList { "UHat", "UKick", "USnare" }));
    EXPECT_EQ (library.getUserFolder().getChildFile ("Kick.ksp").loadFileAsString(), "pack kick");
    EXPECT_EQ (rig.userFiles().size(), 3u);

    // A pack without a clash never asks.
    library.removePack (0, false);
    const auto fresh = writeTempFile ("fresh.ospack",
        makeZip ({ { "_presets/p0.ksp", bytesOf ("new") }, { "pack.ksx", bytesOf (manifest ("Fresh", "<P name=\"Brand New\"/>")) } }));
    // The answer 0 is not used: without a clash no question comes, the returned text is empty and
    // the pack is added.
    EXPECT_EQ (rig.importAnswering (fresh, 0), "");
    EXPECT_EQ (library.getPacks().size(), 1u);

    // Many names: the first five and how many more.
    std::vector<ZipEntry> many;
    juce::String entries;
    for (int i = 0; i < 7; ++i)
    {
        // The id is the letter "U" followed by the name, so these are P0 to P6. All seven clash
        // with the pack below, which gives five names and "2 more".
        ASSERT_TRUE (library.savePreset ("UP" + juce::String (i), {}));
        many.push_back ({ "_presets/p" + juce::String (i) + ".ksp", bytesOf ("p") });
        entries << "<P name=\"P" << i << "\"/>";
    }
    many.push_back ({ "pack.ksx", bytesOf (manifest ("Many", entries)) });
    EXPECT_EQ (rig.importAnswering (writeTempFile ("many.ospack", makeZip (many)), 0), "P0, P1, P2, P3, P4 and 2 more");

    // An answer that comes after the library has gone does nothing.
    const auto late = writeTempFile ("late.ospack",
        makeZip ({ { "_presets/p0.ksp", bytesOf ("late") }, { "pack.ksx", bytesOf (manifest ("Late", "<P name=\"Kick\"/>")) } }));
    auto other = std::make_unique<managertest::Rig>(); // a second model on the same folder
    auto& otherPopups = other->model->getPopupController().messages;
    other->model->getPresetManager().importPack (juce::URL (late));
    ASSERT_TRUE (pumpUntil ([&] { return ! otherPopups.empty(); }));
    ASSERT_EQ (otherPopups.back().type, KSPopupType::presetOverwriteQuestion);
    // Both the message list and the model go away with the next line, so the callback has to be
    // copied before the rig is destroyed.
    auto callback = otherPopups.back().resultCallback;
    other.reset();
    // Answers Yes to a question whose library no longer exists. The callback must notice that and
    // leave Kick.ksp as it is instead of writing "late" into it.
    callback (1);
    EXPECT_EQ (library.getUserFolder().getChildFile ("Kick.ksp").loadFileAsString(), "pack kick");
}

TEST (KSPresetPacks, movePresetsToPack_takesThemOutOfEveryOtherPackAndAnnouncesIt)
{
    PackRig rig;
    auto& library = rig.library();
    ASSERT_TRUE (library.savePreset ("UOne", { 1, 0, 0 }));
    ASSERT_TRUE (library.savePreset ("UTwo", { 1, 0, 0 }));
    rig.addPack ("A", { "UOne", "UTwo" });
    rig.addPack ("B", { "UOne" });
    rig.addPack ("C", {});
    rig.listener.events.clear();

    // The last two ids match no user preset and are left out without a popup or an error being
    // expected here. Packs 0 and 1 lose presets as well, but there is one announcement and it
    // names the target pack.
    library.movePresetsToPack (2, { "UOne", "UTwo", "UNot There", "U../x" });
    EXPECT_EQ (rig.listener.take(), std::vector<std::string> { "packPresets(2)" });
    EXPECT_TRUE (library.getPacks()[0]->presets.empty());
    EXPECT_TRUE (library.getPacks()[1]->presets.empty());
    EXPECT_EQ (library.getPacks()[2]->presets, (KSPresetManager::PresetList { "UOne", "UTwo" }));

    // Nothing to change, or no such pack: no announcement.
    library.movePresetsToPack (2, { "UOne" });
    library.movePresetsToPack (3, { "UTwo" });
    library.movePresetsToPack (-1, { "UTwo" });
    EXPECT_TRUE (rig.listener.take().empty());

    library.waitForBackgroundWork();
    const auto xml = juce::parseXML (library.getLibraryFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("Packs")->getChildElement (2)->getNumChildElements(), 2);
}

TEST (KSPresetPacks, import_ofAPictureWithAnUnsafeName_ignoresIt)
{
    PackRig rig;
    // The archive does hold an "up.png". An import that merely cut the folder part off "../up"
    // would find it and store it, which this test would catch. The pack itself is still accepted.
    const auto file = writeTempFile ("picture.ospack",
        makeZip ({ { "up.png", bytesOf ("png") },
                   { "pack.ksx", bytesOf (manifest ("Pic", "", " image=\"../up\"")) } }));
    rig.import (file);

    ASSERT_EQ (rig.library().getPacks().size(), 1u);
    EXPECT_TRUE (rig.library().getPacks()[0]->image.isEmpty());
    EXPECT_EQ (rig.imageCacheCount(), 0);
}

//==============================================================================
TEST (KSPresetPacks, packImage_fitsIntoTheSquareAndTakesTheNextFreeName)
{
    PackRig rig;
    const auto index = rig.addPack ("P", {});
    // The reference stays usable through the loop because each call fills the picture fields of
    // this same pack.
    const auto& pack = *rig.library().getPacks()[0];

    struct Case { int w, h; const char* file; const char* stem; int sw, sh; };
    // Each picture is scaled by the smaller of 200/width and 200/height, upwards as well: 400 x
    // 100 is halved to 200 x 50, and 30 x 60 grows by 200/60 to 100 x 200. The stem comes from the
    // source file, with a number added while the cache holds that name.
    const Case cases[] = {
        { 400, 100, "wide.png", "wide", 200, 50 },
        { 50, 100, "tall.png", "tall", 100, 200 },
        { 10, 10, "wide.png", "wide (2)", 200, 200 },
        { 30, 60, "wide.png", "wide (3)", 100, 200 },
        { 300, 600, "photo.jpg", "photo", 100, 200 },
    };

    for (const auto& c : cases)
    {
        rig.setImage (index, writePng (c.file, c.w, c.h));
        EXPECT_EQ (rig.listener.take(), std::vector<std::string> { "packImage(0)" }) << c.stem;
        EXPECT_EQ (pack.image, c.stem);
        EXPECT_EQ (pack.imageData.getWidth(), c.sw) << c.stem;
        EXPECT_EQ (pack.imageData.getHeight(), c.sh) << c.stem;

        // The cache file ends in ".png" for the JPEG source too, so the stem alone is enough to
        // find a pack's picture again.
        const auto stored = KSImageReader::loadFrom (rig.library().getImageCacheFolder().getChildFile (juce::String (c.stem) + ".png"));
        EXPECT_EQ (stored.getBounds(), pack.imageData.getBounds()) << c.stem;

        // Decoded in the right channel order (orange is 255, 165, 0).
        const auto colour = stored.getPixelAt (stored.getWidth() / 2, stored.getHeight() / 2);
        // The margin of 6 allows for the losses of JPEG and of rescaling, yet is small enough to
        // catch red and blue being swapped.
        EXPECT_NEAR (colour.getRed(), 255, 6) << c.stem;
        EXPECT_NEAR (colour.getGreen(), 165, 6) << c.stem;
        EXPECT_NEAR (colour.getBlue(), 0, 6) << c.stem;
        EXPECT_EQ (colour.getAlpha(), 255) << c.stem;
        // The decoded picture must also be in JUCE's shared image cache, under the hash of the
        // stem. Code that looks it up has to use the same key.
        EXPECT_TRUE (juce::ImageCache::getFromHashCode (juce::String (c.stem).hashCode64()).isValid()) << c.stem;
    }

    // The library file records the last picture.
    rig.library().waitForBackgroundWork();
    EXPECT_TRUE (rig.library().getLibraryFile().loadFileAsString().contains ("image=\"photo\""));

    // A picture without a file is stored as "img.png".
    juce::Image drawn (juce::Image::ARGB, 400, 100, true);
    rig.listener.events.clear();
    // The second pointer of the pair may be null: the name is then recorded without the picture
    // being handed back.
    rig.library().setPackImage (index, juce::File(), drawn, { &rig.library().getPacks()[0]->image, nullptr });
    ASSERT_TRUE (pumpUntil ([&] { return ! rig.listener.events.empty(); }));
    EXPECT_EQ (pack.image, "img");
    EXPECT_EQ (KSImageReader::loadFrom (rig.library().getImageCacheFolder().getChildFile ("img.png")).getWidth(), 200);
    EXPECT_TRUE (rig.takePopups().empty());
}

TEST (KSPresetPacks, packImage_failuresAndClearing)
{
    PackRig rig;
    const auto index = rig.addPack ("P", {});
    auto& pack = *rig.library().getPacks()[0];
    rig.setImage (index, writePng ("first.png", 20, 20));
    ASSERT_EQ (pack.image, "first");

    // A file that is no picture: popup 1, the pair stays.
    rig.library().setPackImage (index, writeTempFile ("bad.png", bytesOf ("not a png")), {}, { &pack.image, &pack.imageData });
    // A failure sends a popup and no listener event, so setImage could not be used here; it would
    // wait for an event until the time limit.
    ASSERT_TRUE (pumpUntil ([&] { return ! rig.popups().empty(); }));
    EXPECT_EQ (rig.takePopups(), std::vector<int> { 1 });
    EXPECT_EQ (pack.image, "first");

    // Neither file nor picture: cleared at once, announced and saved.
    rig.listener.events.clear();
    // Clearing needs no decoding and takes effect inside the call, so the checks follow without
    // running the message loop.
    rig.library().setPackImage (index, juce::File(), {}, { &pack.image, &pack.imageData });
    EXPECT_TRUE (pack.image.isEmpty());
    EXPECT_FALSE (pack.imageData.isValid());
    EXPECT_EQ (rig.listener.take(), std::vector<std::string> { "packImage(0)" });
    rig.library().waitForBackgroundWork();
    // The library file keeps the attribute with an empty value, unlike a pack's manifest, which
    // leaves it out.
    EXPECT_TRUE (rig.library().getLibraryFile().loadFileAsString().contains ("image=\"\""));
}

TEST (KSPresetPacks, packImage_ofARemovedPack_isDropped)
{
    PackRig rig;
    const auto index = rig.addPack ("P", {});
    auto& pack = *rig.library().getPacks()[0];
    const auto source = writePng ("late.png", 400, 400);

    rig.library().setPackImage (index, source, {}, { &pack.image, &pack.imageData });
    // The request holds pointers into the pack that is removed here while the picture may still be
    // in work. Its result must be discarded, not written through those pointers.
    rig.library().removePack (index, false);
    pumpUntil ([&] { return rig.imageCacheCount() == 1; });
    // Drops what the removal itself announced, so that an event seen after the next run of the
    // loop could come only from the late picture.
    rig.listener.events.clear();
    pumpUntil ([] { return true; });

    EXPECT_TRUE (rig.listener.take().empty());
}

//==============================================================================
TEST (KSPresetPacks, packList_namesSelectionAndRemoval)
{
    PackRig rig;
    auto& library = rig.library();
    ASSERT_TRUE (library.savePreset ("UOne", { 1, 0, 0 }));
    rig.addPack ("A", { "UOne", "FZero State" });
    rig.addPack ("B", {});
    rig.addPack ("C", {});
    rig.addPack ("D", {});

    // A second pack called "B" is refused and the pointer stays with the caller. On success the
    // library takes the pack over instead.
    auto duplicate = std::make_unique<Pack>();
    duplicate->name = "B";
    EXPECT_FALSE (library.addNewPack (duplicate));
    EXPECT_NE (duplicate, nullptr);

    EXPECT_EQ (library.getBrowserPackIndex(), 3);
    // The current pack's own name counts as taken, just like another pack's, so setting "D" again
    // is refused. The comparison heeds case, which is why "d" is accepted.
    EXPECT_FALSE (library.setCurrentPackName ("D"));
    EXPECT_FALSE (library.setCurrentPackName ("A"));
    EXPECT_TRUE (library.setCurrentPackName ("d"));
    library.setCurrentPackAuthor ("Bo");
    library.setCurrentPackDescription ("About");
    EXPECT_EQ (library.getPacks()[3]->name, "d");
    EXPECT_EQ (library.getPacks()[3]->author, "Bo");
    EXPECT_EQ (library.getPacks()[3]->description, "About");

    rig.listener.events.clear();
    // Removing the selected pack leaves no selection, shown by the index -1, and is announced as
    // one change of folder.
    library.removePack (3, false); // the selected last one
    EXPECT_EQ (library.getBrowserPackIndex(), -1);
    EXPECT_EQ (rig.listener.take(), std::vector<std::string> { "folder" });

    library.setBrowserFolder (KSPresetManager::FolderId::Pack, 1);
    // "B" moves from index 1 to 0 when the pack before it goes, and the selection has to follow
    // it. The flag deletes the pack's user preset, but not the factory preset it also lists.
    library.removePack (0, true); // before the selected one, with its presets
    // The browser still shows "B", now the first pack.
    EXPECT_EQ (library.getBrowserPackIndex(), 0);
    EXPECT_EQ (library.getPacks()[0]->name, "B");
    EXPECT_TRUE (library.getUserPresets().empty());
    EXPECT_TRUE (library.getFactoryFolder().getChildFile ("Zero State.ksp").existsAsFile());
    EXPECT_EQ (library.getPacks().size(), 2u);

    library.waitForBackgroundWork();
    const auto xml = juce::parseXML (library.getLibraryFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("Packs")->getNumChildElements(), 2);
}

//==============================================================================
TEST (KSZipFile, uncompressFileEntry_reportsEveryFailureAndLeavesNoPartialFile)
{
    // Covers a wrong size in both directions: "long" has ten bytes and claims 3, "short" has two
    // and claims 5. "good" shows that a sound entry in the same archive still works.
    auto zip = makeZip ({ { "good", bytesOf ("12345") }, { "long", bytesOf ("1234567890") }, { "short", bytesOf ("12") } });
    setClaimedSize (zip, "long", 3);
    setClaimedSize (zip, "short", 5);
    KSZipFile archive (std::make_unique<juce::MemoryInputStream> (zip, true));
    const auto folder = presetsFolder().getSiblingFile ("zip");
    // Clears what an earlier run may have left, since the checks below conclude from a missing
    // file that a failure wrote nothing.
    folder.deleteRecursively();

    const auto good = folder.getChildFile ("sub/good");
    good.create();
    good.replaceWithText ("old");
    EXPECT_TRUE (archive.uncompressFileEntry (archive.getIndexOfFileName ("good"), good));
    EXPECT_EQ (good.loadFileAsString(), "12345");
    // The date comes from the archive entry, not from the moment of extraction.
    EXPECT_EQ (good.getLastModificationTime().getYear(), 2024);

    for (const auto* name : { "long", "short" })
    {
        const auto target = folder.getChildFile (name);
        EXPECT_FALSE (archive.uncompressFileEntry (archive.getIndexOfFileName (name), target)) << name;
        EXPECT_FALSE (target.exists()) << name;
    }

    // The archive has three entries, so index 99 is out of range and must be reported without
    // creating the target.
    EXPECT_FALSE (archive.uncompressFileEntry (99, folder.getChildFile ("none")));
    EXPECT_FALSE (folder.getChildFile ("none").exists());

    const auto aFolder = folder.getChildFile ("dir");
    aFolder.getChildFile ("keep").create();
    // Entry 0 is sound, so the refusal is due to the target being a folder. What the folder holds
    // must survive the attempt.
    EXPECT_FALSE (archive.uncompressFileEntry (0, aFolder));
    EXPECT_TRUE (aFolder.getChildFile ("keep").existsAsFile());
}

TEST (KSZipFile, isPlainEntryName)
{
    // Accepted are a bare name or one folder and a name, divided by "/", and blanks and brackets
    // are fine. Backslashes, colons, control characters, empty parts, "." and ".." parts and a
    // second folder level are refused, so an entry name cannot lead out of the place it is meant
    // for.
    for (const auto* name : { "pack.ksx", "cover (2).png", "_presets/p0.ksp", "_samples/s12", "a b/c d" })
        EXPECT_TRUE (KSZipFile::isPlainEntryName (name)) << name;

    for (const auto* name : { "", "/abs", "../x", "a/../b", "..", "./a", "a\\b", "C:x", "a//b", "a/b/c", "a/", "a\tb" })
        EXPECT_FALSE (KSZipFile::isPlainEntryName (name)) << name;

    // An archive's name bytes as JUCE keeps them, not valid UTF-8.
    EXPECT_FALSE (KSZipFile::isPlainEntryName (juce::String::fromUTF8 ("_presets/\xc3\x28\xff", 12)));
}

TEST (KSPresetPacks, packImage_ofADamagedPng_queuesPopup1)
{
    PackRig rig;
    const auto index = rig.addPack ("P", {});
    auto& pack = *rig.library().getPacks()[0];

    juce::MemoryOutputStream png;
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::PNGImageFormat().writeImageToStream (image, png);
    const auto full = png.getMemoryBlock();

    // The signature only; the header and half the data; the data's bytes damaged; below,
    // a header claiming too much, a cut JPEG and what JUCE's detection takes for a PNG.
    auto damaged = full;
    // Starting at 40 spares the signature and the header chunk, together 33 bytes, and the last 12
    // bytes are the closing chunk. The file still looks like a PNG of the right size while its
    // pixel data cannot be decoded.
    for (size_t i = 40; i < damaged.getSize() - 12; ++i)
        damaged[i] = (char) (damaged[i] ^ 0x5a);

    // A sound header that claims 20000 x 20000 pixels (an allocation of 1.6 GB).
    auto huge = full;
    // The header chunk carries a checksum over its content. Without a matching new one the decoder
    // could refuse the file for the checksum, and the limit on dimensions would go untested.
    const auto crc32 = [] (const std::uint8_t* p, size_t n)
    {
        std::uint32_t c = 0xffffffffu;
        for (size_t i = 0; i < n; ++i)
        {
            c ^= p[i];
            // Handles one bit per round. 0u - (c & 1u) is all ones when the lowest bit is set and
            // zero otherwise, so the polynomial is mixed in without a branch.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    auto* h = static_cast<std::uint8_t*> (huge.getData());
    // Width is at offset 16 and height at 20, both with the highest byte first: 0x4e20 is 78 * 256
    // + 32 = 20000.
    for (size_t at : { 16u, 20u })
    {
        h[at] = 0; h[at + 1] = 0; h[at + 2] = 0x4e; h[at + 3] = 0x20;
    }
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12. It is
    // stored right behind them, at 12 + 17 = 29, highest byte first.
    const auto crc = crc32 (h + 12, 17);
    for (int b = 0; b < 4; ++b)
        h[29 + b] = (std::uint8_t) (crc >> (24 - 8 * b));

    juce::MemoryOutputStream jpeg;
    juce::Image photo (juce::Image::RGB, 64, 64, true);
    juce::JPEGImageFormat().writeImageToStream (photo, jpeg);
    const auto jpegHalf = juce::MemoryBlock (jpeg.getData(), jpeg.getDataSize() / 2);

    // The pack starts without a picture and all of these files fail, so its name must still be
    // empty after each round. Taking the popups resets the wait for the next one.
    for (const auto& bytes : { juce::MemoryBlock (full.getData(), 8), juce::MemoryBlock (full.getData(), full.getSize() / 2), damaged,
                               huge, jpegHalf, bytesOf ("APNG is what JUCE takes for a PNG") })
    {
        rig.library().setPackImage (index, writeTempFile ("broken.png", bytes), {}, { &pack.image, &pack.imageData });
        ASSERT_TRUE (pumpUntil ([&] { return ! rig.popups().empty(); }));
        EXPECT_EQ (rig.takePopups(), std::vector<int> { 1 });
        EXPECT_TRUE (pack.image.isEmpty());
    }
}

TEST (KSPresetPacks, import_cutShortByTheLibraryGoingAway_leavesNoFileBehind)
{
    std::vector<ZipEntry> entries;
    juce::String presets;

    // With 1500 files the import is likely to be under way still when the library is destroyed a
    // few milliseconds later.
    for (int i = 0; i < 1500; ++i)
    {
        entries.push_back ({ "_presets/p" + juce::String (i) + ".ksp", bytesOf ("preset " + juce::String (i)) });
        presets << "<P name=\"N" << i << "\"/>";
    }

    entries.push_back ({ "pack.ksx", bytesOf (manifest ("Big", presets)) });
    const auto file = writeTempFile ("big.ospack", makeZip (entries));
    juce::File userFolder;

    {
        PackRig rig;
        // Copied out because the folder is examined after the rig and its library are gone.
        userFolder = rig.library().getUserFolder();
        rig.library().importPack (juce::URL (file));
        // Gives the job a moment to begin extracting. The expected outcome is the same whether it
        // has barely started or is already finished when the block ends.
        juce::Thread::sleep (5);
    }

    // Whether the pool stopped the job or its result found the library gone, the extracted
    // files were temporary and are removed.
    pumpUntil ([] { return true; });
    // The search does not skip hidden files, so a temporary file with a leading dot would be found
    // as well.
    EXPECT_TRUE (userFolder.findChildFiles (juce::File::findFiles, false, "*").isEmpty());
}
