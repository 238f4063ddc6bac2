// The host aids as one: what start-up (and a test) resets, and the cache check that the
// interpreter hands a screen or picture number and stamp to.
#pragma once

// Every host aid back to its start-up state: no mail panel, host menu, file list, picture,
// capture or loaded stamp table.
void resetHostAids();
