// Arbitrary entity keys of the triggers, use spots and message logic objects: the
// first byte chooses one of the thirteen classes, the rest is registry text of the
// entity's keys (any names, any values). The object is spawned on a fresh world of a
// world server through the server's own key evaluation, is touched, used, damaged
// and handed button bits, and the world runs three ticks. Every fault must be a
// CCException, and what was made is of the class asked for, or nothing.
#include "FuzzWorldData.h"

#include "Misc/MRegistry.h"
#include "Server/WServer_Core.h"
#include "WDamageMsg.h"
#include "WObj_Sys/WObj_MessageLogic.h"
#include "WObj_Sys/WObj_Trigger.h"

#include <cstring>
#include <vector>

namespace
{
const char* g_lpClasses[] = {"Trigger_Ext", "Trigger_Message", "Trigger_Destroy", "Trigger_Damage", "Trigger_Mana",
	"Trigger_RPG", "Trigger_Music", "Trigger_RailCamera_Pos", "Trigger_Use", "MessageBranch", "MessagePipe",
	"Message_Relay", "InputMapper"};

CWorld_ServerCore* TriggerKeysServer()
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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size < 1 || _Size > (1 << 14))
		return 0;
	CWorld_ServerCore* pServer = TriggerKeysServer();
	if (!pServer)
		return 0;
	const char* pClass = g_lpClasses[_pData[0] % (sizeof(g_lpClasses) / sizeof(g_lpClasses[0]))];
	try
	{
		if (!pServer->GetMapData())
			pServer->World_Init("Fuzz", 0);
		spCRegistry spKeys = new CRegistry_Dynamic;
		std::vector<char> lText(_pData + 1, _pData + _Size);
		lText.push_back(0);
		spKeys->XRG_Parse(lText.data(), lText.data(), int(_Size - 1), CStr());
		if (CRegistry* pName = spKeys->FindChild("CLASSNAME"))
			pName->SetThisKey(pClass);
		else
			spKeys->AddKey("CLASSNAME", pClass);
		const int iObj = pServer->World_SpawnObject(spKeys, nullptr);
		if (CWObject* pObj = iObj > 0 ? pServer->Object_Get(iObj) : nullptr)
		{
			if (strcmp(pObj->MRTC_ClassName() + 9, pClass) != 0)
				__builtin_trap();
			CMat4Dfp32 Unit;
			Unit.Unit();
			const int iOther = pServer->Object_Create_3("CWObject", Unit, 0);
			const int lMsgs[][2] = {{3, iOther}, {0x300, iOther}, {0x110, 1}, {0x110, 2}, {0x110, 0}, {0x107, 0x6},
				{0x107, 0x8}, {55, 0}, {55, 1}, {0x100B, 0}, {0x1072, 0}, {0x5000, 1}, {0x5002, 0}};
			for (const auto& m : lMsgs)
				pServer->Message_SendToObject(CWObject_Message(m[0], m[1], 0, int16(iOther)), iObj);
			CWO_DamageMsg Damage(40, 1);
			pServer->Message_SendToObject(Damage.GetMessage(iOther), iObj);
		}
		for (int i = 0; i < 3; i++)
			pServer->Simulate();
	}
	catch (CCException&)
	{
	}
	if (pServer->GetMapData())
		pServer->World_Close();
	return 0;
}
