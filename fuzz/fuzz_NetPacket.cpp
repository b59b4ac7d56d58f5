// Feeds datagrams to a connected client core and to a server's listen device on the
// in-process loopback network, then reads whatever the core delivers. The input is a
// list of datagrams, each a length byte followed by that many bytes; the top bit of
// the length byte sends the datagram to the listen device instead of the connection.
// Any fault must be a CCException; nothing may crash, hang or overrun.
#include "Network/MNetwork_Core.h"
#include "Network/MNetwork_Loopback.h"
#include "MSystem.h"
#include "MSystem_Core.h"

#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"

#include <cstring>

namespace
{
class CFuzzSystem : public CSystem
{
public:
	spCRegistry m_spEnv = new CRegistry_Dynamic;
	void Create(void*, void*, char*, int, const char*) override {}
	void Destroy() override {}
	void CreateInput() override {}
	void CreateTextureContext(int, int) override {}
	void System_Add(CSubSystem*) override {}
	void System_Remove(CSubSystem*) override {}
	void System_BroadcastMessage(const CSS_Msg&) override {}
	int System_SendMessage(const char*, const CSS_Msg&) override { return 0; }
	void DoBusy(int) override {}
	void DoModal() override {}
	void Parser_Quit() override {}
	bool IsRendering() override { return false; }
	void Render(CDisplayContext*, int) override {}
	void Refresh() override {}
	void InitCPUFrequencyConstant() override {}
	CApplication* GetApp() override { return nullptr; }
	void DestroyApp() override {}
	CRegistry* GetRegistry() override { return m_spEnv; }
	CRegistry* GetEnvironment() override { return m_spEnv; }
	CRegistry* GetOptions(bool) override { return nullptr; }
	int ReadOptions() override { return 0; }
	int WriteOptions() override { return 0; }
	TPtr<CDisplayContextContainer> CreateDisplayContext(const char*) override { return TPtr<CDisplayContextContainer>(); }
	void DC_Set(int) override {}
	void DC_InitFromEnvironment() override {}
	CStr GetCaption() override { return CStr(); }
	void SetCaption(CStr) override {}
	void Win32_CreateInfo() override {}
	void* Win32_GethWnd(int) override { return nullptr; }
	void* Win32_GethInstance() override { return nullptr; }
	void* Win32_GethAppIcon() override { return nullptr; }
};

void Run(const uint8_t* _pData, size_t _Size)
{
	MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	Info.m_FrozenTime = 1000.0;
	Info.m_FrozenTimeSwitch = 1.0f;

	TPtr<CNet_LoopbackHub> spHub = new CNet_LoopbackHub;
	TPtr<CNetworkCore> spServer = new CNetworkCore;
	TPtr<CNetworkCore> spClient = new CNetworkCore;
	auto Factory = [spHub]() { return spHub->CreateDevice(); };
	spServer->m_DeviceFactory = Factory;
	spClient->m_DeviceFactory = Factory;
	spServer->Create(true, 4);
	spClient->Create(true, 4);
	spServer->Server_AddListenDevice(1, CStr("28000"), 0);
	const uint8 lInfo[] = {1, 2, 3};
	spServer->Server_SetConnectionInfo(CStr("Fuzz"), lInfo, 3);
	spClient->m_WaitHook = [&]() {
		Info.m_FrozenTime += 0.01;
		spServer->Refresh();
		if (spServer->Server_Connection_Avail())
			spServer->Server_Connection_Accept();
	};
	int hCon = spClient->Client_Create(1, 1);
	if (!spClient->Client_OpenConnection(hCon, CNet_LoopbackHub::GetPortAddress(28000)))
		__builtin_trap(); // the clean handshake must work
	spClient->Client_QueryConnection(hCon, 28000);

	CNetworkDevice_Loopback* pClientDev = static_cast<CNetworkDevice_Loopback*>(spClient->m_lspConnections[hCon]->m_spDevice.Get());
	CNet_Address ServerConAddr = spClient->m_lspConnections[hCon]->m_PeerAddress;
	uint8 lBuffer[256];
	size_t Pos = 0;
	int nDatagrams = 0;
	while (Pos < _Size && nDatagrams++ < 512)
	{
		int Head = _pData[Pos++];
		int Len = std::min<int>(Head & 0x7f, int(_Size - Pos)) * 2; // lengths up to 254
		Len = std::min<int>(Len, int(_Size - Pos));
		if (Head & 0x80)
			spHub->Inject(CNet_LoopbackHub::GetPortAddress(1000 + (nDatagrams & 3)), CNet_LoopbackHub::GetPortAddress(28000), _pData + Pos, Len);
		else
			spHub->Inject(ServerConAddr, pClientDev->GetOwnAddress(), _pData + Pos, Len);
		Pos += size_t(Len);
		Info.m_FrozenTime += 0.3;
		spServer->Refresh();
		spClient->Refresh();
		if (spClient->GetConnectionStatus(hCon) & NET_CONNECTION_CONNECTED)
		{
			while (spClient->ReceivePacket(hCon, lBuffer) > 0)
			{
			}
			while (spClient->ReceiveUnreliable(hCon, lBuffer) > 0)
			{
			}
			uint8 Byte = 1;
			spClient->SendPacket(hCon, &Byte, 1);
		}
		if (spServer->Server_Connection_Avail())
			(nDatagrams & 1) ? (void)spServer->Server_Connection_Accept() : spServer->Server_Connection_Refuse();
		CNet_Address From;
		int Len2 = 0;
		while (spClient->Client_ServerInfoAvail(hCon))
			spClient->Client_GetServerInfo(hCon, From, (char*)lBuffer, Len2);
		if (Len2 < 0 || Len2 > 236)
			__builtin_trap();
	}
	spClient->m_WaitHook = [&]() { Info.m_FrozenTime += 0.01; spServer->Refresh(); };
	spClient->Client_Destroy(hCon);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	static CFuzzSystem* s_pSystem = nullptr;
	if (!s_pSystem)
	{
		s_pSystem = new CFuzzSystem;
		TPtr<CReferenceCount> spSystem = s_pSystem;
		MRTC_GetObjectManager()->RegisterObject(spSystem, "SYSTEM");
	}
	try
	{
		Run(_pData, _Size);
	}
	catch (CCException&)
	{
	}
	return 0;
}
