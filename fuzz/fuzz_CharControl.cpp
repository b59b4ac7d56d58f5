// Arbitrary control frames of a character: the input is the bytes of a "Controls"
// frame (at most 244, as a client can send). A character is spawned on a fresh world
// of a world server and the frame is run through Char_ProcessControl as the pump runs
// it, then every cut of the frame likewise. Every call must move past what it read (a
// command never runs twice), and nothing may crash.
#include "FuzzWorldData.h"

#include "Misc/MRegistry.h"
#include "Server/WServer_Core.h"
#include "WControlFrame.h"
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include <cstring>

namespace
{
CWorld_ServerCore* CharControlServer()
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

void RunFrame(CWorld_ServerCore* _pServer, int _iObj, const CControlFrame& _Frame)
{
	int Pos = 0;
	while (Pos < _Frame.m_MsgSize)
	{
		CWObject_Character* pChar = dynamic_cast<CWObject_Character*>(_pServer->Object_Get(_iObj));
		if (!pChar)
			return;
		const int Before = Pos;
		if (!pChar->Char_ProcessControl(_Frame, Pos))
			return;
		if (Pos <= Before || Pos > _Frame.m_MsgSize)
			__builtin_trap();
		if (CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar))
			CWObject_Character::Phys_Move(-1, pChar, pCD, _pServer, 0.25f, false);
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	CWorld_ServerCore* pServer = CharControlServer();
	if (!pServer)
		return 0;
	try
	{
		if (!pServer->GetMapData())
			pServer->World_Init("Fuzz", 0);
		spCRegistry spKeys = new CRegistry_Dynamic;
		spKeys->AddKey("CLASSNAME", "Character");
		const int iObj = pServer->World_SpawnObject(spKeys, nullptr);
		if (iObj > 0)
		{
			CControlFrame Frame;
			const int n = int(_Size < size_t(CControlFrame::MAX_CMDDATA) ? _Size : size_t(CControlFrame::MAX_CMDDATA));
			if (n > 0)
				memcpy(Frame.m_Data, _pData, size_t(n));
			Frame.m_MsgSize = n;
			RunFrame(pServer, iObj, Frame);
			for (int Cut = 0; Cut < n; Cut++)
			{
				CControlFrame Part = Frame;
				Part.m_MsgSize = Cut;
				RunFrame(pServer, iObj, Part);
			}
			if (CWObject_Character* pChar = dynamic_cast<CWObject_Character*>(pServer->Object_Get(iObj)))
				pChar->OnPumpControl();
		}
	}
	catch (CCException&)
	{
	}
	if (pServer->GetMapData())
		pServer->World_Close();
	return 0;
}
