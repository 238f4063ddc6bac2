// The capture log's write lands with the capture log; until then no log can be open.
#include "hostext/host_actions.h"

void writeCaptureLog(std::string_view) {}
