// The solid geometry record, shared by brush solids and thin solids: golden bytes,
// reading each record with the other class, refused versions and every truncation.
#include "AnimTestSupport.h"
#include "SolidTestSupport.h"
#include "Solids/XRThinSolid.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace NAnimTest;
using namespace NSolidTest;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
// The unit cube's record with node 3, written out by hand: version, count, node, then
// the planes +x, -x, +y, -y, +z, -z.
CBytes CubeRecord()
{
	CImage I;
	I.U16(0x0100).U16(6).U32(3);
	const fp32 l[6][4] = {{1, 0, 0, -1}, {-1, 0, 0, 0}, {0, 1, 0, -1}, {0, -1, 0, 0}, {0, 0, 1, -1}, {0, 0, -1, 0}};
	for (const auto& p : l)
		I.F32(p[0]).F32(p[1]).F32(p[2]).F32(p[3]);
	return I.m_Bytes;
}

std::vector<CPlane3Dfp64> PlanesOf(const CSolid& _S)
{
	std::vector<CPlane3Dfp64> l;
	for (int i = 0; i < _S.m_lspPlanes.Len(); i++)
		l.push_back(_S.m_lspPlanes[i]->m_Plane);
	return l;
}

bool SamePlanes(const std::vector<CPlane3Dfp64>& _a, const std::vector<CPlane3Dfp64>& _b)
{
	if (_a.size() != _b.size())
		return false;
	for (size_t i = 0; i < _a.size(); i++)
		if (!_a[i].AlmostEqual(_b[i], 0.0))
			return false;
	return true;
}
} // namespace

TEST(SolidGeometry, CubeRecordReadsAsSolidAndThinSolid)
{
	TPtr<CSolid> spCube = BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 1, 1));
	spCube->m_iNode = 3;
	const CBytes Bytes = BytesOf([&](CCFile* _pFile) { spCube->WriteGeometry(_pFile); });
	ASSERT_EQ(Bytes.size(), 104u);
	EXPECT_EQ(Bytes, CubeRecord());

	CSolid Back;
	Back.m_BrushFlags = 5;
	Back.ReadGeometry(ReadFileOf(Bytes));
	EXPECT_EQ(Back.m_iNode, 3);
	EXPECT_EQ(Back.m_BrushFlags, 5);
	EXPECT_TRUE(SamePlanes(PlanesOf(Back), PlanesOf(*spCube)));
	EXPECT_EQ(Back.m_lspFaces.Len(), 0); // faces come with a mesh update
	EXPECT_EQ(Back.m_lspPlanes[0]->m_PlaneF.d, -1.0f);
	Back.UpdateMesh();
	EXPECT_EQ(CheckSolid(Back), "");

	CXR_ThinSolid Thin;
	Thin.ReadGeometry(ReadFileOf(Bytes));
	ASSERT_EQ(Thin.m_lPlanes.Len(), 6);
	EXPECT_EQ(Thin.m_iNode, 3);
	EXPECT_EQ(Thin.m_Field2, 0);
	EXPECT_EQ(Thin.m_lPlanes[3].n.y, -1.0f);

	// A record with no planes keeps the node index and leaves the solid without planes.
	CSolid Empty;
	Empty.ReadGeometry(ReadFileOf(CImage().U16(0x0100).U16(0).U32(12).m_Bytes));
	EXPECT_EQ(Empty.m_iNode, 12);
	EXPECT_EQ(Empty.GetNumPlanes(), 0);
}

TEST(SolidGeometry, ThinSolidCreatedFromASolid)
{
	TPtr<CSolid> spCube = BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 1, 1));
	spCube->m_iNode = 0x50003; // only the low 16 bits are kept
	CXR_ThinSolid Thin;
	Thin.m_Field2 = 9;
	Thin.Create(spCube);
	ASSERT_EQ(Thin.m_lPlanes.Len(), 6);
	EXPECT_EQ(Thin.m_iNode, 3);
	EXPECT_EQ(Thin.m_Field2, 0);
	for (int i = 0; i < 6; i++)
	{
		EXPECT_EQ(Thin.m_lPlanes[i].n.x, spCube->m_lspPlanes[i]->m_PlaneF.n.x);
		EXPECT_EQ(Thin.m_lPlanes[i].d, spCube->m_lspPlanes[i]->m_PlaneF.d);
	}
	// Its record carries 3 and 0 in the two 16-bit fields and reads back as a solid.
	const CBytes Bytes = BytesOf([&](CCFile* _pFile) { Thin.WriteGeometry(_pFile); });
	EXPECT_EQ(Bytes, CubeRecord());
	CSolid Back;
	Back.ReadGeometry(ReadFileOf(Bytes));
	EXPECT_EQ(Back.m_iNode, 3);
	EXPECT_TRUE(SamePlanes(PlanesOf(Back), PlanesOf(*spCube)));

	EXPECT_NEAR(Thin.GetRayDistance(CVec3Dfp32(-5, 0.5f, 0.5f), CVec3Dfp32(1, 0, 0)), 5.0f, 1e-4f);
	EXPECT_EQ(Thin.GetRayDistance(CVec3Dfp32(-5, 0.5f, 0.5f), CVec3Dfp32(0, 1, 0)), -1.0f);
	CXR_ThinSolid None;
	None.Create(TPtr<CSolid>(new CSolid));
	EXPECT_EQ(None.m_lPlanes.Len(), 0);
	EXPECT_EQ(None.GetRayDistance(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0)), FLT_MAX);
}

TEST(SolidGeometry, RefusedAndTruncatedRecordsChangeNothing)
{
	CBytes Wrong = CubeRecord();
	Wrong[0] = 0x01;
	Wrong[1] = 0x01;
	TPtr<CSolid> spSolid = BoxSolid(CVec3Dfp64(-2, -2, -2), CVec3Dfp64(2, 2, 2));
	spSolid->m_iNode = 77;
	const std::vector<CPlane3Dfp64> lBefore = PlanesOf(*spSolid);
	std::string Message;
	EXPECT_NE(FunctionOf([&] { spSolid->ReadGeometry(ReadFileOf(Wrong)); }, &Message).find("ReadGeometry"), std::string::npos);
	EXPECT_EQ(Message, "Unsupported version (0101 > 0100)");
	CXR_ThinSolid Thin;
	Thin.Create(spSolid);
	EXPECT_NE(FunctionOf([&] { Thin.ReadGeometry(ReadFileOf(Wrong)); }, &Message).find("CXR_ThinSolid::ReadGeometry"),
		std::string::npos);
	EXPECT_EQ(Message, "Unsupported version (0101 > 0100)");

	// Every truncation of the record raises and leaves both readers as they were.
	const CBytes Bytes = CubeRecord();
	for (size_t n = 0; n < Bytes.size(); n++)
	{
		const CBytes Short(Bytes.begin(), Bytes.begin() + long(n));
		EXPECT_NE(MessageOf([&] { spSolid->ReadGeometry(ReadFileOf(Short)); }), "") << n;
		EXPECT_NE(MessageOf([&] { Thin.ReadGeometry(ReadFileOf(Short)); }), "") << n;
		ASSERT_TRUE(SamePlanes(PlanesOf(*spSolid), lBefore)) << n;
		ASSERT_EQ(spSolid->m_iNode, 77) << n;
		ASSERT_EQ(Thin.m_lPlanes.Len(), 6) << n;
		ASSERT_EQ(Thin.m_lPlanes[0].d, -2.0f) << n;
	}
	// A count the record cannot hold is refused before anything is allocated.
	EXPECT_NE(MessageOf([&] { spSolid->ReadGeometry(ReadFileOf(CImage().U16(0x0100).U16(30000).U32(0).m_Bytes)); })
				  .find("30000"),
		std::string::npos);
	EXPECT_EQ(spSolid->GetNumPlanes(), 6);
}
