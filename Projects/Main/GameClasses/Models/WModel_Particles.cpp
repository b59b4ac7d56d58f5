// The data-driven particle model: keys and flags, instances, the shared workspace and
// context, the frame setup, the emission loop and the bound (the batch stages are in
// WModel_Particles_Pipeline.cpp).
#include "WModel_Particles.h"

#include "BatchOps.h"
#include "EffectModelUtil.h"
#include "MDA_ThinArray.h"
#include "MMathBox.h"
#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "ModelHistory.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRSurf.h"
#include "XRUtil.h"

#include <cmath>
#include <cstring>
#include <string>

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Particles, CReferenceCount);

BlitArea* CXR_Model_Particles::ms_pBlitArea = nullptr;
CParticleBatchContext* CXR_Model_Particles::ms_pContext = nullptr;

using NEffectModelUtil::Clamp01;
using NEffectModelUtil::ShownText;

namespace
{
const char* const g_lFlagNames[] = {"fadestill", "slowdown", "nohistory", "quads", "primcenter", "worldrot", "hflags",
	"spline", "align", "ctime", "erl", "ihflags", "nolod", "localaxx", "stopmotion", "noclampcolors", "showoverflow",
	"nochanneledcolornoise", "ets", "asq", "ae", "smo", nullptr};
const char* const g_lFlagShortNames[] = {"fs", "sd", "nh", "qd", "pc", "wr", "hf", "sp", "al", "ct", "fe", "ihf", "nl",
	"la", "sm", "ncc", "sof", "nccn", "ets", "asq", "ae", "smo", nullptr};
const char* const g_lShapeNames[] = {"point", "cube", "sphere", "tube", "cylinder", "pyramid", "tetraid", nullptr};

// The workspace's memory: a thin array of the engine, its start rounded up to 16 bytes.
// Its destructor at process exit releases it.
TThinArray<uint8> g_BlitAreaMemory;
CParticleBatchContext g_BatchContext;

// The distance LOD bands: factor k is 1 up to the first distance and 0 from the second,
// linear in the squared distance between.
const fp32 g_lLODEnd[5] = {90000.0f, 422500.0f, 1000000.0f, 4000000.0f, 16000000.0f};
const fp32 g_lLODSlope[5] = {0.00002f, 8.333333e-6f, 3.6036035e-6f, 1.3157895e-6f, 4.3290044e-7f};

// The instance of type T in the anim state's slot; a new one (from _Make) in an empty
// slot; null without a slot or when the slot holds another class.
template <class T, class TMake>
T* FillSlot(const CXR_AnimStateRec* _pAnimState, CXR_Model* _pModel, TMake _Make)
{
	if (!_pAnimState || !_pAnimState->m_pspClientData)
		return nullptr;
	TPtr<CReferenceCount>& spSlot = *_pAnimState->m_pspClientData;
	if (spSlot)
		return dynamic_cast<T*>(spSlot.Get());
	T* pNew = _Make();
	if (!pNew)
		return nullptr;
	spSlot = TPtr<CReferenceCount>(static_cast<CXR_ModelInstance*>(pNew));
	pNew->Create(_pModel, nullptr, nullptr);
	return pNew;
}

fp32 Max4(fp32 _a, fp32 _b, fp32 _c, fp32 _d)
{
	const fp32 m = Max3(_a, _b, _c);
	return (m > _d) ? m : _d;
}
} // namespace

CParticleBatchContext::CParticleBatchContext()
	: m_Time(0.0f), m_Duration(0.0f), m_DurationRecp(0.0f), m_Fade(1.0f), m_LODDropMask(0),
	  m_CameraFwd(0.0f, 0.0f, 1.0f), m_CameraRight(1.0f, 0.0f, 0.0f), m_CameraUp(0.0f, 1.0f, 0.0f),
	  m_CameraPos(0.0f, 0.0f, 0.0f), m_ViewportScale(0.0f), m_Total(0), m_Count(0), m_nCells(0), m_iCurrentCell(0),
	  m_pChain(nullptr), m_pWires(nullptr), m_pHistory(nullptr), m_bOverflow(0)
{
	for (int i = 0; i < 5; i++)
		m_lLODFactor[i] = 1.0f;
}

CXR_Model_Particles::CXR_Model_Particles()
	: m_SeedBase(0), m_NoisePhaseSpread(100.0f), m_MaxParticles(500), m_SurfaceID(0), m_SurfacePriority(0.0f),
	  m_Flags(0), m_EffectFadeInSpan(0.0f), m_EffectFadeOutSpan(0.0f), m_TimeScale(1.0f), m_TimeOffset(0.0f),
	  m_Duration(3.0f), m_DurationNoise(0.0f), m_Offset(0.0f), m_OffsetNoise(0.0f), m_Velocity(0.0f),
	  m_VelocityNoise(0.0f), m_StopMotionTime(0.0f), m_StopMotionTimeRecp(0.0f), m_Slowdown(0.0f),
	  m_SlowdownS(0.0f), m_SlowdownS1(0.0f), m_SlowdownS1Recp(0.0f), m_LocalOffset(0.0f, 0.0f, 0.0f),
	  m_Acceleration(0.0f, 0.0f, 0.0f), m_AccelerationNoise(0.0f, 0.0f, 0.0f), m_SpreadA(1.0f), m_SpreadB(1.0f),
	  m_OffsetA(0.0f), m_OffsetB(0.0f), m_DriftA(0.0f), m_DriftB(0.0f), m_FadeIn(0.0f), m_FadeInRecp(0.0f),
	  m_FadeStill(1.0f), m_LengthScale(0.01f), m_EmitterVelocityFactor(-0.5f), m_MaxLifetime(3.0f),
	  m_EmissionProbability(1.0f), m_EmissionProbabilityChange(1.0f), m_CellLength(0.01f), m_ParticlesPerCell(1),
	  m_CellSpread(1.0f), m_EmissionStop(0.0f), m_HistoryStep(0.2f), m_ShapeSize(0.0f, 0.0f, 0.0f),
	  m_Spin(0.0f, 0.0f, 0.0f), m_Shape(0), m_bHollow(0), m_HasBits(0)
{
	for (int i = 0; i < 4; i++)
		m_lColor[i] = m_lColorNoise[i] = 0.0f;
}

// ---------------------------------------------------------------------------------
// The shared workspace
// ---------------------------------------------------------------------------------
void CXR_Model_Particles::CreateWorkspace()
{
	if (!ms_pBlitArea)
	{
		// Zero-filled, then the guard words; kept for the life of the process.
		g_BlitAreaMemory.SetLen(int(sizeof(BlitArea) + 15));
		uint8* pMem = g_BlitAreaMemory.GetBasePtr();
		memset(pMem, 0, sizeof(BlitArea) + 15);
		uint8* pAligned = (uint8*)((mint(pMem) + 15) & ~mint(15));
		ms_pBlitArea = reinterpret_cast<BlitArea*>(pAligned);
		for (int i = 0; i < PARTICLES_GUARDWORDS; i++)
			ms_pBlitArea->m_lGuard[i] = PARTICLES_GUARDVALUE;
	}
	ms_pContext = &g_BatchContext;
}

void CXR_Model_Particles::DestroyWorkspace()
{
	ms_pBlitArea = nullptr;
	ms_pContext = nullptr;
	g_BlitAreaMemory.SetLen(0);
}

void CXR_Model_Particles::CheckGuard()
{
	if (!ms_pBlitArea)
		return;
	for (int i = 0; i < PARTICLES_GUARDWORDS; i++)
		if (ms_pBlitArea->m_lGuard[i] != PARTICLES_GUARDVALUE)
			MRTC_AssertReport("BlitArea Damaged!!!");
}

// ---------------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------------
int32 CXR_Model_Particles::ConvertToInt(fp32 _x)
{
	return Effect_FastFloatToInt(_x);
}

void CXR_Model_Particles::TableSinCos(fp32 _Position, fp32& _Sin, fp32& _Cos)
{
	// Whole turns are dropped first so that any finite angle has a table position.
	if (!std::isfinite(_Position))
		_Position = 0.0f;
	else if (std::fabs(_Position) >= 2147483648.0f)
		_Position = fp32(std::fmod(fp64(_Position), 65536.0));
	fp32* pTable = nullptr;
	MFloat_GetSineTable(pTable);
	const uint32 i = uint32(ConvertToInt(_Position)) & 0xFFFFu;
	const int k = int(i >> 8);
	const fp32 f = fp32(i & 255u) * (1.0f / 256.0f);
	const fp32 s0 = pTable[k], s1 = pTable[(k + 1) & 255];
	const fp32 c0 = pTable[(k + 64) & 255], c1 = pTable[(k + 65) & 255];
	_Sin = s0 + f * (s1 - s0);
	_Cos = c0 + f * (c1 - c0);
}

CVec3Dfp32 CXR_Model_Particles::AnglesToDirection(fp32 _a, fp32 _b)
{
	fp32 sa, ca, sb, cb;
	TableSinCos(_a * 65536.0f, sa, ca);
	TableSinCos(_b * 65536.0f, sb, cb);
	return CVec3Dfp32(ca * cb, sa * cb, sb);
}

uint32 CXR_Model_Particles::ParseFlags(const CStr& _Value)
{
	return uint32(_Value.TranslateFlags(const_cast<const char**>(g_lFlagNames))) |
		   uint32(_Value.TranslateFlags(const_cast<const char**>(g_lFlagShortNames)));
}

uint8 CXR_Model_Particles::ParseShape(const CStr& _Value)
{
	return uint8(_Value.TranslateInt(const_cast<const char**>(g_lShapeNames)));
}

void CXR_Model_Particles::Warn(const CStr& _Key, const CStr& _Value, const char* _pKept)
{
	ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CXR_Model_Particles) %s=%s refused, %s kept.", _Key.Str(),
		ShownText(_Value).c_str(), _pKept));
}

int CXR_Model_Particles::GetParam(int _Param)
{
	if (_Param == 10)
		return (m_Flags & PARTICLES_CTIME) ? 0 : 1;
	if (_Param == 11)
		return (m_HasBits & PARTICLES_HAS_ACTIVE) ? 1 : 0;
	return 0;
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CXR_Model_Particles::OnCreate(const char* _pParam)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles::OnCreate");
	CreateWorkspace();
	CXR_Util::InitTables();
	SetDefaults();
	ParseKeys(_pParam);
	PrepareParams();
	m_HasBits |= PARTICLES_HAS_ACTIVE;
}

void CXR_Model_Particles::SetDefaults()
{
	m_SurfaceID = GetSurfaceID("DotParticle");
	m_SurfacePriority = 0.0f;
	m_NoisePhaseSpread = 100.0f;
	m_MaxParticles = 500;
	m_Flags = 0;
	m_TimeScale = 1.0f;
	m_TimeOffset = 0.0f;
	m_Duration = 3.0f;
	m_DurationNoise = m_Offset = m_OffsetNoise = m_Velocity = m_VelocityNoise = 0.0f;
	m_Slowdown = m_StopMotionTime = m_StopMotionTimeRecp = 0.0f;
	m_LocalOffset = m_Acceleration = m_AccelerationNoise = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_SpreadA = m_SpreadB = 1.0f;
	m_OffsetA = m_OffsetB = m_DriftA = m_DriftB = 0.0f;
	m_Move = CParticleCurve();
	m_Move.m_NoisePhaseSpread = 100.0f;
	m_Rot = CParticleCurve();
	m_Size = CParticleCurve();
	m_Size.Set(10.0f);
	m_Alpha = CParticleCurve();
	m_Alpha.m_StartLow = m_Alpha.m_StartHigh = 1.0f;
	m_FadeIn = 0.0f;
	m_FadeStill = 1.0f;
	m_LengthScale = 1.0f; // LS in percent until PrepareParams
	for (int i = 0; i < 4; i++)
	{
		m_lColor[i] = 255.0f;
		m_lColorNoise[i] = 0.0f;
	}
	m_EmissionProbability = m_EmissionProbabilityChange = 1.0f;
	m_CellLength = 0.01f;
	m_ParticlesPerCell = 1;
	m_CellSpread = 1.0f;
	m_EmissionStop = 0.0f;
	m_ShapeSize = m_Spin = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_Shape = 0;
	m_bHollow = 0;
	m_HasBits = 0;
}

void CXR_Model_Particles::PrepareParams()
{
	m_ShapeSize = m_ShapeSize * 10.0f;
	m_Spin = m_Spin * 0.1f;
	m_Move.m_NoiseFrequency *= 0.1f;
	m_Size.m_NoiseFrequency *= 0.1f;
	m_Rot.m_NoiseFrequency *= 0.1f;
	m_Move.UpdateMode();
	m_Size.UpdateMode();
	m_Rot.UpdateMode();
	m_Alpha.UpdateMode();
	m_StopMotionTimeRecp = (m_StopMotionTime != 0.0f) ? 1.0f / m_StopMotionTime : 0.0f;
	// SD = 0 gives an infinite s and 1 / (s + 1) = 0: the slowdown law is then v x f.
	m_SlowdownS = 1.0f / m_Slowdown;
	m_SlowdownS1 = m_SlowdownS + 1.0f;
	m_SlowdownS1Recp = 1.0f / m_SlowdownS1;
	m_FadeInRecp = 1.0f / m_FadeIn;
	m_EffectFadeInSpan = m_EffectFadeOutSpan = 2.0f * m_FadeIn;
	m_MaxLifetime = m_Duration + m_DurationNoise * 0.5f;
	m_HistoryStep = m_MaxLifetime * 0.06666667f;
	m_LengthScale *= 0.01f;
	const fp32 e = -200.0f * m_LengthScale;
	m_EmitterVelocityFactor = e + (1.0f - e) * 0.5f;

	uint8 Has = m_HasBits & PARTICLES_HAS_ACTIVE;
	if (m_SpreadA != 0.0f || m_OffsetA != 0.0f || m_DriftA != 0.0f || m_SpreadB != 0.0f || m_OffsetB != 0.0f ||
		m_DriftB != 0.0f)
		Has |= PARTICLES_HAS_ANGLES;
	if (m_Offset != 0.0f || m_OffsetNoise != 0.0f)
		Has |= PARTICLES_HAS_OFFSET;
	if (m_Velocity != 0.0f || m_VelocityNoise != 0.0f)
		Has |= PARTICLES_HAS_VELOCITY;
	for (int k = 0; k < 3; k++)
		if (m_Acceleration.k[k] != 0.0f || m_AccelerationNoise.k[k] != 0.0f)
			Has |= PARTICLES_HAS_ACCELERATION;
	if (m_ShapeSize.x != 1.0f || m_ShapeSize.y != 1.0f || m_ShapeSize.z != 1.0f)
		Has |= PARTICLES_HAS_SHAPESCALE;
	if (m_LocalOffset.x != 0.0f || m_LocalOffset.y != 0.0f || m_LocalOffset.z != 0.0f)
		Has |= PARTICLES_HAS_LOCALOFFSET;
	for (int i = 0; i < 4; i++)
		if (m_lColorNoise[i] != 0.0f)
			Has |= PARTICLES_HAS_COLORNOISE;
	m_HasBits = Has;
	if (m_Flags & (PARTICLES_AE | PARTICLES_ASQ))
		m_Flags |= PARTICLES_ALIGN;
}

void CXR_Model_Particles::OnEvalKey(const CRegistry* _pReg)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles::OnEvalKey");
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	// A value that is not a finite number keeps the field.
	auto Float = [&](fp32& _Field) -> bool {
		if (NEffectModelUtil::ReadFloatKey(Value, _Field))
			return true;
		Warn(Name, Value, "the value before");
		return false;
	};
	auto Vector = [&](CVec3Dfp32& _Field) {
		if (!NEffectModelUtil::ReadVectorKey(Value, _Field))
			Warn(Name, Value, "the value before");
	};
	auto Color = [&](fp32* _pField) {
		if (!NEffectModelUtil::ReadColorKey(Value, _pField))
			Warn(Name, Value, "the value before");
	};
	struct SFloatKey
	{
		const char* m_pName;
		fp32 CXR_Model_Particles::*m_pField;
	};
	static const SFloatKey s_lFloatKeys[] = {{"TO", &CXR_Model_Particles::m_TimeOffset},
		{"DU", &CXR_Model_Particles::m_Duration}, {"DUN", &CXR_Model_Particles::m_DurationNoise},
		{"OF", &CXR_Model_Particles::m_Offset}, {"OFN", &CXR_Model_Particles::m_OffsetNoise},
		{"VE", &CXR_Model_Particles::m_Velocity}, {"VEN", &CXR_Model_Particles::m_VelocityNoise},
		{"SD", &CXR_Model_Particles::m_Slowdown}, {"SMT", &CXR_Model_Particles::m_StopMotionTime},
		{"SPA", &CXR_Model_Particles::m_SpreadA}, {"SPB", &CXR_Model_Particles::m_SpreadB},
		{"OFA", &CXR_Model_Particles::m_OffsetA}, {"OFB", &CXR_Model_Particles::m_OffsetB},
		{"DOFA", &CXR_Model_Particles::m_DriftA}, {"DOFB", &CXR_Model_Particles::m_DriftB},
		{"FI", &CXR_Model_Particles::m_FadeIn}, {"FS", &CXR_Model_Particles::m_FadeStill},
		{"LS", &CXR_Model_Particles::m_LengthScale}, {"EP", &CXR_Model_Particles::m_EmissionProbability},
		{"EPC", &CXR_Model_Particles::m_EmissionProbabilityChange}, {"TCS", &CXR_Model_Particles::m_CellSpread},
		{"ES", &CXR_Model_Particles::m_EmissionStop}};
	for (const SFloatKey& K : s_lFloatKeys)
		if (Name == K.m_pName)
		{
			Float(this->*K.m_pField);
			return;
		}
	// The curve keys "MV0".."MV4", "SZ0".."SZ4", "RT0".."RT4": start low, start high,
	// end low, end high, noise frequency.
	if (Name.Len() == 3 && Name.Str()[2] >= '0' && Name.Str()[2] <= '4')
	{
		CParticleCurve* pCurve = nullptr;
		if (strncmp(Name.Str(), "MV", 2) == 0)
			pCurve = &m_Move;
		else if (strncmp(Name.Str(), "SZ", 2) == 0)
			pCurve = &m_Size;
		else if (strncmp(Name.Str(), "RT", 2) == 0)
			pCurve = &m_Rot;
		if (pCurve)
		{
			fp32* lFields[5] = {&pCurve->m_StartLow, &pCurve->m_StartHigh, &pCurve->m_EndLow, &pCurve->m_EndHigh,
				&pCurve->m_NoiseFrequency};
			Float(*lFields[Name.Str()[2] - '0']);
			return;
		}
	}

	if (Name == "SU")
	{
		// The surface name ends at the first blank or "#" (at most 251 characters); the
		// number after it raises the chain's priority in steps of 0.01.
		const char* p = Value.Str();
		int nName = 0;
		while (p[nName] && p[nName] != ' ' && p[nName] != '#')
			nName++;
		const std::string SurfName(p, (nName > 251) ? 251 : nName);
		m_SurfaceID = GetSurfaceID(SurfName.c_str());
		const char* pRest = p + nName;
		while (*pRest == ' ' || *pRest == '#')
			pRest++;
		fp32 Number = 0.0f;
		if (*pRest && !NEffectModelUtil::ReadFloatKey(CStr(pRest), Number))
			Warn(Name, Value, "priority number 0");
		m_SurfacePriority = Number;
	}
	else if (Name == "MP")
	{
		// More would pass the 16-bit vertex count of the frame's buffers, and a negative
		// limit would give batches a negative size.
		const int N = Value.Val_int();
		if (N < 0 || N > PARTICLES_MAXPARTICLES_LIMIT)
		{
			m_MaxParticles = (N < 0) ? 0 : PARTICLES_MAXPARTICLES_LIMIT;
			Warn(Name, Value, (N < 0) ? "0" : "16383");
		}
		else
			m_MaxParticles = N;
	}
	else if (Name == "TS")
	{
		// A scale of 0 would divide the effect time and its fades by zero.
		fp32 v = m_TimeScale;
		if (Float(v))
		{
			if (v == 0.0f)
				Warn(Name, Value, "1.0");
			else
				m_TimeScale = v;
		}
	}
	else if (Name == "TC")
	{
		// A cell of no length would make the cell count infinite.
		fp32 v = m_CellLength;
		if (Float(v))
		{
			if (!(v > 0.0f))
				Warn(Name, Value, "0.01");
			else
				m_CellLength = v;
		}
	}
	else if (Name == "AL0")
	{
		if (Float(m_Alpha.m_StartLow))
			m_Alpha.m_StartHigh = m_Alpha.m_StartLow;
	}
	else if (Name == "AL1")
	{
		if (Float(m_Alpha.m_EndLow))
			m_Alpha.m_EndHigh = m_Alpha.m_EndLow;
	}
	else if (Name == "LO")
		Vector(m_LocalOffset);
	else if (Name == "AX")
		Vector(m_Acceleration);
	else if (Name == "AXN")
		Vector(m_AccelerationNoise);
	else if (Name == "CO")
		Color(m_lColor);
	else if (Name == "CON")
		Color(m_lColorNoise);
	else if (Name == "PP")
		m_ParticlesPerCell = Value.Val_int();
	else if (Name == "FL")
		m_Flags = ParseFlags(Value);
	else if (Name == "DI")
		m_Shape = ParseShape(Value);
	else if (Name == "DIS")
		Vector(m_ShapeSize);
	else if (Name == "HO")
		m_bHollow = (Value.Val_int() != 0) ? 1 : 0;
	else if (Name == "DR")
		Vector(m_Spin);
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

// ---------------------------------------------------------------------------------
// Time and instances
// ---------------------------------------------------------------------------------
void CXR_Model_Particles::ApplyTimeAndMatrixRules(CMat4Dfp32& _Mat, fp32 _Time) const
{
	if (m_Flags & PARTICLES_WORLDROT)
	{
		const CVec3Dfp32 Pos = _Mat.GetRow(3);
		_Mat.Unit();
		_Mat.SetRow(3, Pos);
	}
	if (m_Spin.x != 0.0f || m_Spin.y != 0.0f || m_Spin.z != 0.0f)
	{
		_Mat.M_x_RotZ(m_Spin.z * _Time);
		_Mat.M_x_RotY(m_Spin.y * _Time);
		_Mat.M_x_RotX(m_Spin.x * _Time);
	}
}

void CXR_Model_Particles::AdjustTransform(CMat4Dfp32& _WMat, fp32& _Time)
{
	_Time = (_Time + m_TimeOffset) * m_TimeScale;
	ApplyTimeAndMatrixRules(_WMat, _Time);
}

TPtr<CXR_ModelInstance> CXR_Model_Particles::CreateModelInstance()
{
	MRTC_ProfileScope Scope("CXR_Model_Particles::CreateModelInstance", "CUSTOMMODELS");
	if (m_Flags & PARTICLES_NOHISTORY)
		return TPtr<CXR_ModelInstance>(new CModelData);
	return TPtr<CXR_ModelInstance>(new CModelHistory2(m_HistoryStep, m_TimeScale, false));
}

CModelHistory2* CXR_Model_Particles::GetHistory(const CXR_AnimStateRec* _pAnimState) const
{
	if (!_pAnimState)
		return nullptr;
	CModelData* pData = dynamic_cast<CModelData*>(_pAnimState->m_spModelInstance.Get());
	return pData ? dynamic_cast<CModelHistory2*>(pData) : nullptr;
}

CModelHistory2* CXR_Model_Particles::CreateHistory(const CXR_AnimStateRec* _pAnimState)
{
	return FillSlot<CModelHistory2>(_pAnimState, this, [this]() {
		return new CModelHistory2(m_HistoryStep, m_TimeScale, false);
	});
}

CModelData* CXR_Model_Particles::CreateModelData(const CXR_AnimStateRec* _pAnimState)
{
	return FillSlot<CModelData>(_pAnimState, this, []() { return new CModelData; });
}

// ---------------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------------
void CXR_Model_Particles::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles::Render");
	if (!ms_pBlitArea || !ms_pContext)
	{
		// The workspace comes from OnCreate: a model that was never created has none.
		MRTC_AssertReport("!");
		return;
	}
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	C.m_pChain = nullptr;
	C.m_Total = C.m_Count = 0;
	C.m_bOverflow = 0;
	if (!_pAnimState || !m_pVBM)
		return;

	// 1. The effect time.
	fp32 Time = (m_TimeOffset + _pAnimState->m_AnimTime0) * m_TimeScale;
	if (m_Flags & PARTICLES_ERL)
		Time += 0.025f;
	if (!std::isfinite(Time))
		return;
	C.m_Time = Time;

	// 2. The end of the effect: the last emission has died out.
	if (m_EmissionStop > 0.0f && m_EmissionStop + m_MaxLifetime < Time)
	{
		m_HasBits &= ~PARTICLES_HAS_ACTIVE;
		return;
	}
	m_HasBits |= PARTICLES_HAS_ACTIVE;

	// 3. The projection scale of the current viewport.
	C.m_ViewportScale = 0.0f;
	if (m_pRC)
	{
		CRC_Viewport* pVP = m_pRC->Viewport_Get();
		if (pVP)
		{
			pVP->Update();
			C.m_ViewportScale = pVP->GetScale();
		}
	}

	// 4. Distance LOD over the squared view distance.
	C.m_LODDropMask = 0;
	if (!(m_Flags & PARTICLES_NOLOD))
	{
		CVec3Dfp32 ViewPos = _WMat.GetRow(3);
		ViewPos *= _VMat;
		fp32 d2 = ViewPos.LengthSqr();
		if (m_pEngine)
			d2 = ScaleTime(m_pEngine, d2);
		if (!(d2 <= 16000000.0f))
			return;
		for (int k = 0; k < 5; k++)
			C.m_lLODFactor[k] = Clamp01((g_lLODEnd[k] - d2) * g_lLODSlope[k]);
		for (int k = 0; k < 4; k++)
			if (C.m_lLODFactor[k] < 0.001f)
				C.m_LODDropMask |= 1u << k;
	}
	else
		for (int k = 0; k < 5; k++)
			C.m_lLODFactor[k] = 1.0f;

	// 5. No alpha at any age.
	if (m_Alpha.m_Mode == PARTICLECURVE_ZERO)
		return;

	// 6.-7.
	C.m_pWires = dynamic_cast<CWireContainer*>(
		MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.CLIENT.WIRECONTAINER").Get());
	m_BoundRadius = 0.0f;

	// 8. The object's history.
	CModelHistory2* pHistory = GetHistory(_pAnimState);
	if (!pHistory && !(m_Flags & PARTICLES_NOHISTORY))
	{
		pHistory = CreateHistory(_pAnimState);
		if (!pHistory)
			m_Flags |= PARTICLES_NOHISTORY;
	}
	if (m_Flags & PARTICLES_NOHISTORY)
		pHistory = nullptr;
	if (pHistory)
		pHistory->m_HistoryStep = m_HistoryStep;
	C.m_pHistory = pHistory;

	// 9.-10. The emitter and the effect's duration.
	B.m_EmitterMatrix = _WMat;
	C.m_Duration = _pAnimState->m_AnimTime1;
	C.m_DurationRecp = (C.m_Duration > 0.0f) ? 1.0f / C.m_Duration : 0.0f;
	if (pHistory)
	{
		CMat4Dfp32 Sample = _WMat;
		ApplyTimeAndMatrixRules(Sample, Time);
		pHistory->AddEntry(Sample, Time, _pAnimState->m_Data[3], true);
	}
	else
		ApplyTimeAndMatrixRules(B.m_EmitterMatrix, Time);

	// 11. A still emitter under "fadestill" draws nothing.
	if ((m_Flags & PARTICLES_FADESTILL) && pHistory && pHistory->IsStationary())
		return;

	// 12. The effect fade.
	const fp32 t = Time / m_TimeScale;
	const fp32 FadeIn = (m_EffectFadeInSpan != 0.0f) ? Clamp01(t / m_EffectFadeInSpan) : 1.0f;
	const fp32 FadeOut = (C.m_Duration > 0.0f && m_EffectFadeOutSpan != 0.0f)
							 ? Clamp01((C.m_Duration - t) / m_EffectFadeOutSpan)
							 : 1.0f;
	C.m_Fade = (FadeIn < FadeOut) ? FadeIn : FadeOut;

	// 13.-14. The seed and the camera.
	m_SeedBase = int32(int16(_pAnimState->m_Anim0));
	CMat4Dfp32 Camera;
	_VMat.InverseOrthogonal(Camera);
	C.m_CameraRight = Camera.GetRow(0);
	C.m_CameraUp = Camera.GetRow(1);
	C.m_CameraFwd = Camera.GetRow(2);
	C.m_CameraPos = Camera.GetRow(3);

	// 15. The cells that can hold living particles, never more candidates than the cap.
	C.m_iCurrentCell = ConvertToInt(Time / m_CellLength);
	int32 nCells = ConvertToInt(m_MaxLifetime / m_CellLength);
	if (nCells > C.m_iCurrentCell)
		nCells = C.m_iCurrentCell;
	nCells = (nCells < 0) ? 0 : nCells + 1;
	if (m_ParticlesPerCell > 0 && int64(nCells) * m_ParticlesPerCell > PARTICLES_MAXCANDIDATES)
		nCells = PARTICLES_MAXCANDIDATES / m_ParticlesPerCell;
	C.m_nCells = nCells;

	// 16. Large particles need quads: the triangle would be twice as large on screen.
	if (Max4(m_Size.m_StartLow, m_Size.m_StartHigh, m_Size.m_EndLow, m_Size.m_EndHigh) > 15.0f)
		m_Flags |= PARTICLES_QUADS;

	// 17. The emitter's axes, 10 units long (the container draws 8).
	if (C.m_pWires)
	{
		CMat4Dfp32 Axes = B.m_EmitterMatrix;
		for (int r = 0; r < 3; r++)
			Axes.SetRow(r, NEffectModelUtil::SafeNormal(Axes.GetRow(r)) * 1.25f);
		C.m_pWires->RenderMatrix(Axes, 0.0f, true, CPixel32(0xFF7F0000u), CPixel32(0xFF007F00u),
			CPixel32(0xFF00007Fu));
	}

	// 18. The batches.
	C.m_pChain = nullptr;
	GenerateParticles();
	CheckGuard();

	// 19.-20. The chain with one surface, in world space.
	const int iSurface = (C.m_bOverflow && (m_Flags & PARTICLES_SHOWOVERFLOW)) ? 0 : m_SurfaceID;
	C.m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, iSurface);
	if (!C.m_pChain)
		return;
	const CXW_Surface* pSurf = C.m_SurfaceRender.m_pSurface;
	const bool bSecond = pSurf && (pSurf->m_Flags & XW_SURFFLAGS_TRANSPARENT);
	C.m_pChain->m_Priority = (bSecond ? m_RenderInfo.m_BasePriority_Transparent : m_RenderInfo.m_BasePriority_Opaque) +
							 m_SurfacePriority * 0.01f + (pSurf ? pSurf->m_DrawOrder : 0.0f) * 0.001f;
	CMat4Dfp32* pMat = m_pVBM->Alloc_M4(_VMat);
	if (!pMat)
		return;
	C.m_pChain->m_pTransform[0] = pMat;
	C.m_SurfaceRender.Render(C.m_pChain, m_pVBM, m_pEngine);
}

bool CXR_Model_Particles::GenerateParticles()
{
	CParticleBatchContext& C = *ms_pContext;
	const fp32 Time = C.m_Time;
	// The history must cover the births of every particle that can be alive.
	if (C.m_pHistory)
	{
		const CModelHistory2& H = *C.m_pHistory;
		if (H.m_nEntries <= 0)
			return false;
		const fp32 Earliest = (Time - m_MaxLifetime > 0.0f) ? Time - m_MaxLifetime : 0.0f;
		if (Earliest < H.m_lEntries[H.m_iOldest].m_Time || H.m_lEntries[H.m_iNewest].m_Time < Time)
			return false;
	}

	const fp32 Spread = m_CellSpread * m_CellLength;
	C.m_Count = 0;
	for (int32 i = 0; i < C.m_nCells; i++)
	{
		const int32 c = C.m_iCurrentCell - i;
		for (int32 k = 0; k < m_ParticlesPerCell; k++)
		{
			// Wrapping arithmetic: a particle's number and seed are only names.
			const int32 j = int32(uint32(m_ParticlesPerCell) * uint32(c) + uint32(k));
			if (uint32(j) & C.m_LODDropMask)
				continue;
			const int32 Seed = int32(uint32(c) + uint32(m_SeedBase) + 100u * uint32(k));
			const fp32 e = MFloat_GetRand(Seed) * Spread + fp32(c) * m_CellLength;
			if (!GenerateParticle(j, e, Time - e, Seed))
				return false;
		}
	}
	if (C.m_Count > 0)
		return GenerateParallelParticles();
	return true;
}

bool CXR_Model_Particles::GenerateParticle(int32 _iParticle, fp32 _EmissionTime, fp32 _Age, int32 _Seed)
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	const int i = C.m_Count;
	B.m_liParticle[i] = _iParticle;
	B.m_lSeed[i] = _Seed;
	B.m_lEmissionTime[i] = _EmissionTime;
	B.m_lAge[i] = _Age;
	C.m_Count++;
	if (C.m_Count >= PARTICLES_BATCH)
	{
		const bool bOk = GenerateParallelParticles();
		C.m_Count = 0;
		return bOk;
	}
	return true;
}

void CXR_Model_Particles::RemoveParticle(int _iSlot, int _Level)
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	const int Last = C.m_Count - 1;
	if (C.m_Count >= 2 && _iSlot != Last)
	{
		B.m_liParticle[_iSlot] = B.m_liParticle[Last];
		B.m_lSeed[_iSlot] = B.m_lSeed[Last];
		B.m_lEmissionTime[_iSlot] = B.m_lEmissionTime[Last];
		B.m_lAge[_iSlot] = B.m_lAge[Last];
		if (_Level >= REMOVE_LIFE)
			B.m_lLife[_iSlot] = B.m_lLife[Last];
		if (_Level >= REMOVE_ALPHA)
			B.m_lAlpha[_iSlot] = B.m_lAlpha[Last];
		if (_Level >= REMOVE_ALL)
		{
			B.m_lDistance[_iSlot] = B.m_lDistance[Last];
			B.m_lPosition[_iSlot] = B.m_lPosition[Last];
			B.m_lDirection[_iSlot] = B.m_lDirection[Last];
			B.m_lVelocity[_iSlot] = B.m_lVelocity[Last];
			B.m_lAngle[_iSlot] = B.m_lAngle[Last];
			B.m_lSize[_iSlot] = B.m_lSize[Last];
			B.m_lSpeed[_iSlot] = B.m_lSpeed[Last];
		}
	}
	C.m_Count--;
}

// ---------------------------------------------------------------------------------
// Bound
// ---------------------------------------------------------------------------------
void CXR_Model_Particles::GrowBoxAcceleration(CBox3Dfp32& _Box, const CModelData* _pInstance) const
{
	if (!(m_HasBits & PARTICLES_HAS_ACCELERATION))
		return;
	const fp32 c = 0.5f * m_MaxLifetime * m_MaxLifetime;
	CVec3Dfp32 A = m_Acceleration;
	CVec3Dfp32 N = m_AccelerationNoise * 0.5f;
	if (!(m_Flags & PARTICLES_LOCALAXX))
	{
		if (!_pInstance || !_pInstance->m_bHasData)
		{
			GrowUniform(_Box, (A.Length() + N.Length()) * c);
			return;
		}
		// World-space pull, seen in the owner's space.
		A.MultiplyMatrix3x3(_pInstance->m_InvMatrix);
		N.MultiplyMatrix3x3(_pInstance->m_InvMatrix);
	}
	ExpandByVector(_Box, (A + N) * c);
	ExpandByVector(_Box, (A - N) * c);
}

void CXR_Model_Particles::GrowBoxAngledOffset(CBox3Dfp32& _Box, fp32 _d) const
{
	if (!(m_HasBits & PARTICLES_HAS_ANGLES))
	{
		ExpandByVector(_Box, CVec3Dfp32(_d, 0.0f, 0.0f));
		return;
	}
	enum
	{
		FIXED,
		PARTIAL,
		FULL
	};
	// An angle range: full, fixed at 0, or partial with its ends and middle as samples.
	auto Classify = [](fp32 _Spread, fp32 _Offset, fp32 _Drift, fp32* _pSamples) -> int {
		if (_Drift != 0.0f || std::fabs(_Spread) >= 0.8f)
			return FULL;
		if (_Spread == 0.0f && _Offset == 0.0f)
			return FIXED;
		const fp32 h = std::fabs(_Spread * 0.5f);
		_pSamples[0] = _Offset - h;
		_pSamples[1] = _Offset;
		_pSamples[2] = _Offset + h;
		return PARTIAL;
	};
	fp32 lA[3], lB[3];
	const int KindA = Classify(m_SpreadA, m_OffsetA, m_DriftA, lA);
	const int KindB = Classify(m_SpreadB, m_OffsetB, m_DriftB, lB);
	fp32 lCosA[3], lSinA[3], lCosB[3], lSinB[3];
	for (int i = 0; i < 3; i++)
	{
		TableSinCos(((KindA == PARTIAL) ? lA[i] : 0.0f) * 65536.0f, lSinA[i], lCosA[i]);
		TableSinCos(((KindB == PARTIAL) ? lB[i] : 0.0f) * 65536.0f, lSinB[i], lCosB[i]);
	}
	// Along one axis by the smallest and the largest of d x value, each on the side it
	// lies: a range of one sign grows that side by its largest magnitude.
	auto FromValues = [&](int _Axis, const fp32* _pValues, int _n) {
		fp32 Lo = 0.0f, Hi = 0.0f;
		for (int i = 0; i < _n; i++)
		{
			const fp32 v = _pValues[i] * _d;
			Lo = (v < Lo) ? v : Lo;
			Hi = (v > Hi) ? v : Hi;
		}
		_Box.m_Min.k[_Axis] += Lo;
		_Box.m_Max.k[_Axis] += Hi;
	};
	auto MaxAbs = [](const fp32* _p) { return Max3(std::fabs(_p[0]), std::fabs(_p[1]), std::fabs(_p[2])); };
	auto Cross4 = [&](fp32 _x, fp32 _y) {
		ExpandByVector(_Box, CVec3Dfp32(_x, 0.0f, 0.0f));
		ExpandByVector(_Box, CVec3Dfp32(-_x, 0.0f, 0.0f));
		ExpandByVector(_Box, CVec3Dfp32(0.0f, _y, 0.0f));
		ExpandByVector(_Box, CVec3Dfp32(0.0f, -_y, 0.0f));
	};
	const fp32 d = _d;
	if (KindA == FIXED && KindB == FIXED)
		ExpandByVector(_Box, CVec3Dfp32(d, 0.0f, 0.0f));
	else if (KindA == FIXED && KindB == FULL)
	{
		ExpandByVector(_Box, CVec3Dfp32(d, 0.0f, 0.0f));
		ExpandByVector(_Box, CVec3Dfp32(-d, 0.0f, 0.0f));
		ExpandByVector(_Box, CVec3Dfp32(0.0f, 0.0f, d));
		ExpandByVector(_Box, CVec3Dfp32(0.0f, 0.0f, -d));
	}
	else if (KindA == FULL && KindB == FIXED)
		Cross4(d, d);
	else if (KindA == FULL && KindB == FULL)
		GrowUniform(_Box, std::fabs(d)); // every direction: a negative reach is as long
	else if (KindA == FIXED && KindB == PARTIAL)
	{
		FromValues(0, lCosB, 3);
		FromValues(2, lSinB, 3);
	}
	else if (KindA == PARTIAL && KindB == FIXED)
	{
		FromValues(0, lCosA, 3);
		FromValues(1, lSinA, 3);
	}
	else if (KindA == FULL && KindB == PARTIAL)
	{
		const fp32 c = MaxAbs(lCosB);
		Cross4(c * d, c * d);
		FromValues(2, lSinB, 3);
	}
	else if (KindA == PARTIAL && KindB == FULL)
	{
		Cross4(MaxAbs(lCosA) * d, MaxAbs(lSinA) * d);
		ExpandByVector(_Box, CVec3Dfp32(0.0f, 0.0f, d));
		ExpandByVector(_Box, CVec3Dfp32(0.0f, 0.0f, -d));
	}
	else
	{
		// Both partial: per axis the extremes of d x direction over the nine sample pairs.
		fp32 lX[9], lY[9], lZ[9];
		for (int a = 0; a < 3; a++)
			for (int b = 0; b < 3; b++)
			{
				lX[3 * a + b] = lCosA[a] * lCosB[b];
				lY[3 * a + b] = lSinA[a] * lCosB[b];
				lZ[3 * a + b] = lSinB[b];
			}
		FromValues(0, lX, 9);
		FromValues(1, lY, 9);
		FromValues(2, lZ, 9);
	}
}

void CXR_Model_Particles::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	// 1. The history's box of the emitter's path, or the origin.
	_Box.m_Min = _Box.m_Max = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CModelHistory2* pHistory = GetHistory(_pAnimState);
	const CModelData* pInstance = pHistory;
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

	// 2. Half of the acceleration's pull over the longest life.
	GrowBoxAcceleration(_Box, pInstance);

	// 3. The reach of the speed: each speed of VE +- VEN / 2 travels between 0 and
	// speed x the travel factor of the velocity law ("stopmotion" before "slowdown").
	fp32 TravelLo = 0.0f, TravelHi = 0.0f;
	if (m_HasBits & PARTICLES_HAS_VELOCITY)
	{
		fp32 Factor = m_MaxLifetime;
		if ((m_Flags & PARTICLES_STOPMOTION) && (m_Flags & PARTICLES_SMO))
		{
			// The second law moves (K - f^2 / 2) x speed with K at most 1: never more
			// than the speed itself, however short SMT and the life are.
			const fp32 Half = m_StopMotionTime * 0.5f;
			const fp32 T = (m_MaxLifetime < Half) ? m_MaxLifetime : Half;
			Factor = (T > 1.0f) ? T : 1.0f;
		}
		else if (m_Flags & PARTICLES_STOPMOTION)
		{
			const fp32 Half = m_StopMotionTime * 0.5f;
			Factor = (m_MaxLifetime < Half) ? m_MaxLifetime : Half;
		}
		else if (m_Flags & PARTICLES_SLOWDOWN)
			Factor = 1.0f - m_SlowdownS1Recp;
		const fp32 h = std::fabs(m_VelocityNoise * 0.5f);
		const fp32 a = (m_Velocity - h) * Factor, b = (m_Velocity + h) * Factor;
		TravelLo = Min3(0.0f, a, b);
		TravelHi = Max3(0.0f, a, b);
	}
	// 4. With the start offset: the signed distances along a particle's direction.
	fp32 OffsetLo = 0.0f, OffsetHi = 0.0f;
	if (m_HasBits & PARTICLES_HAS_OFFSET)
	{
		const fp32 h = std::fabs(m_OffsetNoise * 0.5f);
		OffsetLo = m_Offset - h;
		OffsetHi = m_Offset + h;
	}
	// 5. Along the directions the particles can leave in, for the farthest distance on
	// each side of the emitter: speeds or offsets of both signs carry particles
	// backwards along their direction too.
	NEffectModelUtil::GrowBoxForDistances(_Box, OffsetLo + TravelLo, OffsetHi + TravelHi,
		[this](CBox3Dfp32& _GrowBox, fp32 _d) { GrowBoxAngledOffset(_GrowBox, _d); });
	// 6. Shape, movement and half the size; then the local offset.
	const fp32 g = Max3(m_ShapeSize.x, m_ShapeSize.y, m_ShapeSize.z) * 0.5f +
				   Max4(std::fabs(m_Move.m_StartLow), std::fabs(m_Move.m_StartHigh), std::fabs(m_Move.m_EndLow),
					   std::fabs(m_Move.m_EndHigh)) +
				   Max4(m_Size.m_StartLow, m_Size.m_StartHigh, m_Size.m_EndLow, m_Size.m_EndHigh) * 0.5f;
	GrowUniform(_Box, g);
	_Box.m_Min += m_LocalOffset;
	_Box.m_Max += m_LocalOffset;
}
