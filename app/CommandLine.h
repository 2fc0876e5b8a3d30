#pragma once

// The options the program answers on the terminal before anything graphical starts, so that
// packagers and scripts can query it without a display. Every other argument goes to Qt as
// before.
//
// Returns the exit code when argv asks for "--help"/"-h" or "--version" (the first of them
// wins): 0 once the text is written to stdout, 1 when stdout cannot take it. Returns -1 when
// argv asks for neither and the program is to start as usual.
int AnswerInfoOption(int argc, char** argv);
