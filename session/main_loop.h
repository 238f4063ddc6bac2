// The life of the program: start-up, the polling loop and shutdown.
#pragma once

inline constexpr const char* programVersion = "1.7";

void runProgram();
void startUp();
void mainLoop();
void shutDown();
// One pass of the main loop (tests run passes one at a time).
void runPass();
void beforeFirstPass();
void refreshTimeLeft();
