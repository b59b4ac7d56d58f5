// The render queues of the BSP model. A frame never draws a face by itself: visible
// faces go into the face queue of their vertex buffer, precomputed face groups and
// spline faces are referenced in the buffer's batch stream, and at fixed points of the
// frame the queues are drained into the engine's vertex-buffer manager:
//
//   VB_RenderFaceQueues  queued faces -> references (unlit) or direct draws (lit)
//   VB_Flush             each batch stream -> one frame vertex buffer in its render queue
//   VB_RenderQueues      each render queue -> one surface call for its whole chain
//
// A reference is the render core's nesting entry: the stream is named by its index in
// a sub-stream table kept beside the batch stream, so a full 64-bit address never has
// to fit two 16-bit words. Everything drawn lives in the manager's frame heap.
#include "WBSPModel.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"
#include "XREngine.h"
#include "XRLight.h"
#include "XRAnimState.h"
#include "XRUtil.h"
#include "WBSPBatch.h"
#include "WBSPPrim.h"

#include <algorithm>

using NBSPBatch::AddReference;
using NBSPBatch::kMaxStreamWords;

namespace
{
// Face masks are 16 bits wide, so bit l stands for dynamic light l and RenderLightPasses stops at
// this count however many lights the world state has.
enum
{
	kMaxFaceLights = 16, // dynamic-light masks of faces hold lights 0-15
};

// The render-surface flags every BSP surface call starts from.
inline int BaseSurfaceFlags()
{
	int Flags = RENDERSURFACE_M2VALLOCATED | RENDERSURFACE_VERTEXFOG; // 0x280
	if (CXR_Model_BSP::ms_RenderState.m_Options & BSP_RENDEROPT_SURFFLAG4)
		Flags |= RENDERSURFACE_NOLIGHTING;
	return Flags;
}

bool IsLightVolumeLit(const CXR_AnimStateRec* _pAnimState)
{
	return _pAnimState && _pAnimState->m_AnimAttr0 > 0.0f;
}
} // namespace

// ---------------------------------------------------------------------------------
// Clearing
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::VB_ClearQueues()
{
	// Dropping the heads is enough, because the chained buffers come from the frame heap and are
	// not owned here. VB_RenderQueues leaves the heads set, so this has to run before that heap is
	// reused, or the next VB_AddToQueue would link onto a stale buffer.
	for (int q = 0; q < m_lVBQueues.Len(); q++)
		m_lVBQueues[q].m_pVBHead = nullptr;
}

void CXR_Model_BSP::ClearFaceQueues()
{
	for (int q = 0; q < m_lVBFaceQueues.Len(); q++)
	{
		// Zeroing the counts keeps m_pQueue's storage for the next fill. VB_RenderFaceQueues does
		// not reset them itself, so faces left here would be drawn again.
		m_lVBFaceQueues[q].m_nElem = 0;
		m_lVBFaceQueues[q].m_nElem2 = 0;
	}
}

// ---------------------------------------------------------------------------------
// Batch streams
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::VB_AddPrimitives(int _iVB, const uint16* _piPrim, int _nPrim)
{
	// The usual case first: a stream the length word can say, into a batch stream that
	// has room.
	if (_nPrim > 1 && _nPrim <= kMaxStreamWords)
	{
		CBSP_VBInfo& Info = *m_lspVBInfo[_iVB];
		if (NBSPBatch::CanAddReference(Info, _nPrim))
		{
			AddReference(Info, _piPrim, _nPrim);
			return;
		}
	}
	// Reached for a batch without a stream yet, a full one, or a length out of range; the slow
	// path repeats the tests itself and does not rely on those above.
	VB_AddPrimitivesChecked(_iVB, _piPrim, _nPrim);
}

// Every case of VB_AddPrimitives: the checks, the batch stream's first allocation of the
// frame and the full batch.
[[gnu::noinline]] void CXR_Model_BSP::VB_AddPrimitivesChecked(int _iVB, const uint16* _piPrim, int _nPrim)
{
	if (_nPrim <= 1)
		MRTC_AssertReport("?!");
	if (_nPrim > kMaxStreamWords)
	{
		// The length word cannot say it; the callers split their streams below this.
		MRTC_AssertReport("?!");
		return;
	}
	CBSP_VBInfo& Info = *m_lspVBInfo[_iVB];
	if (!Info.m_piPrim)
	{
		// Without a manager or any capacity the primitives are dropped silently, and the batch
		// stays unallocated.
		if (!ms_pVBM || Info.m_MaxPrim <= 0)
			return;
		// One word more than the capacity, so the end word always fits.
		uint16* piPrim = ms_pVBM->Alloc_Int16(Info.m_MaxPrim + 1);
		// One table slot per reference the stream can hold: with a reference length of 4, a
		// capacity of 4000 words gives 1000 slots. A capacity shorter than one reference still
		// asks for one slot.
		const int nSub = std::max(1, Info.m_MaxPrim / BSP_VBPRIM_REFLEN);
		CRC_PrimSubStream* pSub = piPrim ? (CRC_PrimSubStream*)ms_pVBM->Alloc(int(sizeof(CRC_PrimSubStream)) * nSub) : nullptr;
		if (!piPrim || !pSub)
			return;
		// Both pointers are set only once both allocations have succeeded, so a non-null m_piPrim
		// also means that the table exists. After a failure the next call tries again.
		Info.m_piPrim = piPrim;
		Info.m_pPrimSubStreams = pSub;
		Info.m_nPrim = 0;
	}
	// A full batch loses this reference but keeps the ones it has. The space needed is that of one
	// reference, whatever the length of the stream it names.
	if (Info.m_nPrim + BSP_VBPRIM_REFLEN > Info.m_MaxPrim)
	{
		ConsoleWrite(CStr("(CXR_Model_BSP2::VB_AddPrimitives) Insufficient primitive space. %d+%d > %d", Info.m_nPrim,
			_nPrim, Info.m_MaxPrim));
		return;
	}
	// The stream grows by one reference length at a time, so the division gives the reference's
	// ordinal: with a length of 4, word 12 belongs to table slot 3.
	const int iSub = Info.m_nPrim / BSP_VBPRIM_REFLEN;
	// The table keeps the pointer and not a copy, so the words behind _piPrim must live until the
	// frame's buffers have been rendered.
	Info.m_pPrimSubStreams[iSub].m_piPrim = _piPrim;
	Info.m_pPrimSubStreams[iSub].m_nPrim = uint32(_nPrim);
	uint16* pRef = Info.m_piPrim + Info.m_nPrim;
	pRef[0] = uint16(NBSPBatch::kRefHeader);
	// The index is split into a low and a high word: slot 70000 is stored as 4464 and 1, since 1 *
	// 65536 + 4464 = 70000.
	pRef[1] = uint16(iSub & 0xFFFF);
	pRef[2] = uint16(uint32(iSub) >> 16);
	pRef[3] = uint16(_nPrim);
	Info.m_nPrim += BSP_VBPRIM_REFLEN;
}

// Turns a face list into an indexed triangle stream in the frame heap and references it in the
// buffer's batch. It must run before VB_Flush, which hands the batch over and resets it.
void CXR_Model_BSP::VB_Tesselate(int _iVB, const uint16* _piFaces, int _nFaces)
{
	if (_nFaces <= 0)
		return;
	int nV = 0, nPrim = 0;
	RenderGetPrimCount(_piFaces, _nFaces, nV, nPrim);
	if (nPrim > kMaxStreamWords && _nFaces > 1)
	{
		// Too long for one reference: two halves, each referenced on its own.
		const int nHalf = _nFaces / 2;
		// Seven faces become three and four, and each half is counted again and split further if
		// needed. The recursion ends at a single face, and if that is still too long
		// VB_AddPrimitives rejects it.
		VB_Tesselate(_iVB, _piFaces, nHalf);
		VB_Tesselate(_iVB, _piFaces + nHalf, _nFaces - nHalf);
		return;
	}
	uint16* piPrim = ms_pVBM ? ms_pVBM->Alloc_Int16(nPrim) : nullptr;
	if (!piPrim)
		return;
	// The array was sized from the counting pass, so the writer has to produce exactly that many
	// words; a different result means the two disagree about the faces.
	const int nWritten = RenderTesselatePrim(_piFaces, _nFaces, piPrim);
	if (nWritten <= 0 || nWritten != nPrim)
		MRTC_AssertReport("!");
	VB_AddPrimitives(_iVB, piPrim, nPrim);
}

// Chains a frame buffer into a render queue in constant time by inserting it behind the head. The
// head stays the first buffer added, so adding A, B, C gives the chain A, C, B and not the order
// of arrival.
void CXR_Model_BSP::VB_AddToQueue(int _iVBQueue, CXR_VertexBuffer* _pVB)
{
	CBSP_VBQueue& Queue = m_lVBQueues[_iVBQueue];
	if (!Queue.m_pVBHead)
	{
		Queue.m_pVBHead = _pVB;
		return;
	}
	_pVB->m_pNextVB = Queue.m_pVBHead->m_pNextVB;
	Queue.m_pVBHead->m_pNextVB = _pVB;
}

// Closes the batch streams and moves them to the render queues. It belongs after the last
// VB_AddPrimitives of the frame and before VB_RenderQueues, which draws the chains built here.
void CXR_Model_BSP::VB_Flush()
{
	for (int b = 0; b < m_lspVBInfo.Len(); b++)
	{
		CBSP_VBInfo& Info = *m_lspVBInfo[b];
		uint16* piPrim = Info.m_piPrim;
		const int nPrim = Info.m_nPrim;
		const CRC_PrimSubStream* pSub = Info.m_pPrimSubStreams;
		// Reset first: the heap is emptied with the frame, so no pointer into it may
		// survive to the next one, whatever happens below.
		Info.m_piPrim = nullptr;
		Info.m_pPrimSubStreams = nullptr;
		Info.m_nPrim = 0;
		if (!piPrim || !nPrim)
			continue;
		// If no buffer can be had, this batch is lost for the frame; its state has already been
		// reset, so the next frame starts normally.
		CXR_VertexBuffer* pVB = ms_pVBM ? ms_pVBM->Alloc_VB() : nullptr;
		if (!pVB)
			continue;
		VB_CopyGeometry(b, pVB);
		if (nPrim <= 1 || piPrim[0] == BSP_PRIM_END)
			MRTC_AssertReport("?!");
		// The stream was allocated one word longer than its capacity, so this index is valid even
		// for a completely full batch. The end word is counted in the length passed on.
		piPrim[nPrim] = BSP_PRIM_END;
		pVB->Render_IndexedPrimitives(piPrim, nPrim + 1);
		pVB->m_pPrimSubStreams = pSub;
		// Only the slots in use are announced: 12 words at a reference length of 4 make 3
		// sub-streams.
		pVB->m_nPrimSubStreams = uint32(nPrim / BSP_VBPRIM_REFLEN);
		VB_AddToQueue(Info.GetVBQueue(), pVB);
	}
}

// Gives a frame buffer its vertices either by the ID of a prepared buffer or by pointers into the
// model's own arrays. The arrays are not copied, so they must stay unchanged until the buffer is
// drawn. Indices are added separately by the caller.
void CXR_Model_BSP::VB_CopyGeometry(int _iVB, CXR_VertexBuffer* _pVB)
{
	const CBSP_VBInfo& Info = *m_lspVBInfo[_iVB];
	_pVB->m_Flags |= CXR_VBFLAGS_PARTIALVERTEXUSE;
	// With an ID in use the array pointers are left untouched; IDs of zero or less count as none.
	if (ms_bUseVBIDs && Info.m_VBID > 0)
	{
		_pVB->m_VBID = uint16(Info.m_VBID);
		return;
	}
	CBSP_VertexBuffer* pBuffer = GetVertexBuffer(_iVB);
	_pVB->m_VBID = 0;
	_pVB->m_nV = uint16(pBuffer->m_lV.Len());
	_pVB->m_pV = pBuffer->m_lV.GetBasePtr();
	_pVB->m_pN = pBuffer->m_lN.Len() ? pBuffer->m_lN.GetBasePtr() : nullptr;
	_pVB->m_pCol = pBuffer->m_lCol.Len() ? pBuffer->m_lCol.GetBasePtr() : nullptr;
	fp32* pTV1 = pBuffer->m_lTV1.Len() ? &pBuffer->m_lTV1[0].k[0] : nullptr;
	// A buffer without a second texture coordinate set uses the first one for both channels.
	fp32* pTV2 = pBuffer->m_lTV2.Len() ? &pBuffer->m_lTV2[0].k[0] : pTV1;
	_pVB->m_pTV[0] = pTV1;
	_pVB->m_pTV[1] = pTV2;
	_pVB->m_nTVComp[0] = pTV1 ? 2 : 0;
	_pVB->m_nTVComp[1] = pTV2 ? 2 : 0;
	// The tangent vectors travel as texture channels 2 and 3, with three components instead of
	// two.
	fp32* pTangU = pBuffer->m_lTangU.Len() ? &pBuffer->m_lTangU[0].k[0] : nullptr;
	fp32* pTangV = pBuffer->m_lTangV.Len() ? &pBuffer->m_lTangV[0].k[0] : nullptr;
	_pVB->m_pTV[2] = pTangU;
	_pVB->m_pTV[3] = pTangV;
	_pVB->m_nTVComp[2] = pTangU ? 3 : 0;
	_pVB->m_nTVComp[3] = pTangV ? 3 : 0;
}

// ---------------------------------------------------------------------------------
// Surface calls
// ---------------------------------------------------------------------------------
CXW_SurfaceKeyFrame* CXR_Model_BSP::GetSurfaceKeyFrame(CXW_Surface* _pSurf, CXW_SurfaceKeyFrame* _pScratch)
{
	if (!ms_pAnimState)
		return _pSurf->GetBaseFrame();
	// The surface's controller chooses which of the animation state's two sequence and time pairs
	// drives it; any non-zero controller means the second.
	const bool bSecond = _pSurf->m_iController != 0;
	const int iSeq = bSecond ? ms_pAnimState->m_Anim1 : ms_pAnimState->m_Anim0;
	const fp32 Time = bSecond ? ms_pAnimState->m_AnimTime1 : ms_pAnimState->m_AnimTime0;
	// Without a scratch frame the shared ms_TmpKeyFrame is used, so the result may be overwritten
	// by the next such call. Callers that need several frames at once, like the overlays, pass
	// their own.
	return _pSurf->GetFrame(iSeq, Time, _pScratch ? _pScratch : &ms_TmpKeyFrame);
}

// Called once a draw no longer needs its key frame, so that the shared one holds no textures over
// to the next surface.
void CXR_Model_BSP::EmptyTmpKeyFrame()
{
	ms_TmpKeyFrame.m_lTextures.Clear();
}

void CXR_Model_BSP::RenderSurface(CXW_Surface* _pSurf, CXW_SurfaceKeyFrame* _pKey, CXR_VertexBuffer* _pVB,
	int _TextureIDLightMap, bool _bLit)
{
	int Flags = BaseSurfaceFlags();
	if (_bLit)
		Flags |= RENDERSURFACE_SEPARATELIGHTING;
	fp32 Priority = ms_BasePriority_Opaque;
	// Here an alpha of 254 is already translucent, which moves even an opaque surface to the
	// transparent priority and turns colour modulation on.
	const bool bTranslucent = ms_ModelColor.GetA() < 255;
	if ((_pSurf->m_Flags & XW_SURFFLAGS_TRANSPARENT) || bTranslucent)
		Priority = ms_BasePriority_Transparent;
	if (bTranslucent)
		Flags |= RENDERSURFACE_MODULATECOLOR;
	CXR_RenderSurfExtParam Params;
	Params.m_TextureIDLightMap = _TextureIDLightMap;
	Params.m_Color = ms_ModelColor;
	CXR_Util::Render_Surface(Flags, _pSurf, _pKey, ms_pEngine, ms_pVBM, ms_pWMat, ms_pVMat, ms_pVBMatrix, _pVB,
		Priority, 0.0001f, &Params);
}

// A negative or too large index and an empty slot give 0, the same value VB_RenderQueues passes
// when light volumes replace the light map.
int CXR_Model_BSP::GetClusterTextureID(int _iCluster) const
{
	if (_iCluster < 0 || _iCluster >= m_lspLMClusters.Len() || !m_lspLMClusters[_iCluster])
		return 0;
	return m_lspLMClusters[_iCluster]->m_TextureID;
}

void CXR_Model_BSP::VB_RenderFaces(int _iVB, const uint16* _piFaces, int _nFaces, CXW_Surface* _pSurf, bool _bLit)
{
	if (_nFaces <= 0 || !_pSurf || (_pSurf->m_Flags & XW_SURFFLAGS_INVISIBLE))
		return;
	ms_nStatSurfaces++;
	ms_pCurSurface = _pSurf;
	CXW_SurfaceKeyFrame* pKey = GetSurfaceKeyFrame(_pSurf);

	int TextureID = 0;
	// The first face decides the light map of the whole call, so the faces passed together should
	// share one cluster.
	const CBSP_Face& First = m_lFaces[_piFaces[0]];
	if ((First.m_Flags & XW_FACE_LIGHTMAP) && First.m_iLightInfo < uint32(m_lLightMapInfo.Len()))
		TextureID = GetClusterTextureID(m_lLightMapInfo[First.m_iLightInfo].m_iCluster);

	CXR_VertexBuffer VB;
	VB_CopyGeometry(_iVB, &VB);
	if (ms_pVBM && RenderTesselateVBPrim(_piFaces, _nFaces, ms_pVBM, &VB))
		RenderSurface(_pSurf, pKey, &VB, TextureID, _bLit);
	EmptyTmpKeyFrame();
}

// ---------------------------------------------------------------------------------
// Draining
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::VB_RenderFaceQueues()
{
	MSCOPE(VB_RenderFaceQueues, XR_BSPMODEL);
	BeginSpan(ms_Time_VB);
	uint16 liUnlit[BSP_FACEQUEUE_BATCH];
	uint16 liLit[BSP_FACEQUEUE_BATCH];
	uint16 liLight[BSP_FACEQUEUE_BATCH];
	// An empty mask list leaves this null, but nMasks is then 0 and the test below does not read
	// it.
	const uint16* piMasks = m_liTagFaces.Len() ? m_liTagFaces.GetBasePtr() : nullptr;
	const int nMasks = m_liTagFaces.Len();
	const int nVB = std::min(m_lVBFaceQueues.Len(), m_lspVBInfo.Len());
	for (int b = 0; b < nVB; b++)
	{
		const CBSP_VBFaceQueue& Queue = m_lVBFaceQueues[b];
		// Each round handles at most one batch, which bounds the stack arrays: with a batch of
		// 256, a queue of 600 faces is handled as 256, 256 and 88.
		for (int i0 = 0; i0 < Queue.m_nElem; i0 += BSP_FACEQUEUE_BATCH)
		{
			const int n = std::min(int(BSP_FACEQUEUE_BATCH), Queue.m_nElem - i0);
			int nUnlit = 0, nLit = 0;
			uint32 LitMask = 0;
			for (int i = 0; i < n; i++)
			{
				const uint16 iFace = Queue.m_pQueue[i0 + i];
				// Faces past the end of the mask list count as unlit.
				const uint16 Mask = (iFace < nMasks) ? piMasks[iFace] : 0;
				if (Mask)
				{
					liLit[nLit++] = iFace;
					LitMask |= Mask;
				}
				else
					liUnlit[nUnlit++] = iFace;
			}
			// Unlit faces only join the batch stream here and are drawn after VB_Flush; lit ones
			// are drawn at once, first with their surface and then once per light.
			VB_Tesselate(b, liUnlit, nUnlit);
			if (!nLit)
				continue;

			CXW_Surface* pSurfBase = m_lspSurfaces[int(m_lspVBInfo[b]->m_iSurface & 0xFFFF)];
			CXW_Surface* pSurf = pSurfBase->GetSurface(ms_SurfOptions, ms_SurfCaps);
			VB_RenderFaces(b, liLit, nLit, pSurf, true);
			// The light passes receive the base surface, not the variant chosen for the first
			// draw. The scratch array is as long as a batch, so a light's subset always fits.
			RenderLightPasses(b, liLit, nLit, LitMask, pSurfBase, liLight);
		}
	}
	EndSpan(ms_Time_VB);
}

void CXR_Model_BSP::RenderLightPasses(int _iVB, const uint16* _piLit, int _nLit, uint32 _LitMask,
	CXW_Surface* _pSurf, uint16* _piScratch)
{
	if (!ms_spWLS || !ms_pVBM)
		return;
	const int nLights = std::min(ms_spWLS->GetNumDynamic(), int(kMaxFaceLights));
	// Without a render context two texture units are assumed, which is just enough for the
	// multitexture path below.
	const int nTexUnits = ms_pRender ? ms_pRender->Attrib_GlobalGetVar(CRC_GLOBALVAR_LEVEL) : 2;
	const bool bProgrammable = (ms_RenderCaps & BSP_RENDERCAPS_LIGHTPASSES) != 0;
	for (int l = 0; l < nLights; l++)
	{
		const uint32 Bit = 1u << l;
		// The combined mask saves scanning for lights that touch no face: masks 1 and 4 combine to
		// 5, so light 1 is skipped.
		if (!(_LitMask & Bit))
			continue;
		int nF = 0;
		for (int i = 0; i < _nLit; i++)
			if (m_liTagFaces[_piLit[i]] & Bit)
				_piScratch[nF++] = _piLit[i];
		if (!nF)
			continue;
		CXR_VertexBuffer* pVB = ms_pVBM->Alloc_VB();
		if (!pVB)
			continue;
		pVB->m_pTransform[0] = ms_pVBMatrix;
		if (nTexUnits < 2 && !bProgrammable)
			continue;
		VB_CopyGeometry(_iVB, pVB);
		if (!RenderTesselateVBPrim(_piScratch, nF, ms_pVBM, pVB))
			continue;
		const CXR_Light& Light = ms_spWLS->m_lDynamic[l];
		// The hundredth per light keeps the passes in light order. Light 3 gets the opaque
		// priority - 0.97, or + 9.03 with flag 0x40 set.
		pVB->m_Priority = ms_BasePriority_Opaque + fp32(l) * 0.01f + ((Light.m_Flags & 0x40) ? 9.0f : -1.0f);
		const bool bPass = bProgrammable ? Light_RenderPasses(pVB, l, Light, _pSurf)
										 : Light_ProjectDynamic_MultiTexture(ms_pVBM, pVB, l, Light);
		if (!bPass)
			continue;
		// The buffer is submitted only after the pass setup has succeeded; until then it is merely
		// an unused allocation in the frame heap.
		ms_pVBM->AddVB(pVB);
	}
}

void CXR_Model_BSP::VB_RenderQueues()
{
	MSCOPE(VB_RenderQueues, XR_BSPMODEL);
	BeginSpan(ms_Time_Surf);
	CXR_RenderSurfExtParam Params;
	Params.m_TextureIDLightMap = 0;
	Params.m_Color = CPixel32(0xFFFFFFFF);
	// With light volumes the queues are lit by the converted light list, and their light map is
	// switched off further down.
	const bool bLightVolume = IsLightVolumeLit(ms_pAnimState);
	if (bLightVolume && ms_spWLS && ms_pVBM)
	{
		CRC_Light* pLights = nullptr;
		const int nLights = CXR_WorldLightState::ConvertWLSToCRCLight(*ms_spWLS, *ms_pVBM, pLights,
			ms_pEngine ? ms_pEngine->GetLightScale() : 1.0f);
		Params.m_pLights = pLights;
		// A failed conversion leaves a null list, so the count is forced to 0 to match.
		Params.m_nLights = pLights ? nLights : 0;
	}

	// Overlay surfaces of the animation state, with their key frames of this frame.
	static CXW_SurfaceKeyFrame s_lOverlayKeyFrames[4];
	CXW_Surface* lpOverlays[4] = {nullptr, nullptr, nullptr, nullptr};
	int nOverlays = 0;
	for (int i = 0; i < 4; i++)
	{
		ms_lpOverlayKeys[i] = nullptr;
		CXW_Surface* pOverlay = ms_pAnimState ? ms_pAnimState->m_lpSurfaces[i] : nullptr;
		if (!pOverlay)
			continue;
		pOverlay = pOverlay->GetSurface(ms_SurfOptions, ms_SurfCaps);
		lpOverlays[i] = pOverlay;
		ms_lpOverlayKeys[i] = GetSurfaceKeyFrame(pOverlay, &s_lOverlayKeyFrames[i]);
		// This is the last used slot plus one, not a count: overlays in slots 0 and 2 give 3, and
		// the drawing loop skips the hole.
		nOverlays = i + 1;
	}

	const int BaseFlags = BaseSurfaceFlags();
	for (int q = 0; q < m_lVBQueues.Len(); q++)
	{
		const CBSP_VBQueue& Queue = m_lVBQueues[q];
		if (!Queue.m_pVBHead)
			continue;
		CXW_Surface* pSurf = m_lspSurfaces[Queue.m_iSurface]->GetSurface(ms_SurfOptions, ms_SurfCaps);
		if (!pSurf || (pSurf->m_Flags & XW_SURFFLAGS_INVISIBLE))
			continue;
		int Flags = BaseFlags;
		Params.m_TextureIDLightMap = bLightVolume ? 0 : GetClusterTextureID(Queue.m_iCluster);
		Params.m_Color = ms_ModelColor;
		// Alpha 240 and above is drawn as opaque here, while RenderSurface draws the line at 255.
		const bool bTranslucent = ms_ModelColor.GetA() < 240;
		if (bTranslucent)
			Flags |= RENDERSURFACE_MODULATECOLOR;
		auto Draw = [&](CXW_Surface* _pS, CXW_SurfaceKeyFrame* _pKey) {
			const bool bTransparent = bTranslucent || (_pS->m_Flags & XW_SURFFLAGS_TRANSPARENT);
			CXR_Util::Render_Surface(Flags, _pS, _pKey, ms_pEngine, ms_pVBM, ms_pWMat, ms_pVMat, ms_pVBMatrix,
				Queue.m_pVBHead, bTransparent ? ms_BasePriority_Transparent : ms_BasePriority_Opaque,
				bTransparent ? 0.0001f : 1.0f, &Params);
		};
		// An overlay in slot 0 replaces the surface itself; those in the other slots are drawn in
		// addition to it.
		if (!lpOverlays[0])
			Draw(pSurf, GetSurfaceKeyFrame(pSurf));
		for (int i = 0; i < nOverlays; i++)
			if (lpOverlays[i])
				Draw(lpOverlays[i], ms_lpOverlayKeys[i]);
		// Only the shared key frame is emptied. The overlay frames were computed once above and
		// serve every queue of this call.
		EmptyTmpKeyFrame();
	}
	EndSpan(ms_Time_Surf);
}
