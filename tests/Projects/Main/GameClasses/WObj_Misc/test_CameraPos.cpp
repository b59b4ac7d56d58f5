// The camera position: the default camera point byte for byte, the keys' fields and
// lists, resolution at spawn, the rail check of a position with a path of its own, the
// activation countdown and the point handed to a character.
#include "MessageRecorder.h"
#include "SystemObjectsSupport.h"

#include "WObj_Misc/WObj_CameraPos.h"

#include <cstring>

using namespace NSysTest;
// Each test spawns camera positions from key lists, and what the keys alone decide can be read
// from m_Point straight after the spawn. The tests that need names turned into object indices, or
// the rail, path length and type settled, then call OnSpawnWorld by hand. Objects a key refers to,
// and a path given through GivePath, have to be in place before that call. Messages a position
// sends out are caught by recorder objects, whose received list is read back through R.
typedef CWObject_MsgRecorder R;

namespace
{
class CameraPos : public CSystemWorld
{
public:
	void SetUp() override
	{
		CSystemWorld::SetUp();
		// The received list belongs to the recorder class, not to one object, so without this
		// clear a test that counts messages would also count those of the tests run before it.
		R::ms_lReceived.clear();
	}
	CWObject_CameraPos* Pos(const CKeyList& _lKeys) { return As<CWObject_CameraPos>(Spawn("CameraPos", _lKeys)); }
	// A path of two keys over _Duration seconds loaded as the object's own.
	std::vector<uint8> m_PathBlock;
	// The block is three 32-bit words, the last being the key count, then eight floats per key:
	// time, position and four rotation values. That makes 12 + 2 x 32 = 76 bytes. Key 0 lies at
	// the origin at time 0 and key 1 at x = 100 at _Duration. Call it before OnSpawnWorld, which
	// reads the path.
	void GivePath(CWObject_CameraPos* _pPos, fp32 _Duration)
	{
		// Bytes go in lowest first whatever the host's order, and F32 sends a float's bit pattern
		// through the same route.
		auto U32 = [&](uint32 _v) {
			for (int i = 0; i < 4; i++)
				m_PathBlock.push_back(uint8(_v >> (8 * i)));
		};
		auto F32 = [&](fp32 _v) {
			uint32 u;
			memcpy(&u, &_v, 4);
			U32(u);
		};
		// The buffer is a fixture member, so a second call in the same test would otherwise append
		// to the first path.
		m_PathBlock.clear();
		U32(1000);
		U32(1);
		U32(2);
		for (int k = 0; k < 2; k++)
		{
			F32(k * _Duration);
			F32(fp32(k) * 100.0f), F32(0.0f), F32(0.0f);
			F32(0.0f), F32(0.0f), F32(0.0f), F32(1.0f);
		}
		CMat4Dfp32 Unit;
		Unit.Unit();
		CWObject_Engine_Path::GetClientData(_pPos)->LoadPath(m_PathBlock.data(), int(m_PathBlock.size()), Unit);
	}
	// The indices come back in the order of the names, so l[0] in a test is the object of the
	// first name given.
	std::vector<int> Names(std::initializer_list<const char*> _lNames)
	{
		std::vector<int> l;
		for (const char* p : _lNames)
			l.push_back(Recorder(S(), p, CVec3Dfp32(0, 0, 0)));
		return l;
	}
	static std::vector<int> List(const TList_Vector<int32>& _l) { return std::vector<int>(_l.GetBasePtr(), _l.GetBasePtr() + _l.Len()); }
};
} // namespace

TEST_F(CameraPos, NoKeysGiveTheDefaultPointByteForByte)
{
	CWObject_CameraPos* p = Pos({});
	ASSERT_TRUE(p);
	p->OnSpawnWorld();
	ASSERT_EQ(sizeof(CQuorvel_CameraPoint), 44u);
	uint8 lBytes[44];
	memcpy(lBytes, &p->m_Point, 44);
	// The golden bytes hold the object's index in one byte followed by three zeros, so the
	// comparison works for indices below 256.
	const uint8 i = uint8(p->m_iObject);
	const uint8 lGolden[44] = {i, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // own, focus, rail
		0x80, 0, 0, 0, 0, 0, 0, 0,  // combat safe radius 128, safe radius, rail max, rail min
		50, 100, 90, 1, 1, 0, 64, 100, 0, 50, 30, 0, // byte fields, then the pad byte
		0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0};      // duration 0, interpolation 2.0, transition 0
	// Eleven byte fields start at offset 20 and end at 30. The float after them is aligned to 32,
	// which leaves byte 31 as padding with no defined value.
	for (int k = 0; k < 44; k++)
		if (k != 31) // padding
		{
			EXPECT_EQ(lBytes[k], lGolden[k]) << "byte " << k;
		}
	EXPECT_EQ(p->m_Point.m_Type, CQuorvel_CameraPoint::TYPE_POINT);
	// The camera finds it through its interface.
	EXPECT_EQ(CQuorvel_CameraPosInterface::Get(S(), p->m_iObject), static_cast<CQuorvel_CameraPosInterface*>(p));
}

// OnSpawnWorld is not called here: the narrowing to 8 and 16 bits has already happened once the
// keys are read.
TEST_F(CameraPos, FieldsFromKeysInTheirWidth)
{
	CWObject_CameraPos* p = Pos({{"FOV", "300"}, {"SAFE_RADIUS", "70000"}, {"LOCKED_YAW", "1"}, {"INTERPOLATE_ALL", "0"},
		{"TRANS_SMOOTH", "2"}, {"INTERPOL_TIME", "0.5"}, {"RAIL_SPEED", "7"}, {"FREELOOK_UD", "12"}});
	ASSERT_TRUE(p);
	EXPECT_EQ(p->m_Point.m_FOV, 44);              // 300 & 0xFF
	EXPECT_EQ(p->m_Point.m_SafeRadius, 4464);     // 70000 - 65536
	EXPECT_EQ(p->m_Point.m_Flags, 0x02 | 0x10);
	EXPECT_FLOAT_EQ(p->m_Point.m_InterpolTime, 0.5f);
	EXPECT_EQ(p->m_Point.m_RailSpeed, 7);
	EXPECT_EQ(p->m_Point.m_FreeLookUD, 12);
}

// The two distances are compared by magnitude, and the maximum takes over the minimum's sign as
// well. With -300 and 200, 300 exceeds 200 and both end as -300. With 100 and -200 the maximum is
// already the larger and stays -200.
TEST_F(CameraPos, RailDistanceMaximumTakesALargerMinimum)
{
	struct
	{
		const char* m_pMin;
		const char* m_pMax;
		int m_Max, m_Min;
	} lCases[] = {{"300", "100", 300, 300}, {"-300", "200", -300, -300}, {"100", "-200", -200, 100}};
	for (const auto& Case : lCases)
	{
		CWObject_CameraPos* p = Pos({{"RAIL_DISTANCE_MIN", Case.m_pMin}, {"RAIL_DISTANCE", Case.m_pMax}});
		ASSERT_TRUE(p);
		p->OnSpawnWorld();
		EXPECT_EQ(p->m_Point.m_RailDistance, Case.m_Max) << Case.m_pMin;
		EXPECT_EQ(p->m_Point.m_RailDistanceMin, Case.m_Min) << Case.m_pMin;
	}
}

// The first token of a SPLINE_CHILD key is a spline and the rest are exclusions, so "A,B;C" gives
// A, then B and C. Keys are taken in the order given, not by their number, which puts A from key 3
// before D from key 0. An interpolation key adds its first token alone, and an empty one adds
// nothing.
TEST_F(CameraPos, LinkedListsFromKeysInKeyOrder)
{
	const std::vector<int> l = Names({"A", "B", "C", "D", "E"});
	CWObject_CameraPos* p = Pos({{"SPLINE_CHILD3", "A,B;C"}, {"SPLINE_CHILD0", "D E"}, {"INTERPOLATION0", ""},
		{"INTERPOLATION1", "E;A"}, {"FADE_SNAP0", "B,,C"}});
	ASSERT_TRUE(p);
	EXPECT_EQ(p->m_lSplineNames.Len(), 2);
	EXPECT_EQ(p->m_lSplineExclusionNames.Len(), 3);
	EXPECT_EQ(p->m_lInterpolationNames.Len(), 1);
	ASSERT_EQ(p->m_lFadeSnapNames.Len(), 3);
	EXPECT_EQ(p->m_lFadeSnapNames[1].Len(), 0);
	p->OnSpawnWorld();
	EXPECT_EQ(List(p->m_liSplines), std::vector<int>({l[0], l[3]}));
	EXPECT_EQ(List(p->m_liSplineExclusions), std::vector<int>({l[1], l[2], l[4]}));
	EXPECT_EQ(List(p->m_liInterpolation), std::vector<int>({l[4]}));
	// The empty middle name of "B,,C" is kept in the name list but resolves to no object, so three
	// names give two indices.
	EXPECT_EQ(List(p->m_liFadeSnap), std::vector<int>({l[1], l[2]}));
	EXPECT_EQ(p->m_lSplineNames.Len() + p->m_lSplineExclusionNames.Len() + p->m_lFadeSnapNames.Len(), 0);
}

TEST_F(CameraPos, FocusAndRailResolveToOneObjectOrNone)
{
	const std::vector<int> l = Names({"F"});
	CWObject_CameraPos* p = Pos({{"FOCUS_OBJECT", "F"}, {"RAIL", "Nothing"}});
	ASSERT_TRUE(p);
	p->OnSpawnWorld();
	EXPECT_EQ(p->m_Point.m_iFocusObj, l[0]);
	EXPECT_EQ(p->m_Point.m_iRailObj, -1);
	EXPECT_FLOAT_EQ(p->m_Point.m_PathLength, 0.0f);
	EXPECT_EQ(p->m_Point.m_Type, CQuorvel_CameraPoint::TYPE_POINT);
}

TEST_F(CameraPos, APathMakesARailPointAndTheRailIsChecked)
{
	const std::vector<int> l = Names({"Plain"});
	CWObject_CameraPos* pMap = Pos({{"TARGETNAME", "Map"}, {"RAIL_DISTANCE", "50"}});
	CWObject_CameraPos* p = Pos({{"RAIL", "Plain"}});
	CWObject_CameraPos* q = Pos({{"RAIL", "Map"}});
	ASSERT_TRUE(p && q && pMap);
	GivePath(p, 3.0f);
	p->OnSpawnWorld();
	EXPECT_FLOAT_EQ(p->m_Point.m_PathLength, 3.0f);
	EXPECT_EQ(p->m_Point.m_Type, CQuorvel_CameraPoint::TYPE_RAIL);
	EXPECT_EQ(p->m_Point.m_iRailObj, l[0]); // warned about, kept
	// The literal is split after \xA7 because a hex escape takes in all the hex digits that
	// follow, and "cf80" would become part of it.
	const std::string Warning = std::string("\xA7" "cf80WARNING: Railspline: ") + Obj(l[0])->m_Name +
		" has no keyframes and is not a distance map! Ignored!";
	EXPECT_TRUE(ConsoleHas(Warning));
	// A camera position with a rail distance is a distance map.
	m_Con.m_lLines.clear();
	GivePath(q, 2.0f);
	q->OnSpawnWorld();
	EXPECT_EQ(q->m_Point.m_iRailObj, pMap->m_iObject);
	EXPECT_FALSE(ConsoleHas(std::string("\xA7" "cf80WARNING: Railspline: ") + pMap->m_Name +
		" has no keyframes and is not a distance map! Ignored!"));
}

TEST_F(CameraPos, SpawnPutsThePathAtTheEndOfItsSequence)
{
	const struct
	{
		fp32 m_Seconds; // 0: no path
		fp32 m_Position;
	} lCases[] = {{0.0f, 0.0f}, {3.0f, 60.0f}, {1.5f, 30.0f}};
	for (const auto& Case : lCases)
	{
		CWObject_CameraPos* p = Pos({});
		ASSERT_TRUE(p);
		if (Case.m_Seconds > 0.0f)
			GivePath(p, Case.m_Seconds);
		p->OnSpawnWorld();
		// The position runs at 20 per second: 3.0 seconds give 60 and 1.5 give 30. Without a path
		// it stays 0 and the duration reads -1.
		EXPECT_FLOAT_EQ(p->m_CreationGameTick, Case.m_Position) << Case.m_Seconds;
		EXPECT_FLOAT_EQ(p->GetSequenceDuration(), Case.m_Seconds > 0.0f ? Case.m_Seconds : -1.0f) << Case.m_Seconds;
	}
}

TEST_F(CameraPos, ImpulseZeroStartsTheCountdown)
{
	CWObject_CameraPos* p = Pos({});
	ASSERT_TRUE(p);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 0)), 1);
	// A second impulse does not add to the countdown, which still reads 10.
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 0)), 1);
	EXPECT_EQ(p->m_Point.m_ActivationCountdown, 10);
	for (int i = 0; i < 10; i++)
		p->OnRefresh();
	EXPECT_EQ(p->m_Point.m_ActivationCountdown, 0);
	// One refresh beyond the end checks that the countdown stops at 0 and does not go below it.
	p->OnRefresh();
	EXPECT_EQ(p->m_Point.m_ActivationCountdown, 0);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 7)), 1);
}

TEST_F(CameraPos, ImpulseOneHandsThePointToTheSender)
{
	const int iChar = Recorder(S(), "Char", CVec3Dfp32(0, 0, 0));
	CWObject_CameraPos* p = Pos({{"ORIGIN", "1 2 3"}});
	ASSERT_TRUE(p);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1, 0, int16(iChar))), 1);
	const std::vector<R::CReceived> l = R::Of(OBJMSG_CHAR_ADDCAMERAPOINT);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_iObj, iChar);
	EXPECT_EQ(l[0].m_iSender, p->m_iObject);
	EXPECT_EQ(l[0].m_Param0, 0);
}

// Comma, semicolon and space each end a token, so n separators give n + 1 tokens: a lone ","
// yields two empty ones.
TEST_F(CameraPos, SplitTokensKeepsEmptyTokens)
{
	struct
	{
		const char* m_pText;
		std::vector<std::string> m_lTokens;
	} lCases[] = {{"a,b;c d", {"a", "b", "c", "d"}}, {"a,,b", {"a", "", "b"}}, {",", {"", ""}}, {"x", {"x"}}};
	for (const auto& Case : lCases)
	{
		TList_Vector<CStr> l;
		CWObject_CameraPos::SplitTokens(Case.m_pText, l);
		std::vector<std::string> Got;
		// Str() may be null for an empty token, and building a std::string from null is undefined.
		for (int i = 0; i < l.Len(); i++)
			Got.push_back(l[i].Str() ? l[i].Str() : "");
		EXPECT_EQ(Got, Case.m_lTokens) << Case.m_pText;
	}
}
