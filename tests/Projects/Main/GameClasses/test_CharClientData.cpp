// The character's client data: the wire form of its 66 variables (golden bytes written
// from the variable table), dirty groups, the refusals of a peer's bytes, Copy and the
// client-object copies.
#include "CharTestSupport.h"

#include "TestSupport.h"
#include "WClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
// Little-endian bytes as the variable table describes them.
struct CBytes
{
	// The bytes gathered so far. Each writer appends here and returns the object itself, so an
	// expected message reads as one chain of calls in wire order.
	std::vector<uint8> m_b;
	CBytes& U8(uint32 _v)
	{
		m_b.push_back(uint8(_v));
		return *this;
	}
	// The low byte goes first: 257 becomes 01 01 and -1 becomes FF FF. Masking after the cast to
	// unsigned keeps the two's complement bytes of negative values.
	CBytes& I16(int32 _v) { return U8(uint32(_v) & 0xFF).U8((uint32(_v) >> 8) & 0xFF); }
	// Taking 64 bits lets negative numbers and unsigned words above 0x7FFFFFFF through the same
	// writer. The low 32 bits are written from the lowest byte up, so -255 becomes 01 FF FF FF.
	CBytes& I32(int64 _v)
	{
		for (int i = 0; i < 4; i++)
			U8((uint64(_v) >> (8 * i)) & 0xFF);
		return *this;
	}
	CBytes& F32(fp32 _v)
	{
		uint32 u;
		// The bit pattern of the float is copied, not its value, so 1.5 goes out as the word
		// 0x3FC00000.
		memcpy(&u, &_v, 4);
		return I32(u);
	}
	CBytes& Vec(fp32 _x, fp32 _y, fp32 _z) { return F32(_x).F32(_y).F32(_z); }
	CBytes& Text(const char* _p)
	{
		// A text is a 32-bit count followed by its characters without a terminating zero: "Use"
		// takes 4 + 3 = 7 bytes.
		I32(int32(strlen(_p)));
		for (const char* p = _p; *p; p++)
			U8(uint8(*p));
		return *this;
	}
	CBytes& Raw(std::initializer_list<uint8> _l)
	{
		m_b.insert(m_b.end(), _l);
		return *this;
	}
};

// The packed direction at maximum length m = 2.0, computed from the formula of the
// wire form (not through the engine's packer).
uint32 PackDir2(fp64 _x, fp64 _y, fp64 _z)
{
	// Scaling by 1/4 and adding 0.5 maps -2 .. 2 onto 0 .. 1. Each component must be at least -2
	// and below 2: exactly 2 overflows its field and comes out as 0, the same as -2.
	const fp64 s = 1.0 / 4.0;
	// x takes the top 11 bits, y the next 11 and z the low 10. For (0.5, -0.5, 1.0) the fractions
	// are 0.625, 0.375 and 0.75, giving 0xA0000000, 0x000C0000 and 0x300, together 0xA00C0300.
	const uint32 x = uint32(uint64((_x * s + 0.5) * 4294967296.0)) & 0xFFE00000u;
	const uint32 y = uint32(uint64((_y * s + 0.5) * 2097152.0)) & 0x1FFC00u;
	const uint32 z = uint32(uint64((_z * s + 0.5) * 1024.0)) & 0x3FFu;
	return x | y | z;
}

// Writes one update the way a peer would receive it: the mask, then the variables of the groups in
// that mask. The mask is the caller's, so the result does not depend on having cleared the dirty
// mask first.
std::vector<uint8> Pack(CWO_Character_ClientData& _CD, int32 _Mask)
{
	std::vector<uint8> lBuf(8192);
	CAutoVarCursor Cursor(lBuf.data(), lBuf.data() + lBuf.size());
	// The mask has to precede the variables because the reader learns from it which groups follow.
	CAutoVarContainer::WriteMask(uint32(_Mask), Cursor);
	_CD.AutoVar_Serialize(AUTOVAR_OP_PACK, _Mask, &Cursor, nullptr);
	// The cursor has moved past the last byte written, so its distance from the start is the
	// length of the message, and the unused rest of the 8192 bytes is cut off.
	lBuf.resize(size_t(Cursor.m_pPos - lBuf.data()));
	return lBuf;
}

// Every variable given a value of its own.
void FillDistinct(CWO_Character_ClientData& _CD)
{
	_CD.m_UseInfoText.Edit().Set("Use");
	_CD.m_UseInfoText.MarkDirty();
	// Most numbers here are the variable's place in the wire order, counted from 1: m_SpawnTick is
	// 18th and m_TeleportTick 60th. Two neighbours written in the wrong order therefore change the
	// bytes. A new value here needs the same value in GoldenFull.
	_CD.m_UseInfoFlags = int16(257);
	_CD.m_RailCameraRequest = 1.5f;
	_CD.m_RailCameraPercent = 2.5f;
	_CD.m_ReservedDir0 = CAutoVar_PackedDir(CVec3Dfp32(0.5f, -0.5f, 1.0f));
	_CD.m_ReservedDir1 = CAutoVar_PackedDir(CVec3Dfp32(-1.5f, 0.25f, 0.0f));
	_CD.m_iTarget = 7;
	_CD.m_iTargetIndicator = 8;
	_CD.m_ReservedByte0 = uint8(9);
	_CD.m_SelectedWeapon = uint8(2);
	_CD.m_PickupPending = uint8(1);
	_CD.m_Health = uint8(200);
	_CD.m_TargetHealth = uint8(100);
	_CD.m_Stamina = 0.75f;
	// A negative index checks that all four bytes carry the sign.
	_CD.m_iPOIObject = -255;
	_CD.m_POIBlend = 0.35f;
	_CD.m_POIPosition = CVec3Dfp32(1.0f, 2.0f, 3.0f);
	_CD.m_SpawnTick = 18;
	_CD.m_CountdownEnd = 19;
	_CD.m_CountdownDuration = 20.5f;
	_CD.m_ItemModelMask = uint8(0x21);
	_CD.m_Item0_Model.Edit().SetModel(0, 5, 3);
	_CD.m_Item0_Model.MarkDirty();
	_CD.m_Item0_Flags = uint8(23);
	_CD.m_Item1_Flags = uint8(25);
	_CD.m_iCutsceneCamera = int16(26);
	_CD.m_Fade = uint8(27);
	_CD.m_ReservedInt0 = 28;
	_CD.m_Mood = uint8(3);
	_CD.m_Tension = uint8(30);
	_CD.m_ViewportFOV = uint8(31);
	_CD.m_iAttachObject = int16(32);
	_CD.m_PhysWidth = uint8(33);
	_CD.m_PhysHeight = uint8(34);
	_CD.m_SpeedForward = 35.5f;
	_CD.m_SpeedSideways = 36.5f;
	_CD.m_SpeedUp = 37.5f;
	_CD.m_SpeedJump = 38.5f;
	_CD.m_ReservedInt16 = int16(39);
	_CD.m_iPlayer = int16(40);
	_CD.m_TargetIndicatorOffset = CVec3Dfp32(41.0f, 42.0f, 43.0f);
	_CD.m_Name.Edit().Set("Bob");
	_CD.m_Name.MarkDirty();
	_CD.m_BackPlane = 4300.0f;
	_CD.m_ShakeSpeed = 44.5f;
	_CD.m_ShakeMagnitude = 45.5f;
	_CD.m_ShakeDuration = 46;
	_CD.m_ShakeStart = 47;
	_CD.m_CharFlags = 0x20000048u;
	_CD.m_RenderFirstOnly = uint8(49);
	_CD.m_ControlByte = uint8(50);
	_CD.m_Model = int16(51);
	_CD.m_FPModel = int16(52);
	_CD.m_GroundMaterial = 53;
	_CD.m_CameraFOV = 54.5f;
	// Process-local references: set, and still written as 0.
	_CD.BindLocalRefs(reinterpret_cast<CWObject_CoreData*>(&_CD), reinterpret_cast<CWorld_PhysState*>(&_CD));
	// With real addresses in these references, a writer that let one through would differ from the
	// zero words in GoldenFull. The two cast pointers above do not point to objects of those types
	// and must not be followed.
	_CD.m_pRPGObjectRef = CAutoVar_LocalRef(&_CD);
	_CD.m_TeleportTick = 60;
	_CD.m_InputTimeout = 0.61f;
	_CD.m_ExtraState = uint8(62);
	_CD.m_iInputStealer = int16(63);
	_CD.m_HeadcapActive = uint8(1);
	_CD.m_HeadcapPosition = CVec3Dfp32(65.0f, 66.0f, 67.0f);
	_CD.m_HeadcapVelocity = CVec3Dfp32(68.0f, 69.0f, 70.0f);
}

// The full-mask update of FillDistinct, written from the variable table.
std::vector<uint8> GoldenFull()
{
	CBytes b;
	// The mask 0xFBC7 in groups of seven bits, lowest first, with 0x80 set on each byte that has a
	// successor: 0x47, 0x77 and 0x03 become C7 F7 03.
	b.Raw({0xC7, 0xF7, 0x03});
	b.Text("Use").I16(257).F32(1.5f).F32(2.5f);
	b.I32(PackDir2(0.5, -0.5, 1.0)).I32(PackDir2(-1.5, 0.25, 0.0));
	b.I32(7).I32(8).U8(9).U8(2).U8(1);
	b.U8(200).U8(100).F32(0.75f);
	b.I32(-255).F32(0.35f).Vec(1, 2, 3);
	b.I32(18).I32(19).F32(20.5f).U8(0x21);
	b.Raw({0x41, 0x00, 0x05, 0x00, 0x03, 0x00, 0x00}).U8(23); // item 0: slot 0 = model 5, attach 3
	b.Raw({0x40, 0x00, 0x00, 0x00}).U8(25);                   // item 1: empty
	b.I16(26).U8(27).I32(28).U8(3).U8(30).U8(31).I16(32);
	b.U8(33).U8(34).F32(35.5f).F32(36.5f).F32(37.5f).F32(38.5f).I16(39).I16(40).Vec(41, 42, 43);
	b.Text("Bob").F32(4300.0f);
	b.F32(44.5f).F32(45.5f).I32(46).I32(47);
	b.I32(0x20000048).U8(49).U8(50).I16(51).I16(52).I32(53).F32(54.5f);
	// They hold places 55 to 59 and still take four bytes each, so a reader that skipped them
	// would take the teleport tick from the wrong place.
	b.I32(0).I32(0).I32(0).I32(0).I32(0); // the five local references
	b.I32(60).F32(0.61f).U8(62).I16(63);
	b.U8(1).Vec(65, 66, 67).Vec(68, 69, 70);
	return b.m_b;
}

// What a reset sets, per variable: its group and whether the value is not zero
// (from the variable table).
struct CResetRow
{
	// The bit of the dirty mask that sends this variable. Several variables share a bit and then
	// travel together.
	int32 m_Group;
	// True where the reset value differs from zero, such as 8.0 for the forward speed or -1 for
	// the player index.
	bool m_bNonZero;
};
// The rows stand in wire order, so the 60th is the teleport tick with its group 0x800.
// FullMaskIsWrittenInTableOrder joins all groups of these rows, and DirtyGroups joins those of the
// rows marked true.
const CResetRow g_lResetRows[] = {
	{0x80, false}, {0x80, false}, {0x80, true}, {0x80, true}, {0x4000, false}, {0x4000, false}, {0x4, false},
	{0x4, false}, {0x4, false}, {0x4, false}, {0x4, false}, {0x1, false}, {0x1, false}, {0x1, false},
	{0x40, false}, {0x40, false}, {0x40, false}, {0x8000, true}, {0x2, false}, {0x2, true}, {0x80, false},
	{0x100, false}, {0x100, false}, {0x200, false}, {0x200, false}, {0x80, false}, {0x2, false}, {0x2, false},
	{0x2, false}, {0x80, false}, {0x80, true}, {0x80, false}, {0x8000, false}, {0x8000, false}, {0x8000, true},
	{0x8000, true}, {0x8000, true}, {0x8000, true}, {0x8000, false}, {0x8000, true}, {0x8000, false},
	{0x8000, false}, {0x8000, false}, {0x2000, false}, {0x2000, false}, {0x2000, false}, {0x2000, false},
	{0x40, false}, {0x8000, false}, {0x8000, true}, {0x8000, false}, {0x8000, false}, {0x40, false},
	{0x40, false}, {0x8000, false}, {0x8000, false}, {0x8000, false}, {0x8000, false}, {0x8000, false},
	{0x800, false}, {0x8000, true}, {0x80, false}, {0x80, true}, {0x1000, false}, {0x1000, false},
	{0x1000, false},
};
// Catches a row lost or added by mistake, which would shift the rows behind it against the wire
// order.
static_assert(sizeof(g_lResetRows) / sizeof(g_lResetRows[0]) == 66, "one row per variable");

class CharClientData : public NCharTest::CharWorld
{
};
} // namespace

TEST(CharClientDataWire, FullMaskIsWrittenInTableOrder)
{
	CWO_Character_ClientData CD;
	FillDistinct(CD);
	EXPECT_EQ(Pack(CD, CWO_Character_ClientData::FULLMASK), GoldenFull());

	// The full mask is asked of the object and also built from the rows. Both must give 0xFBC7, so
	// a variable moved to a new group shows up even if the constant was adapted.
	int32 Full = 0;
	CD.AutoVar_Serialize(AUTOVAR_OP_FULLMASK, 0, &Full, nullptr);
	EXPECT_EQ(Full, 0xFBC7);
	int32 Groups = 0;
	for (const CResetRow& r : g_lResetRows)
		Groups |= r.m_Group;
	EXPECT_EQ(Groups, 0xFBC7);
}

TEST(CharClientDataWire, ReadBackGivesTheSameBytesAndKeepsOwnReferences)
{
	CWO_Character_ClientData Src;
	FillDistinct(Src);
	const std::vector<uint8> lBytes = GoldenFull();
	CWO_Character_ClientData A, B;
	// B has its references bound before reading and A does not. The zero words in the message must
	// neither clear the one nor fill the other.
	B.BindLocalRefs(nullptr, nullptr);
	const void* pOwnSelf = B.m_pSelfRef.Get().m_p;
	// B reads the same update twice, since a repeated full update must not change the result.
	for (CWO_Character_ClientData* p : {&A, &B, &B})
	{
		std::vector<uint8> lCopy = lBytes;
		CAutoVarCursor Cursor(lCopy.data(), lCopy.data() + lCopy.size());
		ASSERT_TRUE(p->AutoVar_Unpack(Cursor, nullptr));
		// The reader has to stop exactly at the end; a variable read with the wrong width would
		// leave the cursor elsewhere.
		EXPECT_EQ(Cursor.m_pPos, lCopy.data() + lCopy.size());
	}
	EXPECT_EQ(Pack(A, CWO_Character_ClientData::FULLMASK), lBytes);
	EXPECT_EQ(Pack(B, CWO_Character_ClientData::FULLMASK), lBytes);
	EXPECT_STREQ(A.m_Name.Get().Str(), "Bob");
	EXPECT_EQ(A.m_iPOIObject.Get(), -255);
	EXPECT_EQ(A.m_Item0_Model.Get().m_iModel[0], 5);
	EXPECT_EQ(A.m_pSelfRef.Get().m_p, nullptr);
	EXPECT_EQ(B.m_pSelfRef.Get().m_p, pOwnSelf);
}

TEST(CharClientDataWire, SmallMasks)
{
	CWO_Character_ClientData CD;
	FillDistinct(CD);
	// An empty mask writes the mask alone.
	EXPECT_EQ(Pack(CD, 0), (std::vector<uint8>{0x00}));
	// Group 0x800 is the teleport tick alone: four bytes after the mask.
	EXPECT_EQ(Pack(CD, 0x800), (CBytes().Raw({0x80, 0x10}).I32(60).m_b));
	CBytes In;
	// The two bytes after the tick belong to whatever follows in the stream. Reading must stop
	// after 2 mask bytes + 4 value bytes = 6 and leave them alone.
	In.Raw({0x80, 0x10}).I32(1234).Raw({0xEE, 0xEE});
	CWO_Character_ClientData R;
	CAutoVarCursor Cursor(In.m_b.data(), In.m_b.data() + In.m_b.size());
	ASSERT_TRUE(R.AutoVar_Unpack(Cursor, nullptr));
	EXPECT_EQ(Cursor.m_pPos - In.m_b.data(), 6);
	EXPECT_EQ(R.m_TeleportTick.Get(), 1234);
	// An empty text is a count of 0 and no bytes: group 0x80 starts with the
	// use-information text.
	CWO_Character_ClientData Empty;
	const std::vector<uint8> lFresh = Pack(Empty, 0x80);
	// The first two bytes are the mask 80 01. The six compared are the text's count of 0 and the
	// 16-bit flags of 0 behind it.
	EXPECT_EQ(std::vector<uint8>(lFresh.begin() + 2, lFresh.begin() + 8), (std::vector<uint8>{0, 0, 0, 0, 0, 0}));
	// The reserved directions: one word each at m = 2.0.
	EXPECT_EQ(Pack(CD, 0x4000), (CBytes().Raw({0x80, 0x80, 0x01}).I32(PackDir2(0.5, -0.5, 1.0)).I32(PackDir2(-1.5, 0.25, 0.0)).m_b));
}

TEST(CharClientDataWire, DirtyGroups)
{
	CWO_Character_ClientData CD;
	// Construction marks the groups in which some reset value is not zero. The rows marked true
	// lie in 0x2, 0x80 and 0x8000, so a new object starts with 0x8082.
	int32 Expected = 0;
	for (const CResetRow& r : g_lResetRows)
		if (r.m_bNonZero)
			Expected |= r.m_Group;
	EXPECT_EQ(CD.m_AutoVar_DirtyMask, Expected);

	struct CCase
	{
		const char* m_pName;
		std::function<void(CWO_Character_ClientData&)> m_fSet;
		int32 m_Mask;
	};
	// Assigning the value a variable already holds marks nothing; the pairs with "same" show this
	// next to a real change. The setters SetCharFlags and SetExtraState must keep to the same
	// groups as direct assignment.
	const CCase lCases[] = {
		{"speed, same value", [](CWO_Character_ClientData& c) { c.m_SpeedForward = 8.0f; }, 0},
		{"speed", [](CWO_Character_ClientData& c) { c.m_SpeedForward = 9.0f; }, 0x8000},
		{"player, same value", [](CWO_Character_ClientData& c) { c.m_iPlayer = int16(-1); }, 0},
		{"teleport", [](CWO_Character_ClientData& c) { c.m_TeleportTick = 5; }, 0x800},
		{"char flags", [](CWO_Character_ClientData& c) { c.SetCharFlags(0x200); }, 0x40},
		{"extra state", [](CWO_Character_ClientData& c) { c.SetExtraState(3); }, 0x80},
		{"extra state, same", [](CWO_Character_ClientData& c) { c.SetExtraState(0); }, 0},
		{"headcap", [](CWO_Character_ClientData& c) { c.m_HeadcapActive = uint8(1); }, 0x1000},
		{"item 1 flags", [](CWO_Character_ClientData& c) { c.m_Item1_Flags = uint8(1); }, 0x200},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CWO_Character_ClientData X;
		// Cleared first because construction has already marked 0x8082, which would hide what the
		// setter adds.
		X.m_AutoVar_DirtyMask = 0;
		c.m_fSet(X);
		EXPECT_EQ(X.m_AutoVar_DirtyMask, c.m_Mask);
	}
}

TEST(CharClientDataWire, TextsAreRefusedAtTheirCapacity)
{
	CAutoVar_Text252 T;
	// The longest text accepted is 251 characters. One more throws, and the text from before stays
	// whole, length and characters alike.
	const std::string s251(251, 'a'), s252(252, 'b');
	T.Set(s251.c_str());
	EXPECT_EQ(T.m_Len, 251);
	EXPECT_THROW(T.Set(s252.c_str()), CCException);
	EXPECT_EQ(T.m_Len, 251);
	EXPECT_EQ(T.Str()[0], 'a');

	struct CCase
	{
		int32 m_Count;
		int m_nBytes;
		bool m_bOk;
	};
	// Refused are a count one too large, a negative count, a count one beyond the bytes present,
	// and a huge count that must fail before anything is copied by it.
	const CCase lCases[] = {{0, 0, true}, {251, 251, true}, {252, 252, false}, {-1, 0, false}, {10, 9, false},
		{0x7FFFFFFF, 16, false}};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_Count);
		CBytes b;
		b.Raw({0x80, 0x01}).I32(c.m_Count); // group 0x80: the use-information text first
		for (int i = 0; i < c.m_nBytes; i++)
			b.U8('x');
		// The rest of group 0x80 after an accepted text; a refused one ends the bytes.
		if (c.m_bOk)
			b.I16(0).F32(-1.0f).F32(-1.0f).U8(0).I16(0).U8(0).U8(0).U8(0).I16(0).U8(0).I16(-1);
		CWO_Character_ClientData R;
		// A text already in place shows that a refused read does not leave half of the peer's text
		// behind.
		R.m_UseInfoText.Edit().Set("keep");
		CAutoVarCursor Cursor(b.m_b.data(), b.m_b.data() + b.m_b.size());
		if (c.m_bOk)
		{
			R.AutoVar_Unpack(Cursor, nullptr);
			EXPECT_EQ(R.m_UseInfoText.Get().m_Len, c.m_Count);
		}
		else
		{
			EXPECT_THROW(R.AutoVar_Unpack(Cursor, nullptr), CCException);
			EXPECT_STREQ(R.m_UseInfoText.Get().Str(), "keep");
		}
	}
}

TEST(CharClientDataWire, EveryTruncationThrowsAndChangesNothing)
{
	CWO_Character_ClientData Src;
	FillDistinct(Src);
	const std::vector<uint8> lBytes = GoldenFull();
	CWO_Character_ClientData R;
	R.m_Name.Edit().Set("Before");
	R.m_iTarget = 99;
	R.m_Item1_Model.Edit().SetModel(2, 7, 1);
	// The values set above differ from those in the message, so any variable taken over from a cut
	// message would alter this picture.
	const std::vector<uint8> lBefore = Pack(R, CWO_Character_ClientData::FULLMASK);
	// Each length short of the full message is tried on the same object, so cuts fall inside the
	// mask, between variables and inside them. Reading must not let a value through before the
	// whole update has proved readable.
	for (size_t n = 0; n < lBytes.size(); n++)
	{
		std::vector<uint8> lCut(lBytes.begin(), lBytes.begin() + std::ptrdiff_t(n));
		CAutoVarCursor Cursor(lCut.data(), lCut.data() + lCut.size());
		if (n == 0)
		{
			// With no bytes at all even the mask is missing, and that must throw as well rather
			// than count as an empty update.
			EXPECT_THROW(R.AutoVar_Unpack(Cursor, nullptr), CCException);
			continue;
		}
		EXPECT_THROW(R.AutoVar_Unpack(Cursor, nullptr), CCException) << n;
		ASSERT_EQ(Pack(R, CWO_Character_ClientData::FULLMASK), lBefore) << n;
	}
}

TEST_F(CharClientData, CopyRefusesAnotherClassAndChangesNothing)
{
	class CPlainPlayerData : public CWO_Player_ClientData
	{
	public:
		// The two overrides do nothing; they make the class complete enough to create an object
		// that shares the player base but is no character data.
		CWObject_Client* CreateClientObject(CWObject_Client*, CWorld_PhysState*) override { return nullptr; }
		void CopyClientObject(CWObject_Client*, CWObject_Client*) override {}
	};
	CPlainPlayerData Other;
	Other.m_GameTick = 77;
	CWO_Character_ClientData CD;
	std::string Message;
	EXPECT_EQ(NTestSupport::FunctionOf([&] { CD.Copy(Other); }, &Message), "::Copy");
	EXPECT_EQ(Message, "Object was not of class CWO_Character_ClientData.");
	// The tick belongs to the shared base and could have been copied. It stays 0 because the class
	// is checked before anything is taken over.
	EXPECT_EQ(CD.m_GameTick, 0);
}

TEST_F(CharClientData, CopyCarriesTheWholeState)
{
	TPtr<CWO_Character_ClientData> spSrc = new CWO_Character_ClientData;
	CWO_Character_ClientData& S = *spSrc;
	FillDistinct(S);
	S.m_GameTick = 321;
	S.m_GameTime = CFixedTime(16.05f);
	S.m_InputQueue.m_iHead = 3;
	S.m_InputQueue.m_iTail = 9;
	S.m_InputQueue.m_nCount = 6;
	for (int i = 0; i < CWO_Character_InputQueue::NUMENTRIES; i++)
		S.m_InputQueue.m_lEntries[i] = {fp32(i), 0.1f * fp32(i), i * 3};
	S.m_Camera.m_Pos = CVec3Dfp32(1.0f, 2.0f, 3.0f);
	S.m_Camera.m_FOV = 70.0f;
	S.m_Camera.m_RailGoal = 0.25f;
	S.m_Camera.m_CurPoint.m_iCameraObj = 12;
	S.m_TimeScale.m_TargetScale = 0.2f;
	S.m_TimeScale.m_RampDuration = 2.0f;
	S.m_TimeScale.m_BaseScaledTime = CFixedTime(3.5f);
	TPtr<CXR_ModelInstance> spI0 = new NWorldTest::CTestInstance, spI1 = new NWorldTest::CTestInstance;
	S.m_lspModelInstances0[1] = spI0;
	S.m_lspModelInstances1[2] = spI1;
	S.m_HitResponseID = 4;
	S.m_GuiEvents.Add(CGuiEvent(0x2000, 1.0));
	// Counted after the source has stored its own reference, so the copy must add exactly one.
	const int nRef0 = spI0->MRTC_ReferenceCount();

	TPtr<CWO_Character_ClientData> spDst = new CWO_Character_ClientData;
	CWO_Character_ClientData& D = *spDst;
	D.Copy(S);
	EXPECT_EQ(D.m_GameTick, 321);
	EXPECT_EQ(D.m_GameTime.m_Time, S.m_GameTime.m_Time);
	EXPECT_TRUE(D.m_InputQueue == S.m_InputQueue);
	EXPECT_EQ(D.m_InputQueue.m_lEntries[31].m_Value, 93);
	EXPECT_EQ(D.m_Camera.m_Pos[2], 3.0f);
	EXPECT_EQ(D.m_Camera.m_FOV, 70.0f);
	EXPECT_EQ(D.m_Camera.m_RailGoal, 0.25f);
	EXPECT_EQ(D.m_Camera.m_CurPoint.m_iCameraObj, 12);
	EXPECT_TRUE(D.m_TimeScale == S.m_TimeScale);
	EXPECT_EQ(D.m_lspModelInstances0[1].Get(), spI0.Get());
	EXPECT_EQ(D.m_lspModelInstances1[2].Get(), spI1.Get());
	EXPECT_EQ(spI0->MRTC_ReferenceCount(), nRef0 + 1);
	EXPECT_EQ(D.m_HitResponseID, 4);
	ASSERT_EQ(D.m_GuiEvents.Len(), 1);
	EXPECT_EQ(Pack(D, CWO_Character_ClientData::FULLMASK), Pack(S, CWO_Character_ClientData::FULLMASK));
	// The copy's own instance calls back into the copy.
	EXPECT_EQ(D.m_AnimGraph.m_pInterface, static_cast<CWO_ClientData_AnimGraphInterface*>(&D));
	EXPECT_EQ(S.m_AnimGraph.m_pInterface, static_cast<CWO_ClientData_AnimGraphInterface*>(&S));
	EXPECT_EQ(D.m_pSelfRef.Get().m_p, &D);
	EXPECT_EQ(D.GetCameraRef(), &D.m_Camera);
	// Copying again releases the references it held.
	TPtr<CWO_Character_ClientData> spEmpty = new CWO_Character_ClientData;
	// Assigning empty slots must drop the references held, otherwise model instances would stay
	// alive through copies that no longer show them.
	D.Copy(*spEmpty);
	EXPECT_EQ(spI0->MRTC_ReferenceCount(), nRef0);
}

TEST_F(CharClientData, ClientObjectCopies)
{
	TPtr<CWObject_Client> spObj = new CWObject_Client;
	ASSERT_TRUE(CWObject_Character::InitClientObjects(spObj, nullptr));
	CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(spObj.Get());
	ASSERT_NE(pCD, nullptr);
	pCD->m_GameTick = 55;
	CWObject_Client* pCopy = pCD->CreateClientObject(spObj, m_spServer);
	ASSERT_NE(pCopy, nullptr);
	// A second call finds the copy already linked behind the object and returns it instead of
	// adding another.
	EXPECT_EQ(pCD->CreateClientObject(spObj, m_spServer), pCopy);
	EXPECT_EQ(spObj->m_spNext.Get(), pCopy);
	CWO_Character_ClientData* pCopyCD = CWObject_Character::GetClientData(pCopy);
	ASSERT_NE(pCopyCD, nullptr);
	EXPECT_NE(pCopyCD, pCD);

	// These are set on the copy so that the copying has something to change: the flags go from 3
	// to 2 and the frame from 9 to -1, while the tick is taken from the source.
	pCopyCD->m_PredictFlags = 3;
	pCopyCD->m_PredictFrame = 9;
	spObj->m_iAnim0 = 17;
	pCD->CopyClientObject(spObj, pCopy);
	EXPECT_EQ(pCopy->m_iAnim0, 17);
	EXPECT_EQ(pCopyCD->m_GameTick, 55);
	EXPECT_EQ(pCopyCD->m_PredictFlags, 2u);
	EXPECT_EQ(pCopyCD->m_PredictFrame, -1);
	// This entry is shared between both objects, unlike the client data, of which the copy has its
	// own.
	EXPECT_EQ(pCopy->m_lspClientObj[1].Get(), spObj->m_lspClientObj[1].Get());

	// An object without character client data cannot have a character copy.
	TPtr<CWObject_Client> spPlain = new CWObject_Client;
	std::string Message;
	// A static thrower's function text has no class before its own name.
	EXPECT_EQ(NTestSupport::FunctionOf([&] { pCD->CreateClientObject(spPlain, m_spServer); }, &Message),
		"::CWO_Character_ClientData::CreateClientObject");
	EXPECT_EQ(Message, "NULL client-data.");
	// The refusal comes before the link is made, so the object is not left with an unusable copy
	// behind it.
	EXPECT_EQ(spPlain->m_spNext.Get(), nullptr);
}

TEST_F(CharClientData, LayerAndRecordsAfterConstruction)
{
	CWO_Character_ClientData CD;
	EXPECT_EQ(CD.m_HitResponseID, -1);
	EXPECT_EQ(CD.m_StateInstanceID, -1);
	EXPECT_EQ(CD.m_HitConsumed, 1);
	EXPECT_EQ(CD.m_QueuedInput, 0xFFFF);
	EXPECT_EQ(CD.m_HudPanelMode, 512);
	EXPECT_EQ(CD.m_WaterEffects.m_iHead, 255);
	EXPECT_EQ(CD.m_WaterEffects.m_nCount, 0);
	EXPECT_EQ(sizeof(CD.m_WaterEffects.m_lRecords) / sizeof(CD.m_WaterEffects.m_lRecords[0]), 20u);
	EXPECT_EQ(sizeof(CWaterEffectManager::CRecord), 16u);
	EXPECT_EQ(CD.m_InputQueue.m_nCount, 0);
	EXPECT_EQ(CD.m_TimeScale.m_TickLength, 0.05f);
	EXPECT_EQ(CD.m_TimeScale.m_TargetScale, 1.0f);
	EXPECT_EQ(CD.m_Camera.m_Flags, 0x46);
	EXPECT_EQ(CD.m_Camera.m_FOV, 90.0f);
	EXPECT_EQ(CD.m_CameraPoints[0].m_iCameraObj, -1);
	EXPECT_EQ(CD.m_CameraPoints[0].m_CombatSafeRadius, 128);
	EXPECT_EQ(CD.m_CameraPoints[0].m_InterpolTime, 2.0f);

	// The four tables of the character; an id it does not answer reads 0.
	CD.AG_Setup(m_spServer);
	// The table sizes bound the ids: with 80 properties, 79 is the last valid one, and it is the
	// one read below.
	EXPECT_EQ(CD.m_nConditions, 80);
	EXPECT_EQ(CD.m_nProperties, 80);
	EXPECT_EQ(CD.m_nOperators, 16);
	EXPECT_EQ(CD.m_nEffects, 64);
	fp32 Fraction = 1.0f;
	EXPECT_FALSE(CD.TestCondition(nullptr, 5, nullptr, 0, 1.0f, Fraction));
	EXPECT_EQ(CD.GetProperty(nullptr, 79, nullptr), 0.0f);

	// The layer's clear keeps the queue and the opponents, empties the other lists.
	CD.m_InputQueue.m_nCount = 2;
	CD.m_OpponentList.Add(5);
	CD.m_Responses.Add(CResponse());
	CD.AddGuiEvent(0x20100);
	CD.m_HitResponseID = 3;
	CD.m_spAnimTimeCurve = new CWO_AnimTimeCurve;
	CD.AG_Clear();
	EXPECT_EQ(CD.m_InputQueue.m_nCount, 2);
	EXPECT_EQ(CD.m_OpponentList.Len(), 1);
	EXPECT_EQ(CD.m_Responses.Len(), 0);
	EXPECT_EQ(CD.m_GuiEvents.Len(), 0);
	EXPECT_EQ(CD.m_HitResponseID, -1);
	EXPECT_EQ(CD.m_spAnimTimeCurve.Get(), nullptr);
	const CResponse R;
	EXPECT_EQ(R.m_ResponseType, 0x120000);
	EXPECT_EQ(R.m_AngleLimit, 180.0f);
	EXPECT_EQ(R.m_RequiredStateBits, -1);

	// Divine powers: chosen level, activation and the active power.
	CDivinePowers& D = CD.m_DivinePowers;
	// Activating without a chosen type leaves the active power at 0. With the aura type and level
	// 2 set, the same call makes it 2, and Reset takes both the power and the type back to 0.
	D.Activate();
	EXPECT_EQ(D.GetActivePower(), 0);
	D.m_PowerType = CDivinePowers::POWER_AURA;
	D.m_Level = 2;
	D.Activate();
	EXPECT_EQ(D.GetActivePower(), 2);
	EXPECT_EQ(D.GetLevel(), 2);
	D.Reset();
	EXPECT_EQ(D.GetActivePower(), 0);
	EXPECT_EQ(D.GetPowerType(), 0);
	EXPECT_FALSE(D.HasDivineAura(nullptr, m_spServer));
}

TEST_F(CharClientData, DivineAuraOnTheServer)
{
	CWObject_Character* pChar = NewChar();
	ASSERT_NE(pChar, nullptr);
	NewObject()->m_GUID = 4711;
	CDivinePowers D;
	// No object carries 4712, so an effect id that finds nothing on the server means no aura. With
	// 4711 the object created above is found.
	D.m_AttachedEffectID = 4712;
	EXPECT_FALSE(D.HasDivineAura(pChar, m_spServer));
	D.m_AttachedEffectID = 4711;
	pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	EXPECT_EQ(ConsoleOf([&] { EXPECT_TRUE(D.HasDivineAura(pChar, m_spServer)); }).size(), 0u);
	// The player flag does not change the answer, just the console: a character without it still
	// has the aura but is reported as a bot.
	pChar->m_PhysState.m_ObjectFlags &= ~OBJECT_FLAGS_PLAYER;
	EXPECT_EQ(ConsoleOf([&] { EXPECT_TRUE(D.HasDivineAura(pChar, m_spServer)); }),
		(std::vector<std::string>{"DivinePowers: ERROR, bot has divine aura!!!"}));
}

TEST(CharCamera, ClearEmptyBufferAndLock)
{
	CQuorvel_Camera C;
	EXPECT_FALSE(C.IsInitialised());
	// Empty and Clear differ in one flag: Empty restores the defaults, dropping the fixed field of
	// view, but keeps the camera initialised. Clear takes that away too and leaves 0x46.
	C.m_Flags |= CQuorvel_Camera::FLAGS_INITIALISED | CQuorvel_Camera::FLAGS_FIXEDFOV;
	C.m_FOV = 50.0f;
	C.Empty();
	EXPECT_EQ(C.m_Flags, 0x46 | CQuorvel_Camera::FLAGS_INITIALISED);
	EXPECT_EQ(C.m_FOV, 90.0f);
	EXPECT_EQ(C.m_RailPercent, -1.0f);
	C.Clear();
	EXPECT_EQ(C.m_Flags, 0x46);

	CQuorvel_CameraPoint P;
	P.m_iCameraObj = 3;
	C.AddToBuffer(P);
	P.m_FOV = 60;
	C.AddToBuffer(P); // the same camera object
	EXPECT_EQ(C.m_PointBuffer.Len(), 1);

	// The lock throws out the buffered point and puts its own in, without interpolation, so the
	// view stays put. Releasing it empties the buffer again.
	EXPECT_TRUE(C.DevModeLock(CVec3Dfp32(1.0f, 2.0f, 3.0f)));
	EXPECT_TRUE(C.IsDevLocked());
	ASSERT_EQ(C.m_PointBuffer.Len(), 1);
	EXPECT_EQ(C.m_PointBuffer[0].m_iCameraObj, CQuorvel_CameraPoint::CAMERA_DEVLOCK);
	EXPECT_EQ(C.m_PointBuffer[0].m_Flags & CQuorvel_CameraPoint::FLAGS_INTERPOLATE_ALL, 0);
	EXPECT_EQ(C.m_Pos[1], 2.0f);
	C.DevModeLockRelease();
	EXPECT_FALSE(C.IsDevLocked());
	EXPECT_EQ(C.m_PointBuffer.Len(), 0);

	// Assignment leaves the history, buffer and last tick.
	CQuorvel_Camera A;
	// Set to values unlike those of a new camera, so that what assignment leaves out can be told
	// from what it carries: the angles arrive, the tick and the buffered point do not.
	C.m_LastTick = 40;
	C.m_Angles = CVec3Dfp32(0.25f, 0.0f, 0.0f);
	C.AddToBuffer(P);
	A = C;
	EXPECT_EQ(A.m_Angles[0], 0.25f);
	EXPECT_EQ(A.m_LastTick, 0);
	EXPECT_EQ(A.m_PointBuffer.Len(), 0);
	C.SetFixedFOV(55.0f);
	EXPECT_EQ(C.m_PrevFOV, 55.0f);
	EXPECT_TRUE(C.m_Flags & CQuorvel_Camera::FLAGS_FIXEDFOV);
}

namespace
{
// Answers the joint-matrix query with a fixed matrix, once it is given one.
class CWObject_JointProbe : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	bool m_bAnswer = false;
	// Keeps the joint number of the last query, also when the answer is refused, so the test can
	// see which joint was asked for.
	int m_iJointAsked = -1;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		if (_Msg.m_Msg != CWO_Character_ClientData::OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX)
			return CWObject::OnMessage(_Msg);
		m_iJointAsked = _Msg.m_Param0;
		// The size is compared before the data is treated as a matrix; anything else would be
		// written past or misread. Returning 0 tells the sender that the matrix was not filled.
		if (!m_bAnswer || _Msg.m_DataSize != int32(sizeof(CMat4Dfp32)))
			return 0;
		CMat4Dfp32& M = *static_cast<CMat4Dfp32*>(_Msg.m_pData);
		M.Unit();
		M.SetRow(0, CVec3Dfp32(1.0f, 0.0f, 0.0f));
		M.SetRow(2, CVec3Dfp32(0.0f, 0.0f, 1.0f));
		M.SetRow(3, CVec3Dfp32(10.0f, 20.0f, 30.0f));
		return 1;
	}
};
// Registers the class by name, which lets NewObject("JointProbe") create it on the server.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_JointProbe, CWObject);
} // namespace

TEST_F(CharClientData, LaunchHeadcap)
{
	CWObject_JointProbe* pObj = dynamic_cast<CWObject_JointProbe*>(NewObject("JointProbe"));
	ASSERT_NE(pObj, nullptr);
	CWO_Character_ClientData CD;
	CWAGI_Context Context(pObj, m_spServer, CFixedTime(1.0f), 0.05f);
	CD.m_AutoVar_DirtyMask = 0;
	// Without a joint matrix the launch must fail before it touches a variable: the headcap stays
	// inactive and no group is marked for sending.
	EXPECT_FALSE(CD.LaunchHeadcap(&Context));
	EXPECT_EQ(pObj->m_iJointAsked, 10);
	EXPECT_EQ(CD.m_HeadcapActive.Get(), 0);
	EXPECT_EQ(CD.m_AutoVar_DirtyMask, 0);
	pObj->m_bAnswer = true;
	ASSERT_TRUE(CD.LaunchHeadcap(&Context));
	// 20 x ((1, 0, 0) + 0.7 x ((0, 0, 1) - (1, 0, 0))) = (6, 0, 14).
	EXPECT_NEAR(CD.m_HeadcapVelocity.Get()[0], 6.0f, 0.0001f);
	EXPECT_NEAR(CD.m_HeadcapVelocity.Get()[2], 14.0f, 0.0001f);
	// The start lies one velocity vector back from the joint: (10, 20, 30) - (6, 0, 14) = (4, 20,
	// 16).
	EXPECT_NEAR(CD.m_HeadcapPosition.Get()[0], 4.0f, 0.0001f);
	EXPECT_NEAR(CD.m_HeadcapPosition.Get()[1], 20.0f, 0.0001f);
	EXPECT_NEAR(CD.m_HeadcapPosition.Get()[2], 16.0f, 0.0001f);
	EXPECT_EQ(CD.m_HeadcapActive.Get(), 1);
	// The active flag, position and velocity share group 0x1000, so a launch reaches the peer in
	// one piece.
	EXPECT_EQ(CD.m_AutoVar_DirtyMask, 0x1000);
}
