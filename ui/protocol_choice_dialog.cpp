// The protocol-choice dialog of "Download Files" and "Upload Files".
#include "ui/dialogs.h"

// Comes with the transfer front-end: until then the menu items open nothing and no transfer is
// requested.
void openProtocolChoice(bool /*upload*/) {}
