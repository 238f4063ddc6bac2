// The phone directory dialog of "Dial (Call a BBS)" and its entry editor.
#include "ui/dialogs.h"

// Comes with the dialer: until then the menu item opens nothing and no dial is requested.
void openDirectory() {}
