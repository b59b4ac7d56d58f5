// Thin solids: the stored collision solids a model file keeps beside its clusters.
#include "AnimTestSupport.h"
#include "Solids/XRThinSolid.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>

using namespace NAnimTest;
using NTestSupport::MessageOf;

namespace
{
// The cube spans 0 to 1 on each axis with normals facing outwards, in the order +x, -x, +y, -y,
// +z, -z. Plane 0 is x - 1 = 0 and plane 1 is -x = 0, so inside points give negative values.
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
	// Four 16-bit header words, then four floats per plane: 8 + 96 = 104 bytes.
	ASSERT_EQ(Bytes.size(), 8u + 6 * 16);
	EXPECT_EQ(CBytes(Bytes.begin(), Bytes.begin() + 24), CImage().U16(0x0100).U16(6).U16(3).U16(0).F32(1).F32(0).F32(0).F32(-1).m_Bytes);
	CXR_ThinSolid Back;
	Back.ReadGeometry(ReadFileOf(Bytes));
	ASSERT_EQ(Back.m_lPlanes.Len(), 6);
	EXPECT_EQ(Back.m_lPlanes[5].n.z, -1.0f);
	EXPECT_EQ(Back.m_iNode, 3);

	// From x = -5 the ray enters through the -x face at x = 0, hence 5. A miss gives -1, a start
	// inside 0, and a solid without planes FLT_MAX.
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
	// The count is taken as signed 16-bit, so 0xffff is reported as -1.
	EXPECT_THAT(MessageOf([&] { Back.ReadGeometry(ReadFileOf(CImage().U16(0x0100).U16(0xffff).U16(0).U16(0).m_Bytes)); }),
		::testing::HasSubstr("-1"));
}
