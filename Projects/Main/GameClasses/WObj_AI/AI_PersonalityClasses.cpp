// The five personalities and their registration under their codes.
#include "AI_PersonalityClasses.h"

#include "AICore.h"
#include "AI_Behaviour.h"
#include "AI_WeaponHandler.h"
#include "WObj_Interface_AI.h"

#include "MMisc.h"

namespace
{
// Gives each personality its own answers to the questions the fight code asks: how to weigh an
// estimate, when to feel threatened, safe or pressed, and which behaviour to start. Most numbers
// are drawn anew on each call through RandomFraction, so two identical calls may differ and a
// caller needing a steady value must keep it. The answers read the AI's knowledge base and flags
// through m_pAI and change neither. Registrars at the end tie each class to its code during static
// initialization.
fp32 RandomFraction()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

// _Base + trunc(_Range x u).
int Draw(int _Base, fp32 _Range)
{
	return _Base + int(_Range * RandomFraction());
}

// Fills m_lWeights from index 0 in list order. The count is not checked against the array, so a
// list must not be longer than m_lWeights.
void SetWeights(CAI_Personality& _P, std::initializer_list<fp32> _l)
{
	int i = 0;
	for (fp32 w : _l)
		_P.m_lWeights[i++] = w;
}

// trunc(factor x (offensive x _w0 + defensive x _w1)) with factor = _Base + _Range x u.
int Weigh(const CAI_ActionEstimate& _Est, int _w0, int _w1, fp32 _Base, fp32 _Range)
{
	// One draw scales the whole sum, so both parts of an estimate rise and fall together, and
	// truncation happens once at the end.
	const fp32 Factor = _Base + _Range * RandomFraction();
	const int Sum = _Est.Get(CAI_ActionEstimate::VALUE_OFFENSIVE) * _w0 + _Est.Get(CAI_ActionEstimate::VALUE_DEFENSIVE) * _w1;
	return int(Factor * fp32(Sum));
}

// Compares the whole value and does not test a bit: m_Flags 3 gives false.
bool IsFlagsOne(const CAI_FightSituation& _S)
{
	return _S.m_Flags == 1;
}

// Only the minimums vary between callers; the second argument of each range is fixed at -1.
CAI_AgentCriteria Criteria(int _Queries, int _MinRelation, int _MinAwareness, int _MinAwarenessOfMe)
{
	CAI_AgentCriteria c;
	c.SetQueries(_Queries, 0);
	c.SetRelation(_MinRelation, -1);
	c.SetAwareness(_MinAwareness, -1);
	c.SetAwarenessOfMe(_MinAwarenessOfMe, -1);
	return c;
}

// _Distance travels in m_Value, and a caller that names none passes -1. The result is null without
// an AI.
TPtr<CAI_Behaviour> MakeBehaviour(CAI_Core* _pAI, int _Type, fp32 _Distance = -1.0f)
{
	if (!_pAI)
		return nullptr;
	CAI_BehaviourArgs Args(_pAI);
	Args.m_Value = _Distance;
	return CAI_Behaviour::CreateBehaviour(_Type, Args);
}

// Normal's (and the Sneaker's) skill test before looking for a threat; always passed
// with alwaysblock.
bool PassesThreatRoll(CAI_Core* _pAI)
{
	if (_pAI->m_UseFlags & CAI_Core::USEFLAGS_ALWAYSBLOCK)
		return true;
	const fp32 s = fp32(_pAI->m_iSkill);
	// Chance grows with the square of skill. Skill 10 gives 100 > 100 at best and fails, skill 50
	// gives 2500 and passes for draws below about 0.24, skill 100 passes for every draw below 1.
	return s * s > RandomFraction() * 9900.0f + 100.0f;
}

// Normal's and the Sneaker's safety: not attacked and no enemy in sight that has seen
// the AI.
bool IsSafeAsNormal(CAI_Core* _pAI)
{
	if (!_pAI)
		return true;
	// An attack decides before the search, so it counts even when no agent meets the criteria
	// below.
	if (_pAI->m_KB.IsAttacked())
		return false;
	return !_pAI->m_KB.FindAgent(Criteria(CAI_AgentInfo::CANSEE, CAI_AgentInfo::RELATION_ENEMY, 3, 3));
}
} // namespace

// ---------------------------------------------------------------------------------
// Normal
// ---------------------------------------------------------------------------------
CAI_Personality_Normal::CAI_Personality_Normal(CAI_Core* _pAI) : CAI_Personality(_pAI)
{
	// The action weights stay as the base class set them.
	m_PersonalityCode = NORMAL;
}

// Gives 40 to 60; truncation means 61 would need a draw of exactly 1. The other Draw ranges work
// the same way.
int CAI_Personality_Normal::GetMeleeThreshold() { return Draw(40, 21.0f); }
int CAI_Personality_Normal::GetRangedThreshold() { return Draw(25, 51.0f); }
int CAI_Personality_Normal::GetRangedPatience() { return Draw(25, 76.0f); }

int CAI_Personality_Normal::WeighEstimate(const CAI_ActionEstimate& _Est, const CAI_FightSituation& _S)
{
	// With offensive 10, defensive 5 and m_Flags 1 the sum is 10 x 10 + 5 x 1 = 105, scaled to
	// between 84 and 126. With other flags the sum is 150.
	return Weigh(_Est, 10, IsFlagsOne(_S) ? 1 : 10, 0.8f, 0.4f);
}

TPtr<CAI_Behaviour> CAI_Personality_Normal::CreateThreatBehaviour()
{
	return MakeBehaviour(m_pAI, CAI_Behaviour::ENGAGE);
}

bool CAI_Personality_Normal::FeelsThreatened()
{
	if (!m_pAI)
		return false;
	// The animation flag comes before the skill roll, so a low skill cannot suppress it.
	if (m_pAI->m_bAnimationFlag)
		return true;
	if (!PassesThreatRoll(m_pAI))
		return false;
	return m_pAI->m_KB.FindAgent(Criteria(CAI_AgentInfo::ISTHREATENING | CAI_AgentInfo::ISATTACKING, -1, -1, -1)) !=
		nullptr;
}

bool CAI_Personality_Normal::IsSafe()
{
	return IsSafeAsNormal(m_pAI);
}

bool CAI_Personality_Normal::IsPressed()
{
	if (!m_pAI)
		return false;
	if (m_pAI->m_KB.IsInMelee())
		return true;
	if (!m_pAI->m_bPressed)
		return m_pAI->m_KB.WasHurt(10);
	// Once m_bPressed is set, the state tends to last: each call without a recent hurt still has a
	// nine in ten chance of true, which keeps the answer from flipping at once.
	return m_pAI->m_KB.WasHurt(10) || RandomFraction() < 0.9f;
}

int CAI_Personality_Normal::GetRetreatLevel()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return 0;
	CAI_Behaviour* pInner = m_pAI->m_spBehaviour;
	// Behaviours nest, and the innermost one tells what the AI is really doing, so its type
	// decides the level.
	while (pInner && pInner->GetSubBehaviour())
		pInner = pInner->GetSubBehaviour();
	const int Type = pInner ? pInner->GetType() : 0;
	// Fighting or lying in ambush gives 1, rising to 2 below a quarter of health.
	if (Type == CAI_Behaviour::ENGAGE || Type == CAI_Behaviour::AMBUSH)
		return m_pAI->IsHealthBelow(0.25f) ? 2 : 1;
	return (Type == CAI_Behaviour::AVOID) ? 2 : 0;
}

// ---------------------------------------------------------------------------------
// Coward
// ---------------------------------------------------------------------------------
CAI_Personality_Coward::CAI_Personality_Coward(CAI_Core* _pAI) : CAI_Personality(_pAI)
{
	m_PersonalityCode = COWARD;
	SetWeights(*this, {0.5f, 5.0f, 0.9f, 1.1f, 1.0f, 1.2f, 0.8f});
}

int CAI_Personality_Coward::GetMeleeThreshold() { return Draw(1, 50.0f); }
int CAI_Personality_Coward::GetRangedThreshold() { return Draw(1, 100.0f); }
int CAI_Personality_Coward::GetRangedPatience() { return Draw(0, 76.0f); }

// Defence outweighs offence at least five to one. Offensive 10 and defensive 5 without m_Flags 1
// give 10 + 50 = 60, scaled to about 42 to 78.
int CAI_Personality_Coward::WeighEstimate(const CAI_ActionEstimate& _Est, const CAI_FightSituation& _S)
{
	return Weigh(_Est, 1, IsFlagsOne(_S) ? 5 : 10, 0.7f, 0.6f);
}

TPtr<CAI_Behaviour> CAI_Personality_Coward::CreateThreatBehaviour()
{
	return MakeBehaviour(m_pAI, CAI_Behaviour::AVOID, 100.0f);
}

bool CAI_Personality_Coward::FeelsThreatened()
{
	if (!m_pAI)
		return false;
	if (m_pAI->m_bAnimationFlag)
		return true;
	// This roll is linear in skill, unlike Normal's squared one: skill 50 passes for draws below
	// about 0.44. It runs before the attack test, so a failed roll gives false even under attack.
	if (!(m_pAI->m_UseFlags & CAI_Core::USEFLAGS_ALWAYSBLOCK) &&
		!(fp32(m_pAI->m_iSkill) > RandomFraction() * 90.0f + 10.0f))
		return false;
	return m_pAI->m_KB.IsAttacked() ||
		m_pAI->m_KB.FindAgent(Criteria(0, CAI_AgentInfo::RELATION_ENEMY, CAI_AgentInfo::AWARENESS_SPOT, -1)) != nullptr;
}

bool CAI_Personality_Coward::IsSafe()
{
	if (!m_pAI)
		return true;
	if (m_pAI->m_KB.IsAttacked())
		return false;
	// Awareness of the AI is left open, so a spotted enemy in sight counts even when it has not
	// noticed the AI.
	if (m_pAI->m_KB.FindAgent(Criteria(CAI_AgentInfo::CANSEE, CAI_AgentInfo::RELATION_ENEMY, CAI_AgentInfo::AWARENESS_SPOT, -1)))
		return false;
	// Without a character there is no position to measure the distance from.
	if (!m_pAI->m_pCharacter)
		return true;
	CAI_AgentCriteria Near;
	// Only the distance is set, with no demand on relation, so the search is not narrowed to
	// enemies.
	Near.SetDistance(m_pAI->m_pCharacter->m_LinkedPos.GetRow(3), 200.0f);
	return !m_pAI->m_KB.FindAgent(Near);
}

bool CAI_Personality_Coward::ShouldRaiseShield(CAI_Item* _pItem, CAI_AgentInfo* _pAgent)
{
	// The agent is tested before CanBlock, which is given that pointer.
	return m_pAI && CAI_ItemHandler::AsShield(_pItem) && _pAgent && m_pAI->CanBlock(_pAgent);
}

// ---------------------------------------------------------------------------------
// Berserker
// ---------------------------------------------------------------------------------
CAI_Personality_Berserker::CAI_Personality_Berserker(CAI_Core* _pAI) : CAI_Personality(_pAI)
{
	m_PersonalityCode = BERSERKER;
	SetWeights(*this, {5.0f, 0.5f, 1.2f, 0.7f, 0.8f, 0.5f, 1.1f});
}

int CAI_Personality_Berserker::GetMeleeThreshold() { return Draw(50, 26.0f); }
int CAI_Personality_Berserker::GetRangedThreshold() { return Draw(50, 51.0f); }
int CAI_Personality_Berserker::GetRangedPatience() { return Draw(0, 50.0f); }

int CAI_Personality_Berserker::WeighEstimate(const CAI_ActionEstimate& _Est, const CAI_FightSituation& _S)
{
	// With m_Flags 1 the defensive value drops out: offensive 10 and defensive 5 give 100, scaled
	// to about 90 to 110.
	return Weigh(_Est, 10, IsFlagsOne(_S) ? 0 : 1, 0.9f, 0.2f);
}

TPtr<CAI_Behaviour> CAI_Personality_Berserker::CreateThreatBehaviour()
{
	return MakeBehaviour(m_pAI, CAI_Behaviour::ENGAGE);
}

bool CAI_Personality_Berserker::IsSafe()
{
	if (!m_pAI)
		return true;
	if (m_pAI->m_KB.IsAttacked())
		return false;
	// Asks for threatening agents only; an enemy merely in sight does not end safety.
	return !m_pAI->m_KB.FindAgent(Criteria(CAI_AgentInfo::ISTHREATENING, -1, -1, -1));
}

// Ignores m_bPressed, so the answer does not linger as it does for Normal.
bool CAI_Personality_Berserker::IsPressed()
{
	return m_pAI && m_pAI->m_KB.WasHurt(10);
}

// ---------------------------------------------------------------------------------
// Sneaker
// ---------------------------------------------------------------------------------
CAI_Personality_Sneaker::CAI_Personality_Sneaker(CAI_Core* _pAI) : CAI_Personality(_pAI)
{
	m_PersonalityCode = SNEAKER;
	SetWeights(*this, {1.0f, 1.2f, 1.5f, 0.5f, 1.1f, 5.0f, 1.0f});
}

int CAI_Personality_Sneaker::GetMeleeThreshold() { return Draw(20, 41.0f); }
int CAI_Personality_Sneaker::GetRangedThreshold() { return Draw(50, 51.0f); }
int CAI_Personality_Sneaker::GetRangedPatience() { return Draw(50, 51.0f); }

int CAI_Personality_Sneaker::WeighEstimate(const CAI_ActionEstimate& _Est, const CAI_FightSituation& _S)
{
	// Has the widest spread of all, 0.5 to 1.5: offensive 10 and defensive 5 with m_Flags 1 give
	// 90, scaled to 45 to 135.
	return Weigh(_Est, 8, IsFlagsOne(_S) ? 2 : 10, 0.5f, 1.0f);
}

TPtr<CAI_Behaviour> CAI_Personality_Sneaker::CreateThreatBehaviour()
{
	if (!m_pAI)
		return nullptr;
	// k counts agents well aware of the AI with a relation above 6, j those attacking. One agent
	// may count in both.
	int nAgents = 0, k = 0, j = 0;
	for (int i = 0; i < m_pAI->m_KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = m_pAI->m_KB.GetAgentInfoByIndex(i);
		if (!pInfo || !pInfo->m_iObject)
			continue;
		nAgents++;
		if (pInfo->GetAwarenessOfMe() > 2 && pInfo->GetCurRelation() > 6)
			k++;
		if (pInfo->IsAttacking())
			j++;
	}
	if (nAgents == 0 || (k == 0 && j == 0))
		return MakeBehaviour(m_pAI, CAI_Behaviour::AMBUSH);
	// A single agent counted in both gives k + j = 2 and is still engaged. A second attacker makes
	// it 3 and the Sneaker avoids. Two attackers outside k give 2, so it engages.
	if (k >= 2 || k + j > 2)
		return MakeBehaviour(m_pAI, CAI_Behaviour::AVOID, 100.0f);
	return MakeBehaviour(m_pAI, CAI_Behaviour::ENGAGE);
}

bool CAI_Personality_Sneaker::FeelsThreatened()
{
	if (!m_pAI)
		return false;
	if (m_pAI->m_bAnimationFlag)
		return true;
	if (!PassesThreatRoll(m_pAI))
		return false;
	if (m_pAI->m_KB.IsAttacked())
		return true;
	// Sight is not asked for, so an enemy known but out of view is enough.
	return m_pAI->m_KB.FindAgent(Criteria(0, CAI_AgentInfo::RELATION_ENEMY, 3, 3)) != nullptr;
}

bool CAI_Personality_Sneaker::IsSafe()
{
	return IsSafeAsNormal(m_pAI);
}

bool CAI_Personality_Sneaker::IsPressed()
{
	if (!m_pAI)
		return false;
	if (m_pAI->m_KB.IsInMelee())
		return true;
	// Hurt is tested first, so the draw matters only when the AI was not hurt by the higher limit
	// of 20.
	if (m_pAI->m_bPressed)
		return m_pAI->m_KB.WasHurt(20) || RandomFraction() < 0.9f;
	if (m_pAI->m_KB.WasHurt(20))
		return true;
	const int Counter = m_pAI->m_Weapons.GetWeapon()->GetUseCounter();
	// Only a use counter from 0 to 10 leaves the one in five chance below.
	if (Counter < 0 || Counter > 10)
		return false;
	return RandomFraction() < 0.2f;
}

// ---------------------------------------------------------------------------------
// Passive
// ---------------------------------------------------------------------------------
CAI_Personality_Passive::CAI_Personality_Passive(CAI_Core* _pAI) : CAI_Personality(_pAI)
{
	m_PersonalityCode = PASSIVE;
}

// ---------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------
namespace
{
// One instance per class gives the registrar a plain function to call; the new object is handed
// over as spCAI_Personality.
template <class T>
spCAI_Personality Create(CAI_Core* _pAI)
{
	return new T(_pAI);
}

// Constructing these objects is what registers the classes; nothing refers to them by name. Each
// code must match the m_PersonalityCode its constructor sets, or a personality would report
// another code than the one it was made from.
const CAI_PersonalityRegistrar g_RegisterNormal(CAI_Personality::NORMAL, Create<CAI_Personality_Normal>);
const CAI_PersonalityRegistrar g_RegisterCoward(CAI_Personality::COWARD, Create<CAI_Personality_Coward>);
const CAI_PersonalityRegistrar g_RegisterBerserker(CAI_Personality::BERSERKER, Create<CAI_Personality_Berserker>);
const CAI_PersonalityRegistrar g_RegisterSneaker(CAI_Personality::SNEAKER, Create<CAI_Personality_Sneaker>);
const CAI_PersonalityRegistrar g_RegisterPassive(CAI_Personality::PASSIVE, Create<CAI_Personality_Passive>);
} // namespace
