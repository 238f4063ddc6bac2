// The wiring of the program's features: every plug-in point of the layers below gets its
// implementation here, in one place.
#pragma once

#include <memory>

namespace hostext {
class HostAids;
}

namespace program {

// The program's features, each installed at its plug-in point for as long as the object lives:
// the program makes one at start-up, a test makes its own. What was installed before comes
// back when the object goes.
class Features {
  public:
    Features();
    ~Features();
    Features(const Features&) = delete;
    Features& operator=(const Features&) = delete;

    // The host aids installed for the interpreter, with the state of each aid.
    hostext::HostAids& hostAids();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace program
