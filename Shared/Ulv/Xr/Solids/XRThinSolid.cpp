/*
 * Narrows the planes of a CSolid to single precision, moves them to and from a little-endian
 * record, and clips rays against them. Create and ReadGeometry fill a local array and assign the
 * members last, so an exception before that leaves the object as it was. GetRayDistance works on
 * the planes alone and needs no mesh.
 */
#include "XRThinSolid.h"

#include "MFile.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

#include "XWSolid.h"

#include <cfloat>

CXR_ThinSolid& CXR_ThinSolid::operator=(const CXR_ThinSolid& _Other)
{
	if (this == &_Other)
		return *this;
	m_lPlanes = _Other.m_lPlanes;
	m_iNode = _Other.m_iNode;
	m_Field2 = _Other.m_Field2;
	return *this;
}

void CXR_ThinSolid::Create(const CSolid* _pSolid)
{
	MSCOPE(CXR_ThinSolid::Create, XR);
	const int nPlanes = _pSolid->m_lspPlanes.Len();
	TThinArray<CPlane3Dfp32> lPlanes;
	lPlanes.SetLen(nPlanes);
	for (int i = 0; i < nPlanes; i++)
	{
		const CPlane3Dfp64& P = _pSolid->m_lspPlanes[i]->m_Plane;
		lPlanes[i] = CPlane3Dfp32(CVec3Dfp32(fp32(P.n.x), fp32(P.n.y), fp32(P.n.z)), fp32(P.d));
	}
	m_lPlanes = lPlanes;
	m_iNode = uint16(_pSolid->m_iNode);
	m_Field2 = 0;
}

void CXR_ThinSolid::ReadGeometry(CCFile* _pFile)
{
	int16 Version = 0;
	int16 nPlanes = 0;
	uint16 iNode = 0;
	uint16 Field2 = 0;
	_pFile->ReadLE(Version);
	_pFile->ReadLE(nPlanes);
	_pFile->ReadLE(iNode);
	_pFile->ReadLE(Field2);
	// The cast through uint16 in the message keeps a negative version at four hex digits: -1
	// prints as ffff.
	if (Version != XR_THINSOLID_VERSION)
		ThrowError_static("CXR_ThinSolid::ReadGeometry",
			CStr("Unsupported version (%.4x > %.4x)", int(uint16(Version)), int(XR_THINSOLID_VERSION)).Str());
	// The stored count is signed; a negative one is a damaged record.
	if (nPlanes < 0 || int64(nPlanes) * XR_THINSOLID_PLANESIZE > _pFile->RemainingBytes())
		ThrowError_static("CXR_ThinSolid::ReadGeometry",
			CStr("Plane count %d is more than the data left holds. (%s)", int(nPlanes), _pFile->GetFileName().Str()).Str());
	TThinArray<CPlane3Dfp32> lPlanes;
	lPlanes.SetLen(nPlanes);
	for (int i = 0; i < nPlanes; i++)
	{
		fp32 v[4];
		_pFile->ReadLE(v, 4);
		lPlanes[i] = CPlane3Dfp32(CVec3Dfp32(v[0], v[1], v[2]), v[3]);
	}
	m_lPlanes = lPlanes;
	m_iNode = iNode;
	m_Field2 = Field2;
}

void CXR_ThinSolid::WriteGeometry(CCFile* _pFile) const
{
	// The mask matches GetRecordSize, so the stored count, the planes written and the reported
	// size agree.
	const int nPlanes = m_lPlanes.Len() & 0xffff;
	_pFile->WriteLE(int16(XR_THINSOLID_VERSION));
	_pFile->WriteLE(int16(uint16(nPlanes)));
	_pFile->WriteLE(m_iNode);
	_pFile->WriteLE(m_Field2);
	for (int i = 0; i < nPlanes; i++)
	{
		const CPlane3Dfp32& P = m_lPlanes.GetBasePtr()[i];
		const fp32 v[4] = {P.n.x, P.n.y, P.n.z, P.d};
		_pFile->WriteLE(v, 4);
	}
}

fp32 CXR_ThinSolid::GetRayDistance(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir) const
{
	const int nPlanes = m_lPlanes.Len();
	if (!nPlanes)
		return FLT_MAX;
	const fp32 Epsilon = 0.00001f;
	CVec3Dfp32 Dir = _Dir;
	Dir.Normalize();
	CVec3Dfp32 s = _Origin;
	CVec3Dfp32 e = _Origin + Dir * 10000000.0f;
	const CPlane3Dfp32* pPlanes = m_lPlanes.GetBasePtr();
	// Each plane trims the segment s-e to the part behind it; once both ends lie in front, nothing
	// is left and the ray misses. For a cube from -1 to 1, origin (-5, 0, 0) and direction +x, the
	// -x face has a = 4, so s moves to x = -1; the +x face pulls e back to x = 1, and the result
	// is 4.
	for (int i = 0; i < nPlanes; i++)
	{
		const fp32 a = pPlanes[i].Distance(s);
		const fp32 b = pPlanes[i].Distance(e);
		if (a > Epsilon)
		{
			if (b > Epsilon)
				return -1.0f;
			if (b < -Epsilon)
				s = s + (e - s) * (a / (a - b));
		}
		else if (b > Epsilon && a < -Epsilon)
			e = s + (e - s) * (a / (a - b));
	}
	return (_Origin - s).Length();
}
