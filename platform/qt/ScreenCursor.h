#pragma once

class QCursor;

// The screen cursor table: index 0 is the edit's text cursor, 1 the hand (cursor resource
// 1077, loaded on first use, which the first edit control makes while its form is built; a
// failed load leaves the entry empty, and an empty entry shows the default cursor). Returns
// nullptr for an empty entry and any other index. The entries live until the program ends.
// GUI thread only (a cursor is a window-system resource).
const QCursor* ScreenCursor(int Index);
