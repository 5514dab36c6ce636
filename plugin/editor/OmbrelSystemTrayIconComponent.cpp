#include "editor/OmbrelSystemTrayIconComponent.h"

OmbrelSystemTrayIconComponent::OmbrelSystemTrayIconComponent() = default;

OmbrelSystemTrayIconComponent::~OmbrelSystemTrayIconComponent()
{
    stopTimer();
}

void OmbrelSystemTrayIconComponent::mouseDown (const juce::MouseEvent&) {}

void OmbrelSystemTrayIconComponent::timerCallback() {}
