// Client update delta records: what the writer sends for each difference (golden
// bytes for the small cases), what the reader makes of it on a client copy, and every
// truncation of a record refused with the copy unchanged.
#include "WObjTestSupport.h"

#include "WrittenBytes.h"
#include "XRAnimState.h"

#include <cmath>
#include <cstring>

using namespace NWorldTest;
using NTestSupport::CByteBuilder;
using NTestSupport::MessageOf;

namespace
{
// Fixture with one client world that shares the map data of the base fixture. A test builds a
// server object with Object(), diffs it against a client copy with Update() and feeds the bytes to
// a client object with Apply(), so writer and reader are checked against each other as well as
// against fixed bytes.
class ClientUpdate : public WObjWorld
{
public:
	TPtr<CTestWorldClient> m_spClient;
	int m_iClass = 0;

	// The base SetUp has to run first, since the class index and the client's map data both come
	// from m_spMapData.
	void SetUp() override
	{
		WObjWorld::SetUp();
		m_iClass = m_spMapData->GetResourceIndex_Class("TestRender");
		m_spClient = new CTestWorldClient(16);
		m_spClient->m_spMapData = m_spMapData;
	}
	// Undoes SetUp in reverse: the client lets go of the map data, then the client itself is
	// dropped, and only then does the base fixture tear down its own state.
	void TearDown() override
	{
		m_spClient->m_spMapData = nullptr;
		m_spClient = nullptr;
		WObjWorld::TearDown();
	}

	// A server object with a state in most fields.
	CWObject_CoreData Object(int _iObject = 9)
	{
		CWObject_CoreData S;
		S.m_iObject = _iObject;
		S.m_iClass = int16(m_iClass);
		S.m_Pos.SetZRotation(0.125f);
		S.m_Pos.SetRow(3, CVec3Dfp32(100, -50, 25.5f));
		S.m_PhysVelocity = CVec3Dfp32(1, 2, 3);
		S.m_ClientFlags = CWO_CLIENTFLAGS_SENDVELOCITY | CWO_CLIENTFLAGS_INVISIBLE;
		S.m_iModel[0] = int16(m_spMapData->GetResourceIndex_Model("Box"));
		S.m_iAnim1 = 4;
		S.m_CreationGameTick = 3.0f;
		S.m_iSound[1] = 2;
		S.m_Data[0] = -1;
		S.m_Data[5] = 55;
		S.m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_SPHERE, 1, 11, CVec3Dfp32(10, 0, 0), 4, 0x20, 0);
		S.m_VisBoundBox[4] = 7;
		S.m_MoveParam[2] = 1.0f;
		S.m_iObjectChild = 3;
		return S;
	}

	// Returns exactly the bytes the writer reports. _C is not const because the writer may change
	// it, as it does when the class is new, so a test that needs the old copy must keep its own.
	// _Extra ends up or-ed into the client flags that the reader stores.
	std::vector<uint8> Update(const CWObject_CoreData& _S, CWObject_CoreData& _C, int _Flags = 0, uint32 _Extra = 0)
	{
		uint8 lBuffer[CWO_CLIENTUPDATE_MAXSIZE];
		// The 0xEE fill gives a byte that is counted but not written a fixed, recognisable value
		// in the record instead of stack leftovers.
		memset(lBuffer, 0xEE, sizeof(lBuffer));
		const int n = CWObject_CoreData_CreateClientUpdate(&_S, _Extra, &_C, lBuffer, _Flags);
		EXPECT_LE(n, int(CWO_CLIENTUPDATE_MAXSIZE));
		return std::vector<uint8>(lBuffer, lBuffer + n);
	}
	// Returns the number of bytes consumed. The target is the object passed in, not the one named
	// by the index in the record.
	int Apply(CWObject_Client* _pObj, const std::vector<uint8>& _lRecord)
	{
		return CWObject_Client::AddDeltaUpdate(_pObj, m_spClient, _lRecord.data(), int(_lRecord.size()));
	}
};
} // namespace

TEST_F(ClientUpdate, UnchangedObjectWritesNothing)
{
	const CWObject_CoreData S = Object();
	CWObject_CoreData C = S;
	EXPECT_TRUE(Update(S, C).empty());
	// No object on either side is nothing as well.
	CWObject_CoreData None, NoneCopy;
	EXPECT_TRUE(Update(None, NoneCopy).empty());
}

TEST_F(ClientUpdate, AnObjectGoneIsItsIndexAlone)
{
	CWObject_CoreData S = Object(0x905);
	CWObject_CoreData C = S;
	S.m_iClass = 0;
	const std::vector<uint8> lRecord = Update(S, C);
	// The header keeps eleven index bits: 0x905 & 0x7FF is 0x105, stored low byte first as 05 01.
	// Bit 0x800, which is set in the records of existing objects, stays clear here and tells the
	// reader that the object is gone.
	EXPECT_EQ(lRecord, (std::vector<uint8>{0x05, 0x01}));
	CWObject_Client* pCopy = m_spClient->Object_Get(5);
	pCopy->m_iClass = 3;
	EXPECT_EQ(Apply(pCopy, lRecord), 2);
	EXPECT_EQ(pCopy->m_iClass, 0);
}

TEST_F(ClientUpdate, FirstUpdateCarriesEverythingAndIsReadWhole)
{
	const CWObject_CoreData S = Object();
	CWObject_CoreData C;
	const std::vector<uint8> lRecord = Update(S, C, 0, 0x10000);
	// Fatal on failure, because the lines below index into the record.
	ASSERT_GE(lRecord.size(), 8u);
	const uint16 F = MRTC_LoadLE16(lRecord.data());
	EXPECT_EQ(F & 0x7FF, 9);
	EXPECT_EQ(F & 0xF800, 0x800 | 0x1000 | 0x4000 | 0x8000);
	EXPECT_EQ(lRecord[2], 0x80 | 0x1 | 0x2); // E1: full precision, velocity
	EXPECT_TRUE(lRecord[3] & CWO_CLIENTUPDATE_E2_RESET);
	EXPECT_EQ(CWObject_Client::GetUpdatedClass(lRecord.data(), int(lRecord.size())), m_iClass);

	// Followed by a class's own block: the reader stops where the record ends.
	std::vector<uint8> lWithBlock = lRecord;
	lWithBlock.push_back(0x5A);
	CWObject_Client* pCopy = m_spClient->Object_Get(9);
	// Plants an object in the slot so that the reset has something to clear.
	pCopy->m_lspClientObj[0] = new CWO_PhysicsState;
	EXPECT_EQ(Apply(pCopy, lWithBlock), int(lRecord.size()));
	EXPECT_EQ(pCopy->m_lspClientObj[0].Get(), nullptr); // the reset cleared the slot
	EXPECT_EQ(pCopy->m_iObject, 9);
	EXPECT_EQ(pCopy->m_iClass, S.m_iClass);
	EXPECT_EQ(pCopy->m_pRTC, &CWObject_TestRender::m_RuntimeClass);
	EXPECT_EQ(pCopy->m_ClientFlags, S.m_ClientFlags | 0x10000);
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			EXPECT_NEAR(pCopy->m_Pos.k[r][c], S.m_Pos.k[r][c], 1e-6) << r << c;
	EXPECT_EQ(pCopy->m_PhysVelocity.z, 3.0f);
	EXPECT_EQ(pCopy->m_iModel[0], S.m_iModel[0]);
	// Exactly one model instance is created, for the single model that Object() sets.
	EXPECT_EQ(CTestInstance::ms_nCreated, 1);
	EXPECT_NE(pCopy->m_lspModelInstances[0].Get(), nullptr);
	EXPECT_EQ(pCopy->m_iAnim1, 4);
	EXPECT_EQ(pCopy->m_CreationGameTick, 3.0f);
	EXPECT_EQ(pCopy->m_iSound[1], 2);
	EXPECT_EQ(pCopy->m_Data[0], -1);
	EXPECT_EQ(pCopy->m_Data[5], 55);
	EXPECT_FALSE(pCopy->m_PhysState.HeaderDiffers(S.m_PhysState));
	EXPECT_FALSE(pCopy->m_PhysState.PrimDiffers(S.m_PhysState));
	EXPECT_EQ(pCopy->m_VisBoundBox[4], 7);
	EXPECT_EQ(pCopy->m_MoveParam[2], 1.0f);
	EXPECT_EQ(pCopy->m_iObjectChild, 3);

	// The writer cleared its copy for the new class; written again against what the
	// client now has, only the rotation's rounding can remain.
	CWObject_CoreData Received = *pCopy;
	Received.m_Pos = S.m_Pos;
	Received.m_ClientFlags = S.m_ClientFlags | 0x10000;
	EXPECT_TRUE(Update(S, Received, 0, 0x10000).empty());
}

TEST_F(ClientUpdate, SmallChangesGoldenRecords)
{
	const CWObject_CoreData Base = Object();
	struct SCase
	{
		const char* m_pWhat;
		void (*m_pChange)(CWObject_CoreData&);
		int m_Flags;
		std::vector<uint8> m_Record;
	};
	// Each header is 0x8000 | 0x800 | 9. In the bytes after it, bit 0x80 means that another such
	// byte follows; the rotation case has only 0x01, so its record ends after three bytes with no
	// payload. Values travel in groups: model 2 brings a zero word before it, a translation brings
	// the velocity and all three coordinates, and a link brings all four links. Caller flags 3
	// appear shifted left by two, as 0x0C.
	const SCase lCases[] = {
		{"a rotation element by 0.00005", [](CWObject_CoreData& _S) { _S.m_Pos.k[0][1] += 0.00005f; }, 0,
			CByteBuilder().U16(0x8809).U8(0x01).m_Bytes},
		{"data word 7", [](CWObject_CoreData& _S) { _S.m_Data[7] = 0x11223344; }, 0,
			CByteBuilder().U16(0x8809).U8(0x80).U8(0x80).U8(0x80).U8(0x40).U32(0x11223344).m_Bytes},
		{"model 2", [](CWObject_CoreData& _S) { _S.m_iModel[2] = 0x0102; }, 0,
			CByteBuilder().U16(0x8809).U8(0x80).U8(0x80).U8(0x02).U16(0).U16(0x0102).m_Bytes},
		{"caller flags", [](CWObject_CoreData&) {}, 3,
			CByteBuilder().U16(0x8809).U8(0x80).U8(0x80).U8(0x0C).m_Bytes},
		{"a translation", [](CWObject_CoreData& _S) { _S.m_Pos.k[3][1] = 8.0f; }, 0,
			CByteBuilder().U16(0x8809).U8(0x83).U8(0x20).F32(1).F32(2).F32(3).F32(100).F32(8).F32(25.5f).m_Bytes},
		{"the links", [](CWObject_CoreData& _S) { _S.m_iObjectChildPrev = 6; }, 0,
			CByteBuilder().U16(0x8809).U8(0x80).U8(0x80).U8(0x80).U8(0x80).U8(0x40).U16(0).U16(3).U16(0).U16(6).m_Bytes},
	};
	for (const SCase& Case : lCases)
	{
		CWObject_CoreData S = Base;
		CWObject_CoreData C = Base;
		Case.m_pChange(S);
		const std::vector<uint8> lRecord = Update(S, C, Case.m_Flags);
		EXPECT_EQ(lRecord, Case.m_Record) << Case.m_pWhat;

		CWObject_Client* pCopy = m_spClient->Object_Get(9);
		// Only the core part is reset between cases. The dirty mask lies outside it and is cleared
		// by hand, or the bit from the caller flags case would carry over into the next one.
		static_cast<CWObject_CoreData&>(*pCopy) = Base;
		pCopy->m_DirtyMask = 0;
		EXPECT_EQ(Apply(pCopy, lRecord), int(lRecord.size())) << Case.m_pWhat;
		EXPECT_EQ(pCopy->m_Data[7], S.m_Data[7]);
		EXPECT_EQ(pCopy->m_iModel[2], S.m_iModel[2]);
		EXPECT_EQ(pCopy->m_Pos.k[3][1], S.m_Pos.k[3][1]);
		EXPECT_EQ(pCopy->m_iObjectChildPrev, S.m_iObjectChildPrev);
		// Bit 0 of the caller flags is what marks the client data dirty; of these cases only the
		// one with flags 3 has it.
		EXPECT_EQ((pCopy->m_DirtyMask & CWO_DIRTYMASK_CLIENTDATA) != 0, (Case.m_Flags & 1) != 0) << Case.m_pWhat;
	}
}

TEST_F(ClientUpdate, ReaderReFilesTheTopOfTheHierarchy)
{
	// 5 under 4 under 3; 7 and 8 are each other's parent.
	m_spClient->Object_Get(4)->m_iObjectParent = 3;
	m_spClient->Object_Get(7)->m_iObjectParent = 8;
	m_spClient->Object_Get(8)->m_iObjectParent = 7;
	const std::vector<uint8> lToFour =
		CByteBuilder().U16(0x8805).U8(0x80).U8(0x80).U8(0x80).U8(0x80).U8(0x40).U16(4).U16(0).U16(0).U16(0).m_Bytes;
	EXPECT_EQ(Apply(m_spClient->Object_Get(5), lToFour), int(lToFour.size()));
	// The walk goes from 5 to its new parent 4 and on to 3, which has no parent, so 3 alone is
	// inserted again.
	EXPECT_EQ(m_spClient->m_liInserted, std::vector<int>{3});

	// No parent: nothing to re-file. A loop: the walk stops with a warning.
	m_spClient->m_liInserted.clear();
	std::vector<uint8> lNone = lToFour;
	// Byte 7 is the low byte of the parent link: two header bytes and five flag bytes come before
	// it.
	lNone[7] = 0;
	Apply(m_spClient->Object_Get(5), lNone);
	EXPECT_TRUE(m_spClient->m_liInserted.empty());
	std::vector<uint8> lToEight = lToFour;
	lToEight[7] = 8;
	// Object 6 gets parent 8, and from there the walk would go 8, 7, 8 without end. The header
	// still says 5, yet the warning names 6, the object passed in.
	Apply(m_spClient->Object_Get(6), lToEight);
	EXPECT_EQ(m_Log.Count("\xA7"
						  "cf80WARNING (CWObject_Client::AddDeltaUpdate): The parents of object 6 loop."),
		1);
}

TEST_F(ClientUpdate, EveryTruncationIsRefusedWithTheCopyUnchanged)
{
	const CWObject_CoreData S = Object();
	CWObject_CoreData C;
	const std::vector<uint8> lRecord = Update(S, C, 1, 0x300);
	CWObject_Client* pCopy = m_spClient->Object_Get(9);
	// A value the record does not carry. The record holds a reset, so a reader that cleared the
	// copy before checking the length would lose it and change the saved bytes.
	pCopy->m_Data[3] = 1234;
	const std::vector<uint8> lBefore = NTestSupport::WrittenBytes([&](CCFile* _pF) { pCopy->OnClientSave(_pF); });
	// Stops one byte short of the full record, so no pass may succeed and the copy must still
	// equal lBefore after the loop.
	for (size_t n = 0; n < lRecord.size(); n++)
	{
		// Fewer than two bytes cannot hold the 16-bit header; only the message is checked for
		// these.
		if (n < 2)
		{
			EXPECT_EQ(MessageOf([&] { CWObject_Client::AddDeltaUpdate(pCopy, m_spClient, lRecord.data(), int(n)); }),
				"Corrupt client update.");
			continue;
		}
		EXPECT_EQ(MessageOf([&] { CWObject_Client::AddDeltaUpdate(pCopy, m_spClient, lRecord.data(), int(n)); }),
			"Corrupt client update.")
			<< n;
		EXPECT_EQ(NTestSupport::WrittenBytes([&](CCFile* _pF) { pCopy->OnClientSave(_pF); }), lBefore) << n;
	}
	// Three bytes hold the header and the first flag byte, which is still too short to reach the
	// class.
	EXPECT_EQ(MessageOf([&] { CWObject_Client::GetUpdatedClass(lRecord.data(), 3); }), "Corrupt client update.");
	EXPECT_EQ(CWObject_Client::GetUpdatedClass(lRecord.data(), int(lRecord.size())), m_iClass);

	// A physics header of two primitives is refused whole.
	const std::vector<uint8> lTwo =
		CByteBuilder().U16(0x8809).U8(0x80).U8(0x80).U8(0x80).U8(0x80).U8(0x01).U8(2).U16(0).U16(0).U16(0).U16(0).U16(0).m_Bytes;
	EXPECT_EQ(MessageOf([&] { Apply(pCopy, lTwo); }), "Corrupt client update.");
	EXPECT_EQ(NTestSupport::WrittenBytes([&](CCFile* _pF) { pCopy->OnClientSave(_pF); }), lBefore);
}

TEST_F(ClientUpdate, LowPrecisionFormsAreRead)
{
	// Position delta, byte angles, byte velocity and int16 position.
	const std::vector<uint8> lRecord = CByteBuilder()
										   .U16(0x800 | 0x2000 | 0x4000 | 0x8000 | 2)
										   .U8(0x82).U8(0x20)
										   .U8(0xFE).U8(3).U8(0)   // delta (-2, 3, 0)
										   .U8(0).U8(0).U8(64)     // a quarter turn about Z
										   .U8(0xFF).U8(1).U8(0)   // velocity (-1, 1, 0)
										   .U16(uint16(-10)).U16(20).U16(30)
										   .m_Bytes;
	CWObject_Client* pCopy = m_spClient->Object_Get(2);
	pCopy->m_iClass = 1;
	EXPECT_EQ(Apply(pCopy, lRecord), int(lRecord.size()));
	// The maths library's angle matrix of (0, 0, 0.25), X then Y then Z.
	CMat4Dfp32 Angles;
	CVec3Dfp32(0, 0, 0.25f).CreateMatrixFromAngles(0, Angles);
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			EXPECT_EQ(pCopy->m_Pos.k[r][c], Angles.k[r][c]);
	// The absolute value leaves the turning direction to the exact matrix comparison above; this
	// line only proves that it is a quarter turn.
	EXPECT_NEAR(std::fabs(pCopy->m_Pos.k[0][1]), 1.0f, 1e-6);
	EXPECT_EQ(pCopy->m_Pos.GetRow(3).x, -10.0f);
	EXPECT_EQ(pCopy->m_PhysVelocity.x, -1.0f);
	// The default class handler must consume the same number of bytes as the direct call.
	EXPECT_EQ(CWObject::OnClientUpdate(pCopy, m_spClient, lRecord.data(), int(lRecord.size())), int(lRecord.size()));
}

TEST_F(ClientUpdate, DefaultClientHandlers)
{
	CWObject_Client* pCopy = m_spClient->Object_Get(3);
	m_spClient->m_GameTick = 40;
	CWObject::OnClientCreate(pCopy, m_spClient);
	EXPECT_EQ(pCopy->m_CreationGameTick, 40.0f);
	pCopy->m_iAnim0 = 2;
	pCopy->m_iAnim2 = 20;
	m_spClient->m_GameTick = 60;
	m_spClient->m_RenderTime = 0.025f;
	const CXR_AnimStateRec State = pCopy->GetDefaultAnimState(m_spClient, 1);
	// Render time 0.025 is half of a 0.05 tick, so the expected time is 20.5 ticks * 0.05 = 1.025.
	EXPECT_NEAR(State.m_AnimTime0, (20.0f + 0.5f) * 0.05f, 1e-6);
	EXPECT_EQ(State.m_Anim0, 2);
	EXPECT_EQ(State.m_AnimAttr0, 1.0f);
	// The state points at the object's own slot, picked by the 1 passed above, so the object must
	// outlive the state.
	EXPECT_EQ(State.m_pspClientData, &pCopy->m_lspClientObj[1]);
	EXPECT_EQ(State.m_iObject, 3);
	EXPECT_EQ(State.m_Data[0], -1);
	// The save handler is reached through the runtime class's function pointer and must write the
	// same bytes as calling OnClientSave directly.
	const std::vector<uint8> lSaved = NTestSupport::WrittenBytes(
		[&](CCFile* _pF) { CWObject::m_RuntimeClass.m_pfnOnClientSave(pCopy, m_spClient, _pF, m_spMapData, 0); });
	EXPECT_EQ(lSaved, NTestSupport::WrittenBytes([&](CCFile* _pF) { pCopy->OnClientSave(_pF); }));
}
