#include "session/transfer_requests.h"

// The dialer takes the call here.
void dialBoard(std::string_view, std::string_view) {}

// The screen and picture cache starts its capture here.
void startScreenCapture() {}
