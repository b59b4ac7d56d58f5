// CXR_BSP_Model fog dicing and PlayStation 2 splitting. When the detail pass reaches a
// structure leaf, the faces arriving there can be cut further before the leaf's own
// tree is built: fog volumes are diced into a regular grid so fog can be evaluated per
// vertex on small enough faces, and for the PlayStation 2 faces are cut so that none
// spans more than 2047 texels of its console texture along either texture axis. Both
// return a new face list for the group; the pieces are real faces of m_lFaces.
#include "XWBSPModel.h"

#include "MMath_Clip.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cmath>
#include <vector>

namespace
{
// Volumes whose box diagonal exceeds this are open space: dicing them would explode.
constexpr fp64 g_MaxDiceDiagonal = 100000.0;
// Cells per axis of a fog volume, and cuts per texture axis of a face, at most.
constexpr int g_MaxCellsPerAxis = 256;
constexpr int g_MaxCutsPerAxis = 256;
// The widest span of a PlayStation 2 texture in texels.
constexpr fp32 g_PS2MaxSpan = 2047.0f;

// True when the face has vertices on both sides of the plane (an emptied face spans
// nothing).
bool FaceSpansPlane(CXR_BSP_Model& _Model, int _iFace, const CPlane3Dfp64& _Plane)
{
	return _Model.m_lFaces[_iFace].m_nVertices > 0 && _Model.FacePlaneSide(_iFace, _Plane, false) == 0;
}

// Cuts the face by the plane when the plane spans it: the back part is appended to the
// group when it has vertices. Answers false when the face itself was left empty.
bool CutGroupFace(CXR_BSP_Model& _Model, TList_Vector<int32>& _liGroup, int _iFace, const CPlane3Dfp64& _Plane)
{
	const int iNew = _Model.SplitFace(_iFace, _Plane);
	if (_Model.m_lFaces[iNew].m_nVertices > 0)
		_liGroup.Add(iNew);
	return _Model.m_lFaces[_iFace].m_nVertices > 0;
}

TList_Vector<int32> CopyGroup(const int* _piFaces, int _nFaces)
{
	TList_Vector<int32> liGroup;
	liGroup.SetGrow(std::max(_nFaces, 16));
	liGroup.Insertx(0, _piFaces, _nFaces);
	return liGroup;
}
} // namespace

// ---------------------------------------------------------------------------------
// DiceVolume
// ---------------------------------------------------------------------------------
TList_Vector<int32> CXR_BSP_Model::DiceVolume(const CSolid& _Volume, const int* _piFaces, int _nFaces, fp32 _DiceSize, int _iNode)
{
	TList_Vector<int32> liGroup = CopyGroup(_piFaces, _nFaces);
	const CVec3Dfp64 Min(_Volume.m_BoundBox.m_Min.x, _Volume.m_BoundBox.m_Min.y, _Volume.m_BoundBox.m_Min.z);
	const CVec3Dfp64 Max(_Volume.m_BoundBox.m_Max.x, _Volume.m_BoundBox.m_Max.y, _Volume.m_BoundBox.m_Max.z);
	if (Min.Distance(Max) > g_MaxDiceDiagonal)
		return liGroup;
	if (!(_DiceSize > 0.0f) || !std::isfinite(_DiceSize))
	{
		LogToSystemLog(CStr("WARNING: Fog resolution %g of the volume at node %d is not a positive size; the volume is not diced.",
			fp64(_DiceSize), _iNode));
		return liGroup;
	}

	const fp64 Size = _DiceSize;
	for (int Axis = 0; Axis < 3; Axis++)
	{
		// The grid starts half a cell below the volume, on a multiple of the size (the
		// rounding takes ties to the even integer).
		const fp64 Origin = std::nearbyint(Min.k[Axis] / Size - 0.5) * Size;
		fp64 Step = Size;
		const fp64 nCells = std::ceil((Max.k[Axis] - Origin) / Size);
		if (nCells > fp64(g_MaxCellsPerAxis))
		{
			LogToSystemLog(CStr("WARNING: Fog volume at node %d would have %.0f cells along axis %d; diced into %d.", _iNode, nCells,
				Axis, g_MaxCellsPerAxis));
			Step = (Max.k[Axis] - Origin) / fp64(g_MaxCellsPerAxis);
		}
		for (int iCut = 0; iCut < g_MaxCellsPerAxis; iCut++)
		{
			const fp64 Pos = Origin + Step * fp64(iCut);
			if (!(Pos < Max.k[Axis]))
				break;
			CVec3Dfp64 Normal(0, 0, 0);
			Normal.k[Axis] = 1.0;
			const CPlane3Dfp64 Plane(Normal, -Pos);
			for (int i = liGroup.Len() - 1; i >= 0; i--)
			{
				const int iFace = liGroup[i];
				if (FaceSpansPlane(*this, iFace, Plane) && !CutGroupFace(*this, liGroup, iFace, Plane))
					liGroup.Del(i);
			}
		}
	}
	return liGroup;
}

// ---------------------------------------------------------------------------------
// SplitVolumePS2
// ---------------------------------------------------------------------------------
namespace
{
// The texture coordinate of a point along one mapping axis.
fp64 MapCoordinate(const CVec3Dfp32& _Axis, fp32 _Offset, const CVec3Dfp64& _p)
{
	const CVec3Dfp64 a(_Axis.x, _Axis.y, _Axis.z);
	const fp64 Len2 = a.LengthSqr();
	return ((Len2 > 0.0) ? a.Dot(_p) / Len2 : 0.0) + fp64(_Offset);
}
} // namespace

TList_Vector<int32> CXR_BSP_Model::SplitVolumePS2(const CSolid&, const int* _piFaces, int _nFaces, int _iNode)
{
	TList_Vector<int32> liGroup = CopyGroup(_piFaces, _nFaces);
	for (int iEntry = 0; iEntry < liGroup.Len(); iEntry++)
	{
		const int iFace = liGroup[iEntry];
		const CBSP_FaceZdk Face = m_lFaces[iFace];
		const int nV = Face.m_nVertices;
		if (nV == 0)
			continue;
		const CXR_PlaneMapping& Mapping = m_lMappings[Face.m_iMapping];

		// The vertices of the smallest and largest u and v.
		CVec3Dfp64 lExtreme[2][2];
		fp64 lRange[2][2] = {{0, 0}, {0, 0}};
		for (int v = 0; v < nV; v++)
		{
			const CVec3Dfp64 p = m_lVertices[int(m_liVertices[int(Face.m_iiVertices) + v])];
			const fp64 lCoord[2] = {MapCoordinate(Mapping.m_U, Mapping.m_UOffset, p), MapCoordinate(Mapping.m_V, Mapping.m_VOffset, p)};
			for (int a = 0; a < 2; a++)
			{
				if (v == 0 || lCoord[a] < lRange[a][0])
				{
					lRange[a][0] = lCoord[a];
					lExtreme[a][0] = p;
				}
				if (v == 0 || lCoord[a] > lRange[a][1])
				{
					lRange[a][1] = lCoord[a];
					lExtreme[a][1] = p;
				}
			}
		}

		fp32 lScale[2];
		CXW_Surface* pSurface = m_lspSurfaces[Face.m_iSurface];
		GetSurfaceTextureScale(pSurface, lScale[0], lScale[1]);

		bool bFaceLeft = true;
		for (int a = 0; a < 2 && bFaceLeft; a++)
		{
			fp32 k = fp32(lRange[a][1] - lRange[a][0]) * lScale[a] * (1.0f / g_PS2MaxSpan);
			if (std::isnan(k))
			{
				LogToSystemLog(CStr("WARNING: Face %d at node %d has no usable texture span along %s; it is not cut.", iFace, _iNode,
					a ? "v" : "u"));
				continue;
			}
			if (k - 0.00001f <= 1.0f)
				continue;
			if (k > fp32(g_MaxCutsPerAxis + 1))
			{
				LogToSystemLog(CStr("WARNING: Face %d at node %d would need %g cuts along %s; cut %d times.", iFace, _iNode,
					fp64(std::ceil(k) - 1.0f), a ? "v" : "u", g_MaxCutsPerAxis));
				k = fp32(g_MaxCutsPerAxis + 1);
			}

			const CVec3Dfp32& Axis32 = a ? Mapping.m_V : Mapping.m_U;
			CVec3Dfp64 Normal(Axis32.x, Axis32.y, Axis32.z);
			const fp64 Len = Normal.Length();
			Normal = (Len > 0.0) ? Normal * (1.0 / Len) : CVec3Dfp64(0, 0, 0);
			const CVec3Dfp64 Step = (lExtreme[a][1] - lExtreme[a][0]) * (1.0 / fp64(k));
			CVec3Dfp64 Point = lExtreme[a][0] + Step;
			for (int j = 1; fp32(j) < k && bFaceLeft; j++)
			{
				const CPlane3Dfp64 Plane(Normal, -Normal.Dot(Point));
				if (!FaceSpansPlane(*this, iFace, Plane))
					continue;
				bFaceLeft = CutGroupFace(*this, liGroup, iFace, Plane);
				Point += Step;
			}
		}
		if (!bFaceLeft)
			liGroup.Del(iEntry--);
	}
	return liGroup;
}
