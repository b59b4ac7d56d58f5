// Count checks of the animation readers.
#ifndef XRANIM_CHECK_H
#define XRANIM_CHECK_H

#include "MFile.h"

// Raises a CCException under _pFunction naming the file when _Count records of at
// least _MinBytes each cannot fit in what the file still holds (or _Count < 0).
void Anim_CheckCount(CCFile* _pFile, int64 _Count, int64 _MinBytes, const char* _pFunction);

#endif
