// Shared entry of the fuzz targets whose reader takes a data file positioned at a
// record's entries: the input opens as a data file and the record is read either from
// inside a named directory entry (as a world file holds it) or from the file's top
// level (as a file of its own holds it). A reader that fails must raise a CCException
// and leave the object as _IsEmpty describes it; one that succeeds hands the object to
// _Use, which must not throw.
#ifndef FUZZDATAFILEENTRY_H
#define FUZZDATAFILEENTRY_H

#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"

#include <cstdlib>
#include <vector>

template <class T, class TIsEmpty, class TUse>
int Fuzz_ReadDataFileEntry(const uint8* _pData, size_t _Size, const char* _pDirEntry, TIsEmpty _IsEmpty, TUse _Use)
{
	std::vector<uint8> lBytes(_pData, _pData + _Size);
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes.data(), int(lBytes.size()), int(lBytes.size()));
	CDataFile DFile;
	try
	{
		DFile.OpenFileAtStart(spFile);
	}
	catch (CCException&)
	{
		return 0;
	}

	TPtr<T> spObject = new T;
	try
	{
		DFile.PushPosition();
		if (DFile.GetNext(_pDirEntry) && DFile.GetSubDir())
			spObject->Read(&DFile);
		else
		{
			DFile.PopPosition();
			DFile.PushPosition();
			spObject->Read(&DFile);
		}
	}
	catch (CCException&)
	{
		if (!_IsEmpty(*spObject))
			abort();
		return 0;
	}
	try
	{
		_Use(*spObject);
	}
	catch (CCException&)
	{
		// What was read and checked is used without a fault.
		abort();
	}
	return 0;
}

#endif
