// Arbitrary AI action templates: the input is registry text whose top-level keys go
// both to the game's shared AI resources (as children of the game's "AI" key:
// "AI_ACTION" definitions, "AI_WEAPONHANDLER" lists) and to an AI core's action
// handler (as a character's template keys: "AI_ACTIONS", "AI_ACTIONSETS"). The core,
// bound to a character of a fresh world, spawns the actions, files one action per
// definition, precaches them and runs three ticks of the selection. Every fault must
// be a CCException.
#include "FuzzWorldData.h"

#include "Misc/MRegistry.h"
#include "Server/WServer_Core.h"
#include "WObj_AI/AICore.h"
#include "WObj_AI/AI_Behaviour.h"
#include "WObj_AI/AI_Personality.h"
#include "WObj_AI/AI_ResourceHandler.h"

#include <string>
#include <vector>

namespace
{
CWorld_ServerCore* AITemplatesServer()
{
	static TPtr<CWorld_ServerCore> s_spServer;
	if (!s_spServer)
	{
		CWorldDataCore* pWData = Fuzz_WorldData();
		if (!pWData)
			return nullptr;
		spCRegistry spGame = new CRegistry_Dynamic;
		TPtr<CWorld_ServerCore> spServer = new CWorld_ServerCore;
		spServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, spGame, pWData);
		s_spServer = spServer;
	}
	return s_spServer;
}

// A behaviour that does nothing, so the core counts as valid.
class CFuzzBehaviour : public CAI_Behaviour
{
public:
	explicit CFuzzBehaviour(CAI_Core* _pAI) : CAI_Behaviour(_pAI, CAI_Behaviour::SURVIVE) {}
	void OnTakeAction() override {}
};

// ---- Close-combat actions ----------------------------------------------------------
// One action of each melee class gets every key of its class, the values
// taken line by line from the input, so arbitrary text reaches each typed
// conversion and the ticks below run the actions with what it stored.
void AddMeleeActions(CAI_ActionHandler& _Actions, const uint8_t* _pData, size_t _Size)
{
	static const char* const s_lpMeleeKeys[] = {"TYPE", "FLAGS", "OFFENSIVE", "DEFENSIVE", "MINRANGE",
		"MAXRANGE", "OPTIMALRANGE", "MOVELENGTH", "INTERVAL", "ANGLE", "MINEXPIRATION", "MAXEXPIRATION",
		"CANTBLOCKMOD", "UNDERATTACKMOD", "ACTIONSTATE", "SETACTIONSTATE", "MAXDURATION",
		"POSPREDICTIONTIME", "UNDERATTACKDURATION", "FLANKRANGE", "DESTINATION", "ENDMESSAGE", "DISTANCE",
		"ATTACKRANGE", "ATTACKFREQ", "RETALIATIONTIME", "RANGERELINIT", "INITDURATION",
		"FLANKANGLETHRESHOLD", "DEFENCEFREQ", "FAILSAFETIME", "TAUNTCHANCE", "TAUNTFAILSAFECHANCE",
		"SOUNDCHANCE", "BLOCKRELIEFDURATION", "SUMMONOBJECT"};
	static const int s_lMeleeTypes[] = {CAI_Action::MELEEMANOEUVRE, CAI_Action::GENTLEMANFIGHTING,
		CAI_Action::MELEEBREAKOFF, CAI_Action::BISHOP_SUMMONDEMON, CAI_Action::BISHOP_LASSO,
		CAI_Action::BISHOP_AVOID};
	std::vector<CStr> lLines;
	std::string Line;
	for (size_t i = 0; i < _Size; i++)
	{
		const char c = char(_pData[i]);
		if (c == '\n')
		{
			lLines.push_back(CStr(Line.c_str()));
			Line.clear();
		}
		else if (c != 0)
			Line += c;
	}
	lLines.push_back(CStr(Line.c_str()));
	size_t iLine = 0;
	for (int Type : s_lMeleeTypes)
	{
		spCAI_Action spMelee = CAI_Action::CreateAction(Type, &_Actions);
		if (!spMelee)
			continue;
		for (const char* pKey : s_lpMeleeKeys)
		{
			const int Param = spMelee->StrToParam(pKey, nullptr);
			if (Param >= 0)
				spMelee->SetParameter(Param, lLines[iLine++ % lLines.size()]);
		}
		_Actions.AddAction(spMelee);
	}
}
} // namespace

// ---- Keys of the fighting, perception and movement actions ------------------------
namespace
{
// Every template key of the custom melee, order, weapon, avoidance, perception,
// patrol, lead and roam actions, by type word.
const char* const g_lpFightAndMoveActionKeys[][13] = {
	{"CUSTOMMELEEWAIT", "MAXRANGE", "MINRANGE", "ANGLE"},
	{"CUSTOMMELEEADVANCE", "MAXRANGE", "MINRANGE", "ANGLE"},
	{"CUSTOMATTACK", "MAXRANGE", "MINRANGE", "ANGLE", "DEVICE", "ATTACKID", "INTERVAL", "OFFENSIVE", "DEFENSIVE",
		"AUTOAIM", "FLAGS", "PUSHFORCE", "PUSHDELAY"},
	{"CUSTOMMELEEMOVE", "FLANKPROB", "FLANKTURN", "MOVETURN", "BEGINOPTRANGE", "ENDOPTRANGE", "MAXRANGE", "ANGLE"},
	{"GIVEORDER", "OBJECTIVE", "INTERVAL", "FREQUENCY", "DURATION", "PATIENCETIME", "MINGRUNTS", "GROUPTHRESHOLD",
		"FLAGS", "MINRANGE"},
	{"WEAPONWIELD"},
	{"WEAPONAIM", "MAXAIM"},
	{"WEAPONATTACKRANGED", "MAXAIM"},
	{"WEAPONATTACKCONE", "MAXAIM"},
	{"WEAPONATTACKBOW", "MAXAIM"},
	{"AVOID", "MAXUNCERTAINTY", "RANGE", "DELAY", "FLAGS"},
	{"EVADE", "MINRANGE", "MAXUNCERTAINTY"},
	{"PURSUE", "FLAGS", "MINRANGE", "MAXUNCERTAINTY"},
	{"KEEPDISTANCE", "POS", "DISTANCE"},
	{"SCAN", "THRESHOLD", "ALERTNESS"},
	{"INVESTIGATE", "THRESHOLD", "ALERTNESS"},
	{"FREEZE"},
	{"HUNT"},
	{"WATCH", "RANGE"},
	{"THREATEN", "RANGE"},
	{"WARN", "RANGE"},
	{"PATROLPATH", "PATH"},
	{"LEAD", "PATH"},
	{"ROAM"},
};

// An "AI_ACTIONS" entry holding each of these types with every key of it set to the
// input's first line (quotes and control characters dropped), added to the keys.
void AddFightAndMoveActionKeys(CRegistry* _pKeys, const uint8_t* _pData, size_t _Size)
{
	std::string Value;
	for (size_t i = 0; i < _Size && i < 64 && _pData[i] != '\n'; i++)
		if (_pData[i] >= 32 && _pData[i] != '"' && _pData[i] != '\\')
			Value += char(_pData[i]);
	spCRegistry spSet = new CRegistry_Dynamic;
	spSet->SetThisKey("AI_ACTIONS", "");
	for (const auto& lpRow : g_lpFightAndMoveActionKeys)
	{
		spCRegistry spAction = new CRegistry_Dynamic;
		spAction->SetThisKey(lpRow[0], "");
		for (int k = 1; k < 13 && lpRow[k]; k++)
			spAction->AddKey(lpRow[k], Value.c_str());
		spSet->AddReg(spAction);
	}
	_pKeys->AddReg(spSet);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 14))
		return 0;
	CWorld_ServerCore* pServer = AITemplatesServer();
	if (!pServer)
		return 0;
	try
	{
		if (!pServer->GetMapData())
			pServer->World_Init("Fuzz", 0);
		spCRegistry spKeys = new CRegistry_Dynamic;
		std::vector<char> lText(_pData, _pData + _Size);
		lText.push_back(0);
		spKeys->XRG_Parse(lText.data(), lText.data(), int(_Size), CStr());
		AddFightAndMoveActionKeys(spKeys, _pData, _Size);

		CAI_ResourceHandler Resources;
		for (int i = 0; i < spKeys->GetNumChildren(); i++)
			Resources.OnEvalKey(spKeys->GetChild(i));

		spCRegistry spChar = new CRegistry_Dynamic;
		spChar->AddKey("CLASSNAME", "Character");
		const int iObj = pServer->World_SpawnObject(spChar, nullptr);
		if (CWObject* pChar = (iObj > 0) ? pServer->Object_Get(iObj) : nullptr)
		{
			spCAI_Core spAI = new CAI_Core;
			spAI->Init(pChar, pServer);
			spAI->m_spBehaviour = new CFuzzBehaviour(spAI);
			spAI->m_spPersonality = new CAI_Personality(spAI);
			CAI_ActionHandler& Actions = spAI->m_Actions;
			for (int i = 0; i < spKeys->GetNumChildren(); i++)
				Actions.OnEvalKey(spKeys->GetChild(i));
			Actions.OnSpawn();
			for (int i = 0; i < Resources.m_lspDefinitions.Len(); i++)
				Actions.AddAction(Actions.CreateAction(Resources.m_lspDefinitions[i]));
			AddMeleeActions(Actions, _pData, _Size);
			Actions.OnPrecache();
			for (int t = 0; t < 3; t++)
			{
				for (CAI_Device* pDevice : spAI->m_lpDevices)
					pDevice->OnRefresh();
				Actions.OnTakeAction();
				spAI->m_iAITick++;
				pServer->Simulate();
			}
			// Behaviour keys of the input (AI_BEHAVIOUR with AI_PATH, AI_LEADER, AI_TARGET,
			// AI_POSITION, AI_DISTANCE, AI_MAXDISTANCE and AI_BHVR_PARAM keys): the behaviour
			// they name is made and runs three ticks on the same core.
			for (int i = 0; i < spKeys->GetNumChildren(); i++)
				spAI->OnEvalKey(spKeys->GetChild(i));
			spAI->m_spBehaviour = nullptr;
			spAI->SetBehaviourFromKeys();
			if (!spAI->m_spBehaviour)
				spAI->m_spBehaviour = new CFuzzBehaviour(spAI);
			spAI->m_iActivationState = 2;
			for (int t = 0; t < 3; t++)
			{
				for (CAI_Device* pDevice : spAI->m_lpDevices)
					pDevice->OnRefresh();
				spAI->OnTakeAction();
				spAI->m_iAITick++;
				pServer->Simulate();
			}
			spAI->GetDebugString();
		}
	}
	catch (CCException&)
	{
	}
	if (pServer->GetMapData())
		pServer->World_Close();
	return 0;
}
