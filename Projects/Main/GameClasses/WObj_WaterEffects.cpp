// Ripples and splashes of a character wading through water, all on the client: the
// search for the water surface along the legs, the ring of effect records kept in
// the client data, and their drawing (ripples as one multi-instance draw of the disc
// model, splashes as two particle models each).
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "Client/WClientClass.h"
#include "Raster/MWireContainer.h"
#include "WMapData.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRMediumDesc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr fp64 XY_RANGE = 120000.0; // x and y span -60000 .. 60000
constexpr fp64 Z_RANGE = 4000.0;    // z spans -2000 .. 2000
constexpr fp64 TWO_POW_32 = 4294967296.0;

// A NaN fails both comparisons and comes out unchanged, so the encoders test for finite values
// first.
fp64 Clamp01(fp64 _v) { return (_v < 0.0) ? 0.0 : ((_v > 1.0) ? 1.0 : _v); }

// A not-finite value is stored as the middle of the range (0).
fp64 Unit(fp32 _v, fp64 _Range)
{
	if (!std::isfinite(_v))
		return 0.5;
	// Zero lands on 0.5; an x of 30000 gives 0.75, which EncodeXY stores as 3221225472 and
	// DecodeXY turns back into 30000.
	return Clamp01(fp64(_v) / _Range + 0.5);
}

// The top of the range (1.0 x 2^32) does not fit 32 bits: it is stored as the
// largest value, so the limit itself decodes to (almost exactly) +60000.
uint32 EncodeXY(fp32 _v)
{
	const fp64 s = Unit(_v, XY_RANGE) * TWO_POW_32;
	return (s >= TWO_POW_32 - 1.0) ? 0xFFFFFFFFu : uint32(s);
}
fp32 DecodeXY(uint32 _v) { return fp32((fp64(_v) / TWO_POW_32 - 0.5) * XY_RANGE); }
// The fraction is cut, not rounded: a z of 0 becomes 32767 and decodes to about -0.03.
uint16 EncodeZ(fp32 _v) { return uint16(Unit(_v, Z_RANGE) * 65535.0); }
fp32 DecodeZ(uint16 _v) { return fp32((fp64(_v) / 65535.0 - 0.5) * Z_RANGE); }

// Writes the low byte first whatever the host's byte order, and moves the caller's pointer on by
// _n.
void PutLE(uint8*& _p, uint32 _v, int _n)
{
	for (int i = 0; i < _n; i++)
		*_p++ = uint8(_v >> (8 * i));
}

const char* const SPLASH_MODELS[2] = {
	"Particles:MP=300,SU=dp1a,CO=0x40D0E0F0,TS=6,DU=2,DUN=2,FI=0.1,VE=12,VEN=4,LO=0 0 -7,AX=0 0 -3,OF=10,OFN=2,"
	"SZ0=2,SZ1=5,SZ2=2,SZ3=4,RT0=-2,RT1=2,RT2=-2,RT3=2,SPB=0.05,OFB=0.15,PP=4,ES=0.5,LS=99,FL=nh+asq",
	"Particles:MP=300,SU=dp1a,CO=0x40D0E0F0,TS=6,TO=-0.15,DU=2,DUN=2,FI=0.1,VE=10,VEN=4,LO=0 0 -11,AX=0 0 -2,"
	"OF=15,OFN=10,SZ0=2,SZ1=5,SZ2=2,SZ3=4,RT0=-2,RT1=2,RT2=-2,RT3=2,SPB=0.1,OFB=0.22,PP=4,ES=0.5,LS=99,FL=nh+asq",
};

// Returns null when there is no map data or the name gives no positive index, so callers simply
// skip that model.
CXR_Model* ModelByName(CWorld_Client* _pWClient, const char* _pName)
{
	CMapData* pMapData = _pWClient ? _pWClient->GetMapData() : nullptr;
	if (!pMapData)
		return nullptr;
	const int iModel = pMapData->GetResourceIndex_Model(_pName);
	return (iModel > 0) ? pMapData->GetResource_Model(iModel) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------
// CWaterEffectManager
// ---------------------------------------------------------------------------------
void CWaterEffectManager::Add(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Dir, fp32 _Strength, int _Kind, fp32 _Time)
{
	// The count stops at NUMRECORDS while the head keeps going round, so a full ring overwrites
	// its oldest record.
	if (m_nCount < NUMRECORDS)
		m_nCount++;
	m_iHead = uint8((m_iHead >= NUMRECORDS - 1) ? 0 : m_iHead + 1);
	CRecord& Rec = m_lRecords[m_iHead];
	Rec.m_X = EncodeXY(_Pos.k[0]);
	Rec.m_Y = EncodeXY(_Pos.k[1]);
	Rec.m_Z = EncodeZ(_Pos.k[2]);
	// The heading in half turns, -1 .. 1.
	fp32 Heading = 0.0f;
	// A zero or non-finite direction falls back to heading 0, along +x.
	if (std::isfinite(_Dir.k[0]) && std::isfinite(_Dir.k[1]) && (_Dir.k[0] != 0.0f || _Dir.k[1] != 0.0f))
		Heading = fp32(std::atan2(fp64(_Dir.k[1]), fp64(_Dir.k[0])) / M_PI);
	// One byte covers the full turn. Heading 0 is stored as 127, which decodes to about -0.7
	// degrees; +y, half a half turn, is stored as 191.
	Rec.m_Heading = uint8(Clamp01(Heading * 0.5 + 0.5) * 255.0);
	const fp64 s = std::isfinite(_Strength) ? Clamp01(_Strength * 0.5 + 0.5) : 0.5;
	// The kind takes the top two bits and the strength the lower six. Strengths 0 to 1 use the
	// upper half of the six-bit scale: 0.3 becomes 0.65, is stored as 41 and decodes to about
	// 0.302.
	Rec.m_KindStrength = uint8(((_Kind & 3) << 6) | (int(std::lround(s * 63.0)) & 63));
	Rec.m_Time = _Time;
}

int CWaterEffectManager::GetSlot(int _i) const
{
	if (_i < 0 || _i >= m_nCount || m_iHead >= NUMRECORDS)
		return -1;
	// Index 0 is the newest record and higher ones are older. Adding NUMRECORDS keeps the dividend
	// positive: with the head at 1, index 3 lands on NUMRECORDS - 2.
	return (int(m_iHead) - _i + NUMRECORDS) % NUMRECORDS;
}

void CWaterEffectManager::GetRecordBytes(int _iSlot, uint8* _pOut) const
{
	if (_iSlot < 0 || _iSlot >= NUMRECORDS)
	{
		memset(_pOut, 0, RECORDSIZE);
		return;
	}
	const CRecord& Rec = m_lRecords[_iSlot];
	uint8* p = _pOut;
	// The fields are written one by one, 16 bytes in all, so padding and byte order in memory do
	// not matter. The output buffer must have room for them.
	PutLE(p, Rec.m_X, 4);
	PutLE(p, Rec.m_Y, 4);
	PutLE(p, Rec.m_Z, 2);
	*p++ = Rec.m_Heading;
	*p++ = Rec.m_KindStrength;
	uint32 TimeBits;
	// Copies the bits of the float; a cast would convert the number instead.
	memcpy(&TimeBits, &Rec.m_Time, 4);
	PutLE(p, TimeBits, 4);
}

CVec3Dfp32 CWaterEffectManager::DecodePosition(const CRecord& _Rec)
{
	return CVec3Dfp32(DecodeXY(_Rec.m_X), DecodeXY(_Rec.m_Y), DecodeZ(_Rec.m_Z));
}

CVec3Dfp32 CWaterEffectManager::DecodeDirection(const CRecord& _Rec)
{
	const fp64 HalfTurns = (fp64(_Rec.m_Heading) / 255.0 - 0.5) * 2.0;
	return CVec3Dfp32(fp32(std::cos(HalfTurns * M_PI)), fp32(std::sin(HalfTurns * M_PI)), 0.0f);
}

fp32 CWaterEffectManager::DecodeStrength(const CRecord& _Rec)
{
	// Stored values below the middle stand for negative strengths and are clamped to 0.
	return fp32(Clamp01(2.0 * (fp64(_Rec.m_KindStrength & 63) / 63.0 - 0.5)));
}

bool CWaterEffectManager::GetInstanceParams(int _i, fp32 _Time, CMultiModelInstanceParams& _Out)
{
	const int iSlot = GetSlot(_i);
	if (iSlot < 0)
		return false;
	const CRecord& Rec = m_lRecords[iSlot];
	const int Alpha = std::min(255, int(DecodeStrength(Rec) * 255.0f));
	// Strength becomes the alpha in the top byte, so 1.0 gives 0xFF000000; GetInstance fills the
	// colour bits below it.
	_Out.m_Color = uint32(Alpha) << 24;
	_Out.m_Age = _Time - Rec.m_Time;
	return true;
}

bool CWaterEffectManager::GetInstanceMatrix(int _i, CMat4Dfp32& _Out)
{
	const int iSlot = GetSlot(_i);
	if (iSlot < 0)
		return false;
	const CRecord& Rec = m_lRecords[iSlot];
	_Out.Unit();
	// Row 0 takes the heading and row 2 points up before RecreateMatrix is given those two rows.
	// The position goes in last.
	_Out.SetRow(0, DecodeDirection(Rec));
	_Out.SetRow(2, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	_Out.RecreateMatrix(2, 0);
	_Out.SetRow(3, DecodePosition(Rec));
	return true;
}

bool CWaterEffectManager::GetInstance(int _i, fp32 _Time, CMultiModelInstanceParams& _Params, CMat4Dfp32& _Mat)
{
	if (!GetInstanceParams(_i, _Time, _Params) || !GetInstanceMatrix(_i, _Mat))
		return false;
	_Params.m_Color |= 0x00FFFFFF;
	return true;
}

// ---------------------------------------------------------------------------------
// The character's side
// ---------------------------------------------------------------------------------
int CWObject_Character::FindWaterLevel(const CVec3Dfp32& _From, const CVec3Dfp32& _To, CWorld_PhysState* _pWorld,
	CVec3Dfp32& _Out)
{
	enum
	{
		NSAMPLES = 8,
	};
	if (!_pWorld)
		return 0;
	CVec3Dfp32 From = _From, To = _To;
	CVec3Dfp32 Best = _To;
	// Each round samples eight points and narrows the segment to the gap where dry turns to
	// liquid, a seventh of its length. A 70 unit segment has gaps of 10, which is over the limit
	// of 8, so a second round searches one gap in steps of about 1.4.
	for (int Round = 0; Round <= WATER_MAXREFINE; Round++)
	{
		CVec3Dfp32 Points[NSAMPLES];
		CXR_MediumDesc Mediums[NSAMPLES];
		// The ends exactly, the samples between as weighted sums of them.
		for (int i = 0; i < NSAMPLES; i++)
		{
			const fp32 t = fp32(i) / fp32(NSAMPLES - 1);
			// Blending could shift an end slightly across the surface, and later rounds rely on a
			// dry first sample and a liquid last one.
			Points[i] = (i == 0) ? From : ((i == NSAMPLES - 1) ? To : From * (1.0f - t) + To * t);
		}
		_pWorld->Phys_GetMediums_2(Points, NSAMPLES, Mediums);
		int iLiquid = -1;
		for (int i = 0; i < NSAMPLES && iLiquid < 0; i++)
			if (Mediums[i].m_MediumFlags & XW_MEDIUM_LIQUID)
				iLiquid = i;
		if (Round == 0)
		{
			if (iLiquid < 0)
				return Mediums[0].m_MediumFlags;
			// Liquid at the very start means there is no crossing on the way down.
			if (iLiquid == 0)
				return XW_MEDIUM_LIQUID;
		}
		else if (iLiquid <= 0)
		{
			// The narrowed segment starts dry and ends liquid; a world that answers
			// otherwise keeps the liquid point already found.
			_Out = Best;
			return 0;
		}
		// The liquid side of the gap is kept. Index iLiquid - 1 is valid below, because an iLiquid
		// of 0 has already returned.
		Best = Points[iLiquid];
		if ((Points[iLiquid] - Points[iLiquid - 1]).Length() <= 8.0f || Round == WATER_MAXREFINE)
			break;
		From = Points[iLiquid - 1];
		To = Points[iLiquid];
	}
	_Out = Best;
	return 0;
}

void CWObject_Character::AddWaterEffect(const CMat4Dfp32& _Mat, fp32 _Strength, int _Kind, CWObject_CoreData* _pChar,
	CWorld_Client* _pWClient)
{
	CWO_Character_ClientData* pCD = GetClientData(_pChar);
	if (!pCD)
		return;
	const CVec3Dfp32 Pos = _Mat.GetRow(3);
	// The record is stamped from m_GameTime, so the time given to RenderWaterEffects must run on
	// the same clock for ages to come out right.
	pCD->m_WaterEffects.Add(Pos, _Mat.GetRow(0), _Strength, _Kind, pCD->m_GameTime.GetTime());
	CWireContainer* pWires = _pWClient ? _pWClient->World_GetWireContainer() : nullptr;
	if (pWires)
	{
		// Three lines of 20 units, one along each axis, cross at the effect's position.
		pWires->RenderWire(Pos - CVec3Dfp32(10.0f, 0.0f, 0.0f), Pos + CVec3Dfp32(10.0f, 0.0f, 0.0f),
			CPixel32(0xff7f0000), 1.0f, false);
		pWires->RenderWire(Pos - CVec3Dfp32(0.0f, 10.0f, 0.0f), Pos + CVec3Dfp32(0.0f, 10.0f, 0.0f),
			CPixel32(0xff007f00), 1.0f, false);
		pWires->RenderWire(Pos - CVec3Dfp32(0.0f, 0.0f, 10.0f), Pos + CVec3Dfp32(0.0f, 0.0f, 10.0f),
			CPixel32(0xff00007f), 1.0f, false);
	}
}

void CWObject_Character::OnClientRefresh_WaterEffect(CWObject_CoreData* _pChar, CWorld_Client* _pWClient)
{
	CWO_Character_ClientData* pCD = GetClientData(_pChar);
	if (!pCD || !Char_IsAlive(_pChar) || !_pWClient)
		return;
	const fp32 h = fp32(pCD->m_PhysHeight.Get());
	const CVec3Dfp32 Pos = _pChar->m_LinkedPos.GetRow(3);
	CVec3Dfp32 Surface;
	// From the head down to just above the feet: a start in the air that meets water
	// on the way down is a surface crossing the legs.
	const int Result = FindWaterLevel(Pos + CVec3Dfp32(0.0f, 0.0f, 2.0f * h), Pos + CVec3Dfp32(0.0f, 0.0f, 0.1f * h),
		_pWClient, Surface);
	// The timer's sign tells the two situations apart: negative counts time away from a surface
	// crossing, zero or more counts time since the last effect while wading.
	fp32& Timer = pCD->m_WaterTimer;
	if (Result != 0)
	{
		// Dry, or wholly under water.
		if (Timer > 0.0f)
			Timer = 0.0f;
		else
			Timer -= 0.05f;
		return;
	}
	const CVec3Dfp32 Vel = _pChar->m_PhysVelocity;
	CVec3Dfp32 Horiz(Vel.k[0], Vel.k[1], 0.0f);
	const fp32 Speed = Horiz.Length();
	CMat4Dfp32 Mat;
	Mat.Unit();
	// When standing still there is no direction to normalise, so the unit matrix stays and no
	// division by zero occurs.
	if (Speed > 0.0001f)
	{
		Mat.SetRow(0, Horiz * (1.0f / Speed));
		Mat.SetRow(2, CVec3Dfp32(0.0f, 0.0f, 1.0f));
		Mat.RecreateMatrix(2, 0);
	}
	Mat.SetRow(3, Surface);
	// Standing still gives strength 0.3, a speed of 0.5 gives 0.55, and from 1.4 on it is the full
	// 1.
	const fp32 s = std::min(1.0f, std::max(0.0f, Speed * 0.5f));
	const fp32 Strength = std::min(1.0f, std::max(0.0f, s + 0.3f));
	// From 0 the timer needs one refresh to reach 0.05, so steady wading leaves a ripple on every
	// second refresh.
	if (Timer >= 0.05f)
	{
		AddWaterEffect(Mat, Strength, CWaterEffectManager::KIND_RIPPLE, _pChar, _pWClient);
		Timer = 0.0f;
	}
	else if (Vel.k[2] < -0.5f && Timer < 0.0f)
	{
		AddWaterEffect(Mat, 1.0f, CWaterEffectManager::KIND_SPLASH, _pChar, _pWClient);
		Timer = 0.0f;
	}
	else if (Timer < 0.0f)
		Timer = 0.0f;
	else
		Timer += 0.05f;
}

void CWObject_Character::RenderWaterEffects(CWObject_CoreData* _pChar, CWorld_Client* _pWClient, fp32 _Time,
	CXR_Engine* _pEngine)
{
	CWO_Character_ClientData* pCD = GetClientData(_pChar);
	if (!pCD || !_pEngine)
		return;
	CWaterEffectManager& Water = pCD->m_WaterEffects;
	if (Water.m_nCount == 0)
		return;
	CXR_Model* lpSplash[2] = {nullptr, nullptr};
	bool bSplashLooked = false;
	for (int i = 0; i < Water.m_nCount; i++)
	{
		const int iSlot = Water.GetSlot(i);
		if (iSlot < 0 || CWaterEffectManager::DecodeKind(Water.m_lRecords[iSlot]) != CWaterEffectManager::KIND_SPLASH)
			continue;
		CMultiModelInstanceParams Params;
		CMat4Dfp32 Mat;
		if (!Water.GetInstance(i, _Time, Params, Mat))
			continue;
		// The models are looked up when the first splash turns up. The flag, not the pointers,
		// records this, so a failed lookup is not repeated for each splash.
		if (!bSplashLooked)
		{
			for (int m = 0; m < 2; m++)
				lpSplash[m] = ModelByName(_pWClient, SPLASH_MODELS[m]);
			bSplashLooked = true;
		}
		for (int m = 0; m < 2; m++)
			if (lpSplash[m])
			{
				// The effect's age drives the particle model, so each splash starts at its own
				// beginning.
				CXR_AnimStateRec State(Params.m_Age);
				_pEngine->Render_AddModel(lpSplash[m], Mat, &State);
			}
	}
	if (CXR_Model* pDisc = ModelByName(_pWClient, "Disc2"))
	{
		// Unit placement, because GetInstanceMatrix already builds each instance's matrix from the
		// recorded world position.
		CMat4Dfp32 Unit;
		Unit.Unit();
		CXR_AnimStateRec State(_Time);
		// The ring itself is handed over through its CMultiModelInstance base, not as a copy, so
		// the client data must stay alive while the model uses it.
		State.m_pContext = static_cast<CMultiModelInstance*>(&Water);
		_pEngine->Render_AddModel(pDisc, Unit, &State);
	}
}
