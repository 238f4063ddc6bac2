#include "hostext/host_aids.h"

#include "ui/capture_log.h"

namespace hostext {

void HostAids::writeCaptureLog(std::string_view text) {
    ui::writeToCaptureLog(text);
}

}  // namespace hostext
