// CXR_Model_BSP: construction, destruction, parameters, bounds, the interface getters,
// the cached element pointers and the class registration.
#include "WBSPModel.h"

#include "CSplineBrush.h"
#include "MRTC_Exception.h"
#include "Raster/MImage.h"
#include "Raster/MTexture.h"
#include "XRLight.h"
#include "XRSurf.h"

#include <cstring>

// Sets up and tears down a BSP model object and answers cheap queries about it: element counts,
// options, bounds and the interfaces it offers. The constructor leaves every cached pointer null.
// InitializeListPtrs then points them at the loaded arrays and copies the same pointers, with
// lengths, into the tree walker. The bound getters hand out stored values and compute nothing from
// the geometry. Render options, the face-tag count and the world-light state are static, so a
// change through one model is seen by all.
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_BSP, CReferenceCount);

CBSP_RenderState CXR_Model_BSP::ms_RenderState;
// The count is class-wide while the list it counts into, m_liFaceTagged, is a member, so the two
// agree only while one model's enumeration is open at a time.
int32 CXR_Model_BSP::ms_nFaceTagged = 0;
TPtr<CXR_WorldLightState> CXR_Model_BSP::ms_spWLS;
TPtr<CReferenceCount> CXR_Model_BSP::ms_spRenderer;
TList_Vector<TPtr<CImage>> CXR_Model_BSP::ms_lspPhongMaps;
TList_Vector<uint8> CXR_Model_BSP::ms_lPhongData;

// ---------------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------------
CXR_Model_BSP::CXR_Model_BSP()
	: m_nStructureLeaves(0), m_SplineTessLevel(0.5f), m_iVBFPFirstID(-1), m_nLightTagged(0), m_pPlanes(nullptr),
	  m_pVertices(nullptr), m_piVertices(nullptr), m_pFaces(nullptr), m_piFaces(nullptr), m_pNodes(nullptr),
	  m_pVertexTags(nullptr), m_piTaggedVertices(nullptr), m_pPortalLeaves(nullptr), m_pPortals(nullptr),
	  m_piPortals(nullptr), m_pLightVerticesInfo(nullptr), m_pLightVertices(nullptr), m_nFogTags(0), m_MaxFogTags(0),
	  m_nTaggedVertices(0), m_MaxTaggedVertices(0), m_iView(0), m_pView(nullptr), m_RenderFrame(0), m_BoundRadius(0),
	  m_BoundBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)), m_pEngine(nullptr)
{
}

CXR_Model_BSP::~CXR_Model_BSP()
{
	// Let go first, while the light maps it serves are still held by the members.
	m_spLMTC = nullptr;
	// Give the vertex-buffer ids back while the container is still registered.
	VB_FreeVBID();
	// The next user of dynamic lighting fetches the world-light state again.
	ms_spWLS = nullptr;
	// The members are released in reverse order by their own destructors; then the
	// vertex-buffer container unregisters and the physics-model base goes last.
}

// ---------------------------------------------------------------------------------
// Operations of the primary base
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Clear()
{
	ThrowError("Clear", "Not implemented.");
}

CBSP_RenderState* CXR_Model_BSP::GetRenderState()
{
	return &ms_RenderState;
}

// ---------------------------------------------------------------------------------
// Parameters and bounds
// ---------------------------------------------------------------------------------
int CXR_Model_BSP::GetParam(int _Param)
{
	switch (_Param)
	{
	case BSP_PARAM_NUMFACES: return m_lFaces.Len();
	case BSP_PARAM_NUMVERTICES: return m_lVertices.Len();
	case BSP_PARAM_ISBSP: return 1;
	// The default options 0xFFFFFF9F have the top bit set, so they come back as -97. The cast in
	// SetParam turns -97 into the same bits again.
	case BSP_PARAM_RENDEROPTIONS: return int(ms_RenderState.m_Options);
	// An unknown number looks the same as an empty list; only BSP_PARAM_ISBSP tells the caller
	// that this is a BSP model.
	default: return 0;
	}
}

void CXR_Model_BSP::SetParam(int _Param, int _Value)
{
	// Any other number is ignored without an error.
	if (_Param == BSP_PARAM_RENDEROPTIONS)
		ms_RenderState.m_Options = uint32(_Value);
}

int CXR_Model_BSP::GetParamfv(int, fp32*)
{
	return 0;
}

void CXR_Model_BSP::SetParamfv(int _Param, const fp32* _pValues)
{
	// _pValues must hold two floats. Both are cut to integers on the way to the surfaces, so 2.9
	// arrives as 2, and empty surface slots are skipped.
	if (_Param != BSP_PARAM_SURFACEPARAM || !_pValues)
		return;
	for (int s = 0; s < m_lspSurfaces.Len(); s++)
		if (m_lspSurfaces[s])
			m_lspSurfaces[s]->SetTextureFlags(int(_pValues[0]), int(_pValues[1]));
}

fp32 CXR_Model_BSP::GetBound_Sphere(const CXR_AnimStateRec*)
{
	return m_BoundRadius;
}

void CXR_Model_BSP::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*)
{
	_Box = m_BoundBox;
}

void CXR_Model_BSP::Phys_GetBound_Sphere(const CMat4Dfp32& _Pos, CVec3Dfp32& _Centre, fp32& _Radius)
{
	_Radius = GetBound_Sphere();
	// Row 3 of the placement is where the model's origin lands: a translation of (10, 0, 5) gives
	// that centre whatever the rotation. The radius is passed on unscaled, so it has to be
	// measured about the origin.
	_Centre = CVec3Dfp32(_Pos.k[3][0], _Pos.k[3][1], _Pos.k[3][2]);
}

// ---------------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------------
CXR_SceneGraphInterface* CXR_Model_BSP::SceneGraph_GetInterface()
{
	// Callers must test for null, which is the answer until portal leaves are loaded.
	return m_lPortalLeaves.Len() ? static_cast<CXR_SceneGraphInterface*>(this) : nullptr;
}

CXR_ViewClipInterface* CXR_Model_BSP::View_GetInterface()
{
	return this;
}

CXR_FogInterface* CXR_Model_BSP::Fog_GetInterface()
{
	return this;
}

CXR_WallmarkInterface* CXR_Model_BSP::Wallmark_GetInterface()
{
	return m_lPortalLeaves.Len() ? static_cast<CXR_WallmarkInterface*>(this) : nullptr;
}

// ---------------------------------------------------------------------------------
// Cached element pointers
// ---------------------------------------------------------------------------------
namespace
{
template <class T>
T* FirstOf(TThinArray<T>& _l)
{
	return _l.Len() ? _l.GetBasePtr() : nullptr;
}
} // namespace

// Run this again whenever one of these lists is replaced or resized, or the cached pointers and
// the tree keep addressing the old storage.
void CXR_Model_BSP::InitializeListPtrs()
{
	m_pPlanes = FirstOf(m_lPlanes);
	m_pVertices = FirstOf(m_lVertices);
	// Tested by hand because m_liVertices is a TList_Vector and FirstOf takes only a TThinArray.
	m_piVertices = m_liVertices.Len() ? m_liVertices.GetBasePtr() : nullptr;
	m_pFaces = FirstOf(m_lFaces);
	m_piFaces = FirstOf(m_liFaces);
	m_pNodes = FirstOf(m_lNodes);
	m_pVertexTags = FirstOf(m_lVertexTags);
	m_piTaggedVertices = FirstOf(m_liTaggedVertices);
	m_pLightVerticesInfo = FirstOf(m_lLightVerticesInfo);
	m_pLightVertices = FirstOf(m_lLightVertices);
	m_pPortalLeaves = FirstOf(m_lPortalLeaves);
	m_pPortals = FirstOf(m_lPortals);
	m_piPortals = FirstOf(m_liPortals);
	// Only the count is reset; the tag bytes in m_lFogVertexTags stay as they are.
	m_nFogTags = 0;

	// The tree borrows the pointers set above, so this block has to come after them.
	m_Tree.m_pNodes = m_pNodes;
	m_Tree.m_nNodes = m_lNodes.Len();
	m_Tree.m_pPlanes = m_pPlanes;
	m_Tree.m_nPlanes = m_lPlanes.Len();
	m_Tree.m_pPortalLeaves = m_pPortalLeaves;
	m_Tree.m_nPortalLeaves = m_lPortalLeaves.Len();
	m_Tree.m_piPortals = m_piPortals;
	m_Tree.m_nPortalIndices = m_liPortals.Len();
	m_Tree.m_pPortals = m_pPortals;
	m_Tree.m_nPortals = m_lPortals.Len();
}

// ---------------------------------------------------------------------------------
// Link contexts over a model
// ---------------------------------------------------------------------------------
void CBSP_LinkContext::Create(CXR_Model_BSP* _pModel, int _nIDs, int _nLinks)
{
	// Filled from the lists rather than the cached pointers, so it does not depend on
	// InitializeListPtrs having run. m_nStructureLeaves must already have its final value, and
	// _pModel must not be null.
	CBSP_LinkTree Tree;
	Tree.m_pNodes = _pModel->m_lNodes.GetBasePtr();
	Tree.m_nNodes = _pModel->m_lNodes.Len();
	Tree.m_pPlanes = _pModel->m_lPlanes.GetBasePtr();
	Tree.m_nPlanes = _pModel->m_lPlanes.Len();
	Tree.m_nStructureLeaves = _pModel->m_nStructureLeaves;
	Create(Tree, _nIDs, _nLinks);
}
