// Surface and font resources: surfaces by name in the surface context, their textures
// prepared on each load and marked on precache; fonts by name with or without their
// extension.
#include "WDataResTestSupport.h"

#include "Raster/MRC_Font.h"
#include "WDataRes_MiscMedia.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

using namespace NWDataResTest;

namespace
{
// A surface that counts what it is asked to do.
class CTestSurface : public CXW_Surface
{
public:
	int m_nInit = 0;
	std::vector<std::pair<int, int>> m_lFlags;
	using CXW_Surface::InitTextures;
	using CXW_Surface::SetTextureFlags;
	int InitTextures(bool) override
	{
		m_nInit++;
		return 0;
	}
	void SetTextureFlags(int _Param, int _Value) override { m_lFlags.push_back({_Param, _Value}); }
};

// Knows the surface "Wood" as ID 3 and answers the default surface for ID 0.
class CTestSurfaceContext : public CXR_SurfaceContext
{
public:
	TPtr<CTestSurface> m_spWood = new CTestSurface, m_spDefault = new CTestSurface;
	int GetSurfaceID(const char* _pName) override { return (_pName && CStr(_pName).CompareNoCase("Wood") == 0) ? 3 : 0; }
	CXW_Surface* GetSurface(int _iSurface) override
	{
		return (_iSurface == 3) ? m_spWood.Get() : ((_iSurface == 0) ? m_spDefault.Get() : nullptr);
	}
};

class MediaRes : public ResWorld
{
public:
	TPtr<CTestSurfaceContext> m_spSC;
	std::unique_ptr<NTestSupport::CPutAside> m_spAside;
	void SetUp() override
	{
		ResWorld::SetUp();
		m_spAside = std::make_unique<NTestSupport::CPutAside>("SYSTEM.SURFACECONTEXT");
		m_spSC = new CTestSurfaceContext;
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spSC.Get()), "SYSTEM.SURFACECONTEXT");
	}
	void TearDown() override
	{
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spSC.Get()), "SYSTEM.SURFACECONTEXT");
		m_spAside.reset();
		ResWorld::TearDown();
	}
};
} // namespace

TEST_F(MediaRes, ASurfaceNamesTheContextsSurface)
{
	const int iRc = Index("SUR:wood");
	CWRes_Surface* pRc = As<CWRes_Surface>("SUR:wood");
	ASSERT_NE(pRc, nullptr);
	EXPECT_EQ(pRc->m_SurfaceID, 3);
	EXPECT_EQ(pRc->GetSurface(), m_spSC->m_spWood.Get());
	EXPECT_EQ(m_spMapData->GetResource_Surface(m_spMapData->GetResourceIndex_Surface("Wood")), m_spSC->m_spWood.Get());
	EXPECT_EQ(m_spSC->m_spWood->m_nInit, 1);

	// Each load prepares the textures again; a precache marks them.
	m_spWData->Resource_Unload(iRc);
	m_spWData->Resource_loadWait(iRc);
	EXPECT_EQ(m_spSC->m_spWood->m_nInit, 2);
	m_spWData->Resource_Precache(iRc, nullptr);
	EXPECT_EQ(m_spSC->m_spWood->m_lFlags, (std::vector<std::pair<int, int>>{{1, 1}}));

	// An unknown surface holds ID 0 and answers what the context answers for it.
	CWRes_Surface* pUnknown = As<CWRes_Surface>("SUR:Stone");
	ASSERT_NE(pUnknown, nullptr);
	EXPECT_EQ(pUnknown->m_SurfaceID, 0);
	EXPECT_EQ(pUnknown->GetSurface(), m_spSC->m_spDefault.Get());
	EXPECT_EQ(Index("SUR:"), 0);

	// Without a surface context there is no surface resource.
	MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spSC.Get()), "SYSTEM.SURFACECONTEXT");
	EXPECT_EQ(pRc->GetSurface(), nullptr);
	EXPECT_EQ(Index("SUR:Other"), 0);
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spSC.Get()), "SYSTEM.SURFACECONTEXT");
}

TEST_F(MediaRes, AFontIsReadWithOrWithoutItsExtension)
{
	CopySeed("fuzz_XFC/two_glyphs.xfc", "FONTS/SMALL.XFC");
	CWRes_XFC* pA = As<CWRes_XFC>("XFC:Small");
	CWRes_XFC* pB = As<CWRes_XFC>("XFC:small.xfc");
	ASSERT_NE(pA, nullptr);
	ASSERT_NE(pB, nullptr);
	EXPECT_NE(pA, pB);
	ASSERT_NE(pA->GetFont(), nullptr);
	EXPECT_EQ(pA->GetFont()->m_lChars.Len(), pB->GetFont()->m_lChars.Len());
	EXPECT_GT(pA->GetFont()->m_lChars.Len(), 0);
	EXPECT_EQ(m_spMapData->GetResource_XFC(m_spMapData->GetResourceIndex_XFC("Small")), m_spMapData->GetResource_XFC(
		m_spMapData->GetResourceIndex_XFC("SMALL")));

	// A missing font: no resource and no message; a corrupt one fails clearly.
	const size_t nLines = Console().size();
	EXPECT_EQ(Index("XFC:Nope"), 0);
	EXPECT_EQ(Console().size(), nLines);
	Write("FONTS/BAD.XFC", "not a font");
	TPtr<CWRes_XFC> spRc;
	EXPECT_NE(CreateError(spRc, "XFC:Bad", WRESOURCE_CLASS_FONT), "");
}
