// Mediums: the stored record of every version (golden bytes, older layouts, refused
// versions, every truncation), the defaults, the rank comparison, Equal and the keys.
#include "XRMediumDesc.h"
#include "MFile.h"
#include "MRTC_Str.h"
#include "TestSupport.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

using namespace NTestSupport;

namespace
{
// Besides checking the format, the tests use these bytes as a snapshot of a medium. Comparing two
// snapshots is stricter than Equal, which tolerates small differences in the fog plane.
std::vector<uint8> WriteMedium(const CXR_MediumDesc& _M)
{
	return WrittenBytes([&](CCFile* _pFile) { _M.Write(_pFile); });
}

// An error raised by Read passes through to the caller, whose medium can then be examined for
// changes.
void ReadMedium(CXR_MediumDesc& _M, std::vector<uint8> _lBytes)
{
	CCFile File;
	File.Open(_lBytes.data(), int(_lBytes.size()), int(_lBytes.size()));
	_M.Read(&File);
}

// A record under construction: 32-bit little-endian words put at given offsets.
class CRecord
{
public:
	std::vector<uint8> m_lBytes;
	// The 0xEE filler stands out: a word that a test forgets to set reads 0xEEEEEEEE instead of a
	// plausible zero.
	explicit CRecord(int _Size) : m_lBytes(_Size, 0xEE) {}
	// The four bytes from _Offset must lie inside the record. Returning the record itself lets the
	// calls be chained, and a later call overwrites an earlier one at the same offset.
	CRecord& U32(int _Offset, uint32 _v)
	{
		for (int i = 0; i < 4; i++)
			m_lBytes[_Offset + i] = uint8(_v >> (8 * i));
		return *this;
	}
	// Stores the float's bit pattern, not its value converted to an integer.
	CRecord& F32(int _Offset, fp32 _f) { return U32(_Offset, std::bit_cast<uint32>(_f)); }
};

// A medium whose every field holds its own value.
CXR_MediumDesc DistinctMedium()
{
	// With no value shared between fields, two fields swapped in Read or Write show up as a
	// mismatch. The integers also cover the sign bit (flags), a negative value (user 1) and the
	// largest int32 (user 2).
	CXR_MediumDesc M;
	M.m_CSGPriority = 2.5f;
	M.m_MediumFlags = int32(0x80000821);
	M.m_Density = 3.0f;
	M.m_Thickness = 4.0f;
	M.m_Color = CPixel32(0x11223344);
	M.m_Velocity = CVec3Dfp32(5.0f, 6.0f, 7.0f);
	M.m_RotationPivot = CVec3Dfp32(8.0f, 9.0f, 10.0f);
	M.m_RotationAxis = CVec3Dfp32(11.0f, 12.0f, 13.0f);
	M.m_Rotation = 14.0f;
	M.m_FogPlane = CPlane3Dfp32(CVec3Dfp32(15.0f, 16.0f, 17.0f), 18.0f);
	M.m_FogDensity = 19.0f;
	M.m_FogAttenuation = 0.25f;
	M.m_FogColor = CPixel32(0x55667788);
	M.m_FogResolution = 64;
	M.m_User1 = -2;
	M.m_User2 = 0x7fffffff;
	return M;
}
} // namespace

TEST(MediumDesc, WritesTheCurrentRecordByteForByte)
{
	// The record is 26 words of four bytes: the version first, then the fields without gaps. The
	// calls below set every word, so no filler is left in the golden bytes.
	CRecord R(104);
	R.U32(0, 0x0103).F32(4, 2.5f).U32(8, 0x80000821).F32(12, 3.0f).F32(16, 4.0f).U32(20, 0x11223344);
	R.F32(24, 5.0f).F32(28, 6.0f).F32(32, 7.0f).F32(36, 8.0f).F32(40, 9.0f).F32(44, 10.0f);
	R.F32(48, 11.0f).F32(52, 12.0f).F32(56, 13.0f).F32(60, 14.0f);
	R.F32(64, 15.0f).F32(68, 16.0f).F32(72, 17.0f).F32(76, 18.0f).F32(80, 19.0f).F32(84, 0.25f);
	R.U32(88, 0x55667788).U32(92, 64).U32(96, uint32(-2)).U32(100, 0x7fffffff);

	const CXR_MediumDesc M = DistinctMedium();
	EXPECT_EQ(WriteMedium(M), R.m_lBytes);

	CXR_MediumDesc Back;
	ReadMedium(Back, R.m_lBytes);
	EXPECT_TRUE(Back.Equal(M));
	// Writing again catches what Equal would let through, such as a slightly altered fog plane.
	EXPECT_EQ(WriteMedium(Back), R.m_lBytes);
}

TEST(MediumDesc, OlderRecordsKeepTheFieldsTheyLack)
{
	// 0x0102: no CSG priority; 0x0100: no fog resolution either.
	CRecord R2(100);
	// Without the priority word, every field sits four bytes earlier than in 0x0103, so the flags
	// are at 4 instead of 8. The y and z words of the three vectors keep the filler, which is why
	// only their x is checked below.
	R2.U32(0, 0x0102).U32(4, 0x20).F32(8, 3.0f).F32(12, 4.0f).U32(16, 0x11223344).F32(20, 5.0f).F32(32, 8.0f);
	R2.F32(44, 11.0f).F32(56, 14.0f).F32(60, 0.0f).F32(64, 0.0f).F32(68, 1.0f).F32(72, -64.0f).F32(76, 19.0f);
	R2.F32(80, 0.5f).U32(84, 0x55667788).U32(88, 32).U32(92, 7).U32(96, 9);
	CRecord R0(96);
	// The fog resolution at 88 is gone as well, so the two user words move up to 88 and 92 and the
	// record ends at 96.
	R0.U32(0, 0x0100).U32(4, 0x20).F32(8, 3.0f).F32(12, 4.0f).U32(16, 0x11223344).F32(20, 5.0f).F32(32, 8.0f);
	R0.F32(44, 11.0f).F32(56, 14.0f).F32(60, 0.0f).F32(64, 0.0f).F32(68, 1.0f).F32(72, -64.0f).F32(76, 19.0f);
	R0.F32(80, 0.5f).U32(84, 0x55667788).U32(88, 7).U32(92, 9);

	for (const CRecord* pR : {&R2, &R0})
	{
		CXR_MediumDesc M;
		ReadMedium(M, pR->m_lBytes);
		SCOPED_TRACE(pR->m_lBytes.size());
		// Neither record holds a priority, so this is the default of a fresh medium. The same goes
		// for the fog resolution of 128 in the 0x0100 case.
		EXPECT_EQ(M.m_CSGPriority, 0.0f);
		EXPECT_EQ(M.m_FogResolution, (pR == &R2) ? 32 : 128);
		EXPECT_EQ(M.m_MediumFlags, 0x20);
		EXPECT_EQ(M.m_Density, 3.0f);
		EXPECT_EQ(M.m_Thickness, 4.0f);
		EXPECT_EQ(M.m_Color.m_Pixel, 0x11223344u);
		EXPECT_EQ(M.m_Velocity.x, 5.0f);
		EXPECT_EQ(M.m_RotationPivot.x, 8.0f);
		EXPECT_EQ(M.m_RotationAxis.x, 11.0f);
		EXPECT_EQ(M.m_Rotation, 14.0f);
		EXPECT_EQ(M.m_FogPlane.n.z, 1.0f);
		EXPECT_EQ(M.m_FogPlane.d, -64.0f);
		EXPECT_EQ(M.m_FogDensity, 19.0f);
		EXPECT_EQ(M.m_FogAttenuation, 0.5f);
		EXPECT_EQ(M.m_FogColor.m_Pixel, 0x55667788u);
		EXPECT_EQ(M.m_User1, 7);
		EXPECT_EQ(M.m_User2, 9);
	}

	// Over a medium that has them, the missing fields stay as they were.
	CXR_MediumDesc M = DistinctMedium();
	// The missing fields are left alone, not reset to defaults: the 2.5 and 64 come from
	// DistinctMedium.
	ReadMedium(M, R0.m_lBytes);
	EXPECT_EQ(M.m_CSGPriority, 2.5f);
	EXPECT_EQ(M.m_FogResolution, 64);
}

TEST(MediumDesc, RefusedVersionsAndTruncationsChangeNothing)
{
	const CXR_MediumDesc Before = DistinctMedium();
	const std::vector<uint8> lBefore = WriteMedium(Before);
	for (uint32 Version : {0x0101u, 0x0104u, 0u, 0xffffffffu})
	{
		// The record has the full current size, so a refusal comes from the version word and not
		// from running out of data.
		CRecord R(104);
		R.U32(0, Version);
		CXR_MediumDesc M = Before;
		std::string Message;
		EXPECT_EQ(FunctionOf([&] { ReadMedium(M, R.m_lBytes); }, &Message), "::CXR_MediumDesc::Read");
		// The format pads to at least four hex digits and does not cut longer values: 0 gives
		// 0000, while 0xffffffff gives all eight digits.
		EXPECT_EQ(Message, std::string(CStr("Unsupported medium version (%.4x)", Version).Str()));
		EXPECT_EQ(WriteMedium(M), lBefore);
	}
	// The loop above builds its expected text with CStr; the literals here pin the wording without
	// depending on that formatting.
	EXPECT_EQ(MessageOf([&] {
		CXR_MediumDesc M;
		ReadMedium(M, CRecord(104).U32(0, 0x0101).m_lBytes);
	}),
		"Unsupported medium version (0101)");
	EXPECT_EQ(MessageOf([&] {
		CXR_MediumDesc M;
		ReadMedium(M, CRecord(104).U32(0, 0x0104).m_lBytes);
	}),
		"Unsupported medium version (0104)");

	// Every truncation of a record of each version raises and leaves the medium.
	for (const auto& [Version, Size] : {std::pair<uint32, int>(0x0103, 104), {0x0102, 100}, {0x0100, 96}})
	{
		CRecord R(Size);
		R.U32(0, Version);
		// Lengths 0 to 3 cut the version word itself; from 4 on the version is readable and the
		// fields are cut short.
		for (int Len = 0; Len < Size; Len++)
		{
			CXR_MediumDesc M = Before;
			std::vector<uint8> lCut(R.m_lBytes.begin(), R.m_lBytes.begin() + Len);
			EXPECT_NE(MessageOf([&] { ReadMedium(M, lCut); }), "") << Version << " " << Len;
			// Read must have the complete record before it changes the medium, even when only the
			// last byte is missing.
			EXPECT_EQ(WriteMedium(M), lBefore) << Version << " " << Len;
		}
		// The uncut record, filler and all, does change the medium. Without this check the loop
		// above would also pass if Read never stored anything.
		CXR_MediumDesc M = Before;
		ReadMedium(M, R.m_lBytes);
		EXPECT_FALSE(M.Equal(Before)) << Version;
	}
}

TEST(MediumDesc, TheSettersFillTheirColumns)
{
	struct
	{
		void (CXR_MediumDesc::*m_pfnSet)();
		// By the bit order of the flag names, 0x8220 is liquid, vis and navigation, and 0x8300 is
		// air, vis and navigation.
		int32 m_Flags;
		fp32 m_Density, m_Thickness;
		bool m_bFog; // sets the fog plane (1, 0, 0), fog density 1, attenuation 0, white fog
	} lCases[] = {
		{&CXR_MediumDesc::Clear, 0x1, 1.0f, 1.0f, false},
		{&CXR_MediumDesc::SetSolid, 0x1, 1.0f, 1.0f, false},
		{&CXR_MediumDesc::SetLiquid, 0x8220, 1.0f, 0.1f, false},
		{&CXR_MediumDesc::SetAir, 0x8300, 0.001f, 0.02f, true},
	};
	for (const auto& c : lCases)
	{
		// Starting from distinct values shows both what a setter writes and what it leaves alone.
		CXR_MediumDesc M = DistinctMedium();
		(M.*c.m_pfnSet)();
		SCOPED_TRACE(c.m_Flags);
		EXPECT_EQ(M.m_MediumFlags, c.m_Flags);
		EXPECT_EQ(M.m_Density, c.m_Density);
		EXPECT_EQ(M.m_Thickness, c.m_Thickness);
		EXPECT_EQ(M.m_Color.m_Pixel, 0xffffffffu);
		EXPECT_EQ(M.m_Velocity, CVec3Dfp32(0, 0, 0));
		EXPECT_EQ(M.m_RotationPivot, CVec3Dfp32(0, 0, 0));
		EXPECT_EQ(M.m_RotationAxis, CVec3Dfp32(0, 0, 0));
		EXPECT_EQ(M.m_Rotation, 0.0f);
		EXPECT_EQ(M.m_User1, 0);
		EXPECT_EQ(M.m_User2, 0);
		// Only Clear resets the priority and the fog resolution; the other three setters keep the
		// 2.5 and 64 they found.
		const bool bClear = (c.m_pfnSet == &CXR_MediumDesc::Clear);
		EXPECT_EQ(M.m_CSGPriority, bClear ? 0.0f : 2.5f);
		EXPECT_EQ(M.m_FogResolution, bClear ? 128 : 64);
		if (bClear || c.m_bFog)
		{
			// Clear and SetAir write the same fog values except for the plane normal, which is
			// zero after Clear and (1, 0, 0) after SetAir.
			EXPECT_EQ(M.m_FogPlane.n, CVec3Dfp32(c.m_bFog ? 1.0f : 0.0f, 0, 0));
			EXPECT_EQ(M.m_FogPlane.d, 0.0f);
			EXPECT_EQ(M.m_FogDensity, 1.0f);
			EXPECT_EQ(M.m_FogAttenuation, 0.0f);
			EXPECT_EQ(M.m_FogColor.m_Pixel, 0xffffffffu);
		}
		else
		{
			// SetSolid and SetLiquid do not touch the fog, so the values of DistinctMedium remain.
			EXPECT_EQ(M.m_FogPlane.n, CVec3Dfp32(15.0f, 16.0f, 17.0f));
			EXPECT_EQ(M.m_FogDensity, 19.0f);
			EXPECT_EQ(M.m_FogColor.m_Pixel, 0x55667788u);
		}
	}

	// This constructor takes flags, density, thickness and velocity; whatever it is not given must
	// match a default medium.
	const CXR_MediumDesc V(0x20, 2.0f, 3.0f, CVec3Dfp32(1.0f, 2.0f, 3.0f));
	CXR_MediumDesc Expected;
	Expected.m_MediumFlags = 0x20;
	Expected.m_Density = 2.0f;
	Expected.m_Thickness = 3.0f;
	Expected.m_Velocity = CVec3Dfp32(1.0f, 2.0f, 3.0f);
	EXPECT_TRUE(V.Equal(Expected));
}

TEST(MediumDesc, CompareRanksTheFlagsThenThePriority)
{
	auto Medium = [](int32 _Flags, fp32 _Priority) {
		CXR_MediumDesc M;
		M.m_MediumFlags = _Flags;
		M.m_CSGPriority = _Priority;
		return M;
	};
	// A quiet NaN is neither less nor greater than 1, so two mediums of equal rank compare as 0
	// when one priority is NaN.
	const fp32 NaN = std::bit_cast<fp32>(0x7fc00000u);
	// The lowest rank bit set decides, and a lower bit outranks a higher one. Liquid with vis
	// therefore ties with liquid with air: both rank as liquid. The priority counts only on a tie,
	// so in the last case physsolid wins although the other side has priority 5.
	const struct
	{
		int32 m_a;
		fp32 m_Pa;
		int32 m_b;
		fp32 m_Pb;
		int m_Expected;
	} lCases[] = {
		{XW_MEDIUM_SOLID, 0, XW_MEDIUM_AIR, 0, 1},
		{XW_MEDIUM_AIR, 0, XW_MEDIUM_SOLID, 0, -1},
		{XW_MEDIUM_FOG, 0, XW_MEDIUM_SOLID, 0, 1}, // no rank bit outranks all
		{XW_MEDIUM_LIQUID, 2, XW_MEDIUM_LIQUID, 1, 1},
		{XW_MEDIUM_LIQUID, 1, XW_MEDIUM_LIQUID, 2, -1},
		{XW_MEDIUM_LIQUID | XW_MEDIUM_VIS, 1, XW_MEDIUM_LIQUID | XW_MEDIUM_AIR, 1, 0},
		{XW_MEDIUM_LIQUID, NaN, XW_MEDIUM_LIQUID, 1, 0},
		{XW_MEDIUM_PHYSSOLID | XW_MEDIUM_AIR, 0, XW_MEDIUM_PLAYERSOLID, 5, 1},
	};
	for (const auto& c : lCases)
		EXPECT_EQ(Medium(c.m_a, c.m_Pa).Compare(Medium(c.m_b, c.m_Pb)), c.m_Expected) << c.m_a << " " << c.m_b;
	// Air (0x100) ranks below the next lower bit, 0x80.
	EXPECT_EQ(CXR_MediumDesc::CompareFlags(0x100, 0x80), -1);
	// Vis and dualsided are not rank bits, so both sides count as having none and tie.
	EXPECT_EQ(CXR_MediumDesc::CompareFlags(0x200, 0x400), 0);
}

TEST(MediumDesc, EqualAllowsOnlyTheFogPlaneToDiffer)
{
	const CXR_MediumDesc A = DistinctMedium();
	CXR_MediumDesc B = A;
	// Offsets of 0.0005 in the normal and the distance pass. The next step brings the normal's y
	// to about 0.0015 off, which fails, so the tolerance lies between the two.
	B.m_FogPlane.n.y += 0.0005f;
	B.m_FogPlane.d += 0.0005f;
	EXPECT_TRUE(A.Equal(B));
	B.m_FogPlane.n.y += 0.001f;
	EXPECT_FALSE(A.Equal(B));

	// Each entry changes one field. Density moves by the smallest possible float step, which shows
	// an exact comparison. User 2 is lowered because it already holds the largest int32, and
	// adding 1 would overflow. The final entry moves the plane distance beyond its tolerance.
	const std::vector<void (*)(CXR_MediumDesc&)> lChanges = {
		[](CXR_MediumDesc& _M) { _M.m_Density = std::nextafter(_M.m_Density, 10.0f); },
		[](CXR_MediumDesc& _M) { _M.m_CSGPriority += 1.0f; },
		[](CXR_MediumDesc& _M) { _M.m_MediumFlags ^= 0x1000; },
		[](CXR_MediumDesc& _M) { _M.m_Thickness += 1.0f; },
		[](CXR_MediumDesc& _M) { _M.m_Color = CPixel32(0); },
		[](CXR_MediumDesc& _M) { _M.m_Velocity.z += 1.0f; },
		[](CXR_MediumDesc& _M) { _M.m_RotationPivot.y += 1.0f; },
		[](CXR_MediumDesc& _M) { _M.m_RotationAxis.x += 1.0f; },
		[](CXR_MediumDesc& _M) { _M.m_Rotation += 1.0f; },
		[](CXR_MediumDesc& _M) { _M.m_FogAttenuation += 1.0f; },
		[](CXR_MediumDesc& _M) { _M.m_FogDensity += 1.0f; },
		[](CXR_MediumDesc& _M) { _M.m_FogColor = CPixel32(0); },
		[](CXR_MediumDesc& _M) { _M.m_FogResolution += 1; },
		[](CXR_MediumDesc& _M) { _M.m_User1 += 1; },
		[](CXR_MediumDesc& _M) { _M.m_User2 -= 1; },
		[](CXR_MediumDesc& _M) { _M.m_FogPlane.d += 0.002f; },
	};
	for (size_t i = 0; i < lChanges.size(); i++)
	{
		// A fresh copy each time keeps one change from hiding the effect of the next.
		CXR_MediumDesc C = A;
		lChanges[i](C);
		EXPECT_FALSE(A.Equal(C)) << i;
	}
}

TEST(MediumDesc, KeysSetTheirFields)
{
	auto Parse = [](CXR_MediumDesc& _M, const char* _pKey, const char* _pValue) {
		return _M.ParseKey(CStr(_pKey), CStr(_pValue));
	};
	// One medium is used throughout, so each flags check also shows that the previous value was
	// replaced.
	CXR_MediumDesc M;
	EXPECT_TRUE(Parse(M, "MEDIUM_FLAGS", "0x8300"));
	EXPECT_EQ(M.m_MediumFlags, 0x8300);
	// The key matches in lower case too, and a plus sign separates names: solid is 0x1 and vis is
	// 0x200.
	EXPECT_TRUE(Parse(M, "medium_flags", "solid+vis"));
	EXPECT_EQ(M.m_MediumFlags, 0x201); // replaced, not OR-ed
	EXPECT_TRUE(Parse(M, "MEDIUM_FLAGS", "010"));
	EXPECT_EQ(M.m_MediumFlags, 8); // octal through the integer branch
	EXPECT_TRUE(Parse(M, "MEDIUM_FLAGS", "-1"));
	EXPECT_EQ(M.m_MediumFlags, -1); // flag translation reads the number
	EXPECT_TRUE(Parse(M, "MEDIUM_FLAGS", "-air"));
	EXPECT_EQ(M.m_MediumFlags, 0); // not a number, not a name

	// Every flag name, alone, sets its own bit.
	const char* lNames[23] = {"solid", "physsolid", "playersolid", "glass", "camerasolid", "liquid", "$$$", "rain", "air",
		"vis", "dualsided", "fog", "litfog", "invisible", "clipfog", "navigation", "addfog", "fognotess", "sky",
		"navgridflags", "nomerge", "nostructuremerge", "depthfog"};
	// A name's place in the list is its bit number: solid at 0 gives 1, and depthfog at 22 gives
	// 0x400000. Inserting a name would therefore shift the bits of all names after it.
	for (int i = 0; i < 23; i++)
	{
		EXPECT_TRUE(Parse(M, "MEDIUM_FLAGS", lNames[i]));
		EXPECT_EQ(M.m_MediumFlags, 1 << i) << lNames[i];
		EXPECT_STREQ(g_lpXW_MediumFlagNames[i], lNames[i]);
	}
	// The null entry marks the end of the name table.
	EXPECT_EQ(g_lpXW_MediumFlagNames[23], nullptr);
	// Commas and spaces also separate names, and upper case is accepted.
	EXPECT_TRUE(Parse(M, "MEDIUM_FLAGS", "liquid, FOG navigation"));
	EXPECT_EQ(M.m_MediumFlags, XW_MEDIUM_LIQUID | XW_MEDIUM_FOG | XW_MEDIUM_NAVIGATION);

	EXPECT_TRUE(Parse(M, "MEDIUM_CSGPRIORITY", "2.5"));
	EXPECT_TRUE(Parse(M, "MEDIUM_DENSITY", "0.25"));
	// The return value says that the key was recognised, not that the value made sense: junk still
	// gives true and stores 0.
	EXPECT_TRUE(Parse(M, "MEDIUM_THICKNESS", "junk"));
	EXPECT_TRUE(Parse(M, "MEDIUM_COLOR", "0x80FF0000"));
	EXPECT_TRUE(Parse(M, "MEDIUM_VELOCITY", "1 2 3"));
	EXPECT_TRUE(Parse(M, "MEDIUM_ROTPIVOT", "4,5,6"));
	EXPECT_TRUE(Parse(M, "MEDIUM_ROTAXIS", "0 0 1"));
	EXPECT_TRUE(Parse(M, "MEDIUM_ROTATION", "90"));
	EXPECT_TRUE(Parse(M, "MEDIUM_FOGPLANE", "0,0,1,0,0,64"));
	EXPECT_TRUE(Parse(M, "MEDIUM_FOGDENSITY", "3"));
	EXPECT_TRUE(Parse(M, "MEDIUM_FOGCOLOR", "10 20 30"));
	EXPECT_TRUE(Parse(M, "MEDIUM_FOGRESOLUTION", "63.9"));
	EXPECT_TRUE(Parse(M, "MEDIUM_USER1", "0x10"));
	EXPECT_TRUE(Parse(M, "MEDIUM_USER2", "-7"));
	EXPECT_EQ(M.m_CSGPriority, 2.5f);
	EXPECT_EQ(M.m_Density, 0.25f);
	EXPECT_EQ(M.m_Thickness, 0.0f);
	EXPECT_EQ(M.m_Color.m_Pixel, 0x80FF0000u);
	EXPECT_EQ(M.m_Velocity, CVec3Dfp32(1, 2, 3));
	EXPECT_EQ(M.m_RotationPivot, CVec3Dfp32(4, 5, 6));
	EXPECT_EQ(M.m_RotationAxis, CVec3Dfp32(0, 0, 1));
	EXPECT_EQ(M.m_Rotation, 90.0f);
	EXPECT_EQ(M.m_FogPlane.n, CVec3Dfp32(0, 0, 1));
	// The key holds a normal and a point on the plane. The distance is minus their dot product:
	// normal (0, 0, 1) and point (0, 0, 64) give -64.
	EXPECT_EQ(M.m_FogPlane.d, -64.0f);
	EXPECT_EQ(M.m_FogDensity, 3.0f);
	// Three decimal components fill red, green and blue (10, 20, 30 are 0A, 14, 1E), and alpha
	// becomes 0xFF. The single hex number given for MEDIUM_COLOR sets its own alpha.
	EXPECT_EQ(M.m_FogColor.m_Pixel, 0xFF0A141Eu);
	EXPECT_EQ(M.m_FogResolution, 63);
	EXPECT_EQ(M.m_User1, 16);
	EXPECT_EQ(M.m_User2, -7);

	// The value is stored as its reciprocal, so 4 becomes 0.25. Zero is kept as 0 and not divided
	// into infinity.
	EXPECT_TRUE(Parse(M, "MEDIUM_FOGATTENUATION", "4"));
	EXPECT_EQ(M.m_FogAttenuation, 0.25f);
	EXPECT_TRUE(Parse(M, "MEDIUM_FOGATTENUATION", "0"));
	EXPECT_EQ(M.m_FogAttenuation, 0.0f);
	// The fraction is dropped towards zero, so -2.7 gives -2 and not -3. A number too large for an
	// int32 is held at its maximum, as 1e30 shows.
	EXPECT_TRUE(Parse(M, "MEDIUM_FOGRESOLUTION", "-2.7"));
	EXPECT_EQ(M.m_FogResolution, -2);
	EXPECT_TRUE(Parse(M, "MEDIUM_FOGRESOLUTION", "1e30"));
	EXPECT_EQ(M.m_FogResolution, 0x7fffffff);

	// A key outside the sixteen changes nothing.
	const std::vector<uint8> lBefore = WriteMedium(M);
	// These try a bare prefix, a key one letter short, one letter long, one without the prefix and
	// an empty one, so the whole key has to match.
	for (const char* pKey : {"MEDIUM_", "MEDIUM_FLAG", "MEDIUM_FLAGSX", "FLAGS", ""})
		EXPECT_FALSE(Parse(M, pKey, "1")) << pKey;
	EXPECT_EQ(WriteMedium(M), lBefore);
}
