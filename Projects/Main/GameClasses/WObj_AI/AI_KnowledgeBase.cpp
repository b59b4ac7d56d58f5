// The knowledge base: the records of the agents an AI met, its phenomena, alertness
// and damage history, and the questions asked of all of them.
#include "AI_KnowledgeBase.h"
#include "AICore.h"
#include "AI_EventHandler.h"

#include "WObj_Interface_AI.h"
#include "Wrpg/WRPGCore.h"

#include "Server/WServer.h"
#include "WObjCore.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

// Indexed by alertness level, so the order has to follow the level values. ParseAlertness compares
// these strings exactly, lower case included.
const char* const g_lpAlertnessNames[CAI_KnowledgeBase::NUMALERTNESS] = {"oblivious", "sleeping", "drowsy", "idle",
	"watchful", "jumpy"};
// Indexed by relation value. Entry 2, neutral, is the limit that OnSpawn and AddAgentIfRelevant
// compare with.
const char* const g_lpRelationNames[8] = {"unknown", "friendly", "neutral", "unfriendly", "hostile", "hostile_1",
	"hostile_2", "enemy"};

// The result is squared, so ranges must be squared before they are compared with it.
fp32 SqrDist(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const CVec3Dfp32 d = _a - _b;
	return d.x * d.x + d.y * d.y + d.z * d.z;
}
} // namespace

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CAI_KnowledgeBase::CAI_KnowledgeBase(CAI_Core* _pCore)
	: m_pCore(_pCore), m_lAgents(CAI_AgentInfo(0, nullptr)), m_lHostiles(-1), m_iMostImportant(-1),
	  m_LastDamageTick(-1), m_iLastAttacker(0), m_StreakStart(-1), m_NextPhenomenaPoll(-1), m_FlagWatchExpiry(0),
	  m_FlagWatchStart(-1), m_CachedValues(0), m_EvaluatedBits(0), m_Alertness(-1), m_InitialAlertness(-1),
	  m_AlertnessRangeSqr(4096.0f)
{
	// The -1 stands for no slot. GetAgentInfo dereferences the lookup without a null test and
	// leaves it to GetLive to turn such a slot down.
	m_AgentIndex.Init(-1, 10);
	CAgentIteration EmptyIteration;
	m_lIterations.Init(EmptyIteration);
}

// Members are copied one by one here and in the assignment, so a new member has to be added to
// both.
CAI_KnowledgeBase::CAI_KnowledgeBase(const CAI_KnowledgeBase& _Other)
	: m_pCore(_Other.m_pCore), m_lAgents(_Other.m_lAgents), m_AgentIndex(_Other.m_AgentIndex),
	  m_lHostiles(_Other.m_lHostiles), m_lPhenomena(_Other.m_lPhenomena), m_iMostImportant(_Other.m_iMostImportant),
	  m_lIterations(_Other.m_lIterations), m_LastDamageTick(_Other.m_LastDamageTick),
	  m_iLastAttacker(_Other.m_iLastAttacker), m_StreakStart(_Other.m_StreakStart),
	  m_NextPhenomenaPoll(_Other.m_NextPhenomenaPoll), m_FlagWatchExpiry(_Other.m_FlagWatchExpiry),
	  m_FlagWatchStart(_Other.m_FlagWatchStart), m_CachedValues(_Other.m_CachedValues),
	  m_EvaluatedBits(_Other.m_EvaluatedBits), m_Alertness(_Other.m_Alertness),
	  m_InitialAlertness(_Other.m_InitialAlertness), m_AlertnessRangeSqr(_Other.m_AlertnessRangeSqr)
{
	// The copied records still point at the other knowledge base; this points them at the new
	// owner. Otherwise their queries would run against the source, which may be gone by then.
	SetCore(m_pCore);
}

CAI_KnowledgeBase& CAI_KnowledgeBase::operator=(const CAI_KnowledgeBase& _Other)
{
	if (this == &_Other)
		return *this;
	m_pCore = _Other.m_pCore;
	m_lAgents = _Other.m_lAgents;
	m_AgentIndex = _Other.m_AgentIndex;
	m_lHostiles = _Other.m_lHostiles;
	m_lPhenomena = _Other.m_lPhenomena;
	m_iMostImportant = _Other.m_iMostImportant;
	m_lIterations = _Other.m_lIterations;
	m_LastDamageTick = _Other.m_LastDamageTick;
	m_iLastAttacker = _Other.m_iLastAttacker;
	m_StreakStart = _Other.m_StreakStart;
	m_NextPhenomenaPoll = _Other.m_NextPhenomenaPoll;
	m_FlagWatchExpiry = _Other.m_FlagWatchExpiry;
	m_FlagWatchStart = _Other.m_FlagWatchStart;
	m_CachedValues = _Other.m_CachedValues;
	m_EvaluatedBits = _Other.m_EvaluatedBits;
	m_Alertness = _Other.m_Alertness;
	m_InitialAlertness = _Other.m_InitialAlertness;
	m_AlertnessRangeSqr = _Other.m_AlertnessRangeSqr;
	SetCore(m_pCore);
	return *this;
}

CStr CAI_KnowledgeBase::GetDebugText()
{
	return m_pCore ? CStr("World knowledge: ") : CStr();
}

// Changes the owner without dropping what is known. Empty slots and the list's empty element get
// the back pointer too, since a record can later be taken from them.
void CAI_KnowledgeBase::SetCore(CAI_Core* _pCore)
{
	m_pCore = _pCore;
	for (int i = 0; i < m_lAgents.Len(); i++)
		m_lAgents.At(i).m_pKB = this;
	m_lAgents.GetEmptyRef().m_pKB = this;
}

CWorld_Server* CAI_KnowledgeBase::GetServer() const
{
	return m_pCore ? m_pCore->m_pServer : nullptr;
}

CWObject_Interface_AI* CAI_KnowledgeBase::GetCharacter() const
{
	return m_pCore ? m_pCore->m_pCharacter : nullptr;
}

// Without a server the time reads 0, so functions that store ticks test for the server first.
int CAI_KnowledgeBase::Now() const
{
	CWorld_Server* pServer = GetServer();
	return pServer ? pServer->GetGameTick() : 0;
}

// Each question owns one bit in two bytes: m_EvaluatedBits says whether it was asked since the
// last reset, m_CachedValues holds the answer. Only that bit is changed, because m_CachedValues
// also carries the flag for changed phenomena.
template <class F>
bool CAI_KnowledgeBase::CachedQuestion(uint8 _Bit, F _Compute)
{
	if (m_EvaluatedBits & _Bit)
		return (m_CachedValues & _Bit) != 0;
	// Marked before the computation, so that a question which comes round to itself gets the
	// stored value instead of recursing without end.
	m_EvaluatedBits |= _Bit;
	const bool bValue = _Compute();
	if (bValue)
		m_CachedValues |= _Bit;
	else
		m_CachedValues &= uint8(~_Bit);
	return bValue;
}

// ---------------------------------------------------------------------------------
// Spawn and refresh
// ---------------------------------------------------------------------------------
void CAI_KnowledgeBase::OnSpawn()
{
	if (!m_pCore || !m_pCore->IsValid(false) || !GetServer())
		return;
	// A level set before the spawn is kept; watchful is the start for an AI that was given none.
	if (m_Alertness == -1)
	{
		m_Alertness = ALERTNESS_WATCHFUL;
		m_InitialAlertness = ALERTNESS_WATCHFUL;
	}
	CAI_WorldContext* pContext = m_pCore->GetWorldContext();
	CWorld_Server* pServer = GetServer();
	// The prune tick is shared through the world context, so one AI cleans the list for all of
	// them. After a prune at tick 500 the next comes at 601 at the earliest.
	if (pContext->m_AllAIsPruneTick + 100 < Now())
	{
		pContext->m_AllAIsPruneTick = Now();
		const CAI_IDList& lAIs = pContext->GetAllAIs(pServer);
		for (int i = 0; i < lAIs.Len(); i++)
			if (lAIs.IsValid(i) && !m_pCore->IsValidAgent(lAIs.Get(i)))
				pContext->m_lAllAIs.Remove(i);
	}
	const int iOwn = m_pCore->m_pCharacter->m_iObject;
	pContext->RegisterAI(pServer, iOwn);
	// Taken by value, unlike the list above, so that changes to the shared list while agents are
	// added do not disturb the loop.
	const CAI_IDList lAIs = pContext->GetAllAIs(pServer);
	for (int i = 0; i < lAIs.Len(); i++)
	{
		const int iObj = lAIs.Get(i);
		if (!lAIs.IsValid(i) || iObj == iOwn)
			continue;
		// Players and characters above neutral get a record at spawn, before they are met; the
		// others are left out here.
		if (m_pCore->IsPlayer(iObj) || GetDefaultRelation(iObj) > 2)
		{
			m_EvaluatedBits &= uint8(~CACHED_ISPLAYERALLY);
			AddAgent(iObj);
		}
	}
}

void CAI_KnowledgeBase::EmptyAgentSlot(int _iSlot)
{
	const int iObj = m_lAgents.Get(_iSlot).m_iObject;
	// The key must be read before the slot is emptied, as the record is the only place here that
	// names it.
	if (iObj)
		m_AgentIndex.Remove(iObj);
	// The slot may hold a record already emptied by its own refresh (object 0).
	m_lAgents.Remove(_iSlot);
	// The emptied slot needs its back pointer again, as SetCore gives to the other slots.
	m_lAgents.At(_iSlot).m_pKB = this;
	// The hostile list stores slot numbers, not objects. Left in, the number would mark whichever
	// agent takes the slot next as hostile.
	const int iHostile = m_lHostiles.Find(_iSlot);
	if (iHostile >= 0)
		m_lHostiles.Remove(iHostile);
}

void CAI_KnowledgeBase::OnRefresh()
{
	if (!m_pCore || !m_pCore->IsValid(false) || !GetServer())
		return;
	// The answers of the last refresh are thrown away, except the one about the player's side,
	// which is dropped where new players or hostile agents are added.
	m_EvaluatedBits &= CACHED_ISPLAYERALLY;
	const int Now_ = Now();
	CWObject_Interface_AI* pChar = GetCharacter();

	// The flag is followed only while IsAnimFlagHeld was asked recently. A single refresh without
	// the flag restarts the held time.
	if (m_FlagWatchExpiry >= Now_)
	{
		if (!(pChar->AI_GetStateFlags() & 0x20))
			m_FlagWatchStart = -1;
		else if (m_FlagWatchStart == -1)
			m_FlagWatchStart = Now_;
	}

	const int t = m_pCore->m_iAITick;
	if (t % 20 == 0)
	{
		RestoreAlertness();
		// A streak of damage ends after 40 ticks without a hit. A new one is dated from the latest
		// hit and not from this poll, which runs on each twentieth AI tick.
		if (!WasHurt(40))
			m_StreakStart = -1;
		else if (m_StreakStart == -1)
			m_StreakStart = m_LastDamageTick;
	}

	for (int i = 0; i < m_lAgents.Len(); i++)
	{
		if (!m_lAgents.IsValid(i))
			continue;
		// Kept from before the refresh, which may empty the record and so lose the object number.
		// EmptyAgentSlot would then find 0 and leave the index entry behind, hence the explicit
		// removal below.
		const int iObj = m_lAgents.Get(i).m_iObject;
		m_lAgents.At(i).OnRefresh();
		// The refresh may have added records and so moved the list.
		if (m_lAgents.Get(i).m_iObject == 0)
		{
			m_AgentIndex.Remove(iObj);
			EmptyAgentSlot(i);
		}
	}

	CWorld_Server* pServer = GetServer();
	for (int i = 0; i < m_lPhenomena.Len(); i++)
	{
		CAI_Phenomenon* pPhenomenon = m_lPhenomena.GetLive(i);
		if (!pPhenomenon)
			continue;
		// A clue about an object whose index now names another object goes.
		if (pPhenomenon->IsStale(pServer))
		{
			RemovePhenomenon(i);
			continue;
		}
		// Expiry can empty the entry in place. The slot is then still passed to RemovePhenomenon,
		// so that m_iMostImportant lets go of it and the ranking is redone.
		pPhenomenon->OnExpire(pServer, false);
		if (!m_lPhenomena.IsValid(i))
		{
			RemovePhenomenon(i);
			continue;
		}
		// A clue up to the level of a disturbance has served its purpose once the agent behind it
		// is known better than merely detected.
		if (t % 20 == 0 && pPhenomenon->m_Kind <= CAI_Phenomenon::DISTURBANCE && pPhenomenon->m_iObject > 0)
		{
			CAI_AgentInfo* pInfo = GetAgentInfo(pPhenomenon->m_iObject);
			if (pInfo && pInfo->m_Awareness > CAI_AgentInfo::AWARENESS_DETECT)
				RemovePhenomenon(i);
		}
	}
}

// ---------------------------------------------------------------------------------
// Agents
// ---------------------------------------------------------------------------------
CAI_AgentInfo* CAI_KnowledgeBase::AddAgent(int _iObject, uint16 _CachedValues, int _Awareness, int _AwarenessOfMe,
	int _Relation)
{
	if (!m_pCore || !GetServer() || !m_pCore->IsValidAgent(_iObject))
		return nullptr;
	// A known agent is returned as it stands; the values passed in apply to a new record only.
	if (CAI_AgentInfo* pOld = GetAgentInfo(_iObject))
		return pOld;

	CAI_AgentInfo Info(_iObject, this);
	// With every bit marked as evaluated, the record starts from the caller's cached answers
	// instead of computing its own.
	Info.m_Evaluated = 0xFFFF;
	Info.m_Cached = _CachedValues;
	Info.m_Awareness = int8(_Awareness);
	Info.m_PendingAwareness = -1;
	Info.m_AwarenessTick = Now();
	Info.m_AwarenessOfMe = int8(_AwarenessOfMe);
	Info.m_bSurprised = 0;
	Info.m_Relation = int8(_Relation);
	// Applies only when the caller gave no relation; an explicit one is not overruled by the
	// teams.
	if (_Relation < 1 && GetDefaultRelation(_iObject) == CAI_AgentInfo::RELATION_FRIENDLY)
	{
		// Friends are known at once.
		Info.m_Relation = CAI_AgentInfo::RELATION_FRIENDLY;
		if (Info.m_Awareness < 1)
			Info.m_Awareness = CAI_AgentInfo::AWARENESS_SPOT;
	}

	const int iSlot = m_lAgents.Add(Info);
	if (iSlot < 0)
		return nullptr;
	// An entry left for this object is overwritten, so the index leads to the new slot.
	if (int* piSlot = m_AgentIndex.Find(_iObject))
		*piSlot = iSlot;
	else
		m_AgentIndex.Set(_iObject, iSlot);
	// The pointer goes into the list and holds only until records are added. Callers that raise
	// events in between have to look the agent up again.
	CAI_AgentInfo* pInfo = &m_lAgents.At(iSlot);
	if (IsHostileCandidate(*pInfo))
		m_lHostiles.Add(iSlot);
	return pInfo;
}

// A player counts even when neutral, as long as the teams do not call him friendly; anyone else
// must be attacking or rated above unfriendly.
bool CAI_KnowledgeBase::IsHostileCandidate(CAI_AgentInfo& _Info)
{
	if (_Info.MatchesQueries(CAI_AgentInfo::ISATTACKING) || _Info.m_Relation > CAI_AgentInfo::RELATION_UNFRIENDLY)
		return true;
	return m_pCore && m_pCore->IsPlayer(_Info.m_iObject) &&
		   GetDefaultRelation(_Info.m_iObject) != CAI_AgentInfo::RELATION_FRIENDLY;
}

CAI_AgentInfo* CAI_KnowledgeBase::AddAgentIfRelevant(int _iObject, bool _bRegister)
{
	if (!m_pCore || !GetServer())
		return nullptr;
	// Registration comes before the relevance test, so a character this AI does not care about
	// still becomes known to the shared list.
	if (_bRegister)
		m_pCore->GetWorldContext()->RegisterAI(GetServer(), _iObject);
	if (!m_pCore->IsPlayer(_iObject) && GetDefaultRelation(_iObject) <= 2)
		return nullptr;
	CAI_AgentInfo* pInfo = AddAgent(_iObject);
	// The new agent may be a player, so the question of being on the player's side is asked
	// afresh.
	if (pInfo)
		m_EvaluatedBits &= uint8(~CACHED_ISPLAYERALLY);
	return pInfo;
}

// A lookup can change the list: a record whose object number now names someone else is emptied on
// the spot. The slot is reported only on success and is -1 otherwise.
CAI_AgentInfo* CAI_KnowledgeBase::GetAgentInfo(int _iObject, int* _piSlot)
{
	if (_piSlot)
		*_piSlot = -1;
	if (_iObject <= 0)
		return nullptr;
	const int iSlot = *m_AgentIndex.Get(_iObject);
	CAI_AgentInfo* pInfo = m_lAgents.GetLive(iSlot);
	// The record must name the object asked for, since a slot may have been given to another
	// agent.
	if (!pInfo || pInfo->m_iObject != _iObject)
		return nullptr;
	if (pInfo->IsStale())
	{
		// The index names a new object: what was known of the old one is dropped.
		EmptyAgentSlot(iSlot);
		return nullptr;
	}
	if (_piSlot)
		*_piSlot = iSlot;
	return pInfo;
}

// The loops over all agents go through here, so they skip empty slots and clear out stale records
// as they pass.
CAI_AgentInfo* CAI_KnowledgeBase::GetAgentInfoByIndex(int _iSlot)
{
	CAI_AgentInfo* pInfo = m_lAgents.GetLive(_iSlot);
	if (pInfo && pInfo->IsStale())
	{
		EmptyAgentSlot(_iSlot);
		return nullptr;
	}
	return pInfo;
}

// Forgets the attacker once its record is gone, so a later call does not search for it again.
CAI_AgentInfo* CAI_KnowledgeBase::GetLastAttacker()
{
	CAI_AgentInfo* pInfo = GetAgentInfo(m_iLastAttacker);
	if (!pInfo)
		m_iLastAttacker = 0;
	return pInfo;
}

// Matches are appended; the list is not cleared, and the return value counts only the agents added
// by this call.
int CAI_KnowledgeBase::FindAllAgents(const CAI_AgentCriteria& _Criteria, TList_Vector<CWObject_Interface_AI*>* _plAgents)
{
	if (!_plAgents || !GetServer() || !m_pCore)
		return 0;
	int n = 0;
	for (int i = 0; i < m_lAgents.Len(); i++)
	{
		CAI_AgentInfo* pInfo = GetAgentInfoByIndex(i);
		if (!pInfo || !pInfo->Matches(_Criteria))
			continue;
		// A record may match although its character is no longer a valid agent; such records are
		// passed over.
		if (CWObject_Interface_AI* pAgent = m_pCore->IsValidAgent(pInfo->m_iObject))
		{
			_plAgents->Add(pAgent);
			n++;
		}
	}
	return n;
}

// Returns the first match in slot order, which says nothing about distance or importance.
CWObject_Interface_AI* CAI_KnowledgeBase::FindAgent(const CAI_AgentCriteria& _Criteria)
{
	if (!GetServer() || !m_pCore)
		return nullptr;
	for (int i = 0; i < m_lAgents.Len(); i++)
	{
		CAI_AgentInfo* pInfo = GetAgentInfoByIndex(i);
		if (pInfo && pInfo->Matches(_Criteria))
			if (CWObject_Interface_AI* pAgent = m_pCore->IsValidAgent(pInfo->m_iObject))
				return pAgent;
	}
	return nullptr;
}

// ---------------------------------------------------------------------------------
// Relations and senses
// ---------------------------------------------------------------------------------
int CAI_KnowledgeBase::GetDefaultRelation(int _iObject)
{
	CWorld_Server* pServer = GetServer();
	CWObject_Interface_AI* pChar = GetCharacter();
	// The -1 lies below every named relation, so callers comparing with neutral treat the object
	// as irrelevant.
	if (!pServer || !pChar)
		return -1;
	const int iChar = pChar->m_iObject;
	// The relation is not stored on the character: each of its teams is asked how it stands to the
	// object.
	const int nTeams = int(pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_GETNUMTEAMS), iChar));
	int Highest = -1;
	bool bFriend = false;
	for (int i = 0; i < nTeams; i++)
	{
		const int iTeam = int(pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_GETTEAM, i), iChar));
		if (!iTeam)
			continue;
		const int r = int(pServer->Message_SendToObject(CWObject_Message(OBJMSG_TEAM_GETRELATION, _iObject), iTeam));
		Highest = std::max(Highest, r);
		bFriend |= (r == CAI_AgentInfo::RELATION_FRIENDLY);
	}
	// Reached when the character has no team or none gave a relation.
	if (Highest == -1)
		return CAI_AgentInfo::RELATION_NEUTRAL;
	// The worst relation wins, except that a friendly team outweighs a neutral one. Friendly with
	// neutral gives friendly; friendly with unfriendly gives unfriendly.
	if (bFriend && Highest < CAI_AgentInfo::RELATION_UNFRIENDLY)
		return CAI_AgentInfo::RELATION_FRIENDLY;
	return Highest;
}

int CAI_KnowledgeBase::GetAgentOffence(int _iObject)
{
	CWObject_Interface_AI* pAgent = m_pCore ? m_pCore->IsValidAgent(_iObject) : nullptr;
	if (!pAgent)
		return 0;
	int o = int(GetServer()->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_GETOFFENCE), _iObject));
	// A remembered fight about this object lifts a lower offence to 10; a higher one makes the
	// search needless.
	if (o < 10)
		for (int i = 0; i < m_lPhenomena.Len(); i++)
		{
			const CAI_Phenomenon* pPhenomenon = m_lPhenomena.GetLive(i);
			if (pPhenomenon && pPhenomenon->m_Kind == CAI_Phenomenon::FIGHT && pPhenomenon->m_iObject == _iObject)
			{
				o = 10;
				break;
			}
		}
	// A negative offence becomes 0 once the agent has something in hand item 0.
	if (o < 0 && pAgent->AI_GetRPGItem(0))
		o = 0;
	return o;
}

fp32 CAI_KnowledgeBase::GetNoiseHeard(CWObject_Interface_AI* _pAgent)
{
	CWObject_Interface_AI* pChar = GetCharacter();
	if (!_pAgent || !pChar)
		return 0.0f;
	const fp32 n = _pAgent->AI_GetNoise();
	const fp32 m = pChar->AI_GetNoise();
	// The listener's own noise masks what it hears, but only above 1. With the agent at 3 and the
	// listener at 2, the mask is 1.5 and 1.5 is left before the hearing factor.
	const fp32 Heard = std::max(0.0f, n - ((m > 1.0f) ? (m - 1.0f) * 0.5f + 1.0f : 0.0f));
	return Heard * GetHearingFactor();
}

fp32 CAI_KnowledgeBase::GetAgentVisibility(CWObject_Interface_AI* _pAgent)
{
	CWObject_Interface_AI* pChar = GetCharacter();
	if (!_pAgent || !pChar)
		return 0.0f;
	const fp32 Moved = SqrDist(pChar->m_LinkedPos.GetRow(3), pChar->m_LastPos.GetRow(3));
	// The limits are squared distances between the last and the present position: under 1 unit the
	// character sees fully, under 4 units at 0.75, faster at half.
	const fp32 Movement = (Moved < 1.0f) ? 1.0f : (Moved < 16.0f) ? 0.75f : 0.5f;
	return _pAgent->AI_GetVisibility() * Movement * GetSightFactor();
}

fp32 CAI_KnowledgeBase::GetSightFactor() const
{
	// Below drowsy nothing is seen, and that includes a level not set yet.
	return (m_Alertness >= ALERTNESS_IDLE) ? 1.0f : (m_Alertness == ALERTNESS_DROWSY) ? 0.5f : 0.0f;
}

fp32 CAI_KnowledgeBase::GetHearingFactor() const
{
	switch (m_Alertness)
	{
	// A sleeper is blind but still hears at half strength, so noise is what can reach it.
	case ALERTNESS_SLEEPING: return 0.5f;
	case ALERTNESS_DROWSY: return 0.75f;
	case -1:
	case ALERTNESS_OBLIVIOUS: return 0.0f;
	default: return 1.0f;
	}
}

int CAI_KnowledgeBase::GetReactionDelay(int _Awareness) const
{
	if (!m_pCore)
		return 0;
	const int R = m_pCore->m_iReaction;
	// The delay grows with m_iReaction: at 3, a sleeper takes 150. A drowsy AI delays from
	// awareness 1 and an idle one from 2, while the livelier levels react at once.
	switch (m_Alertness)
	{
	case ALERTNESS_OBLIVIOUS: return 100 * R;
	case ALERTNESS_SLEEPING: return 50 * R;
	case ALERTNESS_DROWSY: return (_Awareness > 0) ? 20 * R : 0;
	case ALERTNESS_IDLE: return (_Awareness > 1) ? 10 * R : 0;
	default: return 0;
	}
}

// ---------------------------------------------------------------------------------
// Alertness
// ---------------------------------------------------------------------------------
void CAI_KnowledgeBase::SetAlertness(int _Level, bool _bInitialToo)
{
	// A level out of range is ignored, which keeps m_Alertness usable as an index into the names.
	if (_Level < 0 || _Level >= NUMALERTNESS)
		return;
	m_Alertness = int8(_Level);
	if (_bInitialToo)
		m_InitialAlertness = int8(_Level);
}

// An unknown name changes nothing.
void CAI_KnowledgeBase::ParseAlertness(const CStr& _Name, bool _bInitialToo)
{
	for (int i = 0; i < NUMALERTNESS; i++)
		if (_Name == g_lpAlertnessNames[i])
		{
			SetAlertness(i, _bInitialToo);
			return;
		}
}

void CAI_KnowledgeBase::RestoreAlertness()
{
	// Only lowers alertness. An AI already at or below its initial level is left alone.
	if (!GetServer() || m_InitialAlertness >= m_Alertness)
		return;
	const CAI_Phenomenon* pImportant = m_lPhenomena.GetLive(m_iMostImportant);
	// A clue graver than an anomaly, or an enemy in view, keeps the raised level; the next poll
	// tries again.
	if ((pImportant && pImportant->m_Kind > CAI_Phenomenon::ANOMALY) || OnSpotEnemies())
		return;
	// Fails while no initial level was set, so the present one then stays.
	if (m_InitialAlertness >= 0 && m_InitialAlertness < NUMALERTNESS)
		m_Alertness = m_InitialAlertness;
}

const char* CAI_KnowledgeBase::GetAlertnessName(int _Level)
{
	return (_Level >= 0 && _Level < NUMALERTNESS) ? g_lpAlertnessNames[_Level] : nullptr;
}

const char* CAI_KnowledgeBase::GetRelationName(int _Relation)
{
	return (_Relation >= 0 && _Relation < 8) ? g_lpRelationNames[_Relation] : nullptr;
}

// ---------------------------------------------------------------------------------
// Damage
// ---------------------------------------------------------------------------------
void CAI_KnowledgeBase::OnTakeDamage(int _iAttacker)
{
	if (!m_pCore || !GetServer() || !GetCharacter())
		return;
	// Noted before the attacker is examined, so damage without a valid attacker counts for WasHurt
	// as well.
	m_LastDamageTick = Now();
	if (!m_pCore->IsValidAgent(_iAttacker))
		return;
	CAI_AgentInfo* pInfo = GetAgentInfo(_iAttacker);
	// A friend without a record is not added for a stray hit, and one with a record is not turned
	// into an enemy below.
	if (!pInfo && GetDefaultRelation(_iAttacker) != CAI_AgentInfo::RELATION_FRIENDLY)
		pInfo = AddAgent(_iAttacker);
	if (pInfo && pInfo->GetCurRelation() != CAI_AgentInfo::RELATION_FRIENDLY)
	{
		pInfo->SetRelation(CAI_AgentInfo::RELATION_ENEMY);
		// Both bits are set, so IsAttacking answers yes from the cache without computing it.
		pInfo->m_Evaluated |= CAI_AgentInfo::ISATTACKING;
		pInfo->m_Cached |= CAI_AgentInfo::ISATTACKING;
		m_pCore->m_Events.RaiseEvent(CAI_EventHandler::ON_ATTACKED, _iAttacker);
		// The event's reactions may have added records: the record is looked up again.
		pInfo = GetAgentInfo(_iAttacker);
		if (pInfo)
		{
			// Must be read before the awareness is raised, or an attacker unseen until now would
			// pass as already placed.
			const bool bUnplaced = pInfo->m_Awareness < CAI_AgentInfo::AWARENESS_SPOT || pInfo->m_Uncertainty == FLT_MAX;
			if (pInfo->m_Awareness < CAI_AgentInfo::AWARENESS_SPOT)
				pInfo->SetAwareness(CAI_AgentInfo::AWARENESS_SPOT);
			pInfo->PlaceAttacker(m_pCore->m_iReasoning, bUnplaced);
		}
		m_iLastAttacker = int16(_iAttacker);
	}
	// Also reached after a hit by a friend; only an invalid attacker returns earlier.
	m_pCore->m_DeviceSound.SetPlayedOnce(CAI_Device_Sound::DETECT, true);
}

bool CAI_KnowledgeBase::WasHurt(int _Ticks)
{
	if (m_LastDamageTick == -1 || !m_pCore || !GetServer())
		return false;
	// With -1 the question is whether there was any damage at all.
	if (_Ticks == -1)
		return true;
	// The end is exclusive: hurt at tick 100, WasHurt(40) holds through tick 139.
	return Now() < m_LastDamageTick + _Ticks;
}

int CAI_KnowledgeBase::GetTicksSinceHurt()
{
	return (m_LastDamageTick == -1) ? -1 : Now() - m_LastDamageTick;
}

// Reads 0 outside a streak. OnRefresh sets the start at its polls, so a fresh hit shows up here
// only after the next one.
int CAI_KnowledgeBase::GetTicksUnderFire()
{
	return (m_StreakStart == -1) ? 0 : Now() - m_StreakStart;
}

// The flag is not tracked until somebody asks. The first call starts the watch and answers false;
// later calls must come within _Ticks + 20 ticks, or the watch lapses and starts over.
bool CAI_KnowledgeBase::IsAnimFlagHeld(int _Ticks)
{
	if (!GetServer() || !GetCharacter())
		return false;
	const int Now_ = Now();
	// Read before the expiry is moved on in the next line, which would hide the lapse.
	const bool bLapsed = m_FlagWatchExpiry < Now_;
	m_FlagWatchExpiry = Now_ + _Ticks + 20;
	if (bLapsed)
	{
		m_FlagWatchStart = (GetCharacter()->AI_GetStateFlags() & 0x20) ? Now_ : -1;
		return false;
	}
	// Asked with 10 at tick 100 while the flag is up, the watch runs to 130, and asking at 110
	// gives true if the flag stayed up.
	return m_FlagWatchStart != -1 && Now_ - m_FlagWatchStart >= _Ticks;
}

// ---------------------------------------------------------------------------------
// Relayed knowledge
// ---------------------------------------------------------------------------------
void CAI_KnowledgeBase::OnInfo(int _iAgent, int _iInformer, int _Level, int _Relation)
{
	CWObject_Interface_AI* pChar = GetCharacter();
	if (!GetServer() || !pChar)
		return;
	const int iOwn = pChar->m_iObject;
	// News about oneself from oneself is dropped.
	if (_iAgent == iOwn && _iInformer == iOwn)
		return;
	CAI_AgentInfo* pInfo = nullptr;
	if (m_pCore->IsValidAgent(_iAgent))
	{
		pInfo = GetAgentInfo(_iAgent);
		if (!pInfo)
			pInfo = AddAgent(_iAgent);
	}
	// News above level 1 wakes the AI up even when no valid agent stands behind it.
	if (_Level > 1 && m_Alertness < ALERTNESS_WATCHFUL)
		m_Alertness = ALERTNESS_WATCHFUL;

	if (pInfo && pInfo->GetAgent())
	{
		const CAI_AgentInfo* pInformer = GetAgentInfo(_iInformer);
		const bool bFriend = (pInformer && pInformer->m_Relation == CAI_AgentInfo::RELATION_FRIENDLY) ||
							 GetDefaultRelation(_iInformer) == CAI_AgentInfo::RELATION_FRIENDLY;
		// The informer's lookup may have emptied a slot, so the record is fetched again before it
		// is written to.
		pInfo = GetAgentInfo(_iAgent);
		if (!pInfo)
			return;
		// Only a friend's word changes the relation, and only towards a higher value.
		if (bFriend && _Relation > 0 && pInfo->GetCurRelation() < _Relation)
			pInfo->SetRelation(_Relation);
		switch (_Level)
		{
		case 1:
			// A hint lifts an unnoticed agent to detected. For one already spotted it only caps
			// the uncertainty, and better awareness is left as it is.
			if (pInfo->m_Awareness < CAI_AgentInfo::AWARENESS_DETECT)
				pInfo->SetAwareness(CAI_AgentInfo::AWARENESS_DETECT);
			else if (pInfo->m_Awareness == CAI_AgentInfo::AWARENESS_SPOT)
				pInfo->LimitUncertainty(2000.0f);
			break;
		case 2:
		{
			// For level 2 the informer's own record of the agent is read, from the informer's
			// knowledge base.
			CAI_Core* pInformerAI = m_pCore->GetAI(_iInformer);
			CAI_AgentInfo* pTheirs = pInformerAI ? pInformerAI->m_KB.GetAgentInfo(_iAgent) : nullptr;
			if (pInfo->m_Awareness < CAI_AgentInfo::AWARENESS_SPOT)
			{
				pInfo->SetAwareness(CAI_AgentInfo::AWARENESS_SPOT);
				if (pTheirs)
				{
					fp32 F = 0.0f;
					const fp32 Distance = std::sqrt(m_pCore->SqrDistanceToAgent(pInfo->GetAgent()));
					// A roll of 0 gives 10. Otherwise the informer's uncertainty is divided by the
					// distance, and within 48 units F stays 0. An uncertainty of 300 at distance
					// 100 gives 3.
					if (CAI_Core::SkillRoll(fp32(m_pCore->m_iReasoning), 1.0f) == 0)
						F = 10.0f;
					else if (Distance > 48.0f)
						F = pTheirs->m_Uncertainty / Distance;
					pInfo->SetUncertainty(F);
					// The cap follows what the informer knew: 300 gives 500, and from 1800 on it
					// stays at 2000.
					pInfo->LimitUncertainty(std::min(2000.0f, pTheirs->m_Uncertainty + 200.0f));
				}
			}
			else if (!pTheirs)
				pInfo->LimitUncertainty(2000.0f);
			break;
		}
		// The strongest level removes all uncertainty, whatever was known before.
		case 3:
			if (pInfo->m_Awareness >= CAI_AgentInfo::AWARENESS_SPOT)
				pInfo->ScaleUncertainty(0.0f);
			else
			{
				pInfo->SetAwareness(CAI_AgentInfo::AWARENESS_SPOT);
				pInfo->SetUncertainty(0.0f);
			}
			break;
		default: break;
		}
		return;
	}

	// Without a usable agent the news survives as a disturbance around the subject, or around the
	// informer when no subject was named. Level 2 lasts 400 ticks; level 0 leaves nothing.
	const int iSubject = _iAgent ? _iAgent : _iInformer;
	if (iSubject && _Level * 200 > 0)
		NotePhenomenon(CAI_Phenomenon::DISTURBANCE, iSubject, _Level * 200);
}

// ---------------------------------------------------------------------------------
// Cached questions
// ---------------------------------------------------------------------------------
bool CAI_KnowledgeBase::IsUsingWeapon()
{
	CWObject_Interface_AI* pChar = GetCharacter();
	// Tested outside the cached part, so a question that could not be answered is not stored as a
	// no.
	if (!pChar || !GetServer())
		return false;
	return CachedQuestion(CACHED_ISUSINGWEAPON, [&] { return pChar->AI_IsUsingWeapon(); });
}

bool CAI_KnowledgeBase::IsPlayerAlly()
{
	CWorld_Server* pServer = GetServer();
	if (!pServer || !GetCharacter())
		return false;
	return CachedQuestion(CACHED_ISPLAYERALLY, [&] {
		// The old answer may be several refreshes old, so it is cleared first; a nested ask then
		// reads no.
		m_CachedValues &= uint8(~CACHED_ISPLAYERALLY);
		for (int i = 0; i < pServer->Player_GetNum(); i++)
		{
			const int iPlayer = pServer->Player_GetObjectIndex(i);
			if (iPlayer > 0 && GetDefaultRelation(iPlayer) == CAI_AgentInfo::RELATION_FRIENDLY)
				return true;
		}
		return false;
	});
}

// One agent targeting this character is enough; distance is not tested here.
bool CAI_KnowledgeBase::IsInMelee()
{
	if (!GetServer() || !GetCharacter())
		return false;
	return CachedQuestion(CACHED_ISINMELEE, [&] {
		for (int i = 0; i < m_lAgents.Len(); i++)
			if (CAI_AgentInfo* pInfo = GetAgentInfoByIndex(i))
				if (pInfo->IsTargetingMe())
					return true;
		return false;
	});
}

bool CAI_KnowledgeBase::OnSpotEnemies()
{
	if (!GetServer() || !GetCharacter())
		return false;
	return CachedQuestion(CACHED_ONSPOTENEMIES, [&] {
		// Called for its effect, not its result: it takes in shared phenomena, and the events this
		// raises may change the agents examined below.
		GetPhenomenon();
		for (int i = 0; i < m_lAgents.Len(); i++)
			if (CAI_AgentInfo* pInfo = GetAgentInfoByIndex(i))
				if (pInfo->GetCurRelation() > CAI_AgentInfo::RELATION_HOSTILE_2 &&
					pInfo->GetCurAwareness() > CAI_AgentInfo::AWARENESS_DETECT)
					return true;
		return false;
	});
}

bool CAI_KnowledgeBase::IsAttacked()
{
	if (!GetServer() || !GetCharacter())
		return false;
	return CachedQuestion(CACHED_ISATTACKED, [&] {
		for (int i = 0; i < m_lAgents.Len(); i++)
			if (CAI_AgentInfo* pInfo = GetAgentInfoByIndex(i))
				if (pInfo->IsAttacking())
					return true;
		return false;
	});
}

// ---------------------------------------------------------------------------------
// Phenomena
// ---------------------------------------------------------------------------------
void CAI_KnowledgeBase::AddPhenomenon(const CAI_Phenomenon& _Phenomenon, int _iSlot)
{
	// Slot -1 is never valid and so means append.
	if (m_lPhenomena.IsValid(_iSlot))
		m_lPhenomena.At(_iSlot) = _Phenomenon;
	else
		m_lPhenomena.Add(_Phenomenon);
	// Tells GetPhenomenon to rank again. OnRefresh does not clear this bit, so the request waits
	// until the ranking is done.
	m_CachedValues |= CACHED_PHENOMENACHANGED;
	if (!m_pCore)
		return;
	// Raised after storing, so reactions find the phenomenon. They may also change the list, which
	// is why callers fetch their pointer again afterwards.
	switch (_Phenomenon.m_Kind)
	{
	case CAI_Phenomenon::ANOMALY: m_pCore->m_Events.RaiseEvent(CAI_EventHandler::ON_NOTICE_ANOMALY, _Phenomenon.m_iObject); break;
	case CAI_Phenomenon::DISTURBANCE:
		m_pCore->m_Events.RaiseEvent(CAI_EventHandler::ON_DETECT_DISTURBANCE, _Phenomenon.m_iObject);
		break;
	case CAI_Phenomenon::FIGHT: m_pCore->m_Events.RaiseEvent(CAI_EventHandler::ON_SPOT_FIGHT, _Phenomenon.m_iObject); break;
	default: break;
	}
}

void CAI_KnowledgeBase::RemovePhenomenon(int _iSlot)
{
	m_lPhenomena.Remove(_iSlot);
	// A slot number left here would point at whatever phenomenon fills the slot next.
	if (m_iMostImportant == _iSlot)
		m_iMostImportant = -1;
	m_CachedValues |= CACHED_PHENOMENACHANGED;
}

CAI_Phenomenon* CAI_KnowledgeBase::NotePhenomenon(int _Kind, int _iObject, int _Duration)
{
	CWorld_Server* pServer = GetServer();
	if (!pServer)
		return nullptr;
	// An expiry of -1 means it does not run out.
	const int Expiry = (_Duration == -1) ? -1 : Now() + _Duration;
	const CAI_Phenomenon New(pServer, _Kind, _iObject, Expiry, false);
	int iSlot = -1;
	for (int i = 0; i < m_lPhenomena.Len() && iSlot < 0; i++)
	{
		CAI_Phenomenon* pOld = m_lPhenomena.GetLive(i);
		if (!pOld || !(*pOld == New))
			continue;
		// An equal entry about a vanished object is cleared instead of being extended, and the
		// search goes on.
		if (pOld->IsStale(pServer))
			RemovePhenomenon(i);
		else
			iSlot = i;
	}
	if (iSlot < 0)
	{
		AddPhenomenon(New, -1);
		const int iNew = m_lPhenomena.Find(New);
		return m_lPhenomena.GetLive(iNew);
	}
	// Saved first, because replacing the entry overwrites its expiry.
	const int OldExpiry = m_lPhenomena.Get(iSlot).m_Expiry;
	// Only a graver kind replaces the entry and is announced; a repeat of the same kind just
	// adjusts the time.
	if (m_lPhenomena.Get(iSlot).m_Kind < _Kind)
		AddPhenomenon(New, iSlot);
	CAI_Phenomenon* pStored = m_lPhenomena.GetLive(iSlot);
	if (!pStored)
		return nullptr;
	// The longer life wins: old 500 with new 300 keeps 500, and -1 on either side makes it
	// lasting.
	if (OldExpiry == -1)
		pStored->m_Expiry = -1;
	else if (Expiry != -1 && OldExpiry >= Expiry)
		pStored->m_Expiry = OldExpiry;
	else
		pStored->m_Expiry = Expiry;
	return pStored;
}

CAI_Phenomenon* CAI_KnowledgeBase::NotePhenomenonAt(int _Kind, const CVec3Dfp32& _Pos, int _Duration)
{
	CWorld_Server* pServer = GetServer();
	if (!pServer)
		return nullptr;
	const int Expiry = (_Duration == -1) ? -1 : Now() + _Duration;
	const CAI_Phenomenon New(pServer, _Kind, _Pos, Expiry, false);
	// Read before the add, which fills this slot. Clues tied to a place are not merged with
	// earlier ones, and a reaction may already have removed the new one, giving null.
	const int iFirstFree = m_lPhenomena.GetFirstFree();
	AddPhenomenon(New, -1);
	return m_lPhenomena.GetLive(iFirstFree);
}

void CAI_KnowledgeBase::RemovePhenomenaOf(int _iObject)
{
	for (int i = 0; i < m_lPhenomena.Len(); i++)
	{
		const CAI_Phenomenon* pPhenomenon = m_lPhenomena.GetLive(i);
		if (pPhenomenon && pPhenomenon->m_iObject == _iObject)
			RemovePhenomenon(i);
	}
}

CAI_Phenomenon* CAI_KnowledgeBase::FindPhenomenon(int _iObject)
{
	// Clues tied to a place carry object 0, so they cannot be found this way.
	if (_iObject <= 0)
		return nullptr;
	for (int i = 0; i < m_lPhenomena.Len(); i++)
	{
		CAI_Phenomenon* pPhenomenon = m_lPhenomena.GetLive(i);
		if (!pPhenomenon || pPhenomenon->m_iObject != _iObject)
			continue;
		if (pPhenomenon->IsStale(GetServer()))
		{
			RemovePhenomenon(i);
			continue;
		}
		return pPhenomenon;
	}
	return nullptr;
}

CAI_Phenomenon* CAI_KnowledgeBase::FindPhenomenonLike(const CAI_Phenomenon& _Global)
{
	if (_Global.IsEmpty())
		return nullptr;
	for (int i = 0; i < m_lPhenomena.Len(); i++)
	{
		CAI_Phenomenon* pPhenomenon = m_lPhenomena.GetLive(i);
		if (pPhenomenon && *pPhenomenon == _Global)
			return pPhenomenon;
	}
	return nullptr;
}

CAI_Phenomenon* CAI_KnowledgeBase::GetPhenomenon()
{
	CWorld_Server* pServer = GetServer();
	if (!m_pCore || !pServer)
		return nullptr;
	const int Now_ = Now();
	// Shared phenomena are read at intervals: after a poll at tick 100 the next comes at 121.
	if (m_NextPhenomenaPoll < Now_)
	{
		m_NextPhenomenaPoll = Now_ + 20;
		CAI_WorldContext* pContext = m_pCore->GetWorldContext();
		auto& lGlobals = pContext->m_lGlobalPhenomena;
		for (int i = 0; i < lGlobals.Len(); i++)
		{
			CAI_Phenomenon_Global* pGlobal = lGlobals.GetLive(i);
			if (!pGlobal)
				continue;
			// A global clue about an object whose index now names another object goes
			// without being announced: the object it spoke of no longer exists.
			if (pGlobal->IsStale(pServer))
			{
				// Removal acts on the list of the world context, so the entry is gone for the
				// other AIs too.
				lGlobals.Remove(i);
				continue;
			}
			pGlobal->OnExpire(pServer, false);
			// The announcement may have changed the list.
			pGlobal = &lGlobals.At(i);
			if (pGlobal->IsEmpty())
				lGlobals.Remove(i);
			else
			{
				// Copied, because taking it in raises events that may move the shared list under
				// the reference.
				const CAI_Phenomenon_Global Copy = *pGlobal;
				TakeGlobalPhenomenon(Copy);
			}
		}
	}
	if (m_CachedValues & CACHED_PHENOMENACHANGED)
	{
		int Kind = 0;
		int Created = 0;
		// Ranking starts from the current one, which loses only to a graver kind or to a newer one
		// of the same kind. If it is gone, the start is 0.
		if (const CAI_Phenomenon* pCurrent = m_lPhenomena.GetLive(m_iMostImportant))
		{
			Kind = pCurrent->m_Kind;
			Created = pCurrent->m_Created;
		}
		for (int i = 0; i < m_lPhenomena.Len(); i++)
		{
			const CAI_Phenomenon* pPhenomenon = m_lPhenomena.GetLive(i);
			if (pPhenomenon &&
				(pPhenomenon->m_Kind > Kind || (pPhenomenon->m_Kind == Kind && pPhenomenon->m_Created > Created)))
			{
				m_iMostImportant = int16(i);
				Kind = pPhenomenon->m_Kind;
				Created = pPhenomenon->m_Created;
			}
		}
		m_CachedValues &= uint8(~CACHED_PHENOMENACHANGED);
	}
	return m_lPhenomena.GetLive(m_iMostImportant);
}

bool CAI_KnowledgeBase::TakeGlobalPhenomenon(const CAI_Phenomenon_Global& _Global)
{
	CWObject_Interface_AI* pChar = GetCharacter();
	// An AI does not react to a clue about itself.
	if (!m_pCore || !pChar || _Global.m_iObject == pChar->m_iObject)
		return false;
	// True means known, not newly added, so an entry offered at each poll is neither stored nor
	// announced again.
	if (FindPhenomenonLike(_Global))
		return true;
	if (!IsPhenomenonRelevant(_Global))
		return false;
	if (_Global.m_iObject)
		NotePhenomenon(_Global.m_Kind, _Global.m_iObject, _Global.GetDuration());
	else
	{
		// The position is asked of a local copy because _Global is const. The clue then keeps that
		// place.
		CAI_Phenomenon_Global Copy = _Global;
		NotePhenomenonAt(_Global.m_Kind, Copy.GetPosition(GetServer()), _Global.GetDuration());
	}
	return true;
}

bool CAI_KnowledgeBase::IsPhenomenonRelevant(const CAI_Phenomenon_Global& _Global)
{
	CWObject_Interface_AI* pChar = GetCharacter();
	if (!m_pCore || !pChar)
		return false;
	if (FindPhenomenonLike(_Global))
		return true;
	// For an object one sense reaching spotted is enough, with sight and hearing scaled by the
	// phenomenon's own factors.
	if (_Global.m_iObject)
		return m_pCore->CheckAwareness(_Global.m_iObject) == CAI_AgentInfo::AWARENESS_SPOT ||
			   m_pCore->CheckSight(_Global.m_iObject, _Global.m_SightFactor, true) == CAI_AgentInfo::AWARENESS_SPOT ||
			   m_pCore->CheckHearing(_Global.m_iObject, _Global.m_HearingFactor, true) == CAI_AgentInfo::AWARENESS_SPOT;
	CAI_Phenomenon_Global Copy = _Global;
	const fp32 D = SqrDist(pChar->m_LinkedPos.GetRow(3), Copy.GetPosition(GetServer()));
	// For a place only distance decides, without a line of sight. A sight range of 1000 with
	// factor 0.5 reaches 500, so D must be under 250000.
	const fp32 Sight = m_pCore->m_fSightRange * _Global.m_SightFactor;
	const fp32 Hearing = m_pCore->m_fHearingRange * _Global.m_HearingFactor;
	return D < m_pCore->m_fAwarenessRange * m_pCore->m_fAwarenessRange || D < Sight * Sight || D < Hearing * Hearing;
}
