// Menu commands whose work is done by modules that plug themselves in here when the program
// starts. While a hook is empty its command does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

struct FeatureHooks {
    // The key that host-menu item `item` (1 .. 50) types, while the host shows a menu that has
    // such an item.
    std::function<std::optional<uint8_t>(int item)> hostMenuKey;
    // "Capture (LOG) Session": opens or closes the capture log.
    std::function<void()> captureLogCommand;
    // "Paste from ClipBoard": queues the clipboard's text for the line.
    std::function<void()> pasteFromClipboard;
};

FeatureHooks& featureHooks();
