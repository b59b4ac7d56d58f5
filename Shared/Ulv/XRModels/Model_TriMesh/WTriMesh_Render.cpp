// CXR_Model_TriangleMesh: rendering into the vertex-buffer manager. OnRender picks
// the level of detail, culls against the view, gathers the lights, picks up to six
// surfaces per cluster, prepares each cluster's vertices (skinned, blended or as
// stored) and hands it to the surface renderer, the per-pixel renderer with its
// shadow volumes, or the silhouette renderer. Nothing is drawn here: the output is
// the records queued with the manager, all taken from its heap.
#include "WTriMesh.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MTextureContext.h"
#include "Solids/XWSolid.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRFogState.h"
#include "XRLight.h"
#include "XRShader.h"
#include "XRSkeleton.h"
#include "XRSurfaceContext.h"
#include "XRUtil.h"

#include <algorithm>

// ---------------------------------------------------------------------------------
// The render scratch state
// ---------------------------------------------------------------------------------
CXR_Engine* CXR_Model_TriangleMesh::ms_pEngine = nullptr;
CRenderContext* CXR_Model_TriangleMesh::ms_pRC = nullptr;
CXR_VBManager* CXR_Model_TriangleMesh::ms_pVBM = nullptr;
const CXR_AnimStateRec* CXR_Model_TriangleMesh::ms_pAnimState = nullptr;
CPixel32 CXR_Model_TriangleMesh::ms_Color(0xffffffff);
TPtr<CXR_WorldLightState> CXR_Model_TriangleMesh::ms_spWLS;
// These lights come from the manager's heap in OnRender and belong to one call. The pointer and
// the count are reset together before each conversion, so surfaces that need no vertex lighting
// see zero lights.
CRC_Light* CXR_Model_TriangleMesh::ms_pLights = nullptr;
int CXR_Model_TriangleMesh::ms_nLights = 0;
CVec3Dfp32* CXR_Model_TriangleMesh::ms_pV = nullptr;
CVec3Dfp32* CXR_Model_TriangleMesh::ms_pN = nullptr;
CVec3Dfp32* CXR_Model_TriangleMesh::ms_pTangU = nullptr;
CVec3Dfp32* CXR_Model_TriangleMesh::ms_pTangV = nullptr;
CVec2Dfp32* CXR_Model_TriangleMesh::ms_pTV = nullptr;
// Scratch record for the cluster in hand. PrepareCluster clears it, the renderers fill in the
// geometry, and the fog pass works on a copy of it.
CXR_VertexBuffer CXR_Model_TriangleMesh::ms_VB;
CMat4Dfp32* CXR_Model_TriangleMesh::ms_pVBMatrix = nullptr;
CMat4Dfp32 CXR_Model_TriangleMesh::ms_ModelToView;
// Holds the world position first. On a normal render OnRender then moves it into the lighting
// space, so its meaning depends on how far the call has come.
CVec3Dfp32 CXR_Model_TriangleMesh::ms_CameraPos;
// Takes world space to the space the prepared vertices are in, here called the lighting space:
// world for a skinned mesh, view for a vertex-animated one, model for the rest. Its inverse and
// ms_LightToModel lead back from there.
CMat4Dfp32 CXR_Model_TriangleMesh::ms_LightMat;
CMat4Dfp32 CXR_Model_TriangleMesh::ms_LightMatInv;
CMat4Dfp32 CXR_Model_TriangleMesh::ms_WorldInv;
CMat4Dfp32 CXR_Model_TriangleMesh::ms_LightToModel;
fp32 CXR_Model_TriangleMesh::ms_LightScale = 1.0f;
bool CXR_Model_TriangleMesh::ms_bFullBright = false;
CPixel32 CXR_Model_TriangleMesh::ms_FullBrightColor(0);
int CXR_Model_TriangleMesh::ms_SurfOptions = 0;
int CXR_Model_TriangleMesh::ms_SurfCaps = 0;
bool CXR_Model_TriangleMesh::ms_bRender_Unified = false;
int CXR_Model_TriangleMesh::ms_bVBIDs = 0;
// Borrowed from the skeleton instance, not owned. It is set only when a cluster is drawn from its
// registered buffer with bones.
const CMat4Dfp32* CXR_Model_TriangleMesh::ms_pMatrixPalette = nullptr;
int CXR_Model_TriangleMesh::ms_nMatrixPalette = 0;
CXR_RenderInfo CXR_Model_TriangleMesh::ms_RenderInfo;
CXR_FogState* CXR_Model_TriangleMesh::ms_pSceneFog = nullptr;
CBox3Dfp32 CXR_Model_TriangleMesh::ms_FogBox;
bool CXR_Model_TriangleMesh::ms_bFogBoxWorld = false;
CPixel32 CXR_Model_TriangleMesh::ms_FogCorners[8];
CXW_Surface* CXR_Model_TriangleMesh::ms_lpSurfaces[CTM_MAXSURFACESLOTS] = {};
CXW_SurfaceKeyFrame* CXR_Model_TriangleMesh::ms_lpSurfaceKeys[CTM_MAXSURFACESLOTS] = {};
// One key per slot, so the frames of several surfaces can be held at the same time during a
// cluster.
CXW_SurfaceKeyFrame CXR_Model_TriangleMesh::ms_SurfaceKeyScratch[CTM_MAXSURFACESLOTS];

// Lets go of what the statics keep between calls. Rendering may follow: OnRender creates the light
// state again when it finds none, and refills the slots on each normal render.
void CXR_Model_TriangleMesh::ReleaseRenderScratch()
{
	ms_spWLS = nullptr;
	for (int i = 0; i < CTM_MAXSURFACESLOTS; i++)
	{
		ms_SurfaceKeyScratch[i].m_lTextures.Clear();
		ms_SurfaceKeyScratch[i].m_FogMask = "";
		ms_lpSurfaces[i] = nullptr;
		ms_lpSurfaceKeys[i] = nullptr;
	}
}

namespace
{
// Reads the fourth row of the matrix as a vector, which is where the translation sits. The result
// refers into the matrix itself, so it must not outlive it.
const CVec3Dfp32& Translation(const CMat4Dfp32& _M)
{
	return *reinterpret_cast<const CVec3Dfp32*>(&_M.k[3][0]);
}

// The attribute block every extra pass starts from: defaults with the engine's
// per-view adjustment.
CRC_Attributes* AllocDefaultAttrib(CXR_VBManager* _pVBM, CXR_Engine* _pEngine)
{
	CRC_Attributes* pA = _pVBM->Alloc_Attrib();
	if (!pA)
		return nullptr;
	pA->SetDefault();
	if (_pEngine)
		_pEngine->SetMirrorCull(*pA);
	return pA;
}
} // namespace

// Fills one slot with the surface variant that fits the engine's options and capabilities, and
// with its key frame at the current animation time. A null surface, or one without sequences,
// leaves both entries null. The render loops stop at the first null surface.
void CXR_Model_TriangleMesh::SetSurfaceSlot(int _iSlot, CXW_Surface* _pSurf)
{
	CXW_Surface* pSurf = _pSurf ? _pSurf->GetSurface(ms_SurfOptions, ms_SurfCaps) : nullptr;
	ms_lpSurfaces[_iSlot] = pSurf;
	ms_lpSurfaceKeys[_iSlot] = nullptr;
	if (!pSurf || !pSurf->GetNumSequences())
	{
		ms_lpSurfaces[_iSlot] = nullptr;
		return;
	}
	const CXR_AnimStateRec* pState = ms_pAnimState;
	// A nonzero controller makes the surface follow the second animation and its time. Without an
	// animation state, sequence 0 at time 0 is used.
	const bool bSecond = pSurf->m_iController != 0;
	const int iSeq = pState ? (bSecond ? pState->m_Anim1 : pState->m_Anim0) : 0;
	const fp32 Time = pState ? (bSecond ? pState->m_AnimTime1 : pState->m_AnimTime0) : 0.0f;
	ms_lpSurfaceKeys[_iSlot] = pSurf->GetFrame(iSeq, Time, &ms_SurfaceKeyScratch[_iSlot]);
}

// ---------------------------------------------------------------------------------
// OnRender
// ---------------------------------------------------------------------------------
void CXR_Model_TriangleMesh::OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM,
	CXR_ViewClipInterface* _pViewClip, TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags)
{
	MSCOPE(CXR_Model_TriangleMesh::OnRender, MODEL_TRIMESH);
	const int ViewMode = _pEngine ? _pEngine->GetViewMode() : 0;

	// 1. Level of detail: a lower level draws itself with the same arguments.
	if (m_lspLOD.Len() && !(_Flags & 4))
	{
		// A level can be chosen only if it has both a mesh and a switch distance, so the shorter
		// list sets the limit.
		const int n = std::min(m_lspLOD.Len(), m_lLODBias.Len());
		int iLOD = -1;
		// Bit 4 keeps the chosen level from running this selection again. Bit 1 goes with it,
		// except when the distance picks a level other than the last.
		int LODFlags = _Flags | 5;
		if (ViewMode == 3)
			iLOD = std::max(n - 2, 0);
		else if ((m_RenderFlags & CTM_RFLAGS_MINLOD) || (_Flags & 8))
			iLOD = n - 1;
		else
		{
			CVec3Dfp32 ViewPos;
			Translation(_WMat).MultiplyMatrix(_VMat, ViewPos);
			// Distance from the camera to the model's origin. The engine's offset is added before
			// scaling: distance 100, offset 20 and scale 0.5 give 60.
			fp32 Distance = ViewPos.Length();
			if (_pEngine)
				Distance = (Distance + _pEngine->GetVarf(XR_ENGINE_LODOFFSET)) * _pEngine->GetLODScale();
			// Searched from the last level down, so the switch distances must ascend. With 10, 20
			// and 40, a distance of 25 fails against 40 and stops at 20, giving level 1. Below 10
			// nothing matches and this mesh draws itself.
			for (int i = n - 1; i >= 0; i--)
				if (Distance >= m_lLODBias[i])
				{
					iLOD = i;
					LODFlags = _Flags | ((i == n - 1) ? 5 : 4);
					break;
				}
		}
		// Without switch distances there is no lowest level to force.
		if (iLOD >= 0 && iLOD < m_lspLOD.Len())
		{
			CXR_Model_TriangleMesh* pLOD = m_lspLOD[iLOD];
			// The chosen level takes over this mesh's render flags, replacing its own, so that
			// edge, surface and solid display act the same at any distance.
			pLOD->m_RenderFlags = m_RenderFlags;
			pLOD->OnRender(_pEngine, _pRC, _pVBM, _pViewClip, _spWLS, _pAnimState, _WMat, _VMat, LODFlags);
			return;
		}
	}

	// 2. What is drawn.
	bool bNormal = !(_Flags & 2);
	bool bSilhouette = false;
	if (ViewMode == 3)
	{
		// View mode 3 draws the silhouette even with bit 2 set; in other modes that bit ends the
		// call. With bNormal off, the lights, fog and surface slots are not set up.
		bSilhouette = true;
		bNormal = false;
	}
	else if (_Flags & 2)
		return;

	// 3.
	if (!_pAnimState || !_pVBM)
		return;

	// 4.
	ms_pEngine = _pEngine;
	ms_pRC = _pRC;
	ms_pVBM = _pVBM;
	ms_pAnimState = _pAnimState;
	// Model to world first, then world to view: vectors are rows here, so the matrix applied first
	// stands on the left.
	_WMat.Multiply(_VMat, ms_ModelToView);
	{
		CMat4Dfp32 ViewInv;
		_VMat.InverseOrthogonal(ViewInv);
		ms_CameraPos = Translation(ViewInv);
	}
	// The statics are cleared however the call ends.
	struct CScratchGuard
	{
		// Also runs on the early returns and when an exception leaves the call. The light state
		// and the surface slots are not touched, as they are kept for the next call.
		~CScratchGuard()
		{
			ms_pEngine = nullptr;
			ms_pRC = nullptr;
			ms_pVBM = nullptr;
			ms_pAnimState = nullptr;
			ms_pSceneFog = nullptr;
		}
	} Guard;

	// 5. Bound in world space.
	CBox3Dfp32 Box;
	GetBound_Box(Box, _pAnimState);
	CBox3Dfp32 WorldBox;
	Box.Transform(_WMat, WorldBox);
	CVec3Dfp32 WorldCentre;
	WorldBox.GetCenter(WorldCentre);

	// 6. View culling.
	ms_RenderInfo.Clear();
	// Without a view clip nothing is culled, and the render info stays as Clear left it.
	if (_pViewClip)
	{
		bool bVisible = false;
		if (_pAnimState->m_iSceneGraphElement >= 0)
		{
			try
			{
				bVisible = _pViewClip->View_GetClip_Box_SceneGraph(WorldBox.m_Min, WorldBox.m_Max, 0, 0, nullptr,
					&ms_RenderInfo, _pAnimState->m_iSceneGraphElement);
			}
			catch (...)
			{
				// The literal is split because a hex escape takes in every hex digit that follows
				// it: unsplit, the characters cf00 would become part of the escape.
				const char* pError =
					"\xA7" "cf00ERROR: (CXR_Model_TriangleMesh::OnRender) Error when rendering trianglemesh.";
				LogToSystemLog(pError);
				ConsoleWriteL(pError);
				return;
			}
		}
		else
			bVisible = _pViewClip->View_GetClip_Box(WorldBox.m_Min, WorldBox.m_Max, 0, 0, nullptr, &ms_RenderInfo);
		if (!bVisible)
			return;
	}

	// 7, 8. Engine state.
	bool bHWSkinning = false;
	if (_pEngine)
	{
		MSCOPE(_pEngine, MODEL_TRIMESH);
		ms_pSceneFog = _pEngine->GetFogState();
		ms_SurfOptions = _pEngine->GetVar(XR_ENGINE_SURFOPTIONS);
		ms_SurfCaps = _pEngine->GetVar(XR_ENGINE_SURFCAPS);
		ms_bRender_Unified = _pEngine->GetLightingMode() == 1;
		ms_bVBIDs = _pEngine->GetAllowVBIDs();
		const uint32 EngineFlags = _pEngine->GetEngineFlags();
		// With flag 4 set and no vertex programs, RenderFogPass has to interpolate the fog over
		// vertex arrays in memory. Registered buffers are therefore given up for this call.
		if ((ms_RenderInfo.m_Flags & 4) && !(EngineFlags & (0x2000 | 0x40000)))
			ms_bVBIDs = 0;
		bHWSkinning = (EngineFlags & 0x40) != 0;
		ms_LightScale = _pEngine->GetLightScale();
	}
	else
	{
		ms_pSceneFog = nullptr;
		ms_SurfOptions = 0;
		ms_SurfCaps = 0;
		ms_bRender_Unified = false;
		ms_bVBIDs = 0;
		ms_LightScale = 1.0f;
	}
	// The first data word of the animation state is the model's colour. An alpha below 255 moves
	// the clusters to the transparent priority in Cluster_Render.
	ms_Color = CPixel32(uint32(_pAnimState->m_Data[0]));
	// The frames are blended into fresh arrays for each call, so a registered buffer could not
	// hold the current shape.
	if (m_MeshFlags & TM_MESH_VERTEXANIM)
		ms_bVBIDs = 0;

	// 9. Skinning.
	CXR_SkeletonInstance* pSkelInst = _pAnimState->m_pSkeletonInst;
	// An instance without bone matrices counts as no skeleton, so the mesh is then treated as
	// unskinned.
	if (pSkelInst && !pSkelInst->m_pBoneTransform)
		pSkelInst = nullptr;
	const bool bSkinned = pSkelInst && (m_MeshFlags & TM_MESH_BONEDEFORM);
	if (pSkelInst && !bHWSkinning)
		ms_bVBIDs = 0;

	// 10.
	if (ms_bRender_Unified)
	{
		MSCOPE(ms_bRender_Unified, MODEL_TRIMESH);
	}
	const fp32 Time = _pAnimState->m_AnimTime0;

	// 11. Lights, lighting space and surface slots.
	if (bNormal)
	{
		MSCOPE(bDrawSolid_or_bShadowVolume, MODEL_TRIMESH);
		if (!ms_spWLS)
		{
			// Created on the first normal render and reused from then on, so later calls need no
			// new light state.
			ms_spWLS = new CXR_WorldLightState;
			if (!ms_spWLS)
				throw CCExceptionMemory(this, "OnRender", MRTC_LOCATION);
			ms_spWLS->Create(256, 4, 4);
		}
		// The lights are copied into the model's own state, because Optimize below is given a
		// matrix that moves them into this model's lighting space. The caller's lights must stay
		// as they are for the next model.
		if (_spWLS)
			ms_spWLS->CopyAndCull(_spWLS, m_BoundRadius, Translation(_WMat), 3, 2);
		else
			ms_spWLS->Clear();
		// Added after the copy or the clear, either of which would otherwise drop it, and before
		// the links the per-pixel path follows from light to light.
		ms_spWLS->AddLightVolume(ms_RenderInfo.m_pLightVolume, WorldCentre);
		ms_spWLS->InitLinks();

		// The flags are combined over the whole model: one surface that needs diffuse or specular
		// light is enough to have the lights converted for every cluster.
		uint32 SurfFlags = 0;
		for (int s = 0; s < m_lspSurfaces.Len(); s++)
			SurfFlags |= m_lspSurfaces[s]->m_Flags;
		ms_pLights = nullptr;
		ms_nLights = 0;

		// The choice must match PrepareCluster and the buffer transform below. Skinned vertices
		// come out in world space, blended ones in view space, and stored ones stay in model
		// space.
		if (bSkinned)
			ms_LightMat.Unit();
		else if (m_MeshFlags & TM_MESH_VERTEXANIM)
			ms_LightMat = _VMat;
		else
			_WMat.InverseOrthogonal(ms_LightMat);

		// The lights are brought into the lighting space for surfaces lit per vertex, and
		// always on the per-pixel path: its light passes and shadow volumes work on the
		// vertices as they are, so a light left in world space would shadow a model away
		// from the origin from the wrong place.
		const bool bVertexLights = (SurfFlags & (XW_SURFFLAGS_NEEDDIFFUSE | XW_SURFFLAGS_NEEDSPECULAR)) != 0;
		if (bVertexLights || ms_bRender_Unified)
			ms_spWLS->Optimize(Translation(_WMat), m_BoundRadius, m_ParaLightThreshold, &ms_LightMat);
		if (bVertexLights)
			ms_nLights =
				CXR_WorldLightState::ConvertWLSToCRCLight(*ms_spWLS, *_pVBM, ms_pLights, ms_LightScale * 1.75f);

		// The copy keeps the source of the transform apart from its destination, which are
		// otherwise the same vector.
		CVec3Dfp32 Cam = ms_CameraPos;
		Cam.MultiplyMatrix(ms_LightMat, ms_CameraPos);
		ms_LightMat.InverseOrthogonal(ms_LightMatInv);
		_WMat.InverseOrthogonal(ms_WorldInv);
		// Lighting space to world, then world to model. For a stored mesh the two steps cancel
		// out, for a skinned one only the world-to-model part remains, and for a vertex-animated
		// one the path leads from view space back to the model.
		ms_LightMatInv.Multiply(ms_WorldInv, ms_LightToModel);

		// Fog over the box the vertices are in: the world box of a skinned mesh, else
		// the mesh's own box under the model transform.
		if (ms_pSceneFog && (ms_RenderInfo.m_Flags & 4))
		{
			ms_pSceneFog->TraceBound(WorldBox);
			if (bSkinned)
			{
				ms_pSceneFog->SetTransform(nullptr);
				ms_FogBox = WorldBox;
				ms_bFogBoxWorld = true;
			}
			else
			{
				// Vertex-animated vertices are in view space, not in the space of this box.
				// RenderFogPass takes them back to the model through ms_LightToModel before it
				// interpolates.
				ms_pSceneFog->SetTransform(&_WMat);
				ms_FogBox = m_BoundBox;
				ms_bFogBoxWorld = false;
			}
			ms_pSceneFog->TraceBox(ms_FogBox, ms_FogCorners);
		}

		int nSlots = 0;
		// Slot 0 is reserved even without a first override, and each cluster then puts its own
		// surface there. The other missing overrides leave no gap: with only the third one set, it
		// lands in slot 1.
		for (int k = 0; k < 4; k++)
		{
			CXW_Surface* pOverride = _pAnimState->m_lpSurfaces[k];
			if (pOverride)
				SetSurfaceSlot(nSlots++, pOverride);
			else if (k == 0)
			{
				ms_lpSurfaces[0] = nullptr;
				ms_lpSurfaceKeys[0] = nullptr;
				nSlots++;
			}
		}
		if (m_pSurfaceContext)
			for (int s = 0; s < 2 && nSlots < CTM_MAXSURFACESLOTS; s++)
			{
				// The first -1 ends the list, so an index after it is not used.
				if (m_liSecondarySurfaces[s] == -1)
					break;
				SetSurfaceSlot(nSlots++, m_pSurfaceContext->GetSurface(m_liSecondarySurfaces[s]));
			}
		// The slots are static and may still hold surfaces of the model rendered before, so the
		// unused ones have to be emptied.
		for (; nSlots < CTM_MAXSURFACESLOTS; nSlots++)
		{
			ms_lpSurfaces[nSlots] = nullptr;
			ms_lpSurfaceKeys[nSlots] = nullptr;
		}
	}

	// 12. The buffers' transform.
	{
		CMat4Dfp32 Unit;
		Unit.Unit();
		// Brings the prepared vertices to view space: world to view for skinned ones, nothing for
		// blended ones that are there already, model to view for the rest. A change here needs the
		// same change in the lighting space above.
		const CMat4Dfp32& M = bSkinned ? _VMat : ((m_MeshFlags & TM_MESH_VERTEXANIM) ? Unit : ms_ModelToView);
		// Allocated once per call. The records of all clusters point to this one matrix.
		ms_pVBMatrix = _pVBM->Alloc_M4(M);
		if (!ms_pVBMatrix)
			return;
	}

	// 13. The clusters.
	{
		MSCOPE(RenderClusters, MODEL_TRIMESH);
		for (int c = 0; c < m_lspClusters.Len(); c++)
		{
			CTM_Cluster* pC = m_lspClusters[c];
			CXW_Surface* pSurf = GetClusterSurface(pC);
			if (!pSurf)
				continue;
			// A cluster is also dropped when its surface shares at least one bit with the
			// occlusion mask of the animation state: masks 6 and 2 share bit 2 and hide it, while
			// 4 and 2 do not.
			if ((pSurf->m_Flags & XW_SURFFLAGS_INVISIBLE) || (pSurf->m_OcclusionMask & _pAnimState->m_SurfaceOcclusionMask))
				continue;
			// Only the silhouette gets here with bNormal off, and it leaves transparent surfaces
			// out.
			if (!bNormal && (pSurf->m_Flags & XW_SURFFLAGS_TRANSPARENT))
				continue;
			try
			{
				if (!PrepareCluster(pC, pSkelInst, bSkinned, Time))
					continue;
				if (bNormal)
				{
					if (ms_bRender_Unified)
						Cluster_RenderUnified(pC);
					else
						Cluster_Render(pC);
				}
				else if (bSilhouette)
					Cluster_RenderSingleColor(pC, CPixel32(0xffffffff));
			}
			catch (CCException& _Ex)
			{
				// Deferred data that cannot be loaded: the rest of this cluster is left out.
				LogToSystemLog(CStr("CXR_Model_TriangleMesh::OnRender, Cluster %d of %s skipped: %s", c,
					m_FileName.Str(), _Ex.GetMessage()));
			}
		}
	}

	// 14.
	if (ms_pSceneFog && (ms_RenderInfo.m_Flags & 4) && bNormal)
	{
		MSCOPE(m_pSceneFog, MODEL_TRIMESH);
		ms_pSceneFog->TraceBoundRelease();
	}

	// 15. Collision-solid display.
	if ((m_RenderFlags & CTM_RFLAGS_SOLIDS) || (_pEngine && (_pEngine->GetDebugFlags() & 1)))
	{
		MSCOPE(CTM_RFLAGS_SOLIDS, MODEL_TRIMESH);
		RenderSolids(_pRC, _pAnimState, _WMat, _VMat);
	}
}

// Resets the scratch for one cluster and chooses where its vertices come from. The skinned case is
// tested first because a registered buffer then needs the bone palette too. Returns false, and the
// cluster is skipped, when it has no frames, when the heap gives no memory or when there are no
// stored vertices.
bool CXR_Model_TriangleMesh::PrepareCluster(CTM_Cluster* _pC, CXR_SkeletonInstance* _pSkelInst, bool _bSkinned,
	fp32 _Time)
{
	ms_pV = nullptr;
	ms_pN = nullptr;
	ms_pTangU = nullptr;
	ms_pTangV = nullptr;
	ms_pTV = nullptr;
	ms_pMatrixPalette = nullptr;
	ms_nMatrixPalette = 0;
	ms_VB.Clear();
	ms_VB.m_pTransform[0] = ms_pVBMatrix;
	CXR_VBManager* pVBM = ms_pVBM;
	const int nV = _pC->GetNumVertices();
	if (!_pC->GetNumFrames())
		return false;

	if (_bSkinned && (_pC->m_Flags & TM_CLUSTER_BONEDEFORM))
	{
		if (ms_bVBIDs)
		{
			ms_pMatrixPalette = _pSkelInst->m_pBoneTransform;
			// The vertex buffer keeps this count in 16 bits. Unclamped, 65536 matrices would wrap
			// to 0.
			ms_nMatrixPalette = std::min(_pSkelInst->m_nBoneTransform, 0xffff);
			return true;
		}
		ms_pV = pVBM->Alloc_V3(nV);
		ms_pN = pVBM->Alloc_V3(nV);
		if (!ms_pV || !ms_pN)
			return false;
		// Bones do not move texture coordinates, so the stored ones are used without a copy.
		ms_pTV = _pC->GetNumTFrames() ? _pC->GetTVertices(0) : nullptr;
		if (ms_bRender_Unified)
		{
			ms_pTangU = pVBM->Alloc_V3(nV);
			ms_pTangV = pVBM->Alloc_V3(nV);
			if (!ms_pTangU || !ms_pTangV)
				return false;
			Cluster_TransformBones_V_N_TgU_TgV(_pC, _pSkelInst->m_pBoneTransform, _pSkelInst->m_nBoneTransform, _Time);
		}
		else
			Cluster_TransformBones_V_N(_pC, _pSkelInst->m_pBoneTransform, _pSkelInst->m_nBoneTransform, _Time);
		return true;
	}
	// The registered buffer supplies the geometry. The array pointers stay null, which is why
	// AddEdgeLines tests ms_pV.
	if (ms_bVBIDs)
		return true;
	if (m_MeshFlags & TM_MESH_VERTEXANIM)
	{
		ms_pV = pVBM->Alloc_V3(nV);
		ms_pN = pVBM->Alloc_V3(nV);
		// Unlike in the skinned case, the texture coordinates get an array of their own along with
		// the positions.
		ms_pTV = pVBM->Alloc_V2(nV);
		if (!ms_pV || !ms_pN || !ms_pTV)
			return false;
		if (ms_bRender_Unified)
		{
			ms_pTangU = pVBM->Alloc_V3(nV);
			ms_pTangV = pVBM->Alloc_V3(nV);
			if (!ms_pTangU || !ms_pTangV)
				return false;
			// Positions and vectors go straight to view space, which is why the buffer transform
			// of such a mesh is the unit matrix.
			Cluster_Transform_V_N_TgU_TgV(_pC, ms_ModelToView, ms_ModelToView, _Time);
		}
		else
			Cluster_Transform_V_N(_pC, ms_ModelToView, ms_ModelToView, _Time);
		return true;
	}
	// These point at the cluster's own data, not at copies, so nothing that runs later may write
	// through them.
	ms_pV = _pC->GetVertices(0);
	ms_pN = _pC->GetNormals(0);
	if (ms_bRender_Unified)
	{
		ms_pTangU = _pC->GetTangentU(0);
		ms_pTangV = _pC->GetTangentV(0);
	}
	ms_pTV = _pC->GetNumTFrames() ? _pC->GetTVertices(0) : nullptr;
	return ms_pV != nullptr;
}

// ---------------------------------------------------------------------------------
// Cluster renderers
// ---------------------------------------------------------------------------------
namespace
{
// The scratch buffer's geometry: the registered buffer, or the arrays with the
// primitive or triangle list.
void SetClusterGeometry(CXR_VertexBuffer& _VB, CTM_Cluster* _pC, bool _bPrimitives, bool _bVBIDs, CVec3Dfp32* _pV,
	CVec2Dfp32* _pTV, const CMat4Dfp32* _pPalette, int _nPalette)
{
	if (_bVBIDs)
	{
		// The buffer ID stands in for arrays and indices, so the primitive type is set to match
		// and the index list is emptied. The palette is null for a cluster without bones.
		_VB.m_VBID = uint16(_pC->m_VBID);
		_VB.m_piPrim = nullptr;
		_VB.m_nPrim = 0;
		_VB.m_PrimType = CRC_PRIMTYPE_VERTEXBUFFER;
		_VB.m_pMatrixPalette = _pPalette;
		_VB.m_nMatrixPalette = uint16(_nPalette);
		return;
	}
	_VB.m_nV = TM_RecordCount(_pC, _pC->GetNumVertices(), "vertices");
	_VB.m_pV = _pV;
	_VB.m_pTV[0] = reinterpret_cast<fp32*>(_pTV);
	_VB.m_nTVComp[0] = _pTV ? 2 : 0;
	if (_bPrimitives)
		_VB.Render_IndexedPrimitives(_pC->GetPrimitives(), _pC->GetNumPrimitives());
	else
		_VB.Render_IndexedTriangles(reinterpret_cast<uint16*>(_pC->GetTriangles()), _pC->GetNumTriangles());
}
} // namespace

// Queues the cluster's edges as wires with default attributes. It needs the vertices in memory, so
// it adds nothing when the cluster is drawn from a registered buffer.
void CXR_Model_TriangleMesh::AddEdgeLines(CTM_Cluster* _pC)
{
	CXR_VBManager* pVBM = ms_pVBM;
	const int nEdge = _pC->GetNumEdges();
	if (!ms_pV || !nEdge)
		return;
	// A record counts its wire indices in 16 bits: a cluster of more edges is drawn in
	// several records.
	constexpr int MaxEdgesPerRecord = 0xffff / 2;
	CTM_Edge* pEdges = _pC->GetEdges();
	// One record takes 32767 edges, which is 65534 indices. A cluster of 40000 edges gives two
	// records, the second with 7233 edges and 14466 indices. Each refers to the full vertex array,
	// so the indices need no rebasing.
	for (int iFirst = 0; iFirst < nEdge; iFirst += MaxEdgesPerRecord)
	{
		CXR_VertexBuffer* pVB = pVBM->Alloc_VB();
		CRC_Attributes* pA = pVB ? AllocDefaultAttrib(pVBM, ms_pEngine) : nullptr;
		if (!pA)
			return;
		pVB->m_pAttrib = pA;
		pVB->m_nV = TM_RecordCount(_pC, _pC->GetNumVertices(), "vertices");
		pVB->m_pV = ms_pV;
		// The edges are passed as a plain run of 16-bit indices, two per edge. CTM_Edge must
		// therefore hold exactly its two vertex indices and nothing else.
		pVB->Render_IndexedWires(reinterpret_cast<uint16*>(pEdges + iFirst), 2 * std::min(MaxEdgesPerRecord, nEdge - iFirst));
		pVB->m_pTransform[0] = ms_pVBMatrix;
		pVBM->AddVB(pVB);
	}
}

void CXR_Model_TriangleMesh::Cluster_Render(CTM_Cluster* _pC)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_Render, MODEL_TRIMESH);
	// Without an override, slot 0 still holds the previous cluster's surface and has to be set
	// anew.
	if (!ms_pAnimState->m_lpSurfaces[0])
		SetSurfaceSlot(0, GetClusterSurface(_pC));
	SetClusterGeometry(ms_VB, _pC, (m_ModeFlags & CTM_MODE_PRIMITIVES) != 0, ms_bVBIDs != 0, ms_pV, ms_pTV,
		ms_pMatrixPalette, ms_nMatrixPalette);
	CXW_Surface* pSurf0 = ms_lpSurfaces[0];
	if (!pSurf0)
		return;
	fp32 Priority = ms_RenderInfo.m_BasePriority_Opaque + 5.0f;
	const CXW_SurfaceKeyFrame* pKey0 = ms_lpSurfaceKeys[0];
	const bool bKeyTransparent = pKey0 && pKey0->m_lTextures.Len() && (pKey0->m_lTextures[0].m_Flags & XW_LAYERFLAGS_TRANSPARENT);
	// Any one of three things makes the cluster transparent: the surface flag, a model colour with
	// alpha below 255, or a transparent first layer in the current key frame.
	if ((pSurf0->m_Flags & XW_SURFFLAGS_TRANSPARENT) || ms_Color.GetA() < 255 || bKeyTransparent)
		Priority = ms_RenderInfo.m_BasePriority_Transparent;
	ms_VB.m_pN = ms_bVBIDs ? nullptr : ms_pN;
	Priority += pSurf0->m_DrawOrder * 0.001f;
	// The fog pass is placed from this value, so its priority does not depend on how many surfaces
	// are stacked below.
	const fp32 FirstPriority = Priority;

	// Without CTM_MODE_OWNSURFACE slot 0 is not drawn, though it still decides the priority and
	// the culling of the fog pass. With an opaque base of 0 and draw order 2, the passes get
	// 5.002, 5.003 and so on.
	for (int s = (m_ModeFlags & CTM_MODE_OWNSURFACE) ? 0 : 1; s < CTM_MAXSURFACESLOTS && ms_lpSurfaces[s]; s++)
	{
		if (m_RenderFlags & CTM_RFLAGS_EDGES)
			AddEdgeLines(_pC);
		// 0x1280 is 0x280 with the modulation flag 0x1000 added, which is needed only when the
		// model's colour is translucent.
		if (!(m_RenderFlags & CTM_RFLAGS_NOSURFACES))
			RenderSurfacePass(s, (ms_Color.GetA() < 255) ? 0x1280 : 0x280, Priority, true);
		Priority += 0.001f;
	}
	if (ms_pSceneFog && (ms_RenderInfo.m_Flags & 4))
		RenderFogPass(_pC, FirstPriority);
}

void CXR_Model_TriangleMesh::RenderFogPass(CTM_Cluster* _pC, fp32 _Priority)
{
	CXR_VBManager* pVBM = ms_pVBM;
	CRC_Attributes* pA = AllocDefaultAttrib(pVBM, ms_pEngine);
	if (!pA)
		return;
	// With vertex programs (engine flags 0x2000, 0x40000) the fog is computed per vertex
	// on the device from the box corners; the geometry may then stay in its VB ID.
	const bool bProgramFog = ms_pEngine && (ms_pEngine->GetEngineFlags() & (0x2000 | 0x40000));
	if (!bProgramFog && (!ms_pV || ms_bVBIDs))
		return;
	// The fog follows the culling of the first surface, so a surface drawn from both sides is
	// fogged on both.
	if (ms_lpSurfaces[0])
	{
		if (ms_lpSurfaces[0]->m_Flags & XW_SURFFLAGS_NOCULL)
			pA->Attrib_Disable(0x800);
		else
			pA->Attrib_Enable(0x800);
	}
	pA->Attrib_Disable(0x4);
	pA->Attrib_TextureID(0, ms_pSceneFog->m_TextureID_FogTable);
	pA->m_RasterMode = 3;
	pA->m_SourceBlend = 1;
	if (bProgramFog)
	{
		// Ten constants: the eight corner fogs as colours in 0-1, the box minimum and the
		// reciprocal of its extent (0 along an axis the box is flat in, where any
		// coordinate maps to the same corners).
		CVec4Dfp32* pConst = pVBM->Alloc_V4(10);
		if (!pConst)
			return;
		for (int i = 0; i < 8; i++)
		{
			const CPixel32 c = ms_FogCorners[i];
			pConst[i] = CVec4Dfp32(fp32(c.GetR()) / 255.0f, fp32(c.GetG()) / 255.0f, fp32(c.GetB()) / 255.0f,
				fp32(c.GetA()) / 255.0f);
		}
		pConst[8] = CVec4Dfp32(ms_FogBox.m_Min[0], ms_FogBox.m_Min[1], ms_FogBox.m_Min[2], 0.0f);
		fp32 lInvExtent[3];
		for (int k = 0; k < 3; k++)
		{
			const fp32 Extent = ms_FogBox.m_Max[k] - ms_FogBox.m_Min[k];
			lInvExtent[k] = (Extent > 0.0f) ? 1.0f / Extent : 0.0f;
		}
		pConst[9] = CVec4Dfp32(lInvExtent[0], lInvExtent[1], lInvExtent[2], 0.0f);
		pA->m_pVPConst = pConst;
		pA->m_nVPConst = 10;
		// Clears bits 0xc and sets the two lowest, leaving the rest alone: 0xd becomes 0x1 and
		// then 0x3.
		pA->m_VPMode = uint16((pA->m_VPMode & ~0xc) | 3);
		ms_pSceneFog->DepthFog_SetAttrib(pA, -1, 1.0f);
		// A copy, so the fog's attributes and priority do not get into the scratch record, while
		// the geometry behind it is shared.
		CXR_VertexBuffer VB = ms_VB;
		VB.m_Priority = _Priority + 11.0f;
		VB.m_pAttrib = pA;
		pVBM->AddVB_2(VB);
		return;
	}
	// The fog of every vertex, interpolated from the box corners in the space of the
	// box (world or model), as colours and fog-table coordinates.
	const int nV = _pC->GetNumVertices();
	CPixel32* pFog = pVBM->Alloc_CPixel32(nV);
	// If the colours cannot be allocated this stays null too, so a single test covers both arrays.
	CVec2Dfp32* pTV = pFog ? pVBM->Alloc_V2(nV) : nullptr;
	if (!pTV)
		return;
	// The matrix takes the vertices to the space of the box. For a world box that is the inverse
	// lighting matrix, otherwise the combined path to the model.
	ms_pSceneFog->InterpolateBox(ms_FogBox, ms_FogCorners, nV, ms_pV, pFog, pTV,
		ms_bFogBoxWorld ? &ms_LightMatInv : &ms_LightToModel);
	ms_pSceneFog->DepthFog_SetAttrib(pA, -1, 1.0f);
	CXR_VertexBuffer VB = ms_VB;
	VB.m_pCol = pFog;
	VB.m_pTV[0] = reinterpret_cast<fp32*>(pTV);
	VB.m_nTVComp[0] = 2;
	VB.m_Color = CPixel32(0xffffffff);
	VB.m_Priority = _Priority + 11.0f;
	VB.m_pAttrib = pA;
	pVBM->AddVB_2(VB);
}

void CXR_Model_TriangleMesh::RenderSurfacePass(int _iSlot, int _Flags, fp32 _Priority, bool _bParams)
{
	// A slot without a key frame has nothing to draw at the current time.
	if (!ms_lpSurfaceKeys[_iSlot])
		return;
	// The model's colour modulates the layers (with flag 0x1000) and its converted
	// lights light them.
	CXR_RenderSurfExtParam Params;
	Params.m_Color = ms_Color;
	Params.m_pLights = ms_pLights;
	Params.m_nLights = ms_nLights;
	// Without parameters neither the model's colour nor the converted lights reach the surface
	// renderer. The per-pixel path calls it that way, since its light comes from the passes per
	// light.
	CXR_Util::Render_Surface(_Flags, ms_lpSurfaces[_iSlot], ms_lpSurfaceKeys[_iSlot], ms_pEngine, ms_pVBM,
		&ms_LightMatInv, nullptr, ms_pVBMatrix, &ms_VB, _Priority, 0.0001f, _bParams ? &Params : nullptr);
}

// Queues the per-pixel version of a cluster: the light passes with their shadow volumes, then the
// depth pass, then the surface layers. It works on arrays in memory and needs tangents, so it
// returns at once without them.
void CXR_Model_TriangleMesh::Cluster_RenderUnified(CTM_Cluster* _pC)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_RenderUnified, MODEL_TRIMESH);
	if (!ms_pTangU || !ms_pTangV || !ms_pV)
		return;
	CXR_VBManager* pVBM = ms_pVBM;
	if (!ms_pAnimState->m_lpSurfaces[0])
		SetSurfaceSlot(0, GetClusterSurface(_pC));
	ms_VB.m_nV = TM_RecordCount(_pC, _pC->GetNumVertices(), "vertices");
	ms_VB.m_pV = ms_pV;
	ms_VB.m_pTV[0] = reinterpret_cast<fp32*>(ms_pTV);
	ms_VB.m_nTVComp[0] = ms_pTV ? 2 : 0;
	ms_VB.Render_IndexedPrimitives(_pC->GetPrimitives(), _pC->GetNumPrimitives());

	// Per light its per-pixel pass through the shader, then its shadow volume. A render
	// context that cannot run the shader gets the shadow volumes only.
	CXR_Shader Shader;
	bool bShader = ms_pEngine && ms_lpSurfaces[0];
	if (bShader)
	{
		try
		{
			Shader.Create(ms_pEngine);
		}
		catch (CCException&)
		{
			bShader = false;
		}
	}
	for (CXR_Light* pLight = ms_spWLS ? ms_spWLS->GetFirst() : nullptr; pLight; pLight = pLight->m_pNext)
	{
		// When there is no shader or no memory for the record, only the light's own pass is
		// dropped; its shadow volume is still made.
		CXR_VertexBuffer* pVB = bShader ? pVBM->Alloc_VB() : nullptr;
		if (pVB)
		{
			pVB->m_nV = ms_VB.m_nV;
			pVB->m_pV = ms_pV;
			pVB->m_pN = ms_pN;
			// For the shader the texture coordinates are in set 1 and the two tangent vectors,
			// three components each, in sets 2 and 3. Set 0 is left unset.
			pVB->m_pTV[1] = reinterpret_cast<fp32*>(ms_pTV);
			pVB->m_nTVComp[1] = ms_pTV ? 2 : 0;
			pVB->m_pTV[2] = reinterpret_cast<fp32*>(ms_pTangU);
			pVB->m_nTVComp[2] = 3;
			pVB->m_pTV[3] = reinterpret_cast<fp32*>(ms_pTangV);
			pVB->m_nTVComp[3] = 3;
			pVB->m_Color = CPixel32(0xffffffff);
			pVB->Render_IndexedPrimitives(_pC->GetPrimitives(), _pC->GetNumPrimitives());
			pVB->m_pTransform[0] = ms_pVBMatrix;
			Shader.RenderLight(pLight, pVB, ms_lpSurfaces[0]);
		}
		// The light's position must be in the same space as ms_pV. OnRender sees to that by
		// calling Optimize with the lighting matrix whenever this path is on.
		Cluster_RenderProjection(_pC, pLight->m_TransformedPos, pLight);
	}

	// The depth pass.
	{
		CXR_VertexBuffer* pVB = pVBM->Alloc_VB();
		CRC_Attributes* pA = pVB ? AllocDefaultAttrib(pVBM, ms_pEngine) : nullptr;
		if (!pA)
			return;
		pA->m_Flags |= 0x804;
		pVB->m_pAttrib = pA;
		pVB->m_nV = ms_VB.m_nV;
		pVB->m_pV = ms_pV;
		// The depth pass also carries the ambient colour from the engine, or 0 without an engine.
		pVB->m_Color = CPixel32(uint32(ms_pEngine ? ms_pEngine->GetVar(XR_ENGINE_UNIFIED_AMBIENCE) : 0));
		pVB->m_Priority = -20.0f;
		pVB->Render_IndexedPrimitives(_pC->GetPrimitives(), _pC->GetNumPrimitives());
		pVB->m_pTransform[0] = ms_pVBMatrix;
		pVBM->AddVB(pVB);
	}

	CXW_Surface* pSurf0 = ms_lpSurfaces[0];
	if (!pSurf0)
		return;
	ms_VB.m_pN = ms_pN;
	fp32 Priority = pSurf0->m_DrawOrder * 0.001f + ms_RenderInfo.m_BasePriority_Opaque + 5.0f;
	for (int s = (m_ModeFlags & CTM_MODE_OWNSURFACE) ? 0 : 1; s < CTM_MAXSURFACESLOTS && ms_lpSurfaces[s]; s++)
	{
		if (m_RenderFlags & CTM_RFLAGS_EDGES)
			AddEdgeLines(_pC);
		// The layers are lifted by 8192, far from the depth pass at -20: with base 0 and draw
		// order 0 the first one gets 8197.
		if (!(m_RenderFlags & CTM_RFLAGS_NOSURFACES))
			RenderSurfacePass(s, 0xa80, Priority + 8192.0f, false);
		Priority += 0.001f;
	}
}

// Draws the cluster in one colour with a white texture, without lights or surface layers. OnRender
// uses it for the silhouette, where the surface slots have not been set up.
void CXR_Model_TriangleMesh::Cluster_RenderSingleColor(CTM_Cluster* _pC, CPixel32 _Color)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_RenderSingleColor, MODEL_TRIMESH);
	CXR_VBManager* pVBM = ms_pVBM;
	CXR_VertexBuffer* pVB = pVBM->Alloc_VB();
	CRC_Attributes* pA = pVB ? AllocDefaultAttrib(pVBM, ms_pEngine) : nullptr;
	if (!pA)
		return;
	// The colour is not applied to a registered buffer, so anything but white is reported.
	if (ms_bVBIDs && uint32(_Color) != 0xffffffff)
		ConsoleWriteL("\xA7" "cf80WARNING: (CXR_Model_TriangleMesh::Cluster_RenderSingleColor) HW Color != 0xffffffff");
	SetClusterGeometry(*pVB, _pC, (m_ModeFlags & CTM_MODE_PRIMITIVES) != 0, ms_bVBIDs != 0, ms_pV, ms_pTV,
		ms_pMatrixPalette, ms_nMatrixPalette);
	if (!ms_bVBIDs)
		pVB->m_Color = _Color;
	CTextureContext* pTC = ms_pEngine ? ms_pEngine->GetTC() : nullptr;
	pA->Attrib_TextureID(0, pTC ? pTC->GetTextureID("Z_WHITE") : 0);
	pVB->m_pAttrib = pA;
	pVB->m_pTransform[0] = ms_pVBMatrix;
	pVB->m_Priority = 0.0f;
	pVBM->AddVB(pVB);
}

// ---------------------------------------------------------------------------------
// Collision-solid display
// ---------------------------------------------------------------------------------
void CXR_Model_TriangleMesh::RenderSolids(CRenderContext* _pRC, const CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	// The display solids are built on first use and then kept. Later changes to m_lSolids show
	// only once this list has been emptied.
	if (!m_lspDisplaySolids.Len() && m_lSolids.Len())
	{
		m_lspDisplaySolids.SetLen(m_lSolids.Len());
		for (int i = 0; i < m_lSolids.Len(); i++)
		{
			const CXR_ThinSolid& S = m_lSolids[i];
			TPtr<CSolid> spSolid = new CSolid;
			for (int p = 0; p < S.m_lPlanes.Len(); p++)
			{
				const CPlane3Dfp32& P = S.m_lPlanes[p];
				spSolid->AddPlane(CPlane3Dfp64(CVec3Dfp64(P.n.x, P.n.y, P.n.z), P.d));
			}
			try
			{
				spSolid->UpdateMesh();
			}
			catch (CCException&)
			{
				// A solid whose planes do not make a mesh has no faces and is not drawn.
			}
			LogToSystemLog(CStr("Solid %d, Planes %d, Final faces %d", i, S.m_lPlanes.Len(), spSolid->m_lspFaces.Len()));
			// Stored even when it has no faces, so that index i means the same solid in both
			// lists.
			m_lspDisplaySolids[i] = spSolid;
		}
	}
	if (!_pRC)
		return;
	// The skeleton of the animation state goes first, then the model's default one. If the one
	// chosen has no matrices, the solids are placed with the model transform.
	const CXR_SkeletonInstance* pInst = _pAnimState ? _pAnimState->m_pSkeletonInst : nullptr;
	if (!pInst)
		pInst = m_spDefaultSkelInstance;
	if (pInst && !pInst->m_pBoneTransform)
		pInst = nullptr;
	static const uint32 s_lTens[5] = {0xff002020, 0xff002080, 0xff0080ff, 0xff00ff80, 0xff00ffff};
	static const uint32 s_lOnes[4] = {0x800000, 0x400000, 0xa00000, 0xff0000};
	for (int i = 0; i < m_lspDisplaySolids.Len() && i < m_lSolids.Len(); i++)
	{
		CSolid* pSolid = m_lspDisplaySolids[i];
		if (!pSolid || !pSolid->m_lspFaces.Len())
			continue;
		const int t = m_lSolids[i].m_Field2;
		// The tens digit picks the base colour and the ones digit adds red bits. For 23,
		// 0xff0080ff combined with 0xff0000 gives 0xffff80ff. From 50 up the base is white, and
		// ones digits from 4 up add nothing. The value must not be negative, since both digits
		// index tables.
		uint32 Color = (t / 10 < 5) ? s_lTens[t / 10] : 0xffffffff;
		if (t % 10 < 4)
			Color |= s_lOnes[t % 10];
		const int iNode = m_lSolids[i].m_iNode;
		// The bone matrix replaces the model transform and is not combined with it, since it
		// already leads to world space. A node beyond the skeleton's matrices falls back to the
		// model transform.
		const CMat4Dfp32& M = (pInst && iNode < pInst->m_nBoneTransform) ? pInst->m_pBoneTransform[iNode] : _WMat;
		pSolid->RenderWireVisible(_pRC, M, _VMat, CPixel32(Color));
	}
}
