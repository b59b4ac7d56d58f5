// Files of the RAM volume for fuzz targets whose readers open files by name: the
// input goes to a "RAM:" file, and the target removes what it made after each run so
// long runs do not grow the volume.
#ifndef FUZZRAMFILE_H
#define FUZZRAMFILE_H

#include "MFile.h"
#include "MFile_DiskUtil.h"

#include <cstdint>
#include <cstddef>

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

#endif
