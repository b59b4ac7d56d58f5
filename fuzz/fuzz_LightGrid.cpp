// Runs the readers of world files' texture mappings and light-grid points over the
// input: plane mappings (field by field and in one block), box mappings and light-grid
// points of the full, packed and an input-chosen version, record after record until
// the input runs out. A short record must raise and leave the value it reads into as
// it was; a full-form point must write back the bytes it was read from.
//
// Input: one byte choosing the version of the third point reader, then the records.
#include "XRLightGridPoint.h"
#include "XRTextureMapping.h"
#include "MFile.h"
#include "MRTC_Exception.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
bool SameBits(const void* _pA, const void* _pB, size_t _Size)
{
	return memcmp(_pA, _pB, _Size) == 0;
}

// Reads records of one kind from the whole input, checking each failed read.
template <class T, class FRead>
void ReadAll(const std::vector<uint8>& _lIn, FRead _Read)
{
	std::vector<uint8> lBytes = _lIn;
	CCFile File;
	File.Open(lBytes.data(), int(lBytes.size()), int(lBytes.size()));
	for (int i = 0; i < 4096; i++)
	{
		T Value;
		memset((void*)&Value, 0x5A, sizeof(Value));
		T Before;
		memcpy((void*)&Before, (const void*)&Value, sizeof(Value));
		try
		{
			_Read(Value, &File);
		}
		catch (CCException&)
		{
			if (!SameBits(&Value, &Before, sizeof(Value)))
				abort();
			return;
		}
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	if (_Size < 1)
		return 0;
	const int lVersions[4] = {0x100, 0x200, 0x0ff, 0x300};
	const int Version = lVersions[_pData[0] & 3];
	const std::vector<uint8> lIn(_pData + 1, _pData + _Size);

	ReadAll<CXR_PlaneMapping>(lIn, [](CXR_PlaneMapping& _M, CCFile* _pFile) { _M.Read(_pFile); });
	ReadAll<CXR_PlaneMapping>(lIn, [](CXR_PlaneMapping& _M, CCFile* _pFile) { _M.ReadRaw(_pFile); });
	ReadAll<CXR_BoxMapping>(lIn, [](CXR_BoxMapping& _M, CCFile* _pFile) {
		_M.Read(_pFile);
		// The conversions take any floats without faulting.
		CXR_PlaneMapping P;
		P.Create(_M, CVec3Dfp64(_M.m_UOffset, _M.m_VOffset, _M.m_Rotation));
		CXR_BoxMapping B;
		B.Create(P, 0.001f);
	});
	ReadAll<CXR_LightGridPoint>(lIn, [](CXR_LightGridPoint& _P, CCFile* _pFile) { _P.Read(_pFile, 0x200); });
	ReadAll<CXR_LightGridPoint>(lIn, [Version](CXR_LightGridPoint& _P, CCFile* _pFile) { _P.Read(_pFile, Version); });

	// Full-form points write back the bytes they were read from.
	for (size_t Pos = 0; Pos + 8 <= lIn.size() && Pos < 8 * 512; Pos += 8)
	{
		uint8 Record[8];
		memcpy(Record, lIn.data() + Pos, 8);
		CCFile In;
		In.Open(Record, 8, 8);
		CXR_LightGridPoint P;
		P.Read(&In, 0x100);
		TList_Vector<uint8> lOut;
		CCFile Out;
		Out.Open(lOut, FILEMODE_WRITE | FILEMODE_BINARY);
		P.Write(&Out, 0x100);
		Out.Close();
		if (lOut.Len() != 8 || memcmp(lOut.GetBasePtr(), Record, 8) != 0)
			abort();
	}
	return 0;
}
