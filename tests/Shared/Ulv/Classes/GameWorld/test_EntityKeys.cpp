// Entity-key helpers: placements read and written through ORIGIN, ANGLE, ANGLES and
// ROTATION, whole entity trees moved, and entities flattened into the spawn list.
#include "WEntityKeys.h"

#include "MRTC_Str.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
spCRegistry Entity(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	for (const auto& Key : _lKeys)
		spReg->AddKey(Key.first, Key.second);
	return spReg;
}

std::string Value(const CRegistry* _pReg, const char* _pKey)
{
	const CRegistry* pKey = _pReg->FindChild(_pKey);
	return pKey ? std::string(pKey->GetThisValue().Str() ? pKey->GetThisValue().Str() : "") : std::string("<none>");
}

// Compares as many rows as are given, and columns 0 to 2 of each. Three rows check the rotation
// alone; a fourth adds the translation in row 3.
void ExpectRows(const CMat4Dfp32& _M, std::initializer_list<CVec3Dfp32> _lRows)
{
	int r = 0;
	for (const CVec3Dfp32& Row : _lRows)
	{
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(_M.k[r][c], Row[c], 1e-5f) << "row " << r << " col " << c;
		r++;
	}
}

TEST(EntityKeys, PlacementKeysAndTheirPriority)
{
	// Without any placement key the result is the identity.
	ExpectRows(Entity_GetPosition(Entity({{"CLASSNAME", "light"}})),
		{CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), CVec3Dfp32(0, 0, 1), CVec3Dfp32(0, 0, 0)});
	// ANGLE wins over both other rotation keys. Its 90 degrees turn about Z, which takes the X row
	// to (0, 1, 0) and the Y row to (-1, 0, 0). ORIGIN fills row 3 independently of them.
	ExpectRows(Entity_GetPosition(Entity({{"ANGLE", "90"}, {"ANGLES", "45 0 0"}, {"ROTATION", "0 0 30"}, {"ORIGIN", "1 2 3"}})),
		{CVec3Dfp32(0, 1, 0), CVec3Dfp32(-1, 0, 0), CVec3Dfp32(0, 0, 1), CVec3Dfp32(1, 2, 3)});
	// ANGLES over ROTATION; the turns are about X, then Y, then Z.
	CMat4Dfp32 Want;
	Want.Unit();
	// M_x_RotX takes whole turns while the keys hold degrees, so 0.25 stands against 90, and 0.1,
	// 0.2 and 0.3 below against 36, 72 and 108.
	Want.M_x_RotX(0.25f);
	ExpectRows(Entity_GetPosition(Entity({{"ANGLES", "90,0,0"}, {"ROTATION", "0,0,30"}})),
		{Want.GetRow(0), Want.GetRow(1), Want.GetRow(2)});
	Want.Unit();
	Want.M_x_RotX(0.1f);
	Want.M_x_RotY(0.2f);
	Want.M_x_RotZ(0.3f);
	ExpectRows(Entity_GetPosition(Entity({{"ROTATION", "36,72,108"}})), {Want.GetRow(0), Want.GetRow(1), Want.GetRow(2)});
}

TEST(EntityKeys, SetPositionWritesOriginAndRotationThatReadBack)
{
	spCRegistry spEnt = Entity({{"ANGLE", "10"}, {"ANGLES", "1 2 3"}, {"CLASSNAME", "x"}});
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, CVec3Dfp32(16, 0, -8));
	// ANGLE and ANGLES have to go, because they outrank ROTATION on reading and would hide the
	// rotation just written.
	Entity_SetPosition(spEnt, Mat);
	EXPECT_EQ(Value(spEnt, "ORIGIN"), "16,0,-8");
	EXPECT_EQ(Value(spEnt, "ROTATION"), "0,0,0");
	EXPECT_EQ(Value(spEnt, "ANGLE"), "<none>");
	EXPECT_EQ(Value(spEnt, "ANGLES"), "<none>");

	CMat4Dfp32 Turned;
	Turned.Unit();
	Turned.M_x_RotX(0.05f);
	Turned.M_x_RotY(-0.1f);
	Turned.M_x_RotZ(0.2f);
	Turned.SetRow(3, CVec3Dfp32(1.5f, -2, 0.25f));
	Entity_SetPosition(spEnt, Turned);
	// The matrix passes through key text and back, so this also checks that the text keeps enough
	// digits for the 1e-5 tolerance of ExpectRows.
	const CMat4Dfp32 Back = Entity_GetPosition(spEnt);
	ExpectRows(Back, {Turned.GetRow(0), Turned.GetRow(1), Turned.GetRow(2), Turned.GetRow(3)});
}

TEST(EntityKeys, TransformMovesOnlySubEntities)
{
	spCRegistry spEnt = Entity({{"CLASSNAME", "group"}, {"ORIGIN", "1 0 0"}});
	spEnt->AddKey("SUB", "");
	spEnt->FindChild("SUB")->AddKey("CLASSNAME", "light");
	spEnt->FindChild("SUB")->AddKey("ORIGIN", "0 5 0");
	// NOTE has an ORIGIN but no CLASSNAME, so it does not count as an entity. Its text stays
	// exactly as written, spaces included.
	spEnt->AddKey("NOTE", "");
	spEnt->FindChild("NOTE")->AddKey("ORIGIN", "7 7 7");
	CMat4Dfp32 Move;
	Move.Unit();
	Move.SetRow(3, CVec3Dfp32(10, 0, 0));
	// Parent and sub-entity get the same move, each applied to its own ORIGIN: 1 + 10 = 11 for the
	// group, 0 + 10 = 10 for SUB.
	Entity_Transform_r(spEnt, Move);
	EXPECT_EQ(Value(spEnt, "ORIGIN"), "11,0,0");
	EXPECT_EQ(Value(spEnt->FindChild("SUB"), "ORIGIN"), "10,5,0");
	EXPECT_EQ(Value(spEnt->FindChild("NOTE"), "ORIGIN"), "7 7 7");
}

TEST(EntityKeys, FlatteningListsSubEntitiesFirstAndTheTopLast)
{
	spCRegistry spEnt = Entity({{"CLASSNAME", "top"}, {"ORIGIN", "100 0 0"}});
	spEnt->AddKey("OBJECT1", "");
	spEnt->FindChild("OBJECT1")->AddKey("CLASSNAME", "part");
	spEnt->FindChild("OBJECT1")->AddKey("ORIGIN", "0 1 0");
	spEnt->AddKey("CHILD", "");
	spEnt->FindChild("CHILD")->AddKey("CLASSNAME", "other");
	// Taken before flattening: if OBJECT1 were removed from the input and not from a copy, the
	// count at the end would differ.
	const int nChildren = spEnt->GetNumChildren();
	TList_Vector<spCRegistry> lspOut;
	Entity_EvalTemplate_r(nullptr, spEnt, lspOut);
	ASSERT_EQ(lspOut.Len(), 4);
	// OBJECT1 placed and expanded, CHILD placed, OBJECT1 as it stands, then the top
	// without OBJECT1.
	EXPECT_EQ(Value(lspOut[0], "CLASSNAME"), "part");
	EXPECT_EQ(Value(lspOut[0], "ORIGIN"), "100,1,0");
	EXPECT_EQ(Value(lspOut[1], "CLASSNAME"), "other");
	// CHILD has no ORIGIN of its own, so it ends up at the top entity's 100,0,0.
	EXPECT_EQ(Value(lspOut[1], "ORIGIN"), "100,0,0");
	EXPECT_EQ(Value(lspOut[2], "CLASSNAME"), "part");
	EXPECT_EQ(Value(lspOut[2], "ORIGIN"), "0 1 0");
	EXPECT_EQ(Value(lspOut[3], "CLASSNAME"), "top");
	EXPECT_EQ(lspOut[3]->FindChild("OBJECT1"), nullptr);
	EXPECT_NE(lspOut[3]->FindChild("CHILD"), nullptr);
	EXPECT_EQ(spEnt->GetNumChildren(), nChildren); // the input stays as it was
}

// Zeros may be dropped behind a decimal point only. The last case has no decimals, and cutting its
// zero would turn 10 into 1.
TEST(EntityKeys, FloatTextDropsTrailingZeros)
{
	EXPECT_STREQ(MRTC_FloatToStr(1.5, 3).Str(), "1.5");
	EXPECT_STREQ(MRTC_FloatToStr(2.0, 3).Str(), "2");
	EXPECT_STREQ(MRTC_FloatToStr(10.0, 0).Str(), "10");
}
} // namespace
