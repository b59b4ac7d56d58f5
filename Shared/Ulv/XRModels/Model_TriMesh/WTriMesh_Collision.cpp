// CXR_Model_TriangleMesh: line queries. The physics code places the model with
// Phys_Init and asks Phys_IntersectLine; a mesh with collision solids (convex hulls,
// each carried by a skeleton node) is tested against them, any other mesh as its
// bound box. Results improve the caller's CCollisionInfo: a hit replaces what the
// record holds when the record is not valid yet or the new time is smaller.
#include "WTriMesh.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MTextureContext.h"
#include "Solids/XWSolid.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XRSkeleton.h"

#include <cfloat>

// The line tests carry the segment into a local space with an inverse placement, express the hit
// as a fraction 0 to 1 of the segment, and apply that fraction to the untransformed end points to
// get the world position. Phys_Init has to run first, because the tests read the placement and
// animation state it stores. Phys_IntersectLine picks the test and uses the bound box as a filter
// before the solids; it does not call the triangle test. Sphere and box queries report no contact,
// and the medium queries do not look at the mesh.
CRenderContext* CXR_Model_TriangleMesh::ms_pPhysDebugRC = nullptr;

namespace
{
// The comparison is strict, so of two contacts at the same time the one recorded first stays.
inline bool Improves(const CCollisionInfo* _pInfo, fp32 _Time)
{
	return !_pInfo->m_bIsValid || _Time < _pInfo->m_Time;
}

// The skeleton instance of a placement, null when it brings none.
inline const CXR_SkeletonInstance* PhysSkeleton(const CXR_AnimStateRec* _pState)
{
	const CXR_SkeletonInstance* pInst = _pState ? _pState->m_pSkeletonInst : nullptr;
	return (pInst && pInst->m_pBoneTransform) ? pInst : nullptr;
}

// The plane of _Solid nearest to _Local (smallest |n . p + d|, the first of equals);
// -1 when no plane is nearer than the largest float.
int NearestPlane(const CXR_ThinSolid& _Solid, const CVec3Dfp32& _Local)
{
	fp32 Best = FLT_MAX;
	int iBest = -1;
	for (int p = 0; p < _Solid.m_lPlanes.Len(); p++)
	{
		const CPlane3Dfp32& P = _Solid.m_lPlanes[p];
		const fp32 d = M_Fabs(P.n.Dot(_Local) + P.d);
		if (d < Best)
		{
			Best = d;
			iBest = p;
		}
	}
	return iBest;
}
} // namespace

void CXR_Model_TriangleMesh::Phys_GetBound_Sphere(const CMat4Dfp32& _Pos, CVec3Dfp32& _Centre, fp32& _Radius)
{
	// Row 3 of the matrix holds the translation, so the sphere sits on the model's origin, not on
	// the centre of the bound box.
	_Centre = CVec3Dfp32(_Pos.k[3][0], _Pos.k[3][1], _Pos.k[3][2]);
	_Radius = m_BoundRadius;
}

void CXR_Model_TriangleMesh::Phys_GetBound_Box(const CMat4Dfp32& _Pos, CBox3Dfp32& _Box)
{
	ConsoleWriteL("\xA7" "cf80WARNING: (CXR_Model_TriangleMesh::Phys_GetBound_Box) Possible use of model as physics "
				  "primitiv.");
	const CVec3Dfp32 c(_Pos.k[3][0], _Pos.k[3][1], _Pos.k[3][2]);
	// Rotation and the real bound box play no part: a placement at x = 100 gives 68 to 132 on that
	// axis.
	_Box = CBox3Dfp32(c - CVec3Dfp32(32, 32, 32), c + CVec3Dfp32(32, 32, 32));
}

// The placement must be a rotation and translation without scale, since InverseOrthogonal is a
// true inverse only then. The state is kept as a bare pointer and has to outlive the queries that
// follow.
void CXR_Model_TriangleMesh::Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec* _pAnimState, CRenderContext* _pDebugRC)
{
	m_PhysPos = _Pos;
	_Pos.InverseOrthogonal(m_PhysPosInv);
	m_pPhysAnimState = _pAnimState;
	ms_pPhysDebugRC = _pDebugRC;
}

// This and the next two overloads leave the caller's output untouched, so the caller must fill it
// beforehand.
void CXR_Model_TriangleMesh::Phys_GetMedium(const CVec3Dfp32*, int, CXR_MediumDesc*)
{
}

void CXR_Model_TriangleMesh::Phys_GetMedium(const CVec3Dfp32*, int, int*)
{
}

void CXR_Model_TriangleMesh::Phys_GetMedium(const CVec3Dfp32&, CXR_MediumDesc&)
{
}

int CXR_Model_TriangleMesh::Phys_GetMedium(const CVec3Dfp32&)
{
	return 0x100;
}

bool CXR_Model_TriangleMesh::Phys_IntersectSphere(const CMat4Dfp32&, const CVec3Dfp32&, fp32, int, CCollisionInfo*)
{
	return false;
}

bool CXR_Model_TriangleMesh::Phys_IntersectBox(const CPhysOBB&, const CPhysOBB&, int, CCollisionInfo*)
{
	return false;
}

void CXR_Model_TriangleMesh::CollectPCS(uint8, CPotColSet*, int, int)
{
}

bool CXR_Model_TriangleMesh::Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags,
	CCollisionInfo* _pInfo)
{
	MSCOPE(CXR_Model_TriangleMesh::Phys_IntersectLine, MODEL_TRIMESH);
	if (_pInfo && _pInfo->m_CollisionType == 1)
		return Phys_IntersectLine_Bound(_p0, _p1, _MediumFlags, _pInfo);
	if (m_lSolids.Len())
	{
		// The box is tested without a record on purpose. If its entry at time 0.2 were stored, a
		// solid hit at 0.3 would no longer improve the record and would be lost.
		if (Phys_IntersectLine_Bound(_p0, _p1, _MediumFlags, nullptr))
			return Phys_IntersectLine_Solids(_p0, _p1, _MediumFlags, _pInfo);
		// The debug context is static and shared by all triangle meshes, so after a box miss
		// nothing is drawn until a Phys_Init supplies one again.
		ms_pPhysDebugRC = nullptr;
		return false;
	}
	return Phys_IntersectLine_Bound(_p0, _p1, _MediumFlags, _pInfo);
}

bool CXR_Model_TriangleMesh::Phys_IntersectLine_Bound(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int,
	CCollisionInfo* _pInfo)
{
	MSCOPE(CXR_Model_TriangleMesh::Phys_IntersectLine_Bound, MODEL_TRIMESH);
	CMat4Dfp32 M;
	const CXR_SkeletonInstance* pInst = PhysSkeleton(m_pPhysAnimState);
	if (pInst && pInst->m_nBoneTransform > 0)
		pInst->m_pBoneTransform[0].InverseOrthogonal(M);
	else
		M = m_PhysPosInv;
	CVec3Dfp32 q0, q1;
	_p0.MultiplyMatrix(M, q0);
	_p1.MultiplyMatrix(M, q1);

	CVec3Dfp32 c;
	m_BoundBox.GetCenter(c);
	const CVec3Dfp32 h = m_BoundBox.m_Max - c;
	const CVec3Dfp32 a = q0 - c;
	const CVec3Dfp32 b = q1 - c;
	// With the box centred on the origin, each axis needs only a comparison with the half extent
	// h. A start exactly on a face counts as inside.
	bool bInside = true;
	for (int i = 0; i < 3; i++)
		if (a.k[i] < -h.k[i] || a.k[i] > h.k[i])
			bInside = false;
	if (bInside)
		return true;

	// Clip the segment axis by axis, keeping a on the start's side.
	CVec3Dfp32 e = a, f = b;
	for (int i = 0; i < 3; i++)
	{
		// Lo and Hi are references to e and f, ordered along this axis, so clipping either one
		// moves the right end of the segment whichever way it runs.
		const bool bRising = e.k[i] <= f.k[i];
		CVec3Dfp32& Lo = bRising ? e : f;
		CVec3Dfp32& Hi = bRising ? f : e;
		if (Lo.k[i] > h.k[i] || Hi.k[i] < -h.k[i])
			return false;
		if (Lo.k[i] < -h.k[i])
		{
			// Lo is below -h and Hi is not, so the divisor is above zero. With h = 32 and a
			// segment from -96 to 32, t = 64 / 128 = 0.5. The coordinate is then set exactly to
			// the face to remove rounding error.
			const fp32 t = (-h.k[i] - Lo.k[i]) / (Hi.k[i] - Lo.k[i]);
			Lo = Lo + (Hi - Lo) * t;
			Lo.k[i] = -h.k[i];
		}
		if (Hi.k[i] > h.k[i])
		{
			const fp32 t = (h.k[i] - Lo.k[i]) / (Hi.k[i] - Lo.k[i]);
			Hi = Lo + (Hi - Lo) * t;
			Hi.k[i] = h.k[i];
		}
	}
	if (!_pInfo)
		return true;
	// A rigid transform keeps lengths, so the fraction measured in box space also holds for the
	// world segment. In the example above Dist is 64, Len is 128 and Time is 0.5.
	const fp32 Len = (b - a).Length();
	const fp32 Dist = (a - e).Length();
	const fp32 Time = (Len > 0.0f) ? Dist / Len : 0.0f;
	// The box was still hit, so the answer stays true even when the record keeps its earlier
	// contact.
	if (!Improves(_pInfo, Time))
		return true;
	_pInfo->m_LocalPos = e;
	_pInfo->m_Distance = Dist;
	_pInfo->m_Time = Time;
	_pInfo->m_Pos = _p0 + (_p1 - _p0) * Time;
	_pInfo->m_pSurface = nullptr;
	_pInfo->m_bIsValid = 1;
	return true;
}

// Without a record, the first solid hit answers true. With one, all solids are tried and true
// means that at least one improved it; a hit no earlier than the recorded contact does not count.
bool CXR_Model_TriangleMesh::Phys_IntersectLine_Solids(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int,
	CCollisionInfo* _pInfo)
{
	MSCOPE(CXR_Model_TriangleMesh::Phys_IntersectLine_Solids, MODEL_TRIMESH);
	const fp32 Len = (_p1 - _p0).Length();
	if (Len <= 0.0f)
		return false;
	const fp32 L = 1.0f / Len;
	bool bHit = false;
	// Display solids are looked up with the collision solid's index, so they are used only when
	// both lists have the same length.
	const bool bDisplay = ms_pPhysDebugRC && m_lspDisplaySolids.Len() == m_lSolids.Len();
	CMat4Dfp32 Unit;
	Unit.Unit();

	// Skinned, every solid is tested in the space of its node; otherwise all in the
	// model's space.
	const CXR_SkeletonInstance* pInst = PhysSkeleton(m_pPhysAnimState);
	CVec3Dfp32 q0(0, 0, 0), q1(0, 0, 0);
	if (!pInst)
	{
		_p0.MultiplyMatrix(m_PhysPosInv, q0);
		_p1.MultiplyMatrix(m_PhysPosInv, q1);
	}
	for (int i = 0; i < m_lSolids.Len(); i++)
	{
		const CXR_ThinSolid& S = m_lSolids[i];
		// The node check must come before the matrix lookup below, which would otherwise read past
		// the bone array.
		if (!S.m_lPlanes.Len() || (pInst && S.m_iNode >= pInst->m_nBoneTransform))
			continue;
		const CMat4Dfp32& N = pInst ? pInst->m_pBoneTransform[S.m_iNode] : m_PhysPos;
		CMat4Dfp32 NInv = Unit;
		if (pInst)
		{
			N.InverseOrthogonal(NInv);
			_p0.MultiplyMatrix(NInv, q0);
			_p1.MultiplyMatrix(NInv, q1);
		}
		// Multiplying by L turns the ray distance into a fraction: distance 25 on a segment of
		// length 100 gives 0.25. The negated range test also rejects NaN.
		const fp32 t = S.GetRayDistance(q0, q1 - q0) * L;
		if (!(t >= 0.0f && t <= 1.0f))
			continue;
		if (!_pInfo)
			return true;
		CSolid* pDisplay = bDisplay ? m_lspDisplaySolids[i].Get() : nullptr;
		if (!Improves(_pInfo, t))
		{
			if (pDisplay && !pInst)
				pDisplay->RenderWireVisible(ms_pPhysDebugRC, N, Unit, CPixel32(0xff000020));
			continue;
		}
		const CVec3Dfp32 Local = q0 + (q1 - q0) * t;
		const int iPlane = NearestPlane(S, Local);
		if (iPlane < 0)
		{
			ConsoleWriteL(CStr("(CXR_Model_TriangleMesh::Phys_IntersectLine_Solids) Invalid collision solid (%s)",
				m_FileName.Str()));
			continue;
		}
		_pInfo->m_LocalPos = Local;
		_pInfo->m_Time = t;
		_pInfo->m_bIsValid = 1;
		bHit = true;
		_pInfo->m_Pos = _p0 + (_p1 - _p0) * t;
		// Unskinned, the plane stays in model space as stored.
		_pInfo->m_Plane = S.m_lPlanes[iPlane];
		// Skinned, the plane is stored in node space and N carries it into world space.
		if (pInst)
			_pInfo->m_Plane.Transform(N);
		_pInfo->m_LocalNodeMat = NInv;
		_pInfo->m_iLocalNode = pInst ? S.m_iNode : 0;
		_pInfo->m_SolidType = S.m_Field2;
		if (pDisplay)
			pDisplay->RenderWireVisible(ms_pPhysDebugRC, N, Unit, CPixel32(pInst ? 0xff804000 : 0xff800000));
	}
	return bHit;
}

// Solves for u, v and t with cross products (Möller-Trumbore). A determinant near zero means a ray
// parallel to the triangle or a triangle without area. For V0 at the origin, unit edges along x
// and y, origin (0.25, 0.25, 1) and direction (0, 0, -2), u and v are 0.25 and t is 0.5. t is not
// limited here and may be negative, so callers check its range.
bool CXR_Model_TriangleMesh::Phys_TriangleIntersectRay(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir,
	const CVec3Dfp32& _V0, const CVec3Dfp32& _E1, const CVec3Dfp32& _E2, fp32* _UV, CCollisionInfo* _pInfo, fp32* _pT)
{
	CVec3Dfp32 P;
	_Dir.CrossProduct(_E2, P);
	const fp32 Det = _E1.Dot(P);
	if (Det > -0.000001f && Det < 0.000001f)
		return false;
	const fp32 InvDet = 1.0f / Det;
	const CVec3Dfp32 T = _Origin - _V0;
	const fp32 u = T.Dot(P) * InvDet;
	if (u < 0.0f || u > 1.0f)
		return false;
	CVec3Dfp32 Q;
	T.CrossProduct(_E1, Q);
	const fp32 v = _Dir.Dot(Q) * InvDet;
	if (v < 0.0f || u + v > 1.0f)
		return false;
	const fp32 t = _E2.Dot(Q) * InvDet;
	_UV[0] = u;
	_UV[1] = v;
	if (_pT)
		*_pT = t;
	if (_pInfo)
		_pInfo->m_Pos = _Origin + _Dir * t;
	return true;
}

bool CXR_Model_TriangleMesh::Phys_IntersectLine_Triangles(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int,
	CCollisionInfo* _pInfo)
{
	MSCOPE(CXR_Model_TriangleMesh::Phys_IntersectLine_Triangles, MODEL_TRIMESH);
	CVec3Dfp32 q0, q1;
	_p0.MultiplyMatrix(m_PhysPosInv, q0);
	_p1.MultiplyMatrix(m_PhysPosInv, q1);
	// D is left unnormalized so that the ray parameter is directly the fraction of the segment.
	const CVec3Dfp32 D = q1 - q0;
	CTextureContext* pTC = nullptr;

	for (int c = 0; c < m_lspClusters.Len(); c++)
	{
		CTM_Cluster* pC = m_lspClusters[c];
		const int nV = pC->GetNumVertices();
		const CVec3Dfp32* pV = pC->GetVertices(0);
		const CVec2Dfp32* pTV = pC->GetNumTFrames() ? pC->GetTVertices(0) : nullptr;
		const CTM_Triangle* pTri = pC->GetTriangles();
		const int nTri = pC->GetNumTriangles();
		CXW_Surface* pSurf = GetClusterSurface(pC);
		if (!pV || !pTri)
			continue;
		for (int t = 0; t < nTri; t++)
		{
			const int i0 = pTri[t].m_iV[0], i1 = pTri[t].m_iV[1], i2 = pTri[t].m_iV[2];
			// Triangles that index past the cluster's vertices are skipped before any vertex is
			// read.
			if (i0 >= nV || i1 >= nV || i2 >= nV)
				continue;
			const CVec3Dfp32& V0 = pV[i0];
			const CVec3Dfp32& V1 = pV[i1];
			const CVec3Dfp32& V2 = pV[i2];
			fp32 UV[2], Time;
			if (!Phys_TriangleIntersectRay(q0, D, V0, V1 - V0, V2 - V0, UV, nullptr, &Time))
				continue;
			// Only hits within the segment count.
			if (!(Time >= 0.0f && Time <= 1.0f))
				continue;
			// The weights of the three corners add up to 1: UV (0.25, 0.5) leaves 0.25 for V0.
			const fp32 w0 = 1.0f - UV[0] - UV[1];
			CVec2Dfp32 TC(0.0f, 0.0f);
			if (pTV)
			{
				TC.x = pTV[i0].x * w0 + pTV[i1].x * UV[0] + pTV[i2].x * UV[1];
				TC.y = pTV[i0].y * w0 + pTV[i1].y * UV[0] + pTV[i2].y * UV[1];
			}
			// The texture context is fetched once, at the first triangle hit, so a query that hits
			// nothing works without one.
			if (!pTC)
			{
				TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TEXTURECONTEXT");
				pTC = dynamic_cast<CTextureContext*>(spObj.Get());
				if (!pTC)
					ThrowError("Read", "No texture-context available.");
			}
			CXW_SurfaceKeyFrame* pKey = (pSurf && pSurf->GetNumSequences()) ? pSurf->GetBaseFrame() : nullptr;
			// A transparent texel lets the line pass on to the remaining triangles. A surface
			// without a key frame stops it.
			if (pKey && pKey->IsTransparentAt(pTC, TC.x, TC.y))
				continue;
			if (_pInfo && Improves(_pInfo, Time))
			{
				_pInfo->m_Pos = _p0 + (_p1 - _p0) * Time;
				_pInfo->m_LocalPos = q0 + D * Time;
				_pInfo->m_Time = Time;
				_pInfo->m_Distance = (_p1 - _p0).Length() * Time;
				_pInfo->m_bIsValid = 1;
			}
			// The search ends at the first stopping triangle in storage order, which need not be
			// the nearest along the line.
			return true;
		}
	}
	return false;
}
