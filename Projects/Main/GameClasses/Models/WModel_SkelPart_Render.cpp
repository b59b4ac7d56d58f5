// The skeleton-particle model: creation, the per-render setup, and the batch stages
// that turn the instance's particle records into quads.
#include "WModel_SkelPart.h"
#include "WModel_SkelPartInstance.h"

#include "BatchOps.h"
#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XRSkeleton.h"
#include "XRUtil.h"

#include <climits>
#include <cmath>

namespace
{
// The negated test sends NaN to 0 as well, since a NaN fails _x > 0.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }
fp32 Lerp(fp32 _a, fp32 _b, fp32 _t) { return _a + (_b - _a) * _t; }

CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	CVec3Dfp32 c;
	_a.CrossProduct(_b, c);
	return c;
}

// _v / |_v|; a zero vector stays zero.
CVec3Dfp32 SafeNormal(const CVec3Dfp32& _v)
{
	const fp32 l = _v.Length();
	return (l > 0.0f) ? _v * (1.0f / l) : CVec3Dfp32(0, 0, 0);
}

// Gives null when the registered object is missing or of another type, and the users of the
// pointer test for that.
CWireContainer* FindWires()
{
	return dynamic_cast<CWireContainer*>(
		MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.CLIENT.WIRECONTAINER").Get());
}

// The wire container's state for the length of a scope.
class CWireStateScope
{
	CWireContainer* m_pWires;

public:
	// A null container makes both ends of the scope do nothing, so callers need no test of their
	// own.
	CWireStateScope(CWireContainer* _pWires, int32 _State) : m_pWires(_pWires)
	{
		if (m_pWires)
			m_pWires->PushCategory(_State);
	}
	~CWireStateScope()
	{
		if (m_pWires)
			m_pWires->PopCategory();
	}
	CWireStateScope(const CWireStateScope&) = delete;
	CWireStateScope& operator=(const CWireStateScope&) = delete;
};
// At the end of a render: whether it found a container, and no pointer kept.
class CWireForget
{
	CSkelPartRenderContext& m_C;

public:
	explicit CWireForget(CSkelPartRenderContext& _C) : m_C(_C) {}
	// Runs on whichever way Render is left, early returns included, so the flag and the cleared
	// pointer stay in step.
	~CWireForget()
	{
		m_C.m_bWiresKnown = (m_C.m_pWires != nullptr);
		m_C.m_pWires = nullptr;
	}
	CWireForget(const CWireForget&) = delete;
	CWireForget& operator=(const CWireForget&) = delete;
};
} // namespace

// ---------------------------------------------------------------------------------
// CXR_Model_SkelPart
// ---------------------------------------------------------------------------------
int CXR_Model_SkelPart::GetParam(int _Param)
{
	if (_Param != 12)
		return 0;
	// The key is outside data: the product is limited to the integers before it is
	// truncated.
	const fp32 v = m_Skel.m_FadeOut * 65535.0f;
	// A NaN would pass both range tests below and reach the cast, which is undefined for it.
	if (!(v == v))
		return 0;
	// fp32(INT_MAX) rounds up to 2147483648, so >= also stops that value, which an int cannot
	// hold; the next lower fp32, 2147483520, still converts.
	if (v >= fp32(INT_MAX))
		return INT_MAX;
	if (v <= fp32(INT_MIN))
		return INT_MIN;
	return int(v);
}

TPtr<CXR_ModelInstance> CXR_Model_SkelPart::CreateModelInstance()
{
	return TPtr<CXR_ModelInstance>(new CSkeletonParticlesInstance);
}

void CXR_Model_SkelPart::OnEvalKey(const CRegistry* _pReg)
{
	m_Skel.EvalKey(_pReg->GetThisName(), _pReg->GetThisValue(), this);
}

// The defaults must come before the parsing, or they would overwrite the keys read from _pParam.
// The pool size is judged last, on the finished parameters.
void CXR_Model_SkelPart::OnCreate(const char* _pParam)
{
	m_Params = _pParam;
	m_Skel.SetDefaults(this);
	ParseKeys(_pParam);
	m_Skel.Finalize(this);
	bool bCut = false;
	// Called for the cut flag alone; the returned size is not used here.
	SkelPart_Capacity(m_Skel, &bCut);
	if (bCut)
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_Model_SkelPart) Spawn rate %g x duration %g asks for more than %d "
						  "particles, %d are kept.",
			double(m_Skel.m_SpawnRate), double(m_Skel.m_Duration), int(SKELPART_MAXPARTICLES),
			int(SKELPART_MAXPARTICLES)));
}

// The instance placed in the animation state wins; otherwise the owner's client data slot is used,
// and filled on first use. The result is null without a slot, or when the slot holds an object of
// another type.
CSkeletonParticlesInstance* CXR_Model_SkelPart::GetInstance(const CXR_AnimStateRec* _pAnimState)
{
	CSkeletonParticlesInstance* pInst = dynamic_cast<CSkeletonParticlesInstance*>(_pAnimState->m_spModelInstance.Get());
	if (pInst)
		return pInst;
	if (!_pAnimState->m_pspClientData)
		return nullptr;
	// A reference to the slot, not a copy, so the new instance is stored with the owner and keeps
	// its particles from one render to the next.
	TPtr<CReferenceCount>& spSlot = *_pAnimState->m_pspClientData;
	if (!spSlot)
	{
		// spNew holds the object until the slot has its own reference; the slot's reference then
		// keeps the returned raw pointer valid.
		TPtr<CSkeletonParticlesInstance> spNew = new CSkeletonParticlesInstance;
		spSlot = TPtr<CReferenceCount>(spNew.Get());
		return spNew.Get();
	}
	return dynamic_cast<CSkeletonParticlesInstance*>(spSlot.Get());
}

// Fills the shared context for one render: instance and joint transforms, time and fade, colour,
// camera, vertex builder and surface. False means there is nothing to draw, and Render then skips
// both the update and the drawing.
bool CXR_Model_SkelPart::Init(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_SkelPart::Init", "XR_ENGINE");
	CSkelPartRenderContext& C = CSkelPartRenderContext::Get();
	const CSkeletonParticlesParams& P = m_Skel;
	if (!_pAnimState)
		return false;

	CSkeletonParticlesInstance* pInst;
	{
		MRTC_ProfileScope Scope2("CXR_Model_SkelPart::Init.Instance", "XR_ENGINE");
		CXR_SkeletonInstance* pSkelInst = _pAnimState->m_pSkeletonInst;
		if (!pSkelInst)
			return false;
		pInst = GetInstance(_pAnimState);
		if (!pInst)
			return false;
		// The tree, groups and pool are built once per instance; a failed attempt leaves no
		// skeleton, so this branch is entered again at the next render.
		if (!pInst->HasSkeleton())
		{
			// The skeleton of the posed instance is preferred to the one in the animation state.
			// The cast is needed because Initialize takes a non-const pointer.
			CXR_Skeleton* pSkel = pSkelInst->m_pSkeleton ? pSkelInst->m_pSkeleton : const_cast<CXR_Skeleton*>(_pAnimState->m_pSkeleton);
			if (!pInst->Initialize(&P, pSkel))
				return false;
		}
		// Needed at each render, since attached particles are placed through these transforms; it
		// must follow Initialize, which builds the tree they are matched against.
		if (!pInst->BuildJointHierarchyTransform(pSkelInst))
			return false;
		pInst->m_pContext = &C;
		C.m_pInstance = pInst;
	}

	{
		MRTC_ProfileScope Scope2("CXR_Model_SkelPart::Init.Time", "XR_ENGINE");
		// The offset is added before scaling: offset 1, animation time 3 and scale 2 give t = 8.
		// Both end tests below compare this scaled t.
		const fp32 t = (P.m_TimeOffset + _pAnimState->m_AnimTime0) * P.m_TimeScale;
		const fp32 E = _pAnimState->m_AnimTime1;
		C.m_Time = t;
		C.m_EndTime = E;
		// An end time or model duration of 0 or less sets no limit. A time that is not finite
		// stops here, before it can reach the instance's clocks.
		if (!std::isfinite(t) || (E > 0.0f && t > E) || (P.m_ModelDuration > 0.0f && t > P.m_ModelDuration))
			return false;
		C.m_ModelFade = 1.0f;
		if (P.m_Flags & SKELPART_FADE)
		{
			const fp32 fi = (P.m_ModelFadeIn != 0.0f) ? Clamp01(t / P.m_ModelFadeIn) : 1.0f;
			// Fades out towards the end time _x; without an end or a fade-out time the factor is
			// 1. With an end at 10, a fade-out of 4 and t = 9 it is 0.25.
			auto fo = [&](fp32 _x) {
				return (_x > 0.0f && P.m_ModelFadeOut != 0.0f) ? Clamp01((_x - t) / P.m_ModelFadeOut) : 1.0f;
			};
			const fp32 a = fo(P.m_ModelDuration), b = fo(E);
			// The fade-in takes part in both factors, so it acts squared when no fade-out is
			// lower: t = 1 with a fade-in of 2 gives 0.5 * 0.5 = 0.25.
			C.m_ModelFade = ((fi < a) ? fi : a) * ((fi < b) ? fi : b);
		}
	}

	{
		MRTC_ProfileScope Scope2("CXR_Model_SkelPart::Init.Color", "XR_ENGINE");
		// The owner colour has alpha in the top byte, then red, green and blue: 0x80FF0000 becomes
		// (1, 0, 0, 0.502). Going through uint32 keeps the shift by 24 from dragging in a sign.
		const uint32 Col = uint32(_pAnimState->m_Data[0]);
		C.m_ModelColor = (P.m_Flags & SKELPART_OWNERCOLOR)
							 ? CVec4Dfp32(fp32((Col >> 16) & 0xff) / 255.0f, fp32((Col >> 8) & 0xff) / 255.0f,
								   fp32(Col & 0xff) / 255.0f, fp32(Col >> 24) / 255.0f)
							 : CVec4Dfp32(1, 1, 1, 1);
	}

	for (int i = 0; i < 4; i++)
		C.m_lWorld[i] = _WMat.GetRow(i);
	CMat4Dfp32 Cam;
	// The inverse of the view matrix holds the camera's axes and position in world space, the
	// space in which the batches build their quads.
	_VMat.InverseOrthogonal(Cam);
	C.m_CamFwd = Cam.GetRow(2);
	C.m_CamRight = Cam.GetRow(0);
	C.m_CamUp = Cam.GetRow(1);
	C.m_CamPos = Cam.GetRow(3);

	const int nJoints = pInst->m_Tree.m_nJoints;
	const int Cap = pInst->m_Capacity;
	CModelVBBuilder& B = C.m_VBBuilder;
	if (!B.Create(this, m_pVBM, 15 * nJoints + 10 * Cap, 5 * nJoints + 2 * Cap, MODELVB_COLORS | MODELVB_TEXCOORDS))
		return false;
	// Must follow Create, which provides the vertex buffer whose priority is shifted.
	B.m_pVB->m_Priority += P.m_PriorityBias;
	// The quads use the renderer's shared quad index list and texture coordinates
	// (512 quads, more than the pool's 256).
	CXR_Util::InitTables();
	B.m_piPrim = CXR_Util::QuadIndices();
	B.m_pTV = reinterpret_cast<CVec2Dfp32*>(CXR_Util::QuadTexCoords());
	// Two triangles for each record of the pool, free ones included: RenderBatch writes a quad for
	// those too, with alpha 0, so the count does not depend on how many particles live.
	B.m_nTriangles = 2 * Cap;
	C.m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, P.m_iSurface);
	// Looked up once nothing can fail any more. After an earlier return m_pWires still holds what
	// Render put there, and CWireForget judges by that.
	C.m_pWires = FindWires();
	return true;
}

// Needs a successful Init in the same render. The update must precede the batches, because they
// read the lists, the lives and the reference point it leaves behind.
void CXR_Model_SkelPart::Generate()
{
	MRTC_ProfileScope Scope("CXR_Model_SkelPart::Generate", "XR_ENGINE");
	CSkelPartRenderContext& C = CSkelPartRenderContext::Get();
	CSkeletonParticlesInstance* pInst = C.m_pInstance;
	// A point 32 units along the model's z axis.
	const CVec3Dfp32 Ref = C.m_lWorld[3] + C.m_lWorld[2] * 32.0f;
	pInst->Update(C.m_Time, Ref);
	const int Cap = pInst->m_Capacity;
	// RenderBatch limits itself to 256 records, and n repeats that limit so that Start advances by
	// what was written. An empty pool gives no batch.
	for (int Start = 0; Start < Cap;)
	{
		const int n = (Cap - Start < SKELPART_BATCH) ? Cap - Start : int(SKELPART_BATCH);
		pInst->RenderBatch(Start, Cap - Start);
		Start += n;
	}
}

// Draws a framed plot of the noise, sine and cosine curves as debug lines. It borrows the batch
// scratch arrays, which is possible because it runs before Init and Generate, and the batches
// refill what they use.
void CXR_Model_SkelPart::RenderDebugGraph()
{
	CSkelPartRenderContext& C = CSkelPartRenderContext::Get();
	CWireContainer* pW = C.m_pWires;
	if (!pW)
		return;
	const CPixel32 Frame(0xF0F000u);
	pW->RenderWire(CVec3Dfp32(-200, 0, 50), CVec3Dfp32(200, 0, 50), Frame, 0.08f, true);
	pW->RenderWire(CVec3Dfp32(200, 0, 50), CVec3Dfp32(200, 0, 250), Frame, 0.08f, true);
	pW->RenderWire(CVec3Dfp32(200, 0, 250), CVec3Dfp32(-200, 0, 250), Frame, 0.08f, true);
	pW->RenderWire(CVec3Dfp32(-200, 0, 250), CVec3Dfp32(-200, 0, 50), Frame, 0.08f, true);
	pW->RenderWire(CVec3Dfp32(-200, 0, 150), CVec3Dfp32(200, 0, 150), CPixel32(0xF0F0F0u), 0.08f, true);

	// The graph's noise comes from its own table, seeded by the previous render's time.
	const fp32 t = C.m_Time;
	// The bound of 2.0e9 lies below 2^31, so the conversion to int32 is defined; larger, infinite
	// or NaN times use seed 0.
	const int32 Seed = (std::isfinite(t) && std::fabs(t) < 2.0e9f) ? int32(t) : 0;
	C.m_DebugNoise.Create(Seed);
	fp32* pX = C.m_lTemp0;
	fp32* pN = C.m_lTemp1;
	fp32* pSin = C.m_lTemp2;
	// The length array serves as a fourth scratch array here.
	fp32* pCos = C.m_lLength;
	// Dividing by 255 puts the last of the 256 samples exactly at 1, so the curves reach the right
	// edge of the frame.
	for (int k = 0; k < 256; k++)
		pX[k] = fp32(k) / 255.0f;
	C.m_DebugNoise.BatchOp_GetRandS(pX, pN, 256);
	BatchOp_SinCosUnit_svS_dvS_dvS(pX, pSin, pCos, 256);
	// 256 points make 255 segments; one more would read past the arrays at k + 1.
	for (int k = 0; k < 255; k++)
	{
		// Maps 0..1 to the frame's width, -200..200. In height, a sine of 1 lands at 100 + 150 =
		// 250 and one of -1 at 50, the frame's top and bottom.
		const fp32 x0 = pX[k] * 400.0f - 200.0f, x1 = pX[k + 1] * 400.0f - 200.0f;
		pW->RenderWire(CVec3Dfp32(x0, 0, pN[k] * 200.0f + 150.0f), CVec3Dfp32(x1, 0, pN[k + 1] * 200.0f + 150.0f),
			CPixel32(0xF000u), 0.1f, true);
		pW->RenderWire(CVec3Dfp32(x0, 0, pSin[k] * 100.0f + 150.0f), CVec3Dfp32(x1, 0, pSin[k + 1] * 100.0f + 150.0f),
			CPixel32(0xF00000u), 0.1f, true);
		pW->RenderWire(CVec3Dfp32(x0, 0, pCos[k] * 100.0f + 150.0f), CVec3Dfp32(x1, 0, pCos[k + 1] * 100.0f + 150.0f),
			CPixel32(0xF0u), 0.1f, true);
	}
}

void CXR_Model_SkelPart::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_SkelPart::Render", "XR_ENGINE");
	CSkelPartRenderContext& C = CSkelPartRenderContext::Get();
	// The container the previous render found is looked up again (it may be gone);
	// whatever this render finds is remembered, as a fact, for the next one.
	C.m_pWires = C.m_bWiresKnown ? FindWires() : nullptr;
	if (C.m_pWires)
		RenderDebugGraph();
	// Declared before Init so that its early return also drops the pointer, and after the debug
	// graph, which still needs it.
	CWireForget Forget(C);
	if (!Init(_pAnimState, _WMat, _VMat))
		return;
	{
		// The inner block ends the wire category before the buffers are drawn and before Forget
		// clears the pointer.
		CWireStateScope WireState(C.m_pWires, 128);
		Generate();
	}
	MRTC_ProfileScope Scope2("CXR_Model_SkelPart::RenderBuffers", "XR_ENGINE");
	CModelVBBuilder& B = C.m_VBBuilder;
	// Without a vertex from the batches, as with an empty pool, there is nothing to finalize or
	// submit.
	if (B.m_nVertices > 0 && B.m_nTriangles > 0)
	{
		B.Finalize(_VMat);
		C.m_SurfaceRender.Render(B.m_pVB, m_pVBM, m_pEngine);
	}
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_SkelPart, CReferenceCount);

// ---------------------------------------------------------------------------------
// CSkeletonParticlesInstance::RenderBatch
// ---------------------------------------------------------------------------------
void CSkeletonParticlesInstance::RenderBatch(int _Start, int _Count)
{
	// Works stage by stage over parallel arrays: index i in each of them stands for record _Start
	// + i. Several stages reuse the scratch of earlier ones, so their order matters. Bad arguments
	// or a builder without room leave the builder untouched.
	MRTC_ProfileScope Scope("CXR_Model_SkelPart::Instance.RenderBatch", "XR_ENGINE");
	if (!m_pParams || !m_lParticles || _Start < 0 || _Count <= 0 || _Start >= m_Capacity)
		return;
	const CSkeletonParticlesParams& P = *m_pParams;
	CSkelPartRenderContext& C = Context();
	CModelVBBuilder& B = C.m_VBBuilder;
	int n = (_Count < SKELPART_BATCH) ? _Count : int(SKELPART_BATCH);
	// With a capacity of 100, a start of 0 and a count of 300, n becomes 256 and then 100.
	if (n > m_Capacity - _Start)
		n = m_Capacity - _Start;
	// The builder must have room for the batch's quads.
	if (!B.m_pV || !B.m_pCol || B.m_nVertices + 4 * n > B.m_MaxVertices)
		return;
	const uint32 un = uint32(n);
	int32* pSeeds = C.m_lSeeds;
	fp32* pAge = C.m_lAge;
	fp32* pT = C.m_lT;
	CVec3Dfp32* pPos = C.m_lPos;
	fp32* pSize = C.m_lSize;
	CVec3Dfp32* pA1 = C.m_lAxis1;
	CVec3Dfp32* pA2 = C.m_lAxis2;
	fp32* pTmp0 = C.m_lTemp0;
	fp32* pTmp1 = C.m_lTemp1;
	const CSinRandTable2& Noise = CSinRandTable2::GetShared();

	{
		MRTC_ProfileScope S("RenderBatch.iRandseed", "XR_ENGINE");
		// The seeds start from the record's index in each batch, not from the time, so a
		// particle's random traits can stay the same from frame to frame.
		BatchOp_AddIndex_sI32_dvI32(_Start, pSeeds, un);
	}
	{
		MRTC_ProfileScope S("RenderBatch.Time", "XR_ENGINE");
		for (int i = 0; i < n; i++)
		{
			// Records store the remaining life: with a duration of 2 s, a life of 0.5 s is an age
			// of 1.5 s and a normalised age of 0.75.
			const fp32 L = m_lParticles[_Start + i].GetLife();
			pAge[i] = P.m_Duration - L;
			pT[i] = Clamp01(pAge[i] * P.m_InvDuration);
			// Cleared for all first; the two list walks below set it for the records in use.
			C.m_lbLive[i] = 0;
			// Free records have no place of their own: they sit at the reference point.
			pPos[i] = m_RefPos;
		}
	}
	{
		MRTC_ProfileScope S("RenderBatch.Position", "XR_ENGINE");
		{
			MRTC_ProfileScope S2("RenderBatch.Position.Attached", "XR_ENGINE");
			// The list holds record indices, so it is walked whole and entries outside this batch
			// are skipped. The result goes to slot s - _Start, not to slot k.
			for (int k = 0; k < m_nAttached; k++)
			{
				const int s = ListEntry(SKELPART_LIST_ATTACHED, k);
				if (s < _Start || s >= _Start + n)
					continue;
				const CSkelPartParticle& R = m_lParticles[s];
				const int iJoint = R.GetJoint();
				// A joint index outside the tree has no transform to read; such a record stays at
				// the reference point set above.
				if (iJoint < m_Tree.m_nJoints)
					R.GetPos().MultiplyMatrix(GetAttachFrame(iJoint), pPos[s - _Start]);
				C.m_lbLive[s - _Start] = 1;
			}
		}
		{
			MRTC_ProfileScope S2("RenderBatch.Position.Detached", "XR_ENGINE");
			for (int k = 0; k < m_nDetached; k++)
			{
				const int s = ListEntry(SKELPART_LIST_DETACHED, k);
				if (s < _Start || s >= _Start + n)
					continue;
				// Detached positions are stored relative to the reference point, so the sum is the
				// world position.
				pPos[s - _Start] = m_lParticles[s].GetPos() + m_RefPos;
				C.m_lbLive[s - _Start] = 1;
			}
		}
	}
	if (P.m_PosNoiseStart != 0.0f || P.m_PosNoiseEnd != 0.0f)
	{
		MRTC_ProfileScope S("RenderBatch.Position.Noise", "XR_ENGINE");
		// At a unison of 1 the phase is 0 and particles of equal age sample the noise at the same
		// place; at 0 each is shifted by its full random draw.
		const fp32 Phase = 1.0f - P.m_PosNoiseUnison;
		for (int Axis = 0; Axis < 3; Axis++)
		{
			BatchOp_GetRand_svI32_dvS(pSeeds, pTmp1, un);
			// The normalised age times the duration is the age in seconds again, so the rate
			// counts per second. pTmp1 is the random phase here and is overwritten with the noise
			// sample next.
			for (int i = 0; i < n; i++)
				pTmp0[i] = pT[i] * P.m_PosNoiseRate * P.m_Duration + pTmp1[i] * Phase;
			Noise.BatchOp_GetRandS(pTmp0, pTmp1, un);
			for (int i = 0; i < n; i++)
				pPos[i].k[Axis] += pTmp1[i] * Lerp(P.m_PosNoiseStart, P.m_PosNoiseEnd, pT[i]);
		}
	}
	{
		MRTC_ProfileScope S("RenderBatch.Size", "XR_ENGINE");
		{
			MRTC_ProfileScope S2("RenderBatch.Size.InitLerp", "XR_ENGINE");
			for (int i = 0; i < n; i++)
				pSize[i] = Lerp(P.m_SizeStart, P.m_SizeEnd, pT[i]);
		}
		if (P.m_SizeNoiseStart != 0.0f && P.m_SizeNoiseEnd != 0.0f)
		{
			if (P.m_SizeNoiseRate == 0.0f)
			{
				// With a rate of 0 the offset has one random factor for the whole life. Taking off
				// 0.5 centres it: a draw of 0.75 at an amplitude of 4 adds 1.
				MRTC_ProfileScope S2("RenderBatch.Size.Noise.NonTurb", "XR_ENGINE");
				BatchOp_GetRand_svI32_dvS(pSeeds, pTmp1, un);
				for (int i = 0; i < n; i++)
					pSize[i] += (pTmp1[i] - 0.5f) * Lerp(P.m_SizeNoiseStart, P.m_SizeNoiseEnd, pT[i]);
			}
			else
			{
				MRTC_ProfileScope S2("RenderBatch.Size.Turbulent", "XR_ENGINE");
				{
					MRTC_ProfileScope S3("RenderBatch.Size.Noise.Turb.SinRand", "XR_ENGINE");
					BatchOp_GetRand_svI32_dvS(pSeeds, pTmp1, un);
					for (int i = 0; i < n; i++)
						pTmp0[i] = pT[i] * P.m_SizeNoiseRate * P.m_Duration + pTmp1[i] * (1.0f - P.m_SizeNoiseUnison);
				}
				{
					MRTC_ProfileScope S3("RenderBatch.Size.Noise.Turb.SinRand.Sample", "XR_ENGINE");
					Noise.BatchOp_GetRandS(pTmp0, pTmp1, un);
				}
				{
					MRTC_ProfileScope S3("RenderBatch.Size.Noise.Turb.LerpNoise", "XR_ENGINE");
					// The sample places in pTmp0 have been used by now, so the array takes the
					// noise amplitudes.
					for (int i = 0; i < n; i++)
						pTmp0[i] = Lerp(P.m_SizeNoiseStart, P.m_SizeNoiseEnd, pT[i]);
				}
				{
					MRTC_ProfileScope S3("RenderBatch.Size.Noise.Turb.MulNoiseWithRand", "XR_ENGINE");
					for (int i = 0; i < n; i++)
						pTmp0[i] *= pTmp1[i];
				}
				{
					MRTC_ProfileScope S3("RenderBatch.Size.Noise.Turb.AddNoise", "XR_ENGINE");
					for (int i = 0; i < n; i++)
						pSize[i] += pTmp0[i];
				}
			}
		}
		// The corners lie at the centre plus and minus the axes, so a size of 8 must become 4 to
		// each side.
		for (int i = 0; i < n; i++)
			pSize[i] *= 0.5f;
	}
	{
		MRTC_ProfileScope S("RenderBatch.Alignment", "XR_ENGINE");
		// Without stretch the quads simply face the camera, and velocity plays no part.
		if (P.m_Stretch == 1.0f)
		{
			for (int i = 0; i < n; i++)
			{
				pA1[i] = C.m_CamUp;
				pA2[i] = C.m_CamRight;
			}
		}
		else
		{
			CVec3Dfp32* pV = C.m_lVelocity;
			fp32* pL = C.m_lLength;
			const CVec3Dfp32 d = SafeNormal(m_MotionDir);
			{
				MRTC_ProfileScope S2("RenderBatch.Alignment.Velo.Unpack", "XR_ENGINE");
				for (int i = 0; i < n; i++)
					pV[i] = m_lParticles[_Start + i].GetVelocity();
			}
			{
				MRTC_ProfileScope S2("RenderBatch.Alignment.Velo.BlendDefault", "XR_ENGINE");
				BatchOp_AbsSum_svV3_dvS(pV, pTmp0, un);
				// Slow particles lean towards the model's motion direction, so one at rest still
				// gets an axis. A component sum of 0.25 takes a quarter of its own velocity and
				// three quarters of d; from 1 upwards only its own counts.
				for (int i = 0; i < n; i++)
					pV[i] = d + (pV[i] - d) * Clamp01(pTmp0[i]);
			}
			{
				MRTC_ProfileScope S2("RenderBatch.Alignment.Velo.Normalize", "XR_ENGINE");
				for (int i = 0; i < n; i++)
				{
					// The length is kept before normalising, because the stretch below is computed
					// from it.
					pL[i] = pV[i].Length();
					pV[i] = (pL[i] > 0.0f) ? pV[i] * (1.0f / pL[i]) : CVec3Dfp32(0, 0, 0);
				}
			}
			{
				MRTC_ProfileScope S2("RenderBatch.Alignment.Scale", "XR_ENGINE");
				{
					MRTC_ProfileScope S3("RenderBatch.Alignment.Scale.Normalize", "XR_ENGINE");
					// The three steps limit the stretched length to a range. With stretch 2, low
					// end 1, range 3 and inverse 1/3, a length of 0 gives 1, 1.5 gives 3, and 4 is
					// cut from 8 to 4.
					for (int i = 0; i < n; i++)
						pL[i] = (P.m_Stretch * pL[i] - P.m_StretchLowCopy) * P.m_InvStretchRange;
				}
				{
					MRTC_ProfileScope S3("RenderBatch.Alignment.Scale.Clamp", "XR_ENGINE");
					BatchOp_Clamp01_svS_dvS(pL, pL, un);
				}
				{
					MRTC_ProfileScope S3("RenderBatch.Alignment.Scale.Denormalize", "XR_ENGINE");
					for (int i = 0; i < n; i++)
						pL[i] = pL[i] * P.m_StretchRange + P.m_StretchLowCopy;
				}
			}
			if (P.m_StretchOffset != 0.0f)
			{
				MRTC_ProfileScope S2("RenderBatch.Alignment.Offset", "XR_ENGINE");
				for (int i = 0; i < n; i++)
				{
					fp32 m = P.m_StretchOffset * pL[i];
					// Limits the shift so that the particle's own point stays inside the quad:
					// with a length of 4 and a limit of 1, a shift of 4 is cut to 3, leaving 1
					// half-size ahead of it. The upper bound is applied last and wins if the two
					// cross.
					const fp32 Lo = P.m_StretchOffsetLimit - pL[i], Hi = pL[i] - P.m_StretchOffsetLimit;
					m = (m > Lo) ? m : Lo;
					m = (m < Hi) ? m : Hi;
					pPos[i] -= pV[i] * (m * pSize[i]);
				}
			}
			{
				MRTC_ProfileScope S2("RenderBatch.Alignment.Vectors", "XR_ENGINE");
				{
					MRTC_ProfileScope S3("RenderBatch.Alignment.Vectors.Init", "XR_ENGINE");
					for (int i = 0; i < n; i++)
						pA1[i] = pV[i] * pL[i];
				}
				{
					MRTC_ProfileScope S3("RenderBatch.Alignment.Vectors.CrossProd", "XR_ENGINE");
					// Perpendicular to both the motion and the view direction, so the long quad
					// turns its broad side to the camera as far as its axis allows.
					for (int i = 0; i < n; i++)
						pA2[i] = Cross(pA1[i], C.m_CamFwd);
				}
				{
					MRTC_ProfileScope S3("RenderBatch.Alignment.Vectors.Normalize", "XR_ENGINE");
					// Takes the stretch and the angle to the view out of the width, so that just
					// the long axis is stretched.
					for (int i = 0; i < n; i++)
						pA2[i] = SafeNormal(pA2[i]);
				}
			}
			if (P.m_UserFlags & SKELPART_USER_CAMERASAFE)
			{
				MRTC_ProfileScope S2("RenderBatch.Alignment.CameraSafe", "XR_ENGINE");
				CVec3Dfp32* pX = C.m_lTempV;
				{
					MRTC_ProfileScope S3("RenderBatch.Align.CameraSafe.CrossProd", "XR_ENGINE");
					// A substitute long axis that lies across the view direction, for particles
					// whose own axis points along it and would be seen end on.
					for (int i = 0; i < n; i++)
						pX[i] = Cross(C.m_CamFwd, pA2[i]);
				}
				{
					MRTC_ProfileScope S3("RenderBatch.Align.CameraSafe.AbsDot", "XR_ENGINE");
					BatchOp_AbsDot_svV3_sV3_dvS(pV, C.m_CamFwd, pTmp0, un);
				}
				{
					MRTC_ProfileScope S3("RenderBatch.Align.CameraSafe.Lerp", "XR_ENGINE");
					// The more the motion runs along the view, the more the substitute replaces
					// the stretched axis: an absolute dot product of 0.5 takes half of each.
					for (int i = 0; i < n; i++)
						pA1[i] = pA1[i] + (pX[i] - pA1[i]) * pTmp0[i];
				}
			}
		}
	}
	{
		MRTC_ProfileScope S("RenderBatch.SizeVectors", "XR_ENGINE");
		for (int i = 0; i < n; i++)
		{
			// The last use of the sizes; the rotation stage overwrites their memory with angles.
			pA1[i] *= pSize[i];
			pA2[i] *= pSize[i];
		}
	}
	{
		MRTC_ProfileScope S("RenderBatch.Rotation", "XR_ENGINE");
		fp32* pAngle = C.m_lAngle;
		fp32* pTmp2 = C.m_lTemp2;
		BatchOp_GetRand_svI32_dvS(pSeeds, pTmp0, un);
		BatchOp_GetRand_svI32_dvS(pSeeds, pTmp1, un);
		BatchOp_GetRand_svI32_dvS(pSeeds, pTmp2, un);
		for (int i = 0; i < n; i++)
		{
			// A fixed part, a random part and a spin growing with age: rotation 0.25, random 0.5
			// drawn at 0.5, and a spin of 0 to 1 drawn at 0.5 at age 2 s give 0.25 + 0.25 + 1 =
			// 1.5.
			pAngle[i] = P.m_Rotation + pTmp0[i] * P.m_RotationRandom + Lerp(P.m_SpinLow, P.m_SpinHigh, pTmp1[i]) * pAge[i];
			// Turns the random phase into the place to sample, in the same array; the noise call
			// then replaces it with the sample.
			pTmp2[i] = pAge[i] * P.m_RotNoiseRate + pTmp2[i] * (1.0f - P.m_RotNoiseUnison);
		}
		Noise.BatchOp_GetRandS(pTmp2, pTmp2, un);
		for (int i = 0; i < n; i++)
			pAngle[i] += pTmp2[i] * P.m_RotNoise;
	}
	{
		MRTC_ProfileScope S("RenderBatch.RotateVectors", "XR_ENGINE");
		BatchOp_SinCosUnit_svS_dvS_dvS(C.m_lAngle, pTmp0, pTmp1, un);
		for (int i = 0; i < n; i++)
		{
			// Both new axes need both old ones, hence the copies. The turn stays within the quad's
			// plane: a sine of 1 and cosine of 0 give a2 and -a1.
			const CVec3Dfp32 a1 = pA1[i], a2 = pA2[i];
			pA1[i] = a1 * pTmp1[i] + a2 * pTmp0[i];
			pA2[i] = a2 * pTmp1[i] - a1 * pTmp0[i];
		}
	}
	{
		MRTC_ProfileScope S("RenderBatch.FillVertexPosBuffer", "XR_ENGINE");
		// Appends behind the quads already in the builder. The vertex count is raised at the very
		// end, so the colour stage finds the same place.
		CVec3Dfp32* pV = B.m_pV + B.m_nVertices;
		for (int i = 0; i < n; i++)
		{
			const CVec3Dfp32& p = pPos[i];
			// The corners follow the outline of the quad, and the shared indices and texture
			// coordinates refer to them by this order.
			pV[4 * i + 0] = p - pA2[i] - pA1[i];
			pV[4 * i + 1] = p + pA2[i] - pA1[i];
			pV[4 * i + 2] = p + pA2[i] + pA1[i];
			pV[4 * i + 3] = p - pA2[i] + pA1[i];
		}
	}
	{
		MRTC_ProfileScope S("RenderBatch.Color", "XR_ENGINE");
		CVec4Dfp32* pCol = C.m_lColor;
		{
			MRTC_ProfileScope S2("RenderBatch.Color.GetRand", "XR_ENGINE");
			BatchOp_GetRand_svI32_dvV4(pSeeds, pCol, un);
		}
		{
			MRTC_ProfileScope S2("RenderBatch.Color.Parameterize", "XR_ENGINE");
			const CVec4Dfp32& mc = C.m_ModelColor;
			// The model's alpha is applied twice, its colour once: a model alpha of 0.5 scales the
			// particle's alpha by 0.25.
			const fp32 Base[4] = {P.m_Color.k[0] * mc.k[0], P.m_Color.k[1] * mc.k[1], P.m_Color.k[2] * mc.k[2],
				P.m_Color.k[3] * mc.k[3] * mc.k[3]};
			const fp32 Range[4] = {P.m_ColorNoise.k[0] * mc.k[0], P.m_ColorNoise.k[1] * mc.k[1],
				P.m_ColorNoise.k[2] * mc.k[2], P.m_ColorNoise.k[3] * mc.k[3] * mc.k[3]};
			for (int i = 0; i < n; i++)
				for (int c = 0; c < 4; c++)
					pCol[i].k[c] = Base[c] + Range[c] * pCol[i].k[c];
		}
		{
			MRTC_ProfileScope S2("RenderBatch.Color.Clamp01", "XR_ENGINE");
			// Limited before the fade, or an excess would delay it: an alpha of 2 faded by 0.5
			// would still come out as 1.
			for (int i = 0; i < n; i++)
				for (int c = 0; c < 4; c++)
					pCol[i].k[c] = Clamp01(pCol[i].k[c]);
		}
		{
			MRTC_ProfileScope S2("RenderBatch.Color.GetFade", "XR_ENGINE");
			// A fade time of 0 is no fade on that side; a free record is no particle.
			for (int i = 0; i < n; i++)
			{
				// The lower of the two fades counts, not their product, and the model's fade
				// multiplies it. With a duration of 2 s, an age of 1.5 s and an inverse fade-out
				// of 1, the fade-out is 0.5.
				const fp32 fin = (P.m_InvFadeIn > 0.0f) ? Clamp01(pAge[i] * P.m_InvFadeIn) : 1.0f;
				const fp32 fout = (P.m_Duration > 0.0f && P.m_InvFadeOut > 0.0f)
									  ? Clamp01((P.m_Duration - pAge[i]) * P.m_InvFadeOut)
									  : 1.0f;
				const fp32 f = C.m_lbLive[i] ? ((fin < fout) ? fin : fout) * C.m_ModelFade : 0.0f;
				pCol[i].k[3] *= f;
			}
		}
		{
			MRTC_ProfileScope S2("RenderBatch.Color.Convert", "XR_ENGINE");
			// The packed colours overwrite the angles, which the rotation has finished with.
			BatchOp_ConvertRGBA_svV4_dvI32(pCol, C.m_lPacked, un);
		}
	}
	{
		MRTC_ProfileScope S("RenderBatch.FillVertexColorBuffer", "XR_ENGINE");
		CPixel32* pC = B.m_pCol + B.m_nVertices;
		for (int i = 0; i < n; i++)
			for (int v = 0; v < 4; v++)
				pC[4 * i + v] = CPixel32(C.m_lPacked[i]);
	}
	{
		MRTC_ProfileScope S("RenderBatch.FinalizeVertices", "XR_ENGINE");
		// Raised after both positions and colours are written, so the next batch starts behind
		// complete quads.
		B.m_nVertices += 4 * n;
	}
}
