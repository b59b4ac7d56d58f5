// The key-driven particle model: keys, per-frame setup, bound and the per-object
// history (generation of the particles is in WModel_ParticlesOpt_Generate.cpp).
#include "WModel_ParticlesOpt.h"

#include "BatchOps.h"
#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "EffectModelUtil.h"
#include "ModelHistory.h"
#include "Misc/MRegistry.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Turns text keys into emitter settings once, then turns those settings into a drawn vertex buffer
// each time Render runs. OnCreate sets defaults, lets the keys overwrite them and only then
// derives the working values, so those three stages cannot be reordered. Render passes time,
// fades, camera and cell range to GenerateParticles through members, and gives up early when
// nothing can be visible. A CModelHistory per object carries emitter transforms and the last box
// from frame to frame, and GetBound_Box reads that box back. As the frame state lives in the model
// itself, one Render must finish before the next starts on the same model.
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_ParticlesOpt, CReferenceCount);

using NEffectModelUtil::Clamp01;
using NEffectModelUtil::IsFinite;
using NEffectModelUtil::ShownText;

namespace
{
// The long and short tables list the same flags in the same order, so a new flag needs an entry at
// the same place in both. The null entry ends the list, as no count is passed along with it.
const char* const g_lFlagNames[] = {"fadestill", "slowdown", "nohistory", "quads", "primcenter", "worldrot", "hflags",
	"spline", "align", "ctime", "early", "ihflags", "nolod", "localaxx", "stopmotion", "noclampcolors", "showoverflow",
	"channeledcolornoise", "ets", "asq", nullptr};
const char* const g_lFlagShortNames[] = {"fs", "sd", "nh", "qd", "pc", "wr", "hf", "sp", "al", "ct", "erl", "ihf", "nl",
	"la", "sm", "ncc", "sof", "ccn", "ets", "asq", nullptr};
// The order of the names matters, because ParseDistribution stores the translated result straight
// into m_Distribution, which is also set from the PARTICLESOPT_DIST_ constants.
const char* const g_lDistributionNames[] = {"point", "cube", "sphere", "tube", "cylinder", "pyramid", "tetraid", nullptr};


// A count from a float quotient that may be huge or not a number: limited to
// +-2^30 before it is converted.
int32 SafeFastFloatToInt(fp64 _x)
{
	// Only a NaN differs from itself. It has to be caught here because both limit tests below are
	// false for it and would let it through to the conversion.
	if (!(_x == _x))
		return 0;
	// 2^30 is half the positive int32 range, so a caller can still add a small number, as Render
	// does with its two extra cells, without overflow.
	const fp64 Limit = fp64(1 << 30);
	if (_x > Limit)
		_x = Limit;
	if (_x < -Limit)
		_x = -Limit;
	return Effect_FastFloatToInt(fp32(_x));
}
} // namespace

CXR_Model_ParticlesOpt::CXR_Model_ParticlesOpt()
	: m_LODDropMask(0), m_Time(0.0f), m_EndTime(0.0f), m_iRand(0), m_Seed(0), m_NoisePhaseSpread(0.0f),
	  m_pHistory(nullptr), m_BoxMin(0.0f, 0.0f, 0.0f), m_BoxMax(0.0f, 0.0f, 0.0f), m_bBoxValid(0),
	  m_CameraFwd(0.0f, 0.0f, 1.0f), m_CameraRight(1.0f, 0.0f, 0.0f), m_CameraUp(0.0f, 1.0f, 0.0f),
	  m_CameraPos(0.0f, 0.0f, 0.0f), m_nCells(0), m_iCurrentCell(0), m_SurfaceID(0), m_PriorityOffset(0.0f),
	  m_Flags(0), m_TimeScale(1.0f), m_TimeOffset(0.0f), m_bOverflow(0), m_nParticles(0), m_MaxParticles(0),
	  m_Duration(0.0f), m_DurationNoise(0.0f), m_Offset(0.0f), m_OffsetNoise(0.0f), m_Velocity(0.0f),
	  m_VelocityNoise(0.0f), m_StopMotionTime(0.0f), m_StopMotionTimeInv(0.0f), m_SlowdownPower(0.0f),
	  m_SlowdownS(0.0f), m_SlowdownS1(0.0f), m_SlowdownS1Inv(0.0f), m_LocalOffset(0.0f, 0.0f, 0.0f),
	  m_Acceleration(0.0f, 0.0f, 0.0f), m_AccelerationNoise(0.0f, 0.0f, 0.0f), m_SpreadA(0.0f), m_SpreadB(0.0f),
	  m_OffsetA(0.0f), m_OffsetB(0.0f), m_OffsetChangeA(0.0f), m_OffsetChangeB(0.0f), m_FadeInTime(0.0f),
	  m_FadeInTimeInv(0.0f), m_FadeStillThreshold(0.0f), m_FrameFade(0.0f), m_FadeInSpan(0.0f), m_FadeOutSpan(0.0f),
	  m_LengthScale(0.0f), m_MaxLifetime(0.0f), m_EmissionProbability(0.0f), m_EmissionProbabilityChange(0.0f),
	  m_TimeCellDuration(0.0f), m_ParticlesPerTimeCell(0), m_TimeCellSpread(0.0f), m_EmissionStop(0.0f),
	  m_HistoryStep(0.0f), m_Distribution(0), m_DistributionSize(0.0f, 0.0f, 0.0f),
	  m_DistributionRotation(0.0f, 0.0f, 0.0f), m_bHollowDistribution(0), m_bHasOffset(0), m_bHasVelocity(0),
	  m_bHasAcceleration(0)
{
	// Full fades and zero colours give the arrays defined contents before OnCreate or the first
	// Render has run.
	for (int i = 0; i < 5; i++)
		m_lLODFade[i] = 1.0f;
	for (int i = 0; i < 4; i++)
		m_lColor[i] = m_lColorNoise[i] = 0.0f;
	m_EmitterMatrix.Unit();
}

// Only parameter 10 has an answer of its own: 0 when the "ctime" flag is set, 1 when it is not.
// Other numbers give 0.
int CXR_Model_ParticlesOpt::GetParam(int _Param)
{
	if (_Param == 10)
		return (m_Flags & PARTICLESOPT_CTIME) ? 0 : 1;
	return 0;
}

int CXR_Model_ParticlesOpt::ParseDistribution(const CStr& _Value)
{
	return _Value.TranslateInt(const_cast<const char**>(g_lDistributionNames));
}

// Translates the text once against each table and merges the results, so long and short names can
// be mixed in one value, such as "quads" together with "nl".
uint32 CXR_Model_ParticlesOpt::ParseFlags(const CStr& _Value)
{
	return uint32(_Value.TranslateFlags(const_cast<const char**>(g_lFlagNames))) |
		   uint32(_Value.TranslateFlags(const_cast<const char**>(g_lFlagShortNames)));
}

// Reports a refused key value. It changes no field: the caller has already kept or replaced the
// value, and _pKept is just the text describing the outcome.
void CXR_Model_ParticlesOpt::Warn(const char* _pKey, const CStr& _Value, const char* _pKept)
{
	// The string is split after \xA7 because a hex escape takes in every hex digit that follows
	// it, and "cf80" would otherwise become part of the escape.
	ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CXR_Model_ParticlesOpt) %s=%s refused, %s kept.", _pKey,
		ShownText(_Value).c_str(), _pKept));
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CXR_Model_ParticlesOpt::OnCreate(const char* _pParam)
{
	// Each setting is assigned again here although the constructor has set it, so a second call
	// does not start from the scaled working values of the first.
	MRTC_ProfileScope Scope("CXR_Model_ParticlesOpt::OnCreate");
	m_CreationText = _pParam ? _pParam : "";

	// The defaults of the key table.
	m_SurfaceID = GetSurfaceID("DotParticle");
	m_PriorityOffset = 0.0f;
	m_Flags = 0;
	m_MaxParticles = 500;
	m_TimeScale = 1.0f;
	m_TimeOffset = 0.0f;
	m_Duration = 3.0f;
	m_DurationNoise = 0.0f;
	m_Offset = m_OffsetNoise = 0.0f;
	m_Velocity = m_VelocityNoise = 0.0f;
	m_SlowdownPower = 0.0f;
	m_StopMotionTime = 0.0f;
	m_LocalOffset = m_Acceleration = m_AccelerationNoise = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_SpreadA = m_SpreadB = 1.0f;
	m_OffsetA = m_OffsetB = m_OffsetChangeA = m_OffsetChangeB = 0.0f;
	m_Move = CParticleCurve();
	m_Size = CParticleCurve();
	m_Size.Set(10.0f);
	m_Rot = CParticleCurve();
	m_Alpha = CParticleCurve();
	// Alpha runs from 1 at the start to 0 at the end unless keys say otherwise, so particles fade
	// out over their life by default.
	m_Alpha.m_StartLow = m_Alpha.m_StartHigh = 1.0f;
	m_Alpha.m_EndLow = m_Alpha.m_EndHigh = 0.0f;
	m_NoisePhaseSpread = 100.0f;
	m_Move.m_NoisePhaseSpread = 100.0f;
	m_FadeInTime = 0.0f;
	m_FadeStillThreshold = 1.0f;
	m_LengthScale = 1.0f;
	for (int i = 0; i < 4; i++)
	{
		m_lColor[i] = 255.0f;
		m_lColorNoise[i] = 0.0f;
	}
	m_EmissionProbability = 1.0f;
	m_EmissionProbabilityChange = 1.0f;
	m_TimeCellDuration = 0.01f;
	m_ParticlesPerTimeCell = 1;
	m_TimeCellSpread = 1.0f;
	m_EmissionStop = 0.0f;
	m_Distribution = PARTICLESOPT_DIST_POINT;
	m_DistributionSize = m_DistributionRotation = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_bHollowDistribution = 0;
	m_bHasOffset = m_bHasVelocity = m_bHasAcceleration = 0;

	// From here on the fields hold key units. The scaling below is done in place and must run
	// exactly once after the keys, since a key read later would leave its field unscaled.
	ParseKeys(_pParam);

	// The working values.
	m_PriorityOffset += 0.5f;
	m_DistributionSize = m_DistributionSize * 10.0f;
	m_DistributionRotation = m_DistributionRotation * 0.1f;
	m_Move.m_NoiseFrequency *= 0.1f;
	m_Size.m_NoiseFrequency *= 0.1f;
	m_Rot.m_NoiseFrequency *= 0.1f;
	// The modes are refreshed once all curve fields are final, as keys can change single curve
	// values without going through Set.
	m_Move.UpdateMode();
	m_Size.UpdateMode();
	m_Rot.UpdateMode();
	m_Alpha.UpdateMode();
	m_StopMotionTimeInv = 1.0f / m_StopMotionTime;
	m_SlowdownS = 1.0f / m_SlowdownPower;
	m_SlowdownS1 = m_SlowdownS + 1.0f;
	m_SlowdownS1Inv = 1.0f / m_SlowdownS1;
	m_FadeInTimeInv = 1.0f / m_FadeInTime;
	// The span is in unscaled seconds, matching the time Render divides by m_TimeScale. A fade-in
	// time of 0.5 with a time scale of 2 gives 0.5. The division relies on OnEvalKey refusing a
	// time scale of 0.
	m_FadeInSpan = m_FadeOutSpan = 2.0f * m_FadeInTime / m_TimeScale;
	// Half the noise is added because this is the longest life: a duration of 3 with a noise of 1
	// gives 3.5. The cell count, the bound and the end of emission all build on it.
	m_MaxLifetime = m_Duration + m_DurationNoise * 0.5f;
	// One fifteenth of the longest life, so a life of 3 gives a history step of 0.2.
	m_HistoryStep = m_MaxLifetime * 0.06666667f;
	m_LengthScale *= 0.01f;
	// These three switches record whether a term can be non-zero at all. Noise counts too, because
	// a base value of 0 with noise still moves particles.
	m_bHasOffset = (m_Offset != 0.0f || m_OffsetNoise != 0.0f) ? 1 : 0;
	m_bHasVelocity = (m_Velocity != 0.0f || m_VelocityNoise != 0.0f) ? 1 : 0;
	m_bHasAcceleration = 0;
	for (int i = 0; i < 3; i++)
		if (m_Acceleration.k[i] != 0.0f || m_AccelerationNoise.k[i] != 0.0f)
			m_bHasAcceleration = 1;
	// "asq" implies "align". This is done after parsing because a FLAGS key replaces the whole
	// flag word.
	if (m_Flags & PARTICLESOPT_ASQ)
		m_Flags |= PARTICLESOPT_ALIGN;
}

// Applies one key. Names are compared exactly, in long or short form, and keys take effect in the
// order they arrive, so a later key can overwrite part of what an earlier one set. Unknown names
// go on to the base class.
void CXR_Model_ParticlesOpt::OnEvalKey(const CRegistry* _pReg)
{
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	auto Is = [&](const char* _pLong, const char* _pShort) {
		return Name == _pLong || (_pShort && Name == _pShort);
	};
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

	if (Is("SURFACE", "SU"))
	{
		// A name, optionally followed by a blank or "#" and a priority step.
		CStr Rest = Value;
		// Takes the part before the first separator off Rest, leaving the step behind. "Spark#2"
		// gives the surface "Spark" and raises the priority by 0.02. Without a step the priority
		// stays as it is.
		CStr SurfName = Rest.GetStrMSep(" #");
		SurfName.Trim();
		Rest.Trim();
		m_SurfaceID = GetSurfaceID(SurfName.Str());
		if (Rest.Len())
		{
			const int N = Rest.Val_int();
			m_PriorityOffset += fp32(N) * 0.01f;
		}
	}
	else if (Is("MAXPARTICLES", "MP"))
	{
		const int N = Value.Val_int();
		// Values outside the range are pulled to the nearer end instead of being dropped. At 16383
		// particles four vertices each make 65532, which still fits a 16-bit vertex count.
		if (N < 0 || N > PARTICLESOPT_MAXPARTICLES_LIMIT)
		{
			m_MaxParticles = (N < 0) ? 0 : PARTICLESOPT_MAXPARTICLES_LIMIT;
			Warn(Name.Str(), Value, (N < 0) ? "0" : "16383");
		}
		else
			m_MaxParticles = N;
	}
	else if (Is("TIMESCALE", "TS"))
	{
		// Read into a copy so that a zero never reaches the field: OnCreate and Render both divide
		// by the time scale.
		fp32 v = m_TimeScale;
		Float(v);
		if (v == 0.0f)
			Warn(Name.Str(), Value, "1.0");
		else
			m_TimeScale = v;
	}
	else if (Is("TIMEOFFSET", "TO"))
		Float(m_TimeOffset);
	else if (Is("DURATION", "DU"))
		Float(m_Duration);
	else if (Is("DURATIONNOISE", "DUN"))
		Float(m_DurationNoise);
	else if (Is("OFFSET", "OF"))
		Float(m_Offset);
	else if (Is("OFFSETNOISE", "OFN"))
		Float(m_OffsetNoise);
	else if (Is("VELOCITY", "VE"))
		Float(m_Velocity);
	else if (Is("VELOCITYNOISE", "VEN"))
		Float(m_VelocityNoise);
	else if (Is("SLOWDOWNPOWER", "SD"))
		Float(m_SlowdownPower);
	else if (Is("STOPMOTIONTIME", "SMT"))
		Float(m_StopMotionTime);
	else if (Is("LOCALOFFSET", "LO"))
		Vector(m_LocalOffset);
	else if (Is("ACCELERATION", "AX"))
		Vector(m_Acceleration);
	else if (Is("ACCELERATIONNOISE", "AXN"))
		Vector(m_AccelerationNoise);
	else if (Is("SPREADA", "SPA"))
		Float(m_SpreadA);
	else if (Is("SPREADB", "SPB"))
		Float(m_SpreadB);
	else if (Is("OFFSETA", "OFA"))
		Float(m_OffsetA);
	else if (Is("OFFSETB", "OFB"))
		Float(m_OffsetB);
	else if (Is("OFFSETCHANGEA", "DOFA"))
		Float(m_OffsetChangeA);
	else if (Is("OFFSETCHANGEB", "DOFB"))
		Float(m_OffsetChangeB);
	else if (Is("MOVE", nullptr))
	{
		// One value for the whole curve. If the text is refused, v still holds the low start value
		// and Set runs with that. SIZE, ALPHA and ROT work the same way.
		fp32 v = m_Move.m_StartLow;
		Float(v);
		m_Move.Set(v);
	}
	else if (Is("MV0", nullptr))
		Float(m_Move.m_StartLow);
	else if (Is("MV1", nullptr))
		Float(m_Move.m_StartHigh);
	else if (Is("MV2", nullptr))
		Float(m_Move.m_EndLow);
	else if (Is("MV3", nullptr))
		Float(m_Move.m_EndHigh);
	else if (Is("MV4", nullptr))
		Float(m_Move.m_NoiseFrequency);
	else if (Is("SIZE", nullptr))
	{
		fp32 v = m_Size.m_StartLow;
		Float(v);
		m_Size.Set(v);
	}
	else if (Is("SZ0", nullptr))
		Float(m_Size.m_StartLow);
	else if (Is("SZ1", nullptr))
		Float(m_Size.m_StartHigh);
	else if (Is("SZ2", nullptr))
		Float(m_Size.m_EndLow);
	else if (Is("SZ3", nullptr))
		Float(m_Size.m_EndHigh);
	else if (Is("SZ4", nullptr))
		Float(m_Size.m_NoiseFrequency);
	else if (Is("ALPHA", nullptr))
	{
		fp32 v = m_Alpha.m_StartLow;
		Float(v);
		m_Alpha.Set(v);
	}
	else if (Is("AL0", nullptr))
	{
		// Alpha has one key for each end of life, so the low and high values are kept equal and
		// the key leaves no range between them.
		Float(m_Alpha.m_StartLow);
		m_Alpha.m_StartHigh = m_Alpha.m_StartLow;
	}
	else if (Is("AL1", nullptr))
	{
		Float(m_Alpha.m_EndLow);
		m_Alpha.m_EndHigh = m_Alpha.m_EndLow;
	}
	else if (Is("ROT", nullptr))
	{
		fp32 v = m_Rot.m_StartLow;
		Float(v);
		m_Rot.Set(v);
	}
	else if (Is("RT0", nullptr))
		Float(m_Rot.m_StartLow);
	else if (Is("RT1", nullptr))
		Float(m_Rot.m_StartHigh);
	else if (Is("RT2", nullptr))
		Float(m_Rot.m_EndLow);
	else if (Is("RT3", nullptr))
		Float(m_Rot.m_EndHigh);
	else if (Is("RT4", nullptr))
		Float(m_Rot.m_NoiseFrequency);
	else if (Is("FADEINTIME", "FI"))
		Float(m_FadeInTime);
	else if (Is("FADESTILLTHRESHOLD", "FS"))
		Float(m_FadeStillThreshold);
	else if (Is("LENGTHSCALE", "LS"))
		Float(m_LengthScale);
	else if (Is("COLOR", "CO"))
		Color(m_lColor);
	else if (Is("COLORNOISE", "CON"))
		Color(m_lColorNoise);
	else if (Is("EMISSIONPROBABILITY", "EP"))
		Float(m_EmissionProbability);
	else if (Is("EMISSIONPROBABILITYCHANGE", "EPC"))
		Float(m_EmissionProbabilityChange);
	else if (Is("TIMECELLDURATION", "TC"))
	{
		// A cell of no length would make the cell count infinite.
		fp32 v = m_TimeCellDuration;
		Float(v);
		// Written as a negated comparison so that a NaN would be refused along with zero and
		// negative lengths.
		if (!(v > 0.0f))
			Warn(Name.Str(), Value, "0.01");
		else
			m_TimeCellDuration = v;
	}
	else if (Is("PARTICLESPERTIMECELL", "PP"))
		m_ParticlesPerTimeCell = Value.Val_int();
	else if (Is("TIMECELLSPREAD", "TCS"))
		Float(m_TimeCellSpread);
	else if (Is("EMISSIONSTOP", "ES"))
		Float(m_EmissionStop);
	else if (Is("FLAGS", "FL"))
		m_Flags = ParseFlags(Value);
	else if (Is("DISTRIBUTION", "DI"))
		m_Distribution = ParseDistribution(Value);
	else if (Is("DISTRIBUTIONSIZE", "DIS"))
		Vector(m_DistributionSize);
	else if (Is("HOLLOWDISTRIBUTION", "HO"))
		m_bHollowDistribution = (Value.Val_int() != 0) ? 1 : 0;
	else if (Is("DISTRIBUTIONROTATION", "DR"))
		Vector(m_DistributionRotation);
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

// ---------------------------------------------------------------------------------
// Time, bound and instance
// ---------------------------------------------------------------------------------
void CXR_Model_ParticlesOpt::ApplyDistributionRotation(CMat4Dfp32& _Mat, fp32 _Time) const
{
	if (m_DistributionRotation.x == 0.0f && m_DistributionRotation.y == 0.0f && m_DistributionRotation.z == 0.0f)
		return;
	_Mat.M_x_RotZ(m_DistributionRotation.z * _Time);
	_Mat.M_x_RotY(m_DistributionRotation.y * _Time);
	_Mat.M_x_RotX(m_DistributionRotation.x * _Time);
}

// Converts a transform and an animation time, both in place, to what the emitter uses. Offset
// comes before scale: time 2 with offset 1 and scale 0.5 gives 1.5. It must run once per frame on
// the raw time, as a second pass would scale it again.
void CXR_Model_ParticlesOpt::AdjustTransform(CMat4Dfp32& _WMat, fp32& _Time)
{
	if (m_Flags & PARTICLESOPT_WORLDROT)
	{
		// Under "worldrot" the object's rotation is dropped and only its position survives, so the
		// emitter keeps the world axes until the distribution rotation is applied.
		const CVec3Dfp32 Pos = _WMat.GetRow(3);
		_WMat.Unit();
		_WMat.SetRow(3, Pos);
	}
	_Time = (_Time + m_TimeOffset) * m_TimeScale;
	ApplyDistributionRotation(_WMat, _Time);
}

TPtr<CXR_ModelInstance> CXR_Model_ParticlesOpt::CreateModelInstance()
{
	if (m_Flags & PARTICLESOPT_NOHISTORY)
		return TPtr<CXR_ModelInstance>();
	return TPtr<CXR_ModelInstance>(new CModelHistory(m_HistoryStep, m_TimeScale, false));
}

// Finds or creates the history kept in the object's client data slot. The state must not be null.
// The result is null if there is no slot, if the slot already holds another type, which is left
// alone, or if "nohistory" is set.
CModelHistory* CXR_Model_ParticlesOpt::GetHistory(const CXR_AnimStateRec* _pAnimState)
{
	if (!_pAnimState->m_pspClientData)
		return nullptr;
	TPtr<CReferenceCount>& spSlot = *_pAnimState->m_pspClientData;
	if (spSlot)
		return dynamic_cast<CModelHistory*>(spSlot.Get());
	TPtr<CXR_ModelInstance> spNew = CreateModelInstance();
	if (!spNew)
		return nullptr;
	spNew->Create(this, nullptr, nullptr);
	// The slot keeps the history alive after spNew goes out of scope. The caller gets a borrowed
	// pointer and must not release it.
	spSlot = TPtr<CReferenceCount>(spNew.Get());
	return dynamic_cast<CModelHistory*>(spSlot.Get());
}

// Returns the box stored by the last Render that produced one. Before that it estimates a cube
// around the origin from the settings.
void CXR_Model_ParticlesOpt::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	CModelHistory* pHistory = _pAnimState ? dynamic_cast<CModelHistory*>(_pAnimState->m_spModelInstance.Get()) : nullptr;
	if (pHistory)
	{
		m_pHistory = pHistory;
		if (pHistory->m_bModelBoxValid)
		{
			_Box.m_Min = pHistory->m_ModelBoxMin;
			_Box.m_Max = pHistory->m_ModelBoxMax;
			return;
		}
	}
	// The estimate adds up the largest reach of each term over the longest life, with half of each
	// noise. For example, velocity 100 with noise 20 over a life of 3 adds 330 to the radius.
	const fp32 L = m_MaxLifetime;
	fp32 R = m_DistributionSize.x;
	if (m_DistributionSize.y > R)
		R = m_DistributionSize.y;
	if (m_DistributionSize.z > R)
		R = m_DistributionSize.z;
	R += (m_Acceleration.Length() + 0.5f * m_AccelerationNoise.Length()) * L * L;
	R += (m_Velocity + 0.5f * m_VelocityNoise) * L;
	R += m_Move.MaxHigh() + m_Size.MaxHigh() + m_Offset + 0.5f * m_OffsetNoise;
	_Box.m_Min = CVec3Dfp32(-R, -R, -R);
	_Box.m_Max = CVec3Dfp32(R, R, R);
}

// ---------------------------------------------------------------------------------
// Render
// ---------------------------------------------------------------------------------
void CXR_Model_ParticlesOpt::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_ParticlesOpt::Render");
	if (!_pAnimState || !m_pVBM)
		return;

	// 1. Distance fading: five bands, the first four of which drop whole classes of
	// particles once they have faded out.
	m_LODDropMask = 0;
	if (!(m_Flags & PARTICLESOPT_NOLOD))
	{
		CVec3Dfp32 ViewPos;
		// The object's origin is taken into view space, where its length is the distance to the
		// camera. The engine's offset and scale then shift all bands together.
		_WMat.GetRow(3).MultiplyMatrix(_VMat, ViewPos);
		fp32 d = ViewPos.Length();
		if (m_pEngine)
			d = (d + m_pEngine->GetVarf(XR_ENGINE_LODOFFSET)) * m_pEngine->GetLODScale();
		if (d > 4000.0f)
			return;
		// Each band fades linearly to 0 at its own distance. This one is full up to 200, 0.5 at
		// 250 and gone at 300.
		m_lLODFade[0] = Clamp01((300.0f - d) * 0.01f);
		m_lLODFade[1] = Clamp01((650.0f - d) * 0.01f);
		m_lLODFade[2] = Clamp01((1000.0f - d) * 0.0066666667f);
		m_lLODFade[3] = Clamp01((2000.0f - d) * 0.005f);
		m_lLODFade[4] = Clamp01((4000.0f - d) * 0.0033333334f);
		// At distance 700 bands 0 and 1 are at 0, so the mask is 3. Band 4 needs no bit, because
		// the return above covers everything beyond its end.
		for (int k = 0; k < 4; k++)
			if (m_lLODFade[k] < 0.001f)
				m_LODDropMask |= 1u << k;
	}
	else
		for (int k = 0; k < 5; k++)
			m_lLODFade[k] = 1.0f;

	// 2-3. Frame counters and the object's history.
	m_BoundRadius = 0.0f;
	m_nParticles = 0;
	m_bOverflow = 0;
	m_pHistory = dynamic_cast<CModelHistory*>(_pAnimState->m_spModelInstance.Get());
	// The history on the model instance comes first and the client data slot is the fallback. If
	// neither works, the flag stays set in the model, so later frames do not try GetHistory again.
	if (!m_pHistory && !(m_Flags & PARTICLESOPT_NOHISTORY))
	{
		m_pHistory = GetHistory(_pAnimState);
		if (!m_pHistory)
			m_Flags |= PARTICLESOPT_NOHISTORY;
	}

	// 4-5. Emitter and time.
	m_EmitterMatrix = _WMat;
	m_Time = _pAnimState->m_AnimTime0;
	m_EndTime = _pAnimState->m_AnimTime1;
	if (m_pHistory)
	{
		// With a history, the adjusted transform goes into the history and m_EmitterMatrix keeps
		// the object's plain transform. Without one, the other branch applies the adjustment to
		// m_EmitterMatrix itself.
		CMat4Dfp32 Adjusted = _WMat;
		AdjustTransform(Adjusted, m_Time);
		// Tested before AddEntry so that an infinite or NaN time is never stored, where it would
		// outlast this frame.
		if (!std::isfinite(m_Time))
			return;
		m_pHistory->AddEntry(Adjusted, m_Time, _pAnimState->m_Data[3], true);
	}
	else
	{
		CMat4Dfp32 Unused = _WMat;
		AdjustTransform(Unused, m_Time);
		if (m_Flags & PARTICLESOPT_WORLDROT)
		{
			const CVec3Dfp32 Pos = m_EmitterMatrix.GetRow(3);
			m_EmitterMatrix.Unit();
			m_EmitterMatrix.SetRow(3, Pos);
		}
		// Needs the adjusted time, so it has to follow AdjustTransform.
		ApplyDistributionRotation(m_EmitterMatrix, m_Time);
	}
	if (!std::isfinite(m_Time))
		return;

	// 6. An emission that has ended and whose last particles are gone.
	if (m_EmissionStop > 0.0f && m_EmissionStop + m_MaxLifetime < m_Time)
		return;

	// 7. Fades of the whole effect.
	const fp32 u = m_Time / m_TimeScale;
	const fp32 FadeIn = (m_FadeInSpan == 0.0f) ? 1.0f : Clamp01(u / m_FadeInSpan);
	const fp32 FadeOut =
		(m_EndTime > 0.0f && m_FadeOutSpan != 0.0f) ? Clamp01((m_EndTime - u) / m_FadeOutSpan) : 1.0f;
	// The smaller fade wins rather than the product, so an effect too short for both spans is not
	// dimmed twice. An end time of 0 or less means no fade-out.
	m_FrameFade = (FadeIn < FadeOut) ? FadeIn : FadeOut;

	// 8-9. Seed and camera.
	m_Seed = m_iRand = int32(_pAnimState->m_Anim0);
	CMat4Dfp32 Camera;
	// The inverse of the view matrix is the camera's placement in the world: its rows give right,
	// up, forward and position. The particles are built in world space and need these axes there.
	_VMat.InverseOrthogonal(Camera);
	m_CameraRight = Camera.GetRow(0);
	m_CameraUp = Camera.GetRow(1);
	m_CameraFwd = Camera.GetRow(2);
	m_CameraPos = Camera.GetRow(3);

	// 10. A still emitter shows nothing under "fadestill".
	if ((m_Flags & PARTICLESOPT_FADESTILL) && m_pHistory && m_pHistory->IsStationary())
		return;

	// 11. The cells that can hold live particles; never more candidates than the
	// frame limit.
	m_nCells = SafeFastFloatToInt(fp64(m_MaxLifetime) / fp64(m_TimeCellDuration)) + 2;
	m_iCurrentCell = SafeFastFloatToInt(fp64(m_Time) / fp64(m_TimeCellDuration));
	const int32 PerCell = (m_ParticlesPerTimeCell > 0) ? m_ParticlesPerTimeCell : 1;
	if (m_nCells < 0)
		m_nCells = 0;
	// The product is formed in 64 bits because it can exceed int32. If a single cell holds more
	// than the limit, the division gives 0 and no cells are left.
	if (int64(m_nCells) * PerCell > PARTICLESOPT_MAXCANDIDATES)
		m_nCells = PARTICLESOPT_MAXCANDIDATES / PerCell;

	// 12-13. Particle shape and the frame's buffer.
	fp32 MaxSize = m_Size.m_StartLow;
	for (fp32 s : {m_Size.m_StartHigh, m_Size.m_EndLow, m_Size.m_EndHigh})
		if (s > MaxSize)
			MaxSize = s;
	// Above a size of 15 the model switches to quads, and the flag then stays set. This must come
	// before the buffer sizes, since a quad takes 4 vertices and 2 triangles and the other shape
	// takes 3 and 1.
	if (MaxSize > 15.0f)
		m_Flags |= PARTICLESOPT_QUADS;
	const bool bQuads = (m_Flags & PARTICLESOPT_QUADS) != 0;
	// At most MAXPARTICLES particles are drawn, so the one spare particle's room is
	// cut where it would pass the buffer's 16-bit vertex count.
	int nV = bQuads ? 4 * m_MaxParticles + 4 : 3 * m_MaxParticles + 3;
	// Reached with quads at 16383 particles, where 4 * 16383 + 4 is 65536, one too many.
	if (nV > 65535)
		nV = 65535;
	const int nT = bQuads ? 2 * m_MaxParticles + 2 : m_MaxParticles + 1;
	if (!m_VB.Create(this, m_pVBM, nV, nT, MODELVB_COLORS | MODELVB_TEXCOORDS))
		return;
	// The buffer exists only after Create has succeeded, so the priority cannot be set earlier.
	m_VB.m_pVB->m_Priority += m_PriorityOffset;

	// 14. The particles.
	m_bBoxValid = 0;
	// Everything set above is input to this call, and the box flag is cleared first so that a box
	// from an earlier object is not taken for this one.
	GenerateParticles();

	// 15. Surface (surface ID 0 shows an overflow when asked to).
	const int iSurface = (m_bOverflow && (m_Flags & PARTICLESOPT_SHOWOVERFLOW)) ? 0 : m_SurfaceID;
	m_SurfRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, iSurface);

	// 16. The object's box for the next frame's culling, in its own space.
	if (m_bBoxValid && m_pHistory)
	{
		// The box is widened on every side by the largest particle size before it is moved from
		// world to object space. If no box was produced, the history keeps the previous one for
		// GetBound_Box.
		const fp32 Grow = m_Size.MaxHigh();
		CBox3Dfp32 World(m_BoxMin - CVec3Dfp32(Grow, Grow, Grow), m_BoxMax + CVec3Dfp32(Grow, Grow, Grow));
		CMat4Dfp32 Inv;
		_WMat.InverseOrthogonal(Inv);
		CBox3Dfp32 Local;
		World.Transform(Inv, Local);
		m_pHistory->m_ModelBoxMin = Local.m_Min;
		m_pHistory->m_ModelBoxMax = Local.m_Max;
		m_pHistory->m_bModelBoxValid = 1;
	}

	// 17. Built in world space: the buffer carries the view matrix.
	if (m_VB.m_nVertices > 0 && m_VB.m_nTriangles > 0)
	{
		m_VB.Finalize(_VMat);
		m_SurfRender.Render(m_VB.m_pVB, m_pVBM, m_pEngine);
	}
}
