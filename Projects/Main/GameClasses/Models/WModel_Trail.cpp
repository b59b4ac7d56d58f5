// The tick-trail models with their ring instance, and the bolt and tracer beams.
#include "WModel_Trail.h"

#include "Client/WClient.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "WObjCore.h"
#include "XRAnimState.h"
#include "XRSkeleton.h"
#include "XRSurfaceContext.h"

#include "ModelVBBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The void pointer must have been made from a CReferenceCount pointer, because the static cast
// takes that on trust; only then can the dynamic cast sort out objects of other classes, which
// give null.
CWObject_CoreData* AsWorldObject(void* _pOwner)
{
	return _pOwner ? dynamic_cast<CWObject_CoreData*>(static_cast<CReferenceCount*>(_pOwner)) : nullptr;
}

// The box's eight corners through _Mat, and the box around them.
void TransformBox(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, const CMat4Dfp32& _Mat, CBox3Dfp32& _Box)
{
	for (int i = 0; i < 8; i++)
	{
		// The bits of i pick the corner: i = 5 takes the largest x, the smallest y and the largest
		// z.
		const CVec3Dfp32 c((i & 1) ? _Max.x : _Min.x, (i & 2) ? _Max.y : _Min.y, (i & 4) ? _Max.z : _Min.z);
		CVec3Dfp32 p;
		c.MultiplyMatrix(_Mat, p);
		for (int k = 0; k < 3; k++)
		{
			// The first corner sets both limits, so whatever _Box held before does not matter.
			// _Box must not share storage with _Min or _Max, which are still being read.
			_Box.m_Min.k[k] = (i == 0 || p.k[k] < _Box.m_Min.k[k]) ? p.k[k] : _Box.m_Min.k[k];
			_Box.m_Max.k[k] = (i == 0 || p.k[k] > _Box.m_Max.k[k]) ? p.k[k] : _Box.m_Max.k[k];
		}
	}
}

// The length of the vector of the per-axis largest absolute box values.
fp32 BoxRadius(const CBox3Dfp32& _Box)
{
	// The sphere is centred on the origin, not on the box: limits of (-3, 0, 0) and (2, 4, 0) give
	// (3, 4, 0) and a radius of 5.
	CVec3Dfp32 v;
	for (int k = 0; k < 3; k++)
		v.k[k] = std::max(std::fabs(_Box.m_Min.k[k]), std::fabs(_Box.m_Max.k[k]));
	return v.Length();
}

// Fractions are cut off, and zero, negative and NaN input all give 0.
int AlphaByte(fp32 _x)
{
	if (!(_x > 0.0f))
		return 0;
	return (_x >= 255.0f) ? 255 : int(_x);
}

fp32 Clamp01(fp32 _x) { return (_x < 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }

// A strip or ribbon buffer's state: white, additive, no flag 4, texture 0.
void SetBeamAttrib(CXR_VertexBuffer* _pVB, int _TextureID)
{
	_pVB->m_Color = CPixel32(0xFFFFFFFFu);
	_pVB->m_pAttrib->Attrib_TextureID(0, _TextureID);
	_pVB->m_pAttrib->Attrib_RasterMode(CRC_RASTERMODE_ALPHAADD);
	_pVB->m_pAttrib->Attrib_Disable(4);
}

CXR_BeamStrip StripPoint(const CVec3Dfp32& _Pos, uint32 _Color, fp32 _Width, fp32 _Offset)
{
	CXR_BeamStrip P;
	P.m_Pos = _Pos;
	P.m_Color = CPixel32(_Color);
	P.m_Width = _Width;
	P.m_TextureYOfs = _Offset;
	P.m_Flags = 0;
	return P;
}
} // namespace

// ---------------------------------------------------------------------------------
// CClientData_Trail
// ---------------------------------------------------------------------------------
CClientData_Trail::CClientData_Trail() : m_BoxMin(0, 0, 0), m_BoxMax(0, 0, 0)
{
	for (int i = 0; i < TRAIL_ENTRIES; i++)
	{
		m_lMatrices[i].Unit();
		m_lLevels[i] = 0;
	}
	m_InvOwnerMatrix.Unit();
	Clear();
}

// The old matrices stay in the ring but cannot be reached with a count of 0. With m_iNewest at -1
// the next sample lands in slot 0, and the count of 0 also makes OnRefresh restart the box.
void CClientData_Trail::Clear()
{
	m_LastTick = -1;
	m_Count = 0;
	m_iNewest = -1;
}

// Appends one placement to the ring. A refused call leaves m_LastTick alone, so a long enough run
// of refusals makes the next accepted call start a new trail.
void CClientData_Trail::OnRefresh(void* _pOwner, void*, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag,
	int _UserValue)
{
	CWObject_CoreData* pOwner = AsWorldObject(_pOwner);
	if (!pOwner || !_RefreshFlag || !_pMatrix)
		return;
	// After tick 100, a sample at tick 103 still continues the trail and one at 104 starts afresh,
	// so no ribbon is stretched across a long gap. The 64-bit sum keeps the addition from
	// overflowing.
	if (int64(m_LastTick) + 3 < int64(_Tick))
		Clear();
	const CVec3Dfp32 Pos = _pMatrix->GetRow(3);
	if (m_Count == 0)
		m_BoxMin = m_BoxMax = Pos;
	else
		for (int k = 0; k < 3; k++)
		{
			// The box only grows until the next Clear. It still covers positions whose ring slots
			// have since been overwritten, so it can be larger than the visible trail.
			m_BoxMin.k[k] = std::min(m_BoxMin.k[k], Pos.k[k]);
			m_BoxMax.k[k] = std::max(m_BoxMax.k[k], Pos.k[k]);
		}
	// Once the ring is full the count stays put and each new sample replaces the oldest.
	m_iNewest = (m_iNewest + 1) % TRAIL_ENTRIES;
	m_Count = std::min(m_Count + 1, int32(TRAIL_ENTRIES));
	m_lMatrices[m_iNewest] = *_pMatrix;
	m_lLevels[m_iNewest] = _UserValue;
	// The samples and the box are in world space; GetBound_Box uses this inverse to bring the box
	// into the owner's space.
	pOwner->m_Pos.InverseOrthogonal(m_InvOwnerMatrix);
	m_LastTick = _Tick;
}

// The decision is left to the object itself, which is sent a message through the client world; any
// non-zero answer means yes. Without both an owner and a client world the answer is no.
bool CClientData_Trail::NeedRefresh(CXR_Model*, void* _pOwner, void* _pWorld)
{
	CWObject_CoreData* pOwner = AsWorldObject(_pOwner);
	CWorld_Client* pClient = _pWorld ? dynamic_cast<CWorld_Client*>(static_cast<CReferenceCount*>(_pWorld)) : nullptr;
	if (!pOwner || !pClient)
		return false;
	return pClient->ClientMessage_SendToObject(CWObject_Message(0x106C), pOwner->m_iObject) != 0;
}

TPtr<CXR_ModelInstance> CClientData_Trail::Duplicate() const
{
	TPtr<CClientData_Trail> spCopy = new CClientData_Trail;
	if (spCopy)
		spCopy->CopyFrom(*this);
	return TPtr<CXR_ModelInstance>(spCopy.Get());
}

// An instance of another class, or this one itself, changes nothing. The slots are copied by
// index, including unused ones, so m_iNewest and m_Count mean the same in the copy.
void CClientData_Trail::CopyFrom(const CXR_ModelInstance& _Other)
{
	const CClientData_Trail* pOther = dynamic_cast<const CClientData_Trail*>(&_Other);
	if (!pOther || pOther == this)
		return;
	for (int i = 0; i < TRAIL_ENTRIES; i++)
	{
		m_lMatrices[i] = pOther->m_lMatrices[i];
		m_lLevels[i] = pOther->m_lLevels[i];
	}
	m_LastTick = pOther->m_LastTick;
	m_Count = pOther->m_Count;
	m_iNewest = pOther->m_iNewest;
	m_BoxMin = pOther->m_BoxMin;
	m_BoxMax = pOther->m_BoxMax;
	m_InvOwnerMatrix = pOther->m_InvOwnerMatrix;
}

// ---------------------------------------------------------------------------------
// CXR_Model_Trail, CXR_Model_MagicTrail
// ---------------------------------------------------------------------------------
CXR_Model_Trail::CXR_Model_Trail() : m_TextureID(0), m_nPoints(0) { memset(m_lPoints, 0, sizeof(m_lPoints)); }

void CXR_Model_Trail::OnCreate(const char*)
{
	// The radius of 512 only serves until GetBound_Sphere replaces it with one measured from a
	// trail.
	m_TextureID = GetTextureID("B_TRAIL03");
	m_BoundRadius = 512.0f;
}

void CXR_Model_MagicTrail::OnCreate(const char*)
{
	m_TextureID = GetTextureID("BLIZZARD");
	m_BoundRadius = 512.0f;
}

// The ring comes from the owner's client data slot here, whereas the double trail keeps its ring
// in the model instance. A missing state, a missing slot and data of another class all give null.
CClientData_Trail* CXR_Model_Trail::HolderTrail(const CXR_AnimStateRec* _pAnimState)
{
	if (!_pAnimState || !_pAnimState->m_pspClientData)
		return nullptr;
	return dynamic_cast<CClientData_Trail*>(_pAnimState->m_pspClientData->Get());
}

void CXR_Model_Trail::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	_Box.m_Min = _Box.m_Max = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CClientData_Trail* pTrail = HolderTrail(_pAnimState);
	if (pTrail)
		TransformBox(pTrail->m_BoxMin, pTrail->m_BoxMax, pTrail->m_InvOwnerMatrix, _Box);
}

// The result is also stored in the model, so m_BoundRadius reflects whichever state was asked
// about last.
fp32 CXR_Model_Trail::GetBound_Sphere(const CXR_AnimStateRec* _pAnimState)
{
	CBox3Dfp32 Box;
	GetBound_Box(Box, _pAnimState);
	m_BoundRadius = BoxRadius(Box);
	return m_BoundRadius;
}

bool CXR_Model_Trail::BuildPoints(const CClientData_Trail& _Trail, fp32 _Time, const CMat4Dfp32& _WMat)
{
	// Time is counted in ticks of 1/20 second: 1.23 s is 24.6 ticks, so Frac is 0.6. Frac lets the
	// fade move smoothly between samples.
	const fp32 Ticks = _Time * 20.0f;
	const fp32 Frac = Ticks - std::floor(Ticks);
	m_nPoints = 0;
	// The strip starts at the current placement, so it stays attached to the object between two
	// recorded ticks.
	m_lPoints[m_nPoints++] = StripPoint(_WMat.GetRow(3), 0xFF80A0FFu, 6.0f, 0.0f);
	for (int k = 0; k < _Trail.m_Count; k++)
	{
		const CVec3Dfp32 Pos = _Trail.Entry(k).GetRow(3);
		// An object at rest records the same position repeatedly, and a segment without length has
		// no direction to build a strip from.
		if (Pos == m_lPoints[m_nPoints - 1].m_Pos)
			continue;
		// Entry 0 starts at 255, and entry 9 with Frac 0.5 gets 0.05 x 255, cut to 12. Entries
		// from 10 on come out at or below zero and are invisible. As Frac nears 1, an entry
		// reaches the alpha of the next older one, so the fade does not jump when the ring
		// advances.
		const int Alpha = AlphaByte((fp32(10 - k) - Frac) * 0.1f * 255.0f);
		m_lPoints[m_nPoints++] = StripPoint(Pos, (uint32(Alpha) << 24) | 0x80A0FFu, 6.0f, 0.0f);
	}
	return m_nPoints > 1;
}

bool CXR_Model_MagicTrail::BuildPoints(const CClientData_Trail& _Trail, fp32 _Time, const CMat4Dfp32& _WMat)
{
	const fp32 Ticks = _Time * 20.0f;
	const fp32 Frac = Ticks - std::floor(Ticks);
	m_nPoints = 0;
	m_lPoints[m_nPoints++] = StripPoint(_WMat.GetRow(3), 0xFFFFA080u, 6.0f, 0.0f);
	// Only the five newest entries are used, because the fade below reaches zero by the fifth.
	const int nEntries = std::min(_Trail.m_Count, int32(5));
	for (int k = 0; k < nEntries; k++)
	{
		const fp32 Age = fp32(k) + Frac;
		// The trail rises by 4 units per tick of age: entry 2 with Frac 0.5 is lifted by 10 units.
		const CVec3Dfp32 Pos = _Trail.Entry(k).GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 4.0f * Age);
		if (Pos == m_lPoints[m_nPoints - 1].m_Pos)
			continue;
		const int Alpha = AlphaByte((fp32(4 - k) - Frac) * 0.25f * 255.0f);
		// The offset needs the point's own index, so m_nPoints is raised only afterwards. For
		// entry 0 with Frac 0.5, stored at index 1, it is 0.1 - 1 = -0.9.
		m_lPoints[m_nPoints] = StripPoint(Pos, (uint32(Alpha) << 24) | 0xFFA080u, 6.0f, Age * 0.2f - fp32(m_nPoints));
		m_nPoints++;
	}
	// Whatever its age, the last point is made transparent, so a short trail also ends softly.
	// That is why a trail needs three points: with two, nothing but the head would have any alpha.
	m_lPoints[m_nPoints - 1].m_Color = CPixel32(0x00FFA080u);
	return m_nPoints > 2;
}

void CXR_Model_Trail::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Trail::Render", "XR_ENGINE");
	m_nPoints = 0;
	CClientData_Trail* pTrail = HolderTrail(_pAnimState);
	// HolderTrail gives null for a null state, so past this test _pAnimState can be used without
	// another check.
	if (!pTrail || pTrail->m_Count <= 1)
		return;
	if (!BuildPoints(*pTrail, _pAnimState->m_AnimTime0, _WMat))
		return;
	// The buffer is taken only after the points are known to be drawable.
	CXR_VertexBuffer* pVB = AllocVB();
	if (!pVB)
		return;
	SetBeamAttrib(pVB, m_TextureID);
	CMat4Dfp32 Unit;
	Unit.Unit();
	// The points are in world space, so the strip is built with a unit matrix.
	if (CXR_Util::Render_BeamStrip(m_pVBM, pVB, Unit, _VMat, m_lPoints, m_nPoints, 0))
		m_pVBM->AddVB(pVB);
}

// ---------------------------------------------------------------------------------
// CXR_Model_DoubleTrail
// ---------------------------------------------------------------------------------
CXR_Model_DoubleTrail::CXR_Model_DoubleTrail() : m_SurfaceID(0), m_iAttachA(2), m_iAttachB(3), m_nRows(0), m_nSegments(0)
{
	memset(m_lRows, 0, sizeof(m_lRows));
}

void CXR_Model_DoubleTrail::OnCreate(const char* _pParam)
{
	m_BoundRadius = 96.0f;
	// The text has the form surface,A,B, such as "Name,4,5". The defaults 2 and 3 apply only when
	// the whole text is empty; a text with just a surface name does not bring them back.
	if (_pParam && *_pParam)
	{
		CStr Rest(_pParam);
		const CStr Surface = Rest.GetStrSep(",");
		m_SurfaceID = GetSurfaceID(Surface.Str());
		m_iAttachA = Rest.GetStrSep(",").Val_int();
		m_iAttachB = Rest.GetStrSep(",").Val_int();
	}
	else
	{
		m_iAttachA = 2;
		m_iAttachB = 3;
		m_SurfaceID = 0;
	}
}

TPtr<CXR_ModelInstance> CXR_Model_DoubleTrail::CreateModelInstance()
{
	return TPtr<CXR_ModelInstance>(new CClientData_Trail);
}

// The level recorded with a sample changes only the alpha of white: 96, 160 and 255 for 1 to 3,
// and invisible for other values.
uint32 CXR_Model_DoubleTrail::LevelColor(int _Level)
{
	switch (_Level)
	{
	case 1: return 0x60FFFFFFu;
	case 2: return 0xA0FFFFFFu;
	case 3: return 0xFFFFFFFFu;
	default: return 0x00FFFFFFu;
	}
}

void CXR_Model_DoubleTrail::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_DoubleTrail::Render", "XR_ENGINE");
	m_nRows = 0;
	m_nSegments = 0;
	if (!_pAnimState || !_pAnimState->m_pSkeleton)
		return;
	CClientData_Trail* pTrail = dynamic_cast<CClientData_Trail*>(_pAnimState->m_spModelInstance.Get());
	if (!pTrail || pTrail->m_Count <= 0)
		return;
	CXR_Skeleton* pSkel = const_cast<CXR_Skeleton*>(_pAnimState->m_pSkeleton);
	// A rail point the skeleton cannot place would be drawn from whatever the array
	// held: without both attach points there is no trail.
	if (!pSkel->GetAttachPoint(m_iAttachA) || !pSkel->GetAttachPoint(m_iAttachB))
		return;
	TPtr<CWireContainer> spWC = MRTC_GetRegisteredObject<CWireContainer>("GAMECONTEXT.CLIENT.WIRECONTAINER");
	CWireContainer* pWC = spWC.Get();
	spWC = nullptr;

	const int nCount = pTrail->m_Count;
	// H is the number of ticks since the last sample, less one: at 5.05 s, tick 101, with the last
	// sample at tick 100, it is 0. The test below is written so that a NaN is refused too, along
	// with trails whose last sample is too old or lies ahead of the clock.
	const fp32 H = _pAnimState->m_AnimTime0 * 20.0f - fp32(pTrail->m_LastTick) - 1.0f;
	if (!(H >= -1.0f && H <= fp32(nCount)))
		return;
	// Index 0 holds the current placement and 1 to nCount the samples from newest to oldest, hence
	// the extra element.
	CVec3Dfp32 lA[TRAIL_ENTRIES + 1], lB[TRAIL_ENTRIES + 1];
	int32 lLevel[TRAIL_ENTRIES + 1];
	lLevel[0] = 0;
	GetAttachPosition(pSkel, _WMat, lA[0], lB[0], m_iAttachA, m_iAttachB);
	for (int k = 1; k <= nCount; k++)
	{
		// The attach points come from the present skeleton and only the placement is historic, so
		// old rungs follow the object's past movement but not its past poses.
		GetAttachPosition(pSkel, pTrail->Entry(k - 1), lA[k], lB[k], m_iAttachA, m_iAttachB);
		lLevel[k] = pTrail->EntryLevel(k - 1);
	}

	// Cubic Hermite curve: it passes through _p0 at t = 0 and _p1 at t = 1, with _m0 and _m1 as
	// the tangents there.
	auto Hermite = [](const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _m0, const CVec3Dfp32& _m1,
					   fp32 _t) {
		const fp32 t2 = _t * _t, t3 = t2 * _t;
		return _p0 * (2.0f * t3 - 3.0f * t2 + 1.0f) + _m0 * (t3 - 2.0f * t2 + _t) + _p1 * (-2.0f * t3 + 3.0f * t2) +
			   _m1 * (t3 - t2);
	};
	// Only the newer half of the ring gives segments: ten samples make five, two make one, and a
	// single sample makes none.
	for (int i = 0; fp32(i) <= fp32(nCount) * 0.5f - 1.0f; i++)
	{
		fp32 Step = 0.25f;
		if (i == 0)
		{
			// At H near -1 the newest sample was taken at this very moment; the first segment has
			// no duration and the step below would divide by nearly zero.
			if (H < -0.9999f)
				continue;
			// The first segment grows as time passes, so it gets more rows: two at H = -0.5, four
			// at H = 0, eight at H = 1.
			Step = 0.25f / (H + 1.0f);
		}
		m_nSegments++;
		const int i0 = std::max(i - 1, 0), i2 = std::min(i + 2, nCount);
		// Each tangent spans the neighbours on both sides, so a segment's end tangent equals the
		// start tangent of the next and the rail has no kinks. At either end of the trail the
		// clamped index makes it one-sided.
		const CVec3Dfp32 TA0 = lA[i + 1] - lA[i0], TA1 = lA[i2] - lA[i];
		const CVec3Dfp32 TB0 = lB[i + 1] - lB[i0], TB1 = lB[i2] - lB[i];
		const uint32 Color = LevelColor(lLevel[i + 1]);
		// Stopping just short of 1 leaves the joint to the next segment's first row, even with
		// rounding in the sum, so no row appears twice.
		for (fp32 t = 0.0f; t < 0.9999f && m_nRows < TRAIL_MAXPOINTS; t += Step)
		{
			// The texture coordinate grows with age and ends the ribbon at 1: segment 2 with H =
			// 0.5 and t = 0.25 gives 0.475. The break leaves only this segment, but later ones
			// start at a higher value and stop at once.
			const fp32 v = (fp32(2 * i) + H + t) * 0.1f;
			if (v >= 1.0f)
				break;
			CXR_Ribbon& Row = m_lRows[m_nRows++];
			Row.m_Pos0 = Hermite(lA[i], lA[i + 1], TA0, TA1, t);
			Row.m_Pos1 = Hermite(lB[i], lB[i + 1], TB0, TB1, t);
			Row.m_Color0 = Row.m_Color1 = CPixel32(Color);
			Row.m_TextureYOfs = v;
			if (pWC)
				pWC->RenderWire(Row.m_Pos0, Row.m_Pos1, CPixel32(0xFFFFFFFFu), 10.0f, true);
		}
	}

	CXR_VertexBuffer* pVB = AllocVB();
	if (!pVB)
		return;
	SetBeamAttrib(pVB, 0);
	CMat4Dfp32 Unit;
	Unit.Unit();
	if (CXR_Util::Render_Ribbon(m_pVBM, pVB, Unit, _VMat, m_lRows, m_nRows, CXR_RIBBONFLAGS_4))
		Render_Surface(m_SurfaceID, pVB, _pAnimState->m_AnimTime0, 0x300);
}

// ---------------------------------------------------------------------------------
// CXR_Model_BoltTrail
// ---------------------------------------------------------------------------------
CXR_Model_BoltTrail::CXR_Model_BoltTrail() : m_SurfaceID(0), m_nPoints(0) { memset(m_lPoints, 0, sizeof(m_lPoints)); }

void CXR_Model_BoltTrail::OnCreate(const char*)
{
	m_SurfaceID = GetSurfaceID("BoltTrail04");
	m_FadeTime = 0.15f;
	m_FadeTimeInv = 1.0f / 0.15f;
	m_BoundRadius = 512.0f;
}

// The bolt runs backwards along its own x axis for m_Anim0 units, with a margin of 1 all round: a
// length of 200 spans x from -201 to 1.
void CXR_Model_BoltTrail::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	const fp32 L = _pAnimState ? fp32(_pAnimState->m_Anim0) : 0.0f;
	_Box.m_Min = CVec3Dfp32(-(L + 1.0f), -1.0f, -1.0f);
	_Box.m_Max = CVec3Dfp32(1.0f, 1.0f, 1.0f);
}

fp32 CXR_Model_BoltTrail::GetBound_Sphere(const CXR_AnimStateRec* _pAnimState)
{
	CBox3Dfp32 Box;
	GetBound_Box(Box, _pAnimState);
	m_BoundRadius = BoxRadius(Box);
	return m_BoundRadius;
}

void CXR_Model_BoltTrail::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_BoltTrail::Render", "XR_ENGINE");
	m_nPoints = 0;
	if (!_pAnimState)
		return;
	CModelSurfaceRender Surface;
	Surface.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_SurfaceID);
	if (!Surface.m_pKeyFrame)
		return;
	// The fades and the medium's alpha are multiplied into one factor, and a zero or NaN result
	// ends the work before a buffer is taken.
	const fp32 c = GetFade(_pAnimState, 1.0f) * GetDepthFogFade(_WMat) * fp32(Surface.m_MediumAlpha) / 255.0f;
	if (!(c > 0.0f))
		return;
	const int L = _pAnimState->m_Anim0;
	if (L <= 1)
		return;
	CXR_VertexBuffer* pVB = AllocVB();
	if (!pVB)
		return;
	const uint32 RGB = uint32(Surface.m_MediumColor) & 0x00FFFFFFu;
	const fp32 T1 = _pAnimState->m_AnimTime1;
	// Points grow older towards the far end, by 0.04 s per 32 units. For a length of 320 at time
	// 0.5 the point at x = 0 has age 0.1 and the end point 0.5.
	fp32 t = _pAnimState->m_AnimTime0 - fp32(L / 32) * 0.04f;
	// The strip builder takes at most 255 points: a long bolt keeps its first 254 and
	// its end point.
	for (int x = 0; t <= T1 && x < L && m_nPoints < 254; x += 32)
	{
		// An age below 0 counts as 0, so points that are not yet due have the full alpha of 192 x
		// c. At age 0.5 with c = 1 it is 96.
		const int Alpha = AlphaByte(std::floor((1.0f - Clamp01(t)) * c * 192.0f));
		m_lPoints[m_nPoints++] = StripPoint(CVec3Dfp32(-fp32(x), 0.0f, 0.0f), (uint32(Alpha) << 24) | RGB, 6.0f, 0.0f);
		t += 0.04f;
	}
	// The end point has no alpha, so the bolt fades out there. It is left out when the ages pass
	// T1 first, and the strip then stops at the last point reached.
	if (t <= T1)
		m_lPoints[m_nPoints++] = StripPoint(CVec3Dfp32(-fp32(L), 0.0f, 0.0f), RGB, 6.0f, 0.0f);
	// At least three points are needed: a length of 32 gives only the start and the end and draws
	// nothing, while 33 adds a point at 32.
	if (m_nPoints <= 2)
		return;
	// The points lie in the bolt's own space, so _WMat places them here.
	if (CXR_Util::Render_BeamStrip(m_pVBM, pVB, _WMat, _VMat, m_lPoints, m_nPoints, 0))
	{
		// The key frame was evaluated into the surface context's scratch record: take it
		// again for the drawing.
		Surface.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_SurfaceID);
		Surface.Render(pVB, m_pVBM, m_pEngine);
	}
}

// ---------------------------------------------------------------------------------
// CXR_Model_TraceLight2
// ---------------------------------------------------------------------------------
CXR_Model_TraceLight2::CXR_Model_TraceLight2() : m_TextureID(0) { memset(m_lPoints, 0, sizeof(m_lPoints)); }

void CXR_Model_TraceLight2::OnCreate(const char*)
{
	m_TextureID = GetTextureID("B_TRACELIGHT01");
	m_FadeTime = 0.15f;
	m_FadeTimeInv = 1.0f / 0.15f;
	m_BoundRadius = 512.0f;
}

void CXR_Model_TraceLight2::OnPreRender(const CXR_AnimStateRec*, const CMat4Dfp32&)
{
	MRTC_ProfileScope Scope("CXR_Model_TraceLight2::OnPreRender", "XR_ENGINE");
}

void CXR_Model_TraceLight2::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_TraceLight2::RenderRings", "XR_ENGINE");
	if (!_pAnimState)
		return;
	const fp32 Fade = GetFade(_pAnimState, 0.5f);
	// The data word is read as an unsigned fraction of 2^32, so 0x80000000 is 0.5. The product
	// only decides whether the beam is drawn; the alpha below does not use it.
	if (!(Fade * (fp32(uint32(_pAnimState->m_Data[0])) / 4294967296.0f) > 0.0f))
		return;
	CXR_VertexBuffer* pVB = AllocVB();
	if (!pVB)
		return;
	const fp32 L = fp32(_pAnimState->m_Anim0);
	for (int i = 0; i < 2; i++)
	{
		// The glow lasts a third of a second, and the far point runs 2 ms behind the near one.
		const fp32 g = Clamp01((_pAnimState->m_AnimTime0 - fp32(i) * 0.002f) * 3.0f);
		// The parabola is 0 at g = 0 and g = 1 and peaks between them: at 1/6 s, g is 0.5 and the
		// near point has alpha 192.
		const int Alpha = AlphaByte(std::floor(4.0f * g * (1.0f - g) * 192.0f));
		// The beam runs forwards along its own x axis, from 0 to L, and _WMat places it when the
		// strip is built.
		m_lPoints[i] = StripPoint(CVec3Dfp32(fp32(i) * L, 0.0f, 0.0f), (uint32(Alpha) << 24) | 0x7F3F3Fu, 0.5f, 0.0f);
	}
	SetBeamAttrib(pVB, m_TextureID);
	if (CXR_Util::Render_BeamStrip(m_pVBM, pVB, _WMat, _VMat, m_lPoints, 2, 0))
		m_pVBM->AddVB(pVB);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Trail, CXR_Model_Custom);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_MagicTrail, CXR_Model_Custom);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_DoubleTrail, CXR_Model_Custom);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_BoltTrail, CXR_Model_Custom);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_TraceLight2, CXR_Model_Custom);
