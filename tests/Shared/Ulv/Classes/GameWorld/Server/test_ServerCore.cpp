// The world server's life: the console flag, the registries and their getters, the
// world registry's next GUID and name, the time scale and clocks, the world model and
// the destruction's lines.
#include "ServerTestSupport.h"

#include "XRSceneGraph.h"

using namespace NServerTest;
using NTestSupport::MessageOf;

namespace
{
// A scene-graph instance that remembers the size it was made for.
class CTestSceneGraphInstance : public CXR_SceneGraphInstance
{
public:
	// Starts at -1 so that an instance whose SceneGraph_Create was not called can be told from one
	// that got a size. The world model test expects 64 here.
	int m_MaxElements = -1;
	void SceneGraph_Create(int _MaxElements) override { m_MaxElements = _MaxElements; }
	void SceneGraph_LinkElement(uint16, const CBox3Dfp32&, int) override {}
	void SceneGraph_LinkInfiniteElement(uint16, int) override {}
	int SceneGraph_UnlinkElement(uint16) override { return 0; }
	int SceneGraph_EnumerateElementNodes(int, uint16*, int) override { return 0; }
	int SceneGraph_EnumerateNodes(const CBox3Dfp32&, uint16*, int) override { return 0; }
	int SceneGraph_EnumeratePVS(const uint8*, uint16*, int, const uint16*, int) override { return 0; }
	int SceneGraph_EnumerateView(int, uint16*, int, const uint16*, int) override { return 0; }
};

// A world model whose scene graph makes an instance, or none.
class CTestSceneGraphModel : public NWorldTest::CPlainModel, public CXR_SceneGraphInterface
{
public:
	// Cleared by a test to make SceneGraph_CreateInstance answer null, the failure World_SetModel
	// has to report.
	bool m_bMakeInstance = true;
	// Holds a reference to the newest instance, so a test can compare it with the one the server
	// stored and read its size.
	TPtr<CTestSceneGraphInstance> m_spLast;
	// The model is its own scene-graph interface. CPlainModel alone offers none, which is what the
	// "not a scene-graph model" case relies on.
	CXR_SceneGraphInterface* SceneGraph_GetInterface() override { return this; }
	void SceneGraph_PVSInitCache(int) override {}
	int SceneGraph_PVSGetLen() override { return 0; }
	bool SceneGraph_PVSGet(int, const CVec3Dfp32&, uint8*) override { return false; }
	const uint8* SceneGraph_PVSLock(int, const CVec3Dfp32&) override { return nullptr; }
	void SceneGraph_PVSRelease(const uint8*) override {}
	int SceneGraph_Reserved(int) override { return 0; }
	TPtr<CXR_SceneGraphInstance> SceneGraph_CreateInstance() override
	{
		if (!m_bMakeInstance)
			return nullptr;
		m_spLast = new CTestSceneGraphInstance;
		return m_spLast.Get();
	}
};

class ServerCore : public ServerWorld
{
};
} // namespace

TEST_F(ServerCore, TheConsoleFlagDecidesWhetherTheServerJoinsAndLeavesTheConsole)
{
	EXPECT_EQ(S()->m_ServerFlags & CWorld_ServerCore::SERVER_FLAGS_CONSOLE, 0u);
	{
		// Asks with no flags and ends up with exactly the console flag. The inner block destroys
		// this server while the console is still there, before it is put aside below.
		TPtr<CTestServer> spJoined = NewServer(0);
		EXPECT_EQ(spJoined->m_ServerFlags, uint32(CWorld_ServerCore::SERVER_FLAGS_CONSOLE));
	}
	// Without a console a server that would join fails, one that stays off is made and
	// destroyed without asking for the console.
	NTestSupport::CPutAside NoConsole("SYSTEM.CONSOLE");
	EXPECT_EQ(MessageOf([&] { NewServer(0); }), "No console available.");
	TPtr<CTestServer> spAlone = NewServer(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE);
	EXPECT_EQ(spAlone->m_ServerFlags, uint32(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE));
	// Clearing the pointer here runs the destructor inside the check and while the console is
	// still away; left to the end of the scope, a throw would not be caught by the expectation.
	EXPECT_NO_THROW(spAlone = nullptr);
}

TEST_F(ServerCore, CreateReadsTheGameRegistryAndMakesTheServerAndWorldRegistries)
{
	// Must be set before NewServer, because the class name is read while the server is created.
	m_spReg->SetKey("CLIENTCLASS", "CWClient_Test");
	TPtr<CTestServer> spServer = NewServer();
	EXPECT_EQ(spServer->m_ClientClassName, CStr("CWClient_Test"));
	EXPECT_EQ(spServer->m_GameName, CStr("QuorvelGame"));
	EXPECT_EQ(spServer->Registry_GetGame(), m_spReg.Get());
	EXPECT_EQ(spServer->Registry_GetServer(), m_spReg->Find("SERVER"));
	EXPECT_EQ(spServer->Registry_GetWorld(), m_spReg->Find("SERVER\\WORLD"));
	// The map data points back at the server through its CWorld_Server base, so the pointer is
	// converted to that base before the two are compared.
	EXPECT_EQ(spServer->GetMapData()->m_pWServer, static_cast<CWorld_Server*>(spServer.Get()));
	EXPECT_EQ(spServer->GetGameTick(), 0);
	EXPECT_TRUE(spServer->IsServer());
	EXPECT_FALSE(spServer->IsClient());
}

TEST_F(ServerCore, TheRegistryGettersNameWhatIsMissing)
{
	// Made without a Create call, so each getter meets a registry that does not exist yet.
	TPtr<CWorld_ServerCore> spBare = new CWorld_ServerCore;
	struct
	{
		std::function<void()> m_Call;
		const char* m_pMessage;
		// The function name the exception carries. The first three cases share Registry_GetGame,
		// so it is the message that tells which registry was missing.
		const char* m_pFunction;
	} lCases[] = {
		{[&] { spBare->Registry_GetGame(); }, "No game-registry created.", "Registry_GetGame"},
		{[&] { spBare->Registry_GetServer(); }, "No server-registry created.", "Registry_GetGame"},
		{[&] { spBare->Registry_GetWorld(); }, "No world-registry created.", "Registry_GetGame"},
		{[&] { spBare->Registry_GetTemplates(); }, "No template-registry created.", "Registry_GetTemplates"},
		// A created server without templates in its registry.
		{[&] { S()->Registry_GetTemplates(); }, "No template-registry created.", "Registry_GetTemplates"},
	};
	for (const auto& Case : lCases)
	{
		std::string Message;
		// Makes the call and fills Message as well as returning the function name, so it has to
		// come before the check of the message.
		EXPECT_EQ(OperationOf(Case.m_Call, &Message), Case.m_pFunction);
		EXPECT_EQ(Message, Case.m_pMessage);
	}
	// The directory is added to a server that already exists; after Registry_Refresh the getter
	// that threw above has to find it.
	m_spReg->CreateDir("SERVER\\TEMPLATES");
	S()->Registry_Refresh();
	EXPECT_EQ(S()->Registry_GetTemplates(), m_spReg->Find("SERVER\\TEMPLATES"));
}

TEST_F(ServerCore, ClearingTheWorldRegistryResetsTheNextGUIDAndKeepsTheWorldName)
{
	// Each probe takes one GUID. Counting from 1, two probes use 1 and 2 and leave 3 as the next.
	Probe();
	Probe();
	EXPECT_EQ(S()->m_NextGUID, 3);
	S()->m_WorldName = "Maps\\Level01";
	S()->World_WriteRegistry();
	EXPECT_EQ(S()->Registry_GetWorld()->GetValuei("NEXTGUID"), 3);
	// Held, so that the new registry cannot take the old one's memory.
	const spCRegistry spOld = S()->Registry_GetWorld();
	S()->Registry_ClearWorld();
	EXPECT_EQ(S()->m_NextGUID, 1);
	// The name lives on in the member although the registry it was written to has been replaced by
	// an empty one.
	EXPECT_EQ(S()->m_WorldName, CStr("Maps\\Level01"));
	EXPECT_NE(S()->Registry_GetWorld(), spOld.Get());
	EXPECT_EQ(S()->Registry_GetWorld()->GetNumChildren(), 0);

	// An empty world registry reads as GUID 1 and no world name; a written one reads
	// back.
	S()->m_NextGUID = 77;
	// The 77 set just before differs from the expected 1, so the check fails if the read leaves
	// the member alone.
	S()->World_ReadRegistry();
	EXPECT_EQ(S()->m_NextGUID, 1);
	EXPECT_EQ(S()->m_WorldName, CStr("$$$NoWorldName$$$"));
	S()->m_NextGUID = 12;
	S()->m_WorldName = "Maps\\Two";
	S()->World_WriteRegistry();
	// Both members are overwritten after the write, so the values checked below can only have come
	// back from the registry.
	S()->m_NextGUID = 0;
	S()->m_WorldName = "";
	S()->World_ReadRegistry();
	EXPECT_EQ(S()->m_NextGUID, 12);
	EXPECT_EQ(S()->m_WorldName, CStr("Maps\\Two"));
}

TEST_F(ServerCore, TheTimeScaleReachesTheServerAndItsClientsOnlyThroughARefresh)
{
	S()->AddClient(-1);
	S()->AddClient(-1);
	EXPECT_FLOAT_EQ(S()->GetGameTickTime(), 0.05f);
	EXPECT_FLOAT_EQ(S()->GetGameTickRealTime(), 0.05f);
	S()->Registry_GetServer()->SetKeyf("TIMESCALE", 0.5f);
	// Writing the key changes nothing by itself: scale and update flags stay as they were until
	// Registry_Refresh.
	EXPECT_FLOAT_EQ(S()->GetTimeScale(), 1.0f);
	EXPECT_TRUE(S()->m_lUpdateFlags.empty());
	S()->Registry_Refresh();
	EXPECT_FLOAT_EQ(S()->GetTimeScale(), 0.5f);
	// The real length of a tick is its game time divided by the scale: 0.05 / 0.5 = 0.1 seconds.
	// The game time of a tick stays 0.05.
	EXPECT_FLOAT_EQ(S()->GetGameTickRealTime(), 0.1f);
	EXPECT_FLOAT_EQ(S()->GetGameTickTime(), 0.05f);
	for (int i = 0; i < 2; i++)
		EXPECT_FLOAT_EQ(S()->Registry_GetClientNetReg(i, 0)->GetValuef("TIMESCALE"), 0.5f);
	// Pairs of client index and flag: each of the two clients is marked once with 0x10, besides
	// having the new value in its net registry.
	EXPECT_EQ(S()->m_lUpdateFlags, (std::vector<std::pair<int, int>>{{0, 0x10}, {1, 0x10}}));
}

TEST_F(ServerCore, ATimeScaleOutsideWhatTicksCanRunAtIsClampedWithALine)
{
	const struct
	{
		const char* m_pValue;
		fp32 m_Scale;
	} lCases[] = {{"0", 0.01f}, {"-2", 0.01f}, {"1000", 100.0f}, {"nan", 0.01f}, {"0.01", 0.01f}, {"100", 100.0f}};
	for (const auto& Case : lCases)
	{
		// Emptied for each case, so that a line from an earlier clamp is not counted again.
		m_Con.m_lLines.clear();
		S()->Registry_GetServer()->SetKey("TIMESCALE", Case.m_pValue);
		S()->Registry_Refresh();
		EXPECT_FLOAT_EQ(S()->GetTimeScale(), Case.m_Scale) << Case.m_pValue;
		// The two limits are legal values themselves: they are kept and must not produce a line.
		const bool bClamped = std::string(Case.m_pValue) != "0.01" && std::string(Case.m_pValue) != "100";
		int nLines = 0;
		for (const std::string& Line : m_Con.m_lLines)
			nLines += Line.find("(CWorld_ServerCore::Registry_Refresh) TIMESCALE") == 0;
		EXPECT_EQ(nLines, bClamped ? 1 : 0) << Case.m_pValue;
	}
}

TEST_F(ServerCore, TheWorldModelMustBeASceneGraphModelThatMakesAnInstance)
{
	std::string Message;
	EXPECT_EQ(OperationOf([&] { S()->World_SetModel(99); }, &Message), "World_SetModel");
	EXPECT_EQ(Message, "Invalid scenegraph model. (Rc 99)");
	// The index is stored before the model is checked, so a failed call still leaves 99 behind.
	EXPECT_EQ(S()->m_iWorldModel, 99);

	const int iPlain = AddModel(new NWorldTest::CPlainModel);
	EXPECT_EQ(MessageOf([&] { S()->World_SetModel(iPlain); }), "Model was not a scene-graph model.");

	// The plain pointer is kept to switch m_bMakeInstance after the model has been handed to
	// AddModel.
	CTestSceneGraphModel* pWorld = new CTestSceneGraphModel;
	const int iWorld = AddModel(pWorld);
	pWorld->m_bMakeInstance = false;
	EXPECT_EQ(MessageOf([&] { S()->World_SetModel(iWorld); }), "Unable to create scene graph instance.");
	EXPECT_EQ(S()->m_spSceneGraph.Get(), nullptr);

	pWorld->m_bMakeInstance = true;
	S()->World_SetModel(iWorld);
	EXPECT_EQ(S()->m_iWorldModel, iWorld);
	// The model has two bases, so its interface part can lie at another address than the model;
	// the cast yields the pointer the server should hold.
	EXPECT_EQ(S()->m_pSceneGraph, static_cast<CXR_SceneGraphInterface*>(pWorld));
	EXPECT_EQ(S()->m_spSceneGraph.Get(), static_cast<CXR_SceneGraphInstance*>(pWorld->m_spLast.Get()));
	EXPECT_EQ(pWorld->m_spLast->m_MaxElements, 64);
}

TEST_F(ServerCore, TheLoadPauseIsReleasedOnceThroughTheConsole)
{
	// Set by hand, which spares the test a real world change.
	S()->m_bPausedByWorldChange = 1;
	{
		NTestSupport::CPutAside NoConsole("SYSTEM.CONSOLE");
		S()->World_EndLoadPause();
		// Without a console the flag stays set, so the call below, made once the console is back,
		// can still release the pause.
		EXPECT_EQ(S()->m_bPausedByWorldChange, 1);
	}
	S()->World_EndLoadPause();
	EXPECT_EQ(S()->m_bPausedByWorldChange, 0);
}

TEST_F(ServerCore, DestructionWritesItsLinesAndTakesTheServerRegistryAway)
{
	Probe();
	CWObject* pObj = S()->Object_Get(1);
	// This reference keeps the object alive past the server, so pObj may still be read at the end
	// of the test.
	spCWObject spKeep = pObj;
	ASSERT_NE(m_spReg->Find("SERVER"), nullptr);
	m_Log.Clear();
	m_spServer = nullptr;
	EXPECT_TRUE(ConsoleHas("Destroying server."));
	// Both lines share this prefix, so the search finds the earlier one. If "Done." were the only
	// line, the two positions would be equal and the comparison below would fail.
	const int iFirst = m_Log.m_spLog->Find("(CWorld_ServerCore::~CWorld_Server)");
	EXPECT_GE(iFirst, 0);
	EXPECT_TRUE(m_Log.Has("(CWorld_ServerCore::~CWorld_Server) Done."));
	EXPECT_LT(iFirst, m_Log.m_spLog->Find("(CWorld_ServerCore::~CWorld_Server) Done."));
	EXPECT_EQ(m_spReg->Find("SERVER"), nullptr);
	// An object that outlives its server no longer points at it.
	EXPECT_EQ(pObj->m_pWServer, nullptr);
}

TEST_F(ServerCore, TheManifestNamesMakeTheCoreAndNotTheInterface)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	TPtr<CReferenceCount> spCore = pObjMgr->CreateObject("CWorld_ServerCore");
	EXPECT_NE(dynamic_cast<CWorld_ServerCore*>(spCore.Get()), nullptr);
	// The interface's name yields no object; a server has to be asked for by the name of the core.
	EXPECT_EQ(pObjMgr->CreateObject("CWorld_Server"), nullptr);
}
