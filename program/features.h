// The wiring of the program's features: every plug-in point of the layers below gets its
// implementation here, in one place, at start-up.
#pragma once

namespace program {

void installFeatures();

}  // namespace program
