// Texture mappings: the base axes chosen from the face normal, both conversions and
// their round trip, the two AlmostEqual rules, and the stored forms with every
// truncation.
#include "XRTextureMapping.h"
#include "MFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace NTestSupport;

namespace
{
// The tolerance applies to each component by itself and the limit counts as near. A NaN in either
// vector fails all three tests, so it can't pass as near.
bool Near(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _e = 1e-5f)
{
	return std::fabs(_a.x - _b.x) <= _e && std::fabs(_a.y - _b.y) <= _e && std::fabs(_a.z - _b.z) <= _e;
}

// The arguments stand in the order in which a box mapping is stored: the offsets, the scales, then
// the rotation in degrees. The stored-form test at the end relies on this.
CXR_BoxMapping Box(fp32 _UOffset, fp32 _VOffset, fp32 _UScale, fp32 _VScale, fp32 _Rotation)
{
	CXR_BoxMapping B;
	B.m_UOffset = _UOffset;
	B.m_VOffset = _VOffset;
	B.m_UScale = _UScale;
	B.m_VScale = _VScale;
	B.m_Rotation = _Rotation;
	return B;
}

// The bytes are taken from the bit pattern by shifts, lowest first, so the result doesn't depend
// on the byte order of the host. 1.5f has the bits 0x3FC00000 and gives 00 00 C0 3F.
std::vector<uint8> Floats(std::initializer_list<fp32> _l)
{
	std::vector<uint8> lBytes;
	for (fp32 f : _l)
	{
		uint32 Bits;
		memcpy(&Bits, &f, 4);
		for (int i = 0; i < 4; i++)
			lBytes.push_back(uint8(Bits >> (8 * i)));
	}
	return lBytes;
}

// Runs a writer on a file that lies in memory and gives back its bytes. The list is declared
// before the file, so it outlives it, and it is read only after Close.
std::vector<uint8> Written(const std::function<void(CCFile*)>& _Write)
{
	TList_Vector<uint8> lData;
	CCFile File;
	File.Open(lData, FILEMODE_WRITE | FILEMODE_BINARY);
	_Write(&File);
	File.Close();
	return std::vector<uint8>(lData.GetBasePtr(), lData.GetBasePtr() + lData.Len());
}
} // namespace

TEST(TextureMapping, Defaults)
{
	CXR_PlaneMapping P;
	EXPECT_TRUE(Near(P.m_U, CVec3Dfp32(1, 0, 0)) && Near(P.m_V, CVec3Dfp32(0, 1, 0)));
	EXPECT_EQ(P.m_UOffset, 0.0f);
	EXPECT_EQ(P.m_VOffset, 0.0f);
	CXR_BoxMapping B;
	EXPECT_EQ(B.m_UScale, 1.0f);
	EXPECT_EQ(B.m_VScale, 1.0f);
	EXPECT_EQ(B.m_Rotation, 0.0f);
	EXPECT_EQ(B.m_UOffset + B.m_VOffset, 0.0f);
}

TEST(TextureMapping, TheNormalChoosesTheBaseAxes)
{
	// The two scales differ, and V comes out negated, so an axis that is swapped, unscaled or of
	// the wrong sign can't match. The last row shows that the largest component decides: y with 1
	// wins over 0.3 and 0.5.
	const struct
	{
		CVec3Dfp64 m_Normal;
		CVec3Dfp32 m_U, m_V; // with U scale 2, V scale 3, rotation 0
	} lCases[] = {
		{CVec3Dfp64(0, 0, 1), CVec3Dfp32(2, 0, 0), CVec3Dfp32(0, -3, 0)},
		{CVec3Dfp64(0, 0, -1), CVec3Dfp32(2, 0, 0), CVec3Dfp32(0, -3, 0)},
		{CVec3Dfp64(0, 0, -0.0005), CVec3Dfp32(2, 0, 0), CVec3Dfp32(0, -3, 0)}, // |n.z + 0.001| > 0
		{CVec3Dfp64(1, 0, 0), CVec3Dfp32(0, 2, 0), CVec3Dfp32(0, 0, -3)},
		{CVec3Dfp64(-0.7071, 0.7071, 0), CVec3Dfp32(0, 2, 0), CVec3Dfp32(0, 0, -3)}, // a tie goes to x
		{CVec3Dfp64(0, -1, 0), CVec3Dfp32(2, 0, 0), CVec3Dfp32(0, 0, -3)},
		{CVec3Dfp64(0.3, 1, 0.5), CVec3Dfp32(2, 0, 0), CVec3Dfp32(0, 0, -3)},
	};
	for (const auto& c : lCases)
	{
		CXR_PlaneMapping P;
		P.Create(Box(5, 7, 2, 3, 0), c.m_Normal);
		EXPECT_TRUE(Near(P.m_U, c.m_U)) << c.m_Normal.x << " " << c.m_Normal.y << " " << c.m_Normal.z;
		EXPECT_TRUE(Near(P.m_V, c.m_V)) << c.m_Normal.x << " " << c.m_Normal.y << " " << c.m_Normal.z;
		EXPECT_EQ(P.m_UOffset, 5.0f);
		EXPECT_EQ(P.m_VOffset, 7.0f);
	}

	// A positive rotation turns the floor's axes clockwise in (x, y); the plane form
	// gives the same axes as the normal.
	CXR_PlaneMapping P, Q;
	// At rotation 0 and scale 1 the floor has U (1, 0, 0) and V (0, -1, 0). The 90 degrees turn
	// these into (0, 1, 0) and (1, 0, 0).
	P.Create(Box(0, 0, 1, 1, 90), CVec3Dfp64(0, 0, 1));
	EXPECT_TRUE(Near(P.m_U, CVec3Dfp32(0, 1, 0))) << P.m_U.x << " " << P.m_U.y;
	EXPECT_TRUE(Near(P.m_V, CVec3Dfp32(1, 0, 0))) << P.m_V.x << " " << P.m_V.y;
	// The plane's distance of -4 must leave no trace: epsilon 0 asks for the very same axes and
	// offsets as the normal alone gave.
	Q.Create(Box(0, 0, 1, 1, 90), CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -4.0f));
	EXPECT_TRUE(Q.AlmostEqual(P, 0.0f));
}

TEST(TextureMapping, BoxMappingOfAPlaneMappingGivesBackItsValues)
{
	const CVec3Dfp64 lNormals[] = {CVec3Dfp64(0, 0, 1), CVec3Dfp64(0, 0, -1), CVec3Dfp64(1, 0, 0), CVec3Dfp64(-1, 0, 0),
		CVec3Dfp64(0, 1, 0), CVec3Dfp64(0, -1, 0)};
	// Several boxes can describe one plane mapping: scales 1, -1 at 179 degrees equal scales -1, 1
	// at -1 degree. AlmostEqual would tell these apart, so the conversion back has to settle on
	// one form. The boxes here keep U scale positive and the rotation between -180 and 180.
	const CXR_BoxMapping lBoxes[] = {Box(0, 0, 1, 1, 0), Box(12.5f, -3, 2, 0.5f, 30), Box(1, 2, 0.25f, 4, -45),
		Box(-7, 64, 1, -1, 179), Box(3, 3, 8, 8, -170)};
	for (const CVec3Dfp64& n : lNormals)
		for (const CXR_BoxMapping& B : lBoxes)
		{
			CXR_PlaneMapping P;
			P.Create(B, n);
			CXR_BoxMapping Back;
			Back.Create(P, 0.001f);
			EXPECT_TRUE(Back.AlmostEqual(B, 0.001f))
				<< "normal " << n.x << "," << n.y << "," << n.z << " rotation " << B.m_Rotation << " gave " << Back.m_UOffset << " "
				<< Back.m_VOffset << " " << Back.m_UScale << " " << Back.m_VScale << " " << Back.m_Rotation;
		}
}

TEST(TextureMapping, AlmostEqualRules)
{
	// Epsilon 0.5 and steps of exact binary fractions: the limits are inclusive.
	CXR_PlaneMapping P0;
	// Each axis is judged by the length of its difference vector and each offset alone. In the
	// second row all four differences are exactly 0.5, which still passes because they are not
	// added up.
	const struct
	{
		CVec3Dfp32 m_dU, m_dV;
		fp32 m_dUOffset, m_dVOffset;
		bool m_bEqual;
	} lPlane[] = {
		{CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0), 0, 0, true},
		{CVec3Dfp32(0.5f, 0, 0), CVec3Dfp32(0, 0, -0.5f), 0.5f, -0.5f, true},
		{CVec3Dfp32(0.375f, 0.375f, 0), CVec3Dfp32(0, 0, 0), 0, 0, false}, // |dU| = 0.53
		{CVec3Dfp32(0, 0, 0), CVec3Dfp32(0.25f, 0.25f, 0.25f), 0, 0, true}, // |dV| = 0.43
		{CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0), 0.625f, 0, false},
		{CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0), 0, -0.625f, false},
	};
	for (const auto& c : lPlane)
	{
		CXR_PlaneMapping P1 = P0;
		P1.m_U = CVec3Dfp32(P0.m_U.x + c.m_dU.x, P0.m_U.y + c.m_dU.y, P0.m_U.z + c.m_dU.z);
		P1.m_V = CVec3Dfp32(P0.m_V.x + c.m_dV.x, P0.m_V.y + c.m_dV.y, P0.m_V.z + c.m_dV.z);
		P1.m_UOffset += c.m_dUOffset;
		P1.m_VOffset += c.m_dVOffset;
		EXPECT_EQ(P0.AlmostEqual(P1, 0.5f), c.m_bEqual) << c.m_dU.x << " " << c.m_dV.x << " " << c.m_dUOffset;
	}

	// The two offsets are compared as one 2D distance, the two scales as another, and the rotation
	// alone. Offsets 0.375 and 0.25 apart give the root of 0.203, or 0.45, which is below 0.5.
	const struct
	{
		CXR_BoxMapping m_B;
		bool m_bEqual;
	} lBox[] = {
		{Box(0, 0, 1, 1, 0), true},
		{Box(0.375f, 0.25f, 1, 1, 0.5f), true},      // offsets 0.45 apart
		{Box(0.375f, 0.375f, 1, 1, 0), false},       // offsets 0.53 apart
		{Box(0, 0, 1.375f, 0.625f, 0), false},       // scales 0.53 apart
		{Box(0, 0, 1.25f, 1.25f, 0), true},          // scales 0.35 apart
		{Box(0, 0, 1, 1, -0.625f), false},
		{Box(0, 0, 1, 1, 360), false},               // no wrap
	};
	for (const auto& c : lBox)
		EXPECT_EQ(Box(0, 0, 1, 1, 0).AlmostEqual(c.m_B, 0.5f), c.m_bEqual) << c.m_B.m_Rotation << " " << c.m_B.m_UScale;
}

TEST(TextureMapping, StoredFormsAreLittleEndianFloatsAndShortFilesChangeNothing)
{
	// Each axis is followed by its own offset: U in the first three floats, 8 as the U offset,
	// then V and -16 as the V offset.
	const std::vector<uint8> lPlane = Floats({1.5f, -2, 0.25f, 8, -0.5f, 3, 1e6f, -16});
	const std::vector<uint8> lBox = Floats({4, -8, 0.5f, 2, -33.75f});

	for (int Form = 0; Form < 2; Form++)
	{
		std::vector<uint8> lBytes = lPlane;
		CCFile File;
		File.Open(lBytes.data(), int(lBytes.size()), int(lBytes.size()));
		CXR_PlaneMapping P;
		if (Form == 0)
			P.Read(&File);
		else
			P.ReadRaw(&File);
		// Near 1e6 neighbouring floats lie 0.0625 apart, so for that component the small tolerance
		// demands the exact value.
		EXPECT_TRUE(Near(P.m_U, CVec3Dfp32(1.5f, -2, 0.25f)) && Near(P.m_V, CVec3Dfp32(-0.5f, 3, 1e6f)));
		EXPECT_EQ(P.m_UOffset, 8.0f);
		EXPECT_EQ(P.m_VOffset, -16.0f);
		EXPECT_EQ(Written([&](CCFile* _pFile) { P.Write(_pFile); }), lPlane);

		// Takes each proper prefix, from 0 to 31 of the 32 bytes. Even with seven whole floats
		// present the read must raise an error and leave Q at its defaults, so nothing may be
		// assigned before the whole form has been read.
		for (size_t n = 0; n < lPlane.size(); n++)
		{
			CCFile Short;
			Short.Open(lBytes.data(), int(n), int(n));
			CXR_PlaneMapping Q;
			EXPECT_NE(MessageOf([&] { Form == 0 ? Q.Read(&Short) : Q.ReadRaw(&Short); }), "") << n;
			EXPECT_TRUE(Q.AlmostEqual(CXR_PlaneMapping(), 0.0f)) << n;
		}
	}

	std::vector<uint8> lBytes = lBox;
	CCFile File;
	File.Open(lBytes.data(), int(lBytes.size()), int(lBytes.size()));
	CXR_BoxMapping B;
	B.Read(&File);
	EXPECT_TRUE(B.AlmostEqual(Box(4, -8, 0.5f, 2, -33.75f), 0.0f));
	EXPECT_EQ(Written([&](CCFile* _pFile) { B.Write(_pFile); }), lBox);
	// The same rule for the five floats of a box, with prefixes of 0 to 19 bytes.
	for (size_t n = 0; n < lBox.size(); n++)
	{
		CCFile Short;
		Short.Open(lBytes.data(), int(n), int(n));
		CXR_BoxMapping Q;
		EXPECT_NE(MessageOf([&] { Q.Read(&Short); }), "") << n;
		EXPECT_TRUE(Q.AlmostEqual(CXR_BoxMapping(), 0.0f)) << n;
	}
}
