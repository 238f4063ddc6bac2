#include "session/transfer_requests.h"

// The transfer front-end runs the automatic picture download here.
void runAutomaticDownload() {}

// The dialer takes the call here.
void dialBoard(std::string_view, std::string_view) {}

// The transfer front-end runs the user's chosen transfer here.
void runChosenTransfer() {}
