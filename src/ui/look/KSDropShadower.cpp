/*
 * Surrounds a followed component with four sibling strips that together show one soft shadow. The
 * shadower listens to the owner and to the owner's parent, while a helper listener relays
 * visibility changes from further up the chain. These events lead to updateShadows, which either
 * deletes the strips or creates, places and stacks them just behind the owner. Adding or removing
 * a strip itself notifies the parent's listeners, so the updating flag blocks re-entry.
 */
#include "KSDropShadower.h"

//==============================================================================
class KSDropShadower::ShadowWindow : public juce::Component
{
public:
    ShadowWindow (juce::Component& targetComponent, const juce::DropShadow& shadowToDraw, std::function<float()> corner)
        : target (&targetComponent), shadow (shadowToDraw), cornerSize (std::move (corner))
    {
        setVisible (true);
        setAccessible (false);
        // Mouse events fall through to whatever lies under the shadow.
        setInterceptsMouseClicks (false, false);

        // Never a desktop window: without a parent the piece stays unattached and draws nothing.
        if (auto* parent = targetComponent.getParentComponent())
            parent->addChildComponent (this);
    }

    float getDesktopScaleFactor() const override
    {
        if (auto* c = target.get())
            return c->getDesktopScaleFactor();
        return juce::Desktop::getInstance().getGlobalScaleFactor();
    }

    void paint (juce::Graphics& g) override
    {
        auto* c = target.get();
        if (c == nullptr)
            return;

        // The target's whole outline is converted to this piece's coordinates, so every piece
        // draws the same full shadow and its own bounds clip out one strip. That is why the four
        // strips join without seams.
        const auto area = getLocalArea (c, c->getLocalBounds()).toFloat();
        if (cornerSize)
        {
            juce::Path path;
            // The corner size is asked for at paint time, so it can follow a change in the owner's
            // size.
            path.addRoundedRectangle (area, cornerSize());
            shadow.drawForPath (g, path);
        }
        else
        {
            shadow.drawForRectangle (g, area.toNearestInt());
        }
    }

    void resized() override { repaint(); }

private:
    // Weak, because the target can be deleted while the piece still exists.
    juce::WeakReference<juce::Component> target;
    const juce::DropShadow shadow;
    const std::function<float()> cornerSize;

    JUCE_DECLARE_NON_COPYABLE (ShadowWindow)
};

//==============================================================================
/** Forwards the visibility changes of every ancestor of the root as the root's own, so the
    shadow follows the visibility of the whole parent chain.
*/
class KSDropShadower::ParentVisibilityChangedListener : public juce::ComponentListener
{
public:
    ParentVisibilityChangedListener (juce::Component& rootComponent, juce::ComponentListener& shadowerListener)
        : root (&rootComponent), listener (&shadowerListener)
    {
        updateParentHierarchy();
    }

    ~ParentVisibilityChangedListener() override
    {
        // Ancestors may have been deleted since they were registered, hence the weak lookups.
        for (const auto& entry : watchedComponents)
            if (auto* c = entry.get())
                c->removeComponentListener (this);
    }

    void componentVisibilityChanged (juce::Component& component) override
    {
        // The root's own changes are skipped because the shadower listens to the root directly.
        // Ancestor changes are reported with the root as the component, so that they pass the
        // shadower's owner check.
        if (root != &component)
            listener->componentVisibilityChanged (*root);
    }

    void componentParentHierarchyChanged (juce::Component& component) override
    {
        // A change anywhere above the root reaches the root as well, so reacting to the root alone
        // is enough to rebuild the chain once.
        if (root == &component)
            updateParentHierarchy();
    }

private:
    /** A component's address (which orders the set) and a weak reference to it. */
    class ComponentWithWeakReference
    {
    public:
        explicit ComponentWithWeakReference (juce::Component& c) : address (&c), ref (&c) {}
        juce::Component* get() const { return ref.get(); }
        // Compares stored addresses without dereferencing them, so the set's order stays valid
        // after a component is deleted and its weak reference turns null.
        bool operator< (const ComponentWithWeakReference& other) const { return address < other.address; }

    private:
        juce::Component* address;
        juce::WeakReference<juce::Component> ref;
    };

    // Registers only the differences between the old and new chains. If root, A, B becomes root,
    // C, the listener leaves A and B, joins C and stays on root.
    void updateParentHierarchy()
    {
        std::set<ComponentWithWeakReference> now;
        for (auto* node = root; node != nullptr; node = node->getParentComponent())
            now.emplace (*node);

        for (const auto& entry : watchedComponents)
            if (now.count (entry) == 0)
                if (auto* c = entry.get())
                    c->removeComponentListener (this);

        for (const auto& entry : now)
            if (watchedComponents.count (entry) == 0)
                if (auto* c = entry.get())
                    c->addComponentListener (this);

        watchedComponents = std::move (now);
    }

    juce::Component* root;
    juce::ComponentListener* listener;
    std::set<ComponentWithWeakReference> watchedComponents;

    JUCE_DECLARE_NON_COPYABLE (ParentVisibilityChangedListener)
};

//==============================================================================
/** The framework hides a desktop-level shadow whose owner is on another virtual desktop
    (Windows) and polls for it. The pieces here are never desktop windows, so this watcher never
    finds a reason to hide and never starts its timer; it keeps the framework's shape so that
    the update paths stay the same.
*/
class KSDropShadower::VirtualDesktopWatcher : public juce::ComponentListener,
                                              private juce::Timer
{
public:
    explicit VirtualDesktopWatcher (juce::Component& c)
        : component (&c)
    {
        c.addComponentListener (this);
        update();
    }

    ~VirtualDesktopWatcher() override
    {
        stopTimer();
        if (auto* c = component.get())
            c->removeComponentListener (this);
    }

    bool shouldHideShadow() const noexcept { return hideShadow; }

    // Callbacks are keyed by address: adding the same key again replaces the callback, and removal
    // needs only the key.
    void addListener (void* key, std::function<void()> callback) { listeners[key] = std::move (callback); }
    void removeListener (void* key) { listeners.erase (key); }

    void componentParentHierarchyChanged (juce::Component& c) override
    {
        if (component.get() == &c)
            update();
    }

private:
    void timerCallback() override { update(); }

    void update()
    {
        stopTimer();
        if (std::exchange (hideShadow, false))
            for (auto& entry : listeners)
                entry.second();
    }

    juce::WeakReference<juce::Component> component;
    bool hideShadow = false;
    std::map<void*, std::function<void()>> listeners;
};

//==============================================================================
KSDropShadower::KSDropShadower (const juce::DropShadow& shadowToUse)
    : shadow (shadowToUse)
{
}

KSDropShadower::~KSDropShadower()
{
    if (desktopWatcher != nullptr)
        desktopWatcher->removeListener (this);

    if (auto* o = owner.get())
        o->removeComponentListener (this);
    // Cleared before updateParent so that it finds no new parent and merely detaches from the last
    // one.
    owner = nullptr;

    updateParent();

    // Deleting pieces can trigger component callbacks; the guard makes updateShadows return
    // instead of clearing the array a second time.
    const juce::ScopedValueSetter<bool> guard (updating, true);
    windows.clear();
}

void KSDropShadower::setOwner (juce::Component* componentToFollow, std::function<float()> cornerSizeFunction)
{
    jassert (componentToFollow != nullptr);
    if (componentToFollow == nullptr || componentToFollow == owner.get())
        return;

    if (auto* o = owner.get())
        o->removeComponentListener (this);

    // Must be set before updateParent, which reads the parent from owner.
    owner = componentToFollow;
    updateParent();
    componentToFollow->addComponentListener (this);

    // ComponentListener is a private base, so the conversion has to be made here, where it is
    // accessible, and not inside make_unique.
    visibilityListener = std::make_unique<ParentVisibilityChangedListener> (*componentToFollow, static_cast<juce::ComponentListener&> (*this));

    if (desktopWatcher != nullptr)
        desktopWatcher->removeListener (this);
    desktopWatcher = std::make_unique<VirtualDesktopWatcher> (*componentToFollow);
    desktopWatcher->addListener (this, [this] { updateShadows(); });

    // Set before updateShadows because each new piece copies the function when it is built.
    cornerSize = std::move (cornerSizeFunction);
    updateShadows();
}

// The pointers remain owned by the shadower and are invalid once an update clears the pieces.
juce::Array<juce::Component*> KSDropShadower::getShadowPieces() const
{
    juce::Array<juce::Component*> pieces;
    for (auto* w : windows)
        pieces.add (w);
    return pieces;
}

// Moves the listener from the last parent to the owner's current one. With no owner it only
// detaches.
void KSDropShadower::updateParent()
{
    if (auto* p = lastParent.get())
        p->removeComponentListener (this);

    lastParent = owner != nullptr ? owner->getParentComponent() : nullptr;

    if (auto* p = lastParent.get())
        p->addComponentListener (this);
}

void KSDropShadower::componentMovedOrResized (juce::Component& c, bool, bool)
{
    // The parent's events arrive here too. They can be ignored, since the pieces are the owner's
    // siblings and move along with the parent.
    if (owner.get() == &c)
        updateShadows();
}

void KSDropShadower::componentBroughtToFront (juce::Component& c)
{
    // Raising the owner leaves its pieces behind other siblings, so they are stacked again.
    if (owner.get() == &c)
        updateShadows();
}

void KSDropShadower::componentVisibilityChanged (juce::Component& c)
{
    if (owner.get() == &c)
        updateShadows();
}

// Not filtered by component, because the parent's child list matters: when the owner is deleted,
// the parent loses a child and this call finds owner null and clears the pieces.
void KSDropShadower::componentChildrenChanged (juce::Component&)
{
    updateShadows();
}

void KSDropShadower::componentParentHierarchyChanged (juce::Component& c)
{
    if (owner.get() == &c)
    {
        updateParent();
        updateShadows();
    }
}

// Brings the pieces in line with the owner's current state. Existing pieces are reused and moved;
// they are rebuilt only after having been cleared.
void KSDropShadower::updateShadows()
{
    if (updating)
        return;
    const juce::ScopedValueSetter<bool> guard (updating, true);

    auto* o = owner.get();
    const auto show = o != nullptr && o->isShowing() && o->getWidth() > 0 && o->getHeight() > 0
                      && (desktopWatcher == nullptr || ! desktopWatcher->shouldHideShadow());
    if (! show)
    {
        windows.clear();
        return;
    }

    while (windows.size() < 4)
        windows.add (new ShadowWindow (*o, shadow, cornerSize));

    // How far the strips reach beyond the owner: an offset of (0, 4) with radius 12 gives 16.
    const auto edge = juce::jmax (shadow.offset.x, shadow.offset.y) + shadow.radius;
    const auto b = o->getBounds();

    // Runs from 3 down to 0 because each piece goes behind the one placed before it, starting from
    // the owner. Back to front the result is 0, 1, 2, 3, owner.
    for (int i = 4; --i >= 0;)
    {
        // A callback during these calls may delete the pieces (or the shadower's owner).
        juce::WeakReference<juce::Component> piece (windows[i]);
        if (piece == nullptr)
            return;

        // Always-on-top siblings are kept above the others, so the pieces must match the owner to
        // sit directly behind it.
        piece->setAlwaysOnTop (o->isAlwaysOnTop());
        if (piece == nullptr)
            return;

        // The side strips include the corners, while top and bottom span just the owner's width,
        // so nothing overlaps. For an owner at (100, 50) sized 200 x 120 and edge 16, the left
        // strip is (84, 34, 16, 152) and the top one (100, 34, 200, 16).
        switch (i)
        {
            case 0: piece->setBounds (b.getX() - edge, b.getY() - edge, edge, b.getHeight() + 2 * edge); break;
            case 1: piece->setBounds (b.getRight(), b.getY() - edge, edge, b.getHeight() + 2 * edge); break;
            case 2: piece->setBounds (b.getX(), b.getY() - edge, b.getWidth(), edge); break;
            case 3: piece->setBounds (b.getX(), b.getBottom(), b.getWidth(), edge); break;
            default: break;
        }
        if (piece == nullptr)
            return;

        piece->toBehind (i == 3 ? o : windows.getUnchecked (i + 1));
    }
}
