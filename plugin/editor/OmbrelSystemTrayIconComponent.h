#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The editor's icon in the notification area: its tooltip, the menu with the
// About box and the ethics statement, and the desktop notifications of the
// file conversion.
class OmbrelSystemTrayIconComponent : public juce::SystemTrayIconComponent,
                                      public juce::SettableTooltipClient,
                                      public juce::Timer
{
public:
    // Item ids of the icon's menu.
    enum MenuItem
    {
        aboutItem = 1,
        ethicsItem = 2
    };

    OmbrelSystemTrayIconComponent();
    ~OmbrelSystemTrayIconComponent() override;

    // Any button opens the menu, from a timer rather than inside the click.
    void mouseDown (const juce::MouseEvent& event) override;

    // The menu's result. The menu holds the icon weakly: a choice made after
    // the icon is gone arrives with a null icon and does nothing.
    static void menuItemChosen (int itemId, OmbrelSystemTrayIconComponent* trayIcon);

    // A desktop notification with this summary and body; it never waits for
    // the desktop. With no notification service nothing is shown.
    void showNotification (const juce::String& title, const juce::String& text);

    // Whether the desktop has a notification area that would take the icon.
    // Without one, giving the icon its image would leave its window standing
    // alone at the screen's corner.
    static bool hasNotificationArea();

    static constexpr int menuDelayMilliseconds = 50;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OmbrelSystemTrayIconComponent)
};
