// The desktop's clock: the host's local time.
#pragma once

#include "platform/clock.h"

namespace platform::host {

class LocalClock : public Clock {
  public:
    TimeOfDay now() override;  // local time of day, with hundredths and milliseconds
    CalendarDate today() override;
};

}  // namespace platform::host
