// The batched particle model: keys, instances, the frame setup, the emission loop,
// the batch workspace and the bound (the batch stages are in
// WModel_Particles2_Pipeline.cpp).
#include "WModel_Particles2.h"

#include "EffectModelUtil.h"
#include "MMathBox.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "EffectModelUtil.h"
#include "ModelHistory.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRUtil.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// Turns creation keys into stored parameters, then in each frame works out which emission steps
// can still hold living particles and draws them in batches. OnCreate fills in defaults, has the
// text parsed and only then scales and derives, so the key handler stores raw values. Render
// prepares time, history, fades and camera, then Emit feeds candidates one by one into the static
// workspace, which is flushed whenever it fills and once more for the remainder. The buffers
// gathered in m_pVBChain are drawn with a single call. OnCreate must have run first, because
// Render returns at once without the workspace.
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Particles2, CReferenceCount);

CParticles2BlitArea* CXR_Model_Particles2::ms_pBlitArea = nullptr;

using NEffectModelUtil::Clamp01;
using NEffectModelUtil::IsFinite;
using NEffectModelUtil::ShownText;

namespace
{
// Both flag tables must keep the same order, since ParseFlags joins the results of the two with
// OR. "early" and "erl", for instance, stand at the same position. The closing null is the only
// length the tables carry.
const char* const g_lFlagNames[] = {"fadestill", "slowdown", "nohistory", "quads", "primcenter", "worldrot", "hflags",
	"spline", "align", "ctime", "early", "ihflags", "nolod", "localaxx", "stopmotion", "noclampcolors", "showoverflow",
	"nochanneledcolornoise", "ets", "asq", "ae", nullptr};
const char* const g_lFlagShortNames[] = {"fs", "sd", "nh", "qd", "pc", "wr", "hf", "sp", "al", "ct", "erl", "ihf", "nl",
	"la", "sm", "ncc", "sof", "nccn", "ets", "asq", "ae", nullptr};
const char* const g_lDistributionNames[] = {"point", "cube", "sphere", "tube", "cylinder", "pyramid", "tetraid", nullptr};


// The integer part (toward zero) of a quotient that may be huge or not a number,
// limited to +-2^30.
int32 TruncCount(fp64 _x)
{
	// Not-a-number is the one value that differs from itself; converting it to an integer would be
	// undefined.
	if (!(_x == _x))
		return 0;
	// 2^30 leaves headroom in an int32, so the increment of the step count in Render cannot
	// overflow. A quotient of 1e12 comes out as 1073741824.
	const fp64 Limit = fp64(1 << 30);
	if (_x > Limit)
		_x = Limit;
	if (_x < -Limit)
		_x = -Limit;
	return int32(_x);
}


fp32 Max4(fp32 _a, fp32 _b, fp32 _c, fp32 _d)
{
	const fp32 m = Max3(_a, _b, _c);
	return (m > _d) ? m : _d;
}
} // namespace

// Start values until OnCreate sets the real ones. Some are already in derived form: the length
// scale 0.01 is 1.0 x 0.01 and the history step 0.2 is 3.0 / 15. The colours are 0 here and become
// 255 in OnCreate.
CXR_Model_Particles2::CXR_Model_Particles2()
	: m_LODDropMask(0), m_Time(0.0f), m_EndTime(0.0f), m_NoisePhaseSpread(100.0f), m_pHistory(nullptr),
	  m_CameraFwd(0.0f, 0.0f, 1.0f), m_CameraRight(1.0f, 0.0f, 0.0f), m_CameraUp(0.0f, 1.0f, 0.0f),
	  m_CameraPos(0.0f, 0.0f, 0.0f), m_nSteps(0), m_iCurrentStep(0), m_pVBChain(nullptr), m_pWires(nullptr),
	  m_SurfaceID(0), m_PriorityOffset(0.0f), m_Flags(0), m_TimeScale(1.0f), m_TimeOffset(0.0f), m_bOverflow(0),
	  m_nDrawn(0), m_MaxParticles(500), m_Duration(3.0f), m_DurationNoise(0.0f), m_Offset(0.0f), m_OffsetNoise(0.0f),
	  m_Velocity(0.0f), m_VelocityNoise(0.0f), m_StopMotionTime(0.0f), m_StopMotionTimeInv(0.0f),
	  m_SlowdownPower(0.0f), m_SlowdownS(0.0f), m_SlowdownS1(0.0f), m_SlowdownS1Inv(0.0f),
	  m_LocalOffset(0.0f, 0.0f, 0.0f), m_Acceleration(0.0f, 0.0f, 0.0f), m_AccelerationNoise(0.0f, 0.0f, 0.0f),
	  m_SpreadA(1.0f), m_SpreadB(1.0f), m_OffsetA(0.0f), m_OffsetB(0.0f), m_OffsetChangeA(0.0f),
	  m_OffsetChangeB(0.0f), m_FadeInTime(0.0f), m_FadeInTimeInv(0.0f), m_FadeStill(1.0f), m_FrameFade(1.0f),
	  m_FadeInSpan(0.0f), m_FadeOutSpan(0.0f), m_LengthScale(0.01f), m_MaxLifetime(3.0f),
	  m_EmissionProbability(1.0f), m_EmissionProbabilityChange(1.0f), m_StepLength(0.01f), m_ParticlesPerStep(1),
	  m_StepSpread(1.0f), m_EmissionStop(0.0f), m_HistoryStep(0.2f), m_Distribution(0),
	  m_DistributionSize(0.0f, 0.0f, 0.0f), m_DistributionRotation(0.0f, 0.0f, 0.0f), m_bHollow(0), m_bHasAngles(0),
	  m_bHasOffset(0), m_bHasVelocity(0), m_bHasAcceleration(0), m_bScaledDistribution(0), m_bHasLocalOffset(0),
	  m_bHasColorNoise(0), m_nBatch(0)
{
	for (int i = 0; i < 5; i++)
		m_lLODFade[i] = 1.0f;
	for (int i = 0; i < 4; i++)
		m_lColor[i] = m_lColorNoise[i] = 0.0f;
}

void CXR_Model_Particles2::CreateBlitArea()
{
	// Later objects find the workspace already made and must not clear it or replace it.
	if (ms_pBlitArea)
		return;
	// Kept for the life of the process: every object of the class draws through it.
	ms_pBlitArea = new CParticles2BlitArea;
	// The fill has to come before the guard words are written, because they lie inside the same
	// object.
	memset(static_cast<void*>(ms_pBlitArea), 0, sizeof(CParticles2BlitArea));
	for (int i = 0; i < PARTICLES2_GUARDWORDS; i++)
		ms_pBlitArea->m_lGuard[i] = PARTICLES2_GUARDVALUE;
}

int CXR_Model_Particles2::GetParam(int _Param)
{
	if (_Param == 10)
		return (m_Flags & PARTICLES2_CTIME) ? 0 : 1;
	return 0;
}

// The value is read once against each table, so long and short names can be mixed. "ets", "asq"
// and "ae" stand in both tables, and setting a bit twice changes nothing.
uint32 CXR_Model_Particles2::ParseFlags(const CStr& _Value)
{
	return uint32(_Value.TranslateFlags(const_cast<const char**>(g_lFlagNames))) |
		   uint32(_Value.TranslateFlags(const_cast<const char**>(g_lFlagShortNames)));
}

int CXR_Model_Particles2::ParseDistribution(const CStr& _Value)
{
	return _Value.TranslateInt(const_cast<const char**>(g_lDistributionNames));
}

// Both angles are in turns. (0, 0) gives (1, 0, 0), an azimuth of 0.25 gives (0, 1, 0), and an
// elevation of 0.25 gives (0, 0, 1) whatever the azimuth. GrowBoxAngledOffset relies on the first
// case when no angle is set.
CVec3Dfp32 CXR_Model_Particles2::AnglesToDirection(fp32 _Azimuth, fp32 _Elevation)
{
	const fp32 TwoPi = fp32(2.0 * MMATH_PI);
	fp32 sa, ca, se, ce;
	CXR_Util::SinCos(_Azimuth * TwoPi, sa, ca);
	CXR_Util::SinCos(_Elevation * TwoPi, se, ce);
	return CVec3Dfp32(ce * ca, ce * sa, se);
}

void CXR_Model_Particles2::Warn(const char* _pKey, const CStr& _Value, const char* _pKept)
{
	// The literal is split after the hex escape because an escape takes every hex digit that
	// follows; in one piece, "cf80" would be read as part of the character code.
	ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CXR_Model_Particles2) %s=%s refused, %s kept.", _pKey,
		ShownText(_Value).c_str(), _pKept));
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CXR_Model_Particles2::OnCreate(const char* _pParam)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles2::OnCreate");
	CreateBlitArea();
	m_CreationText = _pParam ? _pParam : "";

	// The surface used when the text has no SU key.
	m_SurfaceID = GetSurfaceID("DotParticle");
	m_PriorityOffset = 0.0f;
	m_NoisePhaseSpread = 100.0f;
	m_Flags = 0;
	m_MaxParticles = 500;
	m_TimeScale = 1.0f;
	m_TimeOffset = 0.0f;
	m_Duration = 3.0f;
	m_DurationNoise = m_Offset = m_OffsetNoise = m_Velocity = m_VelocityNoise = 0.0f;
	m_SlowdownPower = m_StopMotionTime = m_StopMotionTimeInv = 0.0f;
	m_LocalOffset = m_Acceleration = m_AccelerationNoise = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_SpreadA = m_SpreadB = 1.0f;
	m_OffsetA = m_OffsetB = m_OffsetChangeA = m_OffsetChangeB = 0.0f;
	m_Move = CParticleCurve();
	m_Move.m_NoisePhaseSpread = 100.0f;
	m_Rot = CParticleCurve();
	m_Size = CParticleCurve();
	// The default size of 10 stays below the limit of 15 above which Render switches to quads.
	m_Size.Set(10.0f);
	m_Alpha = CParticleCurve();
	m_Alpha.m_StartLow = m_Alpha.m_StartHigh = 1.0f;
	m_FadeInTime = 0.0f;
	m_FadeStill = 1.0f;
	m_LengthScale = 1.0f;
	for (int i = 0; i < 4; i++)
	{
		m_lColor[i] = 255.0f;
		m_lColorNoise[i] = 0.0f;
	}
	m_EmissionProbability = m_EmissionProbabilityChange = 1.0f;
	m_StepLength = 0.01f;
	m_ParticlesPerStep = 1;
	m_StepSpread = 1.0f;
	m_EmissionStop = 0.0f;
	m_Distribution = 0;
	m_DistributionSize = m_DistributionRotation = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_bHollow = 0;
	// The acceleration and colour noise marks are only ever raised by the loops below, so they
	// have to be cleared here for a repeated OnCreate.
	m_bHasAngles = m_bHasOffset = m_bHasVelocity = m_bHasAcceleration = 0;
	m_bScaledDistribution = m_bHasLocalOffset = m_bHasColorNoise = 0;

	ParseKeys(_pParam);

	// Derived values.
	m_PriorityOffset += 0.5f;
	// From here on the fields hold scaled values: a DIS of 1,2,3 becomes 10,20,30. This must run
	// exactly once after parsing, as scaling again would multiply again.
	m_DistributionSize = m_DistributionSize * 10.0f;
	m_DistributionRotation = m_DistributionRotation * 0.1f;
	m_Move.m_NoiseFrequency *= 0.1f;
	m_Size.m_NoiseFrequency *= 0.1f;
	m_Rot.m_NoiseFrequency *= 0.1f;
	// The modes are updated after the noise frequencies have their final scale.
	m_Move.UpdateMode();
	m_Size.UpdateMode();
	m_Rot.UpdateMode();
	m_Alpha.UpdateMode();
	// A time of 0 gets a reciprocal of 0 in place of an infinite one.
	m_StopMotionTimeInv = (m_StopMotionTime == 0.0f) ? 0.0f : 1.0f / m_StopMotionTime;
	// With SD = 2 the three values are 0.5, 1.5 and about 0.667.
	m_SlowdownS = 1.0f / m_SlowdownPower;
	m_SlowdownS1 = m_SlowdownS + 1.0f;
	m_SlowdownS1Inv = 1.0f / m_SlowdownS1;
	m_FadeInTimeInv = 1.0f / m_FadeInTime;
	// Divided by the time scale because Render compares the spans with time that has the scale
	// taken out again. FI = 0.5 with TS = 2 gives spans of 0.5. The TS key refuses 0, which keeps
	// this division valid.
	m_FadeInSpan = m_FadeOutSpan = 2.0f * m_FadeInTime / m_TimeScale;
	// The noise spreads half to each side, so DU = 3 with DUN = 1 gives at most 3.5. The step
	// count, the history step and the bound all build on this value.
	m_MaxLifetime = m_Duration + m_DurationNoise * 0.5f;
	m_HistoryStep = m_MaxLifetime / 15.0f;
	m_LengthScale *= 0.01f;
	// Both spreads default to 1, so angles are on unless the text sets SPA and SPB to 0 and leaves
	// the other four at 0.
	m_bHasAngles = (m_SpreadA != 0.0f || m_OffsetA != 0.0f || m_OffsetChangeA != 0.0f || m_SpreadB != 0.0f ||
					   m_OffsetB != 0.0f || m_OffsetChangeB != 0.0f)
					   ? 1
					   : 0;
	m_bHasOffset = (m_Offset != 0.0f || m_OffsetNoise != 0.0f) ? 1 : 0;
	m_bHasVelocity = (m_Velocity != 0.0f || m_VelocityNoise != 0.0f) ? 1 : 0;
	for (int i = 0; i < 3; i++)
		if (m_Acceleration.k[i] != 0.0f || m_AccelerationNoise.k[i] != 0.0f)
			m_bHasAcceleration = 1;
	// Tested after the scaling by 10, so DIS = 0.1,0.1,0.1 counts as unscaled, while the default
	// of 0 counts as scaled.
	m_bScaledDistribution =
		(m_DistributionSize.x != 1.0f || m_DistributionSize.y != 1.0f || m_DistributionSize.z != 1.0f) ? 1 : 0;
	m_bHasLocalOffset = (m_LocalOffset.x != 0.0f || m_LocalOffset.y != 0.0f || m_LocalOffset.z != 0.0f) ? 1 : 0;
	for (int i = 0; i < 4; i++)
		if (m_lColorNoise[i] != 0.0f)
			m_bHasColorNoise = 1;
	// "ae" and "asq" both imply "align", so later code can test that one bit.
	if (m_Flags & (PARTICLES2_AE | PARTICLES2_ASQ))
		m_Flags |= PARTICLES2_ALIGN;
}

void CXR_Model_Particles2::OnEvalKey(const CRegistry* _pReg)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles2::OnEvalKey");
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	// A value that is not a finite number keeps the field.
	auto Float = [&](fp32& _Field) {
		if (!NEffectModelUtil::ReadFloatKey(Value, _Field))
			Warn(Name.Str(), Value, "the value before");
	};
	auto Vector = [&](CVec3Dfp32& _Field) {
		if (!NEffectModelUtil::ReadVectorKey(Value, _Field))
			Warn(Name.Str(), Value, "the value before");
	};
	auto Color = [&](fp32* _pField) {
		if (!NEffectModelUtil::ReadColorKey(Value, _pField))
			Warn(Name.Str(), Value, "the value before");
	};
	// Pairs a key with the member it fills, for keys whose number is stored without a further
	// check or conversion.
	struct SFloatKey
	{
		const char* m_pName;
		fp32 CXR_Model_Particles2::*m_pField;
	};
	static const SFloatKey s_lFloatKeys[] = {{"TO", &CXR_Model_Particles2::m_TimeOffset},
		{"DU", &CXR_Model_Particles2::m_Duration}, {"DUN", &CXR_Model_Particles2::m_DurationNoise},
		{"OF", &CXR_Model_Particles2::m_Offset}, {"OFN", &CXR_Model_Particles2::m_OffsetNoise},
		{"VE", &CXR_Model_Particles2::m_Velocity}, {"VEN", &CXR_Model_Particles2::m_VelocityNoise},
		{"SD", &CXR_Model_Particles2::m_SlowdownPower}, {"SMT", &CXR_Model_Particles2::m_StopMotionTime},
		{"SPA", &CXR_Model_Particles2::m_SpreadA}, {"SPB", &CXR_Model_Particles2::m_SpreadB},
		{"OFA", &CXR_Model_Particles2::m_OffsetA}, {"OFB", &CXR_Model_Particles2::m_OffsetB},
		{"DOFA", &CXR_Model_Particles2::m_OffsetChangeA}, {"DOFB", &CXR_Model_Particles2::m_OffsetChangeB},
		{"FI", &CXR_Model_Particles2::m_FadeInTime}, {"FS", &CXR_Model_Particles2::m_FadeStill},
		{"LS", &CXR_Model_Particles2::m_LengthScale}, {"EP", &CXR_Model_Particles2::m_EmissionProbability},
		{"EPC", &CXR_Model_Particles2::m_EmissionProbabilityChange},
		{"TCS", &CXR_Model_Particles2::m_StepSpread}, {"ES", &CXR_Model_Particles2::m_EmissionStop}};
	for (const SFloatKey& K : s_lFloatKeys)
		if (Name == K.m_pName)
		{
			// A match ends the search, so the name tests further down see only keys that are not
			// in the table.
			Float(this->*K.m_pField);
			return;
		}
	// The curve keys: "MV0".."MV4", "SZ0".."SZ4", "RT0".."RT4".
	if (Name.Len() == 3 && Name.Str()[2] >= '0' && Name.Str()[2] <= '4')
	{
		CParticleCurve* pCurve = nullptr;
		if (strncmp(Name.Str(), "MV", 2) == 0)
			pCurve = &m_Move;
		else if (strncmp(Name.Str(), "SZ", 2) == 0)
			pCurve = &m_Size;
		else if (strncmp(Name.Str(), "RT", 2) == 0)
			pCurve = &m_Rot;
		// "AL0" and "AL1" also have three characters and a digit at the end, but they leave the
		// pointer null and go on to their own branches below.
		if (pCurve)
		{
			// The digit is the index: "SZ2" writes the low end value of the size curve and "RT4"
			// the noise frequency of the rotation curve. The test above keeps it within 0..4.
			fp32* lFields[5] = {&pCurve->m_StartLow, &pCurve->m_StartHigh, &pCurve->m_EndLow, &pCurve->m_EndHigh,
				&pCurve->m_NoiseFrequency};
			Float(*lFields[Name.Str()[2] - '0']);
			return;
		}
	}

	if (Name == "SU")
	{
		// A name, optionally followed by a blank or "#" and a priority step.
		CStr Rest = Value;
		CStr SurfName = Rest.GetStrMSep(" #");
		SurfName.Trim();
		Rest.Trim();
		m_SurfaceID = GetSurfaceID(SurfName.Str());
		// The steps are hundredths: a priority of 3 adds 0.03, and with the 0.5 that OnCreate adds
		// the offset becomes 0.53.
		if (Rest.Len())
			m_PriorityOffset += fp32(Rest.Val_int()) * 0.01f;
	}
	else if (Name == "MP")
	{
		// More would pass the 16-bit vertex count of a frame's buffers.
		const int N = Value.Val_int();
		// Out-of-range counts are limited, not ignored: -5 becomes 0 and 20000 becomes 16383. Four
		// corners for each of 16383 particles make 65532, just below 65536.
		if (N < 0 || N > PARTICLES2_MAXPARTICLES_LIMIT)
		{
			m_MaxParticles = (N < 0) ? 0 : PARTICLES2_MAXPARTICLES_LIMIT;
			Warn(Name.Str(), Value, (N < 0) ? "0" : "16383");
		}
		else
			m_MaxParticles = N;
	}
	else if (Name == "TS")
	{
		// A scale of 0 would divide the fade spans by zero.
		fp32 v = m_TimeScale;
		// The copy starts as the present scale, so a number that cannot be read leaves it as it
		// was. Negative scales are accepted; only 0 is refused.
		Float(v);
		if (v == 0.0f)
			Warn(Name.Str(), Value, "1.0");
		else
			m_TimeScale = v;
	}
	else if (Name == "TC")
	{
		// A step of no length would make the step count infinite.
		fp32 v = m_StepLength;
		Float(v);
		// Written as a negated comparison so that zero, negative values and not-a-number are all
		// refused. Render divides by this length twice.
		if (!(v > 0.0f))
			Warn(Name.Str(), Value, "0.01");
		else
			m_StepLength = v;
	}
	else if (Name == "AL0")
	{
		// The alpha keys give one number for each end of the curve, so the low and high limits are
		// kept equal.
		Float(m_Alpha.m_StartLow);
		m_Alpha.m_StartHigh = m_Alpha.m_StartLow;
	}
	else if (Name == "AL1")
	{
		Float(m_Alpha.m_EndLow);
		m_Alpha.m_EndHigh = m_Alpha.m_EndLow;
	}
	else if (Name == "LO")
		Vector(m_LocalOffset);
	else if (Name == "AX")
		Vector(m_Acceleration);
	else if (Name == "AXN")
		Vector(m_AccelerationNoise);
	else if (Name == "DIS")
		Vector(m_DistributionSize);
	else if (Name == "DR")
		Vector(m_DistributionRotation);
	else if (Name == "CO")
		Color(m_lColor);
	else if (Name == "CON")
		Color(m_lColorNoise);
	else if (Name == "PP")
		m_ParticlesPerStep = Value.Val_int();
	else if (Name == "FL")
		m_Flags = ParseFlags(Value);
	else if (Name == "DI")
		m_Distribution = ParseDistribution(Value);
	else if (Name == "HO")
		m_bHollow = (Value.Val_int() != 0) ? 1 : 0;
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

// ---------------------------------------------------------------------------------
// Time and instances
// ---------------------------------------------------------------------------------
void CXR_Model_Particles2::ApplySpin(CMat4Dfp32& _Mat, fp32 _Time) const
{
	if (m_DistributionRotation.x == 0.0f && m_DistributionRotation.y == 0.0f && m_DistributionRotation.z == 0.0f)
		return;
	// Rotations about different axes do not commute, so the order Z, Y, X is part of the look of
	// an effect. The time passed in must already be scaled, as AdjustTransform does before calling
	// this.
	_Mat.M_x_RotZ(_Time * m_DistributionRotation.z);
	_Mat.M_x_RotY(_Time * m_DistributionRotation.y);
	_Mat.M_x_RotX(_Time * m_DistributionRotation.x);
}

void CXR_Model_Particles2::AdjustTransform(CMat4Dfp32& _WMat, fp32& _Time)
{
	if (m_Flags & PARTICLES2_WORLDROT)
	{
		// Resetting the matrix would also lose the position, so the translation row is saved and
		// put back.
		const CVec3Dfp32 Pos = _WMat.GetRow(3);
		_WMat.Unit();
		_WMat.SetRow(3, Pos);
	}
	// An offset of 1 and a scale of 0.5 turn time 2 into 1.5. The offset is added first, so it is
	// scaled too.
	_Time = (_Time + m_TimeOffset) * m_TimeScale;
	ApplySpin(_WMat, _Time);
}

TPtr<CXR_ModelInstance> CXR_Model_Particles2::CreateModelInstance()
{
	if (m_Flags & PARTICLES2_NOHISTORY)
		return TPtr<CXR_ModelInstance>(new CModelData);
	return TPtr<CXR_ModelInstance>(new CModelHistory2(m_HistoryStep, m_TimeScale, false));
}

// Returns null both for an empty instance and for a plain CModelData, so callers can treat the two
// alike as "no history".
CModelHistory2* CXR_Model_Particles2::GetHistory(const CXR_AnimStateRec* _pAnimState) const
{
	if (!_pAnimState)
		return nullptr;
	CModelData* pData = dynamic_cast<CModelData*>(_pAnimState->m_spModelInstance.Get());
	return pData ? dynamic_cast<CModelHistory2*>(pData) : nullptr;
}

CModelHistory2* CXR_Model_Particles2::CreateHistory(const CXR_AnimStateRec* _pAnimState)
{
	if (!_pAnimState || !_pAnimState->m_pspClientData)
		return nullptr;
	TPtr<CReferenceCount>& spSlot = *_pAnimState->m_pspClientData;
	// An occupied slot is never replaced. If it holds another class the cast gives null, and
	// Render then falls back to drawing without history.
	if (spSlot)
		return dynamic_cast<CModelHistory2*>(spSlot.Get());
	TPtr<CXR_ModelInstance> spNew(new CModelHistory2(m_HistoryStep, m_TimeScale, false));
	spNew->Create(this, nullptr, nullptr);
	spSlot = TPtr<CReferenceCount>(spNew.Get());
	return dynamic_cast<CModelHistory2*>(spSlot.Get());
}

// ---------------------------------------------------------------------------------
// The workspace
// ---------------------------------------------------------------------------------
void CXR_Model_Particles2::CheckGuard()
{
	if (!ms_pBlitArea)
		return;
	for (int i = 0; i < PARTICLES2_GUARDWORDS; i++)
		if (ms_pBlitArea->m_lGuard[i] != PARTICLES2_GUARDVALUE)
			MRTC_AssertReport("BlitArea Damaged!!!");
}

// Fills only the four setup arrays; the rest of a slot's data is left to the batch stages. Because
// a full batch is flushed and the count reset before returning, the write index stays below the
// batch size. False means the flush asked for emission to stop.
bool CXR_Model_Particles2::AddParticle(int32 _ID, fp32 _Birth, fp32 _Age, int32 _Seed)
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	const int i = m_nBatch;
	B.m_lID[i] = _ID;
	B.m_lBirth[i] = _Birth;
	B.m_lAge[i] = _Age;
	B.m_lSeed[i] = _Seed;
	m_nBatch++;
	if (m_nBatch >= PARTICLES2_BATCH)
	{
		if (!FlushBatch())
			return false;
		m_nBatch = 0;
	}
	return true;
}

// Fills the gap with the last particle, so order is not kept: removing slot 1 of 5 copies slot 4
// into it and leaves 4. A loop going upwards must look at the same slot again. The batch must not
// be empty.
void CXR_Model_Particles2::RemoveParticle(int _i)
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	const int Last = m_nBatch - 1;
	if (m_nBatch > 1)
	{
		B.m_lID[_i] = B.m_lID[Last];
		B.m_lSeed[_i] = B.m_lSeed[Last];
		B.m_lBirth[_i] = B.m_lBirth[Last];
		B.m_lAge[_i] = B.m_lAge[Last];
	}
	m_nBatch--;
}

// For use once life and alpha are filled but before later arrays are, since those are not copied.
// The two copies must come before RemoveParticle, which lowers the count that gives the last slot.
void CXR_Model_Particles2::RemoveParticleFull(int _i)
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	const int Last = m_nBatch - 1;
	if (m_nBatch > 1)
	{
		B.m_lLife[_i] = B.m_lLife[Last];
		B.m_lAlpha[_i] = B.m_lAlpha[Last];
	}
	RemoveParticle(_i);
}

// ---------------------------------------------------------------------------------
// Render and emission
// ---------------------------------------------------------------------------------
bool CXR_Model_Particles2::Emit()
{
	const fp32 Jitter = m_StepSpread * m_StepLength;
	for (int j = 0; j < m_nSteps; j++)
	{
		const int32 s = m_iCurrentStep - j;
		// A count of 0 or less per step emits nothing.
		for (int k = 0; k < m_ParticlesPerStep; k++)
		{
			// The id depends only on the step and the place in it, so a particle keeps its id from
			// frame to frame: step 250 with 4 per step and k = 3 gives 1003. Unsigned arithmetic
			// lets large products wrap without undefined behaviour.
			const int32 ID = int32(uint32(s) * uint32(m_ParticlesPerStep) + uint32(k));
			// An id is skipped when it has a bit in common with the mask. Mask 1 drops the odd
			// ids, mask 3 leaves one in four and mask 15 leaves one in sixteen.
			if (uint32(ID) & m_LODDropMask)
				continue;
			// The id also picks the random number, so the birth time is the same in each frame.
			// The seed passed on is the id plus one, so the stages do not start with the number
			// used here.
			const fp32 Birth = MFloat_GetRand(ID) * Jitter + fp32(s) * m_StepLength;
			if (!AddParticle(ID, Birth, m_Time - Birth, int32(uint32(ID) + 1u)))
				return false;
		}
	}
	// The last batch is usually not full. The count is not reset here; Render does that before the
	// next emission.
	if (m_nBatch > 0)
		return FlushBatch();
	return true;
}

void CXR_Model_Particles2::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles2::Render");
	m_pVBChain = nullptr;
	m_nDrawn = 0;
	if (!_pAnimState || !m_pVBM || !ms_pBlitArea)
		return;
	CParticles2BlitArea& B = *ms_pBlitArea;

	// Distance fading: four bands that drop whole classes of ids once faded out.
	m_LODDropMask = 0;
	if (!(m_Flags & PARTICLES2_NOLOD))
	{
		CVec3Dfp32 ViewPos = _WMat.GetRow(3);
		ViewPos *= _VMat;
		const fp32 d = ScaleTime(m_pEngine, ViewPos.Length());
		// The negated test also leaves for a distance that is not a number.
		if (!(d <= 4000.0f))
			return;
		// Each class fades over a band that ends at its limit: 200 to 300, 550 to 650, 850 to
		// 1000, 1800 to 2000 and 3700 to 4000. At distance 250 the first factor is 0.5.
		m_lLODFade[0] = Clamp01((300.0f - d) * 0.01f);
		m_lLODFade[1] = Clamp01((650.0f - d) * 0.01f);
		m_lLODFade[2] = Clamp01((1000.0f - d) * 0.006666667f);
		m_lLODFade[3] = Clamp01((2000.0f - d) * 0.005f);
		m_lLODFade[4] = Clamp01((4000.0f - d) * 0.0033333334f);
		// At distance 700 the first two classes are gone, so the mask is 3. The fifth class needs
		// no bit, because Render has already returned beyond its limit.
		for (int k = 0; k < 4; k++)
			if (m_lLODFade[k] < 0.001f)
				m_LODDropMask |= 1u << k;
	}
	else
		for (int k = 0; k < 5; k++)
			m_lLODFade[k] = 1.0f;

	m_pWires = dynamic_cast<CWireContainer*>(
		MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.CLIENT.WIRECONTAINER").Get());
	m_nBatch = 0;
	m_nDrawn = 0;
	m_bOverflow = 0;

	// The object's history.
	m_pHistory = GetHistory(_pAnimState);
	if (!m_pHistory && !(m_Flags & PARTICLES2_NOHISTORY))
	{
		// If the slot cannot supply a history, the flag is set on the object itself, so later
		// frames no longer try.
		m_pHistory = CreateHistory(_pAnimState);
		if (!m_pHistory)
			m_Flags |= PARTICLES2_NOHISTORY;
	}
	if (m_pHistory)
		m_pHistory->m_HistoryStep = m_HistoryStep;

	// Emitter and time.
	B.m_EmitterMatrix = _WMat;
	m_Time = _pAnimState->m_AnimTime0;
	m_EndTime = _pAnimState->m_AnimTime1;
	if (m_pHistory)
	{
		// The adjusted matrix goes to the history only; the workspace keeps the matrix as it was
		// passed in.
		CMat4Dfp32 Adjusted = _WMat;
		AdjustTransform(Adjusted, m_Time);
		// Checked before AddEntry so that a time that is not finite never enters the history.
		if (!std::isfinite(m_Time))
			return;
		m_pHistory->AddEntry(Adjusted, m_Time, _pAnimState->m_Data[3], true);
	}
	else
	{
		// Called for the scaled time alone. Its matrix is dropped, and the same steps are applied
		// to the workspace matrix instead: the rotation reset here and the spin after the check on
		// the time.
		CMat4Dfp32 Unused = _WMat;
		AdjustTransform(Unused, m_Time);
		if (m_Flags & PARTICLES2_WORLDROT)
		{
			const CVec3Dfp32 Pos = B.m_EmitterMatrix.GetRow(3);
			B.m_EmitterMatrix.Unit();
			B.m_EmitterMatrix.SetRow(3, Pos);
		}
	}
	if (!std::isfinite(m_Time))
		return;
	// Without a history this flag is always set by now, either by the text or by the fallback
	// above.
	if (m_Flags & PARTICLES2_NOHISTORY)
		ApplySpin(B.m_EmitterMatrix, m_Time);

	// Emission ends at ES, but particles born just before live on for the maximum lifetime: with
	// ES = 5 and a lifetime of 3, drawing ends after time 8. An ES of 0 means no end.
	if (m_EmissionStop > 0.0f && m_MaxLifetime + m_EmissionStop < m_Time)
		return;

	// Fades of the whole effect.
	const fp32 u = m_Time / m_TimeScale;
	const fp32 FadeIn = (m_FadeInSpan == 0.0f) ? 1.0f : Clamp01(u / m_FadeInSpan);
	// With an end time of 10, a span of 1 and u = 9.5 the factor is 0.5. Without an end time the
	// effect does not fade out.
	const fp32 FadeOut =
		(m_EndTime > 0.0f && m_FadeOutSpan != 0.0f) ? Clamp01((m_EndTime - u) / m_FadeOutSpan) : 1.0f;
	// The smaller fade wins; they are not multiplied, so a short effect whose fades overlap is not
	// darkened twice.
	m_FrameFade = (FadeIn < FadeOut) ? FadeIn : FadeOut;

	CMat4Dfp32 Camera;
	// The rows of the inverted view matrix are the camera's axes and position in world space.
	_VMat.InverseOrthogonal(Camera);
	m_CameraRight = Camera.GetRow(0);
	m_CameraUp = Camera.GetRow(1);
	m_CameraFwd = Camera.GetRow(2);
	m_CameraPos = Camera.GetRow(3);

	if ((m_Flags & PARTICLES2_FADESTILL) && m_pHistory && m_pHistory->IsStationary())
		return;

	// The steps that can hold living particles; never more candidates than the
	// frame's cap.
	m_iCurrentStep = TruncCount(fp64(m_Time) / fp64(m_StepLength));
	// With a step of 0.01 and a lifetime of 3, time 10 gives current step 1000 and 301 steps, 1000
	// down to 700. At time 2 the count is limited to 201, steps 200 down to 0, so no step before 0
	// is visited.
	m_nSteps = TruncCount(fp64(m_MaxLifetime) / fp64(m_StepLength));
	if (m_nSteps > m_iCurrentStep)
		m_nSteps = m_iCurrentStep;
	m_nSteps++;
	// A negative time gives a negative current step and can leave the count below zero.
	if (m_nSteps < 0)
		m_nSteps = 0;
	// With 4 particles per step at most 16384 steps remain. Emit counts back from the current
	// step, so the oldest ones are dropped. The product is taken in 64 bits because it can exceed
	// an int32.
	if (m_ParticlesPerStep > 0 && int64(m_nSteps) * m_ParticlesPerStep > PARTICLES2_MAXCANDIDATES)
		m_nSteps = PARTICLES2_MAXCANDIDATES / m_ParticlesPerStep;

	// The flag is never cleared here, so it also holds for later frames.
	if (Max4(m_Size.m_StartLow, m_Size.m_StartHigh, m_Size.m_EndLow, m_Size.m_EndHigh) > 15.0f)
		m_Flags |= PARTICLES2_QUADS;

	CXR_Util::InitTables();
	m_pVBChain = nullptr;
	m_bOverflow = Emit() ? 0 : 1;
	CheckGuard();

	// With "showoverflow" set, an emission that was cut short is drawn with surface 0, which makes
	// it visible.
	const int iSurface = (m_bOverflow && (m_Flags & PARTICLES2_SHOWOVERFLOW)) ? 0 : m_SurfaceID;
	m_SurfRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, iSurface);

	// Built in world space: the buffers carry the view matrix.
	if (m_pVBChain)
	{
		// One matrix is shared by all buffers of the chain. If it cannot be allocated, nothing is
		// drawn in this frame.
		CMat4Dfp32* pMat = m_pVBM->Alloc_M4(_VMat);
		if (pMat)
		{
			for (CXR_VertexBuffer* pVB = m_pVBChain; pVB; pVB = pVB->m_pNextVB)
				pVB->m_pTransform[0] = pMat;
			m_SurfRender.Render(m_pVBChain, m_pVBM, m_pEngine);
		}
	}
}

// ---------------------------------------------------------------------------------
// Bound
// ---------------------------------------------------------------------------------
void CXR_Model_Particles2::GrowBoxAcceleration(CBox3Dfp32& _Box, const CModelData* _pInstance) const
{
	if (!m_bHasAcceleration)
		return;
	// Distance under constant acceleration is a x t x t / 2: a lifetime of 3 gives 4.5, so an
	// acceleration of 10 reaches 45.
	const fp32 c = m_MaxLifetime * m_MaxLifetime * 0.5f;
	CVec3Dfp32 A = m_Acceleration;
	CVec3Dfp32 N = m_AccelerationNoise * 0.5f;
	if (!(m_Flags & PARTICLES2_LOCALAXX))
	{
		// Without the object's matrix the direction in its own space is unknown, so the box grows
		// by the full lengths on all sides.
		if (!_pInstance || !_pInstance->m_bHasData)
		{
			GrowUniform(_Box, c * (N.Length() + A.Length()));
			return;
		}
		// World accelerations are turned into the object's space, since the box is given in that
		// space.
		A.MultiplyMatrix3x3(_pInstance->m_InvMatrix);
		N.MultiplyMatrix3x3(_pInstance->m_InvMatrix);
	}
	ExpandByVector(_Box, (A + N) * c);
	ExpandByVector(_Box, (A - N) * c);
}

void CXR_Model_Particles2::GrowBoxAngledOffset(CBox3Dfp32& _Box, fp32 _r) const
{
	if (!m_bHasAngles)
	{
		ExpandByVector(_Box, CVec3Dfp32(_r, 0.0f, 0.0f));
		return;
	}
	// The samples of one angle: the full circle's quarter turns, 0 alone when fixed,
	// else the ends and the middle of its range.
	auto Samples = [](fp32 _Spread, fp32 _Offset, fp32 _Change, fp32* _pOut) -> int {
		// A spread of 0.8 turns or more is treated as the full circle, as is an angle that changes
		// with time.
		if (_Change != 0.0f || std::fabs(_Spread) >= 0.8f)
		{
			for (int i = 0; i < 4; i++)
				_pOut[i] = fp32(i) * 0.25f;
			return 4;
		}
		if (_Spread == 0.0f && _Offset == 0.0f)
		{
			_pOut[0] = 0.0f;
			return 1;
		}
		// A spread of 0.2 around 0.1 gives the samples 0.0, 0.1 and 0.2. The absolute value keeps
		// them in order for a negative spread.
		const fp32 h = std::fabs(_Spread * 0.5f);
		_pOut[0] = _Offset - h;
		_pOut[1] = _Offset;
		_pOut[2] = _Offset + h;
		return 3;
	};
	fp32 lA[4], lE[4];
	const int nA = Samples(m_SpreadA, m_OffsetA, m_OffsetChangeA, lA);
	const int nE = Samples(m_SpreadB, m_OffsetB, m_OffsetChangeB, lE);
	// Per axis the extremes of r x d over every sample pair; each side grows by the
	// extreme that lies outside it.
	CVec3Dfp32 Lo(0.0f, 0.0f, 0.0f), Hi(0.0f, 0.0f, 0.0f);
	bool bFirst = true;
	for (int a = 0; a < nA; a++)
		for (int e = 0; e < nE; e++)
		{
			// At most 16 pairs are tried. A negative distance simply points the other way.
			const CVec3Dfp32 d = AnglesToDirection(lA[a], lE[e]) * _r;
			for (int k = 0; k < 3; k++)
			{
				if (bFirst || d.k[k] < Lo.k[k])
					Lo.k[k] = d.k[k];
				if (bFirst || d.k[k] > Hi.k[k])
					Hi.k[k] = d.k[k];
			}
			bFirst = false;
		}
	for (int k = 0; k < 3; k++)
	{
		// If the samples reach from 3 to 5 on an axis, only the upper side grows, by 5; the lower
		// side stays, as particles may still be at the start.
		if (Lo.k[k] < 0.0f)
			_Box.m_Min.k[k] += Lo.k[k];
		if (Hi.k[k] > 0.0f)
			_Box.m_Max.k[k] += Hi.k[k];
	}
}

void CXR_Model_Particles2::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	CModelHistory2* pHistory = GetHistory(_pAnimState);
	const CModelData* pInstance = pHistory;
	_Box.m_Min = _Box.m_Max = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	if (pHistory)
	{
		if (!pHistory->m_bBoundEmpty)
		{
			_Box.m_Min = pHistory->m_BoundMin;
			_Box.m_Max = pHistory->m_BoundMax;
		}
	}
	else if (_pAnimState)
		pInstance = dynamic_cast<const CModelData*>(_pAnimState->m_spModelInstance.Get());

	GrowBoxAcceleration(_Box, pInstance);

	// Each speed of VE +- VEN / 2 travels between 0 and speed x T, and the offsets add:
	// the signed distances along a particle's direction lie in rLo..rHi. Speeds or
	// offsets of both signs carry particles backwards along their direction too.
	fp32 TravelLo = 0.0f, TravelHi = 0.0f;
	if (m_bHasVelocity)
	{
		const fp32 h = std::fabs(m_VelocityNoise * 0.5f);
		fp32 T = m_MaxLifetime;
		// Under "stopmotion" travel counts for at most half the stop time: an SMT of 2 limits T to
		// 1.
		if ((m_Flags & PARTICLES2_STOPMOTION) && m_StopMotionTime * 0.5f < T)
			T = m_StopMotionTime * 0.5f;
		// Speed 10 with noise 4 and T = 3 gives 24 and 36. Zero is included because a newborn
		// particle has not travelled yet, so the range is 0 to 36.
		const fp32 a = (m_Velocity - h) * T, b = (m_Velocity + h) * T;
		TravelLo = Min3(0.0f, a, b);
		TravelHi = Max3(0.0f, a, b);
	}
	fp32 OffsetLo = 0.0f, OffsetHi = 0.0f;
	if (m_bHasOffset)
	{
		const fp32 h = std::fabs(m_OffsetNoise * 0.5f);
		OffsetLo = m_Offset - h;
		OffsetHi = m_Offset + h;
	}
	// An offset of 5 with noise 2 adds 4 to 6, so with the travel of 0 to 36 the distances run
	// from 4 to 42.
	NEffectModelUtil::GrowBoxForDistances(_Box, OffsetLo + TravelLo, OffsetHi + TravelHi,
		[this](CBox3Dfp32& _GrowBox, fp32 _r) { GrowBoxAngledOffset(_GrowBox, _r); });

	// The shape and the particle size count by half, as both extend from their centre, while
	// movement counts in full. A shape of 10, a movement of 3 and a size of 10 give 5 + 3 + 5 =
	// 13.
	const fp32 g = Max3(m_DistributionSize.x, m_DistributionSize.y, m_DistributionSize.z) * 0.5f +
				   Max4(std::fabs(m_Move.m_StartLow), std::fabs(m_Move.m_StartHigh), std::fabs(m_Move.m_EndLow),
					   std::fabs(m_Move.m_EndHigh)) +
				   Max4(m_Size.m_StartLow, m_Size.m_StartHigh, m_Size.m_EndLow, m_Size.m_EndHigh) * 0.5f;
	GrowUniform(_Box, g);
	// The local offset moves every particle alike, so it shifts the finished box and does not
	// widen it.
	_Box.m_Min += m_LocalOffset;
	_Box.m_Max += m_LocalOffset;
}
