// The precise line trace's copy of the leaves' faces.
#include "WBSPPhysLeaf.h"

#include "WBSPModel.h"

// Flattens a model's faces into records and corner rows, so the line trace need not follow the
// index lists. Update compares list addresses, lengths and the cache generation with those of the
// last build and returns if all match; otherwise it stores them and has Build remake everything.
// An edit in place shows only through the generation.
void CBSP_PhysLeafFaces::Update(const CXR_Model_BSP& _M)
{
	// An empty list counts as null, so a change of its base pointer alone causes no rebuild.
	const void* lpSource[SOURCE_NUM] = {
		_M.m_lFaces.Len() ? _M.m_lFaces.GetBasePtr() : nullptr,
		_M.m_liFaces.Len() ? _M.m_liFaces.GetBasePtr() : nullptr,
		_M.m_lPlanes.Len() ? _M.m_lPlanes.GetBasePtr() : nullptr,
		_M.m_lVertices.Len() ? _M.m_lVertices.GetBasePtr() : nullptr,
		_M.m_liVertices.Len() ? _M.m_liVertices.GetBasePtr() : nullptr,
	};
	const int32 lnSource[SOURCE_NUM] = {
		_M.m_lFaces.Len(), _M.m_liFaces.Len(), _M.m_lPlanes.Len(), _M.m_lVertices.Len(), _M.m_liVertices.Len()};
	bool bSame = _M.m_PhysGeneration == m_Generation;
	for (int i = 0; i < SOURCE_NUM; i++)
		bSame &= (lpSource[i] == m_lpSource[i]) & (lnSource[i] == m_lnSource[i]);
	if (bSame)
		return;
	m_Generation = _M.m_PhysGeneration;
	for (int i = 0; i < SOURCE_NUM; i++)
	{
		m_lpSource[i] = lpSource[i];
		m_lnSource[i] = lnSource[i];
	}
	Build(_M);
}

void CBSP_PhysLeafFaces::Build(const CXR_Model_BSP& _M)
{
	const int nEntries = _M.m_liFaces.Len();
	const int nFaces = _M.m_lFaces.Len();
	const int nPlanes = _M.m_lPlanes.Len();
	const int nVertices = _M.m_lVertices.Len();
	const int nIndices = _M.m_liVertices.Len();
	m_nFaces = nEntries;
	m_lFaces.assign(size_t(nEntries + GROUP_PAD), CBSP_PhysLeafFace{});
	m_lCorners.assign(size_t(nEntries) * SLOT_CORNERS, CVec3Dfp32(0, 0, 0));
	for (int e = 0; e < nEntries; e++)
	{
		CBSP_PhysLeafFace& R = m_lFaces[size_t(e)];
		R.m_nCorners = 0;
		const int iFace = _M.m_liFaces[e];
		if (iFace >= nFaces)
			continue;
		const CBSP_Face& Face = _M.m_lFaces[iFace];
		R.m_iMedium = Face.m_iMedium;
		R.m_iSurface = Face.m_iSurface;
		const int iStart = Face.GetPhysStart(), nV = Face.GetPhysCount();
		if (Face.m_iPlane >= nPlanes || iStart + nV > nIndices)
			continue;
		bool bValid = true;
		for (int v = 0; v < nV; v++)
			bValid &= int(_M.m_liVertices[iStart + v]) < nVertices;
		if (!bValid)
			continue;
		// Set only after the range checks, so a rejected face keeps plane 0 and no corners.
		R.m_iPlane = Face.m_iPlane;
		size_t iCorner = size_t(e) * SLOT_CORNERS;
		if (nV > SLOT_CORNERS)
		{
			// With 10 entries the slots take corners 0 to 39; a first larger polygon, say six
			// corners at entry 2, starts at 40 and grows the array to 46. Corner 8's x holds the
			// bits of 40 for EntryCorners to read back.
			iCorner = m_lCorners.size();
			m_lCorners[size_t(e) * SLOT_CORNERS].x = std::bit_cast<fp32>(uint32(iCorner));
			m_lCorners.resize(iCorner + size_t(nV));
		}
		for (int v = 0; v < nV; v++)
			m_lCorners[iCorner + size_t(v)] = _M.m_lVertices[_M.m_liVertices[iStart + v]];
		R.m_nCorners = uint8(nV);
	}
}
