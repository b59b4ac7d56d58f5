// The attach client data and the client handlers of the family: the packed form of
// every group (golden), updates that carry it, the copy's jump hand-over, the position
// cache, the client refresh of deactivated and running copies, the render (visibility,
// lighting modes, render flags, hint glow), the saved client state, and a mover that a
// world server's client draws at its own render times from the replicated timeline.
#include "AttachSupport.h"

#include "ObjectTransfer.h"
#include "ServerNetSupport.h"
#include "SurfaceContextScope.h"

#include "Misc/MRegistry.h"
#include "XRSurf.h"

#include <cstring>

using namespace NAttachTest;

namespace
{
// Little-endian bytes of the packed form, as the client data's layout gives them.
class CBytes
{
public:
	// Holds the bytes in the order they were appended, so the whole vector can be compared with a
	// packed buffer.
	std::vector<uint8> m_l;
	// Each append returns the object itself, so an expected record can be written as one chain in
	// field order.
	CBytes& U8(uint8 _v)
	{
		m_l.push_back(_v);
		return *this;
	}
	CBytes& I16(int16 _v)
	{
		// Goes through uint16 so that a negative value shifts without sign extension. The low byte
		// comes first: 0x0102 gives 02 01.
		return U8(uint8(uint16(_v) & 0xFF)).U8(uint8(uint16(_v) >> 8));
	}
	CBytes& I32(int32 _v)
	{
		// Takes the lowest byte first, on the unsigned value: -12 is 0xFFFFFFF4 and gives F4 FF FF
		// FF.
		for (int i = 0; i < 4; i++)
			U8(uint8(uint32(_v) >> (8 * i)));
		return *this;
	}
	CBytes& F32(fp32 _v)
	{
		uint32 u;
		// Copies the bit pattern rather than converting the number, so 0.5f, which is 0x3F000000,
		// is appended as 00 00 00 3F.
		memcpy(&u, &_v, 4);
		return I32(int32(u));
	}
	// An unrotated matrix: the unit quaternion, then the translation.
	CBytes& Unrotated(fp32 _x, fp32 _y, fp32 _z) { return F32(0.0f).F32(0.0f).F32(0.0f).F32(1.0f).F32(_x).F32(_y).F32(_z); }
};

// Builds an unrotated placement. Row 3 of the matrix holds the translation, which is why the tests
// read positions from k[3].
CMat4Dfp32 Translation(fp32 _x, fp32 _y, fp32 _z)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.k[3][0] = _x;
	Mat.k[3][1] = _y;
	Mat.k[3][2] = _z;
	return Mat;
}

// Fixture that adds to the attach world a way to send chosen client-data groups only, where Copy
// brings the whole copy up to date. The copy has to exist before Push or Camera is used on it.
class AttachClient : public AttachWorld
{
public:
	// Brings the copy up to date with a record that carries the client-data groups of
	// _Mask; the bytes the handler consumed, or -1 without a copy.
	int Push(int _iObj, uint32 _Mask)
	{
		CWObject* pObj = Obj(_iObj);
		CWObject_Client* pCopy = C()->ClientObject_Get(_iObj);
		if (!pObj || !pCopy || !pCopy->m_pRTC)
			return -1;
		// The old state handed to the update is a snapshot of the copy itself, so the record is
		// built against what this client holds at the moment.
		TPtr<CWObject_CoreData> spOld = new CWObject_CoreData;
		*spOld = *pCopy;
		uint8 Record[CWO_CLIENTUPDATE_MAXSIZE];
		// The upper 16 bits of the second word select the client-data groups and the lower 16 are
		// all set. A mask of 0x2 gives 0x0002FFFF, and a mask of 0 asks for no client data.
		const uint32 Entry[2] = {0, 0xFFFF | (_Mask << 16)};
		const int n = pObj->OnCreateClientUpdate(0, Entry, spOld, Record, CWO_CLIENTUPDATE_MAXSIZE, 0);
		EXPECT_GT(n, 0) << _Mask;
		// Calls the handler from the copy's class record directly. A record that could not be made
		// has already failed the expectation above and returns 0, which the callers' checks for
		// more than 0 also catch.
		return (n > 0) ? pCopy->m_pRTC->m_pfnOnClientUpdate(pCopy, C(), Record, n) : 0;
	}
	// Accepts server objects and client copies alike, since both are core data. The tests write
	// through the returned pointer to change an object's state in place.
	static CWObject_Attach::CAttachClientData* CD(CWObject_CoreData* _pObj)
	{
		return CWObject_Attach::GetAttachClientData(_pObj);
	}
	// The client message 0x20 to a copy; its answer and the matrix.
	mint Camera(int _iObj, CMat4Dfp32& _Mat)
	{
		// Starts from the unit matrix, so a message that goes unanswered leaves x at 0 instead of
		// the position from an earlier call.
		_Mat.Unit();
		CWObject_Message Msg(OBJSYSMSG_GETCAMERA);
		Msg.m_pData = &_Mat;
		Msg.m_DataSize = int32(sizeof(_Mat));
		return C()->ClientMessage_SendToObject(Msg, _iObj);
	}
};
} // namespace

TEST_F(AttachClient, EveryGroupPacksInTheOrderOfTheClientData)
{
	TPtr<CWObject_Attach::CAttachClientData> spCD = new CWObject_Attach::CAttachClientData;
	EXPECT_EQ(spCD->m_CachedTime, -1.0f);
	int32 Full = 0;
	spCD->AutoVar_Serialize(AUTOVAR_OP_FULLMASK, 0, &Full, nullptr);
	// 0x15F has bits 0 to 4, 6 and 8 set: seven groups, with bits 5 and 7 unused.
	EXPECT_EQ(Full, 0x15F);
	spCD->m_Pos = Translation(1.0f, 2.0f, 3.0f);
	spCD->m_iJumpTarget = int16(0x0102);
	spCD->m_JumpTick = 60;
	spCD->m_HookVector = CVec3Dfp32(4.0f, 5.0f, 6.0f);
	spCD->m_iWorldData = int16(7);
	spCD->m_Origin = Translation(8.0f, 9.0f, 10.0f);
	spCD->m_Word0 = 11;
	spCD->m_Word1 = -12;
	spCD->m_LightingMode = uint8(2);
	spCD->m_Fade = uint8(0x80);
	spCD->m_TimeRate = 0.5f;
	// Every group was assigned above, so the dirty mask has to equal the full mask. A group
	// missing here would not notice its own changes.
	EXPECT_EQ(spCD->AutoVar_TakeDirtyMask(), 0x15F);

	uint8 lBuffer[256];
	CAutoVarCursor Cursor(lBuffer, lBuffer + sizeof(lBuffer));
	ASSERT_TRUE(spCD->AutoVar_Pack(0x15F, Cursor, nullptr));
	CBytes Expected;
	// The mask comes first, seven bits to a byte with the top bit meaning that more follow. The
	// low seven bits of 0x15F are 0x5F, which with the top bit is 0xDF; the rest, 0x15F >> 7, is
	// 2.
	Expected.U8(0xDF).U8(0x02);
	Expected.Unrotated(1.0f, 2.0f, 3.0f);
	Expected.I16(0x0102).I32(60);
	Expected.F32(4.0f).F32(5.0f).F32(6.0f);
	Expected.I16(7);
	Expected.Unrotated(8.0f, 9.0f, 10.0f);
	Expected.I32(11).I32(-12);
	Expected.U8(2).U8(0x80).F32(0.5f);
	// 2 bytes of mask, 28 for the position, 6 for the jump, 12 for the hook vector, 2 for the
	// world data, 28 for the origin, 8 for the two words and 6 for the last group make 92.
	ASSERT_EQ(Expected.m_l.size(), 92u);
	EXPECT_EQ(std::vector<uint8>(lBuffer, Cursor.m_pPos), Expected.m_l);

	// Read back by another client data, group by group.
	TPtr<CWObject_Attach::CAttachClientData> spBack = new CWObject_Attach::CAttachClientData;
	CAutoVarCursor Read(lBuffer, Cursor.m_pPos);
	ASSERT_TRUE(spBack->AutoVar_Unpack(Read, nullptr));
	// The reader has to stop exactly where the writer did, or whatever follows the block in a
	// record would be read from the wrong place.
	EXPECT_EQ(Read.m_pPos, Cursor.m_pPos);
	EXPECT_EQ(spBack->m_Origin.Get().k[3][1], 9.0f);
	EXPECT_EQ(int(spBack->m_iJumpTarget), 0x0102);
	EXPECT_EQ(spBack->m_Fade, 0x80);
	EXPECT_EQ(fp32(spBack->m_TimeRate), 0.5f);
	// Values that arrive by unpacking do not count as changes made by the receiver.
	EXPECT_EQ(spBack->AutoVar_TakeDirtyMask(), 0);
	// A block cut short changes nothing.
	for (uint8* pEnd = lBuffer; pEnd < Cursor.m_pPos; pEnd++)
	{
		// A fresh object for every length from 0 to 91 bytes, so nothing read by one attempt can
		// hide in the next.
		TPtr<CWObject_Attach::CAttachClientData> spCut = new CWObject_Attach::CAttachClientData;
		CAutoVarCursor Short(lBuffer, pEnd);
		EXPECT_THROW(spCut->AutoVar_Unpack(Short, nullptr), CCException);
		EXPECT_EQ(int(spCut->m_JumpTick), 0);
	}
}

TEST_F(AttachClient, UpdatesCarryTheClientDataThatChanged)
{
	CWObject_Attach* pObj = Mover({{"LIGHTINGMODE", "2"}});
	CWObject_Client* pCopy = Copy(pObj->m_iObject);
	ASSERT_TRUE(pCopy);
	// A new copy gets every group.
	EXPECT_EQ(CD(pCopy)->m_LightingMode, 2);
	EXPECT_EQ(int(CD(pCopy)->m_iWorldData), int(CD(pObj)->m_iWorldData));
	EXPECT_FALSE(pCopy->m_DirtyMask & CWO_DIRTYMASK_CLIENTDATA);
	// One group, with nothing else changed.
	CD(pObj)->m_JumpTick = 33;
	CD(pObj)->m_LightingMode = uint8(1);
	// Both fields were changed on the server object, but only group 0x2 is asked for: the jump
	// tick arrives and the lighting mode stays at 2 until group 0x100 is sent.
	EXPECT_GT(Push(pObj->m_iObject, 0x2), 0);
	EXPECT_EQ(int(CD(pCopy)->m_JumpTick), 33);
	EXPECT_EQ(CD(pCopy)->m_LightingMode, 2);
	EXPECT_EQ(CD(pCopy)->AutoVar_TakeDirtyMask(), 0);
	EXPECT_GT(Push(pObj->m_iObject, 0x100), 0);
	EXPECT_EQ(CD(pCopy)->m_LightingMode, 1);
}

// The two positions are chosen to tell the answers apart. The test mover travels 32 units a second
// along x, so at 3.05 s it would itself be at 97.6, while the jump target stands at 100.
TEST_F(AttachClient, ACopyHandsItsPositionQueriesToTheJumpTargetPastTheJumpTick)
{
	CWObject_Attach* pFar = Mover({{"ORIGIN", "100 0 0"}, {"TARGETNAME", "far"}}, "Attach");
	CWObject_Attach* pObj = Mover({{"JUMP", "3.05 far"}, {"TESTDURATION", "10"}});
	pObj->OnSpawnWorld();
	// With 20 ticks a second, 3.05 s is tick 61, and the stored jump tick is one less. The
	// saved-state test shows the same: 2 s is tick 40 and gives 39.
	EXPECT_EQ(int(CD(pObj)->m_JumpTick), 60);
	Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, 305);
	// The target needs a copy on the client too, because the hand-over is answered there and not
	// by the server.
	ASSERT_TRUE(Copy(pFar->m_iObject));
	CWObject_Client* pCopy = Copy(pObj->m_iObject);
	ASSERT_TRUE(pCopy);
	EXPECT_FLOAT_EQ(CWObject_Attach::GetTime(pCopy, 0.0f), 3.05f);
	CMat4Dfp32 Mat;
	EXPECT_EQ(Camera(pObj->m_iObject, Mat), 1);
	EXPECT_EQ(Mat.k[3][0], 100.0f);
	// Before the tick the copy answers its own position.
	Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, 290);
	Copy(pObj->m_iObject);
	EXPECT_EQ(Camera(pObj->m_iObject, Mat), 1);
	EXPECT_FLOAT_EQ(Mat.k[3][0], 32.0f * 2.9f);
}

// Counts how often the mover's client matrix is really computed. A plain mover computes once for
// each new time, while one flagged unreliable computes on every query, so the same steps run with
// both expected counts.
TEST_F(AttachClient, PositionsAreCachedUntilAnUpdateBringsClientData)
{
	const struct
	{
		const char* m_pFlags;
		int m_nAfterTwo; // computations after two queries at one time
	} lCases[] = {{"", 1}, {"unreliable", 2}};
	for (const auto& Case : lCases)
	{
		CWObject_Attach* pObj = Mover({{"FLAGS", Case.m_pFlags}});
		CWObject_Client* pCopy = Copy(pObj->m_iObject);
		ASSERT_TRUE(pCopy);
		// The counter is static and shared by all movers, so it is cleared after Copy to leave out
		// anything computed while the copy was made.
		CWObject_TestMover::ms_nClientMatrix = 0;
		const CMat4Dfp32 a = CWObject_Attach::Attach_QueryMatrix(pCopy, C(), 1.5f);
		const CMat4Dfp32 b = CWObject_Attach::Attach_QueryMatrix(pCopy, C(), 1.5f);
		EXPECT_EQ(CWObject_TestMover::ms_nClientMatrix, Case.m_nAfterTwo) << Case.m_pFlags;
		EXPECT_EQ(a.k[3][0], 48.0f);
		EXPECT_EQ(b.k[3][0], 48.0f);
		// Another time computes.
		CWObject_Attach::Attach_QueryMatrix(pCopy, C(), 1.75f);
		EXPECT_EQ(CWObject_TestMover::ms_nClientMatrix, Case.m_nAfterTwo + 1);
		// An update without client data keeps the cache, one with client data resets it.
		CWObject_Attach::Attach_QueryMatrix(pCopy, C(), 1.75f);
		const int n = CWObject_TestMover::ms_nClientMatrix;
		// Changes something outside the client data, so that the update has content although its
		// client-data mask is 0.
		pObj->m_Data[1]++;
		pObj->m_DirtyMask |= CWO_DIRTYMASK_DATA;
		Push(pObj->m_iObject, 0);
		CWObject_Attach::Attach_QueryMatrix(pCopy, C(), 1.75f);
		// The plain mover adds 0 to n because its cache survived; the unreliable one adds 1 for
		// the new query.
		EXPECT_EQ(CWObject_TestMover::ms_nClientMatrix, n + (Case.m_nAfterTwo - 1)) << Case.m_pFlags;
		Push(pObj->m_iObject, 0x4);
		// A cached time of -1 marks the cache as empty, the same value a new client data starts
		// with.
		EXPECT_EQ(CD(pCopy)->m_CachedTime, -1.0f);
		CWObject_Attach::Attach_QueryMatrix(pCopy, C(), 1.75f);
		// Counted from n, the plain mover has now computed once, for the reset cache, and the
		// unreliable one twice, once for each query since.
		EXPECT_EQ(CWObject_TestMover::ms_nClientMatrix, n + Case.m_nAfterTwo) << Case.m_pFlags;
	}
}

TEST_F(AttachClient, ADeactivatedCopyKeepsItsPosition)
{
	CWObject_Attach* pObj = Mover({});
	Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, 200);
	CWObject_Client* pCopy = Copy(pObj->m_iObject);
	ASSERT_TRUE(pCopy);
	ASSERT_TRUE(pCopy->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
	// The timeline stands at 2 s, which would put the mover at x = 64, but a refresh of a
	// deactivated copy must leave it at 0.
	pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, C());
	EXPECT_EQ(pCopy->m_LinkedPos.k[3][0], 0.0f);
	Send(pObj->m_iObject, OBJMSG_ACTIVATE, 1);
	// Updates the existing copy in place, so pCopy is still the right pointer for the second
	// refresh.
	Copy(pObj->m_iObject);
	pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, C());
	EXPECT_EQ(pCopy->m_LinkedPos.k[3][0], 64.0f);
}

// Being stopped hides a mover only with the inviswhenstopped flag, while cleared model flags hide
// it whether it runs or not.
TEST_F(AttachClient, WhatIsDrawn)
{
	const struct
	{
		const char* m_pFlags;
		bool m_bRun;
		bool m_bHide;
		size_t m_nDrawn;
	} lCases[] = {
		{"", false, false, 1},
		{"inviswhenstopped", false, false, 0},
		{"inviswhenstopped", true, false, 1},
		{"", true, true, 0},
		{"", false, true, 0},
	};
	for (const auto& Case : lCases)
	{
		CWObject_Attach* pObj = Mover({{"MODEL", "Plain"}, {"FLAGS", Case.m_pFlags}, {"TESTDURATION", "10"}});
		if (Case.m_bRun)
			Impulse(pObj->m_iObject, 1);
		if (Case.m_bHide)
			Send(pObj->m_iObject, OBJMSG_MODEL_SETFLAGS, 0);
		CWObject_Client* pCopy = Copy(pObj->m_iObject);
		ASSERT_TRUE(pCopy);
		EXPECT_EQ(Render(pCopy).size(), Case.m_nDrawn) << Case.m_pFlags << Case.m_bRun << Case.m_bHide;
	}
}

// In mode 0 the lighting value follows the timeline, here 1.25; mode 1 gives a constant 0 and mode
// 2 a constant 1.
TEST_F(AttachClient, TheRenderStateFollowsTheTimeline)
{
	const struct
	{
		const char* m_pMode;
		fp32 m_Lighting;
	} lCases[] = {{"0", 1.25f}, {"1", 0.0f}, {"2", 1.0f}};
	for (const auto& Case : lCases)
	{
		CWObject_Attach* pObj = Mover({{"MODEL", "Plain"}, {"MODEL1", "Plain2"}, {"LIGHTINGMODE", Case.m_pMode}});
		Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, 125);
		pObj->m_Data[3] = 0x5;
		pObj->m_DirtyMask |= CWO_DIRTYMASK_DATA;
		CWObject_Client* pCopy = Copy(pObj->m_iObject);
		// Cleared after the copy is made, so only computations of the render itself are counted.
		CWObject_TestMover::ms_nClientMatrix = 0;
		const auto& lDrawn = Render(pCopy);
		ASSERT_EQ(lDrawn.size(), 2u);
		// One position for the frame.
		EXPECT_EQ(CWObject_TestMover::ms_nClientMatrix, 1);
		for (const auto& Call : lDrawn)
		{
			EXPECT_EQ(Call.m_AnimState.m_AnimAttr0, Case.m_Lighting) << Case.m_pMode;
			EXPECT_EQ(Call.m_AnimState.m_AnimTime0, 1.25f);
			EXPECT_EQ(Call.m_AnimState.m_AnimTime1, 1.25f);
			// The object's data word reaches the animation state inverted: 0x5 becomes ~0x5, which
			// is -6.
			EXPECT_EQ(Call.m_AnimState.m_Data[3], ~0x5);
			EXPECT_EQ(Call.m_Pos.k[3][0], 40.0f);
			EXPECT_EQ(Call.m_AnimState.m_lpSurfaces[1], nullptr);
		}
	}
}

TEST_F(AttachClient, TheHintGlowOnlyAtTheStartOfTheTimeline)
{
	NTestSupport::CSurfaceContextScope SC;
	NSysTest::CTextureContextScope TC;
	spCXW_Surface spSurf = new CXW_Surface;
	spSurf->m_Name = "hintglow";
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	TList_Vector<spCXW_Surface> lspSurfaces;
	lspSurfaces.Add(spSurf);
	SC->AddSurfaceList(lspSurfaces);
	m_Engine.m_pSC = SC.m_spSC;
	// The engine belongs to the fixture and outlives the surface context of this test. Being
	// declared after the context, this guard runs before it goes, also when an ASSERT returns
	// early.
	struct CRelease
	{
		NSysTest::CSysEngine& m_E;
		~CRelease() { m_E.m_pSC = nullptr; }
	} Release{m_Engine};
	const int iSurface = SC->GetSurfaceID("hintglow");
	ASSERT_GT(iSurface, 0);
	// The render is compared by pointer, so the expected surface has to be the version chosen for
	// this same engine.
	CXW_Surface* pGlow = SC->GetSurfaceVersionForEngine(iSurface, &m_Engine);
	ASSERT_TRUE(pGlow);

	const struct
	{
		const char* m_pFlags;
		int m_Hundredths;
		bool m_bGlow;
	} lCases[] = {{"hintglow", 0, true}, {"hintglow", 1, false}, {"hintglow", 50, false}, {"", 0, false}};
	// One hundredth of a second past the start is already enough to end the glow, and the start
	// alone gives none without the flag.
	for (const auto& Case : lCases)
	{
		CWObject_Attach* pObj = Mover({{"MODEL", "Plain"}, {"FLAGS", Case.m_pFlags}});
		Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, Case.m_Hundredths);
		const auto& lDrawn = Render(Copy(pObj->m_iObject));
		ASSERT_EQ(lDrawn.size(), 1u);
		EXPECT_EQ(lDrawn[0].m_AnimState.m_lpSurfaces[1], Case.m_bGlow ? pGlow : nullptr) << Case.m_Hundredths;
	}
	// Set by message on a mover that lacks the key.
	CWObject_Attach* pObj = Mover({{"MODEL", "Plain"}});
	Send(pObj->m_iObject, OBJMSG_ATTACH_HINTGLOW, 1);
	EXPECT_EQ(Render(Copy(pObj->m_iObject))[0].m_AnimState.m_lpSurfaces[1], pGlow);
}

// Saves a copy through its class record into memory, loads the bytes into a new object and
// compares fields from several groups of the client data.
TEST_F(AttachClient, TheSavedClientStateReadsBack)
{
	CWObject_Attach* pObj = Mover({{"LIGHTINGMODE", "1"}, {"JUMP", "2 far"}, {"ORIGIN", "3 4 5"}});
	pObj->OnSpawnWorld();
	CD(pObj)->m_TimeRate = 0.75f;
	CD(pObj)->m_HookVector = CVec3Dfp32(1.0f, -2.0f, 3.0f);
	CWObject_Client* pCopy = Copy(pObj->m_iObject);
	ASSERT_TRUE(pCopy);
	const std::vector<uint8> lBytes = NTestSupport::WrittenBytes(
		[&](CCFile* _pF) { pCopy->m_pRTC->m_pfnOnClientSave(pCopy, C(), _pF, C()->GetMapData(), 0); });
	TPtr<CWObject_Client> spLoaded = new CWObject_Client;
	spLoaded->m_pRTC = pCopy->m_pRTC;
	NSysTest::ReadBytes(lBytes, [&](CCFile* _pF) { pCopy->m_pRTC->m_pfnOnClientLoad(spLoaded, C(), _pF, C()->GetMapData(), 0); });
	CWObject_Attach::CAttachClientData* pBack = CD(spLoaded);
	EXPECT_EQ(pBack->m_LightingMode, 1);
	// No object named "far" is made in this test; the jump tick is kept and saved all the same.
	EXPECT_EQ(int(pBack->m_JumpTick), 39);
	EXPECT_EQ(fp32(pBack->m_TimeRate), 0.75f);
	EXPECT_EQ(pBack->m_HookVector.Get()[1], -2.0f);
	EXPECT_EQ(pBack->m_Pos.Get().k[3][2], 5.0f);
	EXPECT_EQ(spLoaded->m_iObject, pCopy->m_iObject);
	// The record of the client data closes the saved state: every cut of it fails.
	for (size_t n = lBytes.size() - 1; n + 94 >= lBytes.size(); n--)
	{
		// The cuts take from 1 to 94 bytes off the end, each read into a new object.
		TPtr<CWObject_Client> spCut = new CWObject_Client;
		const std::vector<uint8> lCut(lBytes.begin(), lBytes.begin() + std::ptrdiff_t(n));
		EXPECT_THROW(NSysTest::ReadBytes(lCut, [&](CCFile* _pF) {
			pCopy->m_pRTC->m_pfnOnClientLoad(spCut, C(), _pF, C()->GetMapData(), 0);
		}), CCException) << n;
	}
}

// ---------------------------------------------------------------------------------
// A world server and its connected client
// ---------------------------------------------------------------------------------
namespace
{
// Fixture with a networked server and clients that really connect to it, in place of copies
// updated by hand. NC gives the first client, so Connect has to come before NC and Frame.
class AttachNetWorld : public AttachWorld
{
public:
	NTestSupport::CFrozenClock m_Clock;
	TPtr<NServerTest::CNetServer> m_spNet;
	std::vector<TPtr<NServerTest::CPrecacheClient>> m_lspClients;

	void SetUp() override
	{
		AttachWorld::SetUp();
		// The registry and the world data come from the base fixture, so its set-up runs first.
		// The client class is entered here, before any client is created.
		m_spReg->SetKey("CLIENTCLASS", "CWorld_ClientCore");
		m_spNet = new NServerTest::CNetServer;
		m_spNet->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
		NServerTest::InitNetServer(m_spNet, 64);
		m_spNet->Registry_GetGame()->SetKeyi("XR_MODE", 0);
	}
	void TearDown() override
	{
		// Clients go before the server they are connected to, and both before the base fixture
		// takes down the registry and world data they were created with.
		m_lspClients.clear();
		m_spNet = nullptr;
		AttachWorld::TearDown();
	}
	NServerTest::CPrecacheClient* NC() { return m_lspClients[0]; }
	bool Connect()
	{
		m_lspClients.push_back(new NServerTest::CPrecacheClient);
		m_lspClients.back()->Create(CWorld_Client::MODE_PRIMARY | CWorld_Client::MODE_LOCAL, m_spReg, m_spWData,
			nullptr, nullptr, 0);
		m_spNet->Client_ConnectLocal(m_lspClients.back());
		// Pumps the network until the client is in the game and returns whether it got there, so a
		// caller can assert on it.
		return NServerTest::PumpNetInGame(m_Clock, m_spNet, {m_lspClients.back().Get()});
	}
	void Frame()
	{
		// The server simulates first, so the pump that follows can deliver the result to the
		// client within the same frame.
		m_spNet->Simulate();
		NServerTest::PumpNet(m_Clock, m_spNet, {NC()}, 1);
	}
};
} // namespace

// Compares what the client draws with the server object's own timeline, evaluated at the same
// moment. No frame is run inside the loop, so differences between the render times come from the
// client alone.
TEST_F(AttachNetWorld, TheClientDrawsTheServersTimelineAtItsOwnRenderTimes)
{
	spCRegistry spKeys = new CRegistry_Dynamic;
	spKeys->AddKey("CLASSNAME", "TestMover");
	spKeys->AddKey("MODEL", "Plain");
	spKeys->AddKey("FLAGS", "autostart");
	spKeys->AddKey("TESTDURATION", "30");
	spKeys->AddKey("LIGHTINGMODE", "2");
	const int iObj = m_spNet->Object_Create_2(spKeys);
	ASSERT_GT(iObj, 0);
	CWObject_Attach* pObj = dynamic_cast<CWObject_Attach*>(m_spNet->Object_Get(iObj));
	ASSERT_TRUE(pObj);
	ASSERT_TRUE(Connect());
	for (int i = 0; i < 12; i++)
		Frame();
	CWObject_Client* pCopy = NC()->ClientObject_Get(iObj);
	ASSERT_TRUE(pCopy);
	ASSERT_TRUE(pCopy->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_RUNNING);
	EXPECT_EQ(CWObject_Attach::GetAttachClientData(pCopy)->m_LightingMode, 2);
	EXPECT_EQ(fp32(CWObject_Attach::GetAttachClientData(pCopy)->m_TimeRate), 1.0f);
	CXR_Model* pModel = NC()->GetMapData()->GetResource_Model(pObj->m_iModel[0]);
	ASSERT_TRUE(pModel);
	// Frames at several render times of the tick, with no update between them.
	for (const fp32 RenderTime : {0.0f, 0.0125f, 0.025f, 0.049f})
	{
		NC()->m_RenderTime = RenderTime;
		// Drops the calls of the previous render time, so a mover that is not drawn now cannot be
		// matched by an old call.
		m_Engine.m_lModels.clear();
		NObjectTransfer::DrawObjects(NC(), &m_Engine);
		const NTestSupport::CTestEngine::CModelCall* pCall = nullptr;
		for (const auto& Call : m_Engine.m_lModels)
			if (Call.m_pModel == pModel)
				pCall = &Call;
		ASSERT_TRUE(pCall) << RenderTime;
		// The server's timeline takes the offset as a fraction of a tick, so seconds are
		// multiplied by 20: 0.0125 s becomes 0.25 and 0.049 s becomes 0.98.
		const fp32 t = CWObject_Attach::GetTime(pObj, RenderTime * 20.0f);
		CMat4Dfp32 Server;
		pObj->Attach_GetMatrix(t, Server);
		EXPECT_FLOAT_EQ(pCall->m_Pos.k[3][0], Server.k[3][0]) << RenderTime;
		EXPECT_FLOAT_EQ(pCall->m_AnimState.m_AnimTime0, t) << RenderTime;
		EXPECT_EQ(pCall->m_AnimState.m_AnimAttr0, 1.0f);
	}
	// Confirms that the mover was still on its way, so the matches above were not made at the end
	// of the timeline.
	EXPECT_GT(pObj->Attach_GetDuration(), CWObject_Attach::GetTime(pObj, 0.0f));
	NC()->m_RenderTime = 0.0f;
}
