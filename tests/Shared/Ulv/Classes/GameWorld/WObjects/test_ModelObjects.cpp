// Model objects: model, world sub-model and physics keys, the physics warnings, the
// render-flag message, the three slots' renders, the animated model's spin, skeleton
// and shadow decal, the static model's deferred spawn and lighting, the null object.
#include "SystemObjectsSupport.h"

#include "SurfaceContextScope.h"

#include <cmath>

using namespace NSysTest;

namespace
{
// Spawns model objects from key lists into a test world and checks what they became, on the server
// or in what they draw. Spawn gives an object index, Obj turns it into the server object and Copy
// into the client's copy, which Render draws into a recording engine. A copy carries the state it
// was taken with, so a test that changes the server object takes a new copy before it renders
// again. Each Render starts the list of recorded models anew, while shadow decals and world marks
// add up over several renders.
class SysModel : public CSystemWorld
{
};

// The instance of a test box records the user value of its last refresh.
class CValueInstance : public CXR_ModelInstance
{
public:
	// Starts at a value that no test expects (they look for -1 and 5), so a refresh that was never
	// passed on cannot look like a correct one.
	int m_LastValue = 12345;
	int m_nRefresh = 0;
	void OnRefresh(void*, void*, int, const CMat4Dfp32*, int, int _UserValue) override
	{
		m_LastValue = _UserValue;
		m_nRefresh++;
	}
	// A duplicate starts with fresh values, and CopyFrom carries nothing over, so what was
	// recorded stays with the instance that was refreshed.
	TPtr<CXR_ModelInstance> Duplicate() const override { return new CValueInstance; }
	void CopyFrom(const CXR_ModelInstance&) override {}
};
} // namespace

TEST_F(SysModel, WorldSubModelAfterAModelOnlyAddsPhysics)
{
	const int iObj = Spawn("Model", {{"MODEL", "Box"}, {"BSPMODELINDEX", "2"}});
	ASSERT_GT(iObj, 0);
	CWObject* pObj = Obj(iObj);
	EXPECT_EQ(pObj->m_iModel[0], ModelIndex("Box"));
	ASSERT_EQ(pObj->m_PhysState.m_nPrim, 1);
	// The sub-model went into the physics primitive alone; slot 0 still holds the box, so the two
	// indices must differ.
	const int iWorld = pObj->m_PhysState.m_Prim[0].m_iPhysModel;
	EXPECT_NE(iWorld, pObj->m_iModel[0]);
	// rfind with position 0 can match only at the very start, which makes this a prefix test. The
	// text ":2" further on is the sub-model number from the key.
	EXPECT_EQ(ResourceName(iWorld).rfind("BSP:", 0), 0u) << ResourceName(iWorld);
	EXPECT_NE(ResourceName(iWorld).find(":2"), std::string::npos) << ResourceName(iWorld);
	EXPECT_EQ(pObj->m_PhysState.m_PhysFlags, OBJECT_PHYSFLAGS_ROTATION | OBJECT_PHYSFLAGS_PUSHER);
	EXPECT_EQ(pObj->m_PhysState.m_ObjectFlags, 0x1006);
	// Only this one bit is tested, so other medium flags may be set; the object flags above are
	// compared whole.
	EXPECT_EQ(pObj->m_PhysState.m_MediumFlags & 4, 4);

	// Without a model the sub-model takes slot 0 and pushes (no rotation flag asked).
	const int iAlone = Spawn("Model", {{"BSPMODELINDEX", "2"}});
	// The same key gives the same resource index here as it did for the physics primitive above,
	// so both uses share one map resource.
	EXPECT_EQ(Obj(iAlone)->m_iModel[0], iWorld);
	EXPECT_EQ(Obj(iAlone)->m_PhysState.m_PhysFlags, OBJECT_PHYSFLAGS_ROTATION | OBJECT_PHYSFLAGS_PUSHER);
}

TEST_F(SysModel, RenderingModeOneLooksUpTheSecondWorldModelClass)
{
	// The mode has to be in the game registry before the spawn, because the spawn is what builds
	// the resource name from the key.
	S()->Registry_GetGame()->SetKeyi("XR_MODE", 1);
	const int iObj = Spawn("Model", {{"BSPMODELINDEX", "3"}});
	const int iModel = Obj(iObj)->m_iModel[0];
	EXPECT_EQ(ResourceName(iModel).rfind("XW2:", 0), 0u) << ResourceName(iModel);
}

TEST_F(SysModel, TriangleMeshGivesNoPhysicsButGrowsTheVisibilityBox)
{
	const int iObj = Spawn("Model", {{"MODEL", "Mesh"}});
	CWObject* pObj = Obj(iObj);
	ASSERT_TRUE(ModelOf(pObj->m_iModel[0]));
	// Makes sure that the resource really is a triangle mesh; with some other model class the
	// missing primitive below would prove nothing.
	ASSERT_EQ(CStr(ModelOf(pObj->m_iModel[0])->MRTC_ClassName()), CStr("CXR_Model_TriangleMesh"));
	EXPECT_EQ(pObj->m_PhysState.m_nPrim, 0);
	const CBox3Dfp32 Box = pObj->GetVisBoundBox();
	// The bounds are checked as limits and not as exact values, so the visibility box may be
	// larger than the mesh but must enclose it.
	EXPECT_LE(Box.m_Min.x, -40.0f);
	EXPECT_GE(Box.m_Max.x, 40.0f);
	EXPECT_GE(Box.m_Max.z, 64.0f);

	// A box with collision gets its primitive and its bounds.
	const int iBox = Spawn("Model", {{"MODEL1", "Box"}});
	ASSERT_EQ(Obj(iBox)->m_PhysState.m_nPrim, 1);
	// The primitive comes from the second slot, so physics does not depend on slot 0 being filled.
	EXPECT_EQ(Obj(iBox)->m_PhysState.m_Prim[0].m_iPhysModel, ModelIndex("Box"));
	EXPECT_EQ(Obj(iBox)->m_PhysState.m_PhysFlags, OBJECT_PHYSFLAGS_ROTATION | OBJECT_PHYSFLAGS_PUSHER);
	EXPECT_GE(Obj(iBox)->GetVisBoundBox().m_Max.x, 8.0f);
}

TEST_F(SysModel, PhysicsWarnings)
{
	const struct
	{
		const char* m_pKey;
		const char* m_pValue;
		// Null marks the case that must succeed: sub-model 0 is a valid index and gives one
		// primitive. The texts are split after \xA7 because a hex escape takes in every hex digit
		// that follows, and "cf80" consists of nothing else.
		const char* m_pLine;
	} lCases[] = {
		{"PHYSMODEL", "Missing", "\xA7" "cf80WARNING (CWObject_Model::Model_SetPhys): Invalid model-index."},
		{"PHYSMODEL", "Plain", "\xA7" "cf80WARNING (CWObject_Model::Model_SetPhys): Model was not a physics-model."},
		{"BSPMODELINDEX", "0", nullptr},
	};
	for (const auto& Case : lCases)
	{
		const int iObj = Spawn("Model", {{Case.m_pKey, Case.m_pValue}});
		ASSERT_GT(iObj, 0) << Case.m_pValue;
		if (Case.m_pLine)
		{
			// The two warnings have different texts, so a line left by the first case cannot
			// satisfy the second.
			EXPECT_TRUE(ConsoleHas(Case.m_pLine)) << Case.m_pLine;
			EXPECT_EQ(Obj(iObj)->m_PhysState.m_nPrim, 0);
		}
		else
			EXPECT_EQ(Obj(iObj)->m_PhysState.m_nPrim, 1);
	}

	// A state the world refuses warns, and the box still grows.
	m_spSys->m_bRefusePhysics = true;
	const int iRefused = Spawn("Model", {{"MODEL", "Box"}});
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: Unable to set model physics state."));
	EXPECT_EQ(Obj(iRefused)->m_PhysState.m_nPrim, 0);
	EXPECT_GE(Obj(iRefused)->GetVisBoundBox().m_Max.x, 8.0f);
	// Must be cleared before the next spawn, which needs a box that did get its primitive.
	m_spSys->m_bRefusePhysics = false;

	// Adding to a full state throws and leaves the state as it was.
	CWObject_Model* pModel = As<CWObject_Model>(Spawn("Model", {{"MODEL", "Box"}}));
	ASSERT_TRUE(pModel);
	std::string Message;
	// The box already holds one primitive, so this call for another is refused. OperationOf
	// catches the exception, returns the operation it names and hands out its message.
	EXPECT_EQ(NServerTest::OperationOf([&] { pModel->Model_SetPhys(ModelIndex("Box"), true, 0x1006, 2, true); }, &Message),
		"Model_SetPhys");
	EXPECT_EQ(Message, "Too many physics-primitives.");
	EXPECT_EQ(pModel->m_PhysState.m_nPrim, 1);
}

TEST_F(SysModel, RenderFlagMessageReachesTheModels)
{
	const int iObj = Spawn("Model", {{"MODEL", "Box"}});
	CWObject_Client* pCopy = Copy(iObj);
	ASSERT_TRUE(pCopy);
	TPtr<CValueInstance> spInstance = new CValueInstance;
	// The recorder is put into the slot by hand. The test keeps its own pointer to it, so it can
	// read the value later and reuse the instance in a second copy.
	pCopy->m_lspModelInstances[0] = spInstance.Get();
	pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, C());
	EXPECT_EQ(spInstance->m_LastValue, -1);
	ASSERT_EQ(Render(pCopy).size(), 1u);
	EXPECT_EQ(m_Engine.m_lModels[0].m_AnimState.m_Data[3], -1);

	EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(OBJMSG_MODEL_SETFLAGS, 5), iObj), 1);
	// The flags are stored inverted and inverted back by the client: 5 is stored as ~5, which is
	// -6, and comes out as 5 again. Stored as 0 they come out as -1, all bits set, which is what
	// the first half of the test sees.
	EXPECT_EQ(Obj(iObj)->m_Data[3], ~5);
	// The earlier copy still has the old data, so a new one is taken and the recorder goes into
	// its slot again.
	pCopy = Copy(iObj);
	pCopy->m_lspModelInstances[0] = spInstance.Get();
	pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, C());
	EXPECT_EQ(spInstance->m_LastValue, 5);
	ASSERT_EQ(Render(pCopy).size(), 1u);
	EXPECT_EQ(m_Engine.m_lModels[0].m_AnimState.m_Data[3], 5);
}

TEST_F(SysModel, FirstRefreshStopsTheRefreshes)
{
	const int iObj = Spawn("Model", {{"MODEL", "Box"}});
	EXPECT_EQ(Obj(iObj)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	// One tick is enough: the flag is clear after the spawn and set after the first refresh.
	S()->Simulate();
	EXPECT_NE(Obj(iObj)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
}

TEST_F(SysModel, EachSlotRendersWithItsOwnState)
{
	const int iObj = Spawn("Model", {{"MODEL", "Box"}, {"MODEL1", "Plain"}, {"MODEL2", "Mesh"}, {"ANIM0", "7"}});
	CWObject_Client* pCopy = Copy(iObj);
	ASSERT_TRUE(pCopy);
	// Each slot gets an instance of its own, so a render that mixed up the slots would show in the
	// pointer comparison below.
	for (int i = 0; i < 3; i++)
		pCopy->m_lspModelInstances[i] = new CValueInstance;
	const auto& lCalls = Render(pCopy);
	ASSERT_EQ(lCalls.size(), 3u);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(lCalls[size_t(i)].m_pModel, ModelOf(pCopy->m_iModel[i])) << i;
		EXPECT_EQ(lCalls[size_t(i)].m_AnimState.m_spModelInstance.Get(), pCopy->m_lspModelInstances[i].Get()) << i;
		// What is handed over is the address of the slot's pointer, not its content, so each slot
		// must pass a different address.
		EXPECT_EQ(lCalls[size_t(i)].m_AnimState.m_pspClientData, &pCopy->m_lspClientObj[i]) << i;
		EXPECT_EQ(lCalls[size_t(i)].m_AnimState.m_Anim0, 7);
		EXPECT_EQ(lCalls[size_t(i)].m_Type, XR_MODEL_STANDARD);
	}
}

TEST_F(SysModel, RenderInterpolatesBetweenTicks)
{
	const int iObj = Spawn("Model", {{"MODEL", "Box"}});
	CWObject_Client* pCopy = Copy(iObj);
	pCopy->m_LastPos = NServerTest::At(0, 0, 0);
	pCopy->m_LinkedPos = NServerTest::At(10, 0, 0);
	// Ticks last 0.05 seconds, so 0.025 is a fraction of 0.5 and x becomes 0 + 0.5 * 10 = 5.
	C()->m_RenderTime = 0.025f; // half a tick
	ASSERT_EQ(Render(pCopy).size(), 1u);
	EXPECT_NEAR(m_Engine.m_lModels[0].m_Pos.k[3][0], 5.0f, 1e-4f);
	// A jump of more than 256 units draws the previous position.
	pCopy->m_LinkedPos = NServerTest::At(300, 0, 0);
	// Interpolating here would give 150; the jump of 300 is over the limit, so x stays at the
	// previous 0.
	Render(pCopy);
	EXPECT_EQ(m_Engine.m_lModels[0].m_Pos.k[3][0], 0.0f);
	// A quarter turn halfway is an eighth of a turn, still orthonormal.
	pCopy->m_LinkedPos = NServerTest::At(10, 0, 0);
	// The argument is in whole turns, so 0.25 is 90 degrees. Only the 3x3 part changes and the
	// position of 10 stays, which the last check relies on.
	pCopy->m_LinkedPos.SetZRotation3x3(0.25f);
	Render(pCopy);
	// This refers into the recorded list, so its values have to be read before the next Render
	// replaces them.
	const CMat4Dfp32& M = m_Engine.m_lModels[0].m_Pos;
	// Half of the quarter turn is 45 degrees, where sine and cosine are both the root of 0.5,
	// about 0.7071.
	const fp32 h = std::sqrt(0.5f);
	EXPECT_NEAR(M.k[0][0], h, 1e-5f);
	EXPECT_NEAR(M.k[0][1], h, 1e-5f);
	EXPECT_NEAR(M.k[1][0], -h, 1e-5f);
	EXPECT_NEAR(M.k[1][1], h, 1e-5f);
	EXPECT_NEAR(M.k[2][2], 1.0f, 1e-5f);
	// Past the tick the movement runs on to 2.5 ticks, the turn to 1.5.
	C()->m_RenderTime = 0.2f;
	// 0.2 seconds are four ticks. Unlimited movement would reach 40; held at 2.5 ticks it ends at
	// 2.5 * 10 = 25.
	Render(pCopy);
	EXPECT_NEAR(m_Engine.m_lModels[0].m_Pos.k[3][0], 25.0f, 1e-4f);
}

TEST_F(SysModel, TemplatesIncludeTheirModelsAndSounds)
{
	CMapData* pMapData = S()->GetMapData();
	spCRegistry spTemplate = NWorldTest::Keys({{"CLASSNAME", "Model"}, {"MODEL1", "Crate"}, {"SOUND1", "Hum"}});
	const int nBefore = pMapData->m_lspResources.Len();
	CWObject_Model::OnIncludeTemplate(spTemplate, pMapData, S());
	EXPECT_EQ(pMapData->m_lspResources.Len(), nBefore + 2);
	// The names are looked up only after the count was checked, and the count is checked again
	// afterwards: the lookups must find the entries that the template made, not add new ones.
	const int iCrate = pMapData->GetResourceIndex_Model("Crate");
	const int iHum = pMapData->GetResourceIndex_Sound("Hum");
	EXPECT_EQ(pMapData->m_lspResources.Len(), nBefore + 2);
	const int iObj = Spawn("Model", {{"MODEL1", "Crate"}, {"SOUND1", "Hum"}, {"SOUND", "Hum"}});
	EXPECT_EQ(Obj(iObj)->m_iModel[1], iCrate);
	EXPECT_EQ(Obj(iObj)->m_iSound[0], iHum);
	// SOUND fills entry 0 and SOUND1 entry 1; the same name gives the same index in both.
	EXPECT_EQ(Obj(iObj)->m_iSound[1], iHum);
}

TEST_F(SysModel, AnimatedModelSpinsOnItsYaw)
{
	// Yaw 0 and a quarter turn: ZROT 0.5 adds half a turn per second (20 ticks).
	const struct
	{
		const char* m_pAngle;
		fp32 m_x, m_y;
	} lCases[] = {{"0", -1.0f, 0.0f}, {"90", 0.0f, -1.0f}};
	for (const auto& Case : lCases)
	{
		const int iObj = Spawn("AnimModel", {{"MODEL", "Skel"}, {"ZROT", "0.5"}, {"ANGLE", Case.m_pAngle}});
		ASSERT_GT(iObj, 0);
		// The spin is stored as turns per second times 1024: 0.5 becomes 512, and -0.75 at the end
		// becomes -768.
		EXPECT_EQ(Obj(iObj)->m_Data[0], 512);
		EXPECT_EQ(Obj(iObj)->m_iAnim2, -1);
		CWObject_Client* pCopy = Copy(iObj);
		// Setting the creation 20 ticks back makes the object one second old, so it has turned by
		// half a turn: yaw 0 becomes 180 degrees with first row (-1, 0), yaw 90 becomes 270 with
		// (0, -1).
		pCopy->m_CreationGameTick = fp32(C()->GetGameTick() - 20);
		// With equal positions nothing is interpolated, and the recorded rotation comes from yaw
		// and spin alone.
		pCopy->m_LastPos = pCopy->m_LinkedPos;
		ASSERT_EQ(Render(pCopy).size(), 1u);
		const CMat4Dfp32& R = m_Engine.m_lModels[0].m_Pos;
		EXPECT_NEAR(R.k[0][0], Case.m_x, 1e-4f) << Case.m_pAngle;
		EXPECT_NEAR(R.k[0][1], Case.m_y, 1e-4f) << Case.m_pAngle;
		EXPECT_NEAR(R.k[2][2], 1.0f, 1e-6f);
	}
	EXPECT_EQ(As<CWObject_AnimModel>(Spawn("AnimModel", {{"ZROT", "-0.75"}}))->m_Data[0], -768);
}

TEST_F(SysModel, AnimatedModelKeepsItsSkeletonAndCastsADecalInTheMainView)
{
	NTestSupport::CSurfaceContextScope SC;
	CTextureContextScope TC;
	m_Engine.m_spDecals = new CTestShadowDecals;
	// Clears the decal list even when an ASSERT leaves the test early. It is declared after both
	// context scopes and so destroyed before them, while the contexts still exist.
	struct CRelease
	{
		CSysEngine& m_E;
		~CRelease() { m_E.m_spDecals = nullptr; }
	} Release{m_Engine};
	const int iObj = Spawn("AnimModel", {{"MODEL", "Skel"}, {"ORIGIN", "0 0 0"}});
	const int iWorld = Spawn("WorldSpawn", {{"BSPMODELINDEX", "0"}, {"ORIGIN", "0 0 -200"}});
	ASSERT_GT(iWorld, 0);
	// The result is not needed, but the client must have the world object too: the marks checked
	// below are read from the client's world model.
	Copy(iWorld);
	CWObject_Client* pCopy = Copy(iObj);
	ASSERT_TRUE(pCopy);
	Render(pCopy);
	CXR_SkeletonInstance* pInst = dynamic_cast<CXR_SkeletonInstance*>(pCopy->m_lspClientObj[0].Get());
	ASSERT_TRUE(pInst);
	EXPECT_EQ(pInst->m_nBoneTransform, 3);
	EXPECT_EQ(m_Engine.m_lModels[0].m_AnimState.m_pSkeletonInst, pInst);
	// A second render must find the skeleton in the slot and use it again instead of making
	// another. It also makes the second decal and the second mark counted below.
	Render(pCopy);
	EXPECT_EQ(pCopy->m_lspClientObj[0].Get(), pInst);

	ASSERT_EQ(m_Engine.m_spDecals->m_lDecals.size(), 2u);
	const CTestShadowDecals::CDecal& Decal = m_Engine.m_spDecals->m_lDecals[0];
	EXPECT_EQ(Decal.m_Size, 96.0f);
	EXPECT_EQ(Decal.m_Key, iObj);
	EXPECT_EQ(Decal.m_MaxAge, 2);
	EXPECT_EQ(Decal.m_nModels, 1);
	EXPECT_TRUE(Decal.m_bEnded);
	// The decal looks down the projection's third row, the mark faces up it.
	CWorldModel* pWorld = dynamic_cast<CWorldModel*>(C()->World_GetModel());
	ASSERT_TRUE(pWorld);
	ASSERT_EQ(pWorld->m_lMarks.size(), 2u);
	const CWorldModel::CMark& Mark = pWorld->m_lMarks[0];
	// Normalized, the third component is 1 / sqrt(1.08), about 0.962. The mark has it with a plus
	// sign and the decal's camera with a minus sign, so the two face each other.
	CVec3Dfp32 z(0.2f, 0.2f, 1.0f);
	z.Normalize();
	EXPECT_NEAR(Mark.m_Placement.k[2][2], z.z, 1e-5f);
	EXPECT_NEAR(Decal.m_Camera.k[2][2], -z.z, 1e-5f);
	EXPECT_EQ(Mark.m_Desc.m_SurfaceID, SC->GetSurfaceID("S_SHADOWDECAL"));
	EXPECT_EQ(Mark.m_Desc.m_SurfaceParam[0], 77);
	EXPECT_EQ(Mark.m_Desc.m_Flags, 2u);
	EXPECT_EQ(Mark.m_Desc.m_Size, 96.0f);
	EXPECT_EQ(Mark.m_Desc.m_Reserved, 10.0f);
	EXPECT_EQ(Mark.m_Size, 96.0f);

	// Inside a portal's view no decal is made.
	m_Engine.m_VCDepth = 1;
	// The count staying at 2 shows that this render, at view depth 1, added nothing.
	Render(pCopy);
	EXPECT_EQ(m_Engine.m_spDecals->m_lDecals.size(), 2u);
}

TEST_F(SysModel, StaticWaitsForItsSpawn)
{
	const int iObj = Spawn("Static", {{"WAITSPAWN", ""}, {"MODEL", "Box"}, {"SOUND", "Hum"}});
	CWObject_Static* pObj = As<CWObject_Static>(iObj);
	ASSERT_TRUE(pObj);
	// While it waits, the object is hidden and its model key has not been applied, so slot 0 is
	// still 0.
	EXPECT_NE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE, 0u);
	EXPECT_EQ(pObj->m_iModel[0], 0);
	CStr Text;
	CWObject_Message Debug(OBJSYSMSG_GETDEBUGSTRING);
	// The receiver writes its answer into Text through this pointer. The same message is sent
	// again after the spawn and overwrites the text.
	Debug.m_pData = &Text;
	Debug.m_DataSize = int32(sizeof(CStr));
	EXPECT_EQ(S()->Message_SendToObject(Debug, iObj), 1);
	EXPECT_EQ(Text, CStr("Waiting for spawn"));

	EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(OBJMSG_SPAWN), iObj), 1);
	EXPECT_EQ(pObj->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE, 0u);
	EXPECT_EQ(pObj->m_iModel[0], ModelIndex("Box"));
	EXPECT_GT(pObj->m_iSound[0], 0);
	EXPECT_EQ(pObj->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(S()->Message_SendToObject(Debug, iObj), 1);
	EXPECT_NE(Text, CStr("Waiting for spawn"));
	// The first spawn message was answered with 1; a repeated one gives 0, because the object no
	// longer waits.
	EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(OBJMSG_SPAWN), iObj), 0);

	// Without WAITSPAWN it spawns with its keys.
	CWObject_Static* pAtOnce = As<CWObject_Static>(Spawn("Static", {{"MODEL1", "Box"}}));
	EXPECT_EQ(pAtOnce->m_iModel[1], ModelIndex("Box"));
	EXPECT_EQ(pAtOnce->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE, 0u);
}

TEST_F(SysModel, StaticLightingModeSetsTheLightingValue)
{
	const struct
	{
		const char* m_pMode;
		fp32 m_Value;
	} lCases[] = {{"2", 1.0f}, {"1", 0.0f}, {"0", 0.0f}, {"3", 0.0f}};
	for (const auto& Case : lCases)
	{
		// ANIM2 is set to 40 to show that it does not reach the lighting value: only mode 2 gives
		// 1, the other modes tried give 0.
		const int iObj = Spawn("Static", {{"MODEL", "Box"}, {"LIGHTINGMODE", Case.m_pMode}, {"ANIM2", "40"}});
		ASSERT_EQ(Render(Copy(iObj)).size(), 1u) << Case.m_pMode;
		EXPECT_EQ(m_Engine.m_lModels[0].m_AnimState.m_AnimAttr0, Case.m_Value) << Case.m_pMode;
	}
}

TEST_F(SysModel, NullObjectIgnoresTheWorldSubModel)
{
	const int iObj = Spawn("Null", {{"BSPMODELINDEX", "4"}});
	ASSERT_GT(iObj, 0);
	// The same key on a "Model" object would fill slot 0 and add a primitive; here both stay
	// empty.
	EXPECT_EQ(Obj(iObj)->m_iModel[0], 0);
	EXPECT_EQ(Obj(iObj)->m_PhysState.m_nPrim, 0);
}
