// Count checks of the animation readers.
#ifndef XRANIM_CHECK_H
#define XRANIM_CHECK_H

#include "MFile.h"

#include <functional>

class CDataFile;

// Raises a CCException under _pFunction naming the file when _Count records of at
// least _MinBytes each cannot fit in what the file still holds (or _Count < 0).
void Anim_CheckCount(CCFile* _pFile, int64 _Count, int64 _MinBytes, const char* _pFunction);

// Creates a data file (version 3, no compression) beside _pFileName, lets _Write fill
// it and renames it over _pFileName; on a fault the partial file is deleted and the
// target left as it was.
void Anim_WriteDataFile(const char* _pFileName, const std::function<void(CDataFile*)>& _Write);

#endif
