/*
 * Turns damage settings read from text into records and delivers them through the world server's
 * messages. A description is filled by Parse, and its Send builds a record on the stack, whose
 * address the message carries to the receiver, where GetSafe gives it back. An area hit takes one
 * step more: the shockwave record goes to a selection of objects, and GetTracedDamage works out a
 * separate damage record for one target. Since records are borrowed, not owned, a receiver must
 * not keep the pointer after the send returns. Without a server the sends do nothing.
 */
#include "WDamageMsg.h"

#include "MRTC_CallGraph.h"
#include "Server/WServer.h"
#include "WObjCore.h"
#include "XRCollisionInfo.h"

#include <cmath>

// The position in this table decides the bit a parsed name sets, so the order must match the
// DAMAGETYPE values: "Fire" at 0 is bit 0 and "Blockable" at 14 is bit 14.
const char* g_lpDamageTypeNames[] = {"Fire", "Cold", "Poison", "Magic", "Pierce", "Slash", "Crush", "Hack", "Stab",
	"Explosive", "Special", "Suffocate", "Summon", "Sniper", "Blockable", nullptr};

namespace
{
// One divided by the single-precision tick length 0.05, in double.
const fp64 TICKS_PER_SECOND = 19.99999970197678;

// A damage amount as the record's 16 bits: truncated toward zero, then limited to the
// int16 range (a larger amount is the largest the record holds, never a wrapped one).
int16 DamageAmount(fp64 _v)
{
	// The limit is applied after truncation and before the narrowing cast: 40000.7 becomes 40000
	// and then 32767, and -3.9 becomes -3.
	const int32 v = WObj_TruncToInt(_v);
	if (v > 32767)
		return 32767;
	if (v < -32768)
		return -32768;
	return int16(v);
}

// The text of a description as 8-bit text (the flag translation takes no other).
CStr DescText(const CStr& _Text) { return _Text.IsAnsi() ? _Text : _Text.Ansi(); }

const int SHOCKWAVE_SELECT_MASK = OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_TRIGGER; // 0x404
const int SHOCKWAVE_TRACE_MASK =
	OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_CHARACTER | OBJECT_FLAGS_TRIGGER; // 0x426
} // namespace

// ---------------------------------------------------------------------------------
// CWO_DamageMsg
// ---------------------------------------------------------------------------------
CWO_DamageMsg::CWO_DamageMsg() : m_Flags(0) { Clear(); }

CWO_DamageMsg::CWO_DamageMsg(int _Damage, int _DamageType, const CVec3Dfp32* _pPosition, const CVec3Dfp32* _pForce,
	const CVec3Dfp32* _pSplatterDir, const CCollisionInfo* _pCollisionInfo, int _HitLocation, const char* _pDamageEffect,
	int _Extra)
	: m_Flags(0)
{
	// Clear masks out just the three vector bits and keeps the rest, so m_Flags must be 0 before
	// this call. It also has to come before the assignments below, which it would wipe.
	Clear();
	m_Damage = DamageAmount(_Damage);
	m_DamageType = uint16(_DamageType);
	m_HitLocation = uint8(_HitLocation);
	m_Extra = uint8(_Extra);
	m_pDamageEffect = _pDamageEffect;
	m_pCollisionInfo = _pCollisionInfo;
	if (_pPosition)
	{
		m_Position = *_pPosition;
		m_Flags |= FLAGS_POSITION;
	}
	if (_pForce)
	{
		m_Force = *_pForce;
		m_Flags |= FLAGS_FORCE;
	}
	if (_pSplatterDir)
	{
		m_SplatterDir = *_pSplatterDir;
		m_Flags |= FLAGS_SPLATTER;
	}
}

void CWO_DamageMsg::Clear()
{
	m_Damage = 0;
	m_DamageType = 0;
	m_HitLocation = 0;
	m_Extra = 255;
	for (int32& iResponse : m_liResponseID)
		iResponse = -1;
	m_Attack = 0;
	m_Reserved = 0;
	m_Flags &= ~uint32(FLAGS_VECTORS);
	m_Position = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_Force = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_SplatterDir = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_Answer = 0;
	m_pDamageEffect = nullptr;
	m_pCollisionInfo = nullptr;
}

CWObject_Message CWO_DamageMsg::GetMessage(int _iSender) const
{
	// The message holds this record's own address, so the record must outlive its delivery. The
	// cast is there because the message's data pointer is not const, and the size is what GetSafe
	// compares.
	return CWObject_Message(OBJMSG_PHYSICS_DAMAGE, 0, 0, int16(_iSender), 0, CVec3Dfp32(0.0f, 0.0f, 0.0f),
		CVec3Dfp32(0.0f, 0.0f, 0.0f), const_cast<CWO_DamageMsg*>(this), int32(sizeof(CWO_DamageMsg)));
}

mint CWO_DamageMsg::Send(int _iTarget, int _iSender, CWorld_Server* _pWServer) const
{
	MRTC_ProfileScope Scope("CWO_DamageMsg::Send");
	return _pWServer ? _pWServer->Message_SendToObject(GetMessage(_iSender), _iTarget) : 0;
}

void CWO_DamageMsg::SendToSelection(int _iSel, int _iSender, CWorld_Server* _pWServer) const
{
	MRTC_ProfileScope Scope("CWO_DamageMsg::SendToSelection");
	if (_pWServer)
		_pWServer->Message_SendToSelection(GetMessage(_iSender), _iSel);
}

CWO_DamageMsg* CWO_DamageMsg::GetSafe(const CWObject_Message& _Msg)
{
	// The message number is not looked at here, so the caller must pick the GetSafe that belongs
	// to the message it received.
	if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CWO_DamageMsg)))
		return nullptr;
	return static_cast<CWO_DamageMsg*>(_Msg.m_pData);
}

// ---------------------------------------------------------------------------------
// CWO_ShockwaveMsg
// ---------------------------------------------------------------------------------
CWO_ShockwaveMsg::CWO_ShockwaveMsg()
	: m_Center(0.0f, 0.0f, 0.0f), m_Damage(0), m_DamageType(0), m_Range(0.0f), m_Force(0.0f), m_EdgeFactor(0.0f),
	  m_liID{-1, -1, -1}, m_bTrace(1)
{
}

CWO_ShockwaveMsg::CWO_ShockwaveMsg(const CVec3Dfp32& _Center, fp32 _Range, fp32 _Force, int _Damage, int _DamageType,
	fp32 _EdgeFactor)
	: m_Center(_Center), m_Damage(_Damage), m_DamageType(_DamageType), m_Range(_Range), m_Force(_Force),
	  m_EdgeFactor(_EdgeFactor), m_liID{-1, -1, -1}, m_bTrace(1)
{
}

void CWO_ShockwaveMsg::Send(const int16* _piExclude, int _nExclude, int _iSender, CWorld_Server* _pWServer) const
{
	if (!_pWServer)
		return;
	const CWObject_Message Msg(OBJMSG_PHYSICS_SHOCKWAVE, 0, 0, int16(_iSender), 0, CVec3Dfp32(0.0f, 0.0f, 0.0f),
		CVec3Dfp32(0.0f, 0.0f, 0.0f), const_cast<CWO_ShockwaveMsg*>(this), int32(sizeof(CWO_ShockwaveMsg)));
	CWS_SelectionScope Sel(_pWServer);
	_pWServer->Selection_AddBoundSphere(Sel.m_iSel, SHOCKWAVE_SELECT_MASK, m_Center, m_Range);
	// A null list ends the loop at once, whatever the count. The excluded objects must be gone
	// before the send below.
	for (int i = 0; _piExclude && i < _nExclude; i++)
		_pWServer->Selection_RemoveOnIndex(Sel.m_iSel, _piExclude[i]);
	_pWServer->Message_SendToSelection(Msg, Sel.m_iSel);
}

bool CWO_ShockwaveMsg::GetTracedDamage(int _iTarget, const CVec3Dfp32& _Pos, fp32 _Radius, fp32 _Height,
	CWorld_Server* _pWServer, CWO_DamageMsg& _Damage) const
{
	const fp32 dx = m_Center.x - _Pos.x;
	const fp32 dy = m_Center.y - _Pos.y;
	const fp32 HorizSqr = dx * dx + dy * dy;

	// Line of sight: a blocker that is not the target shields it, unless the target
	// stands within its own radius and half its height of the centre.
	bool bTraced = false;
	CCollisionInfo Info;
	if (m_bTrace && _pWServer)
	{
		if (_pWServer->Phys_IntersectLine_2(m_Center, _Pos, 0, SHOCKWAVE_TRACE_MASK, 3, &Info, -1) && Info.m_bIsValid)
		{
			bTraced = true;
			if (_pWServer->World_GetWireContainer())
			{
				_pWServer->Debug_RenderWire(m_Center, Info.m_Pos, CPixel32(0xff00ff00), 1.0f, true);
				_pWServer->Debug_RenderWire(Info.m_Pos, _Pos, CPixel32(0xffff0000), 1.0f, true);
			}
			// A blocker does not count when the centre is practically inside the target. With
			// radius 20 and height 80, a centre 15 to the side and 30 above _Pos passes both
			// tests, as 30 is within 40 and 225 within 400.
			if (Info.m_iObject != _iTarget &&
				!(std::fabs(_Pos.z - m_Center.z) <= _Height * 0.5f && HorizSqr <= _Radius * _Radius))
				return false;
		}
	}

	// Distance from the centre to the target's extent.
	const fp32 dh = std::max(0.0f, std::sqrt(HorizSqr) - _Radius);
	const fp32 Bottom = _Pos.z - _Height * 0.5f;
	const fp32 Top = _Pos.z + _Height * 0.5f;
	fp32 dv = 0.0f;
	if (m_Center.z < Bottom)
		dv = Bottom - m_Center.z;
	else if (m_Center.z > Top)
		dv = m_Center.z - Top;
	// The target is treated as an upright cylinder with _Pos at its middle. A centre 50 to the
	// side of a radius of 20 and 40 below the bottom gives 30 and 40, so a distance of 50.
	const fp32 d = std::sqrt(dh * dh + dv * dv);
	// A distance equal to the range is already outside. Passing this test also means m_Range is
	// above 0, which the division below needs.
	if (!(d < m_Range))
		return false;

	const fp32 q = d / m_Range;
	// The scale falls in a straight line from 1 at the target's surface to m_EdgeFactor at the
	// range. Distance 50 of 100 with edge factor 0.5 gives 0.75, so 40 damage becomes 30.
	const fp32 Scale = (1.0f - q) + q * m_EdgeFactor;
	_Damage.m_Damage = DamageAmount(fp64(fp32(m_Damage) * Scale));
	_Damage.m_DamageType = uint16(m_DamageType);
	_Damage.m_HitLocation = 0;

	CVec3Dfp32 Force = _Pos - m_Center;
	Force.Normalize();
	// The push shrinks with the same scale as the damage, and its vertical part is cut to a fifth.
	// Force 1000 at scale 0.75 gives 375 sideways, but about 75 straight up.
	Force *= Scale * m_Force * 0.5f;
	Force.z *= 0.2f;
	_Damage.m_Force = Force;
	_Damage.m_Flags |= CWO_DamageMsg::FLAGS_FORCE;
	_Damage.m_Position = bTraced ? Info.m_Pos : _Pos;
	_Damage.m_Flags |= CWO_DamageMsg::FLAGS_POSITION;
	return true;
}

CWO_ShockwaveMsg* CWO_ShockwaveMsg::GetSafe(const CWObject_Message& _Msg)
{
	if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CWO_ShockwaveMsg)))
		return nullptr;
	return static_cast<CWO_ShockwaveMsg*>(_Msg.m_pData);
}

// ---------------------------------------------------------------------------------
// CWO_DamageDesc
// ---------------------------------------------------------------------------------
void CWO_DamageDesc::Combine(const CWO_DamageDesc& _a, const CWO_DamageDesc& _b, CWO_DamageDesc& _Out)
{
	const CWO_DamageDesc Sum(_a.m_Damage + _b.m_Damage, _a.m_DamageType | _b.m_DamageType, _a.m_Duration + _b.m_Duration);
	_Out = Sum;
}

void CWO_DamageDesc::Parse(const CStr& _Text, const char** _ppTypeNames)
{
	// GetStrSep takes a field off the front of Text, so the length left over tells whether another
	// field follows. The amount is assigned in any case, the other two only when text remains.
	CStr Text = DescText(_Text);
	m_Damage = Text.GetStrSep(",").Val_int();
	if (Text.Len())
	{
		CStr Types = Text.GetStrSep(",");
		Types.Trim();
		if (_ppTypeNames)
			m_DamageType = Types.TranslateFlags(_ppTypeNames);
	}
	// The factor is slightly below 20 and the result is truncated, so 2.5 seconds give 49 ticks,
	// not 50.
	if (Text.Len())
		m_Duration = WObj_TruncToInt(Text.GetStrSep(",").Val_fp8() * TICKS_PER_SECOND);
}

mint CWO_DamageDesc::Send(int _iTarget, int _iSender, CWorld_Server* _pWServer, const CCollisionInfo* _pCollisionInfo,
	const CVec3Dfp32* _pForceDir, const CVec3Dfp32* _pSplatterDir, const char* _pDamageEffect, fp32 _Scale, int _Attack,
	int _iResponse0, int _iResponse1, int _iResponse2) const
{
	// The unscaled amount is tested, so a damage of 1 with scale 0.5 is still sent, as 0. A
	// response id lets a description without damage through.
	if (m_Damage < 1 && _iResponse0 == -1 && _iResponse1 == -1 && _iResponse2 == -1)
		return 0;
	const int16 Amount = DamageAmount(fp64(fp32(m_Damage) * _Scale));
	if (_pCollisionInfo)
	{
		CVec3Dfp32 Force(0.0f, 0.0f, 0.0f);
		if (_pForceDir)
			Force = *_pForceDir * _Scale;
		const CVec3Dfp32* pSplatter = _pSplatterDir ? _pSplatterDir : (_pForceDir ? &Force : nullptr);
		CWO_DamageMsg Msg(Amount, m_DamageType, &_pCollisionInfo->m_Pos, _pForceDir ? &Force : nullptr, pSplatter,
			_pCollisionInfo, _pCollisionInfo->m_iObjectTag, _pDamageEffect, 255);
		Msg.m_liResponseID[0] = _iResponse0;
		Msg.m_liResponseID[1] = _iResponse1;
		Msg.m_liResponseID[2] = _iResponse2;
		Msg.m_Attack = _Attack;
		return Msg.Send(_iTarget, _iSender, _pWServer);
	}
	const CWO_DamageMsg Msg(Amount, m_DamageType, nullptr, nullptr, nullptr, nullptr, 0, _pDamageEffect, 255);
	return Msg.Send(_iTarget, _iSender, _pWServer);
}

mint CWO_DamageDesc::SendSimple(int _iTarget, int _iSender, CWorld_Server* _pWServer, const CVec3Dfp32* _pPosition,
	const char* _pDamageEffect) const
{
	// Unlike Send, this neither scales nor holds back an amount below 1.
	const CWO_DamageMsg Msg(m_Damage, m_DamageType & 0xffff, _pPosition, nullptr, nullptr, nullptr, 0, _pDamageEffect, 255);
	return Msg.Send(_iTarget, _iSender, _pWServer);
}

// ---------------------------------------------------------------------------------
// CWO_ShockwaveDesc
// ---------------------------------------------------------------------------------
CWO_ShockwaveDesc::CWO_ShockwaveDesc(fp32 _Range, fp32 _Force, int _Damage, int _DamageType, int _Duration,
	fp32 _EdgeFactor)
	: m_Range(_Range), m_Force(_Force), m_Damage(_Damage, _DamageType, _Duration), m_EdgeFactor(_EdgeFactor),
	  m_liID{-1, -1, -1}, m_bTrace(1)
{
}

void CWO_ShockwaveDesc::Combine(const CWO_ShockwaveDesc& _a, const CWO_ShockwaveDesc& _b, CWO_ShockwaveDesc& _Out)
{
	// Starting from _Out keeps its settings when neither input is valid. The separate copy matters
	// because _Out may be _a or _b, whose ids are still read in the loop.
	CWO_ShockwaveDesc Result = _Out;
	if (_a.IsValid())
		Result = _a;
	else if (_b.IsValid())
		Result = _b;
	// Ids are merged one by one even from an input that is not valid: {-1, 5, -1} with {3, 4, -1}
	// gives {3, 5, -1}.
	for (int i = 0; i < 3; i++)
		Result.m_liID[i] = (_a.m_liID[i] != -1) ? _a.m_liID[i] : _b.m_liID[i];
	_Out = Result;
}

void CWO_ShockwaveDesc::Parse(const CStr& _Text, const char** _ppTypeNames)
{
	CStr Text = DescText(_Text);
	// Each read shortens Text, so "300,500,40,Fire" gives range 300 and force 500 and leaves
	// "40,Fire" for the damage description.
	m_Range = fp32(Text.GetStrSep(",").Val_int());
	if (Text.Len())
		m_Force = fp32(Text.GetStrSep(",").Val_int());
	if (Text.Len())
		m_Damage.Parse(Text, _ppTypeNames);
}

void CWO_ShockwaveDesc::Send(const CVec3Dfp32& _Center, const int16* _piExclude, int _nExclude, int _iSender,
	CWorld_Server* _pWServer) const
{
	// The constructor sets the ids to -1 and the trace flag to 1, so both are copied over
	// afterwards, before the record is sent.
	CWO_ShockwaveMsg Msg(_Center, m_Range, m_Force, m_Damage.m_Damage, m_Damage.m_DamageType, m_EdgeFactor);
	for (int i = 0; i < 3; i++)
		Msg.m_liID[i] = m_liID[i];
	Msg.m_bTrace = m_bTrace;
	Msg.Send(_piExclude, _nExclude, _iSender, _pWServer);
}
