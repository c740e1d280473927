#include "PlugView.h"

#include <juce_gui_extra/juce_gui_extra.h>

// The SDK's interfaces only; JUCE's hosting code defines their ids.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>
#include <map>
#include <vector>

using namespace Steinberg;

namespace
{
template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* found = nullptr;
    if (object != nullptr && object->queryInterface (Interface::iid, &found) == kResultOk)
        return static_cast<Interface*> (found);
    return nullptr;
}

// Releases a COM-style pointer when it goes.
template <typename Interface>
struct Owned
{
    Interface* p = nullptr;
    Owned() = default;
    explicit Owned (Interface* object) : p (object) {}
    Owned (const Owned&) = delete;
    Owned& operator= (Owned&& other) noexcept
    {
        std::swap (p, other.p);
        return *this;
    }
    ~Owned()
    {
        if (p != nullptr)
            p->release();
    }
    Interface* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// What a Linux host offers a view: a frame it can ask to be resized in, and
// a run loop that watches the plug-in's file descriptors (its X connection,
// its message queue) and runs its timers on this host's message thread.
// COM-style interfaces: released, never deleted through a base.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")
class Frame final : public IPlugFrame, public Linux::IRunLoop
{
public:
    std::function<void (int, int)> onResizeRequest;

    ~Frame()
    {
        for (auto& [handler, fd] : watched)
        {
            juce::LinuxEventLoop::unregisterFdCallback (fd);
            handler->release();
        }
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *object = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            *object = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *object = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    // Owned by the window; the plug-in's references do not decide its life.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView*, ViewRect* newSize) override
    {
        if (newSize == nullptr)
            return kInvalidArgument;
        if (onResizeRequest)
            onResizeRequest (newSize->getWidth(), newSize->getHeight());
        return kResultTrue;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        handler->addRef();
        watched.emplace_back (handler, fd);
        juce::LinuxEventLoop::registerFdCallback (fd, [handler] (int ready) { handler->onFDIsSet (ready); });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        for (auto entry = watched.begin(); entry != watched.end();)
        {
            if (entry->first == handler)
            {
                juce::LinuxEventLoop::unregisterFdCallback (entry->second);
                entry->first->release();
                entry = watched.erase (entry);
            }
            else
                ++entry;
        }
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        auto timer = std::make_unique<HandlerTimer> (handler);
        timer->startTimer ((int) std::max<Linux::TimerInterval> (1, milliseconds));
        timers[handler] = std::move (timer);
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (handler);
        return kResultTrue;
    }

private:
    struct HandlerTimer : juce::Timer
    {
        explicit HandlerTimer (Linux::ITimerHandler* h) : handler (h) { handler->addRef(); }
        ~HandlerTimer() override
        {
            stopTimer();
            handler->release();
        }
        void timerCallback() override { handler->onTimer(); }
        Linux::ITimerHandler* handler;
    };

    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> watched;
    std::map<Linux::ITimerHandler*, std::unique_ptr<HandlerTimer>> timers;
};
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    struct Finder : juce::ExtensionsVisitor
    {
        Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } finder;
    instance.getExtensions (finder);
    return finder.component;
}

class HostWindow : public juce::DocumentWindow
{
public:
    HostWindow (const juce::String& title, juce::Component& content)
        : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, true);
    }

    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};
} // namespace

struct PlugViewWindow::Parts
{
    Owned<Vst::IEditController> controller;
    Owned<Vst::IConnectionPoint> controllerPoint, componentPoint;
    Owned<IPlugView> view;
    Frame frame;
    juce::Component content;
    juce::XEmbedComponent embed { true, false }; // the X window the view is attached to
    std::unique_ptr<HostWindow> window;
    juce::Rectangle<int> size;
    bool attached = false;

    // The host's side of a resize: its own windows (never below a pixel, as
    // a GTK window is never configured smaller), then the view, unasked.
    void applySize (int width, int height)
    {
        size = { std::max (0, width), std::max (0, height) };
        content.setSize (std::max (1, size.getWidth()), std::max (1, size.getHeight()));
        embed.setBounds (content.getLocalBounds());
        ViewRect rect (0, 0, size.getWidth(), size.getHeight());
        if (attached)
            view->onSize (&rect);
    }

    ~Parts()
    {
        // Let go of the plug-in's window while it still exists; once the view
        // is removed, it is gone and naming it would be an X error.
        embed.removeClient();
        if (attached)
        {
            view->removed();
            view->setFrame (nullptr);
        }
        view = {};
        if (controllerPoint && componentPoint)
            controllerPoint->disconnect (componentPoint.p);
        if (controller)
            controller->terminate();
        window.reset();
    }
};

std::unique_ptr<PlugViewWindow> PlugViewWindow::open (juce::AudioPluginInstance& instance, const juce::File& bundle,
                                                      const juce::String& title, juce::String& error)
{
    auto* component = componentOf (instance);
    if (component == nullptr)
    {
        error = "the instance is not a VST3 plug-in";
        return nullptr;
    }

    // The module is already loaded (by the instance); take its factory again.
    const auto module = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    void* library = dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    using GetFactory = IPluginFactory* (PLUGIN_API*) ();
    auto getFactory = library != nullptr ? reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory")) : nullptr;
    Owned<IPluginFactory> factory (getFactory != nullptr ? getFactory() : nullptr);
    if (library != nullptr)
        dlclose (library); // the instance keeps it loaded
    if (! factory)
    {
        error = "no factory in " + module.getFullPathName();
        return nullptr;
    }

    auto parts = std::make_unique<Parts>();
    TUID controllerId {};
    void* made = nullptr;
    if (component->getControllerClassId (controllerId) != kResultOk
        || factory->createInstance (controllerId, Vst::IEditController::iid, &made) != kResultOk || made == nullptr)
    {
        error = "the module made no edit controller";
        return nullptr;
    }
    parts->controller = Owned<Vst::IEditController> (static_cast<Vst::IEditController*> (made));
    parts->controller->initialize (nullptr);

    // The controller finds the instance's processor through the component.
    parts->controllerPoint = Owned<Vst::IConnectionPoint> (queryFrom<Vst::IConnectionPoint> (parts->controller.p));
    parts->componentPoint = Owned<Vst::IConnectionPoint> (queryFrom<Vst::IConnectionPoint> (component));
    if (parts->controllerPoint && parts->componentPoint)
        parts->controllerPoint->connect (parts->componentPoint.p);

    parts->view = Owned<IPlugView> (parts->controller->createView (Vst::ViewType::kEditor));
    if (! parts->view || parts->view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
    {
        error = "the plug-in offers no X11 editor view";
        return nullptr;
    }

    ViewRect initial;
    parts->view->getSize (&initial);
    auto* p = parts.get();
    parts->frame.onResizeRequest = [p] (int width, int height) { p->applySize (width, height); };
    parts->view->setFrame (&parts->frame);

    parts->content.addAndMakeVisible (parts->embed);
    parts->applySize (initial.getWidth(), initial.getHeight());
    parts->window = std::make_unique<HostWindow> (title, parts->content);
    parts->window->centreWithSize (parts->window->getWidth(), parts->window->getHeight());
    parts->window->setVisible (true);

    const auto parent = (void*) (juce::pointer_sized_uint) parts->embed.getHostWindowID();
    if (parts->view->attached (parent, kPlatformTypeX11EmbedWindowID) != kResultOk)
    {
        error = "the view would not attach to the window";
        return nullptr;
    }
    parts->attached = true;

    // The view's size now that it is on screen, as a DAW asks once attached.
    ViewRect shown;
    if (parts->view->getSize (&shown) == kResultOk)
        parts->applySize (shown.getWidth(), shown.getHeight());

    return std::unique_ptr<PlugViewWindow> (new PlugViewWindow (std::move (parts)));
}

PlugViewWindow::PlugViewWindow (std::unique_ptr<Parts> p) : parts (std::move (p)) {}

PlugViewWindow::~PlugViewWindow() = default;

void PlugViewWindow::resize (int width, int height)
{
    parts->applySize (width, height);
}

juce::Rectangle<int> PlugViewWindow::viewSize() const
{
    return parts->size;
}

juce::Component& PlugViewWindow::window()
{
    return *parts->window;
}
