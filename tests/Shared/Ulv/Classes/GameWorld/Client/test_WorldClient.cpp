// The world client: creation and identity, the client objects, and the client side of
// the world protocol on a scripted feed of messages through the local queues (no
// server), on a frozen clock.
#include "../WObjTestSupport.h"

#include "Client/WClientClass.h"
#include "Network/MNetwork_Core.h"
#include "WObjCore.h"

#include "TestRenderContext.h"

#include <cstring>

using namespace NWorldTest;

// A class that records what the client asks of it; OnClientCreate throws while
// ms_bThrowOnCreate is set.
class CWObject_TestClientObj : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	static bool ms_bThrowOnCreate;
	// What a net message does besides being recorded: 1 drops the client's connection,
	// 2 throws a standard exception.
	static int ms_OnNetMsg;
	static std::vector<std::string> ms_lCalls;
	static void OnClientCreate(CWObject_Client*, CWorld_Client*)
	{
		if (ms_bThrowOnCreate)
			ThrowError_static("OnClientCreate", "Refused.");
		ms_lCalls.push_back("create");
	}
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client*)
	{
		ms_lCalls.push_back("refresh " + std::to_string(_pObj->m_iObject));
	}
	static void OnClientExecute(CWObject_Client* _pObj, CWorld_Client*)
	{
		ms_lCalls.push_back("execute " + std::to_string(_pObj->m_iObject));
	}
	// Message 134 (the pause query) is answered 1.
	static mint OnClientMessage(CWObject_Client*, CWorld_Client*, const CWObject_Message& _Msg)
	{
		return _Msg.m_Msg == 134 ? 1 : 0;
	}
	static void OnClientPredict(CWObject_Client*, CWorld_Client*, int _Mode, int _iFrame, int)
	{
		ms_lCalls.push_back("predict " + std::to_string(_Mode) + " " + std::to_string(_iFrame));
	}
	static void OnClientNetMsg(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CNetMsg& _Msg)
	{
		ms_lCalls.push_back("netmsg " + std::to_string(_pObj ? _pObj->m_iObject : -1) + " " + std::to_string(_Msg.m_MsgType) +
							" " + std::to_string(_Msg.m_MsgSize));
		if (ms_OnNetMsg == 1)
			dynamic_cast<CWorld_ClientCore*>(_pWClient)->Net_DropConnection("Dropped by the object.");
		else if (ms_OnNetMsg == 2)
			throw std::runtime_error("Thrown by the object.");
	}
	// The bytes an update answers it consumed: what it read, plus ms_UpdateExtra; or 0
	// with ms_bUpdateNothing.
	static int ms_UpdateExtra;
	static bool ms_bUpdateNothing;
	static int OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes)
	{
		ms_lCalls.push_back("update " + std::to_string(_pObj->m_iObject));
		const int n = CWObject_Client::AddDeltaUpdate(_pObj, _pWClient, _pData, _nBytes);
		return ms_bUpdateNothing ? 0 : n + ms_UpdateExtra;
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestClientObj, CWObject);
bool CWObject_TestClientObj::ms_bThrowOnCreate = false;
int CWObject_TestClientObj::ms_OnNetMsg = 0;
int CWObject_TestClientObj::ms_UpdateExtra = 0;
bool CWObject_TestClientObj::ms_bUpdateNothing = false;
std::vector<std::string> CWObject_TestClientObj::ms_lCalls;

namespace
{
// The client on a clock the test sets.
class CFrozenClient : public CWorld_ClientCore
{
public:
	fp64 m_Now = 100.0;
	fp64 GetTime() override { return m_Now; }
};

class WorldClient : public WObjWorld
{
public:
	TPtr<CFrozenClient> m_spClient;
	int m_iClass = 0;
	int m_iBox = 0; // a model without a scene graph

	void SetUp() override
	{
		WObjWorld::SetUp();
		CWObject_TestClientObj::ms_bThrowOnCreate = false;
		CWObject_TestClientObj::ms_OnNetMsg = 0;
		CWObject_TestClientObj::ms_UpdateExtra = 0;
		CWObject_TestClientObj::ms_bUpdateNothing = false;
		CWObject_TestClientObj::ms_lCalls.clear();
		m_iClass = m_spMapData->GetResourceIndex_Class("TestClientObj");
		ASSERT_GT(m_iClass, 0);
		// Resolved before a client closes the shared mapping to names.
		m_iBox = m_spMapData->GetResourceIndex_Model("Box");
		ASSERT_GT(m_iBox, 0);
		m_spClient = NewClient(0x01);
	}
	void TearDown() override
	{
		CWObject_TestClientObj::ms_OnNetMsg = 0;
		CWObject_TestClientObj::ms_UpdateExtra = 0;
		CWObject_TestClientObj::ms_bUpdateNothing = false;
		m_spClient = nullptr;
		WObjWorld::TearDown();
	}

	TPtr<CFrozenClient> NewClient(int _Mode, int _PlayerNr = 0, int _nObjects = 16)
	{
		TPtr<CFrozenClient> spClient = new CFrozenClient;
		spClient->Create(_Mode, m_spReg, nullptr, m_spMapData, nullptr, _PlayerNr);
		spClient->World_InitClientExecuteObjects();
		spClient->World_Init(_nObjects, 0, CStr());
		return spClient;
	}

	// A client copy of the test class at an index.
	CWObject_Client* AddCopy(int _iObj)
	{
		spCWObject_Client spObj = new CWObject_Client;
		spObj->m_iObject = _iObj;
		spObj->m_iClass = int16(m_iClass);
		spObj->m_pRTC = m_spMapData->GetResource_Class(m_iClass);
		m_spClient->m_lspObjects[size_t(_iObj)] = spObj;
		return spObj;
	}

	// Hands messages to the client through its in queue, one pack each, and refreshes.
	void Feed(const std::vector<CNetMsg>& _lMsgs)
	{
		for (const CNetMsg& Msg : _lMsgs)
		{
			CNetMsgPack Pack;
			ASSERT_TRUE(Pack.AddMsg(Msg));
			ASSERT_TRUE(m_spClient->Local_PutInMsg(Pack));
			m_spClient->Refresh();
		}
	}
	static CNetMsg Msg(int _Type, const std::vector<uint8>& _lBytes = {})
	{
		CNetMsg M(_Type);
		for (uint8 b : _lBytes)
			M.AddInt8(b);
		return M;
	}
	static CNetMsg WorldMsg(int _nObjects, const std::string& _Name)
	{
		CNetMsg M(CWorld_ClientCore::WNET_WORLD);
		M.AddInt16(_nObjects);
		M.AddInt16(8);
		M.AddData(_Name.c_str(), int(_Name.size()) + 1);
		return M;
	}

	// A game frame: header fields, then a record for each object index given (the
	// test class, at a position from the index).
	std::vector<uint8> Record(int _iObj)
	{
		CWObject_CoreData S;
		S.m_iObject = _iObj;
		S.m_iClass = int16(m_iClass);
		S.m_Pos.SetRow(3, CVec3Dfp32(fp32(_iObj), 2.0f, 3.0f));
		CWObject_CoreData C;
		uint8 lBuf[CWO_CLIENTUPDATE_MAXSIZE];
		const int n = CWObject_CoreData_CreateClientUpdate(&S, 0, &C, lBuf, 0);
		std::vector<uint8> l = {uint8(_iObj), uint8(_iObj >> 8)};
		l.insert(l.end(), lBuf, lBuf + n);
		return l;
	}
	void BuildFrame(CWObjectUpdateBuffer& _Frame, const std::vector<int>& _liObj, int _CmdID = 0x7FFF, int _nTicks = 0,
		int _GameTick = 7)
	{
		_Frame.Clear();
		for (int iObj : _liObj)
		{
			const std::vector<uint8> l = Record(iObj);
			ASSERT_TRUE(_Frame.AddData(l.data(), int(l.size())));
		}
		_Frame.m_LastCmdID = uint16(_CmdID);
		_Frame.m_nClientSimTicks = uint8(_nTicks);
		_Frame.m_GameTick = uint32(_GameTick);
		_Frame.m_MilliSeconds = 20;
	}
	std::vector<CNetMsg> FrameMsgs(const std::vector<int>& _liObj, int _CmdID = 0x7FFF)
	{
		CWObjectUpdateBuffer Frame;
		BuildFrame(Frame, _liObj, _CmdID);
		std::vector<CNetMsg> l;
		CNetMsg M;
		while (Frame.GetPacket(M, CWorld_ClientCore::WNET_DELTAFRAME))
		{
			l.push_back(M);
			Frame.NextPacket();
		}
		return l;
	}
	int Pending() const { return (m_spClient->m_iFrameWrite - m_spClient->m_iFrameRead + 4) % 4; }
};

// A network with one connection: packets to receive are queued by the test, sent
// packets are kept, a send is refused while m_bRefuse is set.
class CFakeNetwork : public CNetwork
{
public:
	std::vector<std::vector<uint8>> m_lIn;
	std::vector<std::vector<uint8>> m_lSent;
	bool m_bRefuse = false;
	int m_nClosed = 0;

	void Create(bool, int) override {}
	bool Server_AddListenDevice(int, CStr, int) override { return false; }
	bool Server_AddListenDevice(spCNetworkDevice, int) override { return false; }
	void Server_SetConnectionInfo(CStr, const void*, int) override {}
	int Server_ClearInfo() override { return 0; }
	bool Server_Connection_Avail() override { return false; }
	int Server_Connection_Peek(void*, int) override { return 0; }
	int Server_Connection_Accept() override { return -1; }
	void Server_Connection_Refuse() override {}
	int Client_Create(int, int) override { return 0; }
	void Client_Destroy(int) override {}
	CNet_Address Client_GetAddress(int, CStr) override { return CNet_Address(); }
	bool Client_QueryConnection(int, int) override { return false; }
	bool Client_ServerInfoAvail(int) override { return false; }
	const char* Client_GetServerInfo(int, CNet_Address&, char*, int&) override { return nullptr; }
	CNet_ServerInfo* Client_OpenConnection(int, const CNet_Address&) override { return nullptr; }
	int GetConnectionStatus(int) override { return m_nClosed ? 0 : 1; }
	fp32 GetPing(int) override { return 0.0f; }
	bool SendPacket(int, const void* _pData, int _Size) override
	{
		if (m_bRefuse)
			return false;
		m_lSent.emplace_back(static_cast<const uint8*>(_pData), static_cast<const uint8*>(_pData) + _Size);
		return true;
	}
	int ReceivePacket(int, void* _pBuffer) override
	{
		if (m_lIn.empty())
			return 0;
		const std::vector<uint8> l = m_lIn.front();
		m_lIn.erase(m_lIn.begin());
		memcpy(_pBuffer, l.data(), l.size());
		return int(l.size());
	}
	bool SendUnreliable(int, const void*, int) override { return false; }
	int ReceiveUnreliable(int, void*) override { return 0; }
	void SetConnectionRate(int, int) override {}
	bool FlushSendQueue(int) override { return true; }
	void Refresh() override {}
	void CloseConnection(int) override { m_nClosed++; }
};

std::string ErrorOf(const std::function<void()>& _Fn)
{
	try
	{
		_Fn();
	}
	catch (CCException& _Ex)
	{
		return _Ex.GetMessage();
	}
	return "";
}
} // namespace

// ---------------------------------------------------------------------------------
// Core
// ---------------------------------------------------------------------------------
TEST_F(WorldClient, PrefixesAndDescription)
{
	struct
	{
		int m_PlayerNr;
		const char* m_pCmd;
		const char* m_pCtrl;
	} lCases[] = {{0, "cl_", ""}, {1, "cl2_", "pl2_"}, {2, "cl3_", "pl3_"}};
	for (const auto& Case : lCases)
	{
		TPtr<CFrozenClient> spClient = NewClient(0x02, Case.m_PlayerNr);
		EXPECT_STREQ(spClient->m_CmdPrefix.Str(), Case.m_pCmd);
		EXPECT_STREQ(spClient->m_CtrlPrefix.Str(), Case.m_pCtrl);
	}
	TPtr<CFrozenClient> spLocal = NewClient(0x81);
	spLocal->m_spPlayer->SetName("Ann");
	spLocal->m_iOwnerClient = 4;
	EXPECT_STREQ(spLocal->GetDesc().Str(), "Client PRIMARY, S 0, CWS 4, Pl Ann");
	EXPECT_EQ(spLocal->GetMode(), 0x81);
	EXPECT_STREQ(NewClient(0x02)->GetDesc().Str(), "Client MIRROR, S 0, CWS 0, Pl ");
	EXPECT_EQ(spLocal->Registry_GetNumChildren(), 10);
	EXPECT_EQ(spLocal->Registry_GetChild(10), nullptr);
}

TEST_F(WorldClient, CreateNeedsTheEnvironment)
{
	NTestSupport::CPutAside NoSystem("SYSTEM");
	TPtr<CWorld_ClientCore> spClient = new CWorld_ClientCore;
	EXPECT_EQ(ErrorOf([&] { spClient->Create(0x02, m_spReg, nullptr, m_spMapData, nullptr, 0); }),
		"No environment-registry found.");
}

TEST_F(WorldClient, MirrorNeverCreatesTheCaptureRenderer)
{
	TPtr<CFrozenClient> spMirror = NewClient(0x02);
	spMirror->m_PhysRenderMask = 1;
	spMirror->Simulate();
	EXPECT_FALSE(spMirror->m_spCapture);
	EXPECT_FALSE(spMirror->World_GetWireContainer());
	EXPECT_FALSE(ConsoleHas("Unable to create capture-renderer."));
	// Without a texture context the capture renderer cannot be made.
	m_spClient->m_PhysRenderMask = 1;
	m_spClient->Simulate();
	EXPECT_TRUE(ConsoleHas("Unable to create capture-renderer."));
	EXPECT_EQ(m_spClient->m_PhysRenderMask, 0);

	NTestSupport::CRenderEnv Env;
	m_spClient->m_PhysRenderMask = 1;
	m_spClient->Simulate();
	EXPECT_TRUE(m_spClient->m_spCapture);
	EXPECT_TRUE(m_spClient->World_GetWireContainer());
	m_spClient->m_PhysRenderMask = 0;
	m_spClient->Simulate();
	EXPECT_FALSE(m_spClient->World_GetWireContainer());
}

TEST_F(WorldClient, WorldInitKeepsCopiesWithMinusOne)
{
	AddCopy(3);
	m_spClient->World_Init(-1, -1, CStr());
	EXPECT_EQ(m_spClient->Object_GetNumCopies(), 16);
	ASSERT_TRUE(m_spClient->ClientObject_Get(3));
	EXPECT_EQ(m_spClient->m_spViewClipPool->GetNumMembers(), 0);
	m_spClient->ClientObject_Get(3)->m_ClientFlags |= CWorld_ClientCore::CLIENTFLAGS_VIEWCLIP;
	m_spClient->World_Init(-1, -1, CStr());
	EXPECT_TRUE(m_spClient->m_spViewClipPool->IsMember(3));
	m_spClient->World_Init(4, 0, CStr());
	EXPECT_FALSE(m_spClient->ClientObject_Get(3));
}

TEST_F(WorldClient, SimulateRunsTheObjects)
{
	AddCopy(1);
	AddCopy(2)->m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
	CMat4Dfp32 Pos;
	Pos.Unit();
	const int iExec = m_spClient->ClientObject_Create("TestClientObj", Pos);
	CWObject_TestClientObj::ms_lCalls.clear();
	m_spClient->Simulate();
	EXPECT_EQ(CWObject_TestClientObj::ms_lCalls,
		(std::vector<std::string>{"refresh 1", "execute " + std::to_string(iExec)}));
	EXPECT_EQ(m_spClient->GetGameTick(), 1);

	// Too many copies: nothing runs.
	TPtr<CFrozenClient> spBig = NewClient(0x02, 0, 4097);
	spBig->m_lspObjects[1] = m_spClient->m_lspObjects[1];
	CWObject_TestClientObj::ms_lCalls.clear();
	try
	{
		spBig->Simulate();
		ADD_FAILURE();
	}
	catch (CCException& _Ex)
	{
		EXPECT_STREQ(_Ex.GetMessage(), "Too many objects.");
		EXPECT_NE(std::string(_Ex.GetExceptionText().Str()).find("Render_EnumerateView"), std::string::npos);
	}
	EXPECT_TRUE(CWObject_TestClientObj::ms_lCalls.empty());
	spBig->m_spMapData = nullptr;
	EXPECT_EQ(ErrorOf([&] { spBig->Simulate(); }), "No WorldData.");
}

TEST_F(WorldClient, PauseQueryAndMessages)
{
	EXPECT_EQ(m_spClient->Game_QueryPause(), 0); // not in game
	m_spClient->m_State = 3;
	EXPECT_EQ(m_spClient->Game_QueryPause(), 1); // no game object
	AddCopy(6);
	m_spClient->m_iGameObj = 6;
	EXPECT_EQ(m_spClient->Game_QueryPause(), 0); // the game object answers
	EXPECT_EQ(m_spClient->ClientMessage_SendToObject(CWObject_Message(134), 6), 1);
	EXPECT_EQ(m_spClient->Phys_Message_SendToObject(CWObject_Message(134), 7), 0);
	m_spClient->m_Mode |= 0x40;
	EXPECT_EQ(m_spClient->Game_QueryPause(), 0);
}

TEST_F(WorldClient, WorldModelErrors)
{
	EXPECT_EQ(ErrorOf([&] { m_spClient->World_SetModel(m_iBox); }), "Model 0 was not a scene-graph model.");
	EXPECT_EQ(ErrorOf([&] { m_spClient->World_GetModel(); }), "No world model available.");
	EXPECT_EQ(ErrorOf([&] { m_spClient->World_SetModel(9999); }), "Unable to acquire world-model.");
	EXPECT_EQ(ErrorOf([&] { m_spClient->Registry_GetRoot(); }), "");
	uint16 liObj[16];
	EXPECT_EQ(m_spClient->World_EnumerateVisible(CVec3Dfp32(0, 0, 0), liObj, 16), 16);
	EXPECT_EQ(liObj[15], 15);
	EXPECT_EQ(ErrorOf([&] { m_spClient->World_EnumeratePVS(nullptr, liObj, 15); }), "Not enough enumeration space.");
}

// ---------------------------------------------------------------------------------
// Client objects
// ---------------------------------------------------------------------------------
TEST_F(WorldClient, ActiveCopiesAndClearedCopies)
{
	CWObject_Client* pHead = AddCopy(2);
	spCWObject_Client spCopy = new CWObject_Client;
	spCopy->m_iObject = 2;
	spCopy->m_iClass = int16(m_iClass);
	pHead->LinkAfter(spCopy);
	m_spClient->Object_SetActiveClientCopy(2, 1);
	EXPECT_EQ(m_spClient->ClientObject_Get(2), spCopy.Get());
	m_spClient->Object_SetActiveClientCopy(2, 2);
	EXPECT_EQ(m_spClient->ClientObject_Get(2), nullptr);
	m_spClient->Object_SetActiveClientCopy(2, 0);
	EXPECT_EQ(m_spClient->ClientObject_Get(2), pHead);
	pHead->m_iClass = 0;
	EXPECT_EQ(m_spClient->ClientObject_Get(2), nullptr);
	EXPECT_EQ(m_spClient->ClientObject_Get(-1), nullptr);
	EXPECT_EQ(m_spClient->ClientObject_Get(16 + 512), nullptr);

	m_spClient->Object_SetActiveClientCopy(16, 1);
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: (CWorld_ClientCore::Object_SetActiveClientCopy) Is this the intent?"));
}

TEST_F(WorldClient, ClientExecuteObjects)
{
	CMat4Dfp32 Pos;
	Pos.Unit();
	Pos.SetRow(3, CVec3Dfp32(5, 6, 7));
	const int iObj = m_spClient->ClientObject_Create("TestClientObj", Pos);
	EXPECT_EQ(iObj, 16);
	ASSERT_TRUE(m_spClient->ClientObject_GetExecute(iObj));
	EXPECT_TRUE(m_spClient->Object_IsClientExecute(iObj));
	EXPECT_EQ(m_spClient->ClientObject_GetExecute(3), nullptr);
	EXPECT_EQ(CWObject_TestClientObj::ms_lCalls, std::vector<std::string>{"create"});
	EXPECT_EQ(m_spClient->ClientObject_Create("NoSuchClass", Pos), -1);

	CWObject_TestClientObj::ms_bThrowOnCreate = true;
	EXPECT_EQ(m_spClient->ClientObject_Create("TestClientObj", Pos), -1);
	CWObject_TestClientObj::ms_bThrowOnCreate = false;
	// The refused object's slot is free again.
	EXPECT_EQ(m_spClient->ClientObject_Create("TestClientObj", Pos), 17);
	m_spClient->ClientObject_Destroy(iObj);
	EXPECT_EQ(m_spClient->ClientObject_Get(iObj), nullptr);
	EXPECT_EQ(m_spClient->ClientObject_CreateAt("TestClientObj", CVec3Dfp32(1, 2, 3)), 16);

	TPtr<CFrozenClient> spMirror = NewClient(0x02);
	EXPECT_EQ(spMirror->ClientObject_Create("TestClientObj", Pos), 0);
	EXPECT_EQ(spMirror->ClientObject_Get(16), nullptr);
}

// 512 client-execute objects fit; the next is refused without a message, as is one
// without a class name, and a freed ID is given out again.
TEST_F(WorldClient, TheClientExecuteHeapHoldsFiveHundredTwelve)
{
	CMat4Dfp32 Pos;
	Pos.Unit();
	EXPECT_EQ(m_spClient->ClientObject_Create(nullptr, Pos), -1);
	for (int i = 0; i < 512; i++)
		ASSERT_EQ(m_spClient->ClientObject_Create("TestClientObj", Pos), 16 + i);
	const size_t nConsole = m_Con.m_lLines.size();
	EXPECT_EQ(m_spClient->ClientObject_Create("TestClientObj", Pos), -1);
	EXPECT_EQ(m_Con.m_lLines.size(), nConsole);
	m_spClient->ClientObject_Destroy(16 + 100);
	EXPECT_EQ(m_spClient->ClientObject_Create("TestClientObj", Pos), 16 + 100);
}

// One tick of velocity: the local matrix turns by the rotational velocity, its
// translation moves by the linear velocity alone, and the object is linked anew.
// Client copies and empty indices are refused.
TEST_F(WorldClient, ApplyVelocityMovesAClientExecuteObjectOneTick)
{
	CMat4Dfp32 Pos;
	Pos.Unit();
	Pos.SetRow(3, CVec3Dfp32(5, 6, 7));
	const int iObj = m_spClient->ClientObject_Create("TestClientObj", Pos);
	ASSERT_EQ(iObj, 16);
	CWObject_Client* pObj = m_spClient->ClientObject_GetExecute(iObj);
	ASSERT_TRUE(pObj);
	pObj->m_PhysRotVelocity.m_Axis = CVec3Dfp32(0, 0, 1);
	pObj->m_PhysRotVelocity.m_Angle = 0.25f;
	pObj->m_PhysVelocity = CVec3Dfp32(1, -2, 0.5f);
	const CMat4Dfp32 Vel = pObj->GetVelocityMatrix();

	ASSERT_TRUE(m_spClient->ClientObject_ApplyVelocity(iObj));
	for (int r = 0; r < 3; r++)
		EXPECT_TRUE(pObj->m_Pos.GetRow(r).AlmostEqual(Vel.GetRow(r), 1e-6f)) << "row " << r;
	EXPECT_TRUE(pObj->m_Pos.GetRow(3).AlmostEqual(CVec3Dfp32(6, 4, 7.5f), 1e-6f));
	EXPECT_TRUE(pObj->m_LinkedPos.GetRow(3).AlmostEqual(CVec3Dfp32(6, 4, 7.5f), 1e-6f));

	// A second tick turns the turned matrix again and keeps adding the movement.
	CMat4Dfp32 Twice;
	Vel.Multiply(pObj->m_Pos, Twice);
	ASSERT_TRUE(m_spClient->ClientObject_ApplyVelocity(iObj));
	for (int r = 0; r < 3; r++)
		EXPECT_TRUE(pObj->m_Pos.GetRow(r).AlmostEqual(Twice.GetRow(r), 1e-6f)) << "row " << r;
	EXPECT_TRUE(pObj->m_Pos.GetRow(3).AlmostEqual(CVec3Dfp32(7, 2, 8), 1e-6f));

	AddCopy(3);
	EXPECT_FALSE(m_spClient->ClientObject_ApplyVelocity(3));
	EXPECT_FALSE(m_spClient->ClientObject_ApplyVelocity(17));
	EXPECT_FALSE(m_spClient->ClientObject_SetMatrix(17, Pos));
	EXPECT_FALSE(m_spClient->ClientObject_SetPosition(5, CVec3Dfp32(1, 1, 1)));
	EXPECT_FALSE(m_spClient->ClientObject_SetWorldMatrix(5, Pos));

	// SetMatrix replaces the whole local matrix and links the object there.
	EXPECT_TRUE(m_spClient->ClientObject_SetMatrix(3, Pos));
	EXPECT_EQ(memcmp(&m_spClient->ClientObject_Get(3)->m_Pos, &Pos, sizeof(Pos)), 0);
	EXPECT_TRUE(m_spClient->ClientObject_Get(3)->m_LinkedPos.AlmostEqual(Pos, 1e-6f));
}

TEST_F(WorldClient, PlacementAndPools)
{
	CWObject_Client* pObj = AddCopy(4);
	pObj->m_iObjectParent = 9;
	const CMat4Dfp32 Before = pObj->m_Pos;
	CMat4Dfp32 Pos;
	Pos.Unit();
	Pos.SetRow(3, CVec3Dfp32(10, 0, 0));
	EXPECT_FALSE(m_spClient->ClientObject_SetWorldMatrix(4, Pos));
	EXPECT_EQ(memcmp(&pObj->m_Pos, &Before, sizeof(Before)), 0);

	CWObject_Client* pParent = AddCopy(9);
	pParent->m_Pos.SetRow(3, CVec3Dfp32(4, 0, 0));
	m_spClient->ClientObject_Link(9);
	EXPECT_TRUE(m_spClient->ClientObject_SetWorldMatrix(4, Pos));
	EXPECT_FLOAT_EQ(pObj->m_Pos.k[3][0], 6.0f);
	EXPECT_FLOAT_EQ(pObj->m_LinkedPos.k[3][0], 10.0f);

	pObj->m_ClientFlags |= CWorld_ClientCore::CLIENTFLAGS_VIEWCLIP;
	pObj->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_SOUND;
	EXPECT_FALSE(m_spClient->m_spViewClipPool->IsMember(4));
	m_spClient->ClientObject_Link(4);
	EXPECT_TRUE(m_spClient->m_spViewClipPool->IsMember(4));
	EXPECT_TRUE(m_spClient->m_spSoundPool->IsMember(4));
	pObj->m_ClientFlags &= ~uint32(CWorld_ClientCore::CLIENTFLAGS_VIEWCLIP);
	m_spClient->ClientObject_Link(4);
	EXPECT_FALSE(m_spClient->m_spViewClipPool->IsMember(4));
	// Unlinking takes the object out of the sound pool as well.
	m_spClient->ClientObject_Unlink(4);
	EXPECT_FALSE(m_spClient->m_spSoundPool->IsMember(4));
	m_spClient->ClientObject_Unlink(-1);
	m_spClient->ClientObject_Link(4);
	EXPECT_TRUE(m_spClient->m_spSoundPool->IsMember(4));

	EXPECT_EQ(ErrorOf([&] { m_spClient->Object_SetBox(4, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1)); }),
		"Not implemented.");
}

TEST(WorldClientPool, IndexPool)
{
	CWO_IndexPool Pool;
	uint16 l[4];
	EXPECT_EQ(ErrorOf([&] { Pool.Insert(1); }), "Not initialized.");
	Pool.Create(4);
	Pool.Insert(1);
	Pool.Insert(3);
	Pool.Insert(1);
	ASSERT_EQ(Pool.EnumAll(l, 4), 2);
	EXPECT_EQ(l[0], 1);
	EXPECT_EQ(l[1], 3);
	EXPECT_EQ(ErrorOf([&] { Pool.EnumAll(l, 1); }), "Out of enumeration-space. (1) (1/1)");
	EXPECT_EQ(ErrorOf([&] { Pool.Insert(4); }), "ID out of range. (4/4)");
	Pool.Remove(1);
	EXPECT_EQ(Pool.EnumAll(l, 4), 1);
}

// ---------------------------------------------------------------------------------
// Protocol
// ---------------------------------------------------------------------------------
TEST(WorldClientNet, MessageTypeNames)
{
	const char* lNames[31] = {"Void", "Controls", "PlayerInfo", "DeltaFrame", "StatusBarInfo", "Sound", "Unknown",
		"Unknown", "LargeSize", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "World",
		"FileRequest", "FileFragment", "Command", "ResourceID", "EnterGame", "DeltaRegistry", "Unknown", "Unknown",
		"Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown"};
	for (int i = 0; i < 31; i++)
		EXPECT_STREQ(CWorld_ClientCore::Net_GetMsgTypeName(i), lNames[i]) << i;
	EXPECT_STREQ(CWorld_ClientCore::Net_GetMsgTypeName(200), "Unknown");
}

TEST_F(WorldClient, ConnectionSequence)
{
	m_spClient->m_State = 3;
	const std::string Long = "Maps\\A_world_name_longer_than_thirty_two.xw";
	Feed({WorldMsg(20, Long)});
	EXPECT_EQ(m_spClient->GetState(), 1);
	EXPECT_EQ(m_spClient->Object_GetNumCopies(), 20);
	EXPECT_STREQ(m_spClient->m_spMapData->GetWorld().Str(), "A_world_name_longer_than_th.XW");
	EXPECT_TRUE(m_spClient->m_lspFrames.empty());
	Feed({Msg(CWorld_ClientCore::WNET_ENTERGAME)});
	EXPECT_EQ(m_spClient->GetState(), 3);
	EXPECT_DOUBLE_EQ(m_spClient->m_FrameClock, 100.0);

	// A resource in game is ignored without a warning; one that fails in state 1 warns.
	CNetMsg Rc(CWorld_ClientCore::WNET_RESOURCEID);
	Rc.AddInt16(3);
	Rc.AddInt8(uint8(-1));
	Rc.AddStr("Nothing");
	Feed({Rc});
	EXPECT_EQ(ConsoleCount("\xA7" "cf80WARNING: (CWorld_ClientCore::Net_OnMessage_ResourceID)"), 0);
	Feed({WorldMsg(20, "Maps\\Two.xw"), Rc});
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: (CWorld_ClientCore::Net_OnMessage_ResourceID) Failed to set resource 3, Name Nothing, Class -1"));
	Feed({Msg(CWorld_ClientCore::WNET_PRECACHE)});
	EXPECT_EQ(m_spClient->GetState(), 2);
	EXPECT_FALSE(m_spClient->m_bConnectionLost);
}

// A new world ends the precache of the one before.
TEST_F(WorldClient, ANewWorldEndsTheRunningPrecache)
{
	m_spClient->m_State = 1;
	m_spClient->Precache_Init();
	m_spClient->m_PrecachePhase = 3;
	m_spClient->m_PrecacheItem = 5;
	Feed({WorldMsg(20, "Maps\\Two.xw")});
	EXPECT_EQ(m_spClient->GetState(), 1);
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 0);
	EXPECT_EQ(m_spClient->m_PrecacheItem, 0);
}

TEST_F(WorldClient, UnprocessedAndIgnoredMessages)
{
	for (int Type : {0, 1, 2, 8, 17, 18, 23, 40})
		Feed({Msg(Type, {1, 2})});
	for (int Type : {0, 1, 2, 8, 17, 18, 23, 40})
		EXPECT_TRUE(ConsoleHas(CStr("\xA7" "cf80WARNING: Unprocessed network-msg. (Type %d, Size 2)", Type).Str())) << Type;
	m_spClient->m_ServerFrameFrac = 0.25f;
	Feed({Msg(CWorld_ClientCore::WNET_PAUSE), Msg(CWorld_ClientCore::WNET_SERVERFRAMEFRACTION, {0, 0, 0x80})});
	EXPECT_EQ(m_spClient->GetMode() & 0x20, 0);
	EXPECT_FLOAT_EQ(m_spClient->m_ServerFrameFrac, 0.25f);
	Feed({Msg(CWorld_ClientCore::WNET_PAUSE, {1})});
	EXPECT_EQ(m_spClient->GetMode() & 0x20, 0x20);
	EXPECT_FALSE(m_spClient->m_bConnectionLost);
}

TEST_F(WorldClient, ObjectAndClassMessagesOnlyInGame)
{
	AddCopy(5);
	const CNetMsg ObjMsg = Msg(CWorld_ClientCore::WNET_OBJECTNETMSG, {9, 5, 0, 0xAA, 0xBB});
	const CNetMsg ClassMsg = Msg(CWorld_ClientCore::WNET_CLASSNETMSG, {8, uint8(m_iClass), uint8(m_iClass >> 8)});
	Feed({ObjMsg, ClassMsg});
	EXPECT_TRUE(CWObject_TestClientObj::ms_lCalls.empty());
	m_spClient->m_State = 3;
	Feed({ObjMsg, ClassMsg});
	EXPECT_EQ(CWObject_TestClientObj::ms_lCalls, (std::vector<std::string>{"netmsg 5 9 2", "netmsg -1 8 0"}));
	// No object at the index: nothing is called.
	CWObject_TestClientObj::ms_lCalls.clear();
	Feed({Msg(CWorld_ClientCore::WNET_OBJECTNETMSG, {9, 6, 0, 0xAA})});
	EXPECT_TRUE(CWObject_TestClientObj::ms_lCalls.empty());
	EXPECT_FALSE(m_spClient->m_bConnectionLost);
}

TEST_F(WorldClient, BadMessagesEndTheConnection)
{
	// A world message with counts of objects and resources and a name.
	auto World = [](int _nObjects, int _nResources, const std::string& _Name) {
		CNetMsg M(CWorld_ClientCore::WNET_WORLD);
		M.AddInt16(_nObjects);
		M.AddInt16(_nResources);
		M.AddData(_Name.c_str(), int(_Name.size()) + 1);
		return M;
	};
	const uint8 lNaN[4] = {0x00, 0x00, 0xC0, 0x7F}, lInf[4] = {0x00, 0x00, 0x80, 0x7F};
	struct
	{
		CNetMsg m_Msg;
		const char* m_pReason;
		int m_State = 0;
	} lCases[] = {
		{WorldMsg(10, "..\\..\\etc\\passwd"), "Refused world name"},
		{WorldMsg(10, "/abs.xw"), "Refused world name"},
		{WorldMsg(10, "C:world.xw"), "Refused world name"},
		{Msg(CWorld_ClientCore::WNET_WORLD, {1, 0, 1, 0, 'a'}), "terminating zero"},
		{Msg(CWorld_ClientCore::WNET_SOUND, {1, 2, 3}), "Invalid message size"},
		{Msg(CWorld_ClientCore::WNET_PAUSE, {1, 1}), "Invalid message size"},
		{Msg(CWorld_ClientCore::WNET_DELTAFRAME, {5, 1}), "Invalid CNetTransferBufferBase packet"},
		// Too short for its two counts and a name; bytes after the name's zero.
		{Msg(CWorld_ClientCore::WNET_WORLD, {1, 0, 1, 0}), "Invalid message size. (Type 16, Size 4)"},
		{Msg(CWorld_ClientCore::WNET_WORLD, {1, 0, 1, 0, 'a', 0, 'b'}), "Invalid message size. (Type 16, Size 7)"},
		// One object or resource past what 16-bit indices and the map data hold.
		{World(0x10000 - CWorld_ClientCore::NUM_CLIENTEXECUTE + 1, 8, "A.xw"), "Too many objects. (65025)"},
		{World(10, CMapData::MAX_RESOURCES + 1, "A.xw"), "Too many resources. (32769)"},
		{Msg(CWorld_ClientCore::WNET_SERVERFRAMEFRACTION, {lNaN[0], lNaN[1], lNaN[2], lNaN[3]}), "Frame fraction is not a number."},
		{Msg(CWorld_ClientCore::WNET_SERVERFRAMEFRACTION, {lInf[0], lInf[1], lInf[2], lInf[3]}), "Frame fraction is not a number."},
		// Addressed messages without their 16-bit index, in game.
		{Msg(CWorld_ClientCore::WNET_OBJECTNETMSG, {9, 5}), "Invalid message size. (Type 24, Size 2)", 3},
		{Msg(CWorld_ClientCore::WNET_CLASSNETMSG, {9}), "Invalid message size. (Type 25, Size 1)", 3},
	};
	for (const auto& Case : lCases)
	{
		m_spClient = NewClient(0x01);
		m_spClient->m_State = Case.m_State;
		m_Con.m_lLines.clear();
		Feed({Case.m_Msg});
		EXPECT_TRUE(m_spClient->m_bConnectionLost) << Case.m_pReason;
		EXPECT_NE(std::string(m_spClient->m_ConnectionLostReason.Str()).find(Case.m_pReason), std::string::npos)
			<< m_spClient->m_ConnectionLostReason.Str();
		EXPECT_EQ(ConsoleCount("(CWorld_ClientCore::Net_DropConnection)"), 1);
	}
	// A resource name with a ".." step, in state 1.
	m_spClient = NewClient(0x01);
	m_spClient->m_State = 1;
	CNetMsg Rc(CWorld_ClientCore::WNET_RESOURCEID);
	Rc.AddInt16(1);
	Rc.AddInt8(1);
	Rc.AddStr("Models\\..\\..\\x");
	Feed({Rc});
	EXPECT_TRUE(m_spClient->m_bConnectionLost);
}

// The largest world the client's spatial hash holds (16383 objects, the client-execute
// objects included) and the most resources the map data holds are taken; one object
// more is refused with the hash's reason.
TEST_F(WorldClient, WorldCountsAtTheirLimitsAreTaken)
{
	const int nMost = 16383 - CWorld_ClientCore::NUM_CLIENTEXECUTE;
	for (const int nObjects : {nMost, nMost + 1})
	{
		m_spClient = NewClient(0x01);
		CNetMsg M(CWorld_ClientCore::WNET_WORLD);
		M.AddInt16(nObjects);
		M.AddInt16(CMapData::MAX_RESOURCES);
		M.AddData("Big.xw", 7);
		Feed({M});
		const std::string Reason = m_spClient->m_ConnectionLostReason.Str();
		if (nObjects == nMost)
		{
			EXPECT_FALSE(m_spClient->m_bConnectionLost) << Reason;
			EXPECT_EQ(m_spClient->GetState(), 1);
			EXPECT_EQ(m_spClient->Object_GetNumCopies(), nMost);
		}
		else
		{
			EXPECT_TRUE(m_spClient->m_bConnectionLost);
			EXPECT_EQ(Reason.rfind("Too many objects for the spatial hash: 16384 (at most 16383", 0), 0u) << Reason;
		}
	}
}

// A pack longer than a pack may be, from the local queue or from the network, ends the
// connection before any of it is read.
TEST_F(WorldClient, PacksLongerThanAPackEndTheConnection)
{
	for (const int Len : {CNetMsgPack::MAX_DATA + 1, -1})
	{
		m_spClient = NewClient(0x01);
		CNetMsgPack Pack;
		ASSERT_TRUE(Pack.AddMsg(Msg(CWorld_ClientCore::WNET_PAUSE, {1})));
		Pack.m_Len = Len;
		ASSERT_TRUE(m_spClient->Local_PutInMsg(Pack));
		m_spClient->Refresh();
		EXPECT_TRUE(m_spClient->m_bConnectionLost) << Len;
		EXPECT_EQ(std::string(m_spClient->m_ConnectionLostReason.Str()).rfind(CStr("Invalid pack length. (%d)", Len).Str(), 0), 0u);
		EXPECT_EQ(m_spClient->GetMode() & 0x20, 0) << Len;
	}
	m_spClient = NewClient(0x01);
	TPtr<CFakeNetwork> spNet = new CFakeNetwork;
	m_spClient->Net_SetConnection(spNet, 3);
	std::vector<uint8> lPacket(size_t(CNetMsgPack::MAX_DATA + 2), 0);
	lPacket[0] = CWorld_ClientCore::WNET_PAUSE;
	lPacket[1] = 1;
	lPacket[2] = 1;
	spNet->m_lIn.push_back(lPacket);
	m_spClient->Refresh();
	EXPECT_TRUE(m_spClient->m_bConnectionLost);
	EXPECT_EQ(std::string(m_spClient->m_ConnectionLostReason.Str()).rfind("Invalid pack length. (252)", 0), 0u);
	EXPECT_EQ(m_spClient->GetMode() & 0x20, 0);
}

// A handler that ends the connection, or throws anything at all, ends the pack: the
// messages after it are not handled and nothing more is sent.
TEST_F(WorldClient, AConnectionLostInAPackStopsItsOtherMessages)
{
	struct
	{
		int m_OnNetMsg;
		const char* m_pReason;
	} lCases[] = {{1, "Dropped by the object."}, {2, "Thrown by the object."}};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pReason);
		m_spClient = NewClient(0x01);
		m_spClient->m_State = 3;
		AddCopy(5);
		CWObject_TestClientObj::ms_lCalls.clear();
		CWObject_TestClientObj::ms_OnNetMsg = Case.m_OnNetMsg;
		CNetMsgPack Pack;
		ASSERT_TRUE(Pack.AddMsg(Msg(CWorld_ClientCore::WNET_OBJECTNETMSG, {9, 5, 0, 0xAA})));
		ASSERT_TRUE(Pack.AddMsg(Msg(CWorld_ClientCore::WNET_OBJECTNETMSG, {9, 5, 0, 0xBB})));
		ASSERT_TRUE(Pack.AddMsg(Msg(CWorld_ClientCore::WNET_PAUSE, {1})));
		ASSERT_TRUE(m_spClient->Local_PutInMsg(Pack));
		m_spClient->Refresh();
		EXPECT_EQ(CWObject_TestClientObj::ms_lCalls, (std::vector<std::string>{"netmsg 5 9 1"}));
		EXPECT_EQ(m_spClient->GetMode() & 0x20, 0);
		EXPECT_TRUE(m_spClient->m_bConnectionLost);
		EXPECT_EQ(std::string(m_spClient->m_ConnectionLostReason.Str()), Case.m_pReason);
		EXPECT_TRUE(m_spClient->Local_OutQueueEmpty());
		// Later refreshes read nothing more.
		CWObject_TestClientObj::ms_OnNetMsg = 0;
		m_spClient->Refresh();
		EXPECT_EQ(CWObject_TestClientObj::ms_lCalls.size(), 1u);
	}
}

// Display, sound and texture changes (system messages 2 to 6) start a new precache
// unless the environment turns texture preloading off.
TEST_F(WorldClient, SystemMessagesTwoToSixStartAPrecache)
{
	struct
	{
		int m_Msg;
		int m_Preload; // -1: the key is absent
		bool m_bPrecache;
	} lCases[] = {{1, -1, false}, {2, -1, true}, {3, -1, true}, {6, -1, true}, {7, -1, false}, {3, 1, true},
		{3, 0, false}, {3, 2, false}};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << "message " << Case.m_Msg << ", preload " << Case.m_Preload);
		m_spClient = NewClient(0x01);
		CRegistry* pEnv = m_spClient->GetEnvironment();
		ASSERT_TRUE(pEnv);
		if (Case.m_Preload < 0)
			pEnv->DeleteKey("RS_PRELOAD_TEXTURES");
		else
			pEnv->SetKeyi("RS_PRELOAD_TEXTURES", Case.m_Preload);
		m_Con.m_lLines.clear();
		EXPECT_EQ(m_spClient->OnMessage(CSS_Msg(Case.m_Msg)), 0);
		EXPECT_EQ(ConsoleCount("(CWorld_ClientCore::Precache_Init)"), Case.m_bPrecache ? 1 : 0);
	}
	m_spClient->GetEnvironment()->DeleteKey("RS_PRELOAD_TEXTURES");
}

// "netload" prints this tick's bytes, the last second's bytes per tick and the last
// second's bytes; "perfgraph" gives each object run its time and clears the others.
TEST_F(WorldClient, NetLoadAndObjectGraphsOfATick)
{
	AddCopy(1);
	m_spClient->m_bNetLoad = 1;
	m_spClient->m_nBytesTick = 200;
	m_spClient->m_nBytesSecond = 400;
	m_spClient->m_SecondStart = m_spClient->m_Now - 1.5;
	m_spClient->m_bPerfGraph = 1;
	ASSERT_GT(m_spClient->m_lObjectPerfGraphs.size(), 2u);
	m_spClient->m_lObjectPerfGraphs[2].m_LastTime = 5.0;
	m_spClient->Simulate();
	EXPECT_TRUE(ConsoleHas("NetLoad 200, 20, 400"));
	EXPECT_EQ(m_spClient->m_nBytesSecond, 0);
	EXPECT_EQ(m_spClient->m_lObjectPerfGraphs[1].m_LastFrame, m_spClient->m_PerfGraphFrame);
	EXPECT_GE(m_spClient->m_lObjectPerfGraphs[1].m_LastTime, 0.0);
	EXPECT_NE(m_spClient->m_lObjectPerfGraphs[2].m_LastFrame, m_spClient->m_PerfGraphFrame);
	EXPECT_EQ(m_spClient->m_lObjectPerfGraphs[2].m_LastTime, 0.0);

	// Within the second the totals stay; with netload off nothing is printed.
	m_Con.m_lLines.clear();
	m_spClient->m_bNetLoad = 0;
	m_spClient->m_nBytesSecond = 30;
	m_spClient->Simulate();
	EXPECT_EQ(m_spClient->m_nBytesSecond, 30);
	EXPECT_EQ(ConsoleCount("NetLoad"), 0);
}

TEST_F(WorldClient, ALocalClientTakesTheServersFrameFraction)
{
	m_spClient->m_FrameFrac = 0.25f;
	m_spClient->m_ServerFrameFrac = 0.75f;
	EXPECT_FLOAT_EQ(m_spClient->GetFrameFraction(), 0.25f);
	m_spClient->m_Mode |= CWorld_ClientCore::MODE_LOCAL;
	EXPECT_FLOAT_EQ(m_spClient->GetFrameFraction(), 0.75f);
	// A demo plays at the client's own pace.
	m_spClient->m_DemoState = 2;
	EXPECT_FLOAT_EQ(m_spClient->GetFrameFraction(), 0.25f);
	m_spClient->m_DemoState = 0;
}

TEST_F(WorldClient, ServerCommandsAllowList)
{
	struct
	{
		const char* m_pLine;
		bool m_bAllowed;
	} lCases[] = {
		{"echo \"Hello there\"", true},
		{"echo(\"a\", 1.5);", true},
		{"ECHO \"x\"", true},
		{"quit()", false},
		{"echo \"a\"; quit()", false},
		{"echo(quit())", false},
		{"echo \"unterminated", false},
		{"bind \"x\"", false},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(m_spClient->Net_IsServerCommandAllowed(Case.m_pLine), Case.m_bAllowed) << Case.m_pLine;
	m_spClient->Net_AddServerCommand("Bind");
	EXPECT_TRUE(m_spClient->Net_IsServerCommandAllowed("bind \"x\""));
	CNetMsg Cmd(CWorld_ClientCore::WNET_COMMAND);
	Cmd.AddData("quit()", 6);
	Feed({Cmd});
	EXPECT_TRUE(ConsoleHas("(CWorld_ClientCore::Net_OnMessage_Command) Client PRIMARY, S 0, CWS 0, Pl , Refused command from the server: 'quit()'"));
}

// ---------------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------------
TEST_F(WorldClient, FrameRingUnpacksTheOldestWhenFull)
{
	m_spClient->m_Now = 100.0;
	for (int i = 1; i <= 3; i++)
		Feed(FrameMsgs({i}));
	EXPECT_EQ(Pending(), 3);
	EXPECT_EQ(m_spClient->ClientObject_Get(1), nullptr);
	Feed(FrameMsgs({4}));
	EXPECT_EQ(Pending(), 3);
	ASSERT_TRUE(m_spClient->ClientObject_Get(1));
	EXPECT_EQ(m_spClient->ClientObject_Get(2), nullptr);
	EXPECT_FLOAT_EQ(m_spClient->ClientObject_Get(1)->m_Pos.k[3][0], 1.0f);
}

TEST_F(WorldClient, CommandIdsAndPrediction)
{
	AddCopy(3);
	m_spClient->m_iPlayerObj = 3;
	CCmdQueue* pQueue = m_spClient->m_spPlayer->m_spCmdQueue;
	CCmd Cmd;
	Cmd.m_Cmd = 7;
	pQueue->AddCmd(Cmd);
	pQueue->AddCmd(Cmd);
	CWObjectUpdateBuffer Frame;
	BuildFrame(Frame, {}, 0x7FFF);
	m_spClient->Net_UnpackClientUpdate(&Frame, 5);
	EXPECT_EQ(pQueue->GetNumElements(), 2);
	EXPECT_TRUE(CWObject_TestClientObj::ms_lCalls.empty());
	EXPECT_EQ(m_spClient->GetGameTick(), 7);

	const int ID = pQueue->GetSlot(pQueue->GetGetIndex()).m_ID;
	BuildFrame(Frame, {3}, ID);
	CWObject_TestClientObj::ms_lCalls.clear();
	m_spClient->Net_UnpackClientUpdate(&Frame, 5);
	EXPECT_EQ(pQueue->GetNumElements(), 1);
	EXPECT_EQ(CWObject_TestClientObj::ms_lCalls, (std::vector<std::string>{"predict 1 " + std::to_string(ID), "update 3",
													 "predict 2 " + std::to_string(ID)}));
}

TEST_F(WorldClient, InvalidRecordsStopTheFrame)
{
	CWObjectUpdateBuffer Frame;
	BuildFrame(Frame, {2, 16, 4});
	m_spClient->Net_UnpackClientUpdate(&Frame, 5);
	EXPECT_TRUE(m_spClient->ClientObject_Get(2));
	EXPECT_FALSE(m_spClient->ClientObject_Get(4));
	EXPECT_TRUE(ConsoleHas("(CWorld_ClientCore::UnpackClientUpdate) Client PRIMARY, S 0, CWS 0, Pl , Invalid object-index, aborting update. (16/16)"));

	// A class the map data has no record of.
	std::vector<uint8> l = Record(6);
	CWObjectUpdateBuffer Bad;
	Bad.AddData(l.data(), int(l.size()));
	const std::vector<uint8> l2 = Record(7);
	Bad.AddData(l2.data(), int(l2.size()));
	// Class index of the first record: right after the 16-bit flags (and no extension).
	ASSERT_EQ(CWObject_Client::GetUpdatedClass(Bad.m_lData.GetBasePtr() + 13, Bad.m_Size - 13), m_iClass);
	Bad.m_lData[15] = 0x7F;
	Bad.m_LastCmdID = 0x7FFF;
	m_spClient->Registry_GetChild(0)->SetKey("TIMESCALE", "0.5");
	m_spClient->Net_UnpackClientUpdate(&Bad, 5);
	EXPECT_EQ(ConsoleCount("SEVERE ERROR: Invalid object class, game-state cannot be unpacked. (Obj 6, iPrevClass 0, iNewClass"), 1);
	EXPECT_FALSE(m_spClient->ClientObject_Get(7));
	EXPECT_FLOAT_EQ(m_spClient->GetTimeScale(), 1.0f);

	BuildFrame(Frame, {});
	m_spClient->Net_UnpackClientUpdate(&Frame, 5);
	EXPECT_FLOAT_EQ(m_spClient->GetTimeScale(), 0.5f);
	m_spClient->Registry_GetChild(0)->SetKey("TIMESCALE", "0");
	m_spClient->Net_UnpackClientUpdate(&Frame, 5);
	EXPECT_FLOAT_EQ(m_spClient->GetTimeScale(), 0.01f);
}

// A class handler that answers it consumed nothing, or more than the frame holds, ends
// the frame with the object and the counts.
TEST_F(WorldClient, RecordsTheirClassMisreadsEndTheFrame)
{
	CWObjectUpdateBuffer Frame;
	BuildFrame(Frame, {3, 4});
	Frame.WriteHeader();
	const int nLeft = Frame.m_Size - CWObjectUpdateBuffer::HEADER_SIZE - 2; // both records, less the first index
	const struct
	{
		bool m_bNothing;
		int m_Extra;
		int m_nUsed;
	} lCases[] = {{true, 0, 0}, {false, nLeft, 0}};
	for (const auto& Case : lCases)
	{
		m_spClient = NewClient(0x01);
		CWObject_TestClientObj::ms_lCalls.clear();
		CWObject_TestClientObj::ms_bUpdateNothing = Case.m_bNothing;
		CWObject_TestClientObj::ms_UpdateExtra = Case.m_Extra;
		const int nUsed = Case.m_bNothing ? 0 : int(Record(3).size()) - 2 + nLeft;
		EXPECT_EQ(ErrorOf([&] { m_spClient->Net_UnpackClientUpdate(&Frame, 5); }),
			CStr("Corrupt client update. (Obj 3, %d of %d bytes)", nUsed, nLeft).Str());
		EXPECT_EQ(CWObject_TestClientObj::ms_lCalls, (std::vector<std::string> {"update 3"})) << "the second is not read";
		EXPECT_FALSE(m_spClient->ClientObject_Get(4));
	}
}

// The registry frame's bytes must be one delta exactly: bytes left over end the
// connection with the counts.
TEST_F(WorldClient, RegistryFramesWithBytesLeftOverEndTheConnection)
{
	CWObjectUpdateBuffer RegFrame;
	RegFrame.Clear();
	const uint8 lDelta[2] = {0x00, 0xEE}; // a node without changes, and one byte more
	ASSERT_TRUE(RegFrame.AddData(lDelta, 2));
	std::vector<CNetMsg> lMsgs;
	CNetMsg M;
	while (RegFrame.GetPacket(M, CWorld_ClientCore::WNET_DELTAREGISTRY))
	{
		lMsgs.push_back(M);
		RegFrame.NextPacket();
	}
	ASSERT_FALSE(lMsgs.empty());
	Feed(lMsgs);
	EXPECT_TRUE(m_spClient->m_bConnectionLost);
	EXPECT_EQ(std::string(m_spClient->m_ConnectionLostReason.Str()).rfind("Corrupt registry delta. (1 of 2 bytes used)", 0), 0u)
		<< m_spClient->m_ConnectionLostReason.Str();
}

// With "CL_SHOWMSG" on, each message, each completed frame, each server command and
// each frame covering more than one server tick is shown.
TEST_F(WorldClient, ShownMessages)
{
	m_spClient->m_bShowMsg = 1;
	CNetMsg Cmd(CWorld_ClientCore::WNET_COMMAND);
	Cmd.AddData("quit()", 6);
	const std::string Desc = m_spClient->GetDesc().Str();
	Feed({Cmd});
	EXPECT_TRUE(ConsoleHas(Desc + ", Msg Command, Msg 6"));
	EXPECT_TRUE(ConsoleHas(Desc + ", Command 'quit()'"));
	const std::vector<CNetMsg> lFrame = FrameMsgs({1});
	Feed(lFrame);
	EXPECT_EQ(ConsoleCount("(CWorld_ClientCore::Net_OnMessage) Frame complete"), 1) << "only once it is whole";
	CWObjectUpdateBuffer Frame;
	BuildFrame(Frame, {1});
	Frame.WriteHeader();
	EXPECT_TRUE(ConsoleHas(CStr("(CWorld_ClientCore::Net_OnMessage) Frame complete, size %d", Frame.m_Size).Str()));
	BuildFrame(Frame, {}, 0x7FFF, 2);
	m_spClient->Net_UnpackClientUpdate(&Frame, 5);
	EXPECT_TRUE(ConsoleHas("nCSim 2"));
	// One tick is not shown, nor anything with the flag off.
	m_Con.m_lLines.clear();
	BuildFrame(Frame, {}, 0x7FFF, 1);
	m_spClient->Net_UnpackClientUpdate(&Frame, 5);
	m_spClient->m_bShowMsg = 0;
	Feed({Cmd});
	BuildFrame(Frame, {}, 0x7FFF, 2);
	m_spClient->Net_UnpackClientUpdate(&Frame, 5);
	EXPECT_EQ(ConsoleCount("nCSim"), 0);
	EXPECT_EQ(ConsoleCount(Desc + ", Msg"), 0);
	EXPECT_EQ(ConsoleCount(Desc + ", Command"), 0);
}

TEST_F(WorldClient, SchedulerFollowsArrival)
{
	m_spClient->m_State = 3;
	m_spClient->m_Now = 100.0;
	m_spClient->Net_InitUpdateBuffers();
	// A frame that arrived long ago.
	Feed(FrameMsgs({1}));
	m_spClient->m_Now = 100.06;
	m_spClient->m_lFrameTimes[size_t(m_spClient->m_iFrameRead)] = 100.0;
	m_spClient->Net_UnpackGameFrames();
	EXPECT_EQ(Pending(), 0);
	EXPECT_FLOAT_EQ(m_spClient->GetTickLength(), 0.048f);

	// A frame that arrived just now.
	m_spClient->m_FrameClock = 100.0;
	m_spClient->m_Now = 100.0;
	Feed(FrameMsgs({2}));
	m_spClient->m_Now = 100.055;
	m_spClient->m_lFrameTimes[size_t(m_spClient->m_iFrameRead)] = 100.055;
	m_spClient->Net_UnpackGameFrames();
	EXPECT_EQ(Pending(), 0);
	EXPECT_FLOAT_EQ(m_spClient->GetTickLength(), 0.051f);

	// A tick owed and no frame.
	m_spClient->m_Now = m_spClient->m_FrameClock + 0.2;
	m_spClient->Net_UnpackGameFrames();
	EXPECT_FLOAT_EQ(m_spClient->GetTickLength(), 0.052f);
	EXPECT_DOUBLE_EQ(m_spClient->m_FrameClock, m_spClient->m_Now - 0.05);

	// Owed ticks follow the time scale: at half speed 0.24 s owe 0.12 s, two ticks of
	// 0.05; each unpacked frame brings the net registry's time scale (1 here), by which
	// the frame clock then advances. A frame still waits.
	m_spClient->m_Now = 200.0;
	m_spClient->m_FrameClock = 200.0; // nothing owed while they arrive
	Feed(FrameMsgs({1}));
	Feed(FrameMsgs({2}));
	Feed(FrameMsgs({3}));
	m_spClient->m_TimeScale = 0.5f;
	m_spClient->m_TickLength = 0.05f;
	m_spClient->m_Now = 200.24;
	m_spClient->Net_UnpackGameFrames();
	EXPECT_EQ(Pending(), 1);
	EXPECT_FLOAT_EQ(m_spClient->GetTimeScale(), 1.0f);
	EXPECT_NEAR(m_spClient->m_FrameClock, 200.1, 1e-6);
	EXPECT_FLOAT_EQ(m_spClient->GetTickLength(), 0.048f);
	// Two frames that arrived now, drained in two ticks: the second is unpacked one
	// tick (0.05) after its arrival, so the next ticks last 0.05 - 0.002.
	m_spClient->m_Now = 300.0;
	m_spClient->m_FrameClock = 300.0;
	Feed(FrameMsgs({1}));
	m_spClient->m_lFrameTimes.assign(4, 300.0);
	m_spClient->m_TickLength = 0.05f;
	m_spClient->m_FrameClock = 300.0 - 0.11;
	m_spClient->Net_UnpackGameFrames();
	EXPECT_EQ(Pending(), 0);
	EXPECT_FLOAT_EQ(m_spClient->GetTickLength(), 0.048f);

	// Playback and a local client unpack every frame at once.
	m_spClient->m_DemoState = 2;
	Feed(FrameMsgs({3}));
	Feed(FrameMsgs({4}));
	EXPECT_EQ(Pending(), 0);
	m_spClient->m_DemoState = 0;
	m_spClient = NewClient(0x80);
	Feed(FrameMsgs({1}));
	EXPECT_EQ(Pending(), 0);
	EXPECT_TRUE(m_spClient->ClientObject_Get(1));
}

TEST_F(WorldClient, EveryTruncationOfAFrameIsRefusedCleanly)
{
	CWObjectUpdateBuffer Frame;
	BuildFrame(Frame, {1, 2, 3});
	Frame.WriteHeader();
	const int Size = Frame.m_Size;
	for (int n = 0; n < Size; n++)
	{
		m_spClient = NewClient(0x81);
		CWObjectUpdateBuffer Cut;
		Cut.Clear();
		memset(Cut.m_lData.GetBasePtr(), 0, size_t(CWObjectUpdateBuffer::HEADER_SIZE)); // a header cut short reads as zeros
		memcpy(Cut.m_lData.GetBasePtr(), Frame.m_lData.GetBasePtr(), size_t(n));
		Cut.m_Size = std::max(n, int(CWObjectUpdateBuffer::HEADER_SIZE));
		Cut.ReadHeader();
		try
		{
			m_spClient->Net_UnpackClientUpdate(&Cut, 5);
		}
		catch (CCException&)
		{
		}
	}
	SUCCEED();
}

// ---------------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------------
TEST_F(WorldClient, ClientVariablesGoOnceUntilChanged)
{
	m_spClient->GetUserRegistry()->SetKey("NAME", "Ann");
	m_spClient->Net_SendClientVars();
	m_spClient->Net_SendClientVars();
	ASSERT_TRUE(m_spClient->Net_FlushMessages());
	CNetMsgPack* pPack = m_spClient->Local_GetOutMsg();
	const CNetMsg* pMsg = pPack->GetMsg();
	ASSERT_TRUE(pMsg);
	EXPECT_EQ(pMsg->m_MsgType, CWorld_ClientCore::WNET_PLAYERINFO);
	int Pos = 0;
	EXPECT_STREQ(pMsg->GetStr(Pos).Str(), "NAME");
	EXPECT_STREQ(pMsg->GetStr(Pos).Str(), "Ann");
	EXPECT_EQ(pPack->GetMsg(), nullptr);
	EXPECT_TRUE(m_spClient->Local_OutQueueEmpty());
	EXPECT_EQ(ErrorOf([&] { m_spClient->Local_GetOutMsg(); }), "Queue is empty.");

	EXPECT_TRUE(m_spClient->Net_SendClientVar("TEAM", "Red"));
	EXPECT_STREQ(m_spClient->GetUserRegistry()->GetValue("TEAM").Str(), "Red");
	m_spClient->Net_SendClientVars();
	m_spClient->Net_FlushMessages();
	pPack = m_spClient->Local_GetOutMsg();
	EXPECT_EQ(pPack->GetMsg()->m_MsgType, CWorld_ClientCore::WNET_CLIENTVAR);
	EXPECT_EQ(pPack->GetMsg()->m_MsgType, CWorld_ClientCore::WNET_PLAYERINFO);

	// A pair that does not fit is left out with a warning.
	m_spClient->GetUserRegistry()->SetKey("LONG", std::string(240, 'x').c_str());
	m_spClient->Net_SendClientVar("X", "1");
	m_spClient->Net_SendClientVars();
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: Too many client user variables."));
	// The message holds the other pairs whole, nothing of the one left out.
	ASSERT_TRUE(m_spClient->Net_FlushMessages());
	pPack = m_spClient->Local_GetOutMsg();
	EXPECT_EQ(pPack->GetMsg()->m_MsgType, CWorld_ClientCore::WNET_CLIENTVAR);
	pMsg = pPack->GetMsg();
	ASSERT_TRUE(pMsg);
	EXPECT_EQ(pMsg->m_MsgType, CWorld_ClientCore::WNET_PLAYERINFO);
	std::vector<std::string> lPairs;
	for (Pos = 0; Pos < pMsg->m_MsgSize;)
		lPairs.push_back(pMsg->GetStr(Pos).Str());
	EXPECT_EQ(lPairs, (std::vector<std::string> {"NAME", "Ann", "TEAM", "Red", "X", "1"}));
}

TEST_F(WorldClient, ControlsAndNullCommands)
{
	m_spClient->m_NetFlags = 0;
	m_spClient->m_spPlayer->m_spCmdQueue->SetLastSendTime(fp32(m_spClient->m_Now));
	m_spClient->m_Now += 0.01;
	m_spClient->Net_SendControls();
	EXPECT_EQ(m_spClient->m_OutPack.m_Len, 0);
	m_spClient->m_Now += 0.02;
	m_spClient->Client_SetPaused(true);
	m_spClient->Net_SendControls();
	EXPECT_EQ(m_spClient->m_OutPack.m_Len, 0);
	m_spClient->Client_SetPaused(false);
	m_spClient->Net_SendControls();
	ASSERT_GT(m_spClient->m_OutPack.m_Len, 0);
	const CNetMsg* pMsg = m_spClient->m_OutPack.GetMsg();
	ASSERT_TRUE(pMsg);
	EXPECT_EQ(pMsg->m_MsgType, CWorld_ClientCore::WNET_CONTROLS);
	EXPECT_EQ(pMsg->m_Data[0], 255);
}

// Without "CL_LOCALMSGBUFFER" each local queue is made for 16 packs and so holds 15.
TEST_F(WorldClient, LocalQueuesHoldFifteenPacksByDefault)
{
	m_spClient->Local_InitQueues();
	CNetMsgPack Pack;
	ASSERT_TRUE(Pack.AddMsg(Msg(40, {1})));
	for (int i = 0; i < 15; i++)
		ASSERT_TRUE(m_spClient->Local_PutInMsg(Pack)) << i;
	EXPECT_FALSE(m_spClient->Local_PutInMsg(Pack));
	// A client without an environment makes its queues on the first pack, the same size.
	TPtr<CFrozenClient> spBare = new CFrozenClient;
	for (int i = 0; i < 15; i++)
		ASSERT_TRUE(spBare->Local_PutInMsg(Pack)) << i;
	EXPECT_FALSE(spBare->Local_PutInMsg(Pack));
}

// Each received message counts with its two header bytes and goes into the demo only
// while one is recorded; the types the engine client handles answer true, the others
// false (and print the unprocessed-message warning).
TEST_F(WorldClient, ReceivedMessagesAreCountedRecordedAndDispatchedByType)
{
	struct CProbe : CFrozenClient
	{
		std::vector<int> m_lRecorded;
		int Demo_WriteMsg(const CNetMsg& _Msg, fp32) override
		{
			m_lRecorded.push_back(_Msg.m_MsgSize);
			return 1;
		}
	};
	TPtr<CProbe> spProbe = new CProbe;
	spProbe->m_nBytesTick = spProbe->m_nBytesSecond = 0;
	// Recording, playing back, neither: one, two and three data bytes.
	for (int State : {1, 2, 0})
	{
		spProbe->m_DemoState = State;
		spProbe->Net_OnMessage(Msg(CWorld_ClientCore::WNET_STATUSBARINFO, std::vector<uint8>(size_t(State ? State : 3), 7)));
	}
	EXPECT_EQ(spProbe->m_lRecorded, (std::vector<int> {1}));
	EXPECT_EQ(spProbe->m_nBytesTick, 12);
	EXPECT_EQ(spProbe->m_nBytesSecond, 12);

	// Outside a world and out of game the handlers of these types ignore an empty payload.
	for (int Type : {4, 20, 21, 24, 25, 28, 29, 30})
		EXPECT_TRUE(spProbe->Net_ProcessMessage(CNetMsg(Type))) << Type;
	for (int Type : {0, 1, 2, 8, 17, 18, 23, 26, 27, 31})
		EXPECT_FALSE(spProbe->Net_ProcessMessage(CNetMsg(Type))) << Type;
	EXPECT_EQ(spProbe->GetState(), 0);
}

TEST_F(WorldClient, FullQueuesKeepThePack)
{
	m_System.m_pSystem->m_spEnv->SetKey("CL_LOCALMSGBUFFER", "2");
	m_spClient->Local_InitQueues();
	CNetMsg M = Msg(40, {1});
	EXPECT_TRUE(m_spClient->Net_PutMsg(M));
	EXPECT_TRUE(m_spClient->Net_FlushMessages());
	EXPECT_TRUE(m_spClient->Net_PutMsg(M));
	EXPECT_FALSE(m_spClient->Net_FlushMessages());
	EXPECT_EQ(m_spClient->m_OutPack.m_Len, 3);
	m_spClient->Local_GetOutMsg();
	EXPECT_TRUE(m_spClient->Net_FlushMessages());
	EXPECT_EQ(m_spClient->m_OutPack.m_Len, 0);

	TPtr<CFrozenClient> spFresh = new CFrozenClient;
	EXPECT_EQ(ErrorOf([&] { spFresh->Local_GetOutMsg(); }), "No buffers.");
	spFresh->m_hConnection = 2;
	EXPECT_EQ(ErrorOf([&] { spFresh->Net_GetMsg(); }).rfind("Internal error: Client MIRROR", 0), 0u);
	EXPECT_EQ(ErrorOf([&] { spFresh->Net_SetConnection(nullptr, -1); }), "Internal error.");
}

// A message that does not fit the outgoing pack sends the pack first and starts the
// next one; when the pack cannot be sent the message is refused and the pack kept.
TEST_F(WorldClient, AFullPackIsSentBeforeTheNextMessage)
{
	m_System.m_pSystem->m_spEnv->SetKey("CL_LOCALMSGBUFFER", "2"); // room for one pack
	m_spClient->Local_InitQueues();
	const CNetMsg M = Msg(40, std::vector<uint8>(100, 7)); // 102 bytes in a pack
	EXPECT_TRUE(m_spClient->Net_PutMsg(M));
	EXPECT_TRUE(m_spClient->Net_PutMsg(M));
	EXPECT_TRUE(m_spClient->Local_OutQueueEmpty());
	EXPECT_TRUE(m_spClient->Net_PutMsg(M)); // 306 bytes would not fit
	EXPECT_EQ(m_spClient->m_OutPack.m_Len, 102);
	ASSERT_FALSE(m_spClient->Local_OutQueueEmpty());
	EXPECT_TRUE(m_spClient->Net_PutMsg(M));
	// The queue is full: the third message of this pack cannot go.
	EXPECT_FALSE(m_spClient->Net_PutMsg(M));
	EXPECT_EQ(m_spClient->m_OutPack.m_Len, 204);
	CNetMsgPack* pSent = m_spClient->Local_GetOutMsg();
	EXPECT_EQ(pSent->m_Len, 204);
	int nMsgs = 0;
	while (const CNetMsg* pMsg = pSent->GetMsg())
	{
		EXPECT_EQ(pMsg->m_MsgType, 40);
		EXPECT_EQ(pMsg->m_MsgSize, 100);
		nMsgs++;
	}
	EXPECT_EQ(nMsgs, 2);
	// Room again: the refused message goes now.
	EXPECT_TRUE(m_spClient->Net_PutMsg(M));
	EXPECT_EQ(m_spClient->m_OutPack.m_Len, 102);
}

TEST_F(WorldClient, EveryTruncationOfAPackEndsCleanly)
{
	CNetMsgPack Full;
	ASSERT_TRUE(Full.AddMsg(WorldMsg(16, "Maps\\Level01.xw")));
	ASSERT_TRUE(Full.AddMsg(Msg(CWorld_ClientCore::WNET_ENTERGAME)));
	for (const CNetMsg& M : FrameMsgs({1, 2}))
		ASSERT_TRUE(Full.AddMsg(M));
	// Message boundaries: a cut there is a shorter valid pack.
	std::vector<int> lBounds = {0};
	for (int p = 0; p < Full.m_Len; p += Full.m_Data[p + 1] + 2)
		lBounds.push_back(p + Full.m_Data[p + 1] + 2);
	for (int n = 1; n <= Full.m_Len; n++)
	{
		m_spClient = NewClient(0x81);
		CNetMsgPack Cut = Full;
		Cut.m_Len = n;
		ASSERT_TRUE(m_spClient->Local_PutInMsg(Cut));
		m_spClient->Refresh();
		const bool bBoundary = std::find(lBounds.begin(), lBounds.end(), n) != lBounds.end();
		EXPECT_EQ(m_spClient->m_bConnectionLost, !bBoundary) << n;
	}
	// The whole pack: the world is taken and the client is in game.
	EXPECT_EQ(m_spClient->GetState(), 3);
	EXPECT_EQ(m_spClient->Object_GetNumCopies(), 16);
}

TEST_F(WorldClient, NetworkedClient)
{
	TPtr<CFakeNetwork> spNet = new CFakeNetwork;
	m_spClient->Net_SetConnection(spNet, 3);
	EXPECT_EQ(m_spClient->Net_GetConnection(), 3);
	EXPECT_EQ(m_spClient->Net_GetConnectionStatus(), 1);

	// A refused packet keeps the pack for the next flush.
	spNet->m_bRefuse = true;
	EXPECT_TRUE(m_spClient->Net_PutMsg(Msg(40, {1, 2})));
	EXPECT_FALSE(m_spClient->Net_FlushMessages());
	EXPECT_EQ(m_spClient->m_OutPack.m_Len, 4);
	spNet->m_bRefuse = false;
	EXPECT_TRUE(m_spClient->Net_FlushMessages());
	ASSERT_EQ(spNet->m_lSent.size(), 1u);
	EXPECT_EQ(spNet->m_lSent[0], (std::vector<uint8>{40, 2, 1, 2}));

	// Received packets are handled by Refresh; a message running past its packet ends
	// the connection.
	spNet->m_lIn.push_back({CWorld_ClientCore::WNET_ENTERGAME, 0});
	m_spClient->m_State = 1;
	m_spClient->Refresh();
	EXPECT_EQ(m_spClient->GetState(), 3);
	spNet->m_lIn.push_back({CWorld_ClientCore::WNET_PAUSE, 5, 1});
	m_spClient->Refresh();
	EXPECT_TRUE(m_spClient->m_bConnectionLost);
	EXPECT_EQ(spNet->m_nClosed, 1);
	EXPECT_EQ(m_spClient->Net_GetConnectionStatus(), 0);
	EXPECT_FALSE(m_spClient->Net_PutMsg(Msg(40)));
}
