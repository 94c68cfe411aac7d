/*
 * Decodes the embedded SVG and PNG resources into drawables held by one shared instance, whose
 * lifetime follows a count of users. storage() holds the lock, the instance and the count, and
 * retain(), images() and getStyleCard() go through loadedInstanceLocked(), which builds the
 * instance when there is none. Style cards go into a map of their own on the first request for
 * one. Callers use the references and pointers they get after the lock is released, so each needs
 * a user counted for as long as it keeps them.
 */
#include "KSImages.h"

#if __has_include("KSBinaryDataImages.h") && __has_include("KSBinaryDataStyleCards.h")
    #include "KSBinaryDataImages.h"
    #include "KSBinaryDataStyleCards.h"
    #define OSTREL_HAS_EMBEDDED_IMAGES 1
#else
    // With either header absent both maps stay empty: at() then gives the empty drawable and
    // getStyleCard() gives null.
    #define OSTREL_HAS_EMBEDDED_IMAGES 0
#endif

//==============================================================================
KSImages::DrawableMap::DrawableMap()
    : missing (std::make_unique<juce::DrawableComposite>())
{
}

const std::unique_ptr<juce::Drawable>& KSImages::DrawableMap::at (const juce::String& key) const
{
    const auto found = entries.find (key);
    if (found != entries.end())
        return found->second;

    DBG ("KSImages: no image \"" << key << "\" is embedded; an empty drawable stands in");
    return missing;
}

void KSImages::DrawableMap::set (const juce::String& key, std::unique_ptr<juce::Drawable> drawable)
{
    jassert (drawable != nullptr);
    // Assigning to a key in use destroys the earlier drawable, so plain pointers to that one
    // dangle; other entries do not move.
    if (drawable != nullptr)
        entries[key] = std::move (drawable);
}

//==============================================================================
KSImages::KSImages()
{
#if OSTREL_HAS_EMBEDDED_IMAGES
    loadImages (imageMap, KSBinaryDataImages::namedResourceList, KSBinaryDataImages::namedResourceListSize,
                KSBinaryDataImages::getNamedResource);
#endif
}

void KSImages::loadStyleCardsLocked()
{
    if (styleCardsLoaded)
        return;

    // Set per instance, so a store rebuilt after the last release decodes its cards again.
    styleCardsLoaded = true;
#if OSTREL_HAS_EMBEDDED_IMAGES
    loadImages (styleCardMap, KSBinaryDataStyleCards::namedResourceList, KSBinaryDataStyleCards::namedResourceListSize,
                KSBinaryDataStyleCards::getNamedResource);
#endif
}

KSImages::Storage& KSImages::storage()
{
    // Never destroyed: a store still loaded at exit (images() without an editor) must not be
    // torn down after the framework has shut down.
    static auto* const shared = new Storage();
    return *shared;
}

KSImages& KSImages::loadedInstanceLocked (Storage& s)
{
    // The constructor is private, which std::make_unique could not call, hence the plain new.
    if (s.instance == nullptr)
        s.instance.reset (new KSImages());
    return *s.instance;
}

void KSImages::retain()
{
    auto& s = storage();
    const juce::ScopedLock sl (s.lock);
    ++s.users;
    loadedInstanceLocked (s);
}

void KSImages::release()
{
    auto& s = storage();
    std::unique_ptr<KSImages> detached;
    {
        const juce::ScopedLock sl (s.lock);
        // An unmatched release must not push the count to -1: the next retain would make it 0, its
        // release -1 again, and the store would never be freed.
        if (s.users <= 0)
            return;
        // With two users the first release leaves 1 and keeps the store; the second reaches 0 and
        // empties the instance, so the next retain loads afresh.
        if (--s.users == 0)
            detached = std::move (s.instance);
    }
    // detached (and every drawable in it) is destroyed here, outside the lock.
}

const KSImages::DrawableMap& KSImages::images()
{
    auto& s = storage();
    const juce::ScopedLock sl (s.lock);
    return loadedInstanceLocked (s).imageMap;
}

bool KSImages::isLoaded()
{
    auto& s = storage();
    const juce::ScopedLock sl (s.lock);
    return s.instance != nullptr;
}

int KSImages::getNumUsers()
{
    auto& s = storage();
    const juce::ScopedLock sl (s.lock);
    return s.users;
}

//==============================================================================
juce::String KSImages::normaliseStyleName (const juce::String& name)
{
    // "Drum & Bass" and "drum_bass" both become "drumbass".
    return name.removeCharacters (" _-&").toLowerCase();
}

const juce::Drawable* KSImages::findStyleCard (const DrawableMap& cards, const juce::String& styleName)
{
    if (cards.contains (styleName))
        return cards.at (styleName).get();

    const auto wanted = normaliseStyleName (styleName);
    for (const auto& [key, drawable] : cards)
        if (normaliseStyleName (key) == wanted)
            return drawable.get();

    DBG ("KSImages: no style card matches \"" << styleName << "\"");
    return nullptr;
}

const juce::Drawable* KSImages::getStyleCard (const juce::String& styleName)
{
    const DrawableMap* cards = nullptr;
    {
        auto& s = storage();
        const juce::ScopedLock sl (s.lock);
        auto& store = loadedInstanceLocked (s);
        store.loadStyleCardsLocked();
        cards = &store.styleCardMap;
    }
    // Matching runs without the lock, as the cards are no longer written once loaded.
    return findStyleCard (*cards, styleName);
}

void KSImages::drawColouredImageWithin (juce::Graphics& g, const juce::Drawable* drawable, const juce::Rectangle<float>& area,
                                        const juce::Colour& colour, juce::RectanglePlacement placement)
{
    if (drawable == nullptr)
    {
        DBG ("KSImages::drawColouredImageWithin: no drawable; nothing is drawn");
        return;
    }

    auto path = drawable->getOutlineAsPath();
    const auto bounds = path.getBounds();
    if (bounds.isEmpty() || area.isEmpty())
        return; // an empty outline has no size to fit

    path.applyTransform (placement.getTransformToFit (bounds, area));
    g.setColour (colour);
    g.fillPath (path);
}

void KSImages::loadImages (DrawableMap& map, const char* const* names, int count, ResourceLookup getNamedResource)
{
    for (int i = 0; i < count; ++i)
    {
        const juce::String name (names[i]);
        const auto isSvg = name.endsWithIgnoreCase ("_svg");
        if (! isSvg && ! name.endsWithIgnoreCase ("_png"))
            continue;

        int size = 0;
        const auto* data = getNamedResource (names[i], size);
        if (data == nullptr)
            continue;

        std::unique_ptr<juce::Drawable> drawable;
        // The size is clamped because a negative int cast to size_t would become a huge length.
        if (isSvg)
            drawable = juce::Drawable::createFromImageData (data, (size_t) juce::jmax (0, size));
        else
            drawable = std::make_unique<juce::DrawableImage> (juce::ImageFileFormat::loadFrom (data, (size_t) juce::jmax (0, size)));

        // Only the SVG branch can give null; a picture always gets a DrawableImage, even around an
        // invalid image.
        if (drawable == nullptr)
        {
            DBG ("KSImages: the embedded image " << name << " does not parse; it is left out");
            continue;
        }

        // Both endings are four characters long, so "icon_svg" and "icon_png" would share the key
        // "icon".
        map.set (name.dropLastCharacters (4), std::move (drawable));
    }
}
