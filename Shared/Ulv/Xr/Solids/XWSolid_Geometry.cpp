// The solid geometry record: the planes in single precision and the node index, the
// layout CXR_ThinSolid reads and writes as well.
#include "XWSolid.h"

#include "MFile.h"
#include "MRTC_Exception.h"
#include "XRThinSolid.h"


void CSolid::WriteGeometry(CCFile* _pFile) const
{
	const int nPlanes = m_lspPlanes.Len() & 0xffff;
	_pFile->WriteLE(int16(XR_THINSOLID_VERSION));
	_pFile->WriteLE(int16(uint16(nPlanes)));
	_pFile->WriteLE(m_iNode);
	for (int i = 0; i < nPlanes; i++)
	{
		const CPlane3Dfp64& P = m_lspPlanes[i]->m_Plane;
		const fp32 v[4] = {fp32(P.n.x), fp32(P.n.y), fp32(P.n.z), fp32(P.d)};
		_pFile->WriteLE(v, 4);
	}
}

void CSolid::ReadGeometry(CCFile* _pFile)
{
	// Everything is read into locals and committed once the record is complete, so a
	// refused or short record leaves the solid as it was.
	int16 Version = 0;
	_pFile->ReadLE(Version);
	if (Version != XR_THINSOLID_VERSION)
		ThrowError_static("CSolid::ReadGeometry",
			CStr("Unsupported version (%.4x > %.4x)", int(uint16(Version)), int(XR_THINSOLID_VERSION)).Str());
	int16 nPlanes = 0;
	int32 iNode = 0;
	_pFile->ReadLE(nPlanes);
	_pFile->ReadLE(iNode);
	const int Count = (nPlanes > 0) ? nPlanes : 0;
	if (int64(Count) * XR_THINSOLID_PLANESIZE > _pFile->RemainingBytes())
		ThrowError_static("CSolid::ReadGeometry",
			CStr("Plane count %d is more than the data left holds. (%s)", Count, _pFile->GetFileName().Str()).Str());
	TList_Vector<spCSolid_Plane> lspPlanes;
	lspPlanes.SetLen(Count);
	for (int i = 0; i < Count; i++)
	{
		fp32 v[4];
		_pFile->ReadLE(v, 4);
		TPtr<CSolid_Plane> spPlane = new CSolid_Plane(CPlane3Dfp64(CVec3Dfp64(v[0], v[1], v[2]), v[3]));
		if (!spPlane)
			ThrowMemError_static("ReadGeometry");
		lspPlanes[i] = spPlane;
	}
	m_lspPlanes = lspPlanes;
	m_iNode = iNode;
}
