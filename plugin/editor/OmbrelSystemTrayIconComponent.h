#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The editor's icon in the notification area, with the About and ethics menu.
class OmbrelSystemTrayIconComponent : public juce::SystemTrayIconComponent,
                                      private juce::Timer
{
public:
    OmbrelSystemTrayIconComponent();
    ~OmbrelSystemTrayIconComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OmbrelSystemTrayIconComponent)
};
