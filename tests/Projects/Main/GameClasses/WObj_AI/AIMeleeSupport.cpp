/*
 * Builds the melee scene: the AI under test and a target with its own core, each entered in the
 * other's knowledge base as relation 7. SetUp makes this pair, and AddAttacker links further
 * characters to the target in the same way, so it needs a completed SetUp. Characters list
 * opponents by object index, which AI_GetOpponents resolves through the server at each call.
 */
#include "AIMeleeSupport.h"

namespace NAITest
{
int CMeleeChar::AI_GetOpponents(int _iExclude, int _RankLimit, TList_Vector<int>* _plOpponents)
{
	int n = 0;
	for (int iOpp : m_liOpponents)
	{
		if (iOpp == _iExclude)
			continue;
		CMeleeChar* pOpp = m_pWServer ? dynamic_cast<CMeleeChar*>(m_pWServer->Object_Get(iOpp)) : nullptr;
		if (!pOpp || !pOpp->m_bAlive)
			continue;
		// A limit of 0 accepts every rank; a limit of 2 keeps ranks 0 and 1 and drops 2 and above.
		if (_RankLimit != 0 && pOpp->m_Rank >= _RankLimit)
			continue;
		n++;
		if (_plOpponents)
			_plOpponents->Add(iOpp);
	}
	return n;
}

CMeleeChar* AIMeleeWorld::NewAIChar(const CVec3Dfp32& _Pos, fp32 _Heading, CAI_Core** _ppAI)
{
	CMeleeChar* pChar = new CMeleeChar;
	pChar->m_GUID = S()->m_NextGUID++;
	S()->Add(pChar);
	pChar->Place(_Pos, _Heading);
	pChar->m_LastPos = pChar->m_LinkedPos;
	spCAI_Core spAI = new CAI_Core;
	spAI->Init(pChar, S());
	MakeValid(spAI);
	// The range is squared, so this corresponds to a distance of 10000.
	spAI->m_fSqrMeleeBreakOffRange = 1.0e8f;
	pChar->m_pOwnAI = spAI;
	RefreshDevices(spAI);
	// The fixture's list holds the core after the local pointer is gone, which keeps the raw
	// pointer given to the caller usable until TearDown.
	m_lspCores.push_back(spAI);
	if (_ppAI)
		*_ppAI = spAI;
	return pChar;
}

void AIMeleeWorld::SetUp()
{
	AIPathWorld::SetUp();
	SetTick(100);
	m_pSelf = new CMeleeChar;
	m_pSelf->m_GUID = S()->m_NextGUID++;
	S()->Add(m_pSelf);
	m_spAI = new CAI_Core;
	m_spAI->Init(m_pSelf, S());
	MakeValid(m_spAI);
	m_pSelf->m_pOwnAI = m_spAI;
	PlaceSelf(Own());
	m_spAI->m_fSqrMeleeBreakOffRange = 1.0e8f;

	m_pTargetChar = NewAIChar(Own() + CVec3Dfp32(40.0f, 0.0f, 0.0f), 0.5f, &m_pTargetAI);
	m_pTarget = m_spAI->m_KB.AddAgent(m_pTargetChar->m_iObject, 0, 3, 0, 7);
	ASSERT_TRUE(m_pTarget);
	m_pTarget->m_Relation = 7;
	m_pTarget->m_SuspectedPos = m_pTargetChar->m_LinkedPos.GetRow(3);
	m_pSelf->m_Target = m_pTargetChar->m_iObject;
	m_pTargetChar->m_Target = m_pSelf->m_iObject;
	m_pTargetChar->m_liOpponents.push_back(m_pSelf->m_iObject);
	CAI_AgentInfo* pBack = m_pTargetAI->m_KB.AddAgent(m_pSelf->m_iObject, 0, 3, 3, 7);
	ASSERT_TRUE(pBack);
	pBack->m_Relation = 7;
	RefreshDevices(m_spAI);
}

CMeleeChar* AIMeleeWorld::AddAttacker(const CVec3Dfp32& _Pos, CAI_Core** _ppAI)
{
	CAI_Core* pAI = nullptr;
	CMeleeChar* pChar = NewAIChar(_Pos, 0.0f, &pAI);
	CAI_AgentInfo* pInfo = pAI->m_KB.AddAgent(m_pTargetChar->m_iObject, 0, 3, 0, 7);
	pInfo->m_Relation = 7;
	pInfo->m_SuspectedPos = m_pTargetChar->m_LinkedPos.GetRow(3);
	// This goes one way: the target lists the newcomer as an opponent, but its own m_Target stays
	// as it was.
	pChar->m_Target = m_pTargetChar->m_iObject;
	m_pTargetChar->m_liOpponents.push_back(pChar->m_iObject);
	CAI_AgentInfo* pBack = m_pTargetAI->m_KB.AddAgent(pChar->m_iObject, 0, 3, 3, 7);
	pBack->m_Relation = 7;
	if (_ppAI)
		*_ppAI = pAI;
	return pChar;
}
} // namespace NAITest
