// Brush solids: construction, deep copies, chains, planes, the bound and the ordering
// of solids.
#include "XWSolid.h"

#include "MRTC_Exception.h"

#include <cmath>

// ---------------------------------------------------------------------------------
// CSolid_Plane
// ---------------------------------------------------------------------------------
CSolid_Plane::CSolid_Plane() : m_Flags(0), m_Plane(CVec3Dfp64(0, 0, 0), 0), m_PlaneF(CVec3Dfp32(0, 0, 0), 0)
{
	for (CVec3Dfp64& p : m_Points)
		p = CVec3Dfp64(0, 0, 0);
}

CSolid_Plane::CSolid_Plane(const CPlane3Dfp64& _Plane) : CSolid_Plane()
{
	SetPlane(_Plane);
}

CSolid_Plane::CSolid_Plane(const CSolid_Plane& _Other) : CSolid_Plane()
{
	Copy(_Other);
}

void CSolid_Plane::SetPlane(const CPlane3Dfp64& _Plane)
{
	m_Plane = _Plane;
	m_PlaneF = CPlane3Dfp32(CVec3Dfp32(fp32(_Plane.n.x), fp32(_Plane.n.y), fp32(_Plane.n.z)), fp32(_Plane.d));
}

void CSolid_Plane::Copy(const CSolid_Plane& _Other)
{
	m_Flags = _Other.m_Flags;
	m_Plane = _Other.m_Plane;
	m_PlaneF = _Other.m_PlaneF;
	for (int i = 0; i < 3; i++)
		m_Points[i] = _Other.m_Points[i];
	m_spMapping = _Other.m_spMapping ? _Other.m_spMapping->Duplicate() : TPtr<CSolid_Mapping>();
}

TPtr<CSolid_Plane> CSolid_Plane::Duplicate() const
{
	TPtr<CSolid_Plane> spPlane = new CSolid_Plane;
	if (!spPlane)
		ThrowMemError_static("Duplicate");
	spPlane->Copy(*this);
	return spPlane;
}

// ---------------------------------------------------------------------------------
// CSolid_Face
// ---------------------------------------------------------------------------------
CSolid_Face::CSolid_Face() : m_Color(0xFFFFFFFF), m_Flags(0)
{
	// The lists are set to their final length once; no grow step is kept.
	m_liEdges.SetGrow(0);
	m_liVertices.SetGrow(0);
	m_lTVertices.SetGrow(0);
}

namespace
{
// Replaces _lDest's elements by copies of _lSource's (assigning would share the record).
template <class T>
void CopyElements(TList_Vector<T>& _lDest, const TList_Vector<T>& _lSource)
{
	_lDest.QuickSetLen(0);
	_lDest.Add(_lSource);
}
} // namespace

void CSolid_Face::Copy(const CSolid_Face& _Other)
{
	CopyElements(m_liEdges, _Other.m_liEdges);
	CopyElements(m_liVertices, _Other.m_liVertices);
	CopyElements(m_lTVertices, _Other.m_lTVertices);
	m_Color = 0xFFFFFFFF;
}

void CSolid_Face::OptimizeMemory()
{
	m_liEdges.OptimizeMemory();
	m_liVertices.OptimizeMemory();
	m_lTVertices.OptimizeMemory();
}

int CSolid_Face::GetMemoryUsage() const
{
	return int(sizeof(CSolid_Face)) + m_liEdges.ListSize() + m_liVertices.ListSize() + m_lTVertices.ListSize();
}

// ---------------------------------------------------------------------------------
// CSolid: construction and copies
// ---------------------------------------------------------------------------------
CSolid::CSolid()
	: m_pPrev(nullptr), m_BrushFlags(0), m_BoundRadius(0), m_BoundPos(0, 0, 0),
	  m_BoundBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)), m_Color(0xFFFFFFFF), m_iNode(0)
{
	m_Medium.SetSolid();
}

CSolid::CSolid(const CSolid& _Other) : CSolid()
{
	*this = _Other;
}

CSolid::~CSolid()
{
	// The chain is released one solid at a time: each next solid is taken off its
	// predecessor before the last reference to the predecessor goes, so releasing a
	// solid never releases another and the chain length never becomes call depth.
	TPtr<CSolid> spNext = m_spNext;
	m_spNext = nullptr;
	while (spNext)
	{
		TPtr<CSolid> spAfter = spNext->m_spNext;
		spNext->m_spNext = nullptr;
		spNext->m_pPrev = nullptr;
		spNext = spAfter;
	}
}

CSolid& CSolid::operator=(const CSolid& _Other)
{
	if (this == &_Other)
		return *this;
	// Build the copies first, so a failed allocation leaves this solid as it was.
	const int nPlanes = _Other.m_lspPlanes.Len();
	TList_Vector<spCSolid_Plane> lspPlanes;
	lspPlanes.SetLen(nPlanes);
	for (int i = 0; i < nPlanes; i++)
		lspPlanes[i] = _Other.m_lspPlanes[i]->Duplicate();
	const int nFaces = _Other.m_lspFaces.Len();
	TList_Vector<spCSolid_Face> lspFaces;
	lspFaces.SetLen(nFaces);
	for (int i = 0; i < nFaces; i++)
	{
		TPtr<CSolid_Face> spFace = new CSolid_Face;
		if (!spFace)
			ThrowMemError("operator=");
		spFace->Copy(*_Other.m_lspFaces[i]);
		// Face i of a meshed solid lies on plane i: bind the copy to this solid's plane.
		if (i < nPlanes)
			spFace->m_spPlane = lspPlanes[i];
		lspFaces[i] = spFace;
	}

	CopyElements(m_lVertices, _Other.m_lVertices);
	CopyElements(m_lVerticesD, _Other.m_lVerticesD);
	CopyElements(m_lEdges, _Other.m_lEdges);
	CopyElements(m_lEdgeFaces, _Other.m_lEdgeFaces);
	m_lspPlanes = lspPlanes;
	m_lspFaces = lspFaces;

	m_BoundRadius = _Other.m_BoundRadius;
	m_BoundPos = _Other.m_BoundPos;
	m_BoundBox = _Other.m_BoundBox;
	m_Color = _Other.m_Color;
	m_iNode = _Other.m_iNode;
	m_BrushFlags = _Other.m_BrushFlags;
	m_Medium = _Other.m_Medium;
	return *this;
}

TPtr<CSolid> CSolid::Duplicate() const
{
	TPtr<CSolid> spSolid = new CSolid;
	if (!spSolid)
		ThrowMemError("Duplicate");
	*spSolid = *this;
	return spSolid;
}

// ---------------------------------------------------------------------------------
// Chains
// ---------------------------------------------------------------------------------
void CSolid::Unlink()
{
	// The links are cleared before the previous solid takes over the next one: that
	// assignment may release the last reference to this solid.
	CSolid* pPrev = m_pPrev;
	TPtr<CSolid> spNext = m_spNext;
	m_spNext = nullptr;
	m_pPrev = nullptr;
	if (spNext)
		spNext->m_pPrev = pPrev;
	if (pPrev)
		pPrev->m_spNext = spNext;
}

void CSolid::LinkAfter(TPtr<CSolid> _spLink)
{
	if (!_spLink)
		ThrowError("LinkAfter", "spLink == NULL");
	if (_spLink.Get() == this)
		return;
	// Keep a counted solid alive while it is out of its chain.
	TPtr<CSolid> spThis;
	if (MRTC_ReferenceCount() > 0)
		spThis = this;
	Unlink();
	CSolid* pPrev = _spLink->m_pPrev;
	m_spNext = _spLink;
	m_pPrev = pPrev;
	if (pPrev)
		pPrev->m_spNext = this;
	_spLink->m_pPrev = this;
}

CSolid* CSolid::GetLast()
{
	CSolid* p = this;
	while (p->m_spNext)
		p = p->m_spNext;
	return p;
}

// ---------------------------------------------------------------------------------
// Planes
// ---------------------------------------------------------------------------------
namespace
{
// The first plane of the list equal to _Plane: its point nearest the origin lies within
// 0.01 of plane i and the normals agree within 0.0001 after normalising.
int FindEqualPlane(const TList_Vector<spCSolid_Plane>& _lspPlanes, const CPlane3Dfp64& _Plane)
{
	const CVec3Dfp64 p0 = _Plane.n * -_Plane.d;
	const fp64 Len = _Plane.n.Length();
	const fp64 k = (Len > 0.0) ? 1.0 / Len : 0.0;
	const fp64 DistEpsilon = fp64(0.01f), NormalEpsilon = fp64(0.0001f);
	const int nPlanes = _lspPlanes.Len();
	for (int i = 0; i < nPlanes; i++)
	{
		const CPlane3Dfp64& P = _lspPlanes[i]->m_Plane;
		if (std::fabs(P.n.Dot(p0) + P.d) >= DistEpsilon)
			continue;
		const fp64 LenI = P.n.Length();
		if (LenI <= 0.0)
			continue;
		if (std::fabs(P.n.Dot(_Plane.n) / LenI * k - 1.0) < NormalEpsilon)
			return i;
	}
	return -1;
}
} // namespace

int CSolid::AddPlane(const CPlane3Dfp64& _Plane)
{
	const int iEqual = FindEqualPlane(m_lspPlanes, _Plane);
	if (iEqual >= 0)
		return iEqual;
	TPtr<CSolid_Plane> spPlane = new CSolid_Plane(_Plane);
	if (!spPlane)
		ThrowMemError("AddPlane");
	return m_lspPlanes.Add(spPlane);
}

int CSolid::AddPlane(TPtr<CSolid_Plane> _spPlane)
{
	if (!_spPlane)
		ThrowError("AddPlane", "spPlane == NULL");
	const int iEqual = FindEqualPlane(m_lspPlanes, _spPlane->m_Plane);
	if (iEqual >= 0)
		return iEqual;
	return m_lspPlanes.Add(_spPlane);
}

// ---------------------------------------------------------------------------------
// Bound and housekeeping
// ---------------------------------------------------------------------------------
void CSolid::UpdateBound()
{
	m_BoundRadius = 0;
	m_BoundPos = CVec3Dfp32(0, 0, 0);
	m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
	const int nV = m_lVertices.Len();
	if (!nV)
		return;
	const CVec3Dfp32* pV = m_lVertices.GetBasePtr();
	m_BoundPos = GetVertexMean();
	fp32 MaxSqr = 0;
	for (int i = 0; i < nV; i++)
	{
		const fp32 d = pV[i].DistanceSqr(m_BoundPos);
		if (d > MaxSqr)
			MaxSqr = d;
	}
	m_BoundRadius = std::sqrt(MaxSqr);
	m_BoundBox = CBox3Dfp32(pV[0], pV[0]);
	for (int i = 1; i < nV; i++)
		m_BoundBox.Expand(pV[i]);
}

CVec3Dfp32 CSolid::GetVertexMean() const
{
	return GetVertexMean(m_lVertices.GetBasePtr(), m_lVertices.Len());
}

CVec3Dfp32 CSolid::GetVertexMean(const CVec3Dfp32* _pV, int _nV)
{
	const int nV = _nV;
	if (!nV)
		return CVec3Dfp32(0, 0, 0);
	const CVec3Dfp32* pV = _pV;
	CVec3Dfp32 Sum(0, 0, 0);
	for (int i = 0; i < nV; i++)
		Sum += pV[i];
	return Sum * (1.0f / fp32(nV));
}

void CSolid::OptimizeMemory()
{
	m_lspPlanes.OptimizeMemory();
	m_lVertices.OptimizeMemory();
	m_lVerticesD.OptimizeMemory();
	m_lEdges.OptimizeMemory();
	m_lEdgeFaces.OptimizeMemory();
	m_lspFaces.OptimizeMemory();
	for (int i = 0; i < m_lspFaces.Len(); i++)
		m_lspFaces[i]->OptimizeMemory();
}

int CSolid::GetMemoryUsage() const
{
	int Size = int(sizeof(CSolid));
	for (int i = 0; i < m_lspFaces.Len(); i++)
		Size += m_lspFaces[i]->GetMemoryUsage();
	for (int i = 0; i < m_lspPlanes.Len(); i++)
	{
		const CSolid_Plane* pPlane = m_lspPlanes[i];
		Size += int(sizeof(CSolid_Plane));
		if (pPlane->m_spMapping)
			Size += pPlane->m_spMapping->GetMemorySize();
	}
	Size += m_lspPlanes.ListSize() + m_lVertices.ListSize() + m_lVerticesD.ListSize() + m_lEdges.ListSize() +
		m_lEdgeFaces.ListSize() + m_lspFaces.ListSize();
	return Size;
}

void CSolid::CopyAttributes(const CSolid& _Other)
{
	m_BrushFlags = _Other.m_BrushFlags;
	m_Color = _Other.m_Color;
	m_Medium = _Other.m_Medium;
}

// ---------------------------------------------------------------------------------
// Ordering
// ---------------------------------------------------------------------------------
int CSolid::CompareMedium(const CSolid& _Other) const
{
	return m_Medium.Compare(_Other.m_Medium);
}

bool CSolid::IsMediumEqual(const CSolid& _Other) const
{
	return m_Medium.Equal(_Other.m_Medium);
}

bool CSolid::SortsBefore(const CSolid& _Other, bool _bBrushFlag) const
{
	if (_bBrushFlag)
	{
		const bool bThis = (m_BrushFlags & 1) != 0, bOther = (_Other.m_BrushFlags & 1) != 0;
		if (bThis != bOther)
			return bThis;
	}
	return m_Medium.Compare(_Other.m_Medium) >= 0;
}
