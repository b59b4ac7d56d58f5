// The procedural models' vertex-buffer builder and surface renderer.
#include "ModelVBBuilder.h"

#include "Misc/MConsole_Write.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XRCustomModel.h"
#include "XREngine.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"
#include "XRUtil.h"

#include <vector>

namespace
{
// The record counts its vertices and triangles in 16 bits.
const int MODELVB_MAXCOUNT = 65535;
} // namespace

// Clear leaves the matrix pointer alone, so it gets its null here; otherwise it would be
// indeterminate until Create runs.
CModelVBBuilder::CModelVBBuilder() : m_pMatrix(nullptr)
{
	Clear();
}

void CModelVBBuilder::Clear()
{
	m_MaxVertices = m_MaxTriangles = 0;
	m_nVertices = m_nTriangles = 0;
	m_pV = m_pN = nullptr;
	m_pTV = nullptr;
	m_pCol = nullptr;
	m_piPrim = m_piPrimBack = nullptr;
	m_pVB = m_pVBBack = nullptr;
	m_Flags = 0;
	m_nRefused = 0;
}

// The capacities are set last, so after a failed allocation they are still 0 and AddVertex and
// AddTriangle refuse their input instead of writing through a null array.
bool CModelVBBuilder::Create(CXR_Model_Custom* _pModel, CXR_VBManager* _pVBM, int _nVertices, int _nTriangles,
	uint32 _Flags)
{
	Clear();
	m_pMatrix = nullptr;
	if (!_pModel || !_pVBM || _nVertices < 0 || _nTriangles < 0)
		return false;
	// Computed in 64 bits so that tripling a huge triangle count cannot overflow before the range
	// test: 21845 unshared triangles need 65535 vertices and pass, 21846 need 65538 and fail. With
	// MODELVB_UNSHARED the caller's _nVertices does not set the capacity, so the shared vertices
	// added first must fit in three per triangle too.
	const int64 nV = (_Flags & MODELVB_UNSHARED) ? 3 * int64(_nTriangles) : int64(_nVertices);
	if (nV > MODELVB_MAXCOUNT || _nTriangles > MODELVB_MAXCOUNT)
		return false;
	m_Flags = _Flags;
	const int nIndices = 3 * _nTriangles;

	m_pVB = _pModel->AllocVB();
	if (!m_pVB)
		return false;
	if (!(m_pV = _pVBM->Alloc_V3(int(nV))))
		return false;
	if ((_Flags & MODELVB_TEXCOORDS) && !(m_pTV = _pVBM->Alloc_V2(int(nV))))
		return false;
	if ((_Flags & MODELVB_COLORS) && !(m_pCol = _pVBM->Alloc_CPixel32(int(nV))))
		return false;
	if ((_Flags & MODELVB_NORMALS) && !(m_pN = _pVBM->Alloc_V3(int(nV))))
		return false;
	if (!(m_piPrim = _pVBM->Alloc_Int16(nIndices)))
		return false;
	if (!(m_pMatrix = _pVBM->Alloc_M4()))
		return false;
	if (_Flags & MODELVB_BACKFACES)
	{
		if (!(m_pVBBack = _pModel->AllocVB()))
			return false;
		if (!(m_piPrimBack = _pVBM->Alloc_Int16(nIndices)))
			return false;
	}
	m_MaxVertices = int32(nV);
	m_MaxTriangles = _nTriangles;
	return true;
}

bool CModelVBBuilder::AddVertex(fp32 _x, fp32 _y, fp32 _z, CPixel32 _Color)
{
	if (m_nVertices >= m_MaxVertices)
	{
		m_nRefused++;
		return false;
	}
	const int i = m_nVertices++;
	m_pV[i] = CVec3Dfp32(_x, _y, _z);
	if (m_Flags & MODELVB_COLORS)
		m_pCol[i] = _Color;
	return true;
}

bool CModelVBBuilder::AddVertex(fp32 _x, fp32 _y, fp32 _z, fp32 _u, fp32 _v, CPixel32 _Color)
{
	// The shorter overload has already advanced m_nVertices when it succeeds, so the new vertex
	// sits at m_nVertices - 1.
	if (!AddVertex(_x, _y, _z, _Color))
		return false;
	if (m_Flags & MODELVB_TEXCOORDS)
		m_pTV[m_nVertices - 1] = CVec2Dfp32(_u, _v);
	return true;
}

bool CModelVBBuilder::AddVertex(fp32 _x, fp32 _y, fp32 _z, fp32 _nx, fp32 _ny, fp32 _nz, fp32 _u, fp32 _v,
	CPixel32 _Color)
{
	if (!AddVertex(_x, _y, _z, _u, _v, _Color))
		return false;
	if (m_Flags & MODELVB_NORMALS)
		m_pN[m_nVertices - 1] = CVec3Dfp32(_nx, _ny, _nz);
	return true;
}

bool CModelVBBuilder::AddTriangle(int _a, int _b, int _c, int _Base)
{
	// The sums are formed in 64 bits so that a large index plus base cannot wrap into the valid
	// range. With 4 vertices present, AddTriangle(0, 1, 2) names vertices 4, 5 and 6.
	const int64 Base = (_Base == -1) ? m_nVertices : _Base;
	const int64 l[3] = {_a + Base, _b + Base, _c + Base};
	// The indices are held against the capacity, not the current count, which is what lets a
	// triangle come before its vertices.
	bool bInside = m_nTriangles < m_MaxTriangles;
	for (int64 i : l)
		bInside = bInside && i >= 0 && i < m_MaxVertices;
	if (!bInside)
	{
		m_nRefused++;
		return false;
	}
	// The slot is taken from the old count, then the count advances. The narrowing to 16 bits
	// loses nothing, because Create caps the vertex capacity at 65535.
	uint16* p = m_piPrim + 3 * m_nTriangles++;
	for (int j = 0; j < 3; j++)
		p[j] = uint16(l[j]);
	return true;
}

void CModelVBBuilder::CreateSmoothNormals()
{
	if (!(m_Flags & MODELVB_NORMALS))
		return;
	// The face normals are accumulated below, so the sums must start from zero.
	for (int i = 0; i < m_nVertices; i++)
		m_pN[i] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	for (int t = 0; t < m_nTriangles; t++)
	{
		const uint16* p = m_piPrim + 3 * t;
		// A triangle naming a vertex not yet added has no position to weigh.
		if (p[0] >= m_nVertices || p[1] >= m_nVertices || p[2] >= m_nVertices)
			continue;
		// The cross product is as long as twice the triangle's area, which is where the weighting
		// comes from: a right triangle with legs 2 and 3 adds a vector of length 6, one with legs
		// 1 and 1 a vector of length 1.
		const CVec3Dfp32& a = m_pV[p[0]];
		CVec3Dfp32 n;
		(m_pV[p[1]] - a).CrossProduct(m_pV[p[2]] - a, n);
		for (int j = 0; j < 3; j++)
			m_pN[p[j]] += n;
	}
	for (int i = 0; i < m_nVertices; i++)
		m_pN[i].Normalize();
}

void CModelVBBuilder::UnshareVertices()
{
	// Both flags are needed: one gives the vertex arrays room for three corners per triangle, the
	// other supplies the normal array used as scratch.
	if ((m_Flags & (MODELVB_UNSHARED | MODELVB_NORMALS)) != (MODELVB_UNSHARED | MODELVB_NORMALS))
		return;
	const int nCorners = 3 * m_nTriangles;
	// The normal array (3 x the triangle capacity vectors) is the scratch space: the
	// corners are gathered there and copied back, one attribute at a time.
	CVec3Dfp32* pScratch = m_pN;
	// Copying in place would overwrite vertices that later corners still read. With indices 0, 1,
	// 2, 2, 1, 3, corner 3 would put vertex 2 into slot 3 before corner 5 fetches the old vertex 3
	// from it.
	for (int i = 0; i < nCorners; i++)
		pScratch[i] = m_pV[m_piPrim[i]];
	for (int i = 0; i < nCorners; i++)
		m_pV[i] = pScratch[i];
	if (m_Flags & MODELVB_TEXCOORDS)
	{
		// A texture coordinate or a colour is smaller than a normal, so the same number of corners
		// fits in the scratch array.
		CVec2Dfp32* pTV = reinterpret_cast<CVec2Dfp32*>(pScratch);
		for (int i = 0; i < nCorners; i++)
			pTV[i] = m_pTV[m_piPrim[i]];
		for (int i = 0; i < nCorners; i++)
			m_pTV[i] = pTV[i];
	}
	if (m_Flags & MODELVB_COLORS)
	{
		CPixel32* pCol = reinterpret_cast<CPixel32*>(pScratch);
		for (int i = 0; i < nCorners; i++)
			pCol[i] = m_pCol[m_piPrim[i]];
		for (int i = 0; i < nCorners; i++)
			m_pCol[i] = pCol[i];
	}
	// The indices may change only now, since each gather above reads through them.
	for (int i = 0; i < nCorners; i++)
		m_piPrim[i] = uint16(i);
	for (int t = 0; t < m_nTriangles; t++)
	{
		// The scratch contents are no longer needed, so the normal array can take its real values.
		// Triangle t owns vertices 3t to 3t + 2.
		const CVec3Dfp32* P = m_pV + 3 * t;
		CVec3Dfp32 n;
		(P[2] - P[0]).CrossProduct(P[1] - P[0], n);
		n.Normalize();
		m_pN[3 * t] = m_pN[3 * t + 1] = m_pN[3 * t + 2] = n;
	}
	// Two triangles sharing 4 vertices end up with 6; a vertex that no triangle named is dropped.
	m_nVertices = nCorners;
}

bool CModelVBBuilder::Light(const CVec3Dfp32& _Pos, CXR_Model_Custom* _pModel, CXR_VBManager* _pVBM)
{
	if (!(m_Flags & MODELVB_COLORS) || !_pModel || !_pVBM)
		return false;
	// The light goes into its own array, so a failure in LightVertices leaves the colours as they
	// were.
	CPixel32* pLight = _pVBM->Alloc_CPixel32(m_nVertices);
	if (!pLight)
		return false;
	const CVec3Dfp32* pN = (m_Flags & MODELVB_NORMALS) ? m_pN : nullptr;
	if (!_pModel->LightVertices(_Pos, m_nVertices, m_pV, pN, pLight, 1.0f, 2.0f))
		return false;
	for (int i = 0; i < m_nVertices; i++)
		m_pCol[i] = m_pCol[i] * pLight[i];
	return true;
}

void CModelVBBuilder::RenderNormals(CWireContainer* _pWC, fp32 _Duration, CPixel32 _Color, fp32 _Length) const
{
	if (!_pWC || !(m_Flags & MODELVB_NORMALS))
		return;
	for (int i = 0; i < m_nVertices; i++)
		_pWC->RenderVector(m_pV[i], m_pN[i] * _Length, _Color, _Duration, true);
}

namespace
{
// Copies pointers, not vertices, so the front and back buffers share one set of arrays. Attributes
// without their flag are not touched in the buffer. The count fits 16 bits through Create's limit.
void BindArrays(CXR_VertexBuffer* _pVB, const CModelVBBuilder& _B)
{
	_pVB->m_pTransform[0] = _B.m_pMatrix;
	_pVB->m_nV = uint16(_B.m_nVertices);
	_pVB->m_pV = _B.m_pV;
	if (_B.m_Flags & MODELVB_NORMALS)
		_pVB->m_pN = _B.m_pN;
	if (_B.m_Flags & MODELVB_TEXCOORDS)
	{
		_pVB->m_pTV[0] = &_B.m_pTV[0].k[0];
		_pVB->m_nTVComp[0] = 2;
	}
	if (_B.m_Flags & MODELVB_COLORS)
		_pVB->m_pCol = _B.m_pCol;
}
} // namespace

void CModelVBBuilder::Finalize(const CMat4Dfp32& _Matrix)
{
	if (!m_pVB || !m_pMatrix || !m_piPrim)
		return;
	*m_pMatrix = _Matrix;
	BindArrays(m_pVB, *this);
	// The shift is relative: from a common priority p the two buffers end at p - 0.01 and p +
	// 0.01. A second Finalize on the same buffers would move them again.
	m_pVB->m_Priority -= 0.01f;
	m_pVB->Render_IndexedTriangles(m_piPrim, m_nTriangles);
	if ((m_Flags & MODELVB_BACKFACES) && m_pVBBack && m_piPrimBack)
	{
		BindArrays(m_pVBBack, *this);
		// The reversed list is built here, from the final indices, because UnshareVertices may
		// have rewritten them. Swapping the last two corners turns (0, 1, 2) into (0, 2, 1), which
		// flips the winding.
		for (int t = 0; t < m_nTriangles; t++)
		{
			m_piPrimBack[3 * t] = m_piPrim[3 * t];
			m_piPrimBack[3 * t + 1] = m_piPrim[3 * t + 2];
			m_piPrimBack[3 * t + 2] = m_piPrim[3 * t + 1];
		}
		m_pVBBack->m_Priority += 0.01f;
		m_pVBBack->Render_IndexedTriangles(m_piPrimBack, m_nTriangles);
	}
}

// ---------------------------------------------------------------------------------
// CModelSurfaceRender
// ---------------------------------------------------------------------------------
CModelSurfaceRender::CModelSurfaceRender()
	: m_pSurface(nullptr), m_pKeyFrame(nullptr), m_MediumColor(0), m_MediumAlpha(0)
{
}

namespace
{
// Surface IDs already warned about (main thread only), so a model drawn every frame
// with a surface that is missing says so once.
std::vector<int>& WarnedSurfaceIDs()
{
	static std::vector<int> s_lIDs;
	return s_lIDs;
}
} // namespace

void CModelSurfaceRender::Init(CXR_SurfaceContext* _pSC, CXR_Engine* _pEngine, const CXR_AnimStateRec* _pAnimState,
	int _SurfaceID)
{
	// Resetting first means that each early return below leaves no surface, or no key frame, and
	// Render then answers false.
	m_pSurface = nullptr;
	m_pKeyFrame = nullptr;
	m_MediumColor = 0;
	m_MediumAlpha = 0;
	if (!_pSC)
		return;
	if (_SurfaceID < 0 || _SurfaceID >= _pSC->GetNumSurfaces())
	{
		std::vector<int>& lWarned = WarnedSurfaceIDs();
		for (int ID : lWarned)
			if (ID == _SurfaceID)
				return;
		lWarned.push_back(_SurfaceID);
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CModelSurfaceRender::Init) Unknown surface ID %d, nothing is drawn with it.",
			_SurfaceID));
		return;
	}
	const int Options = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFOPTIONS) : 0;
	const int Caps = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFCAPS) : 0;
	CXW_Surface* pSurface = _pSC->GetSurfaceVersion(_SurfaceID, Options, Caps);
	if (!pSurface)
		return;
	const fp32 Time = _pAnimState ? _pAnimState->m_AnimTime0 : 0.0f;
	m_pSurface = pSurface;
	m_pKeyFrame = pSurface->GetFrame(0, Time, _pSC->GetScratchKey());
	if (m_pKeyFrame)
	{
		// A colour of 0x80FF4020 splits into 0xFF4020 and alpha 128. The shift is done unsigned,
		// so the alpha cannot come out negative.
		const uint32 Color = m_pKeyFrame->m_Medium.m_Color;
		m_MediumColor = int32(Color & 0x00FFFFFFu);
		m_MediumAlpha = int32(Color >> 24);
	}
}

bool CModelSurfaceRender::Render(CXR_VertexBuffer* _pVB, CXR_VBManager* _pVBM, CXR_Engine* _pEngine)
{
	if (!m_pSurface || !m_pKeyFrame || !_pVB || !_pVBM)
		return false;
	// This is the matrix Finalize bound to slot 0, and the priority passed below includes
	// Finalize's shift, so a builder's buffer has to be finalized before it is rendered.
	const CMat4Dfp32* pMatrix = _pVB->m_pTransform[0];
	const int Flags = pMatrix ? 0x380 : 0x300;
	return CXR_Util::Render_Surface(Flags, m_pSurface, m_pKeyFrame, _pEngine, _pVBM, nullptr, nullptr, pMatrix, _pVB,
		_pVB->m_Priority, 0.0001f, nullptr);
}
