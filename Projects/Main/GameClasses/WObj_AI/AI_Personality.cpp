/*
 * Turns personality codes into objects through a table of factories, and holds the decisions that
 * the personalities share. Registrars fill the table, so one for a code must exist before
 * CreatePersonality can answer with more than null. The attack, shield, manoeuvre and scoring
 * decisions take estimates from weapons and actions and judge them by the virtual thresholds and
 * weights of the derived class. Ranged and melee thresholds are kept between calls, so asking for
 * an attack changes the state.
 */
#include "AI_Personality.h"

#include "AICore.h"
#include "AI_Action.h"
#include "AI_ItemHandler.h"
#include "AI_WeaponHandler.h"
#include "WObj_Interface_AI.h"

#include "MMisc.h"
#include "MRTC_Exception.h"
#include "Server/WServer.h"

#include <algorithm>

namespace
{
constexpr int NUMCODES = CAI_Personality::PASSIVE - CAI_Personality::NORMAL + 1;
// Constant-initialised, so a registrar that is itself a static object finds the table ready
// whatever the order of initialisation.
constinit PFN_AI_CreatePersonality g_lpfnCreatePersonality[NUMCODES] = {};

bool IsPersonalityCode(int _Code)
{
	return _Code >= CAI_Personality::NORMAL && _Code <= CAI_Personality::PASSIVE;
}
} // namespace

CStr CAI_Personality::GetDebugString()
{
	// Must stay in code order, as the index is the code minus 96.
	static const char* const s_lpNames[] = {"Normal ", "Coward ", "Berserker ", "Sneaker ", "Passive "};
	CStr Text = "Personality: ";
	if (m_PersonalityCode >= NORMAL && m_PersonalityCode <= PASSIVE)
		Text = Text + s_lpNames[m_PersonalityCode - NORMAL];
	return Text;
}

spCAI_Personality CAI_Personality::CreatePersonality(int _Code, CAI_Core* _pAI)
{
	if (!IsPersonalityCode(_Code) || !g_lpfnCreatePersonality[_Code - NORMAL])
		return nullptr;
	spCAI_Personality spPersonality = g_lpfnCreatePersonality[_Code - NORMAL](_pAI);
	// Binds the core again, so the result belongs to _pAI even when the factory ignored its
	// argument.
	if (spPersonality)
		spPersonality->SetAI(_pAI);
	return spPersonality;
}

int CAI_Personality::CodeFromName(const CStr& _Name)
{
	static const struct
	{
		const char* m_pName;
		int m_Code;
	} s_lNames[] = {{"NORMAL", NORMAL}, {"BERSERKER", BERSERKER}, {"COWARD", COWARD}, {"SNEAKER", SNEAKER},
		{"PASSIVE", PASSIVE}};
	for (const auto& Entry : s_lNames)
		if (_Name.CompareNoCase(Entry.m_pName) == 0)
			return Entry.m_Code;
	return -1;
}

CAI_PersonalityRegistrar::CAI_PersonalityRegistrar(int _Code, PFN_AI_CreatePersonality _pfnCreate) : m_Code(_Code)
{
	// Throwing here leaves the table untouched, and the destructor does not run, so its index is
	// in range.
	if (!IsPersonalityCode(_Code))
		ThrowError_static("CAI_PersonalityRegistrar",
			CStr("Personality code %d is no personality (96..100); register the class under its own code.", _Code)
				.Str());
	// Registrars of one code must end in reverse order of creation, or an outdated factory is put
	// back.
	m_pfnPrevious = g_lpfnCreatePersonality[_Code - CAI_Personality::NORMAL];
	g_lpfnCreatePersonality[_Code - CAI_Personality::NORMAL] = _pfnCreate;
}

CAI_PersonalityRegistrar::~CAI_PersonalityRegistrar()
{
	g_lpfnCreatePersonality[m_Code - CAI_Personality::NORMAL] = m_pfnPrevious;
}

// ---------------------------------------------------------------------------------
// The decisions every personality shares
// ---------------------------------------------------------------------------------

namespace
{
fp32 RandomFraction()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

// A product truncated and held within -100..100.
int ClampedProduct(int _Value, fp32 _Weight)
{
	const fp32 p = fp32(_Value) * _Weight;
	// Only NaN differs from itself; it would pass through the clamp and has no defined int value.
	if (!(p == p))
		return 0;
	return int(std::clamp(p, -100.0f, 100.0f));
}
} // namespace

CAI_Personality::CAI_Personality(CAI_Core* _pAI)
	: m_pAI(_pAI), m_MeleeThreshold(0), m_RangedThreshold(0), m_RangedPatience(0), m_RandomSpread(0.25f),
	  m_PersonalityCode(0)
{
	for (fp32& w : m_lWeights)
		w = 1.0f;
}

// With these answers the base attacks at any estimate of 0 or more, and ChooseManoeuvre gives 0.
int CAI_Personality::GetMeleeThreshold() { return 0; }
int CAI_Personality::GetRangedThreshold() { return 0; }
int CAI_Personality::WeighEstimate(const CAI_ActionEstimate&, const CAI_FightSituation&) { return 0; }
TPtr<CAI_Behaviour> CAI_Personality::CreateThreatBehaviour() { return nullptr; }
bool CAI_Personality::FeelsThreatened() { return false; }
bool CAI_Personality::IsSafe() { return true; }
bool CAI_Personality::IsPressed() { return false; }
int CAI_Personality::GetRangedPatience() { return 0; }
int CAI_Personality::GetRetreatLevel() { return 0; }

bool CAI_Personality::ShouldAttack(CAI_Weapon* _pWeapon, CAI_AgentInfo* _pAgent)
{
	if (!_pWeapon || !_pAgent || !m_pAI || !_pWeapon->IsValid())
		return false;
	// No strike while the AI should be blocking.
	if (ShouldRaiseShield(m_pAI->m_Items.GetItem(), _pAgent))
		return false;
	CAI_ActionEstimate Est;
	_pWeapon->GetEstimate(Est, _pAgent, 0, CAI_FightSituation::Neutral());
	const int e = Est.GetMax();

	if (_pWeapon->IsMelee())
	{
		// A drawn threshold stays until an attack is granted, so repeated calls do not reroll it.
		if (m_MeleeThreshold == 0)
			m_MeleeThreshold = GetMeleeThreshold();
		if (e >= m_MeleeThreshold)
		{
			m_MeleeThreshold = 0;
			return true;
		}
		return false;
	}
	if (!_pWeapon->IsRanged())
		return false;

	if (m_RangedThreshold == 0)
		m_RangedThreshold = GetRangedThreshold();
	if (m_RangedPatience == 0)
		m_RangedPatience = GetRangedPatience();
	// The longer a ranged attacker waits, the likelier it takes a poor shot.
	const bool bGoodShot = e >= m_RangedThreshold;
	// Patience 30 rolls only on ticks divisible by 11 and then passes about 70% of the time.
	// GetRangedPatience must not go negative: -3 to -5 would make the divisor 0.
	const bool bImpatient = e != 0 && m_pAI->m_iAITick % (m_RangedPatience / 3 + 1) == 0 &&
		fp32(m_RangedPatience) < RandomFraction() * 100.0f;
	if (bGoodShot || bImpatient)
	{
		m_RangedThreshold = 0;
		m_RangedPatience = 0;
		return true;
	}
	// Counts down per refused call, and only while attribute 2 reads 0.
	if (m_RangedPatience > 0 && m_pAI->m_pCharacter && m_pAI->m_pCharacter->AI_GetRPGAttribute(2) == 0)
		m_RangedPatience--;
	return false;
}

int CAI_Personality::ChooseManoeuvre(CAI_Weapon* _pWeapon, CAI_AgentInfo* _pAgent, const CAI_FightSituation& _Situation)
{
	if (!m_pAI || !m_pAI->IsValid(false) || !m_pAI->m_pServer || !_pWeapon || !_pAgent)
		return 0;
	// The answer is read as a bit mask: bit i set means action i can be chosen.
	const uint32 Mask = uint32(m_pAI->m_pServer->Message_SendToObject(CWObject_Message(0x1054), m_pAI->GetCharacterIndex()));
	int Best = 0, BestScore = 0;
	for (int i = 0; i < 32; i++)
	{
		if (!(Mask & (1u << i)))
			continue;
		CAI_ActionEstimate Est;
		_pWeapon->GetEstimate(Est, _pAgent, i, _Situation);
		const int Score = WeighEstimate(Est, _Situation);
		// Strictly greater, so the lower index wins a tie.
		if (Score > BestScore)
		{
			Best = i;
			BestScore = Score;
		}
	}
	return Best;
}

bool CAI_Personality::ShouldRaiseShield(CAI_Item* _pItem, CAI_AgentInfo* _pAgent)
{
	if (!m_pAI)
		return false;
	CAI_Item_Shield* pShield = CAI_ItemHandler::AsShield(_pItem);
	if (!pShield || !_pAgent)
		return false;
	// A recent hit on the shield turns this false, which also lets ShouldAttack go on to its
	// estimate.
	return m_pAI->CanBlock(_pAgent) && _pAgent->IsAttacking() && !pShield->WasHitWithin(10);
}

int CAI_Personality::ScoreAction(CAI_Action* _pAction)
{
	if (!_pAction)
		return 0;
	CAI_ActionEstimate Est;
	_pAction->GetEstimate(Est);
	if (!Est.IsValid())
		return 0;
	int Sum = 0;
	for (int i = 0; i < NUMWEIGHTS; i++)
		Sum += ClampedProduct(Est.Get(i), m_lWeights[i]);
	// Sums of 0 or less skip the spread and the time factor.
	if (Sum < 1)
		return Sum;
	// With a spread of 0.25 the factor runs from 0.75 to 1.25, so a sum of 80 gives 60 to 100.
	const int Score = int((RandomFraction() * m_RandomSpread * 2.0f + (1.0f - m_RandomSpread)) * fp32(Sum));
	// An action that has run for long scores lower.
	const fp32 t = std::min(1.0f, _pAction->GetTimeFactor() * m_lWeights[6]);
	// A positive sum never drops below 1, even when t reaches 1.
	return std::max(1, int((1.0f - t) * fp32(Score)));
}
