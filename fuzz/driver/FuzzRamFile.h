// Files of the RAM volume for fuzz targets whose readers open files by name: the
// input goes to a "RAM:" file, and the target removes what it made after each run so
// long runs do not grow the volume.
#ifndef FUZZRAMFILE_H
#define FUZZRAMFILE_H

#include "MFile.h"
#include "MFile_DiskUtil.h"

#include <cstdint>
#include <cstddef>
#include <cstring>

// Writes _Size bytes as the whole file _Name ("RAM:..."), replacing an older one.
inline void WriteRamFile(const char* _pName, const uint8_t* _pData, size_t _Size)
{
	CDiskUtil::DelFile(CStr(_pName));
	CCFile File;
	File.Open(CStr(_pName), FILEMODE_WRITE | FILEMODE_BINARY);
	if (_Size)
		File.Write(_pData, mint(_Size));
	File.Close();
}

inline void RemoveRamFile(const CStr& _Name)
{
	CDiskUtil::DelFile(_Name);
}

// Cuts the input at its first _nNames - 1 zero bytes and writes the pieces as the files
// _lpNames, in order; files the input has no piece for are written empty.
inline void WriteRamFiles(const char* const* _lpNames, int _nNames, const uint8_t* _pData, size_t _Size)
{
	size_t Pos = 0;
	for (int i = 0; i < _nNames; i++)
	{
		const uint8_t* pZero = Pos < _Size ? (const uint8_t*)memchr(_pData + Pos, 0, _Size - Pos) : nullptr;
		size_t End = (pZero && i < _nNames - 1) ? size_t(pZero - _pData) : _Size;
		WriteRamFile(_lpNames[i], _pData + Pos, End - Pos);
		Pos = End < _Size ? End + 1 : _Size;
	}
}

inline void RemoveRamFiles(const char* const* _lpNames, int _nNames)
{
	for (int i = 0; i < _nNames; i++)
		RemoveRamFile(CStr(_lpNames[i]));
}

#endif
