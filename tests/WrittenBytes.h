// The bytes a stored form writes through the file handle, for the tests and fuzz
// targets that compare them with golden bytes or with what was read.
#ifndef WRITTENBYTES_H
#define WRITTENBYTES_H

#include "MFile.h"

#include <vector>

namespace NTestSupport
{
// Opens a file handle over memory, lets _Write(CCFile*) write, and returns the bytes.
template <class F>
std::vector<uint8> WrittenBytes(F _Write)
{
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	_Write(&File);
	File.Close();
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}
} // namespace NTestSupport

#endif
