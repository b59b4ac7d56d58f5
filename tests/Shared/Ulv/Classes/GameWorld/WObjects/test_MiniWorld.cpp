// A small map of the system objects spawned by the world server and carried to a
// connected local client through the server's frames and the client's own message
// handling: what the client's recording engine gets from the replicated state alone;
// and every truncation of a valid entity's key text, its records handed to a client
// directly.
#include "ObjectTransfer.h"
#include "ServerNetSupport.h"
#include "SystemObjectsSupport.h"

#include "XRFogState.h"


using namespace NSysTest;

namespace
{
class SysMiniWorld : public CSystemWorld
{
public:
	CXR_FogState m_Fog;
	NObjectTransfer::CSentStates m_Sent;

	void SetUp() override
	{
		CSystemWorld::SetUp();
		m_Engine.m_pFogState = &m_Fog;
	}
	void TearDown() override
	{
		m_Sent.clear();
		CSystemWorld::TearDown();
	}
	static spCRegistry Entity(const char* _pClass, const CKeyList& _lKeys)
	{
		spCRegistry spKeys = new CRegistry_Dynamic;
		spKeys->AddKey("CLASSNAME", _pClass);
		for (const auto& Key : _lKeys)
			spKeys->AddKey(Key.first.c_str(), Key.second.c_str());
		return spKeys;
	}
	// Sends the changes and draws the client's copies; the models submitted.
	std::vector<NTestSupport::CTestEngine::CModelCall>& Frame()
	{
		NObjectTransfer::SendObjects(S(), C(), m_Sent);
		m_Engine.m_lModels.clear();
		m_Engine.m_lLights.clear();
		NObjectTransfer::RenderObjects(C(), &m_Engine);
		return m_Engine.m_lModels;
	}
};

// The map on an engine server with a local client connected to it: the client knows
// the map only from the resource list and the frames it was sent.
class SysNetWorld : public CSystemWorld
{
public:
	NTestSupport::CFrozenClock m_Clock;
	CXR_FogState m_Fog;
	TPtr<NServerTest::CNetServer> m_spNet;
	std::vector<TPtr<NServerTest::CPrecacheClient>> m_lspClients;

	void SetUp() override
	{
		CSystemWorld::SetUp();
		m_Engine.m_pFogState = &m_Fog;
		m_spReg->SetKey("CLIENTCLASS", "CWorld_ClientCore");
		m_spNet = new NServerTest::CNetServer;
		m_spNet->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
		NServerTest::InitNetServer(m_spNet, 64);
		m_spNet->Registry_GetGame()->SetKeyi("XR_MODE", 0);
	}
	void TearDown() override
	{
		m_lspClients.clear();
		m_spNet = nullptr;
		CSystemWorld::TearDown();
	}
	NServerTest::CNetServer* N() { return m_spNet; }
	NServerTest::CPrecacheClient* NC(size_t _i = 0) { return m_lspClients[_i]; }
	std::vector<CWorld_ClientCore*> Clients()
	{
		return std::vector<CWorld_ClientCore*>(m_lspClients.begin(), m_lspClients.end());
	}
	// Connects _n local clients and brings them into the game.
	bool Connect(int _n = 1)
	{
		for (int i = 0; i < _n; i++)
		{
			m_lspClients.push_back(new NServerTest::CPrecacheClient);
			m_lspClients.back()->Create(CWorld_Client::MODE_PRIMARY | CWorld_Client::MODE_LOCAL, m_spReg, m_spWData,
				nullptr, nullptr, i);
			N()->Client_ConnectLocal(m_lspClients.back());
		}
		return NServerTest::PumpNetInGame(m_Clock, N(), Clients());
	}
	// A server tick (which asks for the clients' frames), a round of the server's
	// frames and the clients' refresh, then client _iClient's copies drawn
	// (submissions cleared first).
	void Frame(size_t _iClient = 0)
	{
		N()->Simulate();
		NServerTest::PumpNet(m_Clock, N(), Clients(), 1);
		Draw(_iClient);
	}
	// The client refreshes its copies itself as it unpacks the frames: only the
	// drawing is left to do.
	void Draw(size_t _iClient)
	{
		m_Engine.m_lModels.clear();
		m_Engine.m_lLights.clear();
		NObjectTransfer::DrawObjects(NC(_iClient), &m_Engine);
	}
	// The objects the client was sent in delta frames.
	int FramedObjects(size_t _iClient = 0)
	{
		int n = 0;
		for (const std::vector<uint8>& Raw : NC(_iClient)->m_lRaw)
			if (Raw[0] == CWorld_ClientCore::WNET_DELTAFRAME && Raw.size() >= 6 && Raw[1] == 0)
				n += Raw[4] | (Raw[5] << 8);
		return n;
	}
	// The model of map resource _iRc as the client's own mapping has it.
	CXR_Model* ClientModel(int _iRc, size_t _iClient = 0)
	{
		return NC(_iClient)->GetMapData()->GetResource_Model(_iRc);
	}
	const NTestSupport::CTestEngine::CModelCall* Find(CXR_Model* _pModel)
	{
		for (const auto& Call : m_Engine.m_lModels)
			if (_pModel && Call.m_pModel == _pModel)
				return &Call;
		return nullptr;
	}
};
} // namespace

TEST_F(SysNetWorld, ConnectedClientDrawsTheMapFromTheReplicatedState)
{
	TList_Vector<spCRegistry> lspEntities;
	lspEntities.Add(SysMiniWorld::Entity("WorldSpawn", {{"BSPMODELINDEX", "0"}, {"AUTHOR", "me"}}));
	lspEntities.Add(SysMiniWorld::Entity("WorldSky", {{"SKY_NAME", "Night"}, {"FOG_DISABLE", ""},
		{"FOG_DEPTHNEAR", "100"}, {"FOG_DEPTHFAR", "900"}, {"FOG_DEPTHCOLOR", "0xFF204060"}}));
	lspEntities.Add(SysMiniWorld::Entity("Model", {{"MODEL", "Box"}, {"ORIGIN", "64 0 0"}}));
	lspEntities.Add(SysMiniWorld::Entity("Static", {{"MODEL", "Crate"}, {"LIGHTINGMODE", "2"}, {"ORIGIN", "0 0 -64"}}));
	lspEntities.Add(SysMiniWorld::Entity("Light", {{"LIGHT_FLARE", "200"}, {"ORIGIN", "0 0 64"}}));
	lspEntities.Add(SysMiniWorld::Entity("Light", {{"LIGHT", "255 0 0"}}));
	lspEntities.Add(SysMiniWorld::Entity("Light", {{"LIGHT_FLARE", "0"}}));
	lspEntities.Add(SysMiniWorld::Entity("Light2", {{"ORIGIN", "0 64 0"}, {"LIGHT_RANGE", "300"}}));
	lspEntities.Add(SysMiniWorld::Entity("DynamicLight2", {{"ORIGIN", "0 -64 0"}, {"LIGHT", "512 512 0"}}));
	lspEntities.Add(SysMiniWorld::Entity("FogVolume", {{"RADIUS", "300"}, {"THICKNESS", "2"}, {"ORIGIN", "200 0 0"}}));
	lspEntities.Add(SysMiniWorld::Entity("Flare", {{"COLOR", "0xFFFF0000"}}));
	lspEntities.Add(SysMiniWorld::Entity("Null", {{"BSPMODELINDEX", "4"}}));
	N()->World_SpawnObjectsFromKeys(lspEntities, nullptr, false);
	N()->World_DoOnSpawnWorld();
	CMapData* pMap = N()->GetMapData();
	const int iBox = pMap->GetResourceIndex_Model("Box"), iCrate = pMap->GetResourceIndex_Model("Crate");
	const int iFlare = pMap->GetResourceIndex_Model("FLARE"), iFog = pMap->GetResourceIndex_Model("FOGVOLUME");
	const int iNight = pMap->GetResourceIndex_2("CMF:Sky:Skies\\Night.xrg");
	ASSERT_TRUE(Connect());

	Frame();
	// The client's copies are its own: made from the frames, over its own map data.
	ASSERT_NE(NC()->GetMapData(), pMap);
	EXPECT_GE(FramedObjects(), int(lspEntities.Len()) - 1);
	// The world, the sky, the model, the static model, the light's flare and the fog
	// volume; the lone light, the flare point and the null object draw nothing.
	ASSERT_EQ(m_Engine.m_lModels.size(), 6u);
	CXR_Model* pWorld = NC()->World_GetModel();
	ASSERT_TRUE(pWorld);
	const auto* pWorldCall = Find(pWorld);
	ASSERT_TRUE(pWorldCall);
	EXPECT_EQ(pWorldCall->m_Type, XR_MODEL_WORLD);
	EXPECT_EQ(m_Engine.GetVar(XR_ENGINE_MODE), 0);
	const auto* pSky = Find(ClientModel(iNight));
	ASSERT_TRUE(pSky);
	EXPECT_EQ(pSky->m_Type, XR_MODEL_SKY);
	EXPECT_EQ(pSky->m_AnimState.m_Anim0, 1);
	const auto* pBox = Find(ClientModel(iBox));
	ASSERT_TRUE(pBox);
	EXPECT_EQ(pBox->m_Pos.k[3][0], 64.0f);
	const auto* pCrate = Find(ClientModel(iCrate));
	ASSERT_TRUE(pCrate);
	EXPECT_EQ(pCrate->m_Pos.k[3][2], -64.0f);
	EXPECT_EQ(pCrate->m_AnimState.m_AnimAttr0, 1.0f);
	const auto* pFlare = Find(ClientModel(iFlare));
	ASSERT_TRUE(pFlare);
	EXPECT_EQ(pFlare->m_Pos.k[3][2], 64.0f);
	EXPECT_EQ(uint32(pFlare->m_AnimState.m_Data[0]), 0xFFC8C8C8u);
	EXPECT_EQ(pFlare->m_AnimState.m_Anim0, int(192.0f / 64.0f * 64.0f));
	const auto* pFog = Find(ClientModel(iFog));
	ASSERT_TRUE(pFog);
	EXPECT_EQ(pFog->m_AnimState.m_Anim0, 18 + 32 * 256);
	EXPECT_EQ(pFog->m_Pos.k[3][0], 200.0f);
	// The drifting and the dynamic light light the view.
	ASSERT_EQ(m_Engine.m_lLights.size(), 2u);
	EXPECT_EQ(m_Engine.m_lLights[0].m_Range, 300.0f);
	EXPECT_EQ(m_Engine.m_lLights[1].m_Pos.y, -64.0f);
	EXPECT_EQ(m_Engine.m_lLights[1].m_Color.y, 1.0f);
	// The sky's fog, in the air with its fog switched on.
	EXPECT_EQ(m_Fog.m_DepthFogStart, 100.0f);
	EXPECT_EQ(m_Fog.m_DepthFogEnd, 900.0f);
	EXPECT_EQ(uint32(m_Fog.m_DepthFogColor), 0x7F102030u);

	// A model moved and one removed on the server: the next frames carry both.
	int iModelObj = -1, iStaticObj = -1;
	for (int i = 1; i < N()->Object_GetNumObjects(); i++)
		if (CWObject* pObj = N()->Object_Get(i))
		{
			if (pObj->m_iModel[0] == iBox)
				iModelObj = i;
			if (pObj->m_iModel[0] == iCrate)
				iStaticObj = i;
		}
	ASSERT_GT(iModelObj, 0);
	ASSERT_GT(iStaticObj, 0);
	ASSERT_TRUE(N()->Object_SetPosition(iModelObj, CVec3Dfp32(96.0f, 8.0f, 0.0f)));
	N()->Object_DestroyInstant(iStaticObj);
	Frame();
	EXPECT_FALSE(NC()->ClientObject_Get(iStaticObj));
	EXPECT_EQ(m_Engine.m_lModels.size(), 5u);
	EXPECT_FALSE(Find(ClientModel(iCrate)));
	pBox = Find(ClientModel(iBox));
	ASSERT_TRUE(pBox);
	EXPECT_EQ(pBox->m_Pos.k[3][0], 96.0f);
	EXPECT_EQ(pBox->m_Pos.k[3][1], 8.0f);
}

TEST_F(SysNetWorld, EveryClientRunsTheWorldsRenderMode)
{
	TList_Vector<spCRegistry> lspEntities;
	lspEntities.Add(SysMiniWorld::Entity("WorldSpawn", {{"XR_MODE", "1"}, {"BSPMODELINDEX", "0"}}));
	lspEntities.Add(SysMiniWorld::Entity("Model", {{"MODEL", "Box"}, {"ORIGIN", "0 32 0"}}));
	lspEntities.Add(SysMiniWorld::Entity("Static", {{"MODEL", "Crate"}, {"WAITSPAWN", "1"}, {"TARGETNAME", "crate"}}));
	N()->World_SpawnObjectsFromKeys(lspEntities, nullptr, false);
	N()->World_DoOnSpawnWorld();
	EXPECT_EQ(N()->Registry_GetGame()->GetValuei("XR_MODE", -1), 1);
	const int iBox = N()->GetMapData()->GetResourceIndex_Model("Box");
	const int iCrate = N()->GetMapData()->GetResourceIndex_Model("Crate");
	const int iStatic = N()->Object_FindTarget("crate");
	ASSERT_GT(iStatic, 0);
	ASSERT_TRUE(Connect(2));
	Frame(0);
	for (size_t i = 0; i < 2; i++)
	{
		Draw(i);
		EXPECT_EQ(m_Engine.GetVar(XR_ENGINE_MODE), 1) << i;
		ASSERT_EQ(m_Engine.m_lModels.size(), 2u) << i;
		// Each client draws the world model and the box of its own mapping.
		EXPECT_EQ(m_Engine.m_lModels[0].m_pModel, NC(i)->World_GetModel()) << i;
		EXPECT_EQ(m_Engine.m_lModels[0].m_Type, XR_MODEL_WORLD) << i;
		EXPECT_EQ(m_Engine.m_lModels[1].m_pModel, ClientModel(iBox, i)) << i;
		EXPECT_EQ(m_Engine.m_lModels[1].m_Pos.k[3][1], 32.0f) << i;
	}
	// The waiting static model shows on both once it is spawned on the server.
	EXPECT_EQ(N()->Message_SendToObject(CWObject_Message(OBJMSG_SPAWN), iStatic), 1);
	Frame(0);
	for (size_t i = 0; i < 2; i++)
	{
		Draw(i);
		ASSERT_EQ(m_Engine.m_lModels.size(), 3u) << i;
		EXPECT_EQ(m_Engine.m_lModels[2].m_pModel, ClientModel(iCrate, i)) << i;
	}
}

TEST_F(SysNetWorld, AnimatedModelTurnsOnTheClientsClock)
{
	const int iObj = N()->Object_Create_2(SysMiniWorld::Entity("AnimModel", {{"MODEL", "Skel"}, {"ZROT", "0.5"}}));
	ASSERT_GT(iObj, 0);
	const int iSkel = N()->GetMapData()->GetResourceIndex_Model("Skel");
	ASSERT_TRUE(Connect());
	for (int i = 0; i < 10; i++)
		Frame();
	CWObject_Client* pCopy = NC()->ClientObject_Get(iObj);
	ASSERT_TRUE(pCopy);
	// The copy's clock is the server's: its age is the ticks since the server made it.
	EXPECT_EQ(NC()->GetGameTick(), N()->GetGameTick());
	EXPECT_EQ(pCopy->m_CreationGameTick, N()->Object_Get(iObj)->m_CreationGameTick);
	const fp64 Age = fp64(N()->GetGameTick()) - fp64(N()->Object_Get(iObj)->m_CreationGameTick);
	ASSERT_GT(Age, 9.0);
	ASSERT_EQ(m_Engine.m_lModels.size(), 1u);
	EXPECT_EQ(m_Engine.m_lModels[0].m_pModel, ClientModel(iSkel));
	// Half a turn per second (20 ticks).
	const fp64 Angle = 2.0 * M_PI * 0.5 * Age * 0.05;
	const CMat4Dfp32& R = m_Engine.m_lModels[0].m_Pos;
	EXPECT_NEAR(R.k[0][0], std::cos(Angle), 1e-4);
	EXPECT_NEAR(R.k[0][1], std::sin(Angle), 1e-4);
	// The skeleton instance lives in the copy's client-data slot 0.
	EXPECT_TRUE(pCopy->m_lspClientObj[0]);
	EXPECT_EQ(m_Engine.m_lModels[0].m_AnimState.m_pSkeletonInst, pCopy->m_lspClientObj[0].Get());
}

TEST_F(SysNetWorld, ChangesMadeInGameReachTheClient)
{
	const int iModel = N()->Object_Create_2(SysMiniWorld::Entity("Model", {{"MODEL", "Box"}}));
	const int iLine = N()->Object_Create_3("Line", NServerTest::At(0, 0, 0));
	const int iCross = N()->Object_Create_3("CoordinateSystem", NServerTest::At(0, 0, 0));
	ASSERT_GT(iModel, 0);
	ASSERT_GT(iLine, 0);
	ASSERT_GT(iCross, 0);
	CMapData* pMap = N()->GetMapData();
	const int iBox = pMap->GetResourceIndex_Model("Box"), iLineModel = pMap->GetResourceIndex_Model("Line");
	ASSERT_TRUE(Connect());
	Frame();
	EXPECT_EQ(m_Engine.m_lModels.size(), 2u); // a line of no length draws nothing
	const int TickIn = N()->GetGameTick();

	// Render flags by message, and the line placed: the next frame carries both.
	EXPECT_EQ(N()->Message_SendToObject(CWObject_Message(OBJMSG_MODEL_SETFLAGS, 5), iModel), 1);
	EXPECT_EQ(N()->Message_SendToObject(CWObject_Message(OBJMSG_LINE_PLACE, int32(0xFF00FF00u), 0, -1, 0,
				  CVec3Dfp32(0, 0, 8), CVec3Dfp32(10, 0, 8)), iLine), 0);
	Frame();
	const auto* pBox = Find(ClientModel(iBox));
	ASSERT_TRUE(pBox);
	EXPECT_EQ(pBox->m_AnimState.m_Data[3], 5);
	const auto* pLine = Find(ClientModel(iLineModel));
	ASSERT_TRUE(pLine);
	EXPECT_EQ(pLine->m_AnimState.m_AnimTime0, 10.0f);
	EXPECT_EQ(uint32(pLine->m_AnimState.m_Data[0]), 0xFF00FF00u);
	EXPECT_EQ(pLine->m_Pos.k[3][2], 8.0f);
	// The client ran the line's own refresh as it took the frames in: the refresh moves
	// the copy's base tick on by one each time.
	const fp32 Base = NC()->ClientObject_Get(iLine)->m_CreationGameTick;
	EXPECT_GT(Base, N()->Object_Get(iLine)->m_CreationGameTick);
	Frame();
	EXPECT_EQ(NC()->ClientObject_Get(iLine)->m_CreationGameTick, Base + 1.0f);

	// The markers leave the server at 300 ticks, and the client with them.
	while (N()->GetGameTick() < TickIn + 320 && (N()->Object_Get(iLine) || N()->Object_Get(iCross)))
		Frame();
	EXPECT_FALSE(N()->Object_Get(iLine));
	EXPECT_FALSE(N()->Object_Get(iCross));
	Frame();
	EXPECT_FALSE(NC()->ClientObject_Get(iLine));
	EXPECT_FALSE(NC()->ClientObject_Get(iCross));
	ASSERT_EQ(m_Engine.m_lModels.size(), 1u);
	EXPECT_EQ(m_Engine.m_lModels[0].m_pModel, ClientModel(iBox));
}

TEST_F(SysMiniWorld, EveryTruncationOfAnEntitysKeysSpawnsOrFailsCleanly)
{
	const char* const lpEntities[] = {
		("*CLASSNAME Light\n*ORIGIN \"0 0 64\"\n*LIGHT \"255 128 0\"\n*LIGHT_COLOR 0.5\n*LIGHT_FLARE 200\n"
		 "*LIGHT_FLARESIZE 100\n*LIGHT_FLAREDIRECTIONAL 1\n*LIGHT_DIRECTION \"1 0 0\"\n*LIGHT_ID 300\n"),
		"*CLASSNAME WorldSky\n*SKY_NAME Night\n*FOG_DISABLE 1\n*FOG_DEPTHDENSITY 0.5\n*FOGWATER_DEPTHCOLOR 0x80FF0000\n",
		"*CLASSNAME Static\n*WAITSPAWN 1\n*MODEL Box\n*BSPMODELINDEX 1\n*LIGHTINGMODE 2\n*SOUND Hum\n",
		"*CLASSNAME AnimModel\n*MODEL Skel\n*ZROT 0.25\n*ANIM Walk\n*ANGLE 45\n",
		"*CLASSNAME WorldSpawn\n*XR_MODE 1\n*BSPMODELINDEX 0\n*PLAYERS 4\n",
		"*CLASSNAME FogVolume\n*RADIUS 300\n*THICKNESS 2\n*COLOR \"0x7F808080\"\n",
	};
	// Each whole entity once first, so that its class and resources have map indices
	// before the client closes the mapping to new names.
	for (const char* pText : lpEntities)
	{
		spCRegistry spKeys = new CRegistry_Dynamic;
		spKeys->XRG_Parse(pText, pText, int(strlen(pText)), CStr());
		EXPECT_GT(S()->World_SpawnObject(spKeys, nullptr), 0) << pText;
		S()->Registry_GetGame()->SetKeyi("XR_MODE", 0);
	}
	for (int i = 1; i < S()->Object_GetNumObjects(); i++)
		S()->Object_DestroyInstant(i);
	for (const char* pText : lpEntities)
	{
		const int Len = int(strlen(pText));
		int nSpawned = 0;
		for (int n = 0; n <= Len; n++)
		{
			std::vector<char> lText(pText, pText + n);
			lText.push_back(0);
			spCRegistry spKeys = new CRegistry_Dynamic;
			try
			{
				spKeys->XRG_Parse(lText.data(), lText.data(), n, CStr());
				if (spKeys->FindChild("CLASSNAME") && S()->World_SpawnObject(spKeys, nullptr) > 0)
					nSpawned++;
				S()->Simulate();
				Frame();
			}
			catch (CCException&)
			{
			}
			// Every run starts from an empty heap.
			for (int i = 1; i < S()->Object_GetNumObjects(); i++)
				S()->Object_DestroyInstant(i);
			NObjectTransfer::SendObjects(S(), C(), m_Sent);
		}
		EXPECT_GT(nSpawned, 0) << pText;
	}
}
