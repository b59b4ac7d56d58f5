// The character checker: watches its checkees come alive and die, drops an item where
// one dies once few enough are left, sends one survivor into retreat when the retreat
// number is reached, and fires its end messages and removes itself when at most
// MAXALIVE are left.
#include "WObj_LevelScripts.h"

#include "WObj_Interface_AI.h"
#include "Wrpg/WRPGCore.h"

#include "Server/WServer.h"
#include "WObjects/WObj_Attach.h"

#include "MMisc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

// Counts a named group of characters down to a limit and acts on the way. Names read from the keys
// become object indices at spawn, and each active refresh moves an index from the waiting list to
// the alive list, then out of it once its character is dead or gone. Both lists count as left, so
// a checkee that has not come alive yet holds back the drop, the retreat and the end. With
// WAITSPAWN set, counting starts only on an impulse or spawn message.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_CharacterChecker, CWObject);

namespace
{
// Null covers an index of 0 or -1, an object that is gone and one without an AI interface.
// OnRefresh takes null as "not alive yet" for a waiting checkee but as a death for one already
// seen alive.
CWObject_Interface_AI* QueryAI(CWorld_Server* _pWServer, int _iObj)
{
	CWObject* pObj = (_iObj > 0) ? _pWServer->Object_Get(_iObj) : nullptr;
	return pObj ? dynamic_cast<CWObject_Interface_AI*>(pObj->GetInterfaceAI()) : nullptr;
}
void AddMessage(TList_Vector<TPtr<CWO_SimpleMessage>>& _lMsgs, const CStr& _Text, CWorld_Server* _pWServer)
{
	TPtr<CWO_SimpleMessage> spMsg = new CWO_SimpleMessage;
	spMsg->Parse(_Text, _pWServer);
	_lMsgs.Add(spMsg);
}
} // namespace

// The counts are stored as int8, so the clamp must come before the cast: 200 would wrap to -56,
// but is stored as 127.
int8 CWObject_CharacterChecker::ClampCount(const CStr& _Key, int _Value)
{
	if (_Value < 0 || _Value > MAX_ALIVE_LIMIT)
	{
		ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWObject_CharacterChecker) %s %i is outside 0..127, clamped.", _Key.Str(), _Value));
		_Value = (_Value < 0) ? 0 : MAX_ALIVE_LIMIT;
	}
	return int8(_Value);
}

// Message and checkee keys match by prefix, so CHECKEE1 and CHECKEE2 each append an entry.
// RETREATNUM is raised to the MAXALIVE held at that moment, so MAXALIVE has to be read first:
// after MAXALIVE 3, a RETREATNUM of 1 is stored as 3.
void CWObject_CharacterChecker::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name.Left(7) == "MESSAGE")
		AddMessage(m_lEndMessages, Value, m_pWServer);
	else if (Name.Left(8) == "ONPICKUP")
		AddMessage(m_lPickupMessages, Value, m_pWServer);
	else if (Name.Left(17) == "ONSTARTRETREATMSG")
		AddMessage(m_lStartRetreatMessages, Value, m_pWServer);
	else if (Name.Left(15) == "ONENDRETREATMSG")
		AddMessage(m_lEndRetreatMessages, Value, m_pWServer);
	else if (Name.Left(7) == "CHECKEE")
		m_lCheckeeNames.Add(Value);
	else if (Name == "MAXALIVE")
		m_MaxAlive = ClampCount(Name, Value.Val_int());
	else if (Name == "WAITSPAWN")
		m_bActive = (Value.Val_int() == 0);
	else if (Name == "DROPITEM")
	{
		if (m_pWServer && Value.Len())
		{
			// The forced-include flag belongs to the server, not to this object, so its old value
			// is put back on both the normal and the throwing path. Otherwise it would stay raised
			// for whatever is created next.
			CRPG_TemplateCache* pCache = dynamic_cast<CRPG_TemplateCache*>(m_pWServer);
			const bool bOld = pCache ? pCache->m_bRPGForcedInclude : false;
			if (pCache)
				pCache->m_bRPGForcedInclude = true;
			try
			{
				m_spDropItem = CRPG_Object::CreateObject(Value.Str(), m_pWServer).Get();
			}
			catch (...)
			{
				if (pCache)
					pCache->m_bRPGForcedInclude = bOld;
				throw;
			}
			if (pCache)
				pCache->m_bRPGForcedInclude = bOld;
		}
	}
	else if (Name == "RETREATNUM")
		m_RetreatNum = int8(std::max(int(m_MaxAlive), int(ClampCount(Name, Value.Val_int()))));
	else if (Name == "RETREATPOS")
		m_RetreatPos = Value;
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_CharacterChecker::OnFinishEvalKeys() { CWObject::OnFinishEvalKeys(); }

void CWObject_CharacterChecker::OnSpawnWorld()
{
	m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOREFRESH);
	CWObject::OnSpawnWorld();
	if (!m_pWServer)
		return;
	for (auto* pList : {&m_lPickupMessages, &m_lEndMessages, &m_lStartRetreatMessages, &m_lEndRetreatMessages})
		for (int i = 0; i < pList->Len(); i++)
			(*pList)[i]->SendPrecache(m_iObject, m_pWServer);
	// An empty name adds -1, which the first active refresh removes without a drop.
	for (int i = 0; i < m_lCheckeeNames.Len(); i++)
		m_liWaiting.Add(m_lCheckeeNames[i].Len()
			? m_pWServer->Object_FindTarget(m_pWServer->TranslateTargetName(m_lCheckeeNames[i]).Str()) : -1);
}

mint CWObject_CharacterChecker::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_IMPULSE || _Msg.m_Msg == OBJMSG_SPAWN)
	{
		m_bActive = 1;
		return 1;
	}
	return CWObject::OnMessage(_Msg);
}

void CWObject_CharacterChecker::DropItem(int _iDead)
{
	CWObject* pDead = m_pWServer->Object_Get(_iDead);
	if (!m_spDropItem || !pDead)
		return;
	CMat4Dfp32 M = m_pWServer->Object_GetPositionMatrix(_iDead);
	// Row 3 holds the position, so the pickup appears 16 units above the dead object's origin on
	// the third axis.
	M.k[3][2] += 16.0f;
	const int iPickup = m_pWServer->Object_Create("pickup_large", M);
	if (iPickup < 1)
		return;
	CWObject_Message Set(OBJMSG_ITEM_SETRPGOBJECT, 0, 1);
	Set.m_pData = dynamic_cast<CRPG_Object*>(m_spDropItem.Get());
	m_pWServer->Message_SendToObject(Set, iPickup);
	for (int i = 0; i < m_lPickupMessages.Len(); i++)
	{
		CWObject_Message Add(OBJMSG_ITEM_ADDPICKUPMSG);
		Add.m_pData = m_lPickupMessages[i].Get();
		m_pWServer->Message_SendToObject(Add, iPickup);
	}
}

void CWObject_CharacterChecker::Retreat()
{
	TList_Vector<int32> liCandidates;
	int Lowest = 1000;
	// Keeps the lowest rank met so far and everyone who shares it. Ranks 3, 1, 1 first list the 3,
	// then clear it for the first 1 and add the second.
	for (int i = 0; i < m_liAlive.Len(); i++)
	{
		CWObject_Interface_AI* pAI = QueryAI(m_pWServer, m_liAlive[i]);
		if (!pAI || !pAI->AI_GetAI())
			continue;
		const int Rank = pAI->AI_GetRank();
		if (Rank < Lowest)
		{
			Lowest = Rank;
			liCandidates.Clear();
		}
		if (Rank == Lowest)
			liCandidates.Add(m_liAlive[i]);
	}
	// Set before the candidates are tested, so the single attempt is spent even when no survivor
	// has an AI.
	m_bRetreated = 1;
	if (!liCandidates.Len())
		return;
	// Scales the draw to an index: with three candidates, 16383 gives 1 and 32767 gives 2.99997,
	// cut to 2. The min keeps rounding from reaching the list's length.
	const int k = std::min(liCandidates.Len() - 1,
		int(fp32(MRTC_Rand()) / 32767.0f * fp32(liCandidates.Len()) * 0.99999f));
	const int iRetreater = liCandidates[k];
	CWObject_Message Impulse(OBJMSG_AI_IMPULSE, AI_IMPULSE_RETREAT);
	Impulse.m_pData = const_cast<char*>(m_RetreatPos.Str() ? m_RetreatPos.Str() : "");
	m_pWServer->Message_SendToObject(Impulse, iRetreater);
	for (int i = 0; i < m_lStartRetreatMessages.Len(); i++)
		m_lStartRetreatMessages[i]->SendMessage(iRetreater, iRetreater, m_pWServer);
	// End messages are not sent here but handed to the retreater as action parameters.
	for (int i = 0; i < m_lEndRetreatMessages.Len(); i++)
	{
		CWObject_Message Param(OBJMSG_AI_SETACTIONPARAM, AI_ACTIONPARAM_RETREATEND);
		Param.m_pData = m_lEndRetreatMessages[i].Get();
		m_pWServer->Message_SendToObject(Param, iRetreater);
	}
}

void CWObject_CharacterChecker::OnRefresh()
{
	if (!m_bActive || !m_pWServer)
		return;
	// Both loops run backwards because they delete entries as they go.
	for (int i = m_liWaiting.Len() - 1; i >= 0; i--)
	{
		const int iObj = m_liWaiting[i];
		if (iObj <= 0 || !m_pWServer->Object_Get(iObj))
		{
			m_liWaiting.Del(i);
			continue;
		}
		CWObject_Interface_AI* pAI = QueryAI(m_pWServer, iObj);
		if (pAI && pAI->AI_IsAlive())
		{
			m_liAlive.Add(iObj);
			m_liWaiting.Del(i);
		}
	}
	for (int i = m_liAlive.Len() - 1; i >= 0; i--)
	{
		const int iObj = m_liAlive[i];
		CWObject_Interface_AI* pAI = QueryAI(m_pWServer, iObj);
		if (pAI && pAI->AI_IsAlive())
			continue;
		m_liAlive.Del(i);
		// The dead entry is already removed when the rest is counted. With MAXALIVE 1, three
		// deaths in one pass leave 2, 1 and 0, so the last two drop an item.
		if (m_liAlive.Len() + m_liWaiting.Len() <= m_MaxAlive)
			DropItem(iObj);
	}
	const int nLeft = m_liAlive.Len() + m_liWaiting.Len();
	if (!m_bRetreated && m_RetreatNum >= nLeft && m_liAlive.Len() > 0)
		Retreat();
	if (nLeft <= m_MaxAlive)
	{
		for (int i = 0; i < m_lEndMessages.Len(); i++)
			m_lEndMessages[i]->SendMessage(m_iObject, m_iObject, m_pWServer);
		// The destruction may free this object at once: nothing of it is touched after.
		m_bActive = 0;
		m_pWServer->Object_Destroy(m_iObject);
	}
}
