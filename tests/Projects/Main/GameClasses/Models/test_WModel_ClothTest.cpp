// The cloth test model: the cloth it builds, one simulation step, and its frame.
#include "EffectModelTestSupport.h"
#include "MRTC_ObjectManager.h"
#include "WModel_ClothTest.h"

using namespace NEffectModelTest;

namespace
{
class Cloth : public CEffectFrame
{
protected:
	TPtr<CReferenceCount> m_spSlot;
	CClothContext* Frame(CXR_Model* _pModel, const CMat4Dfp32& _WMat)
	{
		CXR_AnimStateRec State(0.0f, 0, 0, &m_spSlot);
		Render(_pModel, State, _WMat, m_Unit);
		return dynamic_cast<CClothContext*>(m_spSlot.Get());
	}
};
} // namespace

TEST_F(Cloth, ACreatedClothHangsFromItsTopRow)
{
	CClothContext C;
	ASSERT_TRUE(C.Create("hello"));
	EXPECT_EQ(ConsoleCount("(CXR_Model_ClothTest::Create) Param: hello"), 1);
	ASSERT_EQ(C.m_lPositions.size(), 216u);
	ASSERT_EQ(C.m_lVertices.size(), 216u);
	for (int c = 0; c < 9; c++)
		EXPECT_EQ(C.m_lVertices[c].m_nLinks, 0) << c;
	const struct
	{
		int m_r, m_c, m_nLinks;
	} lCases[] = {{5, 4, 8}, {5, 0, 5}, {5, 8, 5}, {23, 0, 3}, {23, 8, 3}, {23, 4, 5}, {1, 4, 8}};
	for (const auto& L : lCases)
		EXPECT_EQ(C.m_lVertices[L.m_r * 9 + L.m_c].m_nLinks, L.m_nLinks) << L.m_r << " " << L.m_c;
	// The sheet: 48 wide in x, from height 224 down to 96; texture v runs to 4.
	EXPECT_EQ(C.m_lPositions[0], CVec3Dfp32(-24, 0, 224));
	EXPECT_EQ(C.m_lPositions[215], CVec3Dfp32(24, 0, 96));
	EXPECT_EQ(C.m_lTexCoords[215].y, 4.0f);
	// A link keeps its rest length and twice that as spring length.
	const CClothLink& Up = C.m_lLinks[C.m_lVertices[9].m_iFirstLink];
	EXPECT_EQ(Up.m_iOther, 0);
	EXPECT_FLOAT_EQ(Up.m_RestLength, 128.0f / 23.0f);
	EXPECT_FLOAT_EQ(Up.m_SpringLength, 2.0f * 128.0f / 23.0f);
	// Neighbours of a corner repeat the vertex itself.
	EXPECT_EQ(C.m_lNeighbours[0], 0);
	EXPECT_EQ(C.m_lNeighbours[2], 0);
	// The flat sheet faces along y.
	EXPECT_NEAR(std::fabs(C.m_lNormals[50].y), 1.0f, 1e-5f);

	ASSERT_EQ(C.m_lStrips.size(), 461u);
	EXPECT_EQ(C.m_lStrips[0], 0x1403);
	EXPECT_EQ(C.m_lStrips[1], 18);
	EXPECT_EQ(C.m_lStrips[2], 9);
	EXPECT_EQ(C.m_lStrips[3], 0);
	EXPECT_EQ(C.m_lStrips[20], 0x1403);
	EXPECT_EQ(C.m_lStrips[460], 0x0100);
}

TEST_F(Cloth, OneStepSpringsTheGroundAndTheDrivenCorner)
{
	// Two vertices and one link stretched to twice its spring length: the force is
	// (0.5 x 1.5)^2 = 0.5625 times the difference.
	CClothContext C;
	C.m_lPositions = {CVec3Dfp32(0, 0, 50), CVec3Dfp32(20, 0, 50)};
	C.m_lNormals.assign(2, CVec3Dfp32(0, 0, 0));
	C.m_lVertices.assign(2, CClothVertex());
	C.m_lVertices[0].m_nLinks = 1;
	CClothLink L;
	L.m_iOther = 1;
	L.m_RestLength = 5.0f;
	L.m_SpringLength = 10.0f;
	C.m_lLinks = {L};
	C.m_BoxMin = CVec3Dfp32(1000, 1000, 1000);
	C.m_BoxMax = CVec3Dfp32(1001, 1001, 1001);
	C.ClearForces();
	C.ComputeForces();
	EXPECT_NEAR(C.m_lVertices[0].m_Force.x, 0.5625f * 20.0f, 1e-4f);
	EXPECT_EQ(C.m_lVertices[1].m_Force, CVec3Dfp32(0, 0, 0));
	// Compressed below 0.9 of the spring length: a push apart of 0.1 x the shortfall.
	C.m_lPositions[1] = CVec3Dfp32(4, 0, 50);
	C.ClearForces();
	C.ComputeForces();
	EXPECT_NEAR(C.m_lVertices[0].m_Force.x, 4.0f * ((9.0f - 4.0f) / 4.0f * -0.1f), 1e-5f);

	CClothContext Full;
	ASSERT_TRUE(Full.Create(""));
	// A vertex the step carries below the ground ends the step on it.
	Full.ClearForces();
	Full.m_lPositions[100].z = 5.0f;
	Full.m_lVertices[100].m_Force = CVec3Dfp32(0, 0, -200);
	Full.Integrate();
	EXPECT_EQ(Full.m_lVertices[100].m_Velocity.z, -20.0f);
	EXPECT_EQ(Full.m_lPositions[100].z, 0.0f);
	ASSERT_TRUE(Full.Create(""));
	Full.Simulate(0.5);
	EXPECT_EQ(Full.m_lPositions[215], CVec3Dfp32(fp32(std::sin(1.5) * 64.0) + Full.m_lVertices[215].m_Velocity.x,
		fp32(std::sin(1.0) * 64.0 + 160.0) + Full.m_lVertices[215].m_Velocity.y, 192.0f + Full.m_lVertices[215].m_Velocity.z));
	// Gravity pulls every linked vertex down, the top row stays.
	EXPECT_LT(Full.m_lVertices[120].m_Velocity.z, 0.0f);
	EXPECT_EQ(Full.m_lVertices[4].m_Velocity.z, 0.0f);
}

TEST_F(Cloth, TheFrameDrawsBothSidesAndTheTopRowFollowsTheOwner)
{
	CXR_Model* pModel = Create("CTM:ClothTest:abc");
	ASSERT_NE(dynamic_cast<CXR_Model_ClothTest*>(pModel), nullptr);
	EXPECT_FLOAT_EQ(static_cast<CXR_Model_ClothTest*>(pModel)->m_BoundRadius, 128.0f);
	// Without a data slot nothing is drawn.
	CXR_AnimStateRec NoSlot(0.0f);
	Render(pModel, NoSlot);
	EXPECT_EQ(NumVB(), 0);

	// A slot holding something else is replaced by a cloth.
	m_spSlot = new CReferenceCount;
	CClothContext* pCloth = Frame(pModel, m_Unit);
	ASSERT_NE(pCloth, nullptr);
	EXPECT_EQ(ConsoleCount("(CXR_Model_ClothTest::Create) Param: abc"), 1);
	EXPECT_EQ(ConsoleCount("Cloth "), 1);
	EXPECT_EQ(m_Env.m_lConsole.back().substr(m_Env.m_lConsole.back().size() - 3), " ms");
	// The debug box, the front and the back.
	ASSERT_EQ(NumVB(), 3);
	const CXR_VertexBuffer* pFront = VB(2);
	const CXR_VertexBuffer* pBack = VB(1);
	EXPECT_EQ(pFront->m_nV, 216);
	EXPECT_EQ(pFront->m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
	EXPECT_EQ(pFront->m_nPrim, 461);
	EXPECT_EQ(pBack->m_pV, pFront->m_pV);
	EXPECT_NE(pBack->m_pCol, pFront->m_pCol);
	EXPECT_EQ(pFront->m_pAttrib->m_Flags & 0x1800u, 0x1800u);
	EXPECT_EQ(pBack->m_pAttrib->m_Flags & 0x800u, 0x800u);

	// The owner moves 100 along x: the free cloth keeps its world place (moves back in
	// the cloth's space) before the step, the top row goes with the owner.
	const std::vector<CVec3Dfp32> lBefore = pCloth->m_lPositions;
	CClothContext Moved;
	ASSERT_TRUE(Moved.Create(""));
	const std::vector<CVec3Dfp32> lRest = Moved.m_lPositions;
	Moved.TransformFree(Translation(-100, 0, 0));
	for (int i = 0; i < 216; i++)
		EXPECT_EQ(Moved.m_lPositions[i], lRest[i] - ((i < 9) ? CVec3Dfp32(0, 0, 0) : CVec3Dfp32(100, 0, 0))) << i;
	EXPECT_EQ(Frame(pModel, Translation(100, 0, 0)), pCloth);
	EXPECT_EQ(ConsoleCount("(CXR_Model_ClothTest::Create) Param: abc"), 1);
	EXPECT_EQ(pCloth->m_PrevOwner.k[3][0], 100.0f);
	for (int i = 0; i < 9; i++)
		EXPECT_NEAR(pCloth->m_lPositions[i].x, lBefore[i].x, 5.0f) << i;
	for (int i = 9 * 12; i < 9 * 13; i++)
		EXPECT_LT(pCloth->m_lPositions[i].x, lBefore[i].x - 20.0f) << i;

	// The context is known by name but has no factory.
	EXPECT_EQ(MRTC_GetObjectManager()->CreateObject("CClothContext"), nullptr);
}
