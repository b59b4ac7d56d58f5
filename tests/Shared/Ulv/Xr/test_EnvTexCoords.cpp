// Sphere-map coordinates: the plain and matrix mappings, and exactly the listed (or the
// first n) vertices written for every count from 0 to 9.
#include "XREnvTexCoords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
const CVec2Dfp32 g_Untouched(-7.0f, -7.0f);

std::vector<CVec3Dfp32> Normals(int _n)
{
	std::vector<CVec3Dfp32> l;
	for (int i = 0; i < _n; i++)
		l.push_back(CVec3Dfp32(0.1f * fp32(i) - 0.5f, 0.3f - 0.07f * fp32(i), 0.2f));
	return l;
}
} // namespace

TEST(EnvTexCoords, PlainAndMatrixMappings)
{
	const CVec3Dfp32 lN[3] = {CVec3Dfp32(0, 0, 1), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)};
	CVec2Dfp32 lOut[3];
	EXPECT_EQ(XR_GenEnvTexCoords(nullptr, 3, nullptr, lN, lOut), lOut);
	const fp32 lExpected[3][2] = {{0.5f, 0.5f}, {1.0f, 0.5f}, {0.5f, 0.0f}};
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(lOut[i].x, lExpected[i][0]) << i;
		EXPECT_EQ(lOut[i].y, lExpected[i][1]) << i;
	}

	// The identity gives the plain mapping; a quarter turn about z maps x to y.
	const std::vector<CVec3Dfp32> lMany = Normals(9);
	std::vector<CVec2Dfp32> lPlain(9), lIdentity(9), lTurned(9);
	CMat4Dfp32 M;
	M.Unit();
	XR_GenEnvTexCoords(nullptr, 9, nullptr, lMany.data(), lPlain.data());
	XR_GenEnvTexCoords(&M, 9, nullptr, lMany.data(), lIdentity.data());
	for (int i = 0; i < 9; i++)
	{
		EXPECT_EQ(lPlain[i].x, lIdentity[i].x) << i;
		EXPECT_EQ(lPlain[i].y, lIdentity[i].y) << i;
	}
	M.k[0][0] = 0;
	M.k[0][1] = 1;
	M.k[1][0] = -1;
	M.k[1][1] = 0;
	M.k[3][0] = 100; // the translation is not used
	XR_GenEnvTexCoords(&M, 9, nullptr, lMany.data(), lTurned.data());
	for (int i = 0; i < 9; i++)
	{
		EXPECT_FLOAT_EQ(lTurned[i].x, 0.5f - 0.5f * lMany[i].y) << i;
		EXPECT_FLOAT_EQ(lTurned[i].y, 0.5f - 0.5f * lMany[i].x) << i;
	}
}

TEST(EnvTexCoords, WritesExactlyTheVerticesAsked)
{
	const std::vector<CVec3Dfp32> lN = Normals(12);
	for (int n = 0; n <= 9; n++)
	{
		std::vector<CVec2Dfp32> lOut(12, g_Untouched);
		XR_GenEnvTexCoords(nullptr, n, nullptr, lN.data(), lOut.data());
		for (int i = 0; i < 12; i++)
			EXPECT_EQ(lOut[i].x == g_Untouched.x, i >= n) << n << " " << i;

		// Listed vertices, out of order and spread over the array.
		std::vector<uint16> liV;
		for (int k = 0; k < n; k++)
			liV.push_back(uint16((k * 5 + 3) % 11));
		std::vector<CVec2Dfp32> lListed(12, g_Untouched);
		XR_GenEnvTexCoords(nullptr, n, liV.data(), lN.data(), lListed.data());
		for (int i = 0; i < 12; i++)
		{
			const bool bListed = std::find(liV.begin(), liV.end(), uint16(i)) != liV.end();
			EXPECT_EQ(lListed[i].x != g_Untouched.x, bListed) << n << " " << i;
			if (bListed)
			{
				EXPECT_EQ(lListed[i].y, 0.5f - lN[i].y * 0.5f);
			}
		}
	}
}
