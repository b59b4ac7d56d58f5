// The surface context: its creation by class name and the vertex-buffer operator
// registry (IDs by name, the null operator, one warning per unknown name, operators of
// another kind, the reset of Create) with operator classes of the test's own.
#include "XRSurfaceContext.h"

#include "ConsoleScope.h"
#include "MRTC_ObjectManager.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using NTestSupport::CConsoleScope;

// An operator of the test: counts its instances, so the test sees when one is made.
class CXR_VBOperator_RegTest : public CXR_VBOperator
{
	MRTC_DECLARE;

public:
	static int ms_nCreated;
	CXR_VBOperator_RegTest() { ms_nCreated++; }
	CStr GetDesc() override { return CStr("Registry test."); }
	int GetNumParams() override { return 0; }
	const CXR_VBOperatorParamDesc* GetParamDesc() override { return nullptr; }
	bool OnOperate(CXR_VBOperatorContext&, const CXW_LayerOperation&, CXR_VertexBuffer*, CXR_VertexBuffer*) override
	{
		return true;
	}
};
int CXR_VBOperator_RegTest::ms_nCreated = 0;
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_RegTest, CXR_VBOperator);

// A class under the operator prefix that is no operator.
class CXR_VBOperator_RegNotAnOperator : public CReferenceCount
{
	MRTC_DECLARE;
};
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_RegNotAnOperator, CReferenceCount);

namespace
{
int CountOf(const CConsoleScope& _Con, const std::string& _Line)
{
	return int(std::count(_Con.m_lLines.begin(), _Con.m_lLines.end(), _Line));
}
} // namespace

TEST(SurfaceContext, IsCreatedByClassNameReadyForUse)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_SurfaceContext");
	CXR_SurfaceContext* pSC = dynamic_cast<CXR_SurfaceContext*>(spObj.Get());
	ASSERT_TRUE(pSC);
	EXPECT_EQ(pSC->VBOperator_GetNumOperators(), 1);
	EXPECT_EQ(pSC->VBOperator_GetOperatorID("$$$$void$$$$"), 0);
}

TEST(SurfaceContext, OperatorIDsByNameAndTheNullOperator)
{
	CConsoleScope Con;
	CXR_SurfaceContext SC;
	const int nBefore = CXR_VBOperator_RegTest::ms_nCreated;
	// The null operator: ID 0, found in any case, nothing created.
	EXPECT_EQ(SC.VBOperator_GetOperatorID("$$$$void$$$$"), 0);
	EXPECT_EQ(SC.VBOperator_GetOperatorID("$$$$VOID$$$$"), 0);
	EXPECT_FALSE(SC.VBOperator_GetOperator(0));
	EXPECT_EQ(SC.VBOperator_GetNumOperators(), 1);

	// A known class: created once, then found by name in any case.
	const int ID = SC.VBOperator_GetOperatorID("RegTest");
	EXPECT_EQ(ID, 1);
	EXPECT_EQ(CXR_VBOperator_RegTest::ms_nCreated, nBefore + 1);
	EXPECT_EQ(SC.VBOperator_GetOperatorID("REGTEST"), 1);
	EXPECT_EQ(SC.VBOperator_GetOperatorID("regtest"), 1);
	EXPECT_EQ(CXR_VBOperator_RegTest::ms_nCreated, nBefore + 1);
	CXR_VBOperator* pOp = SC.VBOperator_GetOperator(ID);
	ASSERT_TRUE(pOp);
	EXPECT_STREQ(pOp->GetDesc().Str(), "Registry test.");
	EXPECT_STREQ(pOp->GetTypeName(nullptr, nullptr).Str(), "CXR_VBOperator");

	// Out of range: null, never an error.
	EXPECT_FALSE(SC.VBOperator_GetOperator(-1));
	EXPECT_FALSE(SC.VBOperator_GetOperator(SC.VBOperator_GetNumOperators()));

	// A class of another kind keeps its ID with a null operator.
	const int iOther = SC.VBOperator_GetOperatorID("RegNotAnOperator");
	EXPECT_EQ(iOther, 2);
	EXPECT_FALSE(SC.VBOperator_GetOperator(iOther));
	EXPECT_EQ(SC.VBOperator_GetOperatorID("RegNotAnOperator"), 2);
	EXPECT_TRUE(Con.m_lLines.empty());
}

TEST(SurfaceContext, UnknownOperatorsWarnOncePerProcess)
{
	CConsoleScope Con;
	const std::string Warning = "\xA7" "cf80        WARNING: Invalid VB layer operator RegUnknownOnce";
	{
		CXR_SurfaceContext SC;
		EXPECT_EQ(SC.VBOperator_GetOperatorID("RegUnknownOnce"), 0);
		EXPECT_EQ(SC.VBOperator_GetOperatorID("RegUnknownOnce"), 0);
		EXPECT_EQ(SC.VBOperator_GetNumOperators(), 1);
	}
	// A second context shares the list of names already reported.
	CXR_SurfaceContext SC2;
	EXPECT_EQ(SC2.VBOperator_GetOperatorID("REGUNKNOWNONCE"), 0);
	EXPECT_EQ(CountOf(Con, Warning), 1);
	EXPECT_EQ(SC2.VBOperator_GetOperatorID("RegUnknownOther"), 0);
	EXPECT_EQ(Con.m_lLines.size(), 2u);
}

TEST(SurfaceContext, CreateResetsTheOperators)
{
	CXR_SurfaceContext SC;
	EXPECT_EQ(SC.VBOperator_GetOperatorID("RegTest"), 1);
	EXPECT_EQ(SC.VBOperator_GetOperatorID("RegNotAnOperator"), 2);
	SC.Create();
	EXPECT_EQ(SC.VBOperator_GetNumOperators(), 1);
	EXPECT_FALSE(SC.VBOperator_GetOperator(1));
	// The first name asked for after the reset gets ID 1 again.
	EXPECT_EQ(SC.VBOperator_GetOperatorID("RegNotAnOperator"), 1);
}

TEST(VBOperator, DefaultsOfTheBase)
{
	CXR_VBOperator_RegTest Op;
	CXR_VBOperatorContext Context;
	EXPECT_EQ(Context.m_iFreeTexCoordSet, -1);
	EXPECT_EQ(Context.m_VBArrayReuse, -1);
	EXPECT_FALSE(Context.m_pEngine || Context.m_pModel2View);
	CXW_LayerOperation Oper;
	CXW_SurfaceLayer Layer;
	Layer.m_TextureID = 77;
	EXPECT_TRUE(Op.OnOperateFinish(Context, Oper, nullptr, nullptr));
	EXPECT_FALSE(Op.OnTestHWAccelerated(Context, nullptr, Oper));
	EXPECT_EQ(Op.GetNumTextures(nullptr, Layer, Oper), 1);
	EXPECT_EQ(Op.GetTexture(nullptr, Layer, Oper, 0), 77);
	CXW_Surface Surf;
	Op.OnInitSurface(&Surf, Oper);
	EXPECT_EQ(Surf.m_Flags, 0u);
}
