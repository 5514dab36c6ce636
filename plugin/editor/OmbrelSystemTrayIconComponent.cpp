// The X11 declarations come with JUCE's headers only when asked for before
// the first of them: the notification area is found through X11 directly.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/OmbrelSystemTrayIconComponent.h"

#include "editor/DesktopLauncher.h"

#include <ombrel.h>

namespace
{
constexpr int libraryVersionCapacity = 256;

const char* const productName = "Melodrix";
const char* const tagline = "Sing or play, and get MIDI";
const char* const copyrightLine = "Copyright (c) 2025 Melodrix";
const char* const ethicsStatement =
    "We can reassure you that no copyrighted material was used to train our data model. We have no intention to "
    "undermine or replace human artistry. On the contrary, we aspire to foster human creativity with our tools.";

juce::String aboutMessage()
{
    char libraryVersion[libraryVersionCapacity] = {};
    ombrel_version (libraryVersion, sizeof libraryVersion);
    return juce::StringArray { juce::String (productName) + " - " + tagline,
                               juce::String ("Version ") + JucePlugin_VersionString,
                               juce::String ("Library ") + juce::String (libraryVersion), copyrightLine }
        .joinIntoString ("\n");
}

// The default look's alert factory gives the buttons their cursor; the icon
// only chooses where the box is centred. No one waits for the answer.
void showNotice (juce::Component& trayIcon, const juce::String& title, const juce::String& message,
                 const juce::String& button)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::InfoIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton (button)
                                      .withAssociatedComponent (&trayIcon),
                                  nullptr);
}
} // namespace

OmbrelSystemTrayIconComponent::OmbrelSystemTrayIconComponent()
{
    // The platform's own tooltip, where it has one; on Linux the editors'
    // tooltip window shows the component's, as over any control.
    setIconTooltip (productName);
    setTooltip (productName);
}

OmbrelSystemTrayIconComponent::~OmbrelSystemTrayIconComponent()
{
    stopTimer();
}

void OmbrelSystemTrayIconComponent::mouseDown (const juce::MouseEvent&)
{
    startTimer (menuDelayMilliseconds);
}

void OmbrelSystemTrayIconComponent::timerCallback()
{
    stopTimer();
    juce::PopupMenu menu;
    menu.addItem (aboutItem, "About Melodrix");
    menu.addItem (ethicsItem, "Ethics Statement");
    menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuItemChosen, this));
}

void OmbrelSystemTrayIconComponent::menuItemChosen (int itemId, OmbrelSystemTrayIconComponent* trayIcon)
{
    if (trayIcon == nullptr)
        return;
    if (itemId == aboutItem)
        showNotice (*trayIcon, "About", aboutMessage(), "OK");
    else if (itemId == ethicsItem)
        showNotice (*trayIcon, "Ethics Statement", ethicsStatement, "Great, thanks!");
}

void OmbrelSystemTrayIconComponent::showNotification (const juce::String& title, const juce::String& text)
{
#if JUCE_LINUX || JUCE_BSD
    // JUCE's bubble does nothing on Linux: the desktop's notification service
    // shows it instead, reached through notify-send, which runs detached.
    // "--" keeps a title that starts with "-" a title.
    launchDesktopProgram ({ "notify-send", "--app-name=" + juce::String (productName), "--", title, text });
#else
    showInfoBubble (title, text);
#endif
}

bool OmbrelSystemTrayIconComponent::hasNotificationArea()
{
#if JUCE_LINUX || JUCE_BSD
    using namespace juce;
    auto* display = XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;

    // The notification area owns the selection _NET_SYSTEM_TRAY_S<screen>.
    XWindowSystemUtilities::ScopedXLock lock;
    auto* x11 = X11Symbols::getInstance();
    const auto selectionName = "_NET_SYSTEM_TRAY_S" + String (x11->xDefaultScreen (display));
    const auto selection = XWindowSystemUtilities::Atoms::getCreating (display, selectionName.toRawUTF8());
    return x11->xGetSelectionOwner (display, selection) != None;
#else
    return true;
#endif
}
