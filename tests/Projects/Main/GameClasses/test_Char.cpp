// The character classes: their records, roles, checked casts, reference point, AI
// interface and destruction, and the packed control word.
#include "CharTestSupport.h"

#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Global because the trace sink is a plain function pointer and can carry no state of its own.
std::vector<std::string> g_lTrace;
// A null text is stored as an empty string, since a std::string cannot be built from a null
// pointer.
void TraceSink(const char* _pText) { g_lTrace.push_back(_pText ? _pText : ""); }

class Char : public NCharTest::CharWorld
{
};
} // namespace

TEST_F(Char, ClassRecordsAndCreationByName)
{
	MRTC_CClassRegistry* pReg = MRTC_GetObjectManager()->GetClassRegistry();
	struct CCase
	{
		const char* m_pName;
		const char* m_pParent;
	};
	const CCase lCases[] = {{"CWObject_Player", "CWObject_RPG"}, {"CWObject_Character", "CWObject_Player"}};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		MRTC_RuntimeClass* pRec = pReg->GetRuntimeClass(c.m_pName);
		ASSERT_NE(pRec, nullptr);
		// Checked before the parent's name is read through it; the fatal assertion ends the test
		// instead of following a null pointer.
		ASSERT_NE(pRec->m_pParent, nullptr);
		EXPECT_STREQ(pRec->m_pParent->m_ClassName, c.m_pParent);
		EXPECT_EQ(pRec->m_Flags, 0x100u);
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(c.m_pName);
		ASSERT_NE(spObj.Get(), nullptr);
		EXPECT_STREQ(spObj->MRTC_ClassName(), c.m_pName);
	}
	CWObject_Character* pChar = NewChar();
	ASSERT_NE(pChar, nullptr);
	EXPECT_STREQ(pChar->GetShortClassName(), "Char");
	// The cast makes both sides CWObject pointers, so the comparison is between addresses of the
	// same base part.
	EXPECT_EQ(pChar->GetInterfaceAI(), static_cast<CWObject*>(pChar));
}

TEST_F(Char, Roles)
{
	Server()->AddPlayer(0, 2);  // a connected client
	Server()->AddPlayer(1, -1); // a player whose client is gone
	struct CCase
	{
		int m_iPlayer;
		bool m_bPlayer, m_bBot;
	};
	// Index -1 is no player and 5 was never added, so both are bots only. Player 1 exists with
	// client -1 and counts as player and bot at once. Player 0 has client 2 and is a player only.
	const CCase lCases[] = {{-1, false, true}, {1, true, true}, {0, true, false}, {5, false, true}};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_iPlayer);
		CWObject_Character* pChar = NewChar();
		CWObject_Character::GetClientData(pChar)->m_iPlayer = int16(c.m_iPlayer);
		EXPECT_EQ(pChar->IsPlayer(), c.m_bPlayer);
		EXPECT_EQ(pChar->IsBot(), c.m_bBot);
		// Without a world server neither.
		CWorld_Server* pServer = pChar->m_pWServer;
		// Both role checks need the server to look the player up. The pointer is put back below,
		// so the character leaves the case as it entered it.
		pChar->m_pWServer = nullptr;
		EXPECT_FALSE(pChar->IsPlayer());
		EXPECT_FALSE(pChar->IsBot());
		pChar->m_pWServer = pServer;
	}
	// Without client data both are false.
	CWObject_Character* pBare = dynamic_cast<CWObject_Character*>(NewObject("Character"));
	ASSERT_NE(pBare, nullptr);
	// Slot 0 is where GetClientData looks, so emptying it takes the client data away.
	pBare->m_lspClientObj[0] = nullptr; // creation made it; a character may lose it
	EXPECT_FALSE(pBare->IsPlayer());
	EXPECT_FALSE(pBare->IsBot());
}

TEST_F(Char, CheckedCasts)
{
	CWObject_Character* pChar = NewChar();
	ASSERT_NE(CWObject_Character::GetClientData(pChar), nullptr);
	ASSERT_NE(CWObject_Character::GetSkeletonInstance(pChar), nullptr);
	ASSERT_NE(CWObject_Character::GetPackedAnimGraph(pChar), nullptr);
	// Another object has none; an empty slot gives none without a report.
	CWObject* pOther = NewObject();
	g_lTrace.clear();
	// The old sink is kept and restored after the second cast. Only EXPECT checks stand in
	// between, so a failed one cannot skip the restore.
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(TraceSink);
	EXPECT_EQ(CWObject_Character::GetClientData(pOther), nullptr);
	EXPECT_TRUE(g_lTrace.empty());
	// A slot holding another class is reported.
	pOther->m_lspClientObj[0] = new CXR_SkeletonInstance;
	EXPECT_EQ(CWObject_Character::GetClientData(pOther), nullptr);
	MRTC_SetTraceSink(pOld);
	ASSERT_EQ(g_lTrace.size(), 1u);
	EXPECT_NE(g_lTrace[0].find("Invalid safe_cast"), std::string::npos);
	// IsCharacter reads the object flag.
	EXPECT_EQ(CWObject_Character::IsCharacter(pChar), nullptr);
	pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;
	EXPECT_EQ(CWObject_Character::IsCharacter(m_spServer, pChar->m_iObject), pChar);
}

TEST_F(Char, ReferencePointAndAIDefaults)
{
	CWObject_Character* pChar = NewChar();
	CMat4Dfp32 Pos;
	Pos.Unit();
	// Row 3 of the matrix is the translation.
	Pos.SetRow(3, CVec3Dfp32(10.0f, -4.0f, 2.0f));
	m_spServer->Object_SetPosition_2(pChar->m_iObject, Pos, false);
	CVec3Dfp32 lPoints[4];
	// The return value is the number of points written, here one although there is room for four.
	ASSERT_EQ(pChar->Phys_GetPoints(lPoints, 4), 1);
	EXPECT_EQ(lPoints[0][0], 10.0f);
	EXPECT_EQ(lPoints[0][1], -4.0f);
	// The point lies 8 units above the object's position: 2 + 8 = 10. X and y are unchanged.
	EXPECT_EQ(lPoints[0][2], 10.0f);
	EXPECT_EQ(pChar->Phys_GetPoints(nullptr, 4), 0);
	// The character answers the AI itself: a fresh one with neither the dead nor the
	// noclip flag is alive, and without animation-driven physics or a locking state it
	// is not locked.
	EXPECT_FALSE(pChar->AI_IsStateLocked());
	EXPECT_TRUE(pChar->AI_IsAlive());
	// Two independent flags set in one step: ANIMPHYS locks the state and NOCLIP ends being alive.
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_ANIMPHYS | CWObject_Character::CLIENTFLAGS_NOCLIP;
	EXPECT_TRUE(pChar->AI_IsStateLocked());
	EXPECT_FALSE(pChar->AI_IsAlive());
}

TEST_F(Char, DestroyClearsThePlayersCameraReference)
{
	for (bool bPlayer : {true, false})
	{
		SCOPED_TRACE(bPlayer);
		CWObject_Character* pChar = NewChar();
		CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
		ASSERT_EQ(pCD->GetCameraRef(), &pCD->m_Camera);
		if (bPlayer)
			pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
		// Cleared so that bits set during creation do not hide what OnDestroy marks.
		pCD->m_AutoVar_DirtyMask = 0;
		pChar->OnDestroy();
		// Only a character flagged as a player loses the reference, and bit 0x8000 is marked along
		// with it. Any other keeps pointing at its own camera with a clean mask.
		EXPECT_EQ(pCD->GetCameraRef(), bPlayer ? nullptr : &pCD->m_Camera);
		EXPECT_EQ(pCD->m_AutoVar_DirtyMask, bPlayer ? 0x8000 : 0);
	}
}

TEST_F(Char, ServerClientDataBindsItsReferences)
{
	CWObject_Character* pChar = NewChar();
	CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
	EXPECT_EQ(pCD->m_pSelfRef.Get().m_p, pCD);
	EXPECT_EQ(pCD->GetCharacterRef(), pChar);
	EXPECT_EQ(pCD->GetWorldRef(), static_cast<CWorld_PhysState*>(m_spServer.Get()));
	EXPECT_EQ(pCD->m_pObj, pChar);
	EXPECT_EQ(pCD->m_AnimGraph.m_pInterface, static_cast<CWO_ClientData_AnimGraphInterface*>(pCD));
	EXPECT_EQ(pCD->m_nEffects, 64);
	// A client copy binds none.
	TPtr<CWObject_Client> spCopy = new CWObject_Client;
	// The copy is initialised without a server, which is why its self reference stays null.
	ASSERT_TRUE(CWObject_Character::InitClientObjects(spCopy, nullptr));
	EXPECT_EQ(CWObject_Character::GetClientData(spCopy.Get())->m_pSelfRef.Get().m_p, nullptr);
}

TEST_F(Char, ControlWord)
{
	CWObject_Character* pChar = NewChar();
	// Without this the next change would set the mode it already has and mark nothing dirty.
	pChar->SetControlMode(CWObject_Character::CONTROLMODE_WALK); // creation leaves mode 3
	pChar->m_DirtyMask = 0;
	pChar->SetControlMode(CWObject_Character::CONTROLMODE_ANIMATION);
	EXPECT_EQ(pChar->m_DirtyMask & CWO_DIRTYMASK_DATA, uint32(CWO_DIRTYMASK_DATA));
	pChar->m_DirtyMask = 0;
	pChar->SetControlMode(CWObject_Character::CONTROLMODE_ANIMATION);
	// Setting the same mode again is not a change, so no data is marked for sending.
	EXPECT_EQ(pChar->m_DirtyMask, 0u);
	// One bit more than the offset holds: only the low 8 bits are kept, so 0x1FF reads back as
	// 0xFF.
	pChar->SetTickOffset(0x1FF);
	pChar->SetPhysType(6);
	EXPECT_EQ(pChar->GetTickOffset(), 0xFF);
	EXPECT_EQ(pChar->GetControlMode(), 3);
	EXPECT_EQ(pChar->GetPhysType(), 6);
	// The three values share one word: type 6 from bit 12, mode 3 from bit 8 and offset 0xFF in
	// the low byte, so 0x6000 + 0x300 + 0xFF = 0x63FF.
	EXPECT_EQ(pChar->m_Data[CWObject_Character::DATA_CONTROL], 0x63FF);
	EXPECT_TRUE(CWObject_Character::Char_IsAlive(pChar));
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	EXPECT_FALSE(CWObject_Character::Char_IsAlive(pChar));
}
