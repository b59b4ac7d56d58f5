// The world spawn and the sky: the world model, its physics and rendering mode on the
// server and every client, the set-up's errors, the classes a map can always create,
// the sky's fog keys and its fog and sky renders.
#include "SystemObjectsSupport.h"

#include "XRFogState.h"

using namespace NSysTest;

namespace
{
// Spawns world and sky objects on the server with chosen keys, then reads the result back from the
// object, the resource names and, for drawing, the render engine double. A client copy is fetched
// by object index and rendered, and the models and engine variables it leaves are compared. The
// fixture hooks its own fog state into the engine, so what the sky's render writes there can be
// read from m_Fog. The server object comes first in each such test, since the copy is made from
// its index.
class SysWorld : public CSystemWorld
{
public:
	CXR_FogState m_Fog;
	void SetUp() override
	{
		CSystemWorld::SetUp();
		m_Engine.m_pFogState = &m_Fog;
	}
};
} // namespace

TEST_F(SysWorld, ModeOneTakesTheSecondWorldClassOnServerAndClients)
{
	// The registry starts at 0 while the key says 1, so the 1 read back below can only come from
	// the spawn.
	S()->Registry_GetGame()->SetKeyi("XR_MODE", 0);
	const int iObj = Spawn("WorldSpawn", {{"XR_MODE", "1"}, {"BSPMODELINDEX", "0"}, {"RESOURCES", "x"}, {"AUTHOR", "y"}});
	ASSERT_GT(iObj, 0);
	CWObject* pObj = Obj(iObj);
	const int iModel = pObj->m_iModel[0];
	// With a start position of 0, rfind can match only at the front, which makes this a "starts
	// with" test.
	EXPECT_EQ(ResourceName(iModel).rfind("XW2:", 0), 0u) << ResourceName(iModel);
	EXPECT_NE(ResourceName(iModel).find(":0"), std::string::npos);
	EXPECT_EQ(S()->Registry_GetGame()->GetValuei("XR_MODE", -1), 1);
	EXPECT_EQ(pObj->m_Data[0], 1);
	EXPECT_EQ(pObj->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(pObj->m_PhysState.m_Prim[0].m_iPhysModel, iModel);
	// The whole word is compared, so one extra or missing object flag fails here.
	EXPECT_EQ(pObj->m_PhysState.m_ObjectFlags, 7);
	EXPECT_EQ(pObj->m_PhysState.m_PhysFlags, 0);
	EXPECT_EQ(S()->m_iWorldModel, iModel);
	EXPECT_EQ(mint(S()->World_GetUserData()), mint(iObj));
	EXPECT_NE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_VIEWCLIPLIST, 0u);
	// Its own refresh keeps it refreshed.
	S()->Simulate();
	EXPECT_EQ(pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);

	CWObject_Client* pCopy = Copy(iObj);
	ASSERT_TRUE(pCopy);
	EXPECT_EQ(C()->World_GetModel(), ModelOf(iModel));
	pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, C());
	EXPECT_EQ(mint(C()->World_GetUserData()), mint(iObj));
	// Tick 40 at 0.05 seconds a tick is 2.0 seconds; with the render time of 0.025 the model's
	// animation time must be 2.025.
	SetTick(40);
	C()->m_RenderTime = 0.025f;
	// Asserted rather than expected, because m_lModels[0] is read below.
	ASSERT_EQ(Render(pCopy).size(), 1u);
	EXPECT_EQ(m_Engine.GetVar(XR_ENGINE_MODE), 1);
	EXPECT_EQ(m_Engine.m_lModels[0].m_Type, XR_MODEL_WORLD);
	EXPECT_EQ(m_Engine.m_lModels[0].m_pModel, ModelOf(iModel));
	EXPECT_FLOAT_EQ(m_Engine.m_lModels[0].m_AnimState.m_AnimTime0, 2.025f);
}

TEST_F(SysWorld, LoadedCopyHandsItsWorldModelToTheClient)
{
	const int iObj = Spawn("WorldSpawn", {{"BSPMODELINDEX", "1"}});
	CWObject_Client* pCopy = Copy(iObj);
	ASSERT_TRUE(pCopy);
	const std::vector<uint8> lBytes = NTestSupport::WrittenBytes(
		[&](CCFile* _pF) { pCopy->m_pRTC->m_pfnOnClientSave(pCopy, C(), _pF, S()->GetMapData(), 0); });
	// Clearing the client's world model first proves that the load sets it again, not the earlier
	// copy.
	C()->World_SetModel(0);
	EXPECT_EQ(C()->m_pWorldModel, nullptr);
	spCWObject_Client spLoaded = new CWObject_Client;
	// The new object is bare, so the load function is reached through the table of pCopy.
	ReadBytes(lBytes, [&](CCFile* _pF) { pCopy->m_pRTC->m_pfnOnClientLoad(spLoaded, C(), _pF, S()->GetMapData(), 0); });
	EXPECT_EQ(spLoaded->m_iModel[0], Obj(iObj)->m_iModel[0]);
	EXPECT_EQ(C()->World_GetModel(), ModelOf(Obj(iObj)->m_iModel[0]));
}

TEST_F(SysWorld, WithoutASubModelTheKeysModelIsTheWorld)
{
	// Without any key the object still exists, but with model 0 and no physics primitive.
	const int iNone = Spawn("WorldSpawn");
	ASSERT_GT(iNone, 0);
	EXPECT_EQ(Obj(iNone)->m_iModel[0], 0);
	EXPECT_EQ(Obj(iNone)->m_PhysState.m_nPrim, 0);

	const int iObj = Spawn("WorldSpawn", {{"MODEL", "Other.xw"}});
	ASSERT_GT(iObj, 0);
	const int iModel = Obj(iObj)->m_iModel[0];
	EXPECT_EQ(ResourceName(iModel).rfind("BSP:", 0), 0u) << ResourceName(iModel);
	EXPECT_EQ(S()->m_iWorldModel, iModel);
	EXPECT_EQ(Obj(iObj)->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_WORLD, 0);

	// A copy without a model says so on every frame and draws nothing.
	CWObject_Client* pCopy = Copy(iNone);
	EXPECT_TRUE(Render(pCopy).empty());
	EXPECT_TRUE(ConsoleHas("(CWObject_WorldSpawn::OnClientRender) No world-model. (Rc 0)"));
}

TEST_F(SysWorld, SetUpErrorsAbortTheCreation)
{
	// Each row stops the set-up at a different step: acquiring the model, checking its type, and
	// placing its physics.
	const struct
	{
		const char* m_pWorld;
		bool m_bRefuse;
		const char* m_pMessage;
	} lCases[] = {
		{"Maps\\Missing.xmp", false, "Failed to acquire world-model."},
		{"Maps\\NoModel.xmp", false, "Resource is not a CXR_Model."},
		{"Maps\\Level01.xmp", true, "Unable to set world physics state."},
	};
	for (const auto& Case : lCases)
	{
		S()->GetMapData()->SetWorld(Case.m_pWorld);
		// Assigned on every pass, so a row's refusal cannot leak into another.
		m_spSys->m_bRefusePhysics = Case.m_bRefuse;
		std::string Message;
		// The error must name OnEvalKey, which shows that the spawn stops while its keys are
		// evaluated.
		EXPECT_EQ(NServerTest::OperationOf([&] { Spawn("WorldSpawn", {{"BSPMODELINDEX", "0"}}); }, &Message), "OnEvalKey")
			<< Case.m_pMessage;
		EXPECT_EQ(Message, Case.m_pMessage);
	}
}

TEST_F(SysWorld, EveryMapCanCreateTheSystemClasses)
{
	CMapData* pMapData = S()->GetMapData();
	CWObject_WorldSpawn::OnIncludeClass(pMapData, S());
	// Counted after the include and compared after the lookups: a lookup that had to add its
	// resource would make the list longer.
	const int nResources = pMapData->m_lspResources.Len();
	for (const char* pClass : {"DynamicLight2", "Line", "CoordinateSystem"})
		EXPECT_GT(pMapData->GetResourceIndex_Class(pClass), 0) << pClass;
	EXPECT_GT(pMapData->GetResourceIndex_Model("FLARE"), 0);
	EXPECT_EQ(pMapData->m_lspResources.Len(), nResources);
}

TEST_F(SysWorld, FogDensitiesAreLimited)
{
	// Densities are held to 0..1 and stored times 65536: 0.5 gives 32768, and 2.5 is cut to 1 and
	// gives 65536. NaN compares false with every number, so it needs its own row; it must end as
	// 0.
	const struct
	{
		const char* m_pValue;
		int32 m_Packed;
	} lCases[] = {{"2.5", 65536}, {"-1", 0}, {"0.5", 32768}, {"1", 65536}, {"nan", 0}};
	for (const auto& Case : lCases)
	{
		CWObject* pObj = Obj(Spawn("WorldSky", {{"FOG_DEPTHDENSITY", Case.m_pValue}, {"FOGWATER_DEPTHDENSITY", Case.m_pValue}}));
		ASSERT_TRUE(pObj);
		EXPECT_EQ(pObj->m_Data[0], Case.m_Packed) << Case.m_pValue;
		EXPECT_EQ(pObj->m_Data[4], Case.m_Packed) << Case.m_pValue;
	}
}

TEST_F(SysWorld, SkyDefaultsAndKeys)
{
	CWObject* pObj = Obj(Spawn("WorldSky", {{"FOG_DEPTHNEAR", "120.9"}, {"FOG_DEPTHFAR", "900"},
										  {"FOG_DEPTHCOLOR", "0x80102030"}, {"FOGWATER_DEPTHCOLOR", "1 2 3"},
										  {"XR_FOGCULLOFFSET", "10"}, {"SKY_INDOOR", ""}, {"FOG_SEALEVEL", "5"}}));
	ASSERT_TRUE(pObj);
	// Words 0 to 3 are the air fog's density, near, far and colour, and 4 to 7 the same for water.
	// The near distance 120.9 is cut to 120, not rounded, and "1 2 3" gets a full alpha of 0xFF.
	// Both densities and the water distances 0 and 500 are defaults, as no key sets them.
	const int32 lExpected[8] = {65536, 120, 900, int32(0x80102030), 65536, 0, 500, int32(0xFF010203)};
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(pObj->m_Data[i], lExpected[i]) << i;
	EXPECT_EQ(pObj->m_iAnim0, 2);
	EXPECT_EQ(pObj->m_iAnim2, 10);
	EXPECT_NE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_LINKINFINITE, 0u);
}

TEST_F(SysWorld, SkyNameChoosesTheSkyModel)
{
	// A sky without a name and one whose name is not found must both end at the default model.
	const struct
	{
		CKeyList m_lKeys;
		const char* m_pName;
	} lCases[] = {
		{{{"SKY_NAME", "Night"}}, "CMF:Sky:Skies\\Night.xrg"},
		{{}, "CMF:Sky:Skies\\Sky_Default.xrg"},
		{{{"SKY_NAME", "Missing"}}, "CMF:Sky:Skies\\Sky_Default.xrg"},
	};
	// All spawned before the client closes the mapping to new names.
	std::vector<int> liObj;
	for (const auto& Case : lCases)
		liObj.push_back(Spawn("WorldSky", Case.m_lKeys));
	for (size_t i = 0; i < liObj.size(); i++)
	{
		const auto& Case = lCases[i];
		const int iObj = liObj[i];
		ASSERT_GT(iObj, 0);
		EXPECT_EQ(ResourceName(Obj(iObj)->m_iModel[0]), Case.m_pName);
		ASSERT_EQ(Render(Copy(iObj)).size(), 1u);
		EXPECT_EQ(m_Engine.m_lModels[0].m_Type, XR_MODEL_SKY);
		EXPECT_EQ(m_Engine.m_lModels[0].m_pModel, ModelOf(Obj(iObj)->m_iModel[0]));
	}
}

TEST_F(SysWorld, DisabledFogUnderWaterTakesTheWaterFog)
{
	const int iObj = Spawn("WorldSky", {{"FOG_DISABLE", ""}, {"XR_FOGCULLOFFSET", "10"}, {"FOG_DEPTHNEAR", "50"}});
	CWObject_Client* pCopy = Copy(iObj);
	C()->m_bMedium = true;
	C()->m_Medium.SetLiquid();
	// Assigned after SetLiquid, so liquid is the only flag and the medium brings no depth fog of
	// its own.
	C()->m_Medium.m_MediumFlags = XW_MEDIUM_LIQUID;
	C()->m_LastViewport.SetBackPlane(2000.0f);
	ASSERT_EQ(Render(pCopy).size(), 1u);
	// The start is the water default 0, not the 50 of FOG_DEPTHNEAR.
	EXPECT_EQ(m_Fog.m_DepthFogStart, 0.0f);
	EXPECT_EQ(m_Fog.m_DepthFogEnd, 500.0f);
	EXPECT_EQ(uint32(m_Fog.m_DepthFogColor), 0x7F16191Bu);
	EXPECT_EQ(m_Fog.m_DepthFogDensity, 1.0f);
	// The key's 10 plus the distance from the fog's end to the back plane, 2000 - 500 = 1500.
	EXPECT_EQ(m_Engine.GetVar(XR_ENGINE_FOGCULLOFFSET), 10 + 1500);
	EXPECT_EQ(m_Engine.m_lModels[0].m_AnimState.m_Anim0, 1);

	// In the air the depth-fog words hold, and the cull offset is the key's alone.
	C()->m_bMedium = false;
	Render(pCopy);
	EXPECT_EQ(m_Fog.m_DepthFogStart, 50.0f);
	EXPECT_EQ(m_Fog.m_DepthFogEnd, 100010.0f);
	EXPECT_EQ(m_Engine.GetVar(XR_ENGINE_FOGCULLOFFSET), 10);

	// A medium with its own fog gives it.
	C()->m_bMedium = true;
	C()->m_Medium.m_MediumFlags = XW_MEDIUM_DEPTHFOG;
	// The fog's end is the inverse of the attenuation, 1 / 0.001 = 1000, compared with a tolerance
	// because 0.001 is not exact in binary. The cull offset follows as 10 + (2000 - 1000).
	C()->m_Medium.m_FogAttenuation = 0.001f;
	C()->m_Medium.m_FogColor = CPixel32(0xFF112233u);
	C()->m_Medium.m_FogDensity = 0.25f;
	Render(pCopy);
	EXPECT_EQ(m_Fog.m_DepthFogStart, 0.0f);
	EXPECT_NEAR(m_Fog.m_DepthFogEnd, 1000.0f, 1e-3f);
	EXPECT_EQ(uint32(m_Fog.m_DepthFogColor), 0xFF112233u);
	EXPECT_EQ(m_Fog.m_DepthFogDensity, 0.25f);
	EXPECT_EQ(m_Engine.GetVar(XR_ENGINE_FOGCULLOFFSET), 10 + 1000);
}

TEST_F(SysWorld, WithoutDisabledFogTheDepthFogIsOff)
{
	const int iObj = Spawn("WorldSky", {{"FOG_DEPTHNEAR", "10"}, {"FOG_DEPTHFAR", "20"}, {"FOG_DEPTHCOLOR", "0xFF0000FF"}});
	// The fog state is primed with the key's own distances, so the values checked below must be
	// written by the render and cannot be left over.
	m_Fog.DepthFog_Init(10.0f, 20.0f, CPixel32(0xFF000000u), 1.0f);
	ASSERT_EQ(Render(Copy(iObj)).size(), 1u);
	EXPECT_EQ(m_Fog.m_DepthFogStart, 100000.0f);
	EXPECT_EQ(m_Fog.m_DepthFogEnd, 100010.0f);
	EXPECT_EQ(uint32(m_Fog.m_DepthFogColor), 0xFFFFFFFFu);
	EXPECT_FALSE(m_Fog.DepthFogEnable());
	EXPECT_TRUE(m_Fog.m_bVertexFog);
}
