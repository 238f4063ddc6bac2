// Keeping the DOS view on its drives. A drive is a host directory, and a path on it may pass
// through links: one that stays inside the drive works as a directory or file of the drive; one
// that leads out of it (to a directory or file anywhere else on the host) is treated as if it led
// nowhere, for reading as for writing, so that nothing outside the drive is created, written,
// opened or even measured through the view.
#pragma once

#include <optional>
#include <string>

namespace platform::host {

// Whether a host path that holds no links (as realpath gives it) lies within root (itself
// such a path): root itself or below it.
bool liesWithin(const std::string& root, const std::string& resolvedPath);

// The host path with every link in it followed, when it exists and lies within root; nothing
// when it does not exist, cannot be resolved or leads out of root.
std::optional<std::string> resolvedWithin(const std::string& root, const std::string& hostPath);

}  // namespace platform::host
