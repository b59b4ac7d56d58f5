// The debris models and their pre-simulated trails.
#include "WModel_Debris.h"

#include "BatchOps.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "WPhysState.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XREngine.h"
#include "XRLight.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"
#include "XRUtil.h"

#include <cmath>
#include <cstdint>

// ---------------------------------------------------------------------------------
// CDebrisTrails
// ---------------------------------------------------------------------------------
CDebrisTrails::CDebrisTrails() : m_InvStep(20.0f) {}

// Steps every piece forward in the local space of _Placement and goes to world space just for the
// line test. Speeds are distances per step, not per second: with a step of 0.05 a speed of 8
// covers 160 units a second. _Placement must be a rotation plus an offset, because its inverse is
// taken with InverseOrthogonal.
void CDebrisTrails::Create(int _Seed, int _nPieces, fp32 _Duration, fp32 _Speed, fp32 _Spread, fp32 _Step,
	int _MaxBounces, const CVec3Dfp32& _Dir, const CMat4Dfp32& _Placement, CWorld_PhysState* _pPhysState)
{
	MRTC_ProfileScope Scope("CDebrisTrails::Create", "XR_ENGINE");
	m_InvStep = 1.0f / _Step;
	const fp32 fSteps = _Duration * m_InvStep;
	// The limit is tested before the conversion, so a huge or infinite count never reaches int(),
	// and a value that is not a number ends as 0. A duration of 1.2 at step 0.05 gives 24 samples,
	// the last one at 1.15 seconds.
	const int nSteps = (fSteps >= fp32(DEBRIS_MAXSTEPS)) ? DEBRIS_MAXSTEPS : ((fSteps > 0.0f) ? int(fSteps) : 0);
	CMat4Dfp32 InvP;
	_Placement.InverseOrthogonal(InvP);
	// Row 2 of the inverse is the world's z axis seen from local space, so pieces fall down in the
	// world however the placement is turned. At step 0.05 this takes 1 unit per step off the speed
	// in every step.
	const CVec3Dfp32 Gravity = InvP.GetRow(2) * -(20.0f * _Step);

	const int nPieces = (_nPieces > 0) ? _nPieces : 0;
	m_lTrails.SetLen(nPieces);
	for (int i = 0; i < nPieces; i++)
	{
		CTrail& Trail = m_lTrails[i];
		// A piece draws seven numbers, m to m + 6, for its start speed and spin, hence the stride
		// of 7. The numbers come from the seed alone, so the same seed gives the same start values
		// again.
		const int m = _Seed + 7 * i;
		CVec3Dfp32 v;
		v.z = (MFloat_GetRand(m) - 0.5f) * 2.0f * _Spread + _Speed * _Dir.z;
		v.y = (MFloat_GetRand(m + 1) - 0.5f) * 2.0f * _Spread + _Speed * _Dir.y;
		v.x = (MFloat_GetRand(m + 2) - 0.5f) * 2.0f * _Spread + _Speed * _Dir.x;
		v *= 0.8f + 0.2f * MFloat_GetRand(m + 3);
		CVec3Dfp32 Spin(MFloat_GetRand(m + 4) * 0.1f, MFloat_GetRand(m + 5) * 0.1f, MFloat_GetRand(m + 6) * 0.1f);
		CVec3Dfp32 p(0, 0, 0), a(0, 0, 0);
		int nBounces = 0;
		int q = m + 7;
		for (int k = 0; k < nSteps; k++)
		{
			Trail.m_lPos[k] = p;
			Trail.m_lAngles[k] = a;
			// A piece that has used up its bounces keeps its place and angles, but its samples are
			// still written up to nSteps, because GetPosition reads all of them. With _MaxBounces
			// 0 no piece leaves the origin.
			if (nBounces >= _MaxBounces)
			{
				Trail.m_lVel[k] = CVec3Dfp32(0, 0, 0);
				continue;
			}
			Trail.m_lVel[k] = v;
			a += Spin;
			CVec3Dfp32 pNext = p + v;
			CVec3Dfp32 w0, w1;
			p.MultiplyMatrix(_Placement, w0);
			pNext.MultiplyMatrix(_Placement, w1);
			CCollisionInfo Info;
			// The trace needs world positions, so both ends of the step go through _Placement
			// first. Without a physics state the piece flies free.
			if (_pPhysState && _pPhysState->Phys_IntersectLine(-1, w0, w1, 0, 2, 3, &Info))
			{
				// Counted even when the hit brings no valid plane; in that case speed and pNext
				// stay as they were and the piece flies on.
				nBounces++;
				if (Info.m_bIsValid)
				{
					CVec3Dfp32 n, Proj;
					Info.m_Plane.n.MultiplyMatrix3x3(InvP, n);
					// Mirrors the speed at the plane and keeps 40 percent of it. With n = (0, 0,
					// 1), v = (10, 0, -5) has the projection (0, 0, -5), becomes (10, 0, 5) and
					// then (4, 0, 2). The normal is turned by the 3x3 part alone, since an offset
					// has no meaning for a direction.
					v.Project(n, Proj);
					v = (v - Proj * 2.0f) * 0.4f;
					// Lifts the piece 0.1 off the plane, so that the next step's line does not
					// start on the surface it just hit.
					const CVec3Dfp32 Hit = Info.m_Pos + Info.m_Plane.n * 0.1f;
					Hit.MultiplyMatrix(InvP, pNext);
					Spin = CVec3Dfp32(MFloat_GetRand(q) * 0.1f, MFloat_GetRand(q + 1) * 0.1f, MFloat_GetRand(q + 2) * 0.1f);
					q += 3;
				}
				else
					ConsoleWrite(CStr("(CDebrisTrails::Create) No CInfo.  %d, %d", i, k));
			}
			p = pNext;
			// Gravity is added after the move and after a bounce, so it first shows in the
			// following step.
			v += Gravity;
		}
		Trail.m_nSamples = nSteps;
	}
}

// Turns the time into a sample number plus a fraction: at step 0.05 a time of 0.12 gives s = 2.4,
// so sample 2 is blended 40 percent towards sample 3. A trail without samples answers like an
// index outside the list.
CVec3Dfp32 CDebrisTrails::GetPosition(int _iTrail, fp32 _Time, CVec3Dfp32* _pAngles) const
{
	if (_iTrail < 0 || _iTrail >= m_lTrails.Len() || m_lTrails[_iTrail].m_nSamples <= 0)
	{
		if (_pAngles)
			*_pAngles = CVec3Dfp32(0, 0, 0);
		return CVec3Dfp32(0, 0, 0);
	}
	const CTrail& T = m_lTrails[_iTrail];
	const fp32 s = _Time * m_InvStep;
	int k = 0;
	fp32 Phi = 0.0f;
	// The end is tested first, which keeps the later int() below the sample count. Negative times
	// and values that are not numbers fail both tests and stay at k = 0.
	if (s >= fp32(T.m_nSamples - 1))
		k = T.m_nSamples - 1;
	else if (s > 0.0f)
	{
		k = int(std::floor(s));
		Phi = s - fp32(k);
	}
	// Blending needs sample k + 1, so the last sample, or the single one of a one-sample trail, is
	// returned as it is.
	if (k < T.m_nSamples - 1)
	{
		if (_pAngles)
			T.m_lAngles[k].Lerp(T.m_lAngles[k + 1], Phi, *_pAngles);
		CVec3Dfp32 Pos;
		T.m_lPos[k].Lerp(T.m_lPos[k + 1], Phi, Pos);
		return Pos;
	}
	if (_pAngles)
		*_pAngles = T.m_lAngles[k];
	return T.m_lPos[k];
}

// ---------------------------------------------------------------------------------
// CXR_Model_Debris
// ---------------------------------------------------------------------------------
CXR_Model_Debris::CXR_Model_Debris()
	: m_nPieces(8), m_Spread(16.0f), m_Duration(4.0f), m_Speed(8.0f), m_Step(0.05f), m_bUseSpeedX(false), m_MaxBounces(10)
{
}

// Has no effect on trails that already exist; CreateTrails reads these values when it runs, so
// they must be set before it.
void CXR_Model_Debris::SetDebrisValues(int _nPieces, fp32 _Spread, fp32 _Duration, fp32 _Speed, bool _bUseSpeedX,
	fp32 _BoundRadius)
{
	m_nPieces = _nPieces;
	m_Spread = _Spread;
	m_Duration = _Duration;
	m_Speed = _Speed;
	m_Step = 0.05f;
	m_bUseSpeedX = _bUseSpeedX;
	m_MaxBounces = 10;
	m_BoundRadius = _BoundRadius;
}

spCDebrisTrails CXR_Model_Debris::CreateTrails(int _Seed, const CMat4Dfp32& _Placement, CWorld_PhysState* _pPhysState)
{
	spCDebrisTrails spTrails = new CDebrisTrails;
	if (!spTrails)
		return nullptr;
	// The start direction is the placement's own x axis. Without m_bUseSpeedX it is zero, which
	// cancels m_Speed in Create and leaves the random spread as the whole start speed.
	const CVec3Dfp32 Dir = m_bUseSpeedX ? CVec3Dfp32(1, 0, 0) : CVec3Dfp32(0, 0, 0);
	spTrails->Create(_Seed, m_nPieces, m_Duration, m_Speed, m_Spread, m_Step, m_MaxBounces, Dir, _Placement, _pPhysState);
	return spTrails;
}

// Gives a plain pointer without taking a reference, so it is good only while the slot holds the
// trails. The dynamic_cast gives null for an empty slot and for client data of another class.
CDebrisTrails* CXR_Model_Debris::GetTrails(const CXR_AnimStateRec* _pAnimState)
{
	if (!_pAnimState || !_pAnimState->m_pspClientData)
		return nullptr;
	return dynamic_cast<CDebrisTrails*>(_pAnimState->m_pspClientData->Get());
}

// ---------------------------------------------------------------------------------
// CXR_Model_DebrisTest
// ---------------------------------------------------------------------------------
void CXR_Model_DebrisTest::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_DebrisTest::Render", "XR_ENGINE");
	CDebrisTrails* pTrails = GetTrails(_pAnimState);
	// Written as a negated <= so that a time that is not a number is rejected too.
	if (!pTrails || !m_pVBM || !(_pAnimState->m_AnimTime0 <= m_Duration))
		return;
	for (int i = 0; i < pTrails->m_lTrails.Len(); i++)
	{
		CMat4Dfp32 Local, WV, Mat;
		Local.Unit();
		const CVec3Dfp32 Pos = pTrails->GetPosition(i, _pAnimState->m_AnimTime0);
		Local.k[3][0] = Pos.x;
		Local.k[3][1] = Pos.y;
		Local.k[3][2] = Pos.z;
		// Piece to world, then world to view. The trails are local, so _WMat has to be the
		// placement they were created with for the bounces to line up with the world.
		Local.Multiply(_WMat, WV);
		WV.Multiply(_VMat, Mat);
		if (CXR_VertexBuffer* pVB = CXR_Util::CreateStarVB(m_pVBM, Mat, 8.0f, CPixel32(0xFFFFFFFFu)))
			m_pVBM->AddVB(pVB);
	}
}

// ---------------------------------------------------------------------------------
// CXR_Model_RocketDebris
// ---------------------------------------------------------------------------------
CXR_Model_RocketDebris::CXR_Model_RocketDebris() : m_iTrailSurface(0), m_iParticleSurface(0), m_iSmokeTexture(0) {}

void CXR_Model_RocketDebris::OnCreate(const char*)
{
	MRTC_ProfileScope Scope("CXR_Model_RocketDebris::OnCreate", "XR_ENGINE");
	m_iSmokeTexture = GetTextureID("B_SMOKE01");
}

void CXR_Model_RocketDebris::Create(const char* _pParam)
{
	MRTC_ProfileScope Scope("CXR_Model_RocketDebris::Create", "XR_ENGINE");
	CXR_Model_Debris::Create(_pParam);
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXW_SurfaceKeyFrame");
	// The object arrives as its base class; the cast leaves m_spKeyFrame empty for a missing or
	// unrelated object, and the test below catches both.
	m_spKeyFrame = TPtr<CXW_SurfaceKeyFrame>(dynamic_cast<CXW_SurfaceKeyFrame*>(spObj.Get()));
	if (!m_spKeyFrame)
		ThrowError("OnCreate", "No CXW_SurfaceKeyFrame available.");
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	if (!spSC)
		ThrowError("Create", "No surface-context available.");
	// With a parameter, the text before the first comma names the particle surface and the trail
	// surface stays 0. Render then depends on the animation state for a surface, as its fallback
	// wants an ID above 0.
	if (!_pParam || !_pParam[0])
	{
		m_iTrailSurface = GetSurfaceID("S_DEBRISTRAIL");
		m_iParticleSurface = GetSurfaceID("S_DEBRISPARTICLE");
	}
	else
	{
		CStr Text(_pParam);
		m_iParticleSurface = GetSurfaceID(Text.GetStrSep(",").Str());
		m_iTrailSurface = 0;
	}
	SetDebrisValues(12, 1.0f, 1.2f, 35.0f, false, 128.0f);
}

void CXR_Model_RocketDebris::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_RocketDebris::Render", "XR_ENGINE");
	CDebrisTrails* pTrails = GetTrails(_pAnimState);
	if (!pTrails || !m_pVBM)
		return;
	const fp32 t = _pAnimState->m_AnimTime0;
	if (!(t <= m_Duration) || pTrails->m_lTrails.Len() > ROCKETDEBRIS_MAXPIECES)
		return;
	// The strip covers about the last half second. Its start is snapped to tenths so that the
	// points stay at fixed places on the path instead of sliding along it each frame. At t = 1.04
	// it starts at 0.5, with points up to 1.0 and the head at 1.04.
	const fp32 ts = std::max(0.0f, 0.1f * fp32(Effect_FastFloatToInt((t - 0.5f) * 10.0f)));

	// A surface supplied by the animation state wins over the model's own trail surface.
	CXW_Surface* pSurf = _pAnimState->m_lpSurfaces[0];
	if (!pSurf && m_pSurfaceContext && m_iTrailSurface > 0)
		pSurf = m_pSurfaceContext->GetSurfaceVersionForEngine(m_iTrailSurface, m_pEngine);
	if (!pSurf || !m_spKeyFrame)
	{
		ConsoleWrite("(CXR_Model_RocketDebris::Render) No Surface.");
		return;
	}
	if (pSurf->GetNumSequences() <= 0)
		return;
	// A surface driven by the second controller runs on the second time and number.
	const bool bSecond = pSurf->m_iController == 1;
	CXW_SurfaceKeyFrame* pKey = pSurf->GetFrame(bSecond ? _pAnimState->m_Anim1 : _pAnimState->m_Anim0,
		bSecond ? _pAnimState->m_AnimTime1 : t, m_spKeyFrame);
	if (!pKey)
		return;

	CXR_BeamStrip lPoints[64];
	for (int i = 0; i < pTrails->m_lTrails.Len(); i++)
	{
		int n = 0;
		// At most 62 points here plus the head below, which fits the 64 entries of lPoints.
		for (int j = 0; j < 62; j++)
		{
			const fp32 Tau = ts + 0.1f * fp32(j);
			if (!(Tau < t))
				break;
			const fp32 Age = t - Tau;
			// Older smoke is darker and wider: at an age of 0.25 the grey is 127 and the width
			// 4.5, and from 0.5 on the colour is black.
			fp32 c = 1.0f - 2.0f * Age;
			c = (c < 0.0f) ? 0.0f : ((c > 1.0f) ? 1.0f : c);
			const int g = int(255.0f * c);
			CXR_BeamStrip& P = lPoints[n++];
			P.m_Pos = pTrails->GetPosition(i, Tau);
			P.m_Width = 8.0f * Age + 2.5f;
			P.m_Color = CPixel32(g, g, g, g);
			P.m_TextureYOfs = 0.0f;
			P.m_Flags = 0;
		}
		// The head lies at the exact time t, so the strip reaches the piece between two tenths. It
		// is added even if the loop gave no point, so n is at least 1.
		CXR_BeamStrip& Last = lPoints[n++];
		Last.m_Pos = pTrails->GetPosition(i, t);
		Last.m_Width = 2.5f;
		Last.m_Color = CPixel32(0x00FFFFFFu);
		Last.m_TextureYOfs = 0.0f;
		Last.m_Flags = 0;

		CXR_VertexBuffer* pVB = AllocVB();
		if (!pVB)
			return;
		pVB->m_pAttrib->Attrib_TextureID(0, m_iSmokeTexture);
		pVB->m_pAttrib->Attrib_RasterMode(1);
		pVB->m_pAttrib->Attrib_Disable(0x804);
		pVB->m_Priority = m_RenderInfo.m_BasePriority_Transparent;
		// Has to come before Render_Surface, which takes the transform out of this buffer. A strip
		// that fails is skipped and the other pieces are still drawn.
		if (!CXR_Util::Render_BeamStrip(m_pVBM, pVB, _WMat, _VMat, lPoints, n, 0))
			continue;
		CXR_Util::Render_Surface(0, pSurf, pKey, m_pEngine, m_pVBM, nullptr, nullptr, pVB->m_pTransform[0], pVB,
			pVB->m_Priority, 0.0001f, nullptr);
	}
}

// ---------------------------------------------------------------------------------
// CXR_Model_SurfaceDebris
// ---------------------------------------------------------------------------------
void CXR_Model_SurfaceDebris::Create(const char* _pParam)
{
	MRTC_ProfileScope Scope("CXR_Model_SurfaceDebris::Create", "XR_ENGINE");
	// 4 seconds at step 0.05 make 80 steps, exactly DEBRIS_MAXSTEPS. A longer duration would leave
	// the pieces standing at the last sample until it ends.
	SetDebrisValues(4, 8.0f, 4.0f, 8.0f, true, 512.0f);
	m_nSparks = 0;
	CXR_Model_Debris::Create(_pParam);
	m_iSparkSurface = GetSurfaceID("DebrisSparks01");
}

void CXR_Model_SurfaceDebris::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_SurfaceDebris::Render", "XR_ENGINE");
	CDebrisTrails* pTrails = GetTrails(_pAnimState);
	if (!pTrails || !m_pVBM)
		return;
	const fp32 t = _pAnimState->m_AnimTime0;
	if (!(t <= m_Duration))
		return;

	// Sparks, over the first 0.3 seconds.
	const fp32 c = t * (1.0f / 0.3f);
	m_nSparks = 0;
	CXR_VertexBuffer* pVB = AllocVB();
	if (pVB && c <= 1.0f)
	{
		// The sparks grow while they fade: at t = 0.15, c is 0.5, the reach L is 15 and the alpha
		// 127.
		const fp32 L = 30.0f * c;
		const fp32 a = (1.0f - c) * 255.0f;
		const CPixel32 Col(255, 255, 255, (a > 0.0f) ? ((a >= 255.0f) ? 255 : int(a)) : 0);
		CVec3Dfp32 Eye;
		_WMat.GetRow(3).MultiplyMatrix(_VMat, Eye);
		// Widens the sparks with view depth so that distant ones stay visible: 0.5 at depth 0, 1.5
		// at depth 300.
		const fp32 w = Eye.z * 0.0033333334f + 0.5f;
		// The sparks are rebuilt from this seed each frame, so m_Anim0 must keep its value during
		// the burst or they would jump about. A spark uses seven numbers, three for its direction
		// and four for its points.
		int32 s = _pAnimState->m_Anim0;
		for (int i = 0; i < 10; i++)
		{
			CVec3Dfp32 Dir(MFloat_GetRand(s) - 0.2f, (MFloat_GetRand(s + 1) - 0.5f) * 0.4f, MFloat_GetRand(s + 2) - 0.5f);
			Dir.Normalize();
			s += 3;
			for (int k = 0; k < 4; k++)
			{
				// Point 0 is the tip at distance L and the others trail behind it. With L = 15 and
				// a random number of 0.5, point 3 lies at 15 - 15 = 0. The max stops the tail at
				// the origin.
				const fp32 Dist = std::max(0.0f, L - (MFloat_GetRand(s) + 1.0f) * 10.0f * fp32(k) / 3.0f);
				s++;
				CXR_BeamStrip& P = m_lSparks[i * 4 + k];
				P.m_Pos = Dir * Dist;
				P.m_Color = Col;
				// The sine is about 0 at points 0 and 3 and 0.87 at the two between, so a spark
				// tapers at both ends.
				P.m_Width = std::sin(fp32(M_PI) * fp32(k) / 3.0f) * w;
				P.m_TextureYOfs = 0.0f;
				// Starts a new chain at the first point of a spark; without it the sparks would be
				// joined into one strip.
				P.m_Flags = (k == 0) ? CXR_BEAMFLAGS_BEGINCHAIN : 0;
			}
		}
		m_nSparks = 40;
		if (CXR_Util::Render_Beams(m_pVBM, pVB, _WMat, _VMat, m_lSparks, 40, 0))
			Render_Surface(m_iSparkSurface, pVB, t, 768);
	}

	// The chunks, drawn with the owner's chunk surface in their surface slot.
	const CSurfaceDebrisChunks* pChunks = static_cast<const CSurfaceDebrisChunks*>(_pAnimState->m_pContext);
	if (!pChunks || !pChunks->m_pSurface)
		return;
	for (int i = 0; i < 4 && i < pTrails->m_lTrails.Len(); i++)
	{
		CXR_Model* pChunk = pChunks->m_lpModels[i];
		if (!pChunk || reinterpret_cast<intptr_t>(pChunk) == -1)
			continue;
		CVec3Dfp32 Angles;
		const CVec3Dfp32 Pos = pTrails->GetPosition(i, t, &Angles);
		CMat4Dfp32 Local, Mat;
		Angles.CreateMatrixFromAngles(0, Local);
		Local.k[3][0] = Pos.x;
		Local.k[3][1] = Pos.y;
		Local.k[3][2] = Pos.z;
		Local.Multiply(_WMat, Mat);
		CXR_AnimStateRec State(t);
		State.m_lpSurfaces[0] = pChunks->m_pSurface;
		// The chunk gets a fresh state with the effect's time, and this model as its clip
		// interface, so its visibility queries end in the View_GetClip methods below.
		pChunk->OnRender(m_pEngine, m_pRC, m_pVBM, this, TPtr<CXR_WorldLightState>(m_pWLS), &State, Mat, _VMat, 0);
	}
}

// Bounds and volume are ignored, so no chunk is rejected here. _pInfo may be null; otherwise it
// receives this model's render info. The three queries below work the same way.
bool CXR_Model_SurfaceDebris::View_GetClip_Sphere(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo)
{
	if (_pInfo)
		*_pInfo = m_RenderInfo;
	return true;
}

bool CXR_Model_SurfaceDebris::View_GetClip_Box(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*,
	CXR_RenderInfo* _pInfo)
{
	if (_pInfo)
		*_pInfo = m_RenderInfo;
	return true;
}

bool CXR_Model_SurfaceDebris::View_GetClip_Sphere_SceneGraph(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*,
	CXR_RenderInfo* _pInfo, int)
{
	if (_pInfo)
		*_pInfo = m_RenderInfo;
	return true;
}

bool CXR_Model_SurfaceDebris::View_GetClip_Box_SceneGraph(const CVec3Dfp32&, const CVec3Dfp32&, int, int,
	CRC_ClipVolume*, CXR_RenderInfo* _pInfo, int)
{
	if (_pInfo)
		*_pInfo = m_RenderInfo;
	return true;
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Debris, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_DebrisTest, CXR_Model_Debris);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_RocketDebris, CXR_Model_Debris);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_SurfaceDebris, CXR_Model_Debris);
