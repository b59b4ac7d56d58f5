// Physics primitives and states, the object message, core data and client copies:
// defaults, step sizes, the description and dump texts, the visibility box and both
// saved forms as golden bytes, read back.
#include "WObjTestSupport.h"

#include "WrittenBytes.h"

#include <cmath>
#include <cstring>

using namespace NWorldTest;
using NTestSupport::CByteBuilder;
using NTestSupport::MessageOf;
using NTestSupport::WrittenBytes;

namespace
{
// Reads _lBytes through a memory file with _Read(CCFile*).
template <class F>
void ReadBytes(const std::vector<uint8>& _lBytes, F _Read)
{
	TList_Vector<uint8> l;
	l.SetLen(int(_lBytes.size()));
	// The truncation tests pass an empty vector, whose data pointer may be null; memcpy must not
	// be called with it.
	if (!_lBytes.empty())
		memcpy(l.GetBasePtr(), _lBytes.data(), _lBytes.size());
	CCFile File;
	File.Open(l, FILEMODE_READ | FILEMODE_BINARY);
	// The file is a local of this function, so _Read must not keep the pointer.
	_Read(&File);
}

// Compares without a tolerance, so it suits matrices that were set to identity, not ones that were
// calculated.
void ExpectIdentity(const CMat4Dfp32& _Mat)
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			EXPECT_EQ(_Mat.k[r][c], (r == c) ? 1.0f : 0.0f) << r << "," << c;
}

CWO_PhysicsState BoxState()
{
	CWO_PhysicsState State;
	CWO_PhysicsPrim Prim;
	Prim.Create(OBJECT_PRIMTYPE_BOX, 0, CVec3Dfp32(16, 16, 32), CVec3Dfp32(0, 0, 32));
	// Adding the primitive also sets the step size: it falls from the default 32 to 16, the value
	// BoxBody expects at its end.
	State.AddPhysicsPrim(Prim);
	State.m_PhysFlags = OBJECT_PHYSFLAGS_ROTATION;
	State.m_ObjectFlags = OBJECT_FLAGS_PHYSOBJECT;
	State.m_ObjectIntersectFlags = OBJECT_FLAGS_CHARACTER | OBJECT_FLAGS_PHYSMODEL;
	return State;
}

// The bytes of BoxState after its model: type, sizes, offsets, the flags and the step.
CByteBuilder& BoxBody(CByteBuilder& _b)
{
	// Sizes take one byte each, offsets and flag words two. The 11 is the default medium flags and
	// 0xFFFF is the exclude index -1.
	return _b.U8(6).U8(16).U8(16).U8(32).U16(0).U16(0).U16(32).U16(1).U16(11).U16(0xFFFF).U16(4).U16(0x22).F32(16.0f);
}
} // namespace

// ---------------------------------------------------------------------------------
// Physics state
// ---------------------------------------------------------------------------------
TEST(PhysicsState, DefaultsAndDescription)
{
	CWO_PhysicsState State;
	// The primitive part of the text appears only when the state has one. The object flags start
	// as 0080, the static flag.
	EXPECT_EQ(State.GetString(), CStr("Flg 0000, MFlg 0000000b, Excl -1, ObjFlg 0080, 0000, MSD 32.000000"));
	EXPECT_EQ(BoxState().GetString(),
		CStr("Flg 0001, MFlg 0000000b, Excl -1, ObjFlg 0004, 0022, MSD 16.000000, PRIM: PT 6, iModel 0, Dim 16,16,32, "
			 "Ofs (0.000,0.000,32.000)"));
	// The assignment first brings the state back to one primitive; the second one is then refused,
	// so a state holds one at most.
	EXPECT_EQ(MessageOf([&] { State = BoxState(), State.AddPhysicsPrim(State.m_Prim[0]); }), "Too many primitives.");
}

TEST(PhysicsState, StepSizeFollowsThePrimitive)
{
	struct SCase
	{
		int m_Type;
		CVec3Dfp32 m_Dim;
		fp32 m_Step;
	};
	// Sphere and box steps follow the size within limits: size 0 gives 1, 4 gives 4, and 40 or 100
	// gives 32. A point and a physics model have fixed steps.
	const SCase lCases[] = {
		{OBJECT_PRIMTYPE_SPHERE, CVec3Dfp32(0, 0, 0), 1.0f},
		{OBJECT_PRIMTYPE_SPHERE, CVec3Dfp32(100, 0, 0), 32.0f},
		{OBJECT_PRIMTYPE_BOX, CVec3Dfp32(40, 50, 60), 32.0f},
		{OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 50, 60), 4.0f},
		{OBJECT_PRIMTYPE_POINT, CVec3Dfp32(0, 0, 0), 10000.0f},
		{OBJECT_PRIMTYPE_PHYSMODEL, CVec3Dfp32(0, 0, 0), 8.0f},
	};
	for (const SCase& Case : lCases)
	{
		// This constructor adds the primitive itself, which is why the count is 1 without a call
		// to AddPhysicsPrim.
		CWO_PhysicsState State(Case.m_Type, 0, 11, Case.m_Dim, 0, 0, 0);
		EXPECT_EQ(State.m_MoveSubdivisionSize, Case.m_Step) << Case.m_Type;
		EXPECT_EQ(State.m_nPrim, 1);
	}
}

TEST(PhysicsState, CreateWarnsAndTruncatesOversizedValues)
{
	NTestSupport::CConsoleScope Con;
	CWO_PhysicsPrim Prim;
	Prim.Create(OBJECT_PRIMTYPE_SPHERE, 0, CVec3Dfp32(300, 10, 10), CVec3Dfp32(0, 0, 0));
	// Sizes are stored in one byte: 300 - 256 = 44. The warning does not stop the value from being
	// stored.
	EXPECT_EQ(Prim.m_Dim[0], 44);
	// Must stop the test here, since back() on an empty list is undefined.
	ASSERT_FALSE(Con.m_lLines.empty());
	EXPECT_EQ(Con.m_lLines.back(), "\xA7"
								   "cf80WARNING (CWO_PhysicsPrim::-): Invalid dim/offset (300.000,10.000,10.000), "
								   "(0.000,0.000,0.000)");
	const size_t n = Con.m_lLines.size();
	// The largest values that fit, 255 for a size and 32767 either way for an offset, pass without
	// a new line.
	Prim.Create(OBJECT_PRIMTYPE_BOX, 0, CVec3Dfp32(255, 1, 1), CVec3Dfp32(-32767, 0, 32767));
	EXPECT_EQ(Con.m_lLines.size(), n);
	Prim.Create(OBJECT_PRIMTYPE_BOX, 0, CVec3Dfp32(1, 1, 1), CVec3Dfp32(40000, 0, 0));
	EXPECT_EQ(Con.m_lLines.size(), n + 1);
}

TEST(PhysicsState, AssigningAnEmptyStateKeepsThePrimitiveBytes)
{
	CWO_PhysicsState Target = BoxState();
	CWO_PhysicsState Empty;
	// The primitive is changed while the count stays 0, so a copy that ignored the count would be
	// seen as a sphere in the target.
	Empty.m_Prim[0].m_PrimType = OBJECT_PRIMTYPE_SPHERE;
	Target = Empty;
	EXPECT_EQ(Target.m_nPrim, 0);
	// Assignment copies only as many primitives as the source counts. With a count of 0 the old
	// bytes stay, and they mean nothing until the count is raised.
	EXPECT_EQ(Target.m_Prim[0].m_PrimType, OBJECT_PRIMTYPE_BOX);
	EXPECT_EQ(Target.m_Prim[0].m_Dim[2], 32);
	// The flags and the step size are copied whatever the count is.
	EXPECT_EQ(Target.m_ObjectFlags, OBJECT_FLAGS_STATIC);
	EXPECT_EQ(Target.m_MoveSubdivisionSize, 32.0f);
}

TEST(PhysicsState, ComparisonsSeeEveryField)
{
	// Primitives: each of model, type, the three sizes and the three offsets.
	CWO_PhysicsPrim Base;
	Base.Create(OBJECT_PRIMTYPE_BOX, 3, CVec3Dfp32(4, 5, 6), CVec3Dfp32(7, 8, 9));
	EXPECT_FALSE(Base.Differs(Base));
	// One field is changed in each round: 0 is the model, 1 the type, 2 to 4 the sizes and 5 to 7
	// the offsets.
	for (int Field = 0; Field < 8; Field++)
	{
		CWO_PhysicsPrim Other = Base;
		switch (Field)
		{
		case 0: Other.m_iPhysModel = 4; break;
		case 1: Other.m_PrimType = OBJECT_PRIMTYPE_SPHERE; break;
		case 2:
		case 3:
		case 4: Other.m_Dim[Field - 2]++; break;
		default: Other.m_Offset[Field - 5]++; break;
		}
		// Checked both ways round, so the result may not depend on which side holds the change.
		EXPECT_TRUE(Base.Differs(Other)) << Field;
		EXPECT_TRUE(Other.Differs(Base)) << Field;
	}
	// Headers: each of the count and the five flag words, not the step size.
	const CWO_PhysicsState State = BoxState();
	EXPECT_FALSE(State.HeaderDiffers(State));
	for (int Field = 0; Field < 7; Field++)
	{
		CWO_PhysicsState Other = State;
		switch (Field)
		{
		case 0: Other.m_nPrim = 0; break;
		case 1: Other.m_PhysFlags ^= 0x10; break;
		case 2: Other.m_MediumFlags ^= 0x10; break;
		case 3: Other.m_iExclude = 7; break;
		case 4: Other.m_ObjectFlags ^= 0x10; break;
		case 5: Other.m_ObjectIntersectFlags ^= 0x10; break;
		// Round 6 changes the step size alone, which must not count as a difference.
		default: Other.m_MoveSubdivisionSize = 3.0f; break;
		}
		EXPECT_EQ(State.HeaderDiffers(Other), Field < 6) << Field;
		EXPECT_EQ(Other.HeaderDiffers(State), Field < 6) << Field;
	}
}

TEST(PhysicsState, TheUpdateFormsAreGoldenAndReadBack)
{
	CWO_PhysicsState State = BoxState();
	// A negative index and a word with two different bytes make the sign and the byte order
	// visible in the packed form.
	State.m_iExclude = -2;
	State.m_MediumFlags = 0x1234;
	uint8 lHeader[11];
	State.PackHeader(lHeader);
	// One byte for the count and five words with the low byte first: 0x1234 becomes 34 12 and -2
	// becomes FE FF.
	const uint8 lWant[11] = {1, 0x01, 0x00, 0x34, 0x12, 0xFE, 0xFF, 0x04, 0x00, 0x22, 0x00};
	EXPECT_EQ(memcmp(lHeader, lWant, sizeof(lWant)), 0);
	CWO_PhysicsState Back;
	Back.UnpackHeader(lHeader);
	EXPECT_FALSE(Back.HeaderDiffers(State));
	EXPECT_EQ(Back.m_iExclude, -2);
	// The step size is not part of the header.
	EXPECT_EQ(Back.m_MoveSubdivisionSize, 32.0f);

	uint8 lPrim[12];
	State.m_Prim[0].m_iPhysModel = -3;
	State.m_Prim[0].m_Offset[1] = -5;
	State.m_Prim[0].Pack(lPrim);
	// Two bytes of model, one of type, three sizes and three offsets of two bytes each make 12.
	// The model -3 becomes FD FF and the offset -5 becomes FB FF.
	const uint8 lWantPrim[12] = {0xFD, 0xFF, 6, 16, 16, 32, 0, 0, 0xFB, 0xFF, 32, 0};
	EXPECT_EQ(memcmp(lPrim, lWantPrim, sizeof(lWantPrim)), 0);
	CWO_PhysicsPrim PrimBack;
	PrimBack.Unpack(lPrim);
	EXPECT_FALSE(PrimBack.Differs(State.m_Prim[0]));
}

TEST_F(WObjWorld, PhysicsStateSavedFormsAreGoldenAndReadBack)
{
	CWO_PhysicsState State = BoxState();
	// The primitive stores its model as a 16-bit map index, hence the cast.
	State.m_Prim[0].m_iPhysModel = int16(m_spMapData->GetResourceIndex_Model("Box"));
	ASSERT_EQ(State.m_Prim[0].m_iPhysModel, 1);

	CByteBuilder Named;
	// The count, then the model as a string: its length 7 and eight bytes, since the text is
	// padded with a space to a multiple of four.
	Named.U16(1).U32(7);
	for (char c : std::string("XMD:Box "))
		Named.U8(uint8(c));
	BoxBody(Named);
	const std::vector<uint8> lNamed = WrittenBytes([&](CCFile* _pF) { State.Write(_pF, m_spMapData); });
	EXPECT_EQ(lNamed, Named.m_Bytes);

	CByteBuilder Indexed;
	// The indexed form has the 16-bit map index in place of the name, so it is shorter but only
	// makes sense with a mapping that has the same indices.
	Indexed.U16(1).U16(1);
	BoxBody(Indexed);
	const std::vector<uint8> lIndexed = WrittenBytes([&](CCFile* _pF) { State.WriteIndexed(_pF); });
	EXPECT_EQ(lIndexed, Indexed.m_Bytes);

	CWO_PhysicsState Named2, Indexed2;
	ReadBytes(lNamed, [&](CCFile* _pF) { Named2.Read(_pF, m_spMapData); });
	ReadBytes(lIndexed, [&](CCFile* _pF) { Indexed2.ReadIndexed(_pF); });
	for (const CWO_PhysicsState* p : {&Named2, &Indexed2})
	{
		// The text covers the flags and the primitive, and the model index must be 1 again whether
		// it was read directly or looked up by name.
		EXPECT_EQ(p->GetString(), State.GetString());
		EXPECT_FALSE(p->PrimDiffers(State));
	}

	// A file cut short, or a count of two primitives, changes nothing.
	for (size_t n = 0; n < lNamed.size(); n++)
	{
		CWO_PhysicsState Kept;
		std::vector<uint8> lCut(lNamed.begin(), lNamed.begin() + long(n));
		EXPECT_THROW(ReadBytes(lCut, [&](CCFile* _pF) { Kept.Read(_pF, m_spMapData); }), CCException) << n;
		// Still the default text, so Read must not store anything in the state until the whole
		// record has been read.
		EXPECT_EQ(Kept.GetString(), CWO_PhysicsState().GetString());
	}
	std::vector<uint8> lTwo = lIndexed;
	// The count is a word with its low byte first, so changing byte 0 turns 1 into 2.
	lTwo[0] = 2;
	EXPECT_EQ(MessageOf([&] { ReadBytes(lTwo, [&](CCFile* _pF) { Indexed2.ReadIndexed(_pF); }); }),
		"Corrupt physics state. (2 primitives)");
}

// ---------------------------------------------------------------------------------
// Message record
// ---------------------------------------------------------------------------------
TEST(ObjectMessage, DefaultsAndPointerParameters)
{
	CWObject_Message Msg;
	EXPECT_EQ(Msg.m_Msg, 0);
	EXPECT_EQ(Msg.m_iSender, -1);
	EXPECT_EQ(Msg.m_Reason, 0);
	EXPECT_EQ(Msg.m_pData, nullptr);
	EXPECT_EQ(Msg.m_pParam0, nullptr);
	EXPECT_EQ(Msg.m_pParam1, nullptr);
	EXPECT_EQ(Msg.m_Param0, 0);
	EXPECT_EQ(Msg.m_Param1, 0);
	EXPECT_EQ(Msg.m_DataSize, 0);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(Msg.m_VecParam0.k[i], 0.0f) << i;
		EXPECT_EQ(Msg.m_VecParam1.k[i], 0.0f) << i;
	}
	int Data = 0;
	// The two integer parameters come before the sender: 3 and 4 are the parameters and 5 is the
	// sender, as the checks on the copy confirm.
	CWObject_Message Full(0x110, 3, 4, 5, 6, CVec3Dfp32(1, 2, 3), CVec3Dfp32(4, 5, 6), &Data, 4);
	CWObject_Message Copy = Full;
	EXPECT_EQ(Copy.m_Param1, 4);
	EXPECT_EQ(Copy.m_iSender, 5);
	EXPECT_EQ(Copy.m_VecParam1.z, 6.0f);
	// The copy has the same data pointer; the data itself is not duplicated, so it must outlive
	// both messages.
	EXPECT_EQ(Copy.m_pData, &Data);
	// The pointer parameters are fields of their own: an integer parameter of 3 leaves m_pParam0
	// null.
	EXPECT_EQ(Copy.m_pParam0, nullptr);
}

// ---------------------------------------------------------------------------------
// Core data
// ---------------------------------------------------------------------------------
TEST(CoreData, ClearGivesIdentityAndDefaults)
{
	// Fields are first given values other than their defaults, so that each check after Clear
	// proves a change.
	CWObject_CoreData CD;
	CD.m_Pos.k[3][0] = 5.0f;
	CD.m_PhysRotVelocity = CAxisRotfp32(CVec3Dfp32(0, 0, 1), 0.5f);
	CD.m_MoveParam[0] = 9.0f;
	CD.m_lspClientObj[1] = new CWO_PhysicsState;
	CD.m_PhysState = BoxState();
	CD.m_PhysAbsBoundBox.m_Max = CVec3Dfp32(1, 2, 3);
	CD.m_DirtyMask = 0x30;
	CD.m_ClientFlags = 0x81;
	CD.m_iObject = 12;
	CD.m_iClass = 3;
	CD.m_iModel[2] = 4;
	CD.m_iSound[1] = 5;
	CD.m_CreationGameTick = 7.5f;
	CD.m_iAnim1 = 6;
	CD.m_Data[7] = 8;
	CD.m_VisBoundBox[5] = 9;
	CD.m_PhysVelocity = CVec3Dfp32(1, 1, 1);
	CD.m_iObjectChildNext = 10;
	CD.Clear();
	EXPECT_EQ(CD.m_DirtyMask, 0u);
	EXPECT_EQ(CD.m_ClientFlags, 0u);
	EXPECT_EQ(CD.m_iObject, 0);
	EXPECT_EQ(CD.m_iClass, 0);
	EXPECT_EQ(CD.m_iModel[2], 0);
	EXPECT_EQ(CD.m_iSound[1], 0);
	EXPECT_EQ(CD.m_CreationGameTick, 0.0f);
	EXPECT_EQ(CD.m_iAnim1, 0);
	EXPECT_EQ(CD.m_Data[7], 0);
	EXPECT_EQ(CD.m_VisBoundBox[5], 0);
	EXPECT_EQ(CD.m_PhysVelocity.y, 0.0f);
	EXPECT_EQ(CD.m_iObjectChildNext, 0);
	ExpectIdentity(CD.m_Pos);
	ExpectIdentity(CD.m_LinkedPos);
	ExpectIdentity(CD.m_LastPos);
	// No rotation is stored as the x axis with angle 0. The test set the z axis before, so both
	// components show the reset.
	EXPECT_EQ(CD.m_PhysRotVelocity.m_Axis.x, 1.0f);
	EXPECT_EQ(CD.m_PhysRotVelocity.m_Axis.z, 0.0f);
	EXPECT_EQ(CD.m_PhysRotVelocity.m_Angle, 0.0f);
	// The first move parameter has a default other than zero.
	EXPECT_EQ(CD.m_MoveParam[0], 0.4f);
	EXPECT_EQ(CD.m_MoveParam[1], 0.0f);
	EXPECT_EQ(CD.m_MoveParam[2], 0.0f);
	// Clear lets go of the client object that was put in this slot.
	EXPECT_EQ(CD.m_lspClientObj[1].Get(), nullptr);
	EXPECT_EQ(CD.m_PhysState.m_nPrim, 0);
	// Clear keeps the physics box and the primitive's bytes.
	EXPECT_EQ(CD.m_PhysAbsBoundBox.m_Max.y, 2.0f);
	EXPECT_EQ(CD.m_PhysState.m_Prim[0].m_PrimType, OBJECT_PRIMTYPE_BOX);
}

TEST(CoreData, NumbersFromOutsideDataAreLimitedBeforeTheyAreTruncated)
{
	// Fractions are cut towards zero, values out of range stop at the limit and NaN gives 0. The
	// limit has to come first, because converting a floating-point value that does not fit an
	// integer is undefined.
	const struct
	{
		fp64 m_v;
		int32 m_Want;
	} lCases[] = {
		{2.9, 2}, {-2.9, -2}, {2147483647.0, 2147483647}, {1e10, 2147483647},
		{-2147483648.0, -2147483647 - 1}, {-1e10, -2147483647 - 1}, {std::nan(""), 0},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(WObj_TruncToInt(Case.m_v), Case.m_Want) << Case.m_v;
}

TEST(CoreData, VisibilityBoxRoundsAndLimits)
{
	struct SCase
	{
		fp32 m_Min, m_Max;
		int m_StoredMin, m_StoredMax;
	};
	// The stored value is the coordinate divided by 8, moved outwards by a half and rounded to
	// even, so the box normally grows. For 8 that is 1 + 0.5 = 1.5, stored as 2; for -12 it is
	// -1.5 - 0.5 = -2.
	const SCase lCases[] = {
		{-8, 8, -2, 2},
		{-12, 12, -2, 2},
		{-4, 4, -1, 1},   // -1.0 and 1.0
		{0, 0, 0, 0},     // -0.5 and 0.5, rounded to even
		{-2000, 2000, -128, 127},
		{2000, -2000, 127, -128}, // limited both ways, never wrapped
	};
	for (const SCase& Case : lCases)
	{
		CWObject_CoreData CD;
		CD.SetVisBoundBox(CBox3Dfp32(CVec3Dfp32(Case.m_Min, Case.m_Min, Case.m_Min), CVec3Dfp32(Case.m_Max, Case.m_Max, Case.m_Max)));
		for (int i = 0; i < 3; i++)
		{
			// The three minimum values come first in the array, then the three maximum values.
			EXPECT_EQ(CD.m_VisBoundBox[i], Case.m_StoredMin) << Case.m_Min;
			EXPECT_EQ(CD.m_VisBoundBox[3 + i], Case.m_StoredMax) << Case.m_Max;
		}
		// Reading back multiplies by 8 and does not undo the rounding: a minimum of -8 is stored
		// as -2 and returns as -16.
		EXPECT_EQ(CD.GetVisBoundBox().m_Min.x, fp32(Case.m_StoredMin * 8));
	}
}

TEST(CoreData, WorldVisibilityBox)
{
	CWObject_CoreData CD;
	// Stored as (-4, -2, 0)-(4, 2, 4) units of 8.
	CD.SetVisBoundBox(CBox3Dfp32(CVec3Dfp32(-24, -8, 0), CVec3Dfp32(24, 8, 24)));
	// Angles are in turns, so 0.25 is a quarter turn and swaps the x and y extents of the box.
	CD.m_LinkedPos.SetZRotation(0.25f);
	CD.m_LinkedPos.SetRow(3, CVec3Dfp32(100, 0, 0));
	// Moved only, then enclosed through the rotation.
	CBox3Dfp32 Box = CD.GetAbsVisBoundBox();
	EXPECT_EQ(Box.m_Min.x, 68.0f);
	EXPECT_EQ(Box.m_Max.y, 16.0f);
	// With the flag the turned box is enclosed: the y extent of 16 now lies along x, giving 100 -
	// 16 = 84 to 116, and the x extent of 32 lies along y.
	CD.m_ClientFlags |= CWO_CLIENTFLAGS_ROTATEDVISBOX;
	Box = CD.GetAbsVisBoundBox();
	EXPECT_NEAR(Box.m_Min.x, 84.0f, 1e-4);
	EXPECT_NEAR(Box.m_Max.x, 116.0f, 1e-4);
	EXPECT_NEAR(Box.m_Min.y, -32.0f, 1e-4);
	EXPECT_NEAR(Box.m_Max.y, 32.0f, 1e-4);
	EXPECT_NEAR(Box.m_Max.z, 32.0f, 1e-4);
}

TEST(CoreData, VelocityMatrix)
{
	CWObject_CoreData CD;
	CD.m_PhysVelocity = CVec3Dfp32(1, 2, 3);
	// The angle is small enough to be treated as no rotation, so the upper rows must be exactly
	// identity.
	CD.m_PhysRotVelocity = CAxisRotfp32(CVec3Dfp32(0, 0, 1), 0.00005f);
	CMat4Dfp32 Mat = CD.GetVelocityMatrix();
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 4; c++)
			EXPECT_EQ(Mat.k[r][c], (r == c) ? 1.0f : 0.0f);
	EXPECT_EQ(Mat.GetRow(3).y, 2.0f);
	CD.m_PhysRotVelocity.m_Angle = 0.25f;
	// The factor scales both parts: 0.25 * 0.5 is an eighth of a turn, whose cosine is about
	// 0.707, and the z velocity 3 becomes 1.5.
	Mat = CD.GetVelocityMatrix(0.5f);
	EXPECT_NEAR(Mat.k[0][0], std::cos(0.125 * 2 * 3.14159265), 1e-5);
	EXPECT_EQ(Mat.GetRow(3).z, 1.5f);
	EXPECT_EQ(Mat.k[3][3], 1.0f);
}

namespace
{
// A core with something in every field the forms carry.
void Fill(CWObject_CoreData& _CD)
{
	_CD.m_PhysState = BoxState();
	_CD.m_PhysAbsBoundBox = CBox3Dfp32(CVec3Dfp32(-1, -2, -3), CVec3Dfp32(4, 5, 6));
	_CD.m_PhysVelocity = CVec3Dfp32(0.5f, 0, 0);
	_CD.m_PhysRotVelocity = CAxisRotfp32(CVec3Dfp32(0, 1, 0), 0.25f);
	for (int i = 0; i < 6; i++)
		_CD.m_VisBoundBox[i] = int8(i - 3);
	_CD.m_Pos.SetZRotation(0.25f);
	_CD.m_Pos.SetRow(3, CVec3Dfp32(10, 20, 30));
	_CD.m_LinkedPos = _CD.m_Pos;
	// Differs from the other two matrices, so a saved form that mixed up the last position would
	// be noticed.
	_CD.m_LastPos.SetRow(3, CVec3Dfp32(1, 1, 1));
	_CD.m_iObjectParent = 2;
	_CD.m_iObjectChildNext = 4;
	_CD.m_ClientFlags = 0x15;
	_CD.m_iObject = 7;
	_CD.m_iClass = 3;
	_CD.m_CreationGameTick = 12.0f;
	_CD.m_iAnim0 = 1;
	_CD.m_iAnim2 = -2;
	// Eight different values, so a shifted or swapped data word shows up in the saved bytes.
	for (int i = 0; i < 8; i++)
		_CD.m_Data[i] = (i + 1) * 0x01010101;
}

std::string DumpOf(const CMat4Dfp32& _Mat) { return _Mat.GetString().Str(); }
} // namespace

TEST(CoreData, DumpLine)
{
	// The dump is made without a mapping, so the name in front stays blank.
	CWObject_CoreData CD;
	Fill(CD);
	CD.m_iModel[0] = 5;
	// Model, sound and animation indices of 0 print as blanks, as the sound and the middle
	// animation show, while object links print as zeros.
	const std::string Expected = "(                        ), Obj   7, Cls    3, Clf 00000015, OPar 002, OChi 000, "
								 "OPNCh 000, 004, Mdl    5, Snd     , At   12, iA(    1,      ,    -2)" +
		DumpOf(CD.m_Pos) + DumpOf(CD.m_LinkedPos);
	EXPECT_EQ(std::string(CD.GetDump(nullptr).Str()), Expected);
	// The last position is not in the dump line; it is used here to check the text form of a
	// matrix.
	EXPECT_EQ(DumpOf(CD.m_LastPos), "((1.000,0.000,0.000,0.000)(0.000,1.000,0.000,0.000)(0.000,0.000,1.000,0.000)"
									"(1.000,1.000,1.000,1.000))");
}

TEST_F(WObjWorld, CoreDataSavedFormsAreGoldenAndRoundTrip)
{
	CWObject_CoreData CD;
	Fill(CD);
	// The order of the two requests fixes the indices: the model gets 1 and the sound 2, and the
	// expected bytes below rely on it.
	CD.m_iModel[1] = int16(m_spMapData->GetResourceIndex_Model("Crate"));
	CD.m_iSound[0] = int16(m_spMapData->GetResourceIndex_Sound("Hit"));
	ASSERT_EQ(CD.m_iModel[1], 1);
	ASSERT_EQ(CD.m_iSound[0], 2);

	// The part both forms share after the physics state, built from the table.
	auto Head = [&](CByteBuilder& _b) -> CByteBuilder& {
		// The physics box's minimum and maximum, the velocity, then the rotation's axis and angle.
		for (fp32 f : {-1.0f, -2.0f, -3.0f, 4.0f, 5.0f, 6.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.25f})
			_b.F32(f);
		for (int i = 0; i < 6; i++)
			_b.U8(uint8(i - 3));
		for (const CMat4Dfp32* pMat : {&CD.m_Pos, &CD.m_LinkedPos, &CD.m_LastPos})
			for (int r = 0; r < 4; r++)
				for (int c = 0; c < 4; c++)
					_b.F32(pMat->k[r][c]);
		// The object links, with the parent 2 first and the next child 4 last, followed by the
		// client flags.
		return _b.U16(2).U16(0).U16(0).U16(4).U32(0x15);
	};
	auto Data = [&](CByteBuilder& _b) -> CByteBuilder& {
		for (int i = 0; i < 8; i++)
			_b.U32(uint32((i + 1) * 0x01010101));
		return _b;
	};
	auto Str = [](CByteBuilder& _b, const std::string& _s) -> CByteBuilder& {
		_b.U32(uint32(_s.size()));
		for (char c : _s)
			_b.U8(uint8(c));
		// Pads with spaces to a multiple of four: the 9 characters of "XMD:Crate" take 12 bytes.
		// An empty string is its length alone.
		for (size_t i = _s.size(); i % 4; i++)
			_b.U8(' ');
		return _b;
	};

	CByteBuilder Named;
	// The primitive has model index 0, which the named form saves as an empty string.
	Named.U16(1).U32(0);
	BoxBody(Named);
	Head(Named);
	// Three model names, the creation tick, then the three animation indices; -2 is written as
	// 0xFFFE. Slots without a resource still take up an empty string.
	Str(Str(Str(Named, ""), "XMD:Crate"), "").F32(12.0f).U16(1).U16(0).U16(0xFFFE);
	Str(Str(Named, "SND:Hit"), "");
	Data(Named);
	const std::vector<uint8> lNamed = WrittenBytes([&](CCFile* _pF) { CD.OnSave(_pF, m_spMapData); });
	EXPECT_EQ(lNamed, Named.m_Bytes);

	CByteBuilder Indexed;
	Indexed.U16(1).U16(0);
	BoxBody(Indexed);
	// The indexed form also has the object number 7 and the class 3 in front of the models, which
	// the named form leaves out.
	Head(Indexed).U32(7).U16(3).U16(0).U16(1).U16(0).F32(12.0f).U16(1).U16(0).U16(0xFFFE).U16(2).U16(0);
	Data(Indexed);
	CWObject_Client Copy;
	// Assigns through the base class, so only the core data is copied and the list links of the
	// client copy stay untouched.
	static_cast<CWObject_CoreData&>(Copy) = CD;
	const std::vector<uint8> lIndexed = WrittenBytes([&](CCFile* _pF) { Copy.OnClientSave(_pF); });
	EXPECT_EQ(lIndexed, Indexed.m_Bytes);

	m_Log.Clear();
	CWObject_CoreData Loaded;
	ReadBytes(lNamed, [&](CCFile* _pF) { Loaded.OnLoad(_pF, m_spMapData); });
	// One line for each of the two sound slots, the empty one included.
	EXPECT_EQ(m_Log.Count("(CWObject_CoreData::OnLoad) Sound "), 2);
	EXPECT_TRUE(m_Log.Has("(CWObject_CoreData::OnLoad) Sound SND:Hit"));
	CWObject_Client Loaded2;
	ReadBytes(lIndexed, [&](CCFile* _pF) { Loaded2.OnClientLoad(_pF); });
	for (CWObject_CoreData* p : {static_cast<CWObject_CoreData*>(&Loaded), static_cast<CWObject_CoreData*>(&Loaded2)})
	{
		// Both loaded cores are saved in the named form again, so a carried field lost by either
		// reader would change the bytes.
		EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { p->OnSave(_pF, m_spMapData); }), lNamed);
		EXPECT_EQ(p->m_iModel[1], 1);
		EXPECT_EQ(p->m_iSound[0], 2);
	}
	EXPECT_EQ(Loaded2.m_iObject, 7);
	EXPECT_EQ(Loaded2.m_iClass, 3);
	EXPECT_EQ(Loaded.m_iObject, 0); // not part of the named form

	// Every truncation throws and leaves the copy as it was.
	for (size_t n = 0; n < lIndexed.size(); n += 3)
	{
		CWObject_Client Kept;
		std::vector<uint8> lCut(lIndexed.begin(), lIndexed.begin() + long(n));
		EXPECT_THROW(ReadBytes(lCut, [&](CCFile* _pF) { Kept.OnClientLoad(_pF); }), CCException) << n;
		// The physics state comes first in the data, yet it must be unchanged even when the cut
		// lies far behind it. Loading therefore has to be complete before anything is taken over.
		EXPECT_EQ(Kept.m_PhysState.m_nPrim, 0);
		EXPECT_EQ(Kept.m_iObject, 0);
	}
}

// ---------------------------------------------------------------------------------
// Client copies
// ---------------------------------------------------------------------------------
TEST(ClientCopy, ListNodeUnlinks)
{
	TLinkSP<CWObject_Client> Head;
	spCWObject_Client spA = new CWObject_Client, spB = new CWObject_Client, spC = new CWObject_Client;
	// Each copy is linked directly behind the head, so linking C, B and A in this order gives the
	// list A, B, C.
	Head.LinkAfter(spC);
	Head.LinkAfter(spB);
	Head.LinkAfter(spA);
	EXPECT_EQ(Head.m_spNext.Get(), spA.Get());
	spB->m_ClientFlags2[0] = 1;
	// Clear resets the fields and also takes the copy out of its list, joining its neighbours A
	// and C. spB still holds the object, so it survives losing the reference from A.
	spB->Clear();
	EXPECT_EQ(spB->m_ClientFlags2[0], 0);
	EXPECT_EQ(spA->m_spNext.Get(), spC.Get());
	// The back link is a plain pointer to the base node type, so the expected address is cast to
	// that type before comparing.
	EXPECT_EQ(spC->m_pPrev, static_cast<TLinkSP<CWObject_Client>*>(spA.Get()));
	EXPECT_EQ(spB->m_pPrev, nullptr);
	EXPECT_EQ(spB->m_spNext.Get(), nullptr);
	// A copy in no list is left as it is.
	spB->Clear();
	EXPECT_EQ(spB->m_pPrev, nullptr);
	// The base node holds no copy.
	EXPECT_EQ(MessageOf([&] { Head.TLinkSP<CWObject_Client>::GetThis(); }), "Pure virtual function call.");
	// An update slot that has not been given out is -1, since 0 would be a usable index.
	EXPECT_EQ(spA->m_UpdateSlot[1], -1);
}
