// The character's hit-response selection: which of the responses the graph registered
// (effect 20) answers a damage record, by response type, state bits, the attacker's
// bearing, the hit direction and the hit level.
#include "WObj_CharAnimGraph.h"

#include "Misc/MConsole_Write.h"
#include "WDamageMsg.h"
#include "WObj_Char.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace
{
const fp32 g_DegToRad = fp32(3.14159265358979323846 / 180.0);

fp32 WrapDegrees(fp32 _a)
{
	while (_a > 180.0f)
		_a -= 360.0f;
	while (_a < -180.0f)
		_a += 360.0f;
	return _a;
}

fp32 Clamp(fp32 _a, fp32 _Limit)
{
	return (_a < -_Limit) ? -_Limit : ((_a > _Limit) ? _Limit : _a);
}
} // namespace

void CWO_Clientdata_Character_AnimGraph::OnHit(const CWO_DamageMsg& _Damage, const CWAGI_Context* _pContext,
	int _iSender)
{
	// 1. A record that asks for no response ends here.
	m_HitConsumed = 0;
	const uint32 Result = uint32(_Damage.m_Reserved);
	const uint32 Extra = uint32(_Damage.m_Attack);
	if (Result & 1)
		return;
	CWObject_CoreData* pChar = _pContext ? _pContext->m_pObj : nullptr;
	CWorld_PhysState* pWorld = _pContext ? _pContext->m_pWPhysState : nullptr;
	if (!pChar)
		return;

	// 2. The hit direction in the character's frame, and the attacker's bearing.
	const CMat4Dfp32& Mat = pChar->m_Pos;
	const CVec3Dfp32 Fwd = Mat.GetRow(0), Left = Mat.GetRow(1), Up = Mat.GetRow(2);
	const CVec3Dfp32 HitWorld = (_Damage.m_Flags & CWO_DamageMsg::FLAGS_FORCE) ? _Damage.m_Force : -Fwd;
	CVec3Dfp32 Hit(HitWorld.Dot(Fwd), HitWorld.Dot(Left), HitWorld.Dot(Up));
	if (Hit.LengthSqr() > 0.0f)
		Hit.Normalize();
	fp32 Bearing = 0.0f;
	const bool bSender = _iSender >= 1;
	if (!bSender)
		ConsoleWrite("ERROR: No valid sender in DamageMsg!! Code Error!");
	else if (CWObject_CoreData* pSender = pWorld ? pWorld->Object_GetCD(_iSender) : nullptr)
	{
		const CVec3Dfp32 d = pSender->m_Pos.GetRow(3) - Mat.GetRow(3);
		const fp32 lx = d.Dot(Fwd), ly = d.Dot(Left);
		if (lx != 0.0f || ly != 0.0f)
			Bearing = -fp32(std::atan2(fp64(ly), fp64(lx)) * (180.0 / 3.14159265358979323846));
	}

	// 3. The response type.
	const int32 b = GetStateFlags(_pContext);
	int32 Type = RESPONSE_HIT;
	if (Result & 0x4)
	{
		if (b & 0x2000)
			Type = RESPONSE_DEATH_2000;
		else if (b & 0x1000)
			Type = RESPONSE_DEATH_1000;
		else
			Type = RESPONSE_DEATH;
		if ((b & STATEFLAGS_DEATHOK) && IsInHitIgnoreWindow(_pContext))
			return;
	}
	else
	{
		if ((Result & 0x8) && !IsInStateGroupB(_pContext))
			Type = STATEGROUP_A;
		else if ((Result & 0x10) && !IsInStateGroupB(_pContext))
			Type = STATEGROUP_A2;
		else if (Result & 0x2)
			Type = RESPONSE_STAGGER;
		if (Type == RESPONSE_HIT)
		{
			const bool bAttack = (b & STATEFLAGS_ATTACK) == STATEFLAGS_ATTACK;
			if ((Extra & 1) && (bAttack || (b & STATEFLAGS_NOMEMO)))
				return;
			if (IsInHitIgnoreWindow(_pContext))
				return;
		}
	}

	// 4, 5. The best of the qualifying responses; the ones the attacker named win.
	const int Level = int(Extra & 7);
	int iBest = -1;
	bool bPreferredOnly = false;
	fp32 BestQ = -FLT_MAX, BestAbsA = FLT_MAX, BestA = 0.0f;
	uint32 BestR = UINT_MAX;
	for (int i = 0; i < m_Responses.Len(); i++)
	{
		const CResponse& R = m_Responses[i];
		if (R.m_ResponseType != Type || !(b & R.m_RequiredStateBits) || (b & R.m_ExcludedStateBits) || (R.m_Flags & 8))
			continue;
		const bool bPreferred = R.m_ResponseID != -1 &&
								(R.m_ResponseID == _Damage.m_liResponseID[0] || R.m_ResponseID == _Damage.m_liResponseID[1] ||
									R.m_ResponseID == _Damage.m_liResponseID[2]);
		if (bPreferred && !bPreferredOnly)
		{
			bPreferredOnly = true;
			iBest = -1;
			BestQ = -FLT_MAX;
			BestAbsA = FLT_MAX;
			BestR = UINT_MAX;
		}
		if ((bPreferredOnly && !bPreferred) || ((R.m_Flags & 1) && !bPreferred))
			continue;
		fp32 a = Bearing;
		if (R.m_Flags & 2)
			a = WrapDegrees(a + 180.0f);
		a = Clamp(a, R.m_AngleLimit);
		const fp32 Az = -(a + R.m_AngleOffset) * g_DegToRad, El = R.m_Elevation * g_DegToRad;
		const CVec3Dfp32 Dir(std::cos(El) * std::cos(Az), std::cos(El) * std::sin(Az), std::sin(El));
		const fp32 q = Dir.Dot(Hit);
		const fp32 rf = std::fabs(fp32(Level) - R.m_Level);
		const uint32 r = (rf < 4294967040.0f) ? uint32(rf) : UINT_MAX;
		if (q >= BestQ && std::fabs(a) <= BestAbsA && r <= BestR)
		{
			iBest = i;
			BestQ = q;
			BestAbsA = std::fabs(a);
			BestA = a;
			BestR = r;
		}
	}

	// 6. Nothing qualified: a death falls back on the default death response.
	if (iBest < 0)
	{
		if (m_Responses.Len() < 2)
		{
			ConsoleWrite("ERROR: No responses registered for this AnimGraph!");
			return;
		}
		ConsoleWrite(CStr("ERROR: Failed to find an appropriate response of type: %d", Type));
		if (Type != RESPONSE_DEATH)
			return;
		ConsoleWrite("NOTE: Applying default death response (DeathBwd, ResponseID 30).");
		for (int i = 0; i < m_Responses.Len() && iBest < 0; i++)
			if (m_Responses[i].m_ResponseID == RESPONSE_DEFAULTDEATH_ID)
				iBest = i;
		if (iBest < 0)
			return;
		BestA = Clamp(Bearing, m_Responses[iBest].m_AngleLimit);
	}

	// 7. The hurt dialogue of an ordinary hit is started by the character's dialogue.
	// 8. The chosen response, and the turn toward the attacker it asks for.
	const CResponse& Best = m_Responses[iBest];
	m_HitResponseID = Best.m_ResponseID;
	if (CWO_Character_ClientData* pCD = GetClientData())
		pCD->m_iPOIObject = int32(POI_HIT);
	if ((b & (STATEFLAGS_BOW0 | STATEFLAGS_BOW1)) || !bSender)
		return;
	m_RotationImpulse = Clamp(BestA, Best.m_AngleLimit) / 360.0f;
}
