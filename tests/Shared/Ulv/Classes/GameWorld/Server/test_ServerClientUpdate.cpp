// Game frames and registry updates built for one client against its mirror: full
// frames, frames cut at 4096 bytes, the visible-set candidates, removals, the object
// writer's area, and the registry delta; the tick's frame and registry requests.
#include "ServerNetSupport.h"

#include "Misc/MRegistry.h"
#include "XRSceneGraph.h"

#include <set>

using namespace NServerTest;

// Writes a record of m_Data[0] bytes whenever the client's word is
// dirty: an object whose update size a test chooses. A size above the area stands for
// a writer that claims more than it was given.
class CWObject_SizedUpdate : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	int OnCreateClientUpdate(int, const uint32* _pClientEntry, CWObject_CoreData*, uint8* _pData, int _Capacity, int) override
	{
		const int Size = m_Data[0];
		if (!_pClientEntry[1] || Size <= 0)
			return 0;
		if (Size <= _Capacity)
			memset(_pData, 0, size_t(Size));
		return Size;
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_SizedUpdate, CWObject);

// A mirror whose visible copies are the copies it holds.
class CHeldCopiesClient : public CWorld_ClientCore
{
	MRTC_DECLARE;

public:
	int World_EnumeratePVS(const uint8*, uint16* _piRet, int _MaxRet) override
	{
		int n = 0;
		for (int i = 0; i < int(m_lspObjects.size()) && n < _MaxRet; i++)
			if (m_lspObjects[size_t(i)])
				_piRet[n++] = uint16(i);
		return n;
	}
};
MRTC_IMPLEMENT_DYNAMIC(CHeldCopiesClient, CWorld_ClientCore);

namespace
{
// A scene graph whose one visible set holds the elements of m_lVisible.
class CTestSceneGraph : public CXR_SceneGraphInterface, public CXR_SceneGraphInstance
{
public:
	std::vector<uint16> m_lVisible;
	uint8 m_PVS[4] = {1, 2, 3, 4};
	int m_nLocked = 0;
	void SceneGraph_PVSInitCache(int) override {}
	int SceneGraph_PVSGetLen() override { return 4; }
	bool SceneGraph_PVSGet(int, const CVec3Dfp32&, uint8*) override { return false; }
	const uint8* SceneGraph_PVSLock(int, const CVec3Dfp32&) override
	{
		m_nLocked++;
		return m_PVS;
	}
	void SceneGraph_PVSRelease(const uint8*) override { m_nLocked--; }
	int SceneGraph_Reserved(int) override { return 0; }
	TPtr<CXR_SceneGraphInstance> SceneGraph_CreateInstance() override { return nullptr; }
	void SceneGraph_Create(int) override {}
	void SceneGraph_LinkElement(uint16, const CBox3Dfp32&, int) override {}
	void SceneGraph_LinkInfiniteElement(uint16, int) override {}
	int SceneGraph_UnlinkElement(uint16) override { return 0; }
	int SceneGraph_EnumerateElementNodes(int, uint16*, int) override { return 0; }
	int SceneGraph_EnumerateNodes(const CBox3Dfp32&, uint16*, int) override { return 0; }
	int SceneGraph_EnumeratePVS(const uint8*, uint16* _piElements, int _MaxElements, const uint16* _piExtra, int _nExtra) override
	{
		std::set<int> Seen;
		int n = 0;
		auto Add = [&](int _i) {
			if (n < _MaxElements && Seen.insert(_i).second)
				_piElements[n++] = uint16(_i);
		};
		for (uint16 i : m_lVisible)
			Add(i);
		for (int i = 0; i < _nExtra; i++)
			Add(_piExtra[i]);
		return n;
	}
	int SceneGraph_EnumerateView(int, uint16*, int, const uint16*, int) override { return 0; }
};

class ServerClientUpdate : public ServerNet
{
public:
	int m_iClient = -1;
	CWObjectUpdateBuffer m_Frame;

	// A slot without a transport whose mirror holds copies for the heap (what its
	// "World" would give it) and nothing yet.
	void Connect()
	{
		m_iClient = N()->Client_Connect(-1);
		ASSERT_GE(m_iClient, 0);
		Mirror()->World_InitClientExecuteObjects();
		Mirror()->World_Init(N()->Object_GetHeapSize(), 0, CStr());
	}
	CWorld_ClientCore* Mirror() { return dynamic_cast<CWorld_ClientCore*>(N()->Client_GetMirror(m_iClient)); }
	uint32 Dirty(int _iObj) { return N()->Client_GetObjInfo(_iObj, m_iClient)->m_DirtyMask; }
	// The object indices of the frame's records: each an index and the object's
	// record, whose length the core reader tells.
	std::vector<int> Indices(CWObjectUpdateBuffer& _Frame)
	{
		std::vector<int> l;
		const uint8* p = _Frame.m_lData.GetBasePtr();
		int Pos = CWObjectUpdateBuffer::HEADER_SIZE;
		for (int i = 0; i < _Frame.m_nObjectUpdates && Pos + 4 <= _Frame.m_Size; i++)
		{
			l.push_back(p[Pos] | (p[Pos + 1] << 8));
			Pos += 2;
			const uint16 Flags = uint16(p[Pos] | (p[Pos + 1] << 8));
			CWObject_Client Copy;
			Pos += (Flags & CWO_CLIENTUPDATE_EXIST) ? CWObject_Client::AddDeltaUpdate(&Copy, Mirror(), p + Pos, _Frame.m_Size - Pos)
													: 2;
		}
		return l;
	}
};
} // namespace

TEST_F(ServerClientUpdate, AFullFrameComparesEveryIndexInOrder)
{
	m_spNet = NewNetServer(512);
	for (int i = 0; i < 250; i++)
		NetProbe(fp32(i));
	Connect();
	m_Con.m_lLines.clear();
	EXPECT_FALSE(N()->CreateClientUpdate(m_iClient, &m_Frame, true));
	const std::vector<int> l = Indices(m_Frame);
	ASSERT_FALSE(l.empty());
	for (size_t i = 1; i < l.size(); i++)
		EXPECT_LT(l[i - 1], l[i]);
	for (const std::string& Line : m_Con.m_lLines)
		EXPECT_EQ(Line.find("Max frame-size exceeded"), std::string::npos);
	EXPECT_LE(m_Frame.m_Size, 4096);
}

TEST_F(ServerClientUpdate, AFrameFullAfterAHundredRecordsKeepsTheRestDirty)
{
	m_spNet = NewNetServer(256);
	Connect();
	const int iGame = N()->Object_FindTarget("__GAMECONTROL__");
	N()->Client_GetObjInfo(iGame, m_iClient)->m_DirtyMask = 0;
	N()->Object_Get(iGame)->m_DirtyMask = 0;
	std::vector<int> liObj;
	for (int i = 0; i < 120; i++)
	{
		const int iObj = N()->Object_Create_3("SizedUpdate", At(0, 0, 0));
		N()->Object_Get(iObj)->m_Data[0] = (i == 99) ? 98 : 38;
		liObj.push_back(iObj);
	}
	m_Con.m_lLines.clear();
	EXPECT_FALSE(N()->CreateClientUpdate(m_iClient, &m_Frame, false));
	EXPECT_EQ(m_Frame.m_nObjectUpdates, 100);
	EXPECT_EQ(m_Frame.m_Size, 11 + 99 * 40 + 100); // each record: index and the object's bytes
	EXPECT_TRUE(m_Con.Has("(CWorld_ServerCore::CreateClientUpdate) Max frame-size exceeded. 101 ents -> 4071+40"));
	for (int i = 0; i < 120; i++)
		EXPECT_EQ(Dirty(liObj[size_t(i)]) != 0, i >= 100) << i;
	// The next frame takes the rest.
	EXPECT_TRUE(N()->CreateClientUpdate(m_iClient, &m_Frame, false));
	EXPECT_EQ(m_Frame.m_nObjectUpdates, 20);

	// A writer that claims more than its area stops the frame.
	N()->Object_Get(liObj[0])->m_Data[0] = 2000;
	N()->Object_SetDirty(liObj[0], 1);
	std::string Message;
	NTestSupport::FunctionOf([&] { N()->CreateClientUpdate(m_iClient, &m_Frame, false); }, &Message);
	EXPECT_EQ(Message, "Temporary buffer overrun. Possible stack-trashing.");
}

TEST_F(ServerClientUpdate, TheObjectWriterKeepsToItsArea)
{
	const int iObj = NetProbe(3.0f);
	CWObject_CoreData Copy;
	uint8 lArea[16];
	const uint32 lEntry[2] = {0, 0xFFFF};
	std::string Message;
	NTestSupport::FunctionOf([&] { N()->Object_Get(iObj)->OnCreateClientUpdate(0, lEntry, &Copy, lArea, 8, 0); }, &Message);
	EXPECT_EQ(Message, "Temporary buffer overrun. Possible stack-trashing.");
	uint8 lLarge[1024];
	CWObject_CoreData Copy2;
	EXPECT_GT(N()->Object_Get(iObj)->OnCreateClientUpdate(0, lEntry, &Copy2, lLarge, 1024, 0), 8);
}

TEST_F(ServerClientUpdate, VisibleSetCandidatesRemovalsAndThePlayersOwnObject)
{
	m_spReg->SetKey("CLIENTCLASS", "CHeldCopiesClient");
	m_spNet = NewNetServer();
	const int iA = NetProbe(1), iB = NetProbe(2), iC = NetProbe(3);
	Connect();
	// The mirror takes a full frame of A, B and C, then C is forgotten by it.
	ASSERT_TRUE(N()->CreateClientUpdate(m_iClient, &m_Frame, true));
	Mirror()->Net_UnpackClientUpdate(&m_Frame, 0);
	Mirror()->m_lspObjects[size_t(iC)] = nullptr;

	CTestSceneGraph SceneGraph;
	SceneGraph.m_lVisible = {uint16(iA)};
	N()->m_pSceneGraph = &SceneGraph;
	N()->m_spSceneGraph = TPtr<CXR_SceneGraphInstance>(&SceneGraph);
	SceneGraph.MRTC_AddRef(); // the test owns it
	const int iPlayerObj = NetProbe(9);
	N()->Player_SetObject(N()->Client_GetPlayer(m_iClient), iPlayerObj);
	for (int i : {iA, iB, iC})
	{
		N()->Object_Get(i)->m_Data[1] = 5;
		N()->Object_SetDirty(i, 1);
	}
	N()->Object_DestroyInstant(iB);

	ASSERT_TRUE(N()->CreateClientUpdate(m_iClient, &m_Frame, false));
	EXPECT_EQ(SceneGraph.m_nLocked, 0);
	std::vector<int> l = Indices(m_Frame);
	std::sort(l.begin(), l.end());
	// A is seen, B's removal reaches the client because the mirror held it, the
	// player's object always goes; C is neither seen nor held and stays dirty.
	EXPECT_EQ(l, (std::vector<int> {iA, iB, iPlayerObj}));
	EXPECT_NE(Dirty(iC), 0u);
	Mirror()->Net_UnpackClientUpdate(&m_Frame, 0);
	EXPECT_EQ(Mirror()->ClientObject_Get(iB), nullptr);

	// An empty index the mirror no longer holds gives no record.
	N()->Object_SetDirty(iA, 1);
	N()->Client_GetObjInfo(iB, m_iClient)->m_DirtyMask = 0xFFFF;
	ASSERT_TRUE(N()->CreateClientUpdate(m_iClient, &m_Frame, true));
	l = Indices(m_Frame);
	EXPECT_EQ(std::count(l.begin(), l.end(), iB), 0);

	// A visible element past the object heap is skipped with its line; the frame goes
	// on to the player's object.
	const int nHeap = N()->Object_GetHeapSize();
	SceneGraph.m_lVisible = {uint16(nHeap + 3)};
	m_Con.m_lLines.clear();
	ASSERT_TRUE(N()->CreateClientUpdate(m_iClient, &m_Frame, false));
	EXPECT_TRUE(m_Con.Has(CStr("Object out of range %d/%d", nHeap + 3, nHeap).Str()));
	EXPECT_EQ(SceneGraph.m_nLocked, 0);

	N()->m_spSceneGraph = nullptr;
	N()->m_pSceneGraph = nullptr;
}

TEST_F(ServerClientUpdate, ErrorsOfTheFrame)
{
	Connect();
	const int iObj = NetProbe();
	std::string Message;
	NTestSupport::FunctionOf([&] { N()->CreateClientUpdate(m_iClient, nullptr, false); }, &Message);
	EXPECT_EQ(Message, "_pDeltaBuffer == NULL");
	// A slot that holds no client: no frame, no net registry.
	EXPECT_EQ(NTestSupport::MessageOf([&] { N()->CreateClientUpdate(m_iClient + 1, &m_Frame, false); }),
		CStr("Invalid client. (%d)", m_iClient + 1).Str());
	EXPECT_EQ(NTestSupport::MessageOf([&] { N()->Registry_GetClientRoot(m_iClient + 1); }), "NULL registry.");
	N()->Object_Get(iObj)->m_ClientFlags |= CWO_CLIENTFLAGS_DESTROYED;
	N()->Object_SetDirty(iObj, 1);
	NTestSupport::FunctionOf([&] { N()->CreateClientUpdate(m_iClient, &m_Frame, false); }, &Message);
	EXPECT_EQ(Message, CStr("Object not destroyed. %d", iObj).Str());
	N()->Object_Get(iObj)->m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_DESTROYED);
	// NOUPDATE objects are never sent.
	N()->Object_Get(iObj)->m_ClientFlags |= CWO_CLIENTFLAGS_NOUPDATE;
	N()->CreateClientUpdate(m_iClient, &m_Frame, true);
	const std::vector<int> l = Indices(m_Frame);
	EXPECT_EQ(std::count(l.begin(), l.end(), iObj), 0);
}

TEST_F(ServerClientUpdate, RegistryUpdateWithoutDifferenceWritesNothing)
{
	Connect();
	N()->Registry_GetClientNetReg(m_iClient, 0)->SetKeyi("SCORE", 12);
	ASSERT_FALSE(N()->CreateClientRegUpdate(m_iClient, &m_Frame));
	EXPECT_GT(m_Frame.m_Size, 11);
	Mirror()->Net_OnRegistryFrame(&m_Frame);
	EXPECT_EQ(Mirror()->Registry_GetChild(0)->GetValuei("SCORE", 0), 12);
	EXPECT_TRUE(N()->CreateClientRegUpdate(m_iClient, &m_Frame));
	EXPECT_EQ(m_Frame.m_Size, 11);
	std::string Message;
	NTestSupport::FunctionOf([&] { N()->CreateClientRegUpdate(m_iClient, nullptr); }, &Message);
	EXPECT_EQ(Message, "_pDeltaBuffer == NULL");
	NTestSupport::FunctionOf([&] { N()->CreateClientRegUpdate(5, &m_Frame); }, &Message);
	EXPECT_EQ(Message, "No client registry.");
	// The net registry grows on demand and names its children.
	EXPECT_EQ(N()->Registry_GetClientNetReg(m_iClient, -1), nullptr);
	ASSERT_NE(N()->Registry_GetClientNetReg(m_iClient, 12), nullptr);
	EXPECT_EQ(std::string(N()->Registry_GetClientRoot(m_iClient)->GetChild(11)->GetThisName().Str()), "NETREG11");
}

TEST_F(ServerClientUpdate, TheTickAsksForFramesAndRotatesRegistryUpdates)
{
	std::vector<TPtr<CPrecacheClient>> lspClients;
	std::vector<CPrecacheClient*> lpClients;
	for (int i = 0; i < 4; i++)
	{
		lspClients.push_back(NewLocalClient(i));
		lpClients.push_back(lspClients.back());
		ASSERT_EQ(N()->Client_ConnectLocal(lspClients.back()), i);
	}
	ASSERT_TRUE(PumpInGame(lpClients));
	N()->Client_SetVar(0, "UPDATEDIVIDE", "2");
	for (int t = 0; t < 8; t++)
	{
		for (int j = 0; j < 4; j++)
			N()->Client_GetInfo(j)->m_UpdateMask = 0;
		N()->Simulate();
		const int Tick = N()->GetGameTick();
		EXPECT_EQ((N()->Client_GetUpdateFlags(0) & 0x08) != 0, Tick % 2 == 0) << Tick;
		EXPECT_NE(N()->Client_GetUpdateFlags(1) & 0x08, 0) << Tick;
		for (int j = 0; j < 4; j++)
			EXPECT_EQ((N()->Client_GetUpdateFlags(j) & 0x10) != 0, (j & 3) == (Tick & 3)) << Tick << " " << j;
	}
}
