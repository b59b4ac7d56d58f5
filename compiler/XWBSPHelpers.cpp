// CXR_BSP_Model helpers: the geometry snapshot around the structure pass, the box solid
// every tree starts from, and moving a brush entity's model to its own origin.
#include "XWBSPModel.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cstring>

namespace
{
// _Dest becomes an element-for-element copy of _Source (raw memory; the element type is
// trivially copyable). Nothing is shared between the two lists afterwards.
template <class T>
void CopyRaw(const TList_Vector<T>& _Source, TList_Vector<T>& _Dest)
{
	static_assert(std::is_trivially_copyable_v<T>, "snapshot lists are copied as raw memory");
	const int n = _Source.Len();
	_Dest.SetLen(n);
	if (n == 0)
		return;
	const T* pSource = _Source.GetBasePtr();
	T* pDest = _Dest.GetBasePtr();
	if (!pSource)
		ThrowError_static("Move", "Source NULL pointer.");
	if (!pDest)
		ThrowError_static("Move", "Destination NULL pointer.");
	memcpy((void*)pDest, (const void*)pSource, size_t(n) * sizeof(T));
}
} // namespace

void CXR_BSP_Model::Move(EMoveDirection _Direction)
{
	if (_Direction == MOVE_TOSNAPSHOT)
	{
		CopyRaw(m_lFaces, m_Snapshot.m_lFaces);
		CopyRaw(m_lVertices, m_Snapshot.m_lVertices);
		CopyRaw(m_liVertices, m_Snapshot.m_liVertices);
	}
	else
	{
		CopyRaw(m_Snapshot.m_lFaces, m_lFaces);
		CopyRaw(m_Snapshot.m_lVertices, m_lVertices);
		CopyRaw(m_Snapshot.m_liVertices, m_liVertices);
		// The vertex list was replaced wholesale.
		InvalidateWeld();
	}
}

TPtr<CSolid> CreateSolid(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max)
{
	TPtr<CSolid> spSolid = new CSolid; // null when memory is exhausted
	if (!spSolid)
		ThrowMemError_static("::CreateSolid");
	for (int a = 0; a < 3; a++)
	{
		CVec3Dfp64 n(0, 0, 0);
		n.k[a] = -1.0;
		spSolid->AddPlane(CPlane3Dfp64(n, -n.Dot(_Min)));
		n.k[a] = 1.0;
		spSolid->AddPlane(CPlane3Dfp64(n, -n.Dot(_Max)));
	}
	spSolid->UpdateMesh();
	return spSolid;
}

void CXR_BSP_Model::SetOrigin(const CVec3Dfp32& _Origin)
{
	CVec3Dfp32 o = _Origin;
	if (fp64(o.x) * fp64(o.x) + fp64(o.y) * fp64(o.y) + fp64(o.z) * fp64(o.z) > 100000.0 * 100000.0)
	{
		LogToSystemLog(CStr("WARNING: Center of entity was abnormal (%s) Moving entity to Origo", o.GetFilteredString(0).Str()));
		o = CVec3Dfp32(0, 0, 0);
	}

	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.k[3][0] = -o.x;
	Mat.k[3][1] = -o.y;
	Mat.k[3][2] = -o.z;

	const int nSolids = m_lspLeafSolids.Len();
	for (int i = 0; i < nSolids; i++)
		if (m_lspLeafSolids[i])
		{
			m_lspLeafSolids[i]->Transform(Mat, true);
			m_lspLeafSolids[i]->UpdateMesh();
		}
	const int nSplines = m_lspSplineBrushes.Len();
	for (int i = 0; i < nSplines; i++)
		if (m_lspSplineBrushes[i])
			m_lspSplineBrushes[i]->Transform(Mat, false, true);

	const CVec3Dfp64 od(o.x, o.y, o.z);
	const int nV = m_lVertices.Len();
	for (int i = 0; i < nV; i++)
		m_lVertices[i] -= od;

	// Texture coordinates are u = U.p / |U|^2 + U offset (and so for v): moving every
	// point by -o keeps them when the offsets grow by U.o / |U|^2.
	const int nMappings = m_lMappings.Len();
	for (int i = 0; i < nMappings; i++)
	{
		CXR_PlaneMapping& M = m_lMappings[i];
		fp32 U2 = M.m_U.LengthSqr(), V2 = M.m_V.LengthSqr();
		if (U2 > 0.0f)
			M.m_UOffset += M.m_U.Dot(o) / U2;
		if (V2 > 0.0f)
			M.m_VOffset += M.m_V.Dot(o) / V2;
	}

	const int nPlanes = m_lPlanes.Len();
	for (int i = 0; i < nPlanes; i++)
		m_lPlanes[i].d += m_lPlanes[i].n.Dot(od);

	m_LightRenderPos[0] = o;
	// Vertices and planes moved in place.
	InvalidateWeld();
}
