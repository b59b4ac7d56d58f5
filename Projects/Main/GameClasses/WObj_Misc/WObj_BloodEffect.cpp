// The blood effect: the server's search for where a spurt's arc meets the world, the
// 16-byte impact record every client reads, and the one wall mark each client makes.
#include "WObj_BloodEffect.h"

#include "Client/WClient.h"
#include "Client/WClientClass.h"
#include "MMisc.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Server/WServer.h"
#include "WPhysState.h"
#include "XRCollisionInfo.h"
#include "XREngine.h"
#include "XRSurfaceContext.h"
#include "WObj_Weapons/WObj_AttachModel.h"
#include "XRWallmark.h"

#include <cmath>
#include <cstring>

// The class record's parent is the attached model's, as the content expects, though the
// object is an effect model.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_BloodEffect, CWObject_AttachModel);

namespace
{
enum
{
	COLLISIONKIND_LINE = 1,
	LINE_OBJECTINTERSECTFLAGS = 64,
	LINE_OBJECTFLAGS = 1,
	LINE_MEDIUMFLAGS = 11,
	DESC_FLAGS = 8,
	CLIENTOBJ_MARKMADE = 2, // the client object slot that notes the copy's mark as made
};

// A value in 0..1 (not a number: 0).
fp32 Clamp01(fp32 _v) { return (_v >= 0.0f) ? ((_v <= 1.0f) ? _v : 1.0f) : 0.0f; }

void PutU16(uint8* _p, uint32 _v)
{
	_p[0] = uint8(_v);
	_p[1] = uint8(_v >> 8);
}

uint32 GetU16(const uint8* _p) { return uint32(_p[0]) | (uint32(_p[1]) << 8); }

void PutU32(uint8* _p, uint32 _v)
{
	for (int i = 0; i < 4; i++)
		_p[i] = uint8(_v >> (8 * i));
}

uint32 GetU32(const uint8* _p)
{
	return uint32(_p[0]) | (uint32(_p[1]) << 8) | (uint32(_p[2]) << 16) | (uint32(_p[3]) << 24);
}

// A size as the whole number the record takes of it (0 for what is not a number or
// negative, at most 255: only bits up to 6 travel anyway).
uint32 SizeBits(fp32 _Size)
{
	if (!(_Size >= 0.0f))
		return 0;
	return (_Size >= 255.0f) ? 255u : uint32(_Size);
}
} // namespace

CWObject_BloodEffect::CWObject_BloodEffect()
	: m_Speed(300.0f), m_Gravity(0.0f, 0.0f, -2000.0f), m_PlacementSize(40.0f), m_SegmentError(5.0f),
	  m_ErrorTolerance(0.1f), m_StepFactor(0.1f), m_IterationLimit(10), m_Surface(0), m_SearchTime(0.0f),
	  m_SearchStep(1.0f), m_StartTime(0.0f), m_ImpactTime(0.0f), m_DescSize(50.0f), m_ImpactPos(0.0f, 0.0f, 0.0f),
	  m_ImpactNormal(0.0f, 0.0f, 1.0f), m_StartPos(0.0f, 0.0f, 0.0f), m_Direction(1.0f, 0.0f, 0.0f)
{
}

void CWObject_BloodEffect::OnCreate()
{
	CWObject_Ext_Model::OnCreate();
	m_Surface = 0;
}

void CWObject_BloodEffect::OnEvalKey(const CRegistry* _pKey)
{
	MRTC_ProfileScope Scope("CWObject_BloodEffect::OnEvalKey");
	if (_pKey && _pKey->GetThisName().CompareNoCase("SURFACE") == 0)
	{
		TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
		if (spSC)
			m_Surface = spSC->GetSurfaceID(_pKey->GetThisValue().Str());
		return;
	}
	CWObject_Ext_Model::OnEvalKey(_pKey);
}

void CWObject_BloodEffect::OnInitInstance_Args(const mint* _pArgs, int _nArgs)
{
	MRTC_ProfileScope Scope("CWObject_BloodEffect::OnInitInstance");
	// 1. The effect model's start: its spawn sound (once) and loop sounds.
	CWObject_Ext_Model::OnInitInstance_Args(_pArgs, _nArgs);
	// 2, 3. The arc from the object's matrix.
	m_StartTime = m_pWServer ? fp32(m_pWServer->GetGameTick()) * 0.05f : 0.0f;
	m_StartPos = m_Pos.GetRow(3);
	m_Direction = m_Pos.GetRow(0);
	m_ImpactTime = 0.0f;
	m_SearchTime = 0.0f;
	m_SearchStep = 1.0f;
	// 4, 5.
	SearchImpact();
	WriteRecord();
}

CVec3Dfp32 CWObject_BloodEffect::ArcAt(fp32 _t) const
{
	return m_StartPos + m_Direction * (_t * m_Speed) + m_Gravity * (0.5f * _t * _t);
}

void CWObject_BloodEffect::SearchImpact()
{
	if (m_ImpactTime != 0.0f || !m_pWServer)
		return;
	const fp32 Now = fp32(m_pWServer->GetGameTick()) * 0.05f;
	fp32 t0 = m_SearchTime;
	fp32 Step = m_SearchStep;
	while (m_ImpactTime == 0.0f && t0 < fp32(SEARCH_SECONDS))
	{
		// 1. A chord whose middle lies about the segment error from the arc.
		fp32 Err = 0.0f;
		CVec3Dfp32 P0, P1;
		for (int i = 0; i < m_IterationLimit || i == 0; i++)
		{
			Step = Step - Err * m_StepFactor;
			// Held above nothing: a step of 0 would never reach the end of the search.
			if (!(Step >= MIN_STEP))
				Step = MIN_STEP;
			const fp32 t1 = t0 + Step, tm = (t0 + t1) * 0.5f;
			P0 = ArcAt(t0);
			P1 = ArcAt(t1);
			const CVec3Dfp32 Pm = ArcAt(tm);
			const CVec3Dfp32 d = (Pm - (P0 + P1) * 0.5f) * 0.5f;
			Err = d.Length() - m_SegmentError;
			P0 += d;
			P1 += d;
			if (M_Fabs(Err) <= m_ErrorTolerance)
				break;
		}
		// 2.
		m_pWServer->Debug_RenderWire(P0, P1, CPixel32(0xffffffffu), 10.0f, false);
		// 3. Where the chord meets the world.
		CCollisionInfo Info;
		Info.Clear();
		Info.m_CollisionType = COLLISIONKIND_LINE;
		if (m_pWServer->Phys_IntersectLine_2(P0, P1, LINE_OBJECTINTERSECTFLAGS, LINE_OBJECTFLAGS, LINE_MEDIUMFLAGS,
				&Info, -1) &&
			Info.m_bIsValid)
		{
			// The chord's start plus the hit's share of its span (a time of 0 stays "none").
			m_ImpactTime = Now + t0 + Info.m_Time * Step;
			if (m_ImpactTime == 0.0f)
				m_ImpactTime = MIN_STEP;
			m_ImpactPos = Info.m_Pos;
			m_ImpactNormal = Info.m_Plane.n;
		}
		// 4. The adjusted step carries on to the next chord.
		t0 += Step;
	}
	m_SearchTime = t0;
	m_SearchStep = Step;
}

void CWObject_BloodEffect::OnRefresh()
{
	if (m_pWServer)
	{
		const fp32 t = fp32(m_pWServer->GetGameTick()) * 0.05f - m_StartTime;
		m_pWServer->Debug_RenderVertex(ArcAt(t), CPixel32(0xff801010u), 1.0f, false);
	}
	CWObject_Ext_Model::OnRefresh();
}

// ---------------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------------
void CWObject_BloodEffect::PackImpact(const CImpact& _Impact, uint8* _pOut)
{
	uint32 u;
	memcpy(&u, &_Impact.m_Time, 4);
	PutU32(_pOut + 0, u);
	PutU16(_pOut + 4, uint32(uint16(_Impact.m_Surface)));
	_pOut[6] = uint8(((SizeBits(_Impact.m_PlacementSize) >> 3) & 0x0F) | ((SizeBits(_Impact.m_DescSize) << 1) & 0xF0));
	PutU16(_pOut + 7, uint32(Clamp01(_Impact.m_Pos.k[0] * 0.0000625f + 0.5f) * 65535.0f));
	PutU16(_pOut + 9, uint32(Clamp01(_Impact.m_Pos.k[1] * 0.0000625f + 0.5f) * 65535.0f));
	_pOut[11] = uint8(Clamp01(_Impact.m_Pos.k[2] * 0.00025f + 0.5f) * 255.0f);
	// A component of exactly +1 would wrap to -1 in its packed field (a floor's normal
	// would arrive pointing down), so each component is held just below the top.
	CVec3Dfp32 N = _Impact.m_Normal;
	for (int i = 0; i < 3; i++)
	{
		const fp32 c = N.k[i];
		N.k[i] = (c == c) ? ((c > 0.998f) ? 0.998f : ((c < -1.0f) ? -1.0f : c)) : 0.0f;
	}
	PutU32(_pOut + 12, N.Pack32(1.0f));
}

CWObject_BloodEffect::CImpact CWObject_BloodEffect::UnpackImpact(const uint8* _pIn)
{
	CImpact I;
	const uint32 u = GetU32(_pIn);
	memcpy(&I.m_Time, &u, 4);
	// A time that is not a number is no impact.
	if (!std::isfinite(I.m_Time))
		I.m_Time = 0.0f;
	I.m_Surface = int16(GetU16(_pIn + 4));
	I.m_PlacementSize = fp32(_pIn[6] & 0x0F) * 8.0f;
	I.m_DescSize = fp32((_pIn[6] >> 1) & 0x78);
	I.m_Pos.k[0] = (fp32(GetU16(_pIn + 7)) / 65535.0f - 0.5f) * 16000.0f;
	I.m_Pos.k[1] = (fp32(GetU16(_pIn + 9)) / 65535.0f - 0.5f) * 16000.0f;
	I.m_Pos.k[2] = (fp32(_pIn[11]) / 255.0f - 0.5f) * 4000.0f;
	I.m_Normal.Unpack32(GetU32(_pIn + 12), 1.0f);
	return I;
}

void CWObject_BloodEffect::WriteRecord()
{
	CImpact I;
	I.m_Time = m_ImpactTime;
	I.m_Surface = int16(m_Surface);
	I.m_PlacementSize = m_PlacementSize;
	I.m_DescSize = m_DescSize;
	I.m_Pos = m_ImpactPos;
	I.m_Normal = m_ImpactNormal;
	uint8 lBytes[RECORD_SIZE];
	PackImpact(I, lBytes);
	for (int i = 0; i < RECORD_SIZE / 4; i++)
		m_Data[RECORD_DATAWORD + i] = int32(GetU32(lBytes + 4 * i));
	m_DirtyMask |= CWO_DIRTYMASK_DATA;
}

CWObject_BloodEffect::CImpact CWObject_BloodEffect::ReadRecord(const CWObject_CoreData* _pObj)
{
	uint8 lBytes[RECORD_SIZE];
	for (int i = 0; i < RECORD_SIZE / 4; i++)
		PutU32(lBytes + 4 * i, uint32(_pObj->m_Data[RECORD_DATAWORD + i]));
	return UnpackImpact(lBytes);
}

// ---------------------------------------------------------------------------------
// The client's mark
// ---------------------------------------------------------------------------------
CVec3Dfp32 CWObject_BloodEffect::DecalAxis(const CImpact& _Impact)
{
	const CVec3Dfp32& n = _Impact.m_Normal;
	CVec3Dfp32 u(0.0f, 0.0f, 1.0f);
	if (n.k[2] > 0.9f)
	{
		// Table random numbers of whole numbers from the position and time (a value out
		// of the int range gives index 0).
		auto Index = [](fp32 _v) -> int { return (_v > -2.0e9f && _v < 2.0e9f) ? int(_v) : 0; };
		const fp32 r1 = MFloat_GetRand(Index(_Impact.m_Pos.k[1] + _Impact.m_Time + 1.0f));
		const fp32 r2 = MFloat_GetRand(Index(_Impact.m_Time + _Impact.m_Pos.k[0]));
		u = CVec3Dfp32(2.0f * r2 - 1.0f, 2.0f * r1 - 1.0f, 0.0f);
	}
	CVec3Dfp32 a, b;
	n.CrossProduct(u, a);
	n.CrossProduct(a, b);
	return b;
}

void CWObject_BloodEffect::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	if (_pObj && _pWClient)
	{
		// 1, 2.
		const CImpact I = ReadRecord(_pObj);
		const fp32 Now = fp32(_pWClient->GetGameTick()) * 0.05f + _pWClient->GetRenderTime();
		// 3. Once per copy, past the impact time.
		if (I.m_Time > 0.0f && I.m_Time < Now && !_pObj->m_lspClientObj[CLIENTOBJ_MARKMADE])
		{
			_pObj->m_lspClientObj[CLIENTOBJ_MARKMADE] = new CReferenceCount;
			const CVec3Dfp32 u = DecalAxis(I);
			_pWClient->Debug_RenderVertex(I.m_Pos, CPixel32(0xffff2020u), 10.0f, false);
			_pWClient->Debug_RenderWire(I.m_Pos, I.m_Pos + I.m_Normal * 10.0f, CPixel32(0xffff2020u), 10.0f, false);
			CXR_WallmarkDesc Desc;
			Desc.m_Reserved = 10.0f;
			Desc.m_SurfaceID = I.m_Surface;
			Desc.m_Size = I.m_DescSize;
			Desc.m_SpawnTime = _pEngine ? _pEngine->GetVarf(XR_ENGINE_RENDERTIME) : 0.0f;
			Desc.m_Flags = DESC_FLAGS;
			CMat4Dfp32 Mat;
			Mat.Unit();
			Mat.SetRow(0, u);
			Mat.SetRow(2, I.m_Normal);
			// A normal of no length leaves the axes as they are.
			try
			{
				Mat.RecreateMatrix(2, 0);
			}
			catch (CCException&)
			{
			}
			Mat.SetRow(3, I.m_Pos);
			if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
				pCore->Wallmark_Create(Desc, Mat, I.m_PlacementSize, 0, 0);
		}
	}
	// 4.
	CWObject_Ext_Model::OnClientRender(_pObj, _pWClient, _pEngine);
}
