// The action classes as a whole: what CreateAction makes of every type with its
// default priority and class tree, every key of the fighting, perception and movement
// actions through a character's action set (every truncation of a sample, and odd
// values), and an arena of four AIs running them all for 600 ticks twice.
#include "AIActionsSupport.h"

#include "WObj_AI/AI_Action_Avoid.h"
#include "WObj_AI/AI_Action_CustomMelee.h"
#include "WObj_AI/AI_Action_Follow.h"
#include "WObj_AI/AI_Action_GiveOrder.h"
#include "WObj_AI/AI_Action_Idle.h"
#include "WObj_AI/AI_Action_MeleeManoeuvre.h"
#include "WObj_AI/AI_Action_PatrolPath.h"
#include "WObj_AI/AI_Action_Scan.h"
#include "WObj_AI/AI_Phenomenon.h"

#include "MMisc.h"

#include <cstring>
#include <functional>
#include <sstream>

using namespace NAITest;

namespace
{
template <class T>
bool Is(CAI_Action* _p)
{
	return dynamic_cast<T*>(_p) != nullptr;
}

struct STypeRow
{
	int m_Type;
	int m_Priority;
	std::function<bool(CAI_Action*)> m_fnClass;  // the class itself
	std::function<bool(CAI_Action*)> m_fnParent; // its base other than CAI_Action, or null
};
} // namespace

TEST_F(AIActionsWorld, EveryTypeMakesItsClassWithItsPriority)
{
	// Types, default priorities and the class tree, written from the type table.
	const STypeRow lRows[] = {
		{1, 40, Is<CAI_Action_MakeIdleNoise>, nullptr},
		{2, 40, Is<CAI_Action_MakeEventNoise>, nullptr},
		{3, 80, Is<CAI_Action_TakeStance>, nullptr},
		{4, 80, Is<CAI_Action_Idle>, nullptr},
		{5, 80, Is<CAI_Action_Follow>, nullptr},
		{6, 80, Is<CAI_Action_Hold>, nullptr},
		{7, 80, Is<CAI_Action_PatrolPath>, nullptr},
		{8, 80, Is<CAI_Action_Roam>, nullptr},
		{9, 80, Is<CAI_Action_Lead>, Is<CAI_Action_PatrolPath>},
		{10, 120, Is<CAI_Action_Scan>, nullptr},
		{11, 120, Is<CAI_Action_Investigate>, Is<CAI_Action_Scan>},
		{12, 160, Is<CAI_Action_Freeze>, nullptr},
		{13, 160, Is<CAI_Action_Hunt>, Is<CAI_Action_Freeze>},
		{14, 160, Is<CAI_Action_Watch>, nullptr},
		{15, 160, Is<CAI_Action_Threaten>, Is<CAI_Action_Watch>},
		{16, 160, Is<CAI_Action_Warn>, Is<CAI_Action_Watch>},
		{17, 200, Is<CAI_Action_Avoid>, nullptr},
		{18, 200, Is<CAI_Action_Evade>, nullptr},
		{19, 200, Is<CAI_Action_Pursue>, Is<CAI_Action_Evade>},
		{20, 240, Is<CAI_Action_KeepDistance>, nullptr},
		{21, 200, Is<CAI_Action_MeleeManoeuvre>, nullptr},
		{24, 200, Is<CAI_Action_GiveOrder>, nullptr},
		{25, 200, Is<CAI_Action_WeaponWield>, nullptr},
		{26, 200, Is<CAI_Action_WeaponAim>, nullptr},
		{27, 200, Is<CAI_Action_WeaponAttackRanged>, Is<CAI_Action_WeaponAim>},
		{28, 200, Is<CAI_Action_WeaponAttackCone>, Is<CAI_Action_WeaponAttackRanged>},
		{29, 200, Is<CAI_Action_WeaponAttackBow>, Is<CAI_Action_WeaponAttackRanged>},
		{30, 200, Is<CAI_Action_CustomMeleeWait>, nullptr},
		{31, 200, Is<CAI_Action_CustomMeleeAdvance>, Is<CAI_Action_CustomMeleeWait>},
		{32, 200, Is<CAI_Action_CustomAttack>, Is<CAI_Action_CustomMeleeWait>},
		{33, 160, Is<CAI_Action_CustomMeleeMove>, nullptr},
	};
	// The classes that others derive from: a class with no parent in the table is none
	// of them.
	const std::function<bool(CAI_Action*)> lpBases[] = {Is<CAI_Action_PatrolPath>, Is<CAI_Action_Scan>,
		Is<CAI_Action_Freeze>, Is<CAI_Action_Watch>, Is<CAI_Action_Evade>, Is<CAI_Action_WeaponAim>,
		Is<CAI_Action_CustomMeleeWait>};
	for (const STypeRow& r : lRows)
	{
		spCAI_Action sp = CAI_Action::CreateAction(r.m_Type, &H());
		ASSERT_TRUE(sp) << r.m_Type;
		EXPECT_EQ(sp->GetType(), r.m_Type);
		EXPECT_EQ(sp->GetPriority(), r.m_Priority) << r.m_Type;
		EXPECT_EQ(sp->GetHandler(), &H());
		EXPECT_TRUE(r.m_fnClass(sp)) << r.m_Type;
		if (r.m_fnParent)
			EXPECT_TRUE(r.m_fnParent(sp)) << r.m_Type;
		else
		{
			int nBases = 0;
			for (const auto& fnBase : lpBases)
				nBases += fnBase(sp) ? 1 : 0;
			// A base class of the table is only itself.
			EXPECT_LE(nBases, 1) << r.m_Type;
		}
		// PRIO by word, as every action takes it.
		const int Param = sp->StrToParam("PRIO", nullptr);
		sp->SetParameter(Param, CStr("COMBAT"));
		EXPECT_EQ(sp->GetPriority(), 200) << r.m_Type;
	}
	// The other helpers' melee and boss types keep their priorities when present.
	for (const std::pair<int, int>& t : {std::pair<int, int>(22, 240), {23, 160}, {34, 200}, {35, 200}, {36, 240}})
	{
		spCAI_Action sp = CAI_Action::CreateAction(t.first, &H());
		if (sp)
		{
			EXPECT_EQ(sp->GetPriority(), t.second) << t.first;
		}
	}
}

namespace
{
// Every key of the fighting, perception and movement actions, by type word.
const std::vector<std::pair<const char*, std::vector<const char*>>> g_lKeysByType = {
	{"CUSTOMMELEEWAIT", {"MAXRANGE", "MINRANGE", "ANGLE"}},
	{"CUSTOMMELEEADVANCE", {"MAXRANGE", "MINRANGE", "ANGLE"}},
	{"CUSTOMATTACK", {"MAXRANGE", "MINRANGE", "ANGLE", "DEVICE", "ATTACKID", "INTERVAL", "OFFENSIVE", "DEFENSIVE",
						 "AUTOAIM", "FLAGS", "PUSHFORCE", "PUSHDELAY"}},
	{"CUSTOMMELEEMOVE", {"FLANKPROB", "FLANKTURN", "MOVETURN", "BEGINOPTRANGE", "ENDOPTRANGE", "MAXRANGE", "ANGLE"}},
	{"GIVEORDER", {"OBJECTIVE", "INTERVAL", "FREQUENCY", "DURATION", "PATIENCETIME", "MINGRUNTS", "GROUPTHRESHOLD",
					  "FLAGS", "MINRANGE"}},
	{"WEAPONWIELD", {}},
	{"WEAPONAIM", {"MAXAIM"}},
	{"WEAPONATTACKRANGED", {"MAXAIM"}},
	{"WEAPONATTACKCONE", {"MAXAIM"}},
	{"WEAPONATTACKBOW", {"MAXAIM"}},
	{"AVOID", {"MAXUNCERTAINTY", "RANGE", "DELAY", "FLAGS"}},
	{"EVADE", {"MINRANGE", "MAXUNCERTAINTY"}},
	{"PURSUE", {"FLAGS", "MINRANGE", "MAXUNCERTAINTY"}},
	{"KEEPDISTANCE", {"POS", "DISTANCE"}},
	{"SCAN", {"THRESHOLD", "ALERTNESS"}},
	{"INVESTIGATE", {"THRESHOLD", "ALERTNESS"}},
	{"FREEZE", {}},
	{"HUNT", {}},
	{"WATCH", {"RANGE"}},
	{"THREATEN", {"RANGE"}},
	{"WARN", {"RANGE"}},
	{"PATROLPATH", {"PATH"}},
	{"LEAD", {"PATH"}},
	{"ROAM", {}},
};

const char* const g_pSampleSet = R"(*AI_ACTION "SHOVE"
{
	*CLASSNAME "CUSTOMATTACK"
	*DEVICE "ATTACK_HEAVY"
	*MAXRANGE 64
	*PUSHFORCE 300
	*PUSHDELAY 0.25
	*FLAGS "LOS+REAR"
}
*AI_ACTION "ORDERS"
{
	*CLASSNAME "GIVEORDER"
	*OBJECTIVE "CHARGE"
	*FREQUENCY 2
	*MINGRUNTS 1
	*FLAGS "SURROUNDED"
}
*AI_ACTIONS
{
	*CUSTOMMELEEWAIT
	{
		*ANGLE 45
	}
	*Shove
	*Orders
	*WEAPONATTACKBOW
	{
		*MAXAIM 80
	}
	*AVOID
	{
		*RANGE 300
		*DELAY 1
		*FLAGS "LOS"
	}
	*PURSUE
	{
		*FLAGS "FASTEXP"
	}
	*SCAN
	{
		*THRESHOLD "CORPSE"
		*ALERTNESS "watchful"
	}
	*INVESTIGATE
	*WATCH
	{
		*RANGE 500
	}
	*PATROLPATH
	{
		*PATH "route"
	}
	*ROAM
}
)";
} // namespace

TEST_F(AIActionsWorld, ActionSetsOfEveryKeyRunClean)
{
	auto Run = [&](const std::string& _Text) {
		spCRegistry spKeys;
		try
		{
			spKeys = NGameClassesTest::ParseRegistry(_Text);
		}
		catch (CCException&)
		{
			return;
		}
		CAI_ResourceHandler& Res = m_pGame->m_Resources;
		Res = CAI_ResourceHandler();
		for (int i = 0; i < spKeys->GetNumChildren(); i++)
			Res.OnEvalKey(spKeys->GetChild(i));
		spCAI_Core spAI = new CAI_Core;
		spAI->Init(m_pChar, S());
		MakeValid(spAI);
		for (int i = 0; i < spKeys->GetNumChildren(); i++)
			spAI->OnEvalKey(spKeys->GetChild(i));
		spAI->OnSpawnWorld();
		for (int t = 0; t < 3; t++)
		{
			RefreshDevices(spAI);
			spAI->m_Actions.OnTakeAction();
			spAI->m_iAITick++;
			SetTick(S()->m_GameTick + 1);
		}
	};
	Known(Own() + CVec3Dfp32(40.0f, 0.0f, 0.0f), 7, 3);
	const std::string Sample = g_pSampleSet;
	for (size_t n = 0; n <= Sample.size(); n++)
		Run(Sample.substr(0, n));
	// Every key of every class with odd values, both as definitions and in the set.
	const char* const lpValues[] = {"", "-1e30", "1e30", "nan", "0x7fffffff", "-5", "$player", "1,2,3", "CHARGE+x",
		"LOS+REAR+CLOSEEST+RANDOMEST+STATIONARY", "ATTACK_CUSTOM", "jumpy"};
	std::string Odd;
	int iDef = 0;
	for (const auto& t : g_lKeysByType)
		for (const char* pValue : lpValues)
		{
			const std::string Name = "D" + std::to_string(iDef++);
			Odd += "*AI_ACTION \"" + Name + "\"\n{\n*CLASSNAME \"" + t.first + "\"\n";
			for (const char* pKey : t.second)
				Odd += std::string("*") + pKey + " \"" + pValue + "\"\n";
			Odd += "}\n*AI_ACTIONS\n{\n*" + std::string(t.first) + "\n{\n";
			for (const char* pKey : t.second)
				Odd += std::string("*") + pKey + " \"" + pValue + "\"\n";
			Odd += "}\n*" + Name + "\n}\n";
		}
	Run(Odd);
	// Each listed key is the class's own.
	for (const auto& t : g_lKeysByType)
	{
		spCAI_Action sp = CAI_Action::CreateAction(CAI_Action::TypeFromName(t.first), nullptr);
		ASSERT_TRUE(sp) << t.first;
		for (const char* pKey : t.second)
			EXPECT_GE(sp->StrToParam(pKey, nullptr), CAI_Action::PARAM_BASE_END) << t.first << " " << pKey;
	}
}

// ---------------------------------------------------------------------------------
// The arena
// ---------------------------------------------------------------------------------
namespace
{
// A path object standing still at one place: its point never moves on.
class CStillPath : public CWObject
{
public:
	CVec3Dfp32 m_Pos;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, m_Pos);
		switch (_Msg.m_Msg)
		{
		case 0x210:
			if (_Msg.m_pData && _Msg.m_DataSize >= 4)
				*static_cast<fp32*>(_Msg.m_pData) = 0.0f;
			return 1;
		case 0x204: *static_cast<CMat4Dfp32*>(_Msg.m_pParam1) = Mat; return 1;
		case 0x212:
			if (_Msg.m_pData && _Msg.m_DataSize >= int(sizeof(CMat4Dfp32)))
				*static_cast<CMat4Dfp32*>(_Msg.m_pData) = Mat;
			return 1;
		case 0x110: return 1;
		default: return CWObject::OnMessage(_Msg);
		}
	}
};

class AIArenaWorld : public AIActionsWorld
{
public:
	// Four AIs on the grid, each knowing the others (two sides of enemies), all of
	// this component's action types filed; a still path and a phenomenon. The log of
	// every tick: the locked actions of each AI and its device requests.
	std::string RunArena(uint32 _Seed)
	{
		MRTC_SRand(_Seed);
		CStillPath* pPath = new CStillPath;
		std::strcpy(pPath->m_Name, "arenapath");
		pPath->m_Pos = At(40, 40);
		S()->Add(pPath);
		std::vector<CActionTestChar*> lpChars;
		std::vector<spCAI_Core> lspAIs;
		const CVec3Dfp32 lPos[4] = {At(30, 30), At(36, 30), At(30, 36), At(36, 36)};
		for (int i = 0; i < 4; i++)
		{
			CActionTestChar* p = new CActionTestChar;
			p->m_GUID = S()->m_NextGUID++;
			S()->Add(p);
			p->Place(lPos[i], 0.25f * fp32(i));
			p->m_LastPos = p->m_LinkedPos;
			spCAI_Core spAI = new CAI_Core;
			spAI->Init(p, S());
			MakeValid(spAI);
			spAI->m_iReaction = 3;
			p->m_pOwnAI = spAI;
			lpChars.push_back(p);
			lspAIs.push_back(spAI);
		}
		for (int i = 0; i < 4; i++)
		{
			for (int j = 0; j < 4; j++)
				if (i != j)
				{
					CAI_AgentInfo* pInfo = lspAIs[i]->m_KB.AddAgent(lpChars[j]->m_iObject, 0, 3, 3, 7);
					pInfo->m_Relation = int8(((i ^ j) & 1) ? 7 : 1);
					pInfo->m_SuspectedPos = lPos[j];
					pInfo->m_Uncertainty = fp32(8 * j);
					if ((i ^ j) & 1)
						lpChars[i]->m_liOpponents.push_back(lpChars[j]->m_iObject);
				}
			lspAIs[i]->m_KB.NotePhenomenonAt(3, At(50, 50), -1);
			CAI_ActionHandler& Hi = lspAIs[i]->m_Actions;
			for (int Type = 1; Type < CAI_Action::NUMTYPES; Type++)
			{
				if (Type == CAI_Action::MELEEMANOEUVRE || Type == CAI_Action::GENTLEMANFIGHTING ||
					Type == CAI_Action::MELEEBREAKOFF || Type >= CAI_Action::BISHOP_SUMMONDEMON)
					continue;
				spCAI_Action sp = CAI_Action::CreateAction(Type, &Hi);
				if (!sp)
					continue;
				if (Type == CAI_Action::PATROLPATH || Type == CAI_Action::LEAD)
					sp->SetParameter(sp->StrToParam("PATH", nullptr), CStr("arenapath"));
				if (Type == CAI_Action::GIVEORDER)
					sp->SetParameter(sp->StrToParam("FREQUENCY", nullptr), CStr("2"));
				Hi.AddAction(sp);
			}
		}
		std::ostringstream Log;
		for (int t = 0; t < 600; t++)
		{
			for (size_t i = 0; i < lspAIs.size(); i++)
			{
				CAI_Core* pAI = lspAIs[i];
				RefreshDevices(pAI);
				pAI->m_Actions.OnTakeAction();
				pAI->m_iAITick++;
				Log << t << ":" << i << " " << pAI->m_Actions.GetDebugText().Str() << " m" << pAI->m_DeviceMelee.m_Action
					<< "/" << pAI->m_DeviceMelee.m_Param << " v" << pAI->m_DeviceMove.m_Move.x << ","
					<< pAI->m_DeviceMove.m_Move.y << " l" << pAI->m_DeviceLook.m_Change.z << " s"
					<< pAI->m_DeviceStance.m_Stance << "\n";
			}
			SetTick(S()->m_GameTick + 1);
		}
		for (spCAI_Core& sp : lspAIs)
		{
			sp->m_Actions.m_LockedActions.ReleaseFrom(0);
			sp->m_Actions.m_lspOwnedActions.Clear();
		}
		return Log.str();
	}
};
} // namespace

TEST_F(AIArenaWorld, SameSeedSameSelectionsAndRequests)
{
	const std::string First = RunArena(4711);
	AIArenaWorld::TearDown();
	AIArenaWorld::SetUp();
	const std::string Second = RunArena(4711);
	EXPECT_EQ(First.size(), Second.size());
	EXPECT_TRUE(First == Second);
	// The actions did run: some melee and move requests and locked actions appear.
	EXPECT_NE(First.find("Actions: "), std::string::npos);
	EXPECT_NE(First.find("WATCH"), std::string::npos);
}
