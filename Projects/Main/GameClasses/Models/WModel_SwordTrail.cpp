// The sword-trail model and its parameter block.
#include "WModel_SwordTrail.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MWireContainer.h"
#include "SinRandTable.h"
#include "XRAnimState.h"
#include "XRSkeleton.h"

#include <cmath>

namespace
{
// Draws a ribbon through the recent poses of a moving object. OnCreate reads the keys into a
// parameter block, whose Finalize turns them into working flags. Each Render calls Init, which
// finds or creates the object's history, records the current pose and sizes the builder;
// GenerateTrail then walks the history from newest to oldest and fills the buffer, which Render
// submits. History belongs to the object, while the working data sits in one static scratch shared
// by all these models, so the steps for one object must finish before the next begins.
const char* const g_lSwordTrailFlagNames[] = {"aa", "ia", "ioc", "wlc", "cc", nullptr};

fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }

// Callers subtract 0.5 to make the noise swing both ways.
fp32 Noise(fp32 _t) { return CSinRandTable2::GetShared().GetRand(_t); }

// A colour counts as given when it is seen (alpha above 0) and not black.
bool ColorGiven(const CVec4Dfp32& _c) { return _c.w > 0.0f && (_c.x > 0.0f || _c.y > 0.0f || _c.z > 0.0f); }

bool NonZero(const CVec3Dfp32& _v) { return _v.x != 0.0f || _v.y != 0.0f || _v.z != 0.0f; }

// Reads 0xAARRGGBB into x red, y green, z blue and w alpha, each 0..1: 0x80FF0000 becomes (1, 0,
// 0, 0.502).
CVec4Dfp32 UnpackColor(uint32 _c)
{
	return CVec4Dfp32(fp32((_c >> 16) & 0xff) / 255.0f, fp32((_c >> 8) & 0xff) / 255.0f, fp32(_c & 0xff) / 255.0f,
		fp32(_c >> 24) / 255.0f);
}

// Each channel x 255, clamped to 0..255 and truncated, as 0xAARRGGBB.
uint32 PackColor(const CVec4Dfp32& _c)
{
	auto Byte = [](fp32 _x) -> uint32 {
		const fp32 v = _x * 255.0f;
		// The negated test also turns NaN into 0. A channel of 0.5 is 127.5 and packs as 127.
		return !(v > 0.0f) ? 0u : ((v >= 255.0f) ? 255u : uint32(v));
	};
	return (Byte(_c.w) << 24) | (Byte(_c.x) << 16) | (Byte(_c.y) << 8) | Byte(_c.z);
}

// A zero vector comes back as zero, so an edge without length gets no drift and no division by
// zero.
CVec3Dfp32 Normalized(const CVec3Dfp32& _v)
{
	const fp32 l = _v.Length();
	return (l > 0.0f) ? _v * (1.0f / l) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

// Applies the rotation rows only; callers add the position themselves.
CVec3Dfp32 Turn(const CVec3Dfp32& _v, const CMat4Dfp32& _M)
{
	return _M.GetRow(0) * _v.x + _M.GetRow(1) * _v.y + _M.GetRow(2) * _v.z;
}
} // namespace

// ---------------------------------------------------------------------------------
// CSwordTrailParams
// ---------------------------------------------------------------------------------
CSwordTrailParams::CSwordTrailParams() { SetDefaults(nullptr); }

// A null model is accepted, as the constructor passes one, and then the surface index is 0.
void CSwordTrailParams::SetDefaults(CXR_Model_Custom* _pModel)
{
	m_UserFlags = 0;
	m_Flags = 0;
	m_iSurface = int16(_pModel ? _pModel->GetSurfaceID("") : 0);
	m_Duration = 1.0f;
	m_FadeOff = 0.0f;
	m_FadeOn = 0.0f;
	m_Offset = CVec3Dfp32(0, 0, 0);
	// Init reads this byte as signed, so 255 becomes attach index -1.
	m_iAttach0 = 255;
	m_iAttach1 = 255;
	m_WidthScale = 1.0f;
	m_WidthNoise = 0.0f;
	m_WidthNoiseRate = 0.0f;
	m_Length = 100.0f;
	m_Axis = CVec3Dfp32(1, 0, 0);
	m_AxisDrift = m_AxisDriftNoise = m_AxisDriftRate = 0.0f;
	m_Scatter = m_ScatterNoise = m_ScatterRate = m_ScatterDirRate = CVec3Dfp32(0, 0, 0);
	m_WorldDrift = m_WorldNoise = m_WorldRate = CVec3Dfp32(0, 0, 0);
	m_Color0 = m_Color1 = CVec4Dfp32(1, 1, 1, 1);
	m_TexScale = CVec2Dfp32(1, 1);
	m_TexOffset = CVec2Dfp32(0, 0);
	m_TR = 0.0f;
}

// The chain stops at the first reader that accepts the key; false means that none did.
bool CSwordTrailParams::EvalKey(const CStr& _Name, const CStr& _Value, CXR_Model_Custom* _pModel)
{
	return Params_ReadKey("FL", _Value, _Name, &m_UserFlags, PARAMS_FLAGS, const_cast<char**>(g_lSwordTrailFlagNames)) ||
		Params_ReadKey("SU", _Value, _Name, &m_iSurface, PARAMS_SURFACE, _pModel) ||
		Params_ReadKey("DU", _Value, _Name, &m_Duration, PARAMS_FP32) ||
		Params_ReadKey("FI", _Value, _Name, &m_FadeOff, PARAMS_FP32) ||
		Params_ReadKey("FO", _Value, _Name, &m_FadeOn, PARAMS_FP32) ||
		Params_ReadKey("A0", _Value, _Name, &m_iAttach0, PARAMS_UINT8) ||
		Params_ReadKey("A1", _Value, _Name, &m_iAttach1, PARAMS_UINT8) ||
		Params_ReadKey("LO", _Value, _Name, &m_Offset, PARAMS_VEC3) ||
		Params_ReadKey("LS", _Value, _Name, &m_WidthScale, PARAMS_FP32) ||
		Params_ReadKey("LSN", _Value, _Name, &m_WidthNoise, PARAMS_FP32) ||
		Params_ReadKey("LST", _Value, _Name, &m_WidthNoiseRate, PARAMS_FP32) ||
		Params_ReadKey("LE", _Value, _Name, &m_Length, PARAMS_FP32) ||
		Params_ReadKey("AX", _Value, _Name, &m_Axis, PARAMS_VEC3) ||
		Params_ReadKey("AV", _Value, _Name, &m_AxisDrift, PARAMS_FP32) ||
		Params_ReadKey("AVN", _Value, _Name, &m_AxisDriftNoise, PARAMS_FP32) ||
		Params_ReadKey("AVT", _Value, _Name, &m_AxisDriftRate, PARAMS_FP32) ||
		Params_ReadKey("OV", _Value, _Name, &m_Scatter, PARAMS_VEC3) ||
		Params_ReadKey("OVN", _Value, _Name, &m_ScatterNoise, PARAMS_VEC3) ||
		Params_ReadKey("OVT", _Value, _Name, &m_ScatterRate, PARAMS_VEC3) ||
		Params_ReadKey("OVDT", _Value, _Name, &m_ScatterDirRate, PARAMS_VEC3) ||
		Params_ReadKey("DV", _Value, _Name, &m_WorldDrift, PARAMS_VEC3) ||
		Params_ReadKey("DVN", _Value, _Name, &m_WorldNoise, PARAMS_VEC3) ||
		Params_ReadKey("DVT", _Value, _Name, &m_WorldRate, PARAMS_VEC3) ||
		Params_ReadKey("C0", _Value, _Name, &m_Color0, PARAMS_COLOR) ||
		Params_ReadKey("C1", _Value, _Name, &m_Color1, PARAMS_COLOR) ||
		Params_ReadKey("TS", _Value, _Name, &m_TexScale, PARAMS_VEC2) ||
		Params_ReadKey("TO", _Value, _Name, &m_TexOffset, PARAMS_VEC2) ||
		Params_ReadKey("TR", _Value, _Name, &m_TR, PARAMS_FP32);
}

// Derives the working flags from the parsed keys. Run it once per parse: the fades are scaled in
// place, and a second call would shrink them again.
void CSwordTrailParams::Finalize(CXR_Model_Custom*)
{
	// The duration divides the ages and sets the history spacing, so zero, negative, NaN and
	// infinite values fall back to 1.
	if (!(m_Duration > 0.0f) || !std::isfinite(m_Duration))
	{
		ConsoleWriteL(CStr("CXR_Model_SwordTrail: duration %f refused, 1.0 kept", double(m_Duration)));
		m_Duration = 1.0f;
	}
	// The fades arrive as percentages of the duration: 25 becomes 0.25, which is 0.5 time units
	// for a duration of 2.
	m_FadeOff *= 0.01f;
	m_FadeOn *= 0.01f;

	uint32 F = SWORDTRAIL_CLAMP | SWORDTRAIL_DIAGONAL;
	if (m_FadeOff > 0.0f)
		F |= SWORDTRAIL_FADE;
	if (m_FadeOn > 0.0f)
		F |= SWORDTRAIL_FADEON;
	if (m_TR != 0.0f)
		F |= SWORDTRAIL_TR;
	if (!(m_UserFlags & SWORDTRAIL_USER_IGNORECOLOR))
		F |= SWORDTRAIL_OWNERCOLOR;
	// Two equal colours need one multiplication, different ones a blend along the trail. If only
	// the second is given it moves into the first slot, which is the one GenerateTrail reads for a
	// single colour. If neither is given, the recorded colour stands alone.
	if (ColorGiven(m_Color0))
	{
		const bool bSame = m_Color0.x == m_Color1.x && m_Color0.y == m_Color1.y && m_Color0.z == m_Color1.z &&
			m_Color0.w == m_Color1.w;
		F |= bSame ? SWORDTRAIL_COLOR : SWORDTRAIL_COLORBLEND;
	}
	else if (ColorGiven(m_Color1))
	{
		m_Color0 = m_Color1;
		m_Color1 = CVec4Dfp32(0, 0, 0, 0);
		F |= SWORDTRAIL_COLOR;
	}
	if (m_UserFlags & SWORDTRAIL_USER_WORLDLIGHT)
		F |= SWORDTRAIL_WORLDLIGHT;
	if (m_AxisDrift + m_AxisDriftNoise != 0.0f)
		F |= SWORDTRAIL_AXISDRIFT;
	if (NonZero(m_Scatter + m_ScatterNoise))
		F |= SWORDTRAIL_SCATTERDRIFT;
	if (NonZero(m_WorldDrift + m_WorldNoise))
		F |= SWORDTRAIL_WORLDDRIFT;
	if (m_WidthScale != 1.0f || m_WidthNoise != 0.0f)
		F |= SWORDTRAIL_SCALE;
	m_Flags = F;
}

// ---------------------------------------------------------------------------------
// CSwordTrailScratch
// ---------------------------------------------------------------------------------
CSwordTrailScratch::CSwordTrailScratch()
	: m_Time(0.0f), m_pHistory(nullptr), m_bAttach(false), m_Attach0(0, 0, 0), m_Attach1(0, 0, 0),
	  m_OwnerColor(1, 1, 1, 1), m_Tint(1, 1, 1, 1), m_pWires(nullptr)
{
	m_VBBuilder.Clear();
}

// Returns the same object to every caller, built on the first call. Its history pointer is
// meaningful only during the Render whose Init set it.
CSwordTrailScratch& CSwordTrailScratch::Get()
{
	static CSwordTrailScratch s_Scratch;
	return s_Scratch;
}

// ---------------------------------------------------------------------------------
// CXR_Model_SwordTrail
// ---------------------------------------------------------------------------------
void CXR_Model_SwordTrail::OnCreate(const char* _pParam)
{
	m_Params = _pParam;
	// Defaults come first so that keys from an earlier creation do not linger, and Finalize last
	// because it needs the parsed values.
	m_Trail.SetDefaults(this);
	ParseKeys(_pParam);
	m_Trail.Finalize(this);
}

void CXR_Model_SwordTrail::OnEvalKey(const CRegistry* _pReg)
{
	m_Trail.EvalKey(_pReg->GetThisName(), _pReg->GetThisValue(), this);
}

TPtr<CModelHistory3> CXR_Model_SwordTrail::NewHistory() const
{
	// The ring has 32 slots, so a duration of 1 gives a spacing of 0.03125 and a full ring covers
	// the whole trail.
	return TPtr<CModelHistory3>(new CModelHistory3(m_Trail.m_Duration / 32.0f, 1.0f, false));
}

TPtr<CXR_ModelInstance> CXR_Model_SwordTrail::CreateModelInstance()
{
	MRTC_ProfileScope Scope("CXR_Model_SwordTrail::CreateModelInstance", "XR_ENGINE");
	// The temporary lives to the end of the statement, so the returned pointer takes its reference
	// before the first one is released.
	return TPtr<CXR_ModelInstance>(NewHistory().Get());
}

// Returns null when the instance is absent or of another type, and Init then turns to
// CreateHistory.
CModelHistory3* CXR_Model_SwordTrail::GetHistory(const CXR_AnimStateRec* _pAnimState)
{
	MRTC_ProfileScope Scope("CXR_Model_SwordTrail::GetHistory", "XR_ENGINE");
	if (!_pAnimState)
		return nullptr;
	CModelData* pData = dynamic_cast<CModelData*>(_pAnimState->m_spModelInstance.Get());
	return pData ? dynamic_cast<CModelHistory3*>(pData) : nullptr;
}

// Keeps the history in the object's client data slot, for objects without a usable model instance.
// A slot holding some other type is left as it is and gives null.
CModelHistory3* CXR_Model_SwordTrail::CreateHistory(const CXR_AnimStateRec* _pAnimState)
{
	if (!_pAnimState || !_pAnimState->m_pspClientData)
		return nullptr;
	TPtr<CReferenceCount>& spSlot = *_pAnimState->m_pspClientData;
	if (!spSlot)
	{
		TPtr<CModelHistory3> spNew = NewHistory();
		spSlot = TPtr<CReferenceCount>(spNew.Get());
		// The raw pointer stays valid after spNew goes because the slot holds a reference.
		return spNew.Get();
	}
	return dynamic_cast<CModelHistory3*>(spSlot.Get());
}

// Sets up the scratch for one object and records its current pose. False means nothing is to be
// drawn this frame.
bool CXR_Model_SwordTrail::Init(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32&)
{
	MRTC_ProfileScope Scope("CXR_Model_SwordTrail::Init", "XR_ENGINE");
	CSwordTrailScratch& S = CSwordTrailScratch::Get();
	const CSwordTrailParams& P = m_Trail;
	if (!_pAnimState)
		return false;
	CModelHistory3* pH = GetHistory(_pAnimState);
	if (!pH)
		pH = CreateHistory(_pAnimState);
	S.m_pHistory = pH;
	if (!pH)
		return false;
	S.m_Time = _pAnimState->m_AnimTime0;
	// A time that is not a number would corrupt the ring's ordering.
	if (!std::isfinite(S.m_Time))
		return false;

	const CVec3Dfp32 Centre = _WMat.GetRow(3);
	S.m_Tint = CVec4Dfp32(4294967296.0f, 4294967296.0f, 4294967296.0f, 4294967296.0f);
	if ((P.m_Flags & SWORDTRAIL_WORLDLIGHT) && m_pWLS)
	{
		CPixel32 Light(0xffffffffu);
		// The light is taken once, at the object's position, and tints the whole ribbon.
		if (LightVertices(Centre, 1, &Centre, nullptr, &Light, 1.0f, 1.7f))
			S.m_Tint = UnpackColor(uint32(Light));
	}

	const uint32 Owner = uint32(_pAnimState->m_Data[0]);
	S.m_OwnerColor = UnpackColor(Owner);
	// Visibility is read from the owner's alpha before the colour may be replaced by white. An
	// owner of 0x00FF0000 therefore records a hidden sample even when its colour is ignored.
	const uint8 bVisible = (Owner >> 24) > 0 ? 1 : 0;
	if (P.m_UserFlags & SWORDTRAIL_USER_IGNORECOLOR)
		S.m_OwnerColor = CVec4Dfp32(1, 1, 1, 1);

	S.m_bAttach = false;
	if (_pAnimState->m_pSkeleton)
	{
		CXR_Skeleton* pSkel = const_cast<CXR_Skeleton*>(_pAnimState->m_pSkeleton);
		CXR_SkeletonAttachPoint* pA0 = pSkel->GetAttachPoint(int(int8(P.m_iAttach0)));
		CXR_SkeletonAttachPoint* pA1 = pSkel->GetAttachPoint(int(int8(P.m_iAttach1)));
		// Both attach points are needed; with one missing, the edge falls back to the axis and
		// length.
		if (pA0 && pA1)
		{
			S.m_Attach0 = pA0->m_LocalPos;
			S.m_Attach1 = pA1->m_LocalPos;
			S.m_bAttach = true;
		}
	}

	CMat4Dfp32 Sample = _WMat;
	// The offset is turned into world space and stored with the sample, so old samples keep the
	// orientation they were taken in.
	Sample.SetRow(3, Centre + Turn(P.m_Offset, _WMat));
	pH->AddEntry(Sample, S.m_Time, int32(PackColor(S.m_OwnerColor)), bVisible, true);

	// Counted after AddEntry, so the new sample is included. Two vertices per sample and two
	// triangles per gap: 32 samples need 64 and 62. Hidden samples only lower the use.
	const int n = pH->m_nEntries;
	if (!S.m_VBBuilder.Create(this, m_pVBM, 2 * n, 2 * n - 2, MODELVB_COLORS | MODELVB_TEXCOORDS))
		return false;
	S.m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, P.m_iSurface);
	S.m_pWires = dynamic_cast<CWireContainer*>(
		MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.CLIENT.WIRECONTAINER").Get());
	return true;
}

// Turns the history into a strip of quads in the scratch builder. Needs a successful Init for the
// same object just before.
bool CXR_Model_SwordTrail::GenerateTrail()
{
	MRTC_ProfileScope Scope("CXR_Model_SwordTrail::GenerateTrail", "XR_ENGINE");
	CSwordTrailScratch& S = CSwordTrailScratch::Get();
	const CSwordTrailParams& P = m_Trail;
	const uint32 F = P.m_Flags;
	const CModelHistory3* pH = S.m_pHistory;
	if (!pH || pH->m_nEntries <= 0)
		return false;
	const int n = pH->m_nEntries;
	const fp32 Duration = P.m_Duration;
	// Index 0 is the newest sample. The mask wraps around the ring: with the newest in slot 2,
	// index 5 gives -3 & 31 = 29.
	auto Sample = [&](int _j) -> const CModelHistory3Entry& { return pH->m_lEntries[(pH->m_iNewest - _j) & 31]; };

	// The seeds are constants and the noise below is read at each sample's own time, so a sample
	// keeps its drift direction as it ages.
	const fp32 p0 = 100.0f * MFloat_GetRand(0), p1 = 100.0f * MFloat_GetRand(1), p2 = 100.0f * MFloat_GetRand(2);
	const fp32 lPhase[3] = {p0, p1, p2};

	// Colours, visibility and the age within the visible run, newest first.
	CVec4Dfp32 lColor[32];
	uint8 lVisible[32];
	fp32 lRunAge[32];
	fp32 t0 = -1.0f;
	for (int j = 0; j < n; j++)
	{
		const CModelHistory3Entry& E = Sample(j);
		lColor[j] = UnpackColor(uint32(E.m_UserValue));
		uint8 v = E.m_Flags ? 1 : 0;
		if (P.m_UserFlags & SWORDTRAIL_USER_INVERTVISIBLE)
			v = !v;
		// Comes after the inversion, so always visible overrides it.
		if (P.m_UserFlags & SWORDTRAIL_USER_ALWAYSVISIBLE)
			v = 1;
		lVisible[j] = v;
		// A visible run starts at its newest sample, whose time becomes the zero of the run age.
		// In a run starting at 4.0, a sample from 3.75 has run age 0.25 for a duration of 1.
		if (v && (j == 0 || !lVisible[j - 1]))
			t0 = E.m_Time;
		const fp32 r = (t0 - E.m_Time) / Duration;
		lRunAge[j] = (r < 0.0f) ? 0.0f : ((r > 1.0f) ? 1.0f : r);
	}

	// The fades after switching off and on, from the oldest sample towards the newest
	// (which is never faded); the run tests read the visibility before this pass.
	if ((F & SWORDTRAIL_FADE) && n > 1)
	{
		// The pass makes hidden samples visible again, so the edges are searched in this copy.
		uint8 lWasVisible[32];
		for (int j = 0; j < n; j++)
			lWasVisible[j] = lVisible[j];
		fp32 On = -1.0f, Off = -1.0f;
		for (int j = n - 1; j >= 1; j--)
		{
			// The oldest sample counts as preceded by a hidden one, so if it is visible it opens a
			// run there.
			const bool bPrev = (j == n - 1) ? false : lWasVisible[j + 1] != 0;
			const bool bThis = lWasVisible[j] != 0;
			const fp32 t = Sample(j).m_Time;
			if (bThis && !bPrev)
			{
				On = t;
				Off = -1.0f;
			}
			else if (!bThis && bPrev)
			{
				Off = t;
				On = -1.0f;
			}
			if (Off != -1.0f)
			{
				// Hidden samples shortly after the switch-off are shown again, fading out. With a
				// fade of 0.5 and a duration of 1, a sample 0.125 later gets u 0.25 and alpha
				// 0.75.
				const fp32 u = (t - Off) / Duration / P.m_FadeOff;
				if (u >= 0.0f && u <= 1.0f)
				{
					lVisible[j] = 1;
					// Assigned, not multiplied: a sample hidden by a zero owner alpha has 0
					// stored, and a product would stay 0.
					lColor[j].w = 1.0f - u;
				}
			}
			// Testing the fade length guards the division. The switch-off fade needs no such test,
			// as its flag is set only for a positive length.
			if (On != -1.0f && P.m_FadeOn > 0.0f)
			{
				const fp32 u = (t - On) / Duration / P.m_FadeOn;
				if (u >= 0.0f && u <= 1.0f)
					lColor[j].w *= u;
			}
		}
	}

	CModelVBBuilder& B = S.m_VBBuilder;
	const bool bDrift = (F & (SWORDTRAIL_AXISDRIFT | SWORDTRAIL_SCATTERDRIFT | SWORDTRAIL_WORLDDRIFT)) != 0;
	// a and b index the previous pair of vertices, c and d the current one. All four move on
	// together.
	int a = 0, b = 1, c = 2, d = 3;
	bool bPrevVisible = false;
	for (int j = 0; j < n; j++)
	{
		const CModelHistory3Entry& E = Sample(j);
		CMat4Dfp32 R;
		R.Unit();
		E.m_Rot.CreateMatrix3x3(R);
		const CVec3Dfp32& Pos = E.m_Pos;
		const fp32 Age = S.m_Time - E.m_Time;
		// Capped at the duration, so drift stops growing once a sample has outlived it.
		const fp32 A = (Age < Duration) ? Age : Duration;
		// Mixes 70% of the sample's age with 30% of its age within the run: 0.5 and 0.4 give 0.35
		// + 0.12 = 0.47. It drives both the texture and the colour blend.
		const fp32 v = 0.7f * Clamp01(A / Duration) + 0.3f * lRunAge[j];

		CVec3Dfp32 E0, E1;
		if (S.m_bAttach)
		{
			E0 = Turn(S.m_Attach0, R) + Pos;
			E1 = Turn(S.m_Attach1, R) + Pos;
		}
		else
		{
			E0 = Pos;
			// Without attach points the edge runs from the sample position along the turned axis:
			// 100 units along the object's x by default.
			E1 = Pos + Turn(P.m_Axis * P.m_Length, R);
		}

		if (F & SWORDTRAIL_SCALE)
		{
			const CVec3Dfp32 m = (E0 + E1) * 0.5f;
			const fp32 s = P.m_WidthScale + (Noise(P.m_WidthNoiseRate * E.m_Time) - 0.5f) * P.m_WidthNoise;
			const CVec3Dfp32 S0 = m + (E0 - m) * s, S1 = m + (E1 - m) * s;
			// Scales about the middle of the edge, and by run age, so the newest end of a run
			// keeps the true width. A scale of 2 at run age 0.5 gives 1.5 times the width.
			E0 = E0 + (S0 - E0) * lRunAge[j];
			E1 = E1 + (S1 - E1) * lRunAge[j];
		}

		if (bDrift)
		{
			// D is a velocity. Both ends move by D times the age, so drifting shifts the edge
			// without changing its width.
			CVec3Dfp32 D(0, 0, 0);
			const fp32 t = E.m_Time;
			if (F & SWORDTRAIL_AXISDRIFT)
				D += Normalized(E1 - E0) *
					(P.m_AxisDrift + (Noise(P.m_AxisDriftRate * t) - 0.5f) * P.m_AxisDriftNoise);
			if (F & SWORDTRAIL_SCATTERDRIFT)
			{
				CVec3Dfp32 Size;
				for (int i = 0; i < 3; i++)
					Size.k[i] = P.m_Scatter.k[i] + (Noise(P.m_ScatterRate.k[i] * t + lPhase[i]) - 0.5f) * P.m_ScatterNoise.k[i];
				// The direction draws use other phases than the size draws above, so the two vary
				// separately.
				const CVec3Dfp32 g = Normalized(CVec3Dfp32(Noise(P.m_ScatterDirRate.x * t + 2.0f * p0) - 0.5f,
					Noise(P.m_ScatterDirRate.y * t + p1 + p0) - 0.5f, Noise(P.m_ScatterDirRate.z * t + p2 + p0) - 0.5f));
				D += CVec3Dfp32(Size.x * g.x, Size.y * g.y, Size.z * g.z);
			}
			if (F & SWORDTRAIL_WORLDDRIFT)
				for (int i = 0; i < 3; i++)
					D.k[i] += P.m_WorldDrift.k[i] + (Noise(P.m_WorldRate.k[i] * t + lPhase[i]) - 0.5f) * P.m_WorldNoise.k[i];
			E0 += D * A;
			E1 += D * A;
		}

		const fp32 V = (v + P.m_TexOffset.y) * P.m_TexScale.y;
		const fp32 U0 = P.m_TexOffset.x * P.m_TexScale.x, U1 = (P.m_TexOffset.x + 1.0f) * P.m_TexScale.x;

		CVec4Dfp32 Col = lColor[j];
		if (F & SWORDTRAIL_COLORBLEND)
		{
			// Moves from the first colour to the second with v and multiplies the recorded colour.
			// Alphas 1 and 0 at v 0.25 give a factor of 0.75.
			for (int i = 0; i < 4; i++)
				Col.k[i] *= P.m_Color0.k[i] + v * (P.m_Color1.k[i] - P.m_Color0.k[i]);
		}
		else if (F & SWORDTRAIL_COLOR)
		{
			for (int i = 0; i < 4; i++)
				Col.k[i] *= P.m_Color0.k[i];
		}
		if (F & SWORDTRAIL_WORLDLIGHT)
			for (int i = 0; i < 4; i++)
				Col.k[i] *= S.m_Tint.k[i];
		if (F & SWORDTRAIL_CLAMP)
			for (int i = 0; i < 4; i++)
				Col.k[i] = Clamp01(Col.k[i]);
		const CPixel32 Pixel(PackColor(Col));

		if (S.m_pWires)
		{
			// The wires are drawn before the visibility test, so hidden samples show up in them
			// too.
			const CPixel32 WireColor(0xF0F08020u);
			S.m_pWires->RenderVertex(E0, WireColor, 0.06f, true);
			S.m_pWires->RenderVertex(E1, WireColor, 0.06f, true);
			S.m_pWires->RenderWire(E0, E1, WireColor, 0.06f, true);
		}

		if (lVisible[j])
		{
			B.AddVertex(E0.x, E0.y, E0.z, U0, V, Pixel);
			B.AddVertex(E1.x, E1.y, E1.z, U1, V, Pixel);
			// The first pair of a run has no partner yet and makes no triangles.
			if (bPrevVisible)
			{
				bool bAlternate = false;
				// The vertices are read back from the builder, so the array must exist and the
				// current pair must be stored.
				if ((F & SWORDTRAIL_DIAGONAL) && B.m_pV && d < B.m_nVertices)
				{
					const CVec3Dfp32 &Pa = B.m_pV[a], &Pb = B.m_pV[b], &Pc = B.m_pV[c], &Pd = B.m_pV[d];
					CVec3Dfp32 Inner, q;
					(Pc - Pa).CrossProduct(Pc - Pd, Inner);
					(Pd - Pa).CrossProduct(Inner, q);
					q = Normalized(q);
					// q lies in the plane of a, c and d, square to the line a-d and pointing away
					// from c. If b lies on that far side, a-d is a proper diagonal; otherwise b-c
					// is used. For a (0,0), b (1,0), c (0,1), d (1,1), q is (0.707, -0.707), b
					// scores 0.707 against 0, and a-d wins. Both splits wind the same way.
					bAlternate = q.Dot(Pb) > q.Dot(Pa);
				}
				if (bAlternate)
				{
					B.AddTriangle(a, b, d, 0);
					B.AddTriangle(a, d, c, 0);
				}
				else
				{
					B.AddTriangle(a, b, c, 0);
					B.AddTriangle(b, d, c, 0);
				}
				a += 2;
				b += 2;
				c += 2;
				d += 2;
			}
		}
		else if (bPrevVisible)
		{
			// Steps over the last pair of the run that just ended, so no quad bridges the gap.
			// After visible samples 0 and 1 the indices are 2 to 5; hidden sample 2 moves them to
			// 4 to 7, where the next run begins.
			a += 2;
			b += 2;
			c += 2;
			d += 2;
		}
		bPrevVisible = lVisible[j] != 0;
	}
	return true;
}

void CXR_Model_SwordTrail::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_SwordTrail::Render", "XR_ENGINE");
	// The order matters: GenerateTrail reads the scratch that Init fills, and is skipped when Init
	// fails.
	if (!Init(_pAnimState, _WMat, _VMat) || !GenerateTrail())
		return;
	CSwordTrailScratch& S = CSwordTrailScratch::Get();
	// A lone visible sample gives two vertices and no triangle, so nothing is submitted.
	if (S.m_VBBuilder.m_nVertices > 0 && S.m_VBBuilder.m_nTriangles > 0)
	{
		S.m_VBBuilder.Finalize(_VMat);
		S.m_SurfaceRender.Render(S.m_VBBuilder.m_pVB, m_pVBM, m_pEngine);
	}
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_SwordTrail, CReferenceCount);
