// The speed trail model.
#include "WModel_SpeedTrail.h"

#include "MRTC_CallGraph.h"
#include "Misc/MRegistry.h"
#include "ModelHistory.h"
#include "XRAnimState.h"

#include <cmath>

namespace
{
// Records where an object has been and draws a strip of beam points back through those places. At
// each render the current world matrix goes into the history first, then the history is sampled
// from now into the past to fill m_lPoints. The box of those points is stored in the history,
// where GetBound_Box finds it later. The settings from OnCreate must be in place before a history
// is made, because its step comes from the duration. The names below stand in the order of the
// SPEEDTRAIL_ bits.
const char* g_lSpeedTrailFlags[] = {"ALIGNFADE", "TAILFADE", "SPEEDFADE", "TEXFIT", "TEXLOCK", nullptr};

// Not-a-number fails the first comparison and gives 0.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }
} // namespace

CXR_Model_SpeedTrail::CXR_Model_SpeedTrail()
	: m_nPoints(0), m_MaxPoints(MAXPOINTS), m_pVB(nullptr), m_Time(0.0f), m_EndTime(0.0f), m_Fade(0.0f),
	  m_FadeInTime(0.0f), m_FadeOutTime(0.0f), m_iSurface(0), m_Duration(2.0f), m_Width(5.0f), m_TexScale(1.0f),
	  m_Flags(0), m_Color(0xFFFFFF), m_HistoryStep(2.0f * 0.06666667f), m_pHistory(nullptr), m_bWorldBoxValid(false)
{
	m_WorldBox.m_Min = m_WorldBox.m_Max = CVec3Dfp32(0, 0, 0);
}

void CXR_Model_SpeedTrail::OnCreate(const char* _pParam)
{
	MRTC_ProfileScope Scope("CXR_Model_SpeedTrail::OnCreate", "XR_ENGINE");
	m_iSurface = GetSurfaceID("");
	// Set again here, so that a repeated OnCreate does not start from the keys of the one before.
	m_Duration = 2.0f;
	m_FadeInTime = m_FadeOutTime = 0.0f;
	m_Width = 5.0f;
	m_TexScale = 1.0f;
	m_Color = 0xFFFFFF;
	m_Flags = 0;
	ParseKeys(_pParam);
	// Has to follow ParseKeys, which may change the duration: 3 seconds give a step of 0.2.
	m_HistoryStep = m_Duration * 0.06666667f;
}

void CXR_Model_SpeedTrail::OnEvalKey(const CRegistry* _pReg)
{
	MRTC_ProfileScope Scope("CXR_Model_SpeedTrail::OnEvalKey", "XR_ENGINE");
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	const fp32 f = fp32(Value.Val_fp8());
	// The digits are second names for surface, duration, width and flags.
	if (Name == "SURFACE" || Name == "0")
		m_iSurface = GetSurfaceID(Value.Str());
	else if (Name == "DURATION" || Name == "1")
		m_Duration = f;
	else if (Name == "FADEINTIME")
		m_FadeInTime = f;
	else if (Name == "FADEOUTTIME")
		m_FadeOutTime = f;
	else if (Name == "WIDTH" || Name == "2")
		m_Width = f;
	else if (Name == "TEXYSCALE")
		m_TexScale = f;
	else if (Name == "COLOR")
		m_Color = uint32(CPixel32::ParseColor(Value)) & 0xFFFFFF;
	else if (Name == "FLAGS" || Name == "3")
		m_Flags = uint32(Value.TranslateFlags(g_lSpeedTrailFlags));
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

TPtr<CXR_ModelInstance> CXR_Model_SpeedTrail::CreateModelInstance()
{
	// Same arguments as for the history Render makes in the data slot, so both kinds sample alike.
	return TPtr<CXR_ModelInstance>(new CModelHistory(m_HistoryStep, 1.0f, false));
}

void CXR_Model_SpeedTrail::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	CModelHistory* pH = _pAnimState ? dynamic_cast<CModelHistory*>(_pAnimState->m_spModelInstance.Get()) : nullptr;
	if (pH)
	{
		m_pHistory = pH;
		// Not set until a render has stored a box; before that the cube below is used. An object
		// whose history sits in the client data slot gets the cube too, as that slot is not read
		// here.
		if (pH->m_bModelBoxValid)
		{
			_Box.m_Min = pH->m_ModelBoxMin;
			_Box.m_Max = pH->m_ModelBoxMax;
			return;
		}
	}
	const fp32 W = m_Width;
	_Box.m_Min = CVec3Dfp32(-W, -W, -W);
	_Box.m_Max = CVec3Dfp32(W, W, W);
}

void CXR_Model_SpeedTrail::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_SpeedTrail::Render", "XR_ENGINE");
	// Cleared before the early returns, so a render that stops leaves no old points counted.
	m_nPoints = 0;
	m_MaxPoints = MAXPOINTS;
	if (!_pAnimState)
		return;
	const fp32 t = _pAnimState->m_AnimTime0;
	m_Time = t;
	m_EndTime = _pAnimState->m_AnimTime1;
	// A time of 0 means no fade and must not reach the division. With fade-in 0.5 and t 0.25 the
	// result is 0.5.
	const fp32 fi = (m_FadeInTime == 0.0f) ? 1.0f : Clamp01(t / m_FadeInTime);
	const fp32 fo = (m_EndTime > 0.0f && m_FadeOutTime != 0.0f) ? Clamp01((m_EndTime - t) / m_FadeOutTime) : 1.0f;
	m_Fade = (fi < fo) ? fi : fo;

	// The object's history: its model instance, else the one in its data slot (made
	// there on the first render).
	CModelHistory* pH = dynamic_cast<CModelHistory*>(_pAnimState->m_spModelInstance.Get());
	if (!pH && _pAnimState->m_pspClientData)
	{
		// A reference to the owner's slot, so the history stored in it outlives this render. If
		// the slot holds some other type, the cast below gives null and nothing is drawn.
		TPtr<CReferenceCount>& spSlot = *_pAnimState->m_pspClientData;
		if (!spSlot)
			spSlot = TPtr<CReferenceCount>(new CModelHistory(m_HistoryStep, 1.0f, false));
		pH = dynamic_cast<CModelHistory*>(spSlot.Get());
	}
	m_pHistory = pH;
	if (!pH)
		return;
	CMat4Dfp32 W = _WMat;
	// Before the sampling, so that the newest entry is the present one, and before the buffer is
	// allocated, so that a render without a buffer still records its place.
	pH->AddEntry(W, t, _pAnimState->m_Data[3], true);

	m_pVB = AllocVB();
	if (!m_pVB)
		return;
	m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_iSurface);

	// The trail, head (now) to tail.
	m_bWorldBoxValid = false;
	// Does not reach back past time 0: at t 0.5 a duration of 2 covers half a second.
	const fp32 Back = (m_Duration < t) ? m_Duration : t;
	// Also the fallback: where the history has no matrix, a point repeats the place of the one
	// before it.
	CVec3Dfp32 Pos = _WMat.GetRow(3);
	fp32 Distance = 0.0f; // the head's: the history gives none at its newest sample
	for (int i = 0; i < NUMTRAILPOINTS; i++)
	{
		// Runs from 0 to 0.975, so with 2 seconds covered the last point lies 1.95 seconds back.
		const fp32 e = fp32(i) * 0.025f;
		const fp32 s = t - Back * e;
		fp32 Alpha = (m_Flags & SPEEDTRAIL_TAILFADE) ? (1.0f - e) * m_Fade : m_Fade;
		if (i == 0 || i == NUMTRAILPOINTS - 1)
			Alpha = 0.0f;
		CMat4Dfp32 M;
		int32 User = 0;
		if (pH->GetMatrix(s, M, Distance, User, 0))
			Pos = M.GetRow(3);
		// A distance of 4 scales the alpha by 0.4; from 10 up it is untouched.
		if ((m_Flags & SPEEDTRAIL_SPEEDFADE) && Distance < 10.0f)
			Alpha = Alpha * Distance * 0.1f;
		const fp32 a = Alpha * 255.0f;
		const uint32 A8 = (a > 0.0f) ? ((a >= 255.0f) ? 255u : uint32(a)) : 0u;

		if (!m_bWorldBoxValid)
		{
			m_WorldBox.m_Min = m_WorldBox.m_Max = Pos;
			m_bWorldBoxValid = true;
		}
		else
			m_WorldBox.Expand(Pos);
		// Goes on instead of leaving the loop, so the box still takes in points that have no room.
		if (m_nPoints >= m_MaxPoints)
			continue;
		CXR_BeamStrip& P = m_lPoints[m_nPoints++];
		P.m_Pos = Pos;
		P.m_Color = CPixel32(m_Color | (A8 << 24));
		P.m_Width = m_Width;
		// The sample time ties the texture to the place where it was laid; the fraction e ties it
		// to the trail's length.
		P.m_TextureYOfs = ((m_Flags & SPEEDTRAIL_TEXFIT) ? e : s) * m_TexScale;
		P.m_Flags = (i == 0) ? CXR_BEAMFLAGS_BEGINCHAIN : 0;
	}

	// The points' box, grown by the width and brought into the owner's space, for the
	// next frame's culling.
	if (m_bWorldBoxValid)
	{
		CBox3Dfp32 Box = m_WorldBox;
		const CVec3Dfp32 Grow(m_Width, m_Width, m_Width);
		Box.m_Min -= Grow;
		Box.m_Max += Grow;
		CMat4Dfp32 Inv;
		_WMat.InverseOrthogonal(Inv);
		CBox3Dfp32 Local;
		Box.Transform(Inv, Local);
		pH->m_ModelBoxMin = Local.m_Min;
		pH->m_ModelBoxMax = Local.m_Max;
		pH->m_bModelBoxValid = 1;
	}

	CMat4Dfp32 Unit;
	// The points are already in world space, so the owner's matrix must not be applied again.
	Unit.Unit();
	if (CXR_Util::Render_Beams(m_pVBM, m_pVB, Unit, _VMat, m_lPoints, m_nPoints, int(m_Flags & SPEEDTRAIL_ALIGNFADE)))
		m_SurfaceRender.Render(m_pVB, m_pVBM, m_pEngine);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_SpeedTrail, CReferenceCount);
