// Steps of the shutdown that belong to features of their own: the current board's stamp table
// (the screen and picture cache) and the capture log.
#pragma once

// Writes the stamp table back to the file of the board it was loaded for, if one is loaded.
void saveBoardStampTable();
// Closes the capture log if it is open.
void closeCaptureLogAtShutdown();
