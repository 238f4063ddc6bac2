// The descriptor of the connection to the window system, for waits that must end when a
// window event arrives; -1 when the platform has none (offscreen, or not X11).
#pragma once

namespace qtdesk {

int windowSystemDescriptor();

}  // namespace qtdesk
