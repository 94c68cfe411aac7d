/*
 * Does the slow file work of pack handling on pool threads: shrinking a picture into the image
 * cache, unpacking a pack archive into temporary files, and writing an archive. The picture and
 * import jobs hand their result to callOnMessageThread, where the pack lists and the picture's
 * destination may be touched; the export changes no list and ends on the pool thread. stagePack
 * and ExportPackJob::write are the two sides of one format and must change together: the child at
 * position n of the manifest's Presets element belongs to the entry "_presets/p<n>", and the
 * picture is named by its stem.
 */
#include "presets/KSPresetManager.PackJobs.h"

#include "model/KSManager.h"
#include "model/KSPopupType.h"
#include "model/KSStorage.h"
#include "model/sequencer/KSCheckedXml.h"
#include "model/sequencer/KSGlobal.h"
#include "presets/KSImageReader.h"
#include "presets/KSZipFile.h"

#include <algorithm>
#include <limits>
#include <optional>

//== The pack jobs: the picture, the import's pool half, the export

namespace
{
    void queuePopup (KSManager& model, KSPopupType type, const juce::String& text = {})
    {
        model.getPopupController().addPopupMessage (type, text, {});
    }

    /** A sample path of a preset, relative to the storage folder: nothing when it is absolute
        or climbs out with "..", so that an export never packs a file from elsewhere.
    */
    std::optional<juce::File> resolveSamplePath (const juce::File& storageFolder, juce::String path)
    {
        // Done before the checks, so that a path such as "kits\..\..\a.wav" splits at its
        // separators and its ".." is found.
        path = path.replaceCharacter ('\\', '/');

        // The test for ':' in second place refuses "C:/a.wav" on every platform, also where
        // isAbsolutePath would take it for a relative name.
        if (path.startsWithChar ('/') || path.startsWithChar ('~') || (path.length() >= 2 && path[1] == ':')
            || juce::File::isAbsolutePath (path))
            return std::nullopt;

        // Whole components are compared: "kit/a..b.wav" passes, while "kit/../a.wav" is refused
        // although it would stay inside the folder.
        juce::StringArray parts;
        parts.addTokens (path, "/", {});

        if (parts.contains (".."))
            return std::nullopt;

        const auto file = storageFolder.getChildFile (path);

        // Also refuses a path that resolves to the storage folder itself, such as ".", since a
        // folder is not its own child.
        if (! file.isAChildOf (storageFolder))
            return std::nullopt;

        return file;
    }
}

//==============================================================================
KSPresetManager::CreatePackImageJob::CreatePackImageJob (KSPresetManager& lib, std::int16_t index,
                                                         const juce::File& file, const juce::Image& image,
                                                         PackImageDestination dest)
    : KSThreadPool::Job ("create-pack-image", &lib)
    , library (lib)
    , packIndex (index)
    , sourceFile (file)
    , sourceImage (image)
    , destination (dest)
    , imageCacheFolder (lib.imageCacheFolder)
    , packImageSize (lib.packImageSize)
{
}

// Loads, scales and writes the picture on the pool thread, then lets the message thread store the
// new stem and image. The destination pointers are only carried here, not followed: the pack they
// point into may be removed while this runs.
juce::ThreadPoolJob::JobStatus KSPresetManager::CreatePackImageJob::runJob()
{
    auto& model = library.manager;

    // An image handed to the constructor wins over the file; sourceFile then only supplies the
    // stem of the cached name.
    if (! sourceImage.isValid())
        sourceImage = KSImageReader::loadFrom (sourceFile);

    // A width or height of zero would make the scale below divide by zero.
    if (! sourceImage.isValid() || sourceImage.getWidth() <= 0 || sourceImage.getHeight() <= 0)
    {
        queuePopup (model, KSPopupType::packImageLoadFailed);
        return jobHasFinished;
    }

    const auto stem = sourceFile.getFileNameWithoutExtension();
    juce::File target;
    bool created = false;

    {
        // Choosing a free name and creating the file form one step under the lock, otherwise two
        // jobs with the same stem could pick the same name. The empty file holds the name, so
        // scaling and encoding can run outside the lock.
        const juce::ScopedLock sl (imageCacheNameLock());
        target = findFreeImageFile (imageCacheFolder, stem.isEmpty() ? juce::String ("img") : stem);
        created = target.create().wasOk();
    }

    // The smaller ratio keeps the proportions and fits both sides. With a packImageSize of 200, an
    // 800 x 400 source gets min (0.25, 0.5) = 0.25 and becomes 200 x 100. A smaller source is
    // enlarged by the same rule.
    const auto scale = std::min (packImageSize / (float) sourceImage.getWidth(), packImageSize / (float) sourceImage.getHeight());
    // At least one pixel is kept: at the same size of 200, a 2000 x 2 source scales by 0.1, and
    // its height of 0.2 would round to 0.
    const auto width = std::max (1, juce::roundToInt ((float) sourceImage.getWidth() * scale));
    const auto height = std::max (1, juce::roundToInt ((float) sourceImage.getHeight() * scale));
    const auto scaled = sourceImage.rescaled (width, height, juce::Graphics::mediumResamplingQuality);

    bool written = false;

    if (created)
    {
        // JUCE opens an existing file for appending; the file was created empty above, so writing
        // still starts at its beginning.
        juce::FileOutputStream out (target, 32768);
        written = out.openedOk() && library.pngFormat.writeImageToStream (scaled, out);
        // Buffered bytes may reach the disk only here, so the status is asked after the flush; a
        // full disk could otherwise pass for success.
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    if (! written)
    {
        target.deleteFile();
        queuePopup (model, KSPopupType::packImageLoadFailed);
        return jobHasFinished;
    }

    // The stem is taken from the target, not the source, because a taken name may have led to a
    // different one. It is stored without ".png", which readLibraryFile appends again.
    const auto finalStem = target.getFileNameWithoutExtension();
    const auto index = packIndex;
    const auto dest = destination;

    // The image cache and the destination belong to the message thread. A pack removed
    // meanwhile no longer owns the destination: its result is dropped.
    library.callOnMessageThread ([index, dest, finalStem, scaled] (KSPresetManager& lib)
    {
        juce::ImageCache::addImageToCache (scaled, finalStem.hashCode64());

        // Without a destination the job only fills the image cache; no listener is called.
        if (dest.image == nullptr)
            return;

        // Compares addresses and does not read through dest.image, which may point into a pack
        // that is gone. Packs are held by unique_ptr, so their addresses survive a growing or
        // shifting list.
        const auto ownsDestination = [&dest] (const std::unique_ptr<Pack>& p) { return &p->image == dest.image; };
        const bool isPackPair = index >= 0 && static_cast<std::size_t> (index) < lib.packs.size()
                                && ownsDestination (lib.packs[static_cast<std::size_t> (index)]);

        // A negative index skips this search, so a destination outside the pack list has to stay
        // alive until this callback has run.
        if (index >= 0 && std::none_of (lib.packs.begin(), lib.packs.end(), ownsDestination))
            return;

        *dest.image = finalStem;

        if (dest.imageData != nullptr)
            *dest.imageData = scaled;

        lib.listeners.call (&Listener::packImageUpdated, index);

        // Only packs in the list are written to the library file; a destination with a negative
        // index needs no save.
        if (isPackPair)
            lib.saveContent();
    });

    return jobHasFinished;
}

//==============================================================================
KSPresetManager::ImportPackJob::ImportPackJob (KSPresetManager& lib, const juce::File& file)
    : KSThreadPool::Job ("import-pack", &lib)
    , library (lib)
    , packFile (file)
{
}

// Stages the archive here and leaves the install to the message thread. A refused pack is passed
// on too, with its failed flag still set for installStagedPack to deal with.
juce::ThreadPoolJob::JobStatus KSPresetManager::ImportPackJob::runJob()
{
    library.packJobProgress = 0.1;

    library.onPackJobProgress();

    // Shared ownership lets the callback capture the record by copy; it keeps the temporary files
    // alive until the install has run, as each is deleted with its TemporaryFile.
    std::shared_ptr<StagedPack> staged = library.stagePack (packFile, [this] { return shouldExit(); });

    // Stopped by the pool: no popup, no callback; the temporary files go with the record.
    if (staged == nullptr)
        return jobHasFinished;

    library.callOnMessageThread ([staged] (KSPresetManager& lib) { lib.installStagedPack (staged, false); });
    return jobHasFinished;
}

// Has three outcomes: null when stopped, a record whose failed flag was never cleared when the
// archive is refused, and a record with failed == false when the manifest was read. The last may
// still lack the picture or some presets.
std::unique_ptr<KSPresetManager::StagedPack> KSPresetManager::stagePack (const juce::File& packFile,
                                                                        const std::function<bool()>& shouldStop)
{
    auto staged = std::make_unique<StagedPack>();
    KSZipFile zip (packFile.existsAsFile() ? std::make_unique<juce::FileInputStream> (packFile) : nullptr);

    // A pack is outside input: too many entries, or an entry whose name is not plain, and
    // the whole pack is refused before anything is extracted.
    if (zip.getNumEntries() > KSZipFile::maxEntries)
        return staged;

    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (! KSZipFile::isPlainEntryName (zip.getEntry (i)->filename))
            return staged;

    const auto manifestIndex = zip.getIndexOfFileName ("pack.ksx");

    if (manifestIndex < 0)
        return staged;

    const auto claimed = zip.getEntry (manifestIndex)->uncompressedSize;
    std::unique_ptr<juce::InputStream> manifestStream (zip.createStreamForEntry (manifestIndex));

    // Checked before the read: the claimed size bounds the memory used, and a negative length
    // would tell readIntoMemoryBlock to read without limit.
    if (manifestStream == nullptr || claimed < 0 || claimed > maxPackManifestSize)
        return staged;

    juce::MemoryBlock manifestBytes;

    // Asking for one byte more than claimed exposes an entry that unpacks to more than it
    // declares. With a claim of 500 the limit is 501: reading 501 or 499 bytes refuses the pack,
    // only exactly 500 passes.
    if (manifestStream->readIntoMemoryBlock (manifestBytes, (::ssize_t) claimed + 1) != (std::size_t) claimed)
        return staged;

    const auto root = KSCheckedXml::parse (manifestBytes, false);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (KSGlobal::packXmlTag))
        return staged;

    const juce::XmlElement* presetsElement = nullptr;

    for (const auto* child : root->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("Presets"))
        {
            presetsElement = child;
            break;
        }
    }

    // Every pack this program writes has the element; one without it is not read as a pack.
    if (presetsElement == nullptr)
        return staged;

    // From here on the pack counts as readable: a picture or preset that cannot be extracted is
    // left out and does not refuse the rest.
    staged->failed = false;
    staged->name = root->getStringAttribute ("name");
    staged->author = root->getStringAttribute ("author");
    staged->description = root->getStringAttribute ("description");
    staged->image = root->getStringAttribute ("image");

    // The picture stem becomes a file name: it passes the preset-name check first.
    if (! isSafePresetName (staged->image))
        staged->image.clear();

    if (staged->image.isNotEmpty())
    {
        const auto pictureIndex = zip.getIndexOfFileName (staged->image + ".png");
        // Kept apart from picture: an entry that exists but fails to unpack leaves this true and
        // picture null, which differs from a pack without the entry.
        staged->hasPictureEntry = pictureIndex >= 0;

        if (staged->hasPictureEntry)
        {
            auto temporary = std::make_unique<juce::TemporaryFile> (imageCacheFolder.getChildFile (staged->image + ".png"),
                                                                    juce::TemporaryFile::useHiddenFile);

            if (zip.uncompressFileEntry (pictureIndex, temporary->getFile()))
                staged->picture = std::move (temporary);
        }
    }

    packJobProgress = 0.2;

    int position = 0;

    for (const auto* child : presetsElement->getChildIterator())
    {
        // Asked once per preset, so a stop waits for one extraction at most. Returning null
        // destroys the record and with it the files staged so far.
        if (shouldStop())
            return nullptr;

        // Counted before any child is skipped, because the number is part of the entry name. If
        // the second of three children has a refused name, the third is still read from "p2", not
        // "p1".
        const auto i = position++;

        if (i >= maxPackPresets)
            break;

        const auto name = child->getStringAttribute ("name");

        if (! isSafePresetName (name))
            continue;

        const auto entryIndex = zip.getIndexOfFileName ("_presets/p" + juce::String (i) + presetExtension);

        if (entryIndex < 0)
            continue;

        // Extracted beside its target: a replaced user preset is only touched once its
        // successor is complete.
        auto temporary = std::make_unique<juce::TemporaryFile> (userFolder.getChildFile (name + presetExtension),
                                                                juce::TemporaryFile::useHiddenFile);

        // A failed extraction drops only this preset. Children with equal names are each staged,
        // in manifest order.
        if (zip.uncompressFileEntry (entryIndex, temporary->getFile()))
            staged->presets.push_back ({ name, std::move (temporary) });
    }

    return staged;
}

//==============================================================================
KSPresetManager::ExportPackJob::ExportPackJob (KSPresetManager& lib, const Pack& packToWrite,
                                               const juce::File& file, std::function<void()> done)
    : KSThreadPool::Job ("export-pack", &lib)
    , library (lib)
    , pack (packToWrite)
    , target (file)
    , onDone (std::move (done))
    , factoryFolder (lib.factoryFolder)
    , userFolder (lib.userFolder)
    , imageCacheFolder (lib.imageCacheFolder)
    , storageFolder (KSStorage::getInstance().applicationDataFolder)
{
}

// Refused sample paths do not fail the export; the user gets a list of them. onDone runs on the
// pool thread, and only after a successful write.
juce::ThreadPoolJob::JobStatus KSPresetManager::ExportPackJob::runJob()
{
    juce::StringArray leftOutSamples;

    if (! write (leftOutSamples))
    {
        queuePopup (library.manager, KSPopupType::packExportFailed);
        return jobHasFinished;
    }

    if (! leftOutSamples.isEmpty())
        queuePopup (library.manager, KSPopupType::samplesMissing, leftOutSamples.joinIntoString ("\r\n"));

    if (onDone)
        onDone();

    return jobHasFinished;
}

bool KSPresetManager::ExportPackJob::write (juce::StringArray& leftOutSamples)
{
    // The manifest's own temporary file: a unique name in the system's temporary folder,
    // deleted when the archive has been written (or the export failed).
    const auto manifestBase = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("_kstv_" + juce::File::createLegalFileName (pack.name) + "_pack");
    // Declared outside the stream's block because the builder opens its files only in
    // writeToStream: the manifest has to exist until then.
    const juce::TemporaryFile manifestFile (manifestBase);

    bool written = false;

    {
        // The inner block closes this stream before target.deleteFile() below; Windows does not
        // delete a file that is still open.
        juce::FileOutputStream out (target, 32768);

        // JUCE positions the stream at the end of an existing file, so an older archive is rewound
        // and cut to nothing first.
        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
            return false;

        juce::ZipFile::Builder builder;

        juce::XmlElement root (KSGlobal::packXmlTag);
        root.setAttribute ("v", 1);
        root.setAttribute ("name", pack.name);
        root.setAttribute ("author", pack.author);
        root.setAttribute ("description", pack.description);

        if (isSafePresetName (pack.image))
        {
            const auto picture = imageCacheFolder.getChildFile (pack.image + ".png");

            if (picture.existsAsFile())
            {
                builder.addFile (picture, 0, picture.getFileName());
                // Set only when the picture is really packed, so an import does not look for an
                // entry that is not there.
                root.setAttribute ("image", pack.image);
            }
        }

        auto* presetsElement = root.createNewChildElement ("Presets");
        juce::Array<juce::File> samples;
        // Advances only together with an added "P" child, which keeps child positions and entry
        // names in step. If the first of three presets has no file, the second becomes "p0" and
        // the third "p1".
        std::uint16_t presetCount = 0;

        for (const auto& id : pack.presets)
        {
            // An id becomes a file name only after the preset-name check.
            if (! isSafePresetName (nameOf (id)) || presetCount == std::numeric_limits<std::uint16_t>::max())
                continue;

            const auto file = (isFactoryId (id) ? factoryFolder : userFolder).getChildFile (nameOf (id) + presetExtension);

            if (! file.existsAsFile())
                continue;

            auto* entry = presetsElement->createNewChildElement ("P");
            entry->setAttribute ("name", file.getFileNameWithoutExtension());

            // Presets of the earlier XML format name their lanes' samples; the binary format
            // does not parse as XML and is passed over.
            juce::MemoryBlock presetBytes;
            file.loadFileAsData (presetBytes);

            if (const auto outer = KSCheckedXml::parse (presetBytes, true);
                outer != nullptr && outer->getTagName().equalsIgnoreCase (KSGlobal::presetXmlTag))
            {
                for (int lane = 0; lane < 6; ++lane)
                {
                    const auto attribute = "s" + juce::String (lane);
                    const auto path = outer->getStringAttribute (attribute);

                    if (path.isEmpty())
                        continue;

                    const auto sample = resolveSamplePath (storageFolder, path);

                    if (! sample.has_value())
                    {
                        leftOutSamples.addIfNotAlreadyThere (path);
                        continue;
                    }

                    // A lane whose sample file is gone gets no attribute in the manifest; the
                    // preset itself is still packed.
                    if (! sample->existsAsFile() || samples.size() >= std::numeric_limits<std::uint16_t>::max())
                        continue;

                    // A sample shared by lanes or presets is packed once. If s0 and s3 name the
                    // same file and s1 another, the manifest gets s0 = 0, s1 = 1 and s3 = 0.
                    auto index = samples.indexOf (*sample);

                    if (index < 0)
                    {
                        index = samples.size();
                        samples.add (*sample);
                    }

                    // The attribute keeps the lane's name, but its value here is an index into the
                    // Samples element, not a path.
                    entry->setAttribute (attribute, index);
                }
            }

            builder.addFile (file, 0, "_presets/p" + juce::String (presetCount) + presetExtension);
            ++presetCount;
        }

        auto* samplesElement = root.createNewChildElement ("Samples");

        for (int j = 0; j < samples.size(); ++j)
        {
            // Written in index order, so child j describes "_samples/s<j>". The entry name has no
            // extension; the original file name survives only in this text.
            samplesElement->createNewChildElement ("S")->addTextElement (samples[j].getFileName());
            builder.addFile (samples[j], 0, "_samples/s" + juce::String (j));
        }

        // Written only now, since the preset and sample lists are complete after the loops above.
        if (! root.writeTo (manifestFile.getFile()))
            return false;

        builder.addFile (manifestFile.getFile(), 0, "pack.ksx");

        written = builder.writeToStream (out, nullptr);
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    // A half-written archive is no pack: it is removed rather than left for an import.
    if (! written)
        target.deleteFile();

    return written;
}
