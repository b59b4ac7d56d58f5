// The character's replication: the delta update (golden bytes, piece by piece), its
// reader on a client copy, the anim-graph record slot, every truncation refused with
// the copy unchanged, and the client save and load read back.
#include "CharTestSupport.h"

#include "Client/WClientClass.h"
#include "WAGI_Packed.h"
#include "WObjCore.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using NTestSupport::CByteBuilder;
using NTestSupport::ListOf;
using NTestSupport::WrittenBytes;

namespace
{
typedef CWO_Character_ClientData CD_t;

// Each test gets one server character and its client data. Update() writes a whole delta as the
// server would, while Core(), ResetTimeScale() and AnimDiff() build its pieces separately. Cat()
// joins those pieces in the order they travel, so a mismatch means that the content or order of
// the update has changed. State() takes a snapshot of a client copy for before-and-after
// comparison.
class CharIO : public NCharTest::CharWorld
{
public:
	CWObject_Character* m_pChar = nullptr;
	CD_t* m_pCD = nullptr;
	void SetUp() override
	{
		NCharTest::CharWorld::SetUp();
		m_pChar = NewChar();
		m_pCD = CWObject_Character::GetClientData(m_pChar);
	}
	// One update for a client whose record is _pOld.
	std::vector<uint8> Update(CWObject_CoreData* _pOld, uint32 _RequestFlags, uint32 _Groups)
	{
		// The first word carries the request flags, the second the dirty groups in its upper 16
		// bits: group 0x0001 becomes 0x00010000. Group bits above bit 15 would be shifted out.
		const uint32 lEntry[2] = {_RequestFlags, _Groups << 16};
		std::vector<uint8> l(4096);
		// The return value is the number of bytes written, so the 4096-byte buffer is cut to it
		// before any comparison.
		const int n = m_pChar->OnCreateClientUpdate(0, lEntry, _pOld, l.data(), int(l.size()), 0);
		l.resize(size_t(n));
		return l;
	}
	// The pieces the engine's own writers give for them.
	// _bKnown: the client already holds an object of the character's class.
	std::vector<uint8> Core(uint32 _RequestFlags, int _Flags, bool _bKnown = false)
	{
		CWObject_CoreData Old;
		// With the class already in the record, the core delta is taken against a client that
		// knows it, which gives other bytes than a first update.
		if (_bKnown)
			Old.m_iClass = m_pChar->m_iClass;
		std::vector<uint8> l(CWO_CLIENTUPDATE_MAXSIZE);
		l.resize(size_t(CWObject_CoreData_CreateClientUpdate(m_pChar, _RequestFlags, &Old, l.data(), _Flags)));
		return l;
	}
	std::vector<uint8> AnimDiff(const CWAGI_Packed& _Against)
	{
		// The difference depends on what _Against holds at the moment of the call, so take it
		// before a client reads the update and advances that state.
		std::vector<uint8> l(4096);
		l.resize(size_t(m_pCD->m_AnimGraph.OnCreateClientUpdate(l.data(), int(l.size()), &_Against)));
		return l;
	}
	static std::vector<uint8> ResetTimeScale()
	{
		CWO_Character_TimeScale T;
		std::vector<uint8> l(CWO_Character_TimeScale::NETSIZE);
		T.Pack(l.data());
		return l;
	}
	static std::vector<uint8> Cat(std::initializer_list<std::vector<uint8>> _l)
	{
		std::vector<uint8> r;
		for (const auto& v : _l)
			r.insert(r.end(), v.begin(), v.end());
		return r;
	}
	// What a copy shows: its core record and every variable of its client data.
	static std::vector<uint8> State(CWObject_Client* _pCopy)
	{
		std::vector<uint8> l = WrittenBytes([&](CCFile* _pFile) { _pCopy->OnClientSave(_pFile); });
		// A copy that has read no update and had no InitClientObjects() call may have no client
		// data; its snapshot is then the core record alone.
		if (CD_t* pCD = CWObject_Character::GetClientData(_pCopy))
		{
			std::vector<uint8> v(8192);
			CAutoVarCursor c(v.data(), v.data() + v.size());
			pCD->AutoVar_Serialize(AUTOVAR_OP_PACK, CD_t::FULLMASK, &c, nullptr);
			// The cursor starts at the front of the buffer and moves as variables are packed, so
			// its distance from the start is the packed length.
			v.resize(size_t(c.m_pPos - v.data()));
			l.insert(l.end(), v.begin(), v.end());
			std::vector<uint8> t(CWO_Character_TimeScale::NETSIZE);
			pCD->m_TimeScale.Pack(t.data());
			l.insert(l.end(), t.begin(), t.end());
			// The control words and the time scale travel outside the variable groups, so they are
			// appended by hand; otherwise a partial write to them could go unnoticed.
			for (int32 w : {pCD->m_ControlInt0, pCD->m_ControlInt1, pCD->m_GameTick})
				NTestSupport::Put32(l, uint32(w));
		}
		return l;
	}
	TPtr<CWObject_Client> NewCopy()
	{
		TPtr<CWObject_Client> spCopy = new CWObject_Client;
		// Only the object index is set. The class and the client data arrive with the first update
		// the copy reads.
		spCopy->m_iObject = m_pChar->m_iObject;
		return spCopy;
	}
};
} // namespace

TEST_F(CharIO, UpdateWithOneDirtyGroupIsGoldenAndReadsBack)
{
	m_pCD->m_Health = uint8(200);
	m_pCD->m_TargetHealth = uint8(7);
	m_pCD->m_Stamina = 0.5f;
	m_pCD->m_ControlInt0 = -2;
	m_pCD->m_ControlInt1 = 0x1234;
	CWObject_CoreData Old;
	// Request flag 0x20 asks for the control words and group 0x0001 is the only one marked for
	// sending.
	const std::vector<uint8> l = Update(&Old, 0x20, 0x0001);

	// Core delta (flags 3: a client-data block follows), the two control words, the
	// group 0x0001 (mask 1; health, target health, stamina), the time scale, the anim
	// graph against an empty packed state.
	CWAGI_Packed Empty;
	// The control words travel as 16 bits, low byte first: -2 becomes FE FF and 0x1234 becomes 34
	// 12. The reader must extend the sign to get -2 back.
	const std::vector<uint8> Golden = Cat({Core(0x20, 3), {0xFE, 0xFF, 0x34, 0x12},
		CByteBuilder().U8(0x01).U8(200).U8(7).F32(0.5f).m_Bytes, ResetTimeScale(), AnimDiff(Empty)});
	EXPECT_EQ(l, Golden);
	// The record's slot now holds the packed state the difference was taken against.
	ASSERT_NE(dynamic_cast<CWAGI_Packed*>(Old.m_lspClientObj[2].Get()), nullptr);

	TPtr<CWObject_Client> spCopy = NewCopy();
	// The reader returns the bytes it consumed. Equality with the full size shows that it reads
	// exactly what the writer wrote, with nothing left over.
	EXPECT_EQ(CWObject_Character::OnClientUpdate(spCopy, nullptr, l.data(), int(l.size())), int(l.size()));
	CD_t* pCopyCD = CWObject_Character::GetClientData(spCopy.Get());
	ASSERT_NE(pCopyCD, nullptr);
	EXPECT_EQ(pCopyCD->m_Health.Get(), 200);
	EXPECT_EQ(pCopyCD->m_Stamina.Get(), 0.5f);
	EXPECT_EQ(pCopyCD->m_ControlInt0, -2);
	EXPECT_EQ(pCopyCD->m_ControlInt1, 0x1234);
	EXPECT_FALSE(spCopy->m_DirtyMask & CWO_DIRTYMASK_CLIENTDATA);
	EXPECT_EQ(spCopy->m_iClass, m_pChar->m_iClass);
}

TEST_F(CharIO, ControlWordsOnlyForHighPrecisionAndNothingDirtyStillSendsTheRest)
{
	m_pCD->m_ControlInt0 = 5;
	CWObject_CoreData Old;
	// No group is sent, so the core flags are 2 and no mask byte follows. m_ControlInt0 is 5 but
	// stays out, since neither the request nor the object has flag 0x20.
	const std::vector<uint8> l = Update(&Old, 0, 0);
	CWAGI_Packed Empty;
	EXPECT_EQ(l, Cat({Core(0, 2), ResetTimeScale(), AnimDiff(Empty)}));

	// The object's own flag asks for them too.
	m_pChar->m_ClientFlags |= 0x20;
	// A fresh record is needed because Core() and AnimDiff(Empty) compute their pieces against
	// default records too.
	CWObject_CoreData Old2;
	const std::vector<uint8> l2 = Update(&Old2, 0, 0);
	EXPECT_EQ(l2, Cat({Core(0, 2), {0x05, 0x00}, {0x00, 0x00}, ResetTimeScale(), AnimDiff(Empty)}));
}

TEST_F(CharIO, ASecondUpdateDiffsAgainstTheFirst)
{
	// The record is the server's mirror of the client, which reads each update as a
	// light client.
	TPtr<CWorld_ClientCore> spMirror = new CWorld_ClientCore;
	spMirror->Create(CWorld_Client::MODE_LIGHT, m_spReg, nullptr, m_spMapData, nullptr, 0);
	m_pCD->m_AnimGraph.m_RefreshCount = 3;
	TPtr<CWObject_Client> spOld = NewCopy();
	const std::vector<uint8> First = Update(spOld, 0, 0);
	CWAGI_Packed* pPacked = dynamic_cast<CWAGI_Packed*>(spOld->m_lspClientObj[2].Get());
	ASSERT_NE(pPacked, nullptr);
	// Writing the update only places an empty packed state in the slot. Its count stays 0 until
	// the client side reads the bytes and applies the difference.
	EXPECT_EQ(pPacked->m_RefreshCount, 0);
	EXPECT_EQ(CWObject_Character::OnClientUpdate(spOld, spMirror, First.data(), int(First.size())), int(First.size()));
	// The first update brings the class, which resets the copy: its client objects are
	// made anew and the difference goes into the new packed state.
	pPacked = dynamic_cast<CWAGI_Packed*>(spOld->m_lspClientObj[2].Get());
	ASSERT_NE(pPacked, nullptr);
	EXPECT_EQ(pPacked->m_RefreshCount, 3);

	for (int i = 0; i < 3; i++)
	{
		m_pCD->m_AnimGraph.m_RefreshCount += 1;
		// This must come before the read below, which brings pPacked level with the graph. In the
		// first round the graph is at 4 and the packed state at 3; after the read both are at 4.
		const std::vector<uint8> Expected = AnimDiff(*pPacked);
		const std::vector<uint8> l = Update(spOld, 0, 0);
		ASSERT_GE(l.size(), Expected.size());
		// The anim graph is the last piece, so only the tail is compared. The size check above
		// keeps the iterator from going before the start.
		EXPECT_EQ(std::vector<uint8>(l.end() - std::ptrdiff_t(Expected.size()), l.end()), Expected);
		EXPECT_EQ(CWObject_Character::OnClientUpdate(spOld, spMirror, l.data(), int(l.size())), int(l.size()));
		// With the class already known the copy is not reset again, so the packed object is kept
		// and the raw pointer stays valid through the loop.
		EXPECT_EQ(dynamic_cast<CWAGI_Packed*>(spOld->m_lspClientObj[2].Get()), pPacked);
		EXPECT_EQ(pPacked->m_RefreshCount, m_pCD->m_AnimGraph.m_RefreshCount);
	}
}

TEST_F(CharIO, AnOccupiedRecordSlotSendsNoAnimGraphPart)
{
	CWObject_CoreData Old;
	Old.m_iClass = m_pChar->m_iClass;
	// The slot holds an object that is not a CWAGI_Packed, so there is nothing to take a
	// difference against. The writer logs two errors and leaves that part out, but still sends the
	// core and the time scale.
	Old.m_lspClientObj[2] = new CRegistry_Dynamic;
	const std::vector<uint8> l = Update(&Old, 0, 0);
	EXPECT_EQ(ConsoleCount("ERROR: Client AGIState slot occuppied!!!"), 1);
	EXPECT_EQ(ConsoleCount("ERROR: Can't create client AGIState update!!!"), 1);
	EXPECT_EQ(l, Cat({Core(0, 2, true), ResetTimeScale()}));
}

TEST_F(CharIO, TheLookFollowsTheNewOrientation)
{
	CMat4Dfp32 Rot;
	Rot.Unit();
	CVec3Dfp32(0.0f, 0.0f, 0.25f).CreateMatrixFromAngles(0, Rot);
	// The rotation matrix has a zero position row, so the character's own position is put back
	// before the matrix replaces m_Pos.
	Rot.SetRow(3, m_pChar->m_Pos.GetRow(3));
	m_pChar->m_Pos = Rot;
	CWObject_CoreData Old;
	const std::vector<uint8> l = Update(&Old, 0, 0);
	TPtr<CWObject_Client> spCopy = NewCopy();
	CWObject_Character::OnClientUpdate(spCopy, nullptr, l.data(), int(l.size()));
	// The expected angles come from the copy's matrix, not the server's, so any precision lost in
	// transfer affects both sides and exact equality can be asked for.
	const CVec3Dfp32 Expected = CWObject_Character::Char_GetAnglesFromMatrix(spCopy->m_Pos);
	CD_t* pCD = CWObject_Character::GetClientData(spCopy.Get());
	EXPECT_EQ(pCD->m_FPLook.k[2], Expected.k[2]);
	EXPECT_EQ(pCD->m_MoveLook.k[2], Expected.k[2]);
	// Without this, the two checks above would also pass if the turn never arrived and all the
	// angles were zero.
	EXPECT_NE(Expected.k[2], 0.0f);
}

TEST_F(CharIO, EveryTruncationThrowsAndChangesNothing)
{
	// A copy with a state of its own, then a second update with changes in every piece;
	// the server's mirror reads each update too.
	TPtr<CWObject_Client> spMirror = NewCopy();
	// The flag puts the control words into both updates, so the truncations below also cut through
	// them.
	m_pChar->m_ClientFlags |= 0x20;
	m_pCD->m_AnimGraph.m_RefreshCount = 2;
	const std::vector<uint8> First = Update(spMirror, 0, 0x0001);
	CWObject_Character::OnClientUpdate(spMirror, nullptr, First.data(), int(First.size()));
	TPtr<CWObject_Client> spCopy = NewCopy();
	// The copy reads the same first update as the mirror. The second update is a difference
	// against the mirror, so it only fits a copy in that same state.
	CWObject_Character::OnClientUpdate(spCopy, nullptr, First.data(), int(First.size()));
	m_pCD->m_AnimGraph.m_RefreshCount = 5;

	m_pCD->m_Health = uint8(3);
	m_pCD->m_ControlInt1 = -7;
	m_pCD->SetTimeScale(0.5f, 1.0f, CFixedTime(1.0f));
	m_pChar->m_Pos.k[3][0] += 10.0f;
	const std::vector<uint8> Second = Update(spMirror, 0, 0x0001);
	const std::vector<uint8> Before = State(spCopy);
	for (size_t n = 0; n < Second.size(); n++)
	{
		// Only the size is shortened; the bytes past n are still there and valid. A reader that
		// ignored the size would succeed, so the throw shows that the bound is checked.
		EXPECT_THROW(CWObject_Character::OnClientUpdate(spCopy, nullptr, Second.data(), int(n)), CCException) << n;
		// This stops at the first difference, because every later round reuses the same copy and
		// would start from a damaged state.
		ASSERT_EQ(State(spCopy), Before) << n;
	}
	// The same copy then takes the whole update, which shows that the refused ones left it usable:
	// its packed count goes from 2 to 5.
	EXPECT_EQ(CWObject_Character::OnClientUpdate(spCopy, nullptr, Second.data(), int(Second.size())), int(Second.size()));
	EXPECT_EQ(CWObject_Character::GetClientData(spCopy.Get())->m_Health.Get(), 3);
	EXPECT_EQ(CWObject_Character::GetClientData(spCopy.Get())->m_TimeScale.m_TargetScale, 0.5f);
	EXPECT_EQ(CWObject_Character::GetPackedAnimGraph(spCopy.Get())->m_RefreshCount, 5);
}

TEST_F(CharIO, ALightClientReadsTheAnimGraphWithoutApplyingIt)
{
	m_pCD->m_AnimGraph.m_RefreshCount = 9;
	CWObject_CoreData Old;
	const std::vector<uint8> l = Update(&Old, 0, 0);
	for (int Mode : {0x01, int(CWorld_Client::MODE_LIGHT)})
	{
		TPtr<CWorld_ClientCore> spClient = new CWorld_ClientCore;
		spClient->Create(Mode, m_spReg, nullptr, m_spMapData, nullptr, 0);
		TPtr<CWObject_Client> spCopy = NewCopy();
		EXPECT_EQ(CWObject_Character::OnClientUpdate(spCopy, spClient, l.data(), int(l.size())), int(l.size()));
		EXPECT_EQ(CWObject_Character::GetPackedAnimGraph(spCopy.Get())->m_RefreshCount, 9);
		// Both modes store the packed state, but only mode 0x01 carries it over into the live
		// graph. The light client's graph keeps its count of 0.
		EXPECT_EQ(CWObject_Character::GetClientData(spCopy.Get())->m_AnimGraph.m_RefreshCount, (Mode == 0x01) ? 9 : 0);
	}
}

TEST_F(CharIO, ClientSaveAndLoadRestoreEveryVariable)
{
	CWObject_CoreData Old;
	m_pCD->m_Health = uint8(42);
	m_pCD->m_Name.Edit().Set("Saved");
	m_pCD->m_Name.MarkDirty();
	m_pCD->m_iCutsceneCamera = int16(12);
	// Passing the full mask sends every group, whatever is marked dirty.
	const std::vector<uint8> l = Update(&Old, 0, CD_t::FULLMASK);
	TPtr<CWObject_Client> spCopy = NewCopy();
	CWObject_Character::OnClientUpdate(spCopy, nullptr, l.data(), int(l.size()));
	CD_t* pCopyCD = CWObject_Character::GetClientData(spCopy.Get());
	// With nothing dirty on the copy, the full mask found in the file below shows that a save does
	// not depend on the dirty mask.
	pCopyCD->m_AutoVar_DirtyMask = 0;

	const std::vector<uint8> Saved = WrittenBytes(
		[&](CCFile* _pFile) { CWObject_Character::OnClientSave(spCopy, nullptr, _pFile, m_spMapData, 0); });
	// The character's save begins with these same core bytes, so their length is the offset of the
	// block that follows.
	const std::vector<uint8> CoreOnly = WrittenBytes([&](CCFile* _pFile) { spCopy->OnClientSave(_pFile); });
	// The block: count, full mask, the variables.
	ASSERT_GT(Saved.size(), CoreOnly.size() + 8);
	int32 n = 0;
	uint32 Mask = 0;
	memcpy(&n, Saved.data() + CoreOnly.size(), 4);
	memcpy(&Mask, Saved.data() + CoreOnly.size() + 4, 4);
	// The count covers the mask and the variables but not itself. With a 100-byte core and a
	// 160-byte file it would be 56.
	EXPECT_EQ(size_t(n), Saved.size() - CoreOnly.size() - 4);
	EXPECT_EQ(Mask, uint32(CD_t::FULLMASK));

	TPtr<CWObject_Client> spLoaded = NewCopy();
	TList_Vector<uint8> lFile = ListOf(Saved);
	CCFile File;
	File.Open(lFile, FILEMODE_READ | FILEMODE_BINARY);
	CWObject_Character::OnClientLoad(spLoaded, nullptr, &File, m_spMapData, 0);
	CD_t* pLoadedCD = CWObject_Character::GetClientData(spLoaded.Get());
	EXPECT_EQ(pLoadedCD->m_Health.Get(), 42);
	EXPECT_STREQ(pLoadedCD->m_Name.Get().Str(), "Saved");
	EXPECT_EQ(pLoadedCD->m_iCutsceneCamera.Get(), 12);
	// Saving the loaded copy must give identical bytes, which also covers the variables not
	// checked one by one.
	EXPECT_EQ(WrittenBytes([&](CCFile* _pFile) { CWObject_Character::OnClientSave(spLoaded, nullptr, _pFile, m_spMapData, 0); }),
		Saved);
}

TEST_F(CharIO, ABadSaveBlockIsRefusedAndChangesNothing)
{
	TPtr<CWObject_Client> spCopy = NewCopy();
	// No update is read in this test, so the client data has to be made here before a variable can
	// be set.
	CWObject_Character::InitClientObjects(spCopy, nullptr);
	CWObject_Character::GetClientData(spCopy.Get())->m_Health = uint8(77);
	spCopy->m_iClass = m_pChar->m_iClass;
	const std::vector<uint8> CoreOnly = WrittenBytes([&](CCFile* _pFile) { spCopy->OnClientSave(_pFile); });
	const std::vector<uint8> Saved = WrittenBytes(
		[&](CCFile* _pFile) { CWObject_Character::OnClientSave(spCopy, nullptr, _pFile, m_spMapData, 0); });
	const int32 nGood = int32(Saved.size() - CoreOnly.size() - 4);

	// Counts below the mask, past the 4096-byte buffer, or past what the file holds.
	TPtr<CWObject_Client> spTarget = NewCopy();
	CWObject_Character::InitClientObjects(spTarget, nullptr);
	const std::vector<uint8> Before = State(spTarget);
	// The values -1, 0 and 3 cannot hold the 4-byte mask, 4097 is one past the buffer, and nGood +
	// 1 asks for one byte more than the file has left.
	for (int32 n : {-1, 0, 3, 4097, nGood + 1})
	{
		std::vector<uint8> Bad = Saved;
		// Only the count is overwritten; the core before it and the variables after it stay valid,
		// so the count alone causes the refusal.
		memcpy(Bad.data() + CoreOnly.size(), &n, 4);
		TList_Vector<uint8> lFile = ListOf(Bad);
		CCFile File;
		File.Open(lFile, FILEMODE_READ | FILEMODE_BINARY);
		std::string Message;
		EXPECT_EQ(NTestSupport::FunctionOf(
					  [&] { CWObject_Character::OnClientLoad(spTarget, nullptr, &File, m_spMapData, 0); }, &Message),
			"::CAutoVarContainer::AutoVar_Read")
			<< n;
		EXPECT_EQ(Message, "Read-buffer too small");
		EXPECT_EQ(State(spTarget), Before) << n;
	}
	// Every truncation.
	for (size_t k = 0; k < Saved.size(); k++)
	{
		TList_Vector<uint8> lFile = ListOf(std::vector<uint8>(Saved.begin(), Saved.begin() + std::ptrdiff_t(k)));
		CCFile File;
		File.Open(lFile, FILEMODE_READ | FILEMODE_BINARY);
		EXPECT_THROW(CWObject_Character::OnClientLoad(spTarget, nullptr, &File, m_spMapData, 0), CCException) << k;
		ASSERT_EQ(State(spTarget), Before) << k;
	}
}
