// Arbitrary entity keys of the periphery objects, and the sound volume's client data
// as a peer sends it. The first byte chooses: below 0x80 it picks one of the classes
// (its value modulo their count) and the rest is registry text of the entity's keys
// (any names, any values), spawned on a fresh world of a world server through the
// server's own key evaluation, after which the world runs three ticks; from 0x80 on the
// rest is a client-data record unpacked into a sound volume's client data. Every fault
// must be a CCException, and a record that throws must leave the client data as it
// was.
#include "FuzzWorldData.h"

#include "Misc/MRegistry.h"
#include "Server/WServer_Core.h"
#include "WObj_Misc/WObj_Misc.h"

#include <cstring>
#include <vector>

namespace
{
const char* const g_lpClasses[] = {"SoundVolume", "FireExt", "Model_Toggle", "DirectionalPoint", "NavigationProbe",
	"Number", "Wallmark", "Grass", "Light_Flame", "Light_WallTorch", "Light_WallTorch3", "Light_WallTorch5", "Torch5",
	"Sparkles1", "DynamicLight", "SineFlare", "Func_Plat", "Func_RotatePlat", "Trigger_AccPad", "TestRaft",
	"Model_Butterfly", "Func_Float"};

CWorld_ServerCore* PeripheryServer()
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

// The values of the client data, byte by byte, to see that a refused record changed
// none of them.
std::vector<uint8> Snapshot(CWObject_SoundVolume::CClientData& _CD)
{
	uint8 Buffer[128];
	CAutoVarCursor Cursor(Buffer, Buffer + sizeof(Buffer));
	int32 Mask = 0;
	_CD.AutoVar_Serialize(AUTOVAR_OP_FULLMASK, 0, &Mask, nullptr);
	_CD.AutoVar_Pack(Mask, Cursor, nullptr);
	return std::vector<uint8>(Buffer, Cursor.m_pPos);
}

void UnpackClientData(const uint8_t* _pData, size_t _Size)
{
	TPtr<CWObject_SoundVolume::CClientData> spCD = new CWObject_SoundVolume::CClientData;
	const std::vector<uint8> Before = Snapshot(*spCD);
	std::vector<uint8> lBytes(_pData, _pData + _Size);
	lBytes.push_back(0);
	CAutoVarCursor Cursor(lBytes.data(), lBytes.data() + _Size);
	try
	{
		spCD->AutoVar_Unpack(Cursor, nullptr);
	}
	catch (CCException&)
	{
		if (Snapshot(*spCD) != Before)
			__builtin_trap();
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size < 1 || _Size > (1 << 14))
		return 0;
	if (_pData[0] >= 0x80)
	{
		UnpackClientData(_pData + 1, _Size - 1);
		return 0;
	}
	CWorld_ServerCore* pServer = PeripheryServer();
	if (!pServer)
		return 0;
	const char* pClass = g_lpClasses[_pData[0] % (sizeof(g_lpClasses) / sizeof(g_lpClasses[0]))];
	// 0x7F: the blood effect, which searches its impact at spawn (the count above is kept
	// so the seeds pick the classes they were written for).
	if (_pData[0] == 0x7F)
		pClass = "BloodEffect";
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
		pServer->World_SpawnObject(spKeys, nullptr);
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
