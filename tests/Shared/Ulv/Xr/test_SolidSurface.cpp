// The stored records a model file keeps beside its clusters: thin solids and the head
// of surface records.
#include "AnimTestSupport.h"
#include "Solids/XRThinSolid.h"
#include "TestSupport.h"
#include "XWSurface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>

using namespace NAnimTest;
using NTestSupport::MessageOf;

namespace
{
CXR_ThinSolid UnitCube(uint16 _iNode)
{
	CXR_ThinSolid S;
	S.m_lPlanes.SetLen(6);
	for (int i = 0; i < 6; i++)
	{
		CVec3Dfp32 n(0, 0, 0);
		n.k[i / 2] = (i & 1) ? -1.0f : 1.0f;
		S.m_lPlanes[i] = CPlane3Dfp32(n, (i & 1) ? 0.0f : -1.0f);
	}
	S.m_iNode = _iNode;
	return S;
}
} // namespace

TEST(ThinSolid, RecordAndRayDistance)
{
	const CXR_ThinSolid Cube = UnitCube(3);
	const CBytes Bytes = BytesOf([&](CCFile* _pFile) { Cube.WriteGeometry(_pFile); });
	ASSERT_EQ(Bytes.size(), 8u + 6 * 16);
	EXPECT_EQ(CBytes(Bytes.begin(), Bytes.begin() + 24), CImage().U16(0x0100).U16(6).U16(3).U16(0).F32(1).F32(0).F32(0).F32(-1).m_Bytes);
	CXR_ThinSolid Back;
	Back.ReadGeometry(ReadFileOf(Bytes));
	ASSERT_EQ(Back.m_lPlanes.Len(), 6);
	EXPECT_EQ(Back.m_lPlanes[5].n.z, -1.0f);
	EXPECT_EQ(Back.m_iNode, 3);

	EXPECT_NEAR(Cube.GetRayDistance(CVec3Dfp32(-5, 0.5f, 0.5f), CVec3Dfp32(1, 0, 0)), 5.0f, 1e-3f);
	EXPECT_EQ(Cube.GetRayDistance(CVec3Dfp32(-5, 0.5f, 0.5f), CVec3Dfp32(0, 1, 0)), -1.0f);
	EXPECT_EQ(Cube.GetRayDistance(CVec3Dfp32(0.5f, 0.5f, 0.5f), CVec3Dfp32(0, 1, 0)), 0.0f);
	EXPECT_EQ(CXR_ThinSolid().GetRayDistance(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0)), FLT_MAX);

	// A wrong version keeps the planes; a count the record cannot hold is refused.
	EXPECT_EQ(MessageOf([&] { Back.ReadGeometry(ReadFileOf(CImage().U16(0x0101).U16(0).U16(0).U16(0).m_Bytes)); }),
		"Unsupported version (0101 > 0100)");
	EXPECT_EQ(Back.m_lPlanes.Len(), 6);
	EXPECT_THAT(MessageOf([&] { Back.ReadGeometry(ReadFileOf(CImage().U16(0x0100).U16(30000).U16(0).U16(0).m_Bytes)); }),
		::testing::HasSubstr("30000"));
	EXPECT_THAT(MessageOf([&] { Back.ReadGeometry(ReadFileOf(CImage().U16(0x0100).U16(0xffff).U16(0).U16(0).m_Bytes)); }),
		::testing::HasSubstr("-1"));
}

TEST(SurfaceRecord, HeadKeysChainAndOptimizedRecord)
{
	TPtr<CXW_Surface> spS = new CXW_Surface;
	spS->m_Name = "Stone";
	spS->m_DrawOrder = 2.0f;
	spS->m_spKeys = new CKeyContainer;
	spS->m_spKeys->AddKey("A", "B");
	spS->m_spNextSurf = new CXW_Surface;
	spS->m_spNextSurf->m_Name = "STONE2";
	spS->m_spNextSurf->m_Flags = XW_SURFFLAGS_OPTIMIZED;
	spS->m_spNextSurf->m_Optimized[6] = 4;
	const CBytes Bytes = BytesOf([&](CCFile* _pFile) { spS->Write(_pFile); });
	// The head of the first record.
	EXPECT_EQ(CBytes(Bytes.begin(), Bytes.begin() + 22),
		CImage().U16(0x0202).U32(XW_SURFFLAGS_NEXTVERSION | XW_SURFFLAGS_USERKEYS).Str("Stone").U32(0).m_Bytes);

	TList_Vector<spCXW_Surface> lspSurfaces;
	const CBytes Two = BytesOf([&](CCFile* _pFile) {
		spS->Write(_pFile);
		spS->m_spNextSurf->Write(_pFile);
	});
	CXW_Surface::Read(ReadFileOf(Two), lspSurfaces, 2);
	ASSERT_EQ(lspSurfaces.Len(), 2);
	EXPECT_FLOAT_EQ(lspSurfaces[0]->m_DrawOrder, 2.0f);
	EXPECT_EQ(lspSurfaces[0]->m_spKeys->GetKeyValue(0), CStr("B"));
	ASSERT_TRUE(lspSurfaces[0]->m_spNextSurf);
	EXPECT_EQ(lspSurfaces[0]->m_spNextSurf->m_Optimized[6], 4);
	EXPECT_EQ(lspSurfaces[1]->m_Name, CStr("STONE2"));
	EXPECT_EQ(CXW_Surface::GetSurfaceIndex(lspSurfaces, "stone2"), 1);
	EXPECT_EQ(CXW_Surface::GetSurfaceIndex(lspSurfaces, "wood"), -1);

	// A copy is deep.
	TPtr<CXW_Surface> spCopy = spS->Duplicate();
	spCopy->m_spNextSurf->m_Name = "OTHER";
	spCopy->m_spKeys->AddKey("C", "D");
	EXPECT_EQ(spS->m_spNextSurf->m_Name, CStr("STONE2"));
	EXPECT_EQ(spS->m_spKeys->GetnKeys(), 1);

	// Sequences are not held yet: refused naming the surface.
	CBytes WithSeq = BytesOf([&](CCFile* _pFile) { CXW_Surface().Write(_pFile); });
	WithSeq[WithSeq.size() - 4] = 1;
	TPtr<CXW_Surface> spBad = new CXW_Surface;
	EXPECT_THAT(MessageOf([&] { spBad->Read(ReadFileOf(WithSeq)); }), ::testing::StartsWith("Surface sequences are not supported"));
	EXPECT_THAT(MessageOf([&] { CXW_Surface::Read(ReadFileOf(Bytes), lspSurfaces, 1000); }), ::testing::HasSubstr("1000"));
}
