// A small map of the system objects spawned by the world server and carried to a
// client through client update frames: what the client's recording engine gets from
// the replicated state alone; and every truncation of a valid entity's key text.
#include "ObjectTransfer.h"
#include "SystemObjectsSupport.h"

#include "XRFogState.h"

#include <algorithm>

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
	const NTestSupport::CTestEngine::CModelCall* Find(CXR_Model* _pModel)
	{
		for (const auto& Call : m_Engine.m_lModels)
			if (Call.m_pModel == _pModel)
				return &Call;
		return nullptr;
	}
};
} // namespace

TEST_F(SysMiniWorld, ClientDrawsTheMapFromTheReplicatedState)
{
	TList_Vector<spCRegistry> lspEntities;
	lspEntities.Add(Entity("WorldSpawn", {{"BSPMODELINDEX", "0"}, {"AUTHOR", "me"}}));
	lspEntities.Add(Entity("WorldSky", {{"SKY_NAME", "Night"}, {"FOG_DISABLE", ""}, {"FOG_DEPTHNEAR", "100"},
										   {"FOG_DEPTHFAR", "900"}, {"FOG_DEPTHCOLOR", "0xFF204060"}}));
	lspEntities.Add(Entity("Model", {{"MODEL", "Box"}, {"ORIGIN", "64 0 0"}}));
	lspEntities.Add(Entity("Static", {{"MODEL", "Crate"}, {"LIGHTINGMODE", "2"}, {"ORIGIN", "0 0 -64"}}));
	lspEntities.Add(Entity("Light", {{"LIGHT_FLARE", "200"}, {"ORIGIN", "0 0 64"}}));
	lspEntities.Add(Entity("Light", {{"LIGHT", "255 0 0"}}));
	lspEntities.Add(Entity("Light2", {{"ORIGIN", "0 64 0"}, {"LIGHT_RANGE", "300"}}));
	lspEntities.Add(Entity("DynamicLight2", {{"ORIGIN", "0 -64 0"}, {"LIGHT", "512 512 0"}}));
	lspEntities.Add(Entity("FogVolume", {{"RADIUS", "300"}, {"THICKNESS", "2"}, {"ORIGIN", "200 0 0"}}));
	lspEntities.Add(Entity("Flare", {{"COLOR", "0xFFFF0000"}}));
	lspEntities.Add(Entity("Null", {{"BSPMODELINDEX", "4"}}));
	S()->World_SpawnObjectsFromKeys(lspEntities, nullptr, false);
	S()->World_DoOnSpawnWorld();
	const int iBox = ModelIndex("Box"), iCrate = ModelIndex("Crate"), iFlare = ModelIndex("FLARE");
	const int iFog = ModelIndex("FOGVOLUME"), iNight = S()->GetMapData()->GetResourceIndex_2("CMF:Sky:Skies\\Night.xrg");

	Frame();
	// The world, the sky, the model, the static model, the light's flare and the fog
	// volume; the lone light, the flare point and the null object draw nothing.
	ASSERT_EQ(m_Engine.m_lModels.size(), 6u);
	CXR_Model* pWorld = C()->World_GetModel();
	ASSERT_TRUE(pWorld);
	const auto* pWorldCall = Find(pWorld);
	ASSERT_TRUE(pWorldCall);
	EXPECT_EQ(pWorldCall->m_Type, XR_MODEL_WORLD);
	EXPECT_EQ(m_Engine.GetVar(XR_ENGINE_MODE), 0);
	const auto* pSky = Find(ModelOf(iNight));
	ASSERT_TRUE(pSky);
	EXPECT_EQ(pSky->m_Type, XR_MODEL_SKY);
	EXPECT_EQ(pSky->m_AnimState.m_Anim0, 1);
	const auto* pBox = Find(ModelOf(iBox));
	ASSERT_TRUE(pBox);
	EXPECT_EQ(pBox->m_Pos.k[3][0], 64.0f);
	const auto* pCrate = Find(ModelOf(iCrate));
	ASSERT_TRUE(pCrate);
	EXPECT_EQ(pCrate->m_AnimState.m_AnimAttr0, 1.0f);
	const auto* pFlare = Find(ModelOf(iFlare));
	ASSERT_TRUE(pFlare);
	EXPECT_EQ(pFlare->m_Pos.k[3][2], 64.0f);
	EXPECT_EQ(uint32(pFlare->m_AnimState.m_Data[0]), 0xFFC8C8C8u);
	EXPECT_EQ(pFlare->m_AnimState.m_Anim0, int(192.0f / 64.0f * 64.0f));
	const auto* pFog = Find(ModelOf(iFog));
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

	// A model removed on the server leaves the client too.
	int iModelObj = -1;
	for (int i = 1; i < S()->Object_GetNumObjects(); i++)
		if (S()->Object_Get(i) && S()->Object_Get(i)->m_iModel[0] == iBox)
			iModelObj = i;
	ASSERT_GT(iModelObj, 0);
	S()->Object_DestroyInstant(iModelObj);
	Frame();
	EXPECT_FALSE(C()->ClientObject_Get(iModelObj));
	EXPECT_EQ(m_Engine.m_lModels.size(), 5u);
	EXPECT_FALSE(Find(ModelOf(iBox)));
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
