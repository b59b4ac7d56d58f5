// Engine paths: the world's block of paths byte for byte (golden), its checks against
// its size (every truncation, bad offsets and lengths, one warning), the keyframes the
// path follows on the server and on client copies, a number beyond the block and a
// sequence that does not exist, sequences run by impulses, the user portal of an
// autoreset path, the fade that removes the object, stepping along the path by a
// distance, a hooked path, the debug text and what the client render hands the model.
#include "HookSupport.h"

#include "Client/WClientClass.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace NHookTest;
using NAttachTest::R;

namespace
{
// A box model that answers the model parameters of its choice with 1.
class CParamModel : public NSysTest::CBoxModel
{
public:
	int m_Param;
	explicit CParamModel(int _Param) : m_Param(_Param) {}
	int GetParam(int _Param) override { return (_Param == m_Param) ? 1 : 0; }
};

// A model instance that records each refresh: the value, the tick and the matrix.
class CRefreshInstance : public CXR_ModelInstance
{
public:
	int m_nRefresh = 0;
	int m_Value = 12345;
	CMat4Dfp32 m_Mat;
	void OnRefresh(void*, void*, int, const CMat4Dfp32* _pMat, int _nMat, int _UserValue) override
	{
		m_nRefresh++;
		m_Value = _UserValue;
		if (_pMat && _nMat > 0)
			m_Mat = *_pMat;
	}
	TPtr<CXR_ModelInstance> Duplicate() const override { return new CRefreshInstance; }
	void CopyFrom(const CXR_ModelInstance&) override {}
};

const char* const g_pNoSequence1 = "\xA7"
								   "cf80WARNING: (GP) CWObject_Engine_Path, Sequence 1 does not exist";

// Sequence 0 of both paths: 10 units along x a second for 2 s.
std::vector<CKey> Line() { return {CKey(0.0f, 0.0f, 0.0f, 0.0f), CKey(1.0f, 10.0f, 0.0f, 0.0f), CKey(2.0f, 20.0f, 0.0f, 0.0f)}; }

class EnginePaths : public HookWorld
{
public:
	// Path 0: the line. Path 1: the line, 50 units along y in 1 s, 100 units along y in 1 s.
	static CBytes TwoPaths()
	{
		return PathBlock({PathKeys({Line()}),
			PathKeys({Line(), {CKey(0.0f, 0.0f, 0.0f, 0.0f), CKey(1.0f, 0.0f, 50.0f, 0.0f)},
				{CKey(0.0f, 0.0f, 0.0f, 0.0f), CKey(1.0f, 0.0f, 100.0f, 0.0f)}})});
	}
	void SetUp() override
	{
		HookWorld::SetUp();
		CHookRc_XWResource::ms_lBytes = TwoPaths();
	}
	CWObject_Engine_Path* Path(const NSysTest::CKeyList& _lKeys)
	{
		CWObject_Engine_Path* pPath = As<CWObject_Engine_Path>(Spawn("Engine_Path", _lKeys));
		EXPECT_TRUE(pPath);
		return pPath;
	}
	static fp32 Time(CWObject_Attach* _pObj) { return CWObject_Attach::GetTime(_pObj, 0.0f); }
	CVec3Dfp32 At(int _iObj, fp32 _Time) { return ServerMatrix(_iObj, _Time).GetRow(3); }
	int CountConsole(const std::string& _Line) const
	{
		return int(std::count(m_Con.m_lLines.begin(), m_Con.m_lLines.end(), _Line));
	}
	// Message 0x212; the matrix it gives back.
	CMat4Dfp32 Step(int _iObj, fp32 _Distance, bool _bStopAtStill)
	{
		CMat4Dfp32 Mat;
		Mat.Unit();
		CWObject_Message Msg(OBJMSG_ENGINEPATH_STEPALONG, _bStopAtStill ? 1 : 0, 0);
		Msg.m_VecParam0 = CVec3Dfp32(_Distance, 0.0f, 0.0f);
		Msg.m_pData = &Mat;
		Msg.m_DataSize = int32(sizeof(CMat4Dfp32));
		EXPECT_EQ(S()->Message_SendToObject(Msg, _iObj), 1);
		return Mat;
	}
};

void ExpectNear(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Eps, const std::string& _What)
{
	EXPECT_NEAR(_a.x, _b.x, _Eps) << _What;
	EXPECT_NEAR(_a.y, _b.y, _Eps) << _What;
	EXPECT_NEAR(_a.z, _b.z, _Eps) << _What;
}

CMat4Dfp32 Unit()
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	return Mat;
}

// One path of one sequence with one key at 0.5 s at (1, 2, 3), as the world file holds it.
const uint8 g_lGoldenBlock[] = {
	0xE8, 0x03, 0x00, 0x00, // format 1000
	0x01, 0x00, 0x00, 0x00, // one path
	0x0C, 0x00, 0x00, 0x00, // its entry at byte 12
	0x2C, 0x00, 0x00, 0x00, // entry length 44
	0xE8, 0x03, 0x00, 0x00, // keyframes: type 1000
	0x01, 0x00, 0x00, 0x00, // one sequence
	0x01, 0x00, 0x00, 0x00, // one key
	0x00, 0x00, 0x00, 0x3F, // 0.5
	0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, // (1, 2, 3)
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, // (0, 0, 0, 1)
};
} // namespace

// ---------------------------------------------------------------------------------
// The block of paths
// ---------------------------------------------------------------------------------
TEST_F(EnginePaths, TheBlockOfPathsIsReadAsWritten)
{
	const CBytes Golden(std::begin(g_lGoldenBlock), std::end(g_lGoldenBlock));
	EXPECT_EQ(PathBlock({PathKeys({{CKey(0.5f, 1.0f, 2.0f, 3.0f)}})}), Golden);
	CWO_PosHistory History;
	ASSERT_EQ(CWObject_Engine_Path::Path_LoadBlock(Golden.data(), int(Golden.size()), 0, Unit(), History),
		CWObject_Engine_Path::PATHBLOCK_LOADED);
	ASSERT_EQ(History.GetNumSequences(), 1);
	ASSERT_EQ(History.GetNumKeyframes(0), 1);
	EXPECT_EQ(History.GetKeyTime(0, 0), 0.5f);
	ExpectNear(History.GetKeyPosition(0, 0), CVec3Dfp32(1.0f, 2.0f, 3.0f), 0.0f, "key");
	// No entry of that number, or another format: nothing, and no complaint.
	for (const int iPath : {1, -1, 1000})
	{
		CWO_PosHistory None;
		EXPECT_EQ(CWObject_Engine_Path::Path_LoadBlock(Golden.data(), int(Golden.size()), iPath, Unit(), None),
			CWObject_Engine_Path::PATHBLOCK_NONE)
			<< iPath;
		EXPECT_FALSE(None.IsValid());
	}
	CBytes Other = Golden;
	Other[0] = 0xE9; // 1001
	CWO_PosHistory None;
	EXPECT_EQ(CWObject_Engine_Path::Path_LoadBlock(Other.data(), int(Other.size()), 0, Unit(), None),
		CWObject_Engine_Path::PATHBLOCK_NONE);
	EXPECT_FALSE(None.IsValid());
}

TEST_F(EnginePaths, EveryTruncationOfABlockLoadsNothing)
{
	const CBytes Block = TwoPaths();
	for (size_t n = 0; n < Block.size(); n++)
	{
		// A copy of exactly n bytes, so that reading past them is caught.
		const CBytes Cut(Block.begin(), Block.begin() + std::ptrdiff_t(n));
		for (const int iPath : {0, 1})
		{
			CWO_PosHistory History;
			EXPECT_EQ(CWObject_Engine_Path::Path_LoadBlock(Cut.data(), int(n), iPath, Unit(), History),
				CWObject_Engine_Path::PATHBLOCK_CORRUPT)
				<< n << " bytes, path " << iPath;
			EXPECT_FALSE(History.IsValid()) << n;
		}
	}
	CWO_PosHistory Whole;
	EXPECT_EQ(CWObject_Engine_Path::Path_LoadBlock(Block.data(), int(Block.size()), 1, Unit(), Whole),
		CWObject_Engine_Path::PATHBLOCK_LOADED);
	EXPECT_EQ(Whole.GetNumSequences(), 3);
}

TEST_F(EnginePaths, OffsetsCountsAndLengthsOutsideTheBlockLoadNothing)
{
	const CBytes Block = TwoPaths();
	auto Put = [](CBytes& _b, size_t _At, uint32 _v) {
		for (int i = 0; i < 4; i++)
			_b[_At + size_t(i)] = uint8(_v >> (8 * i));
	};
	const size_t Second = Block[12] | (Block[13] << 8); // path 1's entry
	const struct
	{
		size_t m_At;
		uint32 m_Value;
		const char* m_pWhat;
	} lCases[] = {
		{4, 0x7FFFFFFF, "count"},
		{4, 0xFFFFFFFF, "negative count"},
		{12, uint32(Block.size()), "offset at the end"},
		{12, 0xFFFFFFF0, "negative offset"},
		{Second, uint32(Block.size()), "length past the end"},
		{Second, 0x80000000, "negative length"},
	};
	for (const auto& Case : lCases)
	{
		CBytes Bad = Block;
		Put(Bad, Case.m_At, Case.m_Value);
		// Path 0 is intact, but the block is not.
		CWO_PosHistory History;
		EXPECT_EQ(CWObject_Engine_Path::Path_LoadBlock(Bad.data(), int(Bad.size()), 0, Unit(), History),
			CWObject_Engine_Path::PATHBLOCK_CORRUPT)
			<< Case.m_pWhat;
		EXPECT_FALSE(History.IsValid()) << Case.m_pWhat;
	}
	// A bad block of the world writes one warning naming the path, however often asked.
	CHookRc_XWResource::ms_lBytes = Block;
	Put(CHookRc_XWResource::ms_lBytes, Second, uint32(Block.size()));
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "1"}, {"ORIGIN", "1 2 3"}});
	for (const fp32 t : {0.0f, 0.5f, 1.0f})
		ExpectNear(At(pPath->m_iObject, t), CVec3Dfp32(1.0f, 2.0f, 3.0f), 0.0f, "linked");
	EXPECT_EQ(pPath->Attach_GetDuration(), -1.0f);
	EXPECT_EQ(CountConsole("\xA7"
						   "cf80WARNING: (GP) CWObject_Engine_Path, Corrupt path block (path 1)"),
		1);
}

// ---------------------------------------------------------------------------------
// Following the keyframes
// ---------------------------------------------------------------------------------
TEST_F(EnginePaths, APathFollowsItsSequenceOnTheServerAndOnCopies)
{
	CWObject_Engine_Path* pLinear = Path({{"RESOURCEDATA", "0"}});
	CWObject_Engine_Path* pThird = Path({{"RESOURCEDATA", "1"}, {"TYPE", "1"}});
	pThird->m_iAnim2 = 2;
	SpawnWorld();
	EXPECT_EQ(pLinear->m_iAnim0, 0);
	EXPECT_EQ(pThird->m_iAnim1, 1);
	EXPECT_NE(CWObject_Attach::GetAttachClientData(pLinear)->m_iWorldData, 0);
	for (const fp32 t : {0.0f, 0.5f, 1.5f})
		ExpectNear(At(pLinear->m_iObject, t), CVec3Dfp32(10.0f * t, 0.0f, 0.0f), 1e-4f, "linear");
	ExpectNear(At(pThird->m_iObject, 1.0f), CVec3Dfp32(0.0f, 100.0f, 0.0f), 1e-3f, "third sequence");
	EXPECT_EQ(pLinear->Attach_GetDuration(), 2.0f);
	EXPECT_EQ(pThird->Attach_GetDuration(), 1.0f);
	CopyAll();
	for (const int iObj : {pLinear->m_iObject, pThird->m_iObject})
		for (const fp32 t : {0.0f, 0.25f, 0.5f, 0.9f, 1.5f})
		{
			const CMat4Dfp32 Server = ServerMatrix(iObj, t);
			const CMat4Dfp32 Client = ClientMatrix(iObj, t);
			for (int r = 0; r < 4; r++)
				for (int c = 0; c < 4; c++)
					EXPECT_EQ(Client.k[r][c], Server.k[r][c]) << iObj << " at " << t;
		}
	EXPECT_FALSE(ConsoleHas(g_pNoSequence1));
}

TEST_F(EnginePaths, ANumberBeyondTheBlockLoadsNothing)
{
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "2"}, {"ORIGIN", "5 6 7"}});
	SpawnWorld();
	ExpectNear(At(pPath->m_iObject, 0.5f), CVec3Dfp32(5.0f, 6.0f, 7.0f), 0.0f, "linked");
	EXPECT_FALSE(CWObject_Engine_Path::GetClientData(pPath)->IsValid());
	// Sequence 0 of no keys is quiet; sequence 1 is not there.
	EXPECT_FALSE(ConsoleHas(g_pNoSequence1));
	pPath->m_iAnim2 = 1;
	ExpectNear(At(pPath->m_iObject, 0.5f), CVec3Dfp32(5.0f, 6.0f, 7.0f), 0.0f, "linked");
	EXPECT_TRUE(ConsoleHas(g_pNoSequence1));
	EXPECT_FALSE(ConsoleHas("\xA7"
							"cf80WARNING: (GP) CWObject_Engine_Path, Corrupt path block (path 2)"));
	// Below 0 the same.
	pPath->m_iAnim2 = -1;
	At(pPath->m_iObject, 0.5f);
	EXPECT_TRUE(ConsoleHas("\xA7"
						   "cf80WARNING: (GP) CWObject_Engine_Path, Sequence -1 does not exist"));
	EXPECT_EQ(pPath->Attach_GetDuration(), -1.0f);
}

TEST_F(EnginePaths, AHookedPathMultipliesByItsHook)
{
	// The base stands at its own time of 1 s: 500 units along x.
	const int iBase = Spawn("TestSlider", {{"TARGETNAME", "base"}});
	Send(iBase, OBJMSG_ATTACH_SETTIME100, 100);
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "0"}, {"ATTACH", "0,0,0,base"}});
	SpawnWorld();
	ASSERT_EQ(pPath->m_Data[0] & 0xFFFF, iBase);
	for (const fp32 t : {0.0f, 0.5f, 1.5f})
		ExpectNear(At(pPath->m_iObject, t), CVec3Dfp32(500.0f + 10.0f * t, 0.0f, 0.0f), 1e-3f, "hooked");
	CopyAll();
	ExpectNear(ClientMatrix(pPath->m_iObject, 0.5f).GetRow(3), CVec3Dfp32(505.0f, 0.0f, 0.0f), 1e-3f, "copy");
}

// ---------------------------------------------------------------------------------
// Running sequences
// ---------------------------------------------------------------------------------
TEST_F(EnginePaths, ImpulseThreeRunsTheThirdSequenceOncePerPass)
{
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "1"}, {"FLAGS", "autoreset"}});
	SpawnWorld();
	Send(pPath->m_iObject, OBJMSG_ATTACH_SETTIME100, 50);
	Impulse(pPath->m_iObject, 3);
	EXPECT_EQ(pPath->m_iAnim2, 2);
	EXPECT_TRUE(pPath->IsRunning());
	EXPECT_EQ(Time(pPath), 0.0f);
	TickTo(pPath, 0.5f);
	const fp32 Half = Time(pPath);
	ExpectNear(pPath->m_LinkedPos.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 0.0f), 1e-3f, "no physics: the position stays");
	ExpectNear(At(pPath->m_iObject, Half), CVec3Dfp32(0.0f, 100.0f * Half, 0.0f), 1e-3f, "half way");
	// While the pass goes on: refused, whichever sequence.
	Impulse(pPath->m_iObject, 3);
	EXPECT_EQ(Time(pPath), Half);
	Impulse(pPath->m_iObject, 2);
	EXPECT_EQ(pPath->m_iAnim2, 2);
	EXPECT_EQ(Time(pPath), Half);
	// After its end it is reset, and runs from the start again.
	for (int i = 0; i < 40 && pPath->IsRunning(); i++)
		Tick();
	EXPECT_FALSE(pPath->IsRunning());
	EXPECT_EQ(Time(pPath), 0.0f);
	Impulse(pPath->m_iObject, 3);
	EXPECT_TRUE(pPath->IsRunning());
	EXPECT_EQ(pPath->m_iAnim2, 2);
	EXPECT_EQ(Time(pPath), 0.0f);
	Tick();
	EXPECT_GT(Time(pPath), 0.0f);
	EXPECT_LT(Time(pPath), 0.2f);
}

TEST_F(EnginePaths, AutostartAndTheAwaitedImpulseGoOnWithTheCurrentSequence)
{
	// Autostart runs the sequence the path stands on.
	CWObject_Engine_Path* pAuto = Path({{"RESOURCEDATA", "1"}, {"FLAGS", "autostart"}, {"ANIM2", "1"}});
	SpawnWorld();
	Tick(3);
	EXPECT_TRUE(pAuto->IsRunning());
	EXPECT_EQ(pAuto->m_iAnim2, 1);
	EXPECT_GT(Time(pAuto), 0.0f);
	// A wait in the third sequence, ended by its impulse: the same pass goes on.
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "1"}, {"TIMEDMESSAGE", "0.25;1;;5"}});
	SpawnWorld();
	Impulse(pPath->m_iObject, 3);
	ASSERT_EQ(pPath->m_iAnim2, 2);
	TickTo(pPath, 0.25f);
	ASSERT_EQ(pPath->m_WaitingForImpulse, 5);
	ASSERT_FALSE(pPath->IsRunning());
	const fp32 Waited = Time(pPath);
	Impulse(pPath->m_iObject, 5);
	EXPECT_TRUE(pPath->IsRunning());
	EXPECT_EQ(pPath->m_iAnim2, 2);
	EXPECT_EQ(Time(pPath), Waited);
}

TEST_F(EnginePaths, GoingToTheEndTakesTheSequencesDuration)
{
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "1"}});
	SpawnWorld();
	Impulse(pPath->m_iObject, 2);
	Tick(2);
	Impulse(pPath->m_iObject, -3);
	EXPECT_FALSE(pPath->IsRunning());
	EXPECT_EQ(Time(pPath), 1.0f);
}

TEST_F(EnginePaths, TheUserPortalIsHeldOpenForEachPass)
{
	const int iPortal = Rec("portal");
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "0"}, {"FLAGS", "autoreset"}, {"USERPORTAL", "Portal"}});
	SpawnWorld();
	const auto Params = [](int _Msg) {
		std::vector<int> l;
		for (const R::CReceived& r : R::Of(_Msg))
			l.push_back(r.m_Param0);
		return l;
	};
	ASSERT_EQ(Params(OBJMSG_USERPORTAL_ADDUSER), std::vector<int>({0}));
	EXPECT_EQ(R::Of(OBJMSG_USERPORTAL_ADDUSER)[0].m_iObj, iPortal);
	EXPECT_EQ(R::Of(OBJMSG_USERPORTAL_ADDUSER)[0].m_iSender, pPath->m_iObject);
	EXPECT_TRUE(Params(OBJMSG_USERPORTAL_SETSTATE).empty());
	for (int Pass = 1; Pass <= 2; Pass++)
	{
		Impulse(pPath->m_iObject, 1);
		std::vector<int> Expected = Params(OBJMSG_USERPORTAL_SETSTATE);
		ASSERT_FALSE(Expected.empty()) << Pass;
		EXPECT_EQ(Expected.back(), 1) << Pass;
		EXPECT_TRUE(pPath->Attach_IsBusy());
		// Nothing more while it runs; at the end it is released (0), once when the
		// reset comes with the end, twice when a stop comes first.
		TickTo(pPath, 1.9f);
		EXPECT_EQ(Params(OBJMSG_USERPORTAL_SETSTATE), Expected) << Pass;
		for (int i = 0; i < 10 && pPath->IsRunning(); i++)
			Tick();
		EXPECT_FALSE(pPath->IsRunning());
		const std::vector<int> After = Params(OBJMSG_USERPORTAL_SETSTATE);
		ASSERT_GT(After.size(), Expected.size()) << Pass;
		EXPECT_LE(After.size(), Expected.size() + 2) << Pass;
		for (size_t i = Expected.size(); i < After.size(); i++)
			EXPECT_EQ(After[i], 0) << Pass;
	}
	for (const R::CReceived& r : R::ms_lReceived)
		EXPECT_TRUE(r.m_Msg != OBJMSG_USERPORTAL_SETSTATE || r.m_iSender == pPath->m_iObject);
}

TEST_F(EnginePaths, AFadingPathLosesCollisionAndThenItself)
{
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "0"}, {"MODEL", "Box"}, {"FLAGS", "gamephysics"},
		{"FADEWHENDESTROY", "1"}});
	const int iPath = pPath->m_iObject;
	SpawnWorld();
	CWObject_Attach::CAttachClientData* pCD = CWObject_Attach::GetAttachClientData(pPath);
	EXPECT_EQ(pCD->m_Fade, 200);
	ASSERT_EQ(pPath->m_PhysState.m_nPrim, 1);
	Tick(5);
	EXPECT_FALSE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ENGINEPATH_FADING);
	Impulse(iPath, 1);
	EXPECT_TRUE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ENGINEPATH_FADING);
	Tick(100);
	EXPECT_EQ(pCD->m_Fade, 100);
	EXPECT_EQ(pPath->m_PhysState.m_nPrim, 1);
	Tick();
	EXPECT_EQ(pPath->m_PhysState.m_nPrim, 0);
	EXPECT_FALSE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_PHYSICS);
	// A second impulse does not start the fade again.
	Impulse(iPath, 1);
	EXPECT_EQ(pCD->m_Fade, 99);
	Tick(98);
	ASSERT_EQ(Obj(iPath), pPath);
	Tick();
	EXPECT_EQ(Obj(iPath), nullptr);
}

// ---------------------------------------------------------------------------------
// Stepping along the path
// ---------------------------------------------------------------------------------
TEST_F(EnginePaths, SteppingFindsTheTimeAtTheDistance)
{
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "0"}});
	SpawnWorld();
	const struct
	{
		fp32 m_From;
		fp32 m_Distance;
		fp32 m_Time;
	} lCases[] = {
		{0.0f, 5.0f, 0.5f},   // the next key is far enough: 5 units at 10 a second
		{0.0f, 15.0f, 1.5f},  // the segment from key 1 to key 2 meets the sphere half way
		{0.0f, 100.0f, 2.0f}, // beyond every key: the farthest key
		{0.5f, 100.0f, 2.0f},
	};
	for (const auto& Case : lCases)
	{
		Send(pPath->m_iObject, OBJMSG_ATTACH_SETTIME100, int(Case.m_From * 100.0f));
		const CMat4Dfp32 Mat = Step(pPath->m_iObject, Case.m_Distance, false);
		EXPECT_NEAR(Time(pPath), Case.m_Time, 1e-4f) << Case.m_Distance;
		EXPECT_FALSE(pPath->IsRunning());
		EXPECT_FALSE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
		EXPECT_TRUE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_PATH);
		// The matrix given back is the path's at the new time.
		ExpectNear(Mat.GetRow(3), CVec3Dfp32(10.0f * Case.m_Time, 0.0f, 0.0f), 1e-3f, "step matrix");
	}
	// The next refresh publishes the step.
	Tick();
	EXPECT_FALSE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_PATH);
	// Neverinterrupt ignores it.
	pPath->m_AttachFlags |= CWO_ATTACH_NEVERINTERRUPT;
	Send(pPath->m_iObject, OBJMSG_ATTACH_SETTIME100, 0);
	Step(pPath->m_iObject, 5.0f, false);
	EXPECT_EQ(Time(pPath), 0.0f);
}

TEST_F(EnginePaths, SteppingAStillPathAdvancesAFrame)
{
	// Standing still for 1 s, then 10 units along x.
	CHookRc_XWResource::ms_lBytes = PathBlock({PathKeys({{CKey(0.0f, 3.0f, 0.0f, 0.0f),
		CKey(1.0f, 3.0f, 0.0f, 0.5f), CKey(2.0f, 13.0f, 0.0f, 0.0f)}})});
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "0"}});
	SpawnWorld();
	Send(pPath->m_iObject, OBJMSG_ATTACH_SETTIME100, 20);
	const CMat4Dfp32 Mat = Step(pPath->m_iObject, 100.0f, true);
	EXPECT_NEAR(Time(pPath), 0.25f, 1e-5f);
	// At still: the still key's position.
	ExpectNear(Mat.GetRow(3), CVec3Dfp32(3.0f, 0.0f, 0.0f), 0.0f, "still key");
	// Without stop-at-still the farthest key.
	Send(pPath->m_iObject, OBJMSG_ATTACH_SETTIME100, 20);
	Step(pPath->m_iObject, 100.0f, false);
	EXPECT_NEAR(Time(pPath), 2.0f, 1e-5f);
}

// ---------------------------------------------------------------------------------
// Debug text and rendering
// ---------------------------------------------------------------------------------
TEST_F(EnginePaths, TheDebugTextNamesTheSequence)
{
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "1"}});
	pPath->m_iAnim2 = 2;
	CStr Text;
	CWObject_Message Msg(OBJSYSMSG_GETDEBUGSTRING);
	Msg.m_pData = &Text;
	Msg.m_DataSize = int32(sizeof(CStr));
	EXPECT_EQ(S()->Message_SendToObject(Msg, pPath->m_iObject), 1);
	const std::string s = Text.Str() ? Text.Str() : "";
	ASSERT_GE(s.size(), 13u);
	EXPECT_EQ(s.substr(s.size() - 13), "  Sequence: 2") << s;
	EXPECT_NE(s.find("|Time: 0"), std::string::npos) << s;
}

TEST_F(EnginePaths, TheRenderHandsTheKeyframesToModelsThatReadThem)
{
	// The map data keeps the models.
	CParamModel* pKeyframes = new CParamModel(8);
	CParamModel* pTimed = new CParamModel(10);
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "0"}, {"FADEWHENDESTROY", "1"}});
	pPath->m_iModel[0] = AddModel(pKeyframes);
	pPath->m_iModel[1] = ModelIndex("Box");
	pPath->m_iModel[2] = AddModel(pTimed);
	pPath->m_DirtyMask |= CWO_DIRTYMASK_MODEL;
	SpawnWorld();
	CWObject_Client* pCopy = Copy(pPath->m_iObject);
	ASSERT_TRUE(pCopy);
	const std::vector<NTestSupport::CTestEngine::CModelCall> lCalls = Render(pCopy);
	ASSERT_EQ(lCalls.size(), 3u);
	EXPECT_EQ(lCalls[0].m_pModel, pKeyframes);
	EXPECT_EQ(lCalls[0].m_AnimState.m_pspClientData, &pCopy->m_lspClientObj[1]);
	EXPECT_EQ(lCalls[1].m_AnimState.m_pspClientData, &pCopy->m_lspClientObj[2]);
	EXPECT_EQ(lCalls[2].m_AnimState.m_pspClientData, &pCopy->m_lspClientObj[2]);
	// A model that asks for the path's time gets its activity; the others the
	// complement of data word 3.
	EXPECT_EQ(lCalls[2].m_AnimState.m_Data[3], 0);
	EXPECT_EQ(lCalls[1].m_AnimState.m_Data[3], ~pCopy->m_Data[3]);
	// Fading: white with the fade as alpha.
	Impulse(pPath->m_iObject, 1);
	Tick();
	const struct
	{
		int m_Ticks;
		uint32 m_Colour;
	} lFades[] = {{0, 0xFDFFFFFF}, {100, 0x7EFFFFFF}};
	for (const auto& Fade : lFades)
	{
		Tick(Fade.m_Ticks);
		Copy(pPath->m_iObject);
		const std::vector<NTestSupport::CTestEngine::CModelCall> lFading = Render(pCopy);
		ASSERT_EQ(lFading.size(), 3u);
		EXPECT_EQ(uint32(lFading[1].m_AnimState.m_Data[0]), Fade.m_Colour) << Fade.m_Ticks;
		EXPECT_EQ(lFading[2].m_AnimState.m_Data[3], 1);
	}
}

// ---------------------------------------------------------------------------------
// Client refresh
// ---------------------------------------------------------------------------------
TEST_F(EnginePaths, TheClientRefreshMovesTheCopyAndRefreshesItsModels)
{
	// Model 0 animates by the path's time and activity, model 1 by the game time and
	// its flags; the copy stands at 0 while the path's time says 0.5 s (x 5).
	const struct
	{
		const char* m_pWhat;
		const char* m_pFlags;
		bool m_bActivate, m_bRun;
		int m_Data3;
		int m_nRefresh;     // refreshes of each instance (0: deactivated)
		int m_TimedValue;   // what the model of the path's time gets
		int m_PlainValue;   // what the other model gets
	} lCases[] = {
		{"stopped", "", true, false, ~5, 1, 0, 5},
		{"running", "", true, true, ~5, 1, 1, 5},
		{"running, flags -2", "", true, true, -2, 1, 1, 2},
		{"continuous", "continuous", true, true, ~5, 1, 5, 5},
		{"hintglow", "hintglow", true, true, ~5, 1, 5, 5},
		{"deactivated", "", false, false, ~5, 0, 0, 0},
	};
	for (const auto& Case : lCases)
	{
		CParamModel* pTimed = new CParamModel(10); // the map data keeps it
		CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "0"}, {"FLAGS", Case.m_pFlags}});
		const int iPath = pPath->m_iObject;
		pPath->m_iModel[0] = AddModel(pTimed);
		pPath->m_iModel[1] = ModelIndex("Box");
		pPath->m_DirtyMask |= CWO_DIRTYMASK_MODEL;
		pPath->m_Data[3] = Case.m_Data3;
		pPath->m_DirtyMask |= CWO_DIRTYMASK_DATA;
		SpawnWorld();
		Send(iPath, OBJMSG_ATTACH_SETTIME100, 50);
		if (Case.m_bActivate)
			Send(iPath, OBJMSG_ACTIVATE, 1);
		if (Case.m_bRun)
			Impulse(iPath, 1);
		CWObject_Client* pCopy = Copy(iPath);
		ASSERT_TRUE(pCopy) << Case.m_pWhat;
		ASSERT_EQ(bool(pCopy->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED), !Case.m_bActivate) << Case.m_pWhat;
		ExpectNear(pCopy->m_LinkedPos.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f, Case.m_pWhat);
		TPtr<CRefreshInstance> lspInstance[2] = {new CRefreshInstance, new CRefreshInstance};
		for (int i = 0; i < 2; i++)
			pCopy->m_lspModelInstances[i] = lspInstance[i].Get();
		pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, C());
		// Moved to the path's place, deactivated or not.
		ExpectNear(pCopy->m_LinkedPos.GetRow(3), CVec3Dfp32(5.0f, 0.0f, 0.0f), 1e-4f, Case.m_pWhat);
		for (int i = 0; i < 2; i++)
			EXPECT_EQ(lspInstance[i]->m_nRefresh, Case.m_nRefresh) << Case.m_pWhat << " model " << i;
		if (Case.m_nRefresh)
		{
			EXPECT_EQ(lspInstance[0]->m_Value, Case.m_TimedValue) << Case.m_pWhat;
			EXPECT_EQ(lspInstance[1]->m_Value, Case.m_PlainValue) << Case.m_pWhat;
			ExpectNear(lspInstance[0]->m_Mat.GetRow(3), CVec3Dfp32(5.0f, 0.0f, 0.0f), 1e-4f, Case.m_pWhat);
		}
		// Within 0.01 of the path's place the copy is left where it is.
		pCopy->m_LinkedPos.k[3][0] = 5.005f;
		pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, C());
		EXPECT_EQ(pCopy->m_LinkedPos.k[3][0], 5.005f) << Case.m_pWhat;
		for (int i = 0; i < 2; i++)
			pCopy->m_lspModelInstances[i] = nullptr;
	}
}

// ---------------------------------------------------------------------------------
// The ends of a pass
// ---------------------------------------------------------------------------------
TEST_F(EnginePaths, AReversedAutoresetPassStopsAtTheStartAndRestartsItsMessages)
{
	Rec("rec");
	const int iPortal = Rec("portal");
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "0"}, {"FLAGS", "autoreset"}, {"USERPORTAL", "Portal"},
		{"TIMEDMESSAGE0", "0.5;0x4001;rec"}});
	const int iPath = pPath->m_iObject;
	SpawnWorld();
	const auto States = [&] {
		std::vector<int> l;
		for (const R::CReceived& r : R::Of(OBJMSG_USERPORTAL_SETSTATE))
			if (r.m_iObj == iPortal)
				l.push_back(r.m_Param0);
		return l;
	};
	Impulse(iPath, 1);
	TickTo(pPath, 1.0f);
	EXPECT_EQ(R::Of(0x4001).size(), 1u);
	EXPECT_EQ(States(), std::vector<int>({1}));
	// Backwards to the start: stopped there, the portal released, not reset past it.
	Impulse(iPath, -2);
	for (int i = 0; i < 40 && pPath->IsRunning(); i++)
		Tick();
	EXPECT_FALSE(pPath->IsRunning());
	EXPECT_EQ(Time(pPath), 0.0f);
	EXPECT_EQ(States(), std::vector<int>({1, 0}));
	EXPECT_EQ(R::Of(0x4001).size(), 1u);
	// Run again: from the start, forwards, and the message of 0.5 s goes out again.
	Impulse(iPath, 1);
	EXPECT_TRUE(pPath->IsRunning());
	EXPECT_FALSE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_REVERSED);
	EXPECT_EQ(States(), std::vector<int>({1, 0, 1}));
	TickTo(pPath, 0.6f);
	EXPECT_GT(Time(pPath), 0.5f);
	EXPECT_EQ(R::Of(0x4001).size(), 2u);
}

// ---------------------------------------------------------------------------------
// Stepping: interpolation, loop, flat, messages at the end
// ---------------------------------------------------------------------------------
TEST_F(EnginePaths, SteppingByInterpolationLoopAndFlatness)
{
	// Sequence 0 of the line (10 units a second), and a line that rises to z 30 at its
	// middle key.
	const std::vector<CKey> Rising = {CKey(0.0f, 0.0f, 0.0f, 0.0f), CKey(1.0f, 10.0f, 0.0f, 30.0f), CKey(2.0f, 20.0f, 0.0f, 0.0f)};
	const struct
	{
		const char* m_pWhat;
		bool m_bRising;
		const char* m_pType;
		const char* m_pFlags;
		fp32 m_From, m_Distance;
		bool m_bFlat;
		fp32 m_Time; // -1: a time before the next key at which the path is at least x away
	} lCases[] = {
		{"spline, next key", false, "1", "", 0.0f, 5.0f, false, -1.0f},
		{"spline, a later segment", false, "1", "", 0.0f, 15.0f, false, 1.5f},
		{"spline, beyond every key", false, "1", "", 0.5f, 100.0f, false, 2.0f},
		{"step keys: the key's time", false, "2", "", 0.0f, 5.0f, false, 1.0f},
		{"loop: past the end to the first key", false, "0", "loop", 1.5f, 12.0f, false, 0.0f},
		{"loop: the farthest key round the loop", false, "0", "loop", 1.5f, 100.0f, false, 0.0f},
		{"rising, flat: only x and y count", true, "0", "", 0.0f, 5.0f, true, 0.5f},
		{"rising, not flat", true, "0", "", 0.0f, 5.0f, false, 5.0f / std::sqrt(1000.0f)},
	};
	for (const auto& Case : lCases)
	{
		CHookRc_XWResource::ms_lBytes = PathBlock({PathKeys({Case.m_bRising ? Rising : Line()})});
		CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "0"}, {"TYPE", Case.m_pType}, {"FLAGS", Case.m_pFlags}});
		SpawnWorld();
		Send(pPath->m_iObject, OBJMSG_ATTACH_SETTIME100, int(Case.m_From * 100.0f));
		CWObject_Message Msg(OBJMSG_ENGINEPATH_STEPALONG, 0, Case.m_bFlat ? 1 : 0);
		Msg.m_VecParam0 = CVec3Dfp32(Case.m_Distance, 0.0f, 0.0f);
		EXPECT_EQ(S()->Message_SendToObject(Msg, pPath->m_iObject), 1) << Case.m_pWhat;
		if (Case.m_Time >= 0.0f)
		{
			EXPECT_NEAR(Time(pPath), Case.m_Time, 1e-3f) << Case.m_pWhat;
			continue;
		}
		const fp32 d = (At(pPath->m_iObject, Time(pPath)) - At(pPath->m_iObject, Case.m_From)).Length();
		// Three rounds of refinement either accept a time within 1.1 x or keep the
		// closest time found beyond it: never short of x.
		EXPECT_GE(d, Case.m_Distance * 0.999f) << Case.m_pWhat;
		EXPECT_LT(d, 10.0f) << Case.m_pWhat;
		EXPECT_GT(Time(pPath), Case.m_From) << Case.m_pWhat;
		EXPECT_LT(Time(pPath), 1.0f) << Case.m_pWhat;
	}
}

TEST_F(EnginePaths, SteppingToTheEndSendsTheMessagesOfThePass)
{
	Rec("rec");
	const struct
	{
		const char* m_pWhat;
		const char* m_pFlags;
		fp32 m_From, m_Distance;
		std::vector<int> m_lSent;
		int m_iNext; // the next timed message afterwards
	} lCases[] = {
		{"short of the end: none", "", 0.0f, 5.0f, {}, 0},
		{"to the end: all", "", 0.0f, 100.0f, {0x4001, 0x4002}, 2},
		// Those after 1.5 s; the loop then starts over with the first.
		{"wrapped past the start of a loop: the rest", "loop", 1.5f, 12.0f, {0x4002}, 0},
	};
	for (const auto& Case : lCases)
	{
		R::ms_lReceived.clear();
		CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "0"}, {"FLAGS", Case.m_pFlags},
			{"TIMEDMESSAGE0", "1.0;0x4001;rec"}, {"TIMEDMESSAGE1", "1.9;0x4002;rec"}});
		SpawnWorld();
		Send(pPath->m_iObject, OBJMSG_ATTACH_SETTIME100, int(Case.m_From * 100.0f));
		R::ms_lReceived.clear();
		Step(pPath->m_iObject, Case.m_Distance, false);
		EXPECT_EQ(Received(), Case.m_lSent) << Case.m_pWhat;
		EXPECT_EQ(pPath->m_iNextTimedMessage, Case.m_iNext) << Case.m_pWhat;
	}
}

TEST_F(EnginePaths, SteppingAPathWithoutKeyframesOnlyWakesIt)
{
	// No path number, and a number beyond the block: the object is activated, its time
	// stays, nothing is marked as stepped, and the matrix given back is where it stands.
	for (const char* pNumber : {"-1", "2"})
	{
		CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", pNumber}, {"ORIGIN", "4 5 6"}});
		SpawnWorld();
		Send(pPath->m_iObject, OBJMSG_ATTACH_SETTIME100, 30);
		pPath->m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_DEACTIVATED;
		const CMat4Dfp32 Mat = Step(pPath->m_iObject, 5.0f, true);
		EXPECT_FALSE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED) << pNumber;
		EXPECT_FALSE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_PATH) << pNumber;
		EXPECT_NEAR(Time(pPath), 0.3f, 1e-6f) << pNumber;
		ExpectNear(Mat.GetRow(3), CVec3Dfp32(4.0f, 5.0f, 6.0f), 0.0f, pNumber);
	}
}

TEST_F(EnginePaths, ADebugRequestWithoutItsTextIsTheHooksToAnswer)
{
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "1"}});
	int Wrong = 0;
	CWObject_Message Msg(OBJSYSMSG_GETDEBUGSTRING);
	Msg.m_pData = &Wrong;
	Msg.m_DataSize = int32(sizeof(Wrong));
	const CWObject_Message Bare(OBJSYSMSG_GETDEBUGSTRING);
	EXPECT_EQ(S()->Message_SendToObject(Msg, pPath->m_iObject), S()->Message_SendToObject(Bare, pPath->m_iObject));
	EXPECT_EQ(Wrong, 0);
}

TEST_F(EnginePaths, WhatTheRenderDrawsAndItsLighting)
{
	// A box at the path's time of 0.5 s, stopped unless run.
	const struct
	{
		const char* m_pWhat;
		const char* m_pFlags;
		const char* m_pLighting;
		bool m_bHide, m_bRun;
		size_t m_nDrawn;
		fp32 m_Lighting; // the lighting value handed to the model
	} lCases[] = {
		{"lighting by time", "", "0", false, false, 1, 0.5f},
		{"lighting off", "", "1", false, false, 1, 0.0f},
		{"lighting full", "", "2", false, false, 1, 1.0f},
		{"hidden", "", "0", true, false, 0, 0.0f},
		{"invisible when stopped", "inviswhenstopped", "0", false, false, 0, 0.0f},
		{"invisible when stopped, running", "inviswhenstopped", "1", false, true, 1, 0.0f},
	};
	for (const auto& Case : lCases)
	{
		CWObject_Engine_Path* pPath =
			Path({{"RESOURCEDATA", "0"}, {"MODEL", "Box"}, {"FLAGS", Case.m_pFlags}, {"LIGHTINGMODE", Case.m_pLighting}});
		SpawnWorld();
		Send(pPath->m_iObject, OBJMSG_ATTACH_SETTIME100, 50);
		if (Case.m_bHide)
			Send(pPath->m_iObject, OBJMSG_MODEL_SETFLAGS, 0);
		if (Case.m_bRun)
			Impulse(pPath->m_iObject, 1);
		CWObject_Client* pCopy = Copy(pPath->m_iObject);
		ASSERT_TRUE(pCopy) << Case.m_pWhat;
		const std::vector<NTestSupport::CTestEngine::CModelCall> lCalls = Render(pCopy);
		ASSERT_EQ(lCalls.size(), Case.m_nDrawn) << Case.m_pWhat;
		if (!Case.m_nDrawn)
			continue;
		EXPECT_EQ(lCalls[0].m_AnimState.m_AnimAttr0, Case.m_Lighting) << Case.m_pWhat;
		ExpectNear(lCalls[0].m_Pos.GetRow(3), CVec3Dfp32(5.0f, 0.0f, 0.0f), 0.5f, Case.m_pWhat);
	}
}

TEST_F(EnginePaths, AStoppedPathThatFadesIsWokenToFadeAway)
{
	// Never run, so deactivated; a stop impulse starts the fade all the same, and the
	// refresh wakes the object to count it down and remove it.
	CWObject_Engine_Path* pPath = Path({{"RESOURCEDATA", "0"}, {"FADEWHENDESTROY", "1"}});
	const int iPath = pPath->m_iObject;
	SpawnWorld();
	Tick();
	ASSERT_TRUE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
	Impulse(iPath, 0);
	EXPECT_TRUE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ENGINEPATH_FADING);
	Tick();
	EXPECT_FALSE(pPath->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
	EXPECT_EQ(CWObject_Attach::GetAttachClientData(pPath)->m_Fade, 199);
	Tick(198);
	ASSERT_EQ(Obj(iPath), pPath);
	Tick();
	EXPECT_EQ(Obj(iPath), nullptr);
}
