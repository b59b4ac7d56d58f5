// Runs both readers of the solid geometry record over the input, then meshes what was
// read. A refused or short record must raise a CCException and leave the reader's
// planes and node as they were; a record that reads must write back the bytes it was
// read from and mesh without crashing or hanging.
//
// Input: one geometry record (int16 version, int16 count, int32 node, float planes).
#include "MFile.h"
#include "MRTC_Exception.h"
#include "Solids/XRThinSolid.h"
#include "Solids/XWSolid.h"
#include "WrittenBytes.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Meshing is quadratic in the plane count; larger records are only read.
const int MAX_MESHED_PLANES = 256;

template <class TReader>
std::vector<uint8> Bytes(const TReader& _R)
{
	return NTestSupport::WrittenBytes([&](CCFile* _pFile) { _R.WriteGeometry(_pFile); });
}

// The written record equals the input's first bytes; a NaN plane value may come back
// quietened, so NaNs compare as equal.
bool WritesBack(const std::vector<uint8>& _lOut, const std::vector<uint8>& _lIn)
{
	if (_lOut.size() > _lIn.size() || memcmp(_lOut.data(), _lIn.data(), 8) != 0)
		return false;
	for (size_t i = 8; i + 4 <= _lOut.size(); i += 4)
	{
		fp32 a, b;
		memcpy(&a, &_lOut[i], 4);
		memcpy(&b, &_lIn[i], 4);
		if (memcmp(&a, &b, 4) != 0 && !(a != a && b != b))
			return false;
	}
	return true;
}

// A memory file over _lData, which gets one byte more than the file shows so that it
// always has an address.
CCFile* Open(CCFile& _File, std::vector<uint8>& _lData)
{
	const int Len = int(_lData.size());
	_lData.push_back(0);
	_File.Open(_lData.data(), Len, Len);
	return &_File;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	std::vector<uint8> lIn(_pData, _pData + _Size);

	{
		TPtr<CSolid> spSolid = new CSolid;
		spSolid->CreateFromBox(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 2, 3));
		spSolid->m_iNode = 5;
		const std::vector<uint8> lBefore = Bytes(*spSolid);
		std::vector<uint8> lData = lIn;
		CCFile File;
		bool bRead = true;
		try
		{
			spSolid->ReadGeometry(Open(File, lData));
		}
		catch (CCException&)
		{
			bRead = false;
			if (Bytes(*spSolid) != lBefore)
				abort();
		}
		if (bRead && spSolid->GetNumPlanes() > 0)
		{
			if (!WritesBack(Bytes(*spSolid), lIn))
				abort();
		}
		if (bRead && spSolid->GetNumPlanes() <= MAX_MESHED_PLANES)
		{
			const int nPlanes = spSolid->GetNumPlanes();
			try
			{
				spSolid->UpdateMesh();
			}
			catch (CCException&)
			{
				if (spSolid->GetNumPlanes() != nPlanes)
					abort();
			}
			if (spSolid->m_lspFaces.Len() != spSolid->GetNumPlanes())
				abort();
		}
	}

	{
		CXR_ThinSolid Thin;
		Thin.m_lPlanes.SetLen(1);
		Thin.m_lPlanes[0] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -4);
		Thin.m_iNode = 9;
		const std::vector<uint8> lBefore = Bytes(Thin);
		std::vector<uint8> lData = lIn;
		CCFile File;
		try
		{
			Thin.ReadGeometry(Open(File, lData));
		}
		catch (CCException&)
		{
			if (Bytes(Thin) != lBefore)
				abort();
		}
		Thin.GetRayDistance(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	}
	return 0;
}
