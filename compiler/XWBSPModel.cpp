// CXR_BSP_Model: construction, the build records' checked setters, the adders that
// deduplicate planes, mappings, mediums, surfaces and vertices, bounds and the memory
// trim (XWBSPModel.h).
#include "XWBSPModel.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cmath>

// Fills the model's lists without duplicates and derives bounds from them. The adders look for a
// matching element first and append only when there is none; for vertices and planes the search
// goes through weld indices, which InvalidateWeld must reset after elements change in place. The
// record setters check a value before narrowing it, so an index that is too large throws instead
// of naming another element. CalcBound and the face bounds reach vertices through each face's run
// in m_liVertices, whereas GetCenter and GetMaxVertexDistance take the whole vertex list, used by
// faces or not.
MRTC_IMPLEMENT_UNREGISTERED(CXR_BSP_Model, CReferenceCount);

namespace
{
// _Value checked against 0 .. _Limit; the exception names the field and the limit.
uint32 CheckedIndex(int _Value, int _Limit, const char* _pField, const char* _pFunction)
{
	// The limit itself is allowed: with 0xFFFF, 65535 passes and 65536 throws. Negative values
	// need their own test, as -1 would pass the upper one and turn into a huge unsigned index.
	if (_Value < 0 || _Value > _Limit)
		ThrowError_static(_pFunction,
			CStr("%s %d does not fit the face or node record (0 to %d).", _pField, _Value, _Limit).Str());
	return uint32(_Value);
}

// Appends _Element: in place while the allocation has room, else with the growth step
// raised to three times the length (never lowered), so that a full list grows fourfold:
// a long run of single additions reallocates O(log n) times and copies each element
// about a third of a time. Each reallocation is fresh memory, faulted in page by page
// as it is written, so fewer and larger steps are what make long runs fast; the pages
// past the end cost nothing until written. Answers the new index.
template <class T>
int AppendAmortised(TList_Vector<T>& _List, const T& _Element)
{
	const int n = _List.Len();
	if (_List.ListAllocatedSize() > _List.ListSize()) [[likely]]
	{
		_List.QuickSetLen(n + 1);
		_List.GetBasePtr()[n] = _Element;
		return n;
	}
	// With 1000 elements and a step of 16 the step becomes 3000, making room for 4000; the next
	// full list, at 4000, raises it to 12000. A step already at or above the length is kept.
	if (n > _List.GetGrow())
		_List.SetGrow(3 * n);
	return _List.Add(_Element);
}
} // namespace

// ---------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------
CBSP_FaceZdk::CBSP_FaceZdk() : m_iBrush(0), m_UserPortalFlags(0), iOriginal(-1), m_nLeafRefs(0), m_iiEdges(-1), iLeafMedium(0)
{
}

void CBSP_FaceZdk::SetVertices(int _iiVertices, int _nVertices)
{
	// Both values are checked before either is stored, so a throw cannot leave a new start beside
	// an old count. SetLightInfo follows the same order.
	uint32 ii = CheckedIndex(_iiVertices, XW_BSPFACE_MAXVERTEXINDEX, "Face vertex-run start", "CBSP_FaceZdk::SetVertices");
	uint32 n = CheckedIndex(_nVertices, XW_BSPFACE_MAXVERTICES, "Face vertex count", "CBSP_FaceZdk::SetVertices");
	m_iiVertices = ii;
	m_nVertices = n;
}

void CBSP_FaceZdk::SetPlane(int _iPlane)
{
	m_iPlane = uint16(CheckedIndex(_iPlane, XW_BSP_MAXINDEX16, "Face plane index", "CBSP_FaceZdk::SetPlane"));
}

void CBSP_FaceZdk::SetMapping(int _iMapping)
{
	m_iMapping = uint16(CheckedIndex(_iMapping, XW_BSP_MAXINDEX16, "Face mapping index", "CBSP_FaceZdk::SetMapping"));
}

void CBSP_FaceZdk::SetSurface(int _iSurface)
{
	m_iSurface = uint16(CheckedIndex(_iSurface, XW_BSP_MAXINDEX16, "Face surface index", "CBSP_FaceZdk::SetSurface"));
}

void CBSP_FaceZdk::SetMedium(int _iMedium)
{
	m_iMedium = uint16(CheckedIndex(_iMedium, XW_BSP_MAXINDEX16, "Face medium index", "CBSP_FaceZdk::SetMedium"));
}

void CBSP_FaceZdk::SetLightInfo(int _iLightInfo, int _nLightInfo)
{
	uint32 i = CheckedIndex(_iLightInfo, XW_BSP_MAXINDEX16, "Face light-info index", "CBSP_FaceZdk::SetLightInfo");
	uint32 n = CheckedIndex(_nLightInfo, XW_BSP_MAXINDEX16, "Face light-info count", "CBSP_FaceZdk::SetLightInfo");
	m_iLightInfo = uint16(i);
	m_nLightInfo = uint16(n);
}

void CBSP_FaceZdk::SetLightNormals(int _iiLightNormals)
{
	m_iiLightNormals =
		uint16(CheckedIndex(_iiLightNormals, XW_BSP_MAXINDEX16, "Face light-normal index", "CBSP_FaceZdk::SetLightNormals"));
}

// Setting the two child links also zeroes the face count and medium that share their storage, so a
// new record reads as a leaf without faces, on medium 0.
CBSP_NodeZdk::CBSP_NodeZdk() : m_iPlane(0), m_iFront(0), m_iBack(0), m_iParent(0), m_iiFaces(0), m_iiFaces2(0), m_Flags(0), m_iPortalLeaf(0)
{
}

void CBSP_NodeZdk::SetPlane(int _iPlane)
{
	m_iPlane = uint16(CheckedIndex(_iPlane, XW_BSP_MAXINDEX16, "Node plane index", "CBSP_NodeZdk::SetPlane"));
}

void CBSP_NodeZdk::SetPortalLeaf(int _iPortalLeaf)
{
	m_iPortalLeaf = uint16(CheckedIndex(_iPortalLeaf, XW_BSP_MAXINDEX16, "Node portal-leaf index", "CBSP_NodeZdk::SetPortalLeaf"));
}

void CXW_BSPEdgeMarks::Create(const TList_Vector<CBSP_FaceZdk>& _lFaces)
{
	const int nFaces = _lFaces.Len();
	m_liFirst.SetLen(nFaces);
	int nWords = 0;
	for (int f = 0; f < nFaces; f++)
	{
		const CBSP_FaceZdk& Face = _lFaces[f];
		// A face without an edge run gets no words; IsSet answers true for it and Set ignores it.
		if (Face.m_iiEdges < 0)
			m_liFirst[f] = -1;
		else
		{
			m_liFirst[f] = nWords;
			// Rounds up to whole 32-bit words, so each face starts on a word of its own: 4 or 32
			// vertices take one word, 33 take two and 255 take eight.
			nWords += (int(Face.m_nVertices) + 31) >> 5;
		}
	}
	m_lBits.SetLen(nWords);
	for (int i = 0; i < nWords; i++)
		m_lBits[i] = 0;
}

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CXR_BSP_Model::CXR_BSP_Model() : m_BuildFlags(0), m_LightWork(0)
{
	m_LightRenderPos[0] = CVec3Dfp32(0, 0, 0);
	m_LightRenderPos[1] = CVec3Dfp32(0, 0, 0);
	m_LightMinLevel = CVec3Dfp32(0, 0, 0);
	m_LightAmbient = CVec3Dfp32(0, 0, 0);
	m_BoundBox = CBox3Dfp64(CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 0, 0));
	m_nPlacedFaces = 0;
	m_iRoot = -1;
	// Takes up index 0, which in a node means "leaf", so that real planes start at 1.
	m_lPlanes.Add(CPlane3Dfp64(CVec3Dfp64(1, 0, 0), 0));
}

// The members go in reverse order of declaration: the light octree, the leaf solids,
// surfaces, spline brushes and the link are released with their lists. The portal
// lists are cut first, so that a long list is not released by recursion and portals
// that link each other are freed too.
CXR_BSP_Model::~CXR_BSP_Model()
{
	Portal_ReleaseHeads(m_lspPortalsB);
	Portal_ReleaseHeads(m_lspNodePortals);
	Portal_ReleaseHeads(m_lspPortalsA);
}

// ---------------------------------------------------------------------------------
// Adders
// ---------------------------------------------------------------------------------
bool CXR_BSP_Model::PlanesAlmostEqual(const CPlane3Dfp64& _New, const CPlane3Dfp64& _Existing)
{
	return XW_PlanesAlmostEqual(_New, _Existing);
}

int CXR_BSP_Model::AddPlane(const CPlane3Dfp64& _Plane)
{
	// An emptied list gets its placeholder back, otherwise the first real plane would land on
	// index 0 and a node using it would read as a leaf. The weld index is reset because it may
	// still describe the earlier contents.
	if (m_lPlanes.Len() == 0)
	{
		m_lPlanes.Add(CPlane3Dfp64(CVec3Dfp64(0, 0, 0), 0));
		m_PlaneWeld.Reset();
	}
	int i = m_PlaneWeld.Find(m_lPlanes.GetBasePtr(), m_lPlanes.Len(), _Plane);
	if (i >= 1)
		return i;
	int iNew = AppendAmortised(m_lPlanes, _Plane);
	m_PlaneWeld.Appended(iNew);
	return iNew;
}

int CXR_BSP_Model::AddMapping(const CXR_PlaneMapping& _Mapping)
{
	const int n = m_lMappings.Len();
	// A linear scan in which the first mapping within tolerance wins, even when a later one is
	// closer, so the order of additions can affect the result.
	for (int i = 0; i < n; i++)
		if (m_lMappings[i].AlmostEqual(_Mapping, 0.0001f))
			return i;
	return AppendAmortised(m_lMappings, _Mapping);
}

int CXR_BSP_Model::AddMedium(const CXR_MediumDesc& _Medium)
{
	const int n = m_lMediums.Len();
	for (int i = 0; i < n; i++)
		if (m_lMediums[i].Equal(_Medium))
			return i;
	return m_lMediums.Add(_Medium);
}

int CXR_BSP_Model::AddSurface(TPtr<CXW_Surface> _spSurface)
{
	if (!_spSurface)
		ThrowError("CXR_BSP_Model::AddSurface", "Null surface.");
	// The name alone decides. When it is already in the list, the given surface is not stored,
	// even if its other settings differ, and the caller gets the index of the earlier one.
	int i = CXW_Surface::GetSurfaceIndex(m_lspSurfaces, _spSurface->m_Name);
	if (i >= 0)
		return i;
	return m_lspSurfaces.Add(_spSurface);
}

int CXR_BSP_Model::AddVertex(const CVec3Dfp64& _v, fp64 _Epsilon, int _iStart)
{
	// Without a usable point and epsilon the vertex is appended unsearched, so it always gets an
	// index of its own. An epsilon of 0 still searches, for exact matches.
	bool bSearch = _Epsilon >= 0.0 && std::isfinite(_Epsilon) && std::isfinite(_v.x) && std::isfinite(_v.y) &&
				   std::isfinite(_v.z);
	if (bSearch)
	{
		// Vertices before _iStart are not considered, so a caller can keep a new group of vertices
		// apart from earlier ones at the same positions.
		int i = m_VertexWeld.Find(m_lVertices.GetBasePtr(), m_lVertices.Len(), _v, _Epsilon, _iStart);
		if (i >= 0)
			return i;
	}
	int iNew = AppendAmortised(m_lVertices, _v);
	if (bSearch)
		m_VertexWeld.Appended(iNew);
	return iNew;
}

void CXR_BSP_Model::InvalidateWeld()
{
	m_VertexWeld.Reset();
	m_PlaneWeld.Reset();
}

// ---------------------------------------------------------------------------------
// Bounds and bookkeeping
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::CalcBound()
{
	const fp64 Big = 3.4028234663852886e38;
	// The box starts inside out, so the first Expand sets both corners. If no face has vertices it
	// stays that way, with the minimum above the maximum.
	CBox3Dfp64 Box(CVec3Dfp64(Big, Big, Big), CVec3Dfp64(-Big, -Big, -Big));
	const int nFaces = m_lFaces.Len();
	for (int f = 0; f < nFaces; f++)
	{
		const CBSP_FaceZdk& Face = m_lFaces[f];
		for (int v = 0; v < int(Face.m_nVertices); v++)
			Box.Expand(m_lVertices[int(m_liVertices[int(Face.m_iiVertices) + v])]);
	}
	for (int a = 0; a < 3; a++)
	{
		// Faces spanning 0 to 64 along an axis give bounds of -16 to 80.
		Box.m_Min.k[a] -= 16.0;
		Box.m_Max.k[a] += 16.0;
	}
	m_BoundBox = Box;
}

void CXR_BSP_Model::GetCenter(CVec3Dfp32& _Center) const
{
	const int nV = m_lVertices.Len();
	if (nV == 0)
	{
		_Center = CVec3Dfp32(0, 0, 0);
		return;
	}
	CBox3Dfp64 Box(m_lVertices[0], m_lVertices[0]);
	for (int i = 1; i < nV; i++)
		Box.Expand(m_lVertices[i]);
	// This is the middle of the extent and not the mean: vertices at x = 0, 0 and 10 give 5.
	CVec3Dfp64 c;
	Box.GetCenter(c);
	_Center = CVec3Dfp32(fp32(c.x), fp32(c.y), fp32(c.z));
}

fp32 CXR_BSP_Model::GetMaxVertexDistance() const
{
	fp64 Max = 0.0;
	const int nV = m_lVertices.Len();
	for (int i = 0; i < nV; i++)
	{
		fp64 d = m_lVertices[i].Length();
		if (d > Max)
			Max = d;
	}
	return fp32(Max);
}

void CXR_BSP_Model::ResetPortalFaces()
{
	const int nFaces = m_lFaces.Len();
	for (int f = 0; f < nFaces; f++)
	{
		CBSP_FaceZdk& Face = m_lFaces[f];
		if (!(Face.m_Flags & XW_BSPFACE_USERPORTAL))
			continue;
		Face.m_Flags &= ~uint16(XW_BSPFACE_USERPORTAL | XW_BSPFACE_MAPFACE | XW_BSPFACE_VISIBLE);
		// On a user-portal face this field held the portal number, which would be taken for a
		// mapping index once the flag is gone.
		Face.m_iMapping = 0;
	}
}

void CXR_BSP_Model::CalcFaceBound(int _iFace)
{
	const CBSP_FaceZdk& Face = m_lFaces[_iFace];
	const int nV = Face.m_nVertices;
	// Also keeps the division by nV below from dividing by zero.
	if (nV == 0)
		return;
	const int iiV = Face.m_iiVertices;
	CVec3Dfp64 Centre(0, 0, 0);
	for (int v = 0; v < nV; v++)
		Centre += m_lVertices[int(m_liVertices[iiV + v])];
	Centre *= 1.0 / fp64(nV);
	// Squared distances are compared so that a single square root is enough at the end.
	fp64 MaxSqr = 0.0;
	for (int v = 0; v < nV; v++)
	{
		fp64 d = Centre.DistanceSqr(m_lVertices[int(m_liVertices[iiV + v])]);
		if (d > MaxSqr)
			MaxSqr = d;
	}
	CBSP_FaceBound& Bound = m_lFaceBounds[_iFace];
	Bound.m_Pos = Centre;
	// A square of side 2 has its corners 1.414 from the mean and gets a radius of about 2.414.
	// CalcFaceBound writes into an existing record, so the list must already cover the face.
	Bound.m_Radius = std::sqrt(MaxSqr) + 1.0;
}

void CXR_BSP_Model::CalcFaceBounds()
{
	m_lFaceBounds.SetGrow(1024);
	m_lFaceBounds.SetLen(m_lFaces.Len());
	const int nFaces = m_lFaces.Len();
	for (int f = 0; f < nFaces; f++)
		CalcFaceBound(f);
}

void CXR_BSP_Model::OptimizeMemory()
{
	try
	{
		// Trimming changes capacity and not contents, so indices stay valid and the weld indices
		// need no reset, but pointers taken from the lists earlier may not survive. The spare room
		// is gone too: the next append to a trimmed list has to reallocate.
		m_lVertices.OptimizeMemory();
		m_lMappings.OptimizeMemory();
		m_liVertices.OptimizeMemory();
		m_lFaces.OptimizeMemory();
		m_lspSplineBrushes.OptimizeMemory();
		m_lspSurfaces.OptimizeMemory();
		m_lMediums.OptimizeMemory();
		m_lFaceBounds.OptimizeMemory();
		m_lLightMapInfo.OptimizeMemory();
		m_lspLightMaps.OptimizeMemory();
		m_lLightVerticesInfo.OptimizeMemory();
		m_lLightVertices.OptimizeMemory();
		m_liLightNormals.OptimizeMemory();
		m_lBumpDirections.OptimizeMemory();
		m_liWork.OptimizeMemory();
		m_lspLeafSolids.OptimizeMemory();
		const int nSolids = m_lspLeafSolids.Len();
		for (int i = 0; i < nSolids; i++)
			if (m_lspLeafSolids[i])
				m_lspLeafSolids[i]->OptimizeMemory();
		m_lPlanes.OptimizeMemory();
		m_liFaces.OptimizeMemory();
		m_lNodes.OptimizeMemory();
		m_lPortalLeaves.OptimizeMemory();
		m_lPortals.OptimizeMemory();
		m_liPortals.OptimizeMemory();
		m_lspPortalsA.OptimizeMemory();
		m_lspNodePortals.OptimizeMemory();
		m_lspPortalsB.OptimizeMemory();
		m_lFogPortalFaces.OptimizeMemory();
		m_lFogPortals.OptimizeMemory();
	}
	catch (...)
	{
		LogToSystemLog("(CXR_BSP_Model::OptimizeMemory) An exception occured.");
		// Passes on the original exception; lists trimmed before it stay trimmed.
		throw;
	}
}
