// Precaching a BSP model: the class-wide light textures looked up and marked in their
// order, the surfaces' textures initialised in the engine's variant and marked unless
// invisible, light-map textures and vertex-buffer ids marked, and the missing texture
// context.
#include "WBSPModel.h"

#include "LogCapture.h"
#include "TestEngine.h"
#include "TestRenderContext.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace NTestSupport;

namespace
{
// The light textures in the order the engine's passes expect them looked up.
const char* const s_lLightTextures[] = {"Special_Attn3RGBA", "SPECIAL_NORMALIZE0", "CUBENOISE_01",
	"SPECIAL_SPECULAR001_0", "SPECIAL_SPECULAR002_0", "SPECIAL_SPECULAR004_0", "SPECIAL_SPECULAR008_0",
	"SPECIAL_SPECULAR016_0", "SPECIAL_SPECULAR032_0", "SPECIAL_SPECULAR064_0", "SPECIAL_SPECULAR128_0",
	"LIGHT_PHONG1"};
constexpr int NUMLIGHTTEXTURES = int(sizeof(s_lLightTextures) / sizeof(s_lLightTextures[0]));

// A texture context that answers ids from a table (0 for other names) and notes every
// lookup and parameter as a line.
class CRecordingTC : public CTextureContext
{
public:
	std::map<std::string, int> m_lIDs;
	std::vector<std::string> m_lCalls;
	int GetTextureID(const char* _pName) override
	{
		m_lCalls.push_back(std::string("id ") + _pName);
		auto It = m_lIDs.find(_pName);
		return It == m_lIDs.end() ? 0 : It->second;
	}
	void SetTextureParam(int _TextureID, int _Param, int _Value) override
	{
		m_lCalls.push_back("param " + std::to_string(_TextureID) + " " + std::to_string(_Param) + " " +
			std::to_string(_Value));
	}
};

// A surface chain whose selected variant notes what it is asked for.
class CRecordingSurface : public CXW_Surface
{
public:
	std::vector<std::string>* m_plCalls = nullptr;
	CXW_Surface* m_pVariant = this;
	CXW_Surface* GetSurface(int _Options, int _Caps) override
	{
		m_plCalls->push_back(std::string(m_Name.Str()) + " select " + std::to_string(_Options) + " " +
			std::to_string(_Caps));
		return m_pVariant;
	}
	int InitTextures(bool _bThrow) override
	{
		m_plCalls->push_back(std::string(m_Name.Str()) + " init " + (_bThrow ? "throw" : "quiet"));
		return 0;
	}
	void SetTextureFlags(int _Param, int _Value) override
	{
		m_plCalls->push_back(std::string(m_Name.Str()) + " flags " + std::to_string(_Param) + " " +
			std::to_string(_Value));
	}
};

class BSPPrecache : public ::testing::Test
{
protected:
	CRenderEnv m_Render;
	CPutAside m_Aside{"SYSTEM.TEXTURECONTEXT"};
	TPtr<CRecordingTC> m_spTC = new CRecordingTC;
	TPtr<CXR_Model_BSP> m_spModel;
	CTestEngine m_Engine;

	void SetUp() override
	{
		m_spTC->Create(64, 0);
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spTC.Get()), "SYSTEM.TEXTURECONTEXT");
		m_spModel = new CXR_Model_BSP;
	}
	void TearDown() override
	{
		CXR_Model_BSP::ms_TextureID_Attenuation = 0;
		CXR_Model_BSP::ms_TextureID_Normalize = 0;
		CXR_Model_BSP::ms_TextureID_CubeNoise = 0;
		for (int32& ID : CXR_Model_BSP::ms_lTextureID_Specular)
			ID = 0;
		CXR_Model_BSP::ms_TextureID_Phong = 0;
	}
	// The class-wide ids in table order.
	static std::vector<int> LightTextureIDs()
	{
		std::vector<int> l = {CXR_Model_BSP::ms_TextureID_Attenuation, CXR_Model_BSP::ms_TextureID_Normalize,
			CXR_Model_BSP::ms_TextureID_CubeNoise};
		for (int32 ID : CXR_Model_BSP::ms_lTextureID_Specular)
			l.push_back(ID);
		l.push_back(CXR_Model_BSP::ms_TextureID_Phong);
		return l;
	}
};
} // namespace

TEST_F(BSPPrecache, LightTexturesAreLookedUpThenMarkedInTableOrder)
{
	// Every name known but the noise texture, which the context answers with 0.
	for (int i = 0; i < NUMLIGHTTEXTURES; i++)
		if (i != 2)
			m_spTC->m_lIDs[s_lLightTextures[i]] = 10 + i;
	m_spModel->OnPrecache(&m_Engine);

	std::vector<std::string> lExpected;
	std::vector<int> lIDs;
	for (int i = 0; i < NUMLIGHTTEXTURES; i++)
	{
		lExpected.push_back(std::string("id ") + s_lLightTextures[i]);
		lIDs.push_back(i == 2 ? 0 : 10 + i);
	}
	for (int i = 0; i < NUMLIGHTTEXTURES; i++)
		lExpected.push_back("param " + std::to_string(lIDs[i]) + " 1 1");
	EXPECT_EQ(m_spTC->m_lCalls, lExpected);
	EXPECT_EQ(LightTextureIDs(), lIDs);

	// A second precache (of any BSP model) looks them up again and writes the same ids.
	CXR_Model_BSP::ms_TextureID_Phong = 999;
	CXR_Model_BSP::ms_lTextureID_Specular[7] = 999;
	m_spTC->m_lCalls.clear();
	TPtr<CXR_Model_BSP> spOther = new CXR_Model_BSP;
	spOther->OnPrecache(&m_Engine);
	EXPECT_EQ(m_spTC->m_lCalls, lExpected);
	EXPECT_EQ(LightTextureIDs(), lIDs);
}

TEST_F(BSPPrecache, SurfacesLightMapsAndVertexBuffers)
{
	std::vector<std::string> lSurfCalls;
	// "VISIBLE" selects its variant "VARIANT"; "HIDDEN" is invisible; a null entry and a
	// surface whose selection gives nothing are passed over.
	TPtr<CRecordingSurface> lspSurf[4] = {new CRecordingSurface, new CRecordingSurface, new CRecordingSurface,
		new CRecordingSurface};
	const char* const lpNames[4] = {"VISIBLE", "VARIANT", "HIDDEN", "NONE"};
	for (int i = 0; i < 4; i++)
	{
		lspSurf[i]->m_Name = lpNames[i];
		lspSurf[i]->m_plCalls = &lSurfCalls;
	}
	lspSurf[0]->m_pVariant = lspSurf[1];
	lspSurf[2]->m_Flags = XW_SURFFLAGS_INVISIBLE;
	lspSurf[3]->m_pVariant = nullptr;
	CXR_Model_BSP& M = *m_spModel;
	M.m_lspSurfaces.Add(TPtr<CXW_Surface>(lspSurf[0].Get()));
	M.m_lspSurfaces.Add(TPtr<CXW_Surface>());
	M.m_lspSurfaces.Add(TPtr<CXW_Surface>(lspSurf[2].Get()));
	M.m_lspSurfaces.Add(TPtr<CXW_Surface>(lspSurf[3].Get()));
	m_Engine.SetVar(XR_ENGINE_SURFOPTIONS, 5);
	m_Engine.SetVar(XR_ENGINE_SURFCAPS, 0x30);

	// Light-map clusters with textures 7 and 0 (none).
	M.m_lspLMClusters.SetLen(2);
	for (int c = 0; c < 2; c++)
		M.m_lspLMClusters[c] = new CXW_LMCluster_Ext;
	M.m_lspLMClusters[0]->m_TextureID = 7;

	// Three buffers: two with ids, one without (-1).
	for (int i = 0; i < 3; i++)
		M.m_lspVBInfo.Add(TPtr<CBSP_VBInfo>(new CBSP_VBInfo));
	CXR_VBContext* pVBC = m_Render.m_spVBC;
	ASSERT_EQ(M.GetVBContext(), pVBC);
	const int ID0 = pVBC->AllocID(M.GetVBClass(), 0);
	const int ID2 = pVBC->AllocID(M.GetVBClass(), 2);
	M.m_lspVBInfo[0]->m_VBID = ID0;
	M.m_lspVBInfo[2]->m_VBID = ID2;
	pVBC->VB_SetFlags(ID2, 0x4);
	const int Flags0 = pVBC->VB_GetFlags(ID0);

	M.OnPrecache(&m_Engine);

	const std::vector<std::string> lExpectedSurf = {"VISIBLE select 5 48", "VARIANT init quiet", "VARIANT flags 1 1",
		"HIDDEN select 5 48", "HIDDEN init quiet", "NONE select 5 48"};
	EXPECT_EQ(lSurfCalls, lExpectedSurf);
	ASSERT_EQ(int(m_spTC->m_lCalls.size()), 2 * NUMLIGHTTEXTURES + 1);
	EXPECT_EQ(m_spTC->m_lCalls.back(), "param 7 1 1") << "the cluster without a texture is skipped";
	EXPECT_EQ(pVBC->VB_GetFlags(ID0), Flags0 | 1);
	EXPECT_EQ(pVBC->VB_GetFlags(ID2), 0x5);

	// Without an engine the surfaces are selected with options and capabilities 0.
	lSurfCalls.clear();
	M.OnPrecache(nullptr);
	EXPECT_EQ(lSurfCalls[0], "VISIBLE select 0 0");
}

TEST_F(BSPPrecache, NoTextureContextIsAReadError)
{
	CPutAside NoTC("SYSTEM.TEXTURECONTEXT");
	const std::pair<std::string, std::string> Raised = RaisedAt([&] { m_spModel->OnPrecache(&m_Engine); });
	EXPECT_EQ(Raised.first, "No texture-context available.");
	EXPECT_EQ(Raised.second, "Read");
	EXPECT_EQ(LightTextureIDs(), std::vector<int>(NUMLIGHTTEXTURES, 0));
}
